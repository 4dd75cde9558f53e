#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

class QNetworkReply;

// A check of the server's certificates after the TLS library's own
// verification, which stays in force underneath:
// - none of them may be weaker than the client accepts on Linux, where
//   Debian's OpenSSL (security level 2) refuses RSA keys under 2048 bits,
//   elliptic curves under 224 bits and SHA-1 or MD5 signatures during the
//   handshake; Windows' chain engine (and Wine's) accepts them for an
//   authority outside the public root programme;
// - for a request pinned to the compiled-in authorities (TrustedAuthorities),
//   the chain must hold one of their public keys. Qt's Schannel backend only
//   adds the pinned list to the authorities Windows trusts, so there another
//   authority in the Windows root store is accepted too.
// A reply failing either is aborted as soon as the handshake is done, before
// the request is sent, and ends on the transport-failure path like any
// refused handshake.
class PeerChainCheck
{
public:
    // Watches the reply: aborts it once encrypted (and again, for a reused
    // connection, when its headers come) if the peer's chain fails the check.
    static void watch(QNetworkReply* reply, bool pinned);

    // Whether a certificate of the chain carries the public key of a
    // compiled-in authority (compared as SHA-256 of the key's DER form).
    static bool holdsPinnedKey(const QList<QSslCertificate>& chain);

    // Why the chain is too weak: empty when it is not. A self-signed last
    // certificate (the root) is judged by its key only: its own signature
    // proves nothing either way.
    static QString weakness(const QList<QSslCertificate>& chain);

    static constexpr int MinRsaBits = 2048;
    static constexpr int MinEcBits = 224;
};
