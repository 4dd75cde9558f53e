/*
 * Aborts an https reply when the server's certificates fail a host name check, an optional pin
 * check or an algorithm allowlist. Signals of the reply lead to check, which asks fault for a
 * reason; fault takes the name first, then the pinned path if one is required, then the strength
 * of each certificate on the path. Reasons are strings throughout, and an empty one means a pass.
 * The key and signature checks exist twice, once on Windows' certificate decoder and once on
 * OpenSSL, with the same results expected by the shared code below them. The hashes of the pinned
 * keys are computed once, at first use.
 */
#include "net/PeerChainCheck.h"

#include "net/TrustedAuthorities.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSet>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#endif

namespace {

#ifdef Q_OS_WIN

// Windows' own decoder reads the certificate; Qt's Schannel backend reports
// some keys only as opaque and never tells the signature.
struct Decoded
{
    explicit Decoded(const QSslCertificate& certificate)
        : der(certificate.toDer())
        , context(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                               DWORD(der.size())))
    {
    }
    ~Decoded()
    {
        if (context)
            CertFreeCertificateContext(context);
    }
    // A copy would free the same certificate context twice.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    // Has to stay declared before context: members are initialised in declaration order, and
    // context is created from these bytes.
    QByteArray der;
    PCCERT_CONTEXT context;
};

bool strongDigest(const QByteArray& oid)
{
    return oid == szOID_NIST_sha256 || oid == szOID_NIST_sha384 || oid == szOID_NIST_sha512;
}

// The hash of an RSA-PSS signature sits in its parameters.
QByteArray pssDigest(const CRYPT_ALGORITHM_IDENTIFIER& algorithm)
{
    CRYPT_RSA_SSA_PSS_PARAMETERS* parameters = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, PKCS_RSA_SSA_PSS_PARAMETERS, algorithm.Parameters.pbData,
                             algorithm.Parameters.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &parameters, &size))
        return QByteArray();
    // The strings lie inside the decoded block, so both are copied before it is freed.
    const QByteArray digest(parameters->HashAlgorithm.pszObjId ? parameters->HashAlgorithm.pszObjId : "");
    const QByteArray mask(
        parameters->MaskGenAlgorithm.HashAlgorithm.pszObjId ? parameters->MaskGenAlgorithm.HashAlgorithm.pszObjId : "");
    LocalFree(parameters);
    // The mask digest has to be strong too, though not the same as the main one. The main digest
    // is returned for the caller to judge, and an empty result fails there.
    return strongDigest(mask) ? digest : QByteArray();
}

QString signatureFault(const QSslCertificate& certificate)
{
    const Decoded decoded(certificate);
    if (!decoded.context)
        return QStringLiteral("unreadable certificate");
    const CRYPT_ALGORITHM_IDENTIFIER& algorithm = decoded.context->pCertInfo->SignatureAlgorithm;
    const QByteArray oid(algorithm.pszObjId ? algorithm.pszObjId : "");
    // These identifiers name the digest along with the key type, so a match is enough. RSA-PSS
    // uses one identifier for every digest and therefore needs the look into its parameters below.
    static const char* const known[] = {
        szOID_RSA_SHA256RSA, szOID_RSA_SHA384RSA, szOID_RSA_SHA512RSA, szOID_ECDSA_SHA256,
        szOID_ECDSA_SHA384,  szOID_ECDSA_SHA512,  "1.3.101.112",       "1.3.101.113", // Ed25519, Ed448
    };
    for (const char* allowed : known) {
        if (oid == allowed)
            return QString();
    }
    if (oid == szOID_RSA_SSA_PSS && strongDigest(pssDigest(algorithm)))
        return QString();
    return QStringLiteral("signature %1").arg(QLatin1String(oid));
}

