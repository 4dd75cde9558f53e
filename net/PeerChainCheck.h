#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

class QNetworkReply;

// The client's own check of an https server, on top of the TLS library's
// verification, which stays in force underneath. It allows only what it
// knows:
// - signatures RSA PKCS#1 v1.5 or RSA-PSS with SHA-256 or stronger, ECDSA with
//   SHA-256 or stronger, Ed25519 and Ed448; keys RSA of 2048 bits or more, EC
//   on P-256, P-384 or P-521, Ed25519 and Ed448. Anything else, a key the TLS
//   backend cannot describe included, is refused. Every certificate of the
//   path is judged, the trust anchor itself by its key alone. The algorithms
//   are read from the certificate's own encoding by the platform's
//   certificate library (OpenSSL's on Linux, Windows' own on Windows): Qt
//   tells neither the signature nor, for some keys, the key;
// - the URL's host must be one the server's certificate is for: its DNS or IP
//   alternative names when it has any, its common name only when it has none
//   (Qt also accepts the common name when the alternative names say otherwise);
// - for a request pinned to the compiled-in authorities (TrustedAuthorities)
//   the verified path must end in one of them. On Windows the chain Qt hands
//   over is the one Windows' engine built and verified; on Linux Qt hands over
//   what the server sent, so the path is built again from it against the
//   pinned authorities alone;
// - an https reply without any certificate is refused.
// A reply failing any of these is aborted as soon as the handshake is done,
// before the request (and its body) is sent, and ends on the
// transport-failure path like any refused handshake.
class PeerChainCheck
{
public:
    // Watches the reply: checks it once encrypted (and again, for a reused
    // connection, when its headers come) and aborts it on any failure.
    static void watch(QNetworkReply* reply, bool pinned);

    // Why the chain (server's certificate first) fails the allowlist: empty
    // when it passes; an empty chain fails. A self-signed last certificate
    // (the trust anchor) is judged by its key only: its own signature proves
    // nothing either way.
    static QString weakness(const QList<QSslCertificate>& chain);

    // Whether the certificate is for the host as the URL names it.
    static bool namesHost(const QSslCertificate& certificate, const QString& host);

    // The path that verifies the chain against the pinned authorities alone,
    // ending in one of them; empty when there is none.
    static QList<QSslCertificate> pinnedPath(const QList<QSslCertificate>& chain);

    // Whether a certificate of the chain carries the public key of a
    // compiled-in authority (compared as SHA-256 of the key's DER form).
    static bool holdsPinnedKey(const QList<QSslCertificate>& chain);

    static constexpr int MinRsaBits = 2048;
};
