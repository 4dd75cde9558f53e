// Compiled with api/'s settings by the api_refuses_network test, which expects
// the compile to stop.
#include <QtNetwork/QNetworkAccessManager>

QNetworkAccessManager* makeManager()
{
    return new QNetworkAccessManager;
}
