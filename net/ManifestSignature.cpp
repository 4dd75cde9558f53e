/*
 * Two builds of one static method check a signature over a message against a public key given as
 * PEM text. Each refuses a signature of the wrong length first, then parses the key and accepts it
 * only on P-256, and only then hashes and verifies. A failure at any step returns false, so a
 * caller cannot tell an unreadable key from a wrong signature. The Windows build hashes the
 * message itself and hands over r and s as they came, while the other turns them into DER and lets
 * libcrypto do the hashing. No state is kept between calls: the key is parsed anew each time.
 */
#include "net/ManifestSignature.h"

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on
#else
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

#include <memory>

namespace {

// One constant sizes both the SHA-256 digest and each half of a P-256 signature, so r and s
// together take 2 * 32 = 64 bytes.
constexpr int NumberBytes = 32;

} // namespace

#ifdef Q_OS_WIN

namespace {

// CryptDecodeObjectEx, called with CRYPT_DECODE_ALLOC_FLAG, allocates its result with LocalAlloc,
// so it has to go back through LocalFree.
struct LocalFreeDeleter
{
    void operator()(void* p) const { LocalFree(p); }
};

struct KeyDeleter
{
    void operator()(void* key) const { BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key)); }
};

bool sha256(const QByteArray& message, UCHAR (&digest)[NumberBytes])
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A null object buffer of size 0 makes CNG allocate the hash state itself; destroying the hash
    // releases it.
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    if (ok) {
        // CNG declares its input non-const but only reads it, hence the const_cast. If hashing
        // fails, the digest is not finished, but the hash is still destroyed below.
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.constData())),
                            static_cast<ULONG>(message.size()), 0)
                == 0
            && BCryptFinishHash(hash, digest, NumberBytes, 0) == 0;
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

// Whether the key is an elliptic-curve key on P-256, read from its
// algorithm identifier by Windows' decoder (the key handle cannot be asked:
// Wine answers no algorithm name for it).
bool isP256(const CERT_PUBLIC_KEY_INFO& info)
{
    if (!info.Algorithm.pszObjId || strcmp(info.Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) != 0)
        return false;
    LPSTR* curve = nullptr;
    DWORD curveSize = 0;
    // The algorithm parameters of a named-curve key are the curve's object identifier. A key that
    // spells out its curve in another form does not decode here and is refused.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, info.Algorithm.Parameters.pbData,
                             info.Algorithm.Parameters.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &curve, &curveSize))
        return false;
    std::unique_ptr<void, LocalFreeDeleter> curveHolder(curve);
    return curve && *curve && strcmp(*curve, szOID_ECC_CURVE_P256) == 0;
}

// The key from its PEM text, through Windows' own decoders; only P-256 ECDSA.
std::unique_ptr<void, KeyDeleter> importKey(const QByteArray& pem)
{
    // The first call only measures the decoded size and the second fills the buffer. The second
    // also sets derSize to the bytes written, which is the length decoded below.
    DWORD derSize = 0;
    if (!CryptStringToBinaryA(pem.constData(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &derSize, nullptr, nullptr))
        return nullptr;
    QByteArray der(static_cast<int>(derSize), '\0');
    if (!CryptStringToBinaryA(pem.constData(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &derSize, nullptr, nullptr))
        return nullptr;
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoSize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, reinterpret_cast<const BYTE*>(der.constData()),
                             derSize, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &infoSize))
        return nullptr;
    // The structure and everything it points to are one block, so this holder has to outlive both
    // the curve check and the import.
    std::unique_ptr<void, LocalFreeDeleter> infoHolder(info);
    if (!isP256(*info))
        return nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key))
        return nullptr;
    std::unique_ptr<void, KeyDeleter> holder(key);
    return holder;
}

} // namespace

bool ManifestSignature::verify(const QByteArray& publicKeyPem, const QByteArray& message, const QByteArray& signature)
{
    // A DER-encoded signature, usually 70 to 72 bytes, is refused here too: only the raw 64-byte
    // form passes.
    if (signature.size() != 2 * NumberBytes)
        return false;
    const auto key = importKey(publicKeyPem);
    if (!key)
        return false;
    UCHAR digest[NumberBytes] = {};
    if (!sha256(message, digest))
        return false;
    // CNG takes the signature as r and s side by side, as it travels.
    QByteArray raw = signature;
    // The call wants a writable pointer, so it gets the copy, whose data() detaches it from the
    // caller's array. ECDSA has no padding, hence the null; any status but 0 counts as a refusal.
    return BCryptVerifySignature(static_cast<BCRYPT_KEY_HANDLE>(key.get()), nullptr, digest, NumberBytes,
                                 reinterpret_cast<PUCHAR>(raw.data()), static_cast<ULONG>(raw.size()), 0)
        == 0;
}

#else

namespace {

struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SigDeleter
{
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyDeleter> readKey(const QByteArray& pem)
{
    // The BIO reads straight from the array's memory without copying it, so pem has to outlive it,
    // as it does here.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return nullptr;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "EC"))
        return nullptr;
    char group[64] = {};
    size_t groupLength = 0;
    // libcrypto calls P-256 prime256v1. A key without a readable group name, or with one too long
    // for the buffer, is refused as well.
    if (!EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength)
        || qstrcmp(group, "prime256v1") != 0)
        return nullptr;
    return key;
}

// libcrypto takes the signature in its DER form; the library writes it.
QByteArray derSignature(const QByteArray& raw)
{
    std::unique_ptr<ECDSA_SIG, SigDeleter> sig(ECDSA_SIG_new());
    if (!sig)
        return QByteArray();
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    // No length check happens here: the caller must already have made sure of 64 bytes. Bytes 0 to
    // 31 are r and 32 to 63 are s.
    BIGNUM* r = BN_bin2bn(bytes, NumberBytes, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + NumberBytes, NumberBytes, nullptr);
    // On success sig owns both numbers, so they are freed by hand only on failure; BN_free accepts
    // null.
    if (!r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return QByteArray();
    }
    unsigned char* der = nullptr;
    // With a null output pointer the encoder allocates the buffer, which is copied and freed
    // below. The length varies: a number whose top bit is set gains a zero byte, giving at most 72
    // bytes in all.
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0)
        return QByteArray();
    QByteArray result(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return result;
}

} // namespace

bool ManifestSignature::verify(const QByteArray& publicKeyPem, const QByteArray& message, const QByteArray& signature)
{
    if (signature.size() != 2 * NumberBytes)
        return false;
    const auto key = readKey(publicKeyPem);
    if (!key)
        return false;
    const QByteArray der = derSignature(signature);
    if (der.isEmpty())
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so it
    // is compared with 1 rather than used as a truth value.
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(der.constData()), static_cast<size_t>(der.size()),
               reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()))
        == 1;
}

#endif
