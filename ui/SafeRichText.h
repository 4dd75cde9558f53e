#pragma once

#include <QFont>
#include <QString>
#include <QTextDocument>

// Rich text from the shop, rebuilt without anything that names a resource.
//
// A label showing HTML loads what the markup names, from a file or a network
// path (on Windows a log-in to whatever host a UNC path names) as readily as
// from the program: <img>, a CSS url() or background, <link> and @import.
// Handing the label a document loader that refuses is not enough: for a
// picture Qt falls back to reading the named file itself. So the markup is
// parsed here, by a document whose loader returns nothing, every picture,
// background picture and link target is dropped from what it parsed, and the
// label gets that document written back as HTML: the same text, colours,
// weights and paragraphs, with no name left that anything could open. Markup
// that names nothing (no picture, background, link or style sheet to load)
// is the same document either way and is handed on as it came. What is
// rebuilt is parsed once more and checked; should anything still be named,
// the label gets the plain text alone.
class SafeRichText : public QTextDocument
{
public:
    // font: the one of the label the text is for. The document is written
    // whole (a fragment would lose its first paragraph's format), with this
    // font as its own, so the label's font still decides the text's size.
    static QString withoutResources(const QString& html, const QFont& font);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    SafeRichText() = default;
    void dropResources();
    // Whether any format the parser made names something, or the parser
    // asked the loader for anything.
    bool namesAnything() const;

    bool asked = false;
};
