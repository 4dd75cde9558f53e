/*
 * Filters HTML by parsing it into a QTextDocument and inspecting the formats that result, not the
 * markup text. withoutResources builds one document, asks namesAnything, and only if something is
 * named runs dropResources and writes the document back as HTML. Loader requests made while
 * parsing are remembered in a flag that is never reset, so the rebuilt HTML has to be checked in a
 * second, fresh document.
 */
#include "ui/SafeRichText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QVector>

namespace {

// Properties through which a format names something to load or to follow.
constexpr int NamingProperties[] = {QTextFormat::BackgroundImageUrl, QTextFormat::AnchorHref, QTextFormat::AnchorName,
                                    QTextFormat::IsAnchor, QTextFormat::ImageName};

// Works on a copy of a frame, cell, block or character format. The result tells the caller whether
// the copy must be written back, as clearing it alone does not change the document.
template <typename Format>
bool clearNames(Format& format)
{
    bool changed = false;
    for (int property : NamingProperties) {
        if (format.hasProperty(property)) {
            format.clearProperty(property);
            changed = true;
        }
    }
    return changed;
}

// Recurses through child frames, so nested tables are reached too. A merged cell is returned for
// each grid position it covers; later visits find nothing left to clear.
void clearFrame(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    if (clearNames(format))
        frame->setFrameFormat(format);
    if (QTextTable* table = qobject_cast<QTextTable*>(frame)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (clearNames(cellFormat))
                    cell.setFormat(cellFormat);
            }
        }
    }
    for (QTextFrame* child : frame->childFrames())
        clearFrame(child);
}

} // namespace

QString SafeRichText::withoutResources(const QString& html, const QFont& font)
{
    SafeRichText document;
    document.setDefaultFont(font);
    document.setHtml(html);
    if (!document.namesAnything())
        return html;
    document.dropResources();
    const QString rebuilt = document.toHtml();

    SafeRichText check;
    check.setDefaultFont(font);
    check.setHtml(rebuilt);
    // The plain text is escaped again, because the label will still read the result as rich text.
    return check.namesAnything() ? Qt::convertFromPlainText(document.toPlainText()) : rebuilt;
}

QVariant SafeRichText::loadResource(int, const QUrl&)
{
    // Records the request even though nothing is returned: a linked style sheet may leave no trace
    // in the formats.
    asked = true;
    return QVariant();
}

bool SafeRichText::namesAnything() const
{
    if (asked)
        return true;
    const QVector<QTextFormat> formats = allFormats();
    for (const QTextFormat& format : formats) {
        if (format.isImageFormat())
            return true;
        for (int property : NamingProperties) {
            if (format.hasProperty(property))
                return true;
        }
    }
    return false;
}

void SafeRichText::dropResources()
{
    clearFrame(rootFrame());

    // Edits are collected first and applied later, since changing text or character formats during
    // the walk could invalidate the fragment iterator.
    struct Span
    {
        int position;
        int length;
        bool picture;
        QTextCharFormat format;
    };
    QVector<Span> spans;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (clearNames(blockFormat))
            QTextCursor(block).setBlockFormat(blockFormat);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            const bool picture = format.isImageFormat();
            // For a picture clearNames is skipped, as its text is removed whole. Otherwise the
            // call has already cleaned the format that is stored here.
            if (picture || clearNames(format))
                spans.append({fragment.position(), fragment.length(), picture, format});
        }
    }
    // From the end, so that removing a picture moves no span still to come.
    for (int i = spans.size() - 1; i >= 0; --i) {
        // With a picture at 5 of length 1 and a link at 10, the link is handled first; removing
        // the picture first would shift it to 9.
        const Span& span = spans.at(i);
        QTextCursor cursor(this);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        if (span.picture)
            cursor.removeSelectedText();
        else
            cursor.setCharFormat(span.format);
    }
}
