#pragma once

#include "support/FakeShopServer.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// Throw-away certificate authorities and server certificates, made in memory
// for one test run (P-256 keys, SHA-256 signatures). Nothing here is kept.
class TestCertificates
{
public:
    struct Identity
    {
        QByteArray certificatePem;
        QByteArray keyPem;
    };

    static Identity authority(const QString& commonName);
    // hosts: IP addresses and DNS names for the subject alternative names.
    // The certificate is valid from validFromDays to validToDays, counted
    // from now (negative: in the past).
    static Identity issue(const Identity& issuer, const QStringList& hosts, int validFromDays = -1,
                          int validToDays = 30);

    // What makes a certificate too weak for a client to accept.
    struct Weakness
    {
        int rsaBits = 0;   // an RSA key of this size instead of P-256
        bool sha1 = false; // signed with SHA-1 instead of SHA-256
    };
    static Identity issueWeak(const Identity& issuer, const QStringList& hosts, const Weakness& weakness);
    // A server certificate for hosts that is its own issuer.
    static Identity selfSigned(const QStringList& hosts);

    // Writes the certificate and the key as <dir>/<name>.pem and <dir>/<name>.key.
    static void write(const Identity& identity, const QString& dir, const QString& name);

    // Makes the whole process trust these authorities beside the system's.
    static void trust(const QList<QSslCertificate>& authorities);
    static void trust(const Identity& authority);
    // What an HTTPS fake shop on 127.0.0.1 serves: a certificate from an
    // authority of its own, which the process then trusts, written into dir.
    static FakeShopServer::TlsIdentity trustedLoopbackShop(const QString& dir);
};