QString keyFault(const QSslCertificate& certificate)
{
    const Decoded decoded(certificate);
    if (!decoded.context)
        return QStringLiteral("unreadable certificate");
    const CERT_PUBLIC_KEY_INFO& info = decoded.context->pCertInfo->SubjectPublicKeyInfo;
    const QByteArray oid(info.Algorithm.pszObjId ? info.Algorithm.pszObjId : "");
    // Ed25519 and Ed448 fix their curve and key size, so the identifier alone settles it.
    if (oid == "1.3.101.112" || oid == "1.3.101.113")
        return QString();
    if (oid == szOID_RSA_RSA || oid == szOID_RSA_SSA_PSS) {
        // An RSA-PSS key holds the same public key structure as a plain one.
        BYTE* blob = nullptr;
        DWORD size = 0;
        // The size test protects the read of bitlen below, which lies in the second of the two
        // headers. The block is freed on this path as well as on the normal one.
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, info.PublicKey.pbData, info.PublicKey.cbData,
                                 CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &size)
            || size < sizeof(PUBLICKEYSTRUC) + sizeof(RSAPUBKEY)) {
            if (blob)
                LocalFree(blob);
            return QStringLiteral("unreadable RSA key");
        }
        const int bits = int(reinterpret_cast<const RSAPUBKEY*>(blob + sizeof(PUBLICKEYSTRUC))->bitlen);
        LocalFree(blob);
        // A 2048-bit key passes, while a 1024-bit one is reported as "1024-bit key".
        return bits >= PeerChainCheck::MinRsaBits ? QString() : QStringLiteral("%1-bit key").arg(bits);
    }
    if (oid == szOID_ECC_PUBLIC_KEY) {
        // The curve's name as its encoded object identifier.
        static const QByteArray curves[] = {
            QByteArray::fromHex("06082a8648ce3d030107"), // P-256
            QByteArray::fromHex("06052b81040022"),       // P-384
            QByteArray::fromHex("06052b81040023"),       // P-521
        };
        const QByteArray curve(reinterpret_cast<const char*>(info.Algorithm.Parameters.pbData),
                               int(info.Algorithm.Parameters.cbData));
        // The whole encoded parameter is compared byte for byte, so a key that describes its curve
        // in any other way than by one of these names is refused.
        for (const QByteArray& allowed : curves) {
            if (curve == allowed)
                return QString();
        }
        return QStringLiteral("curve %1").arg(QLatin1String(curve.toHex()));
    }
    return QStringLiteral("key %1").arg(QLatin1String(oid));
}

#else

struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Free>;

X509Pointer decoded(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    // d2i_X509 advances the pointer it is given, so it gets a separate variable. It returns null
    // for bytes it cannot parse, which the callers test for.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Pointer(d2i_X509(nullptr, &data, der.size()));
}

