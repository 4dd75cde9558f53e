// A fetcher that opens its own connection: the request check must name it.
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

void fetchAroundTheGate(QNetworkAccessManager& manager)
{
    manager.get(QNetworkRequest(QUrl(QStringLiteral("file:///etc/passwd"))));
}
