#pragma once

#include <QByteArray>

// Checks an ECDSA P-256 signature over SHA-256 of a message with the
// platform's own cryptography: CNG on Windows, libcrypto elsewhere.
class ManifestSignature
{
public:
    // `publicKeyPem`: a "PUBLIC KEY" PEM block (SubjectPublicKeyInfo) of a
    // P-256 key; any other key refuses every signature. `signature`: r and s,
    // 32 bytes each, big-endian.
    static bool verify(const QByteArray& publicKeyPem, const QByteArray& message, const QByteArray& signature);
};
