/*
 * Decides in three steps whether an installer may run, and the first step that fails gives the
 * verdict. It hashes the signer certificate of the reference program, lets Windows verify the
 * installer's signature, then hashes the installer's signer certificate and compares the two. Each
 * helper opens the file by its path for itself, and no state is kept between calls.
 */
#include "net/InstallerTrust.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>

// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <memory>

namespace {

// Deleters for unique_ptr, so each early return releases what was opened. Store and message
// handles are both plain void pointers, hence a separate type for each.
struct StoreCloser
{
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct MessageCloser
{
    void operator()(void* message) const { CryptMsgClose(static_cast<HCRYPTMSG>(message)); }
};
struct CertificateFreer
{
    void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};

// The Windows calls take wide strings. Callers keep the result in a local, because the pointer
// from c_str() must stay valid while Windows uses it.
std::wstring nativePath(const QString& file)
{
    return QDir::toNativeSeparators(file).toStdWString();
}

} // namespace

QByteArray InstallerTrust::signerCertificateSha256(const QString& file)
{
    const std::wstring path = nativePath(file);
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    // Asks only for a signature embedded in the file, so an unsigned file fails here and yields
    // the empty result.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
        return QByteArray();
    std::unique_ptr<void, StoreCloser> storeHolder(store);
    std::unique_ptr<void, MessageCloser> messageHolder(message);
    DWORD size = 0;
    // The first call, without a buffer, only asks for the size; the second fills the buffer. Index
    // 0 is the first signer.
    if (!CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return QByteArray();
    QByteArray infoBytes(static_cast<int>(size), '\0');
    if (!CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, infoBytes.data(), &size))
        return QByteArray();
    // The structure points into infoBytes, which therefore has to outlive the search below.
    const auto* info = reinterpret_cast<const CERT_INFO*>(infoBytes.constData());
    // The message may carry a whole chain of certificates; this picks the signer's by issuer and
    // serial number.
    std::unique_ptr<const CERT_CONTEXT, CertificateFreer> signer(CertFindCertificateInStore(
        store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, info, nullptr));
    if (!signer)
        return QByteArray();
    const QByteArray encoded(reinterpret_cast<const char*>(signer->pbCertEncoded),
                             static_cast<int>(signer->cbCertEncoded));
    return QCryptographicHash::hash(encoded, QCryptographicHash::Sha256);
}

long InstallerTrust::verifyTrust(const QString& file)
{
    const std::wstring path = nativePath(file);
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    // No dialog may appear: the answer comes back only as the return value.
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves state behind that only a second call with CLOSE frees. The result is
    // kept first, as it is the answer of the verification that counts.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

InstallerTrust::Verdict InstallerTrust::check(const QString& installer, const QString& reference)
{
    const QString program = reference.isEmpty() ? QCoreApplication::applicationFilePath() : reference;
    // Comes first because without a certificate of our own there is nothing to compare with. Since
    // ours is not empty from here on, an installer whose certificate cannot be read never matches
    // and ends as OtherPublisher.
    const QByteArray ours = signerCertificateSha256(program);
    if (ours.isEmpty())
        return Verdict::RunningProgramUnsigned;
    const long trust = verifyTrust(installer);
    // These codes mean Windows found no signature or does not know the file's format; other
    // non-zero answers count as a bad signature.
    if (trust == static_cast<long>(TRUST_E_NOSIGNATURE) || trust == static_cast<long>(TRUST_E_SUBJECT_FORM_UNKNOWN)
        || trust == static_cast<long>(TRUST_E_PROVIDER_UNKNOWN))
        return Verdict::NotSigned;
    if (trust != 0)
        return Verdict::BadSignature;
    if (signerCertificateSha256(installer) != ours)
        return Verdict::OtherPublisher;
    return Verdict::Trusted;
}

const char* InstallerTrust::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Trusted:
        return "trusted";
    case Verdict::RunningProgramUnsigned:
        return "the running program is not signed";
    case Verdict::NotSigned:
        return "installer not signed";
    case Verdict::BadSignature:
        return "installer signature does not verify";
    case Verdict::OtherPublisher:
        return "installer signed by another publisher";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown";
}
