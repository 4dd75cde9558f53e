#pragma once

#include "api/UpdateManifest.h"

#include <QByteArray>

// The one document the vendor publishes: the manifest's exact bytes and the
// signature over them, both in base64, in a JSON object
//   {"manifest": "<base64>", "signature": "<base64>"}
// Carrying the bytes in base64 keeps them exact through any server or proxy
// that re-encodes text, and one document cannot pair a new manifest with an old
// signature. The signature is ECDSA P-256 over SHA-256 of the manifest bytes,
// as the two 32-byte numbers r and s one after the other (64 bytes).
class UpdateEnvelope
{
public:
    static constexpr int SignatureBytes = 64;
    // Base64 makes the manifest a third larger.
    static constexpr int MaxBytes = UpdateManifest::MaxBytes * 2;

    QByteArray manifest;
    QByteArray signature;

    // Takes the envelope apart; nothing in it is trusted yet. Invalid unless
    // both keys are strict base64 and the signature has its fixed size.
    static UpdateEnvelope read(const QByteArray& bytes);

    bool isValid() const { return valid; }

private:
    bool valid = false;
};
