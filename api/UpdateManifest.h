#pragma once

#include "api/FourPartVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>

// What the vendor says about its newest installer, read from the manifest's
// JSON bytes. Only read once the signature over those bytes has verified; the
// reader is strict all the same (every key present with its type, nothing out
// of range), so a signed manifest with a slip in it is refused, not guessed at.
class UpdateManifest
{
public:
    // A manifest is a few hundred bytes; the bound leaves room for long notes.
    static constexpr int MaxBytes = 64 * 1024;
    static constexpr int MaxNotesLength = 4000;
    // Larger than any installer this product ships; the download is held to
    // the manifest's own size, this only bounds what a manifest may claim.
    static constexpr qint64 MaxInstallerBytes = 1024LL * 1024 * 1024;

    QString product;
    QString platform;
    FourPartVersion version;
    QUrl installerUrl; // https only
    qint64 installerSize = 0;
    QByteArray installerSha256; // the 32 bytes, not the hex text
    QString notes;
    qint64 serial = 0;
    QDateTime published;
    QDateTime expires;

    // The manifest in bytes, or an invalid one with the reason in `error`.
    static UpdateManifest read(const QByteArray& bytes, QString* error = nullptr);

    bool isValid() const { return valid; }

private:
    bool valid = false;
};

Q_DECLARE_METATYPE(UpdateManifest)
