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
// refused one names the issuer as not found and never reaches the shop.
inline void verifyOutcome(const Outcome& outcome, bool accepted)
{
    QVERIFY(outcome.finished);
    if (accepted) {
        QVERIFY(outcome.httpStatus.isValid());
        QCOMPARE(outcome.sslErrorSignals, 0);
    } else {
        QVERIFY2(!outcome.httpStatus.isValid(), qPrintable(outcome.httpStatus.toString()));
        QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(outcome.sslErrorSignals, 1);
        QVERIFY(outcome.sslErrors.contains(QSslError::UnableToGetIssuerCertificate));
    }
}

} // namespace WineTlsShops
