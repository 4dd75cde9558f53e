/*
 * Builds X.509 certificates and their private keys with OpenSSL and passes them around as PEM
 * text. authority() makes a self-signed root; issue() and issueWeak() parse such a root back from
 * PEM and sign a server certificate with it, while selfSigned() lets the server's key sign its
 * own. These three share serverCertificate(), which takes an unsigned certificate from
 * newCertificate(), adds the extensions and signs last. A failed check() throws
 * std::runtime_error. trustedLoopbackShop() shows the usual order: authority, issue, write, then
 * trust before a client connects.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// The freeing function is a template argument, so the owning pointers carry no extra state, and
// they release their OpenSSL object when check() throws.
template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied on return, before the
    // caller's Bio frees it.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray pem(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "write certificate");
    return drain(bio.get());
}

QByteArray pem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return drain(bio.get());
}

Key readKey(const QByteArray& text)
{
    // The BIO reads text in place without copying it, so text must outlive the parsing.
    Bio bio(BIO_new_mem_buf(text.constData(), text.size()));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(bool(key), "read key");
    return key;
}

Certificate readCertificate(const QByteArray& text)
{
    Bio bio(BIO_new_mem_buf(text.constData(), text.size()));
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(bool(certificate), "read certificate");
    return certificate;
}

// value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names issuer
// and subject because some values are computed from them: "hash" from the subject's public key,
// "keyid:always" from the issuer's subject key identifier. The public key must therefore be set
// before this is called.
void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy at the end (-1), so the extension made here still has to be
    // freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns a certificate without issuer, extensions or signature. Callers add the first two and
// sign afterwards, since the signature covers them.
Certificate newCertificate(EVP_PKEY* key, const QString& commonName, int validFromDays, int validToDays)
{
    Certificate certificate(X509_new());
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the DER integer within 16 bytes: a first byte of 0xff becomes
    // 0x7f, whereas 0xff would need a zero byte in front.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Offsets are seconds from now: -1 day gives -86400, 30 days give 2592000.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long(validFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long(validToDays) * 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1,
                               -1, 0);
    return certificate;
}

} // namespace

TestCertificates::Identity TestCertificates::authority(const QString& commonName)
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "generate key");
    Certificate certificate = newCertificate(key.get(), commonName, -1, 365);
    // Issuer and subject are the same name and the same key signs below, which makes this a root.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The issuer needs this identifier, because "keyid:always" in serverCertificate() copies it
    // into the certificates it signs.
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "sign");
    return {pem(certificate.get()), pem(key.get())};
}

namespace {

// A server certificate for hosts on key, signed by issuerKey as issuerCertificate
// (the certificate itself when both are its own).
TestCertificates::Identity serverCertificate(Key key, X509* issuerCertificate, EVP_PKEY* issuerKey,
                                             const QStringList& hosts, int validFromDays, int validToDays,
                                             const EVP_MD* digest)
{
    Certificate certificate = newCertificate(key.get(), hosts.value(0), validFromDays, validToDays);
    X509* issuer = issuerCertificate ? issuerCertificate : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer));
    QStringList names;
    for (const QString& host : hosts)
        names << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
    addExtension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), issuer, NID_subject_alt_name, names.join(QLatin1Char(',')).toUtf8());
    // A self-signed server certificate carries no subject key identifier, so asking for its
    // issuer's with "keyid:always" would fail.
    if (issuerCertificate)
        addExtension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(certificate.get(), issuerKey ? issuerKey : key.get(), digest) > 0, "sign");
    return {pem(certificate.get()), pem(key.get())};
}

// An rsaBits of zero or less selects P-256.
Key newKey(int rsaBits)
{
    Key key(rsaBits > 0 ? EVP_RSA_gen(unsigned(rsaBits)) : EVP_EC_gen("P-256"));
    check(bool(key), "generate key");
    return key;
}

} // namespace

TestCertificates::Identity TestCertificates::issue(const Identity& issuer, const QStringList& hosts, int validFromDays,
                                                   int validToDays)
{
    const Certificate issuerCertificate = readCertificate(issuer.certificatePem);
    const Key issuerKey = readKey(issuer.keyPem);
    return serverCertificate(newKey(0), issuerCertificate.get(), issuerKey.get(), hosts, validFromDays, validToDays,
                             EVP_sha256());
}

// The weakness touches the server's key and the digest of the signature; the issuer keeps its own
// key. With both fields at their defaults the result is made like that of issue() with its default
// dates.
TestCertificates::Identity TestCertificates::issueWeak(const Identity& issuer, const QStringList& hosts,
                                                       const Weakness& weakness)
{
    const Certificate issuerCertificate = readCertificate(issuer.certificatePem);
    const Key issuerKey = readKey(issuer.keyPem);
    return serverCertificate(newKey(weakness.rsaBits), issuerCertificate.get(), issuerKey.get(), hosts, -1, 30,
                             weakness.sha1 ? EVP_sha1() : EVP_sha256());
}

TestCertificates::Identity TestCertificates::selfSigned(const QStringList& hosts)
{
    return serverCertificate(newKey(0), nullptr, nullptr, hosts, -1, 30, EVP_sha256());
}

void TestCertificates::write(const Identity& identity, const QString& dir, const QString& name)
{
    QFile certificate(dir + QLatin1Char('/') + name + QStringLiteral(".pem"));
    QFile key(dir + QLatin1Char('/') + name + QStringLiteral(".key"));
    // Both files must open before anything is written, otherwise this throws. Existing files of
    // these names are overwritten.
    check(certificate.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly), "open");
    certificate.write(identity.certificatePem);
    key.write(identity.keyPem);
}

void TestCertificates::trust(const QList<QSslCertificate>& authorities)
{
    // Starting from the current default keeps the authorities added earlier, so repeated calls add
    // up. Sockets that already exist keep their old configuration, so this must run before a
    // client connects.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void TestCertificates::trust(const Identity& authority)
{
    trust(QSslCertificate::fromData(authority.certificatePem, QSsl::Pem));
}

// Only the server's certificate and key reach the disk. The authority's private key is dropped on
// return, so nothing more can be issued from it.
FakeShopServer::TlsIdentity TestCertificates::trustedLoopbackShop(const QString& dir)
{
    const Identity own = authority(QStringLiteral("Veskaro test authority"));
    write(issue(own, {QStringLiteral("127.0.0.1")}), dir, QStringLiteral("shop"));
    trust(own);
    return {dir + QStringLiteral("/shop.pem"), dir + QStringLiteral("/shop.key")};
}