bool strongDigest(int nid)
{
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

QString signatureFault(const QSslCertificate& certificate)
{
    const X509Pointer x509 = decoded(certificate);
    if (!x509)
        return QStringLiteral("unreadable certificate");
    int digest = NID_undef;
    int key = NID_undef;
    uint32_t flags = 0;
    // For RSA-PSS the digest comes from the signature's parameters; they are
    // marked valid only when the mask digest matches it.
    const bool read =
        X509_get_signature_info(x509.get(), &digest, &key, nullptr, &flags) == 1 && (flags & X509_SIG_INFO_VALID);
    // RSA and EC signatures need a strong digest beside them. Ed25519 and Ed448 hash internally
    // and report no separate digest, so for them NID_undef is the expected value.
    const bool allowed = read
        && (((key == NID_rsaEncryption || key == NID_rsassaPss || key == NID_X9_62_id_ecPublicKey)
             && strongDigest(digest))
            || ((key == NID_ED25519 || key == NID_ED448) && digest == NID_undef));
    if (allowed)
        return QString();
    return QStringLiteral("signature %1").arg(QLatin1String(OBJ_nid2sn(X509_get_signature_nid(x509.get()))));
}

QString keyFault(const QSslCertificate& certificate)
{
    const X509Pointer x509 = decoded(certificate);
    // The key is borrowed from x509 and must not be freed here. It is null both for an unreadable
    // certificate and for a key OpenSSL cannot decode.
    EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
    if (!key)
        return QStringLiteral("unreadable key");
    const int type = EVP_PKEY_get_base_id(key);
    switch (type) {
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
        return QString();
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS: {
        const int bits = EVP_PKEY_get_bits(key);
        return bits >= PeerChainCheck::MinRsaBits ? QString() : QStringLiteral("%1-bit key").arg(bits);
    }
    case EVP_PKEY_EC: {
        char name[80] = {};
        size_t length = 0;
        // A key that cannot report a group name is refused rather than guessed at.
        if (EVP_PKEY_get_group_name(key, name, sizeof name, &length) != 1)
            return QStringLiteral("unknown curve");
        const QByteArray curve(name, int(length));
        if (curve == SN_X9_62_prime256v1 || curve == SN_secp384r1 || curve == SN_secp521r1)
            return QString();
        return QStringLiteral("curve %1").arg(QLatin1String(curve));
    }
    default:
        return QStringLiteral("key %1").arg(QLatin1String(OBJ_nid2sn(type)));
    }
}

#endif

// Hashes the public key and not the certificate, so a certificate reissued with the same key still
// matches. An empty result means Qt could not read the key; callers have to skip it, or two
// unreadable keys would count as equal.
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

// A certificate's name against the host: exact, or a wildcard that stands for
// the whole leftmost label and nothing more.
bool nameMatches(QString pattern, const QString& host)
{
    // Only the pattern is normalised here: host has to arrive in lower case, in ASCII form and
    // without a trailing dot, as namesHost prepares it.
    pattern = pattern.toLower();
    if (pattern.endsWith(QLatin1Char('.')))
        pattern.chop(1);
    if (pattern.isEmpty())
        return false;
    if (!pattern.contains(QLatin1Char('*')))
        return pattern == host;
    // The star must be the entire first label and the only one, so "w*.example.com" and
    // "*.*.example.com" are both refused.
    if (!pattern.startsWith(QLatin1String("*.")) || pattern.indexOf(QLatin1Char('*'), 1) != -1)
        return false;
    // The leading dot stays: "*.example.com" leaves ".example.com" with two dots and goes on,
    // while "*.com" leaves ".com" with one and is refused.
    const QString rest = pattern.mid(1);
    // Not for a whole top-level domain.
    if (rest.count(QLatin1Char('.')) < 2)
        return false;
    const int dot = host.indexOf(QLatin1Char('.'));
    // For ".example.com", the host "shop.example.com" matches from its first dot on.
    // "a.b.example.com" leaves ".b.example.com" and "example.com" leaves ".com", so neither does.
    return dot > 0 && host.mid(dot) == rest;
}

QString fault(QNetworkReply* reply, bool pinned)
{
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    if (chain.isEmpty())
        return QStringLiteral("no certificate");
    if (!PeerChainCheck::namesHost(chain.first(), reply->url().host()))
        return QStringLiteral("certificate for another host");
    // With a pin, only the certificates on the path to the authority are judged; without one, the
    // whole chain as Qt reports it.
    const QList<QSslCertificate> path = pinned ? PeerChainCheck::pinnedPath(chain) : chain;
    if (path.isEmpty())
        return QStringLiteral("no pinned authority");
    return PeerChainCheck::weakness(path);
}

void check(QNetworkReply* reply, bool pinned)
{
    // metaDataChanged also fires for plain http replies, which have no certificates to judge, and
    // a reply that has already finished needs no abort.
    if (!reply->isRunning() || reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return;
    if (!fault(reply, pinned).isEmpty())
        reply->abort();
}

} // namespace

void PeerChainCheck::watch(QNetworkReply* reply, bool pinned)
{
    // The reply is also the context object, so both connections end with it and the captured
    // pointer cannot outlive it.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, pinned] { check(reply, pinned); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, pinned] { check(reply, pinned); });
}

QString PeerChainCheck::weakness(const QList<QSslCertificate>& chain)
{
    // Nothing to judge is no pass.
    if (chain.isEmpty())
        return QStringLiteral("no certificate");
    for (int i = 0; i < chain.size(); ++i) {
        const QSslCertificate& certificate = chain.at(i);
        QString why = keyFault(certificate);
        // Both conditions count: a last certificate that is not self-signed, such as a pinned
        // intermediate, has its signature judged too. A chain of one self-signed certificate is
        // judged by its key alone.
        const bool anchor = i == chain.size() - 1 && certificate.isSelfSigned();
        if (why.isEmpty() && !anchor)
            why = signatureFault(certificate);
        if (!why.isEmpty())
            return QStringLiteral("%1 (%2)").arg(why, certificate.subjectDisplayName());
    }
    return QString();
}

bool PeerChainCheck::namesHost(const QSslCertificate& certificate, const QString& host)
{
    const auto alternatives = certificate.subjectAlternativeNames();
    QStringList names = alternatives.values(QSsl::DnsEntry);
    QStringList addresses = alternatives.values(QSsl::IpAddressEntry);
    // The common name stands in only when both lists are empty. A certificate with nothing but IP
    // entries therefore matches no DNS name.
    if (names.isEmpty() && addresses.isEmpty()) {
        names = certificate.subjectInfo(QSslCertificate::CommonName);
        addresses = names;
    }
    const QHostAddress address(host);
    if (!address.isNull()) {
        for (const QString& text : addresses) {
            // Parsed addresses are compared, not text, so "::1" equals "0:0:0:0:0:0:0:1". A host
            // that is an address is decided in this block and does not reach the wildcard rules.
            if (QHostAddress(text) == address)
                return true;
        }
        return false;
    }
    // Certificates carry international names in their ASCII form, so the host is converted to it.
    // "Shop.Example.com." becomes "shop.example.com" after the dot is cut, and a host that cannot
    // be converted comes out empty and is refused.
    QString wanted = QString::fromLatin1(QUrl::toAce(host)).toLower();
    if (wanted.endsWith(QLatin1Char('.')))
        wanted.chop(1);
    if (wanted.isEmpty())
        return false;
    for (const QString& name : names) {
        if (nameMatches(name, wanted))
            return true;
    }
    return false;
}

bool PeerChainCheck::holdsPinnedKey(const QList<QSslCertificate>& chain)
{
    // A match at any position in the chain is enough, not only at its end.
    for (const QSslCertificate& certificate : chain) {
        const QByteArray hash = keyHash(certificate);
        if (!hash.isEmpty() && pinnedKeys().contains(hash))
            return true;
    }
    return false;
}

QList<QSslCertificate> PeerChainCheck::pinnedPath(const QList<QSslCertificate>& chain)
{
    if (chain.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // The chain Windows' engine built and verified, up to its root.
    return holdsPinnedKey(chain) ? chain : QList<QSslCertificate>();
#else
    // Declared first so that it is destroyed last: the stack below holds bare pointers to these
    // certificates, and the context uses them until it is freed.
    std::vector<X509Pointer> owned;
    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store(X509_STORE_new(), X509_STORE_free);
    // Frees the stack alone; its certificates belong to owned, and freeing them here as well would
    // release them twice.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> sent(sk_X509_new_null(),
                                                                    [](STACK_OF(X509) * s) { sk_X509_free(s); });
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!store || !sent || !context)
        return {};
    // An authority that cannot be read or added is passed over, which only narrows what is
    // trusted. An unreadable certificate from the server, in the next loop, ends the whole
    // attempt.
    for (const QSslCertificate& authority : TrustedAuthorities::certificates()) {
        X509Pointer x509 = decoded(authority);
        if (x509 && X509_STORE_add_cert(store.get(), x509.get()) == 1)
            owned.push_back(std::move(x509));
    }
    for (const QSslCertificate& certificate : chain) {
        X509Pointer x509 = decoded(certificate);
        if (!x509)
            return {};
        sk_X509_push(sent.get(), x509.get());
        owned.push_back(std::move(x509));
    }
    // The server's certificate is the first it sent; the rest may help build
    // the path but are trusted for nothing. A pinned intermediate authority
    // may end the path.
    if (X509_STORE_CTX_init(context.get(), store.get(), sk_X509_value(sent.get(), 0), sent.get()) != 1)
        return {};
    // The purpose and the flag come after the init call, which sets up the context's parameters.
    // The purpose refuses a certificate whose key usage does not allow a TLS server.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()), X509_V_FLAG_PARTIAL_CHAIN);
    // Errors can come back as negative values, so anything but 1 yields the empty path that fault
    // reports as a missing authority.
    if (X509_verify_cert(context.get()) != 1)
        return {};
    QList<QSslCertificate> path;
    // The built chain is still owned by the context, so each certificate is encoded into a Qt
    // copy. It runs from the server's certificate to the trusted one, the order weakness relies on
    // to find the anchor.
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(built); ++i) {
        X509* x509 = sk_X509_value(built, i);
        // With a null output the encoder only returns the length. The second call writes the bytes
        // and moves the pointer it is given, hence the separate variable.
        const int size = i2d_X509(x509, nullptr);
        QByteArray der(size, Qt::Uninitialized);
        unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(x509, &out);
        path.append(QSslCertificate(der, QSsl::Der));
    }
    return path;
#endif
}
