#pragma once

#include <QByteArray>
#include <QString>

// Whether a downloaded installer may run (Windows only): its Authenticode
// signature must verify (WinVerifyTrust) and its signer certificate must be
// the very certificate that signed the running program (compared by the
// SHA-256 of the whole certificate, not by a name anyone can put in one). A
// running program without a signature runs nothing. Wine's WinVerifyTrust
// accepts a correct signature whose root is not trusted, so there the
// certificate comparison alone refuses another publisher.
class InstallerTrust
{
public:
    enum class Verdict {
        Trusted,
        RunningProgramUnsigned,
        NotSigned,      // WinVerifyTrust: TRUST_E_NOSIGNATURE and kin
        BadSignature,   // WinVerifyTrust: any other failure (a changed byte: TRUST_E_BAD_DIGEST)
        OtherPublisher, // verifies, but signed with another certificate
    };

    // `reference`: the program whose signer the installer must have; the
    // running program when empty.
    static Verdict check(const QString& installer, const QString& reference = QString());

    // SHA-256 of the certificate that signed the file; empty when unsigned.
    static QByteArray signerCertificateSha256(const QString& file);
    // WinVerifyTrust's answer for the file (0: verifies).
    static long verifyTrust(const QString& file);

    // The reason as the log line gives it.
    static const char* reason(Verdict verdict);
};
