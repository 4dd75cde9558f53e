#pragma once

#include "api/UpdateManifest.h"
#include "api/UpdateRules.h"

#include <QByteArray>
#include <QDateTime>

class UpdateState;

// Everything between the bytes of a fetched update document and an offer:
// the size bound, the envelope, the signature with the built-in key, the
// manifest and the rules against this user's state. Says each verdict in one
// log line.
class UpdateVerifier
{
public:
    struct Result
    {
        UpdateRules::Verdict verdict = UpdateRules::Verdict::NotSigned;
        UpdateManifest manifest; // valid only when accepted
    };

    UpdateVerifier(const QByteArray& publicKeyPem, const FourPartVersion& running);

    // Reads the highest serial seen from `state` and raises it for a manifest
    // that is the vendor's current word.
    Result check(const QByteArray& body, const QDateTime& now, UpdateState& state) const;

    // The log line of a verdict: "[INFO] update offered: …" or
    // "[WARNING] update manifest refused: <reason>".
    static void log(const Result& result);

private:
    Result verdict(const QByteArray& body, const QDateTime& now, UpdateState& state) const;

    QByteArray publicKeyPem;
    FourPartVersion running;
};
