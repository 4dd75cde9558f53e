#pragma once
// The two HTTPS shops of tests/windows/wine-tls-fixture.sh as the Windows
// tests see them (the fixture's folder through Wine's drive Z:), and one
// request to a shop reduced to what the tests compare.

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTest>
#include <QUrl>

#include <memory>

#include <windows.h>
#include <wincrypt.h>

namespace WineTlsShops {

inline QByteArray fixtureFile(const QString& name)
{
    QFile file(QStringLiteral(VESKARO_TLS_FIXTURE_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

struct Shop
{
    QString apiBase;
    QString beaconUrl;
    QString origin() const { return apiBase.section(QLatin1Char('/'), 0, 2); }
    bool valid() const
    {
        return apiBase.startsWith(QStringLiteral("https://127.0.0.1:"))
            && beaconUrl.startsWith(QStringLiteral("https://127.0.0.1:"));
    }
};

// "trusted" (certificate from the run's authority) or "unknown-issuer".
inline Shop shop(const QString& name)
{
    return {QString::fromUtf8(fixtureFile(name + QStringLiteral("/api-base"))),
            QString::fromUtf8(fixtureFile(name + QStringLiteral("/beacon-url")))};
}

inline QList<QSslCertificate> authority()
{
    return QSslCertificate::fromData(fixtureFile(QStringLiteral("authority.pem")), QSsl::Pem);
}

struct Outcome
{
    bool finished = false;
    QVariant httpStatus; // valid only when the handshake was accepted
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int sslErrorSignals = 0;
    QList<QSslError::SslError> sslErrors;
    QList<QSslCertificate> peerChain; // as the TLS backend showed it once encrypted
};

// POSTs to the shop's catalogue endpoint. pinned: the request trusts these
// authorities alone, the call the compiled-in authority list makes.
inline Outcome askCatalogue(const Shop& shop, const QList<QSslCertificate>& pinned = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(shop.apiBase + QStringLiteral("/app/info/")));
    if (!pinned.isEmpty()) {
        QSslConfiguration configuration = request.sslConfiguration();
        configuration.setCaCertificates(pinned);
        request.setSslConfiguration(configuration);
    }
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray("{}")));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QSignalSpy sslErrors(reply.get(), &QNetworkReply::sslErrors);
    Outcome outcome;
    QNetworkReply* watched = reply.get();
    QObject::connect(watched, &QNetworkReply::encrypted, watched,
                     [&outcome, watched] { outcome.peerChain = watched->sslConfiguration().peerCertificateChain(); });
    outcome.finished = finished.wait(20000);
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.error = reply->error();
    outcome.sslErrorSignals = sslErrors.count();
    for (const QList<QVariant>& arguments : qAsConst(sslErrors)) {
        for (const QSslError& error : arguments.first().value<QList<QSslError>>()) {
            outcome.sslErrors.append(error.error());
            qInfo("refused: %s", qPrintable(error.errorString()));
        }
    }
    return outcome;
}

// An accepted handshake reaches the shop, which answers with an HTTP status; a
// refused one names its reason (by default: the issuer not found) and never
// reaches the shop.
inline void verifyOutcome(const Outcome& outcome, bool accepted,
                          QSslError::SslError reason = QSslError::UnableToGetIssuerCertificate)
{
    QVERIFY(outcome.finished);
    if (accepted) {
        QVERIFY(outcome.httpStatus.isValid());
        QCOMPARE(outcome.sslErrorSignals, 0);
    } else {
        QVERIFY2(!outcome.httpStatus.isValid(), qPrintable(outcome.httpStatus.toString()));
        QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(outcome.sslErrorSignals, 1);
        QVERIFY2(outcome.sslErrors.contains(reason), qPrintable(QString::number(int(reason))));
    }
}

// Adds the certificate to, or deletes it from, the current user's root store;
// true when the store, read back, holds it or not as asked. Wine adds without
// asking (Windows would ask the user) and keeps the root store a process first
// read for the life of the process: call before the first TLS connection.
inline bool setInRootStore(const QSslCertificate& certificate, bool present)
{
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return false;
    const QByteArray der = certificate.toDer();
    const PCCERT_CONTEXT wanted = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()));
    if (wanted) {
        if (present) {
            CertAddCertificateContextToStore(store, wanted, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        } else if (const PCCERT_CONTEXT found =
                       CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)) {
            CertDeleteCertificateFromStore(found); // frees found
        }
    }
    const PCCERT_CONTEXT held =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
    const bool done = wanted && (held != nullptr) == present;
    if (held)
        CertFreeCertificateContext(held);
    if (wanted)
        CertFreeCertificateContext(wanted);
    CertCloseStore(store, 0);
    return done;
}

} // namespace WineTlsShops
