#pragma once

#include "api/FourPartVersion.h"

#include <QDateTime>
#include <QString>

class UpdateManifest;

// When a manifest whose signature has verified is taken as an offer. Checked
// in this order; the first rule a manifest breaks is its verdict.
class UpdateRules
{
public:
    enum class Verdict {
        Accepted,
        TooLarge,     // the reply is past the manifest's size bound
        NotSigned,    // no envelope of manifest and signature
        BadSignature, // the signature does not verify with the built-in key
        Malformed,    // signed, but not a complete manifest
        WrongProduct,
        WrongPlatform,
        Expired,     // past its "expires" time: a frozen, replayed manifest
        OlderSerial, // lower than one this user has seen: a rollback
        NotNewer,    // fine, but its version is not newer than the running one
    };

    struct Context
    {
        QString product;
        QString platform;
        FourPartVersion running;
        QDateTime now;
        qint64 highestSerial = 0;
    };

    // This program's product name and the platform it was built for, as a
    // manifest names them.
    static QString product();
    static QString platform();
    // The version of the running program, as its version block gives it.
    static FourPartVersion runningVersion();

    static Verdict check(const UpdateManifest& manifest, const Context& context);

    // Whether a manifest of this verdict is the vendor's current word: its
    // serial then becomes the lowest this user accepts from now on.
    static bool raisesSerial(Verdict verdict);

    // The reason as the log line gives it: fixed text, no outside input.
    static const char* reason(Verdict verdict);
};
