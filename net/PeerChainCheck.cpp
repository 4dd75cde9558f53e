#include "net/PeerChainCheck.h"

#include "net/TrustedAuthorities.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSet>
#include <QSslConfiguration>
#include <QSslKey>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wincrypt.h>
#endif

namespace {

// The signature's digest as Windows' own certificate decoder reads it; Qt has
// no accessor for it. On Linux OpenSSL has refused such a chain before Qt
// hands it over, so there is nothing left to find.
QString weakSignature(const QSslCertificate& certificate)
{
#ifdef Q_OS_WIN
    const QByteArray der = certificate.toDer();
    const PCCERT_CONTEXT context = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()));
    if (!context)
        return QStringLiteral("unreadable certificate");
    const QByteArray algorithm(context->pCertInfo->SignatureAlgorithm.pszObjId);
    CertFreeCertificateContext(context);
    static const char* const weak[] = {
        szOID_RSA_SHA1RSA, szOID_RSA_MD5RSA,    szOID_RSA_MD2RSA,   szOID_RSA_MD4RSA,     szOID_OIWSEC_sha1RSASign,
        szOID_OIWSEC_sha1, szOID_OIWSEC_md5RSA, szOID_X957_SHA1DSA, szOID_OIWSEC_dsaSHA1, szOID_ECDSA_SHA1,
    };
    for (const char* oid : weak) {
        if (algorithm == oid)
            return QStringLiteral("signature %1").arg(QLatin1String(algorithm));
    }
#else
    Q_UNUSED(certificate)
#endif
    return QString();
}

QString weakKey(const QSslCertificate& certificate)
{
    const QSslKey key = certificate.publicKey();
    switch (key.algorithm()) {
    case QSsl::Rsa:
    case QSsl::Dsa:
    case QSsl::Dh:
        if (key.length() < PeerChainCheck::MinRsaBits)
            return QStringLiteral("%1-bit key").arg(key.length());
        break;
    case QSsl::Ec:
        if (key.length() < PeerChainCheck::MinEcBits)
            return QStringLiteral("%1-bit curve").arg(key.length());
        break;
    case QSsl::Opaque:
        break;
    }
    return QString();
}

QByteArray keyHash(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.publicKey().toDer();
    return der.isEmpty() ? QByteArray() : QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

// The compiled-in authorities' keys; an authority whose key Qt cannot read
// adds none, so a pin nothing can match refuses every server.
const QSet<QByteArray>& pinnedKeys()
{
    static const QSet<QByteArray> keys = [] {
        QSet<QByteArray> result;
        for (const QSslCertificate& authority : TrustedAuthorities::certificates()) {
            const QByteArray hash = keyHash(authority);
            if (!hash.isEmpty())
                result.insert(hash);
        }
        return result;
    }();
    return keys;
}

bool sameName(const QSslCertificate& issued, const QSslCertificate& authority)
{
    const QSslCertificate::SubjectInfo parts[] = {
        QSslCertificate::CommonName,  QSslCertificate::Organization, QSslCertificate::OrganizationalUnitName,
        QSslCertificate::CountryName, QSslCertificate::LocalityName, QSslCertificate::StateOrProvinceName};
    for (QSslCertificate::SubjectInfo part : parts) {
        if (issued.issuerInfo(part) != authority.subjectInfo(part))
            return false;
    }
    return true;
}

// Windows hands over the chain its engine built, up to the root, so the
// pinned key must be in it. OpenSSL hands over the certificates the server
// sent, which seldom include the root; having verified them against the
// request's list of authorities, which a pinned request narrows to the pinned
// ones alone, it leaves the last one issued by a pinned authority.
bool pinnedChain(const QList<QSslCertificate>& chain)
{
    if (PeerChainCheck::holdsPinnedKey(chain))
        return true;
#ifdef Q_OS_WIN
    return false;
#else
    for (const QSslCertificate& authority : TrustedAuthorities::certificates()) {
        if (sameName(chain.last(), authority))
            return true;
    }
    return false;
#endif
}

void check(QNetworkReply* reply, bool pinned)
{
    if (!reply->isRunning() || reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return;
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    // Nothing shown yet: the handshake is still to come.
    if (chain.isEmpty())
        return;
    if (!PeerChainCheck::weakness(chain).isEmpty() || (pinned && !pinnedChain(chain)))
        reply->abort();
}

} // namespace

void PeerChainCheck::watch(QNetworkReply* reply, bool pinned)
{
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, pinned] { check(reply, pinned); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, pinned] { check(reply, pinned); });
}

bool PeerChainCheck::holdsPinnedKey(const QList<QSslCertificate>& chain)
{
    for (const QSslCertificate& certificate : chain) {
        const QByteArray hash = keyHash(certificate);
        if (!hash.isEmpty() && pinnedKeys().contains(hash))
            return true;
    }
    return false;
}

QString PeerChainCheck::weakness(const QList<QSslCertificate>& chain)
{
    for (int i = 0; i < chain.size(); ++i) {
        const QSslCertificate& certificate = chain.at(i);
        QString why = weakKey(certificate);
        const bool root = i == chain.size() - 1 && certificate.isSelfSigned();
        if (why.isEmpty() && !root)
            why = weakSignature(certificate);
        if (!why.isEmpty())
            return QStringLiteral("%1 (%2)").arg(why, certificate.subjectDisplayName());
    }
    return QString();
}
