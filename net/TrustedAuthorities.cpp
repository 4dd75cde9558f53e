/*
 * Loads an optional list of certificate authorities built into the program and narrows a request's
 * TLS configuration to it. pin() reads the resource on first use and the public functions answer
 * from that one result. applyIfShopOrigin() adds a comparison of origins in front of apply().
 */
#include "net/TrustedAuthorities.h"

#include "api/ShopSettings.h"

#include <QDebug>
#include <QFile>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace {

struct Pin
{
    // Follows from the resource existing, not from what it holds, so an unreadable list still
    // counts as pinned.
    bool pinned = false;
    QList<QSslCertificate> certificates;
};

const Pin& pin()
{
    static const Pin loaded = [] {
        Pin result;
        QFile file(QString::fromLatin1(TrustedAuthorities::ResourcePath));
        if (!file.exists())
            return result;
        result.pinned = true;
        if (file.open(QIODevice::ReadOnly))
            result.certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (result.certificates.isEmpty())
            qDebug() << "[ERROR] no readable certificate in the built-in authorities";
        return result;
    }();
    return loaded;
}

} // namespace

const char* TrustedAuthorities::ResourcePath = ":/veskaro-trust/authorities.pem";

bool TrustedAuthorities::pinned()
{
    return pin().pinned;
}

QList<QSslCertificate> TrustedAuthorities::certificates()
{
    return pin().certificates;
}

bool TrustedAuthorities::apply(QNetworkRequest& request)
{
    if (!pinned())
        return false;
    QSslConfiguration configuration = request.sslConfiguration();
    // Setting the list also stops the on-demand loading of the system's store.
    configuration.setCaCertificates(certificates());
    // sslConfiguration() returned a copy, so the change takes effect only once it is set back.
    request.setSslConfiguration(configuration);
    return true;
}

bool TrustedAuthorities::applyIfShopOrigin(QNetworkRequest& request)
{
    if (!pinned())
        return false;
    // The default port is filled in, so an https URL without a port and the same one with 443 give
    // equal text. Path and query do not count.
    const auto origin = [](const QUrl& url) {
        return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
    };
    const QString asked = origin(request.url());
    return (asked == origin(QUrl(ShopSettings::apiBaseUrl())) || asked == origin(QUrl(ShopSettings::beaconUrl())))
        && apply(request);
}
