#pragma once

#include <QList>
#include <QSslCertificate>

class QNetworkRequest;

// The certificate authorities the client trusts for the shop API and the
// tracking beacon. A build may compile in its own list (CMake cache variable
// VESKARO_TRUSTED_CA_FILE, resource ":/veskaro-trust/authorities.pem"); then
// those authorities alone are trusted and the system's store is not consulted.
// Without it the system's store decides.
class TrustedAuthorities
{
public:
    static bool pinned();
    // Empty when not pinned. Pinned to a file without a single readable
    // certificate, it stays empty and every TLS connection fails: a broken pin
    // never falls back to the system's store.
    static QList<QSslCertificate> certificates();

    // Narrows the request's TLS configuration to the pinned authorities; true
    // when it did (the reply then also gets PeerChainCheck's pin check).
    // Certificate errors are never ignored, pinned or not.
    static bool apply(QNetworkRequest& request);
    // The same for a request to the shop's own origin (scheme, host and port
    // of the API base or the beacon URL), such as a picture the shop serves
    // itself; a picture elsewhere is checked against the system's store.
    static bool applyIfShopOrigin(QNetworkRequest& request);

    static const char* ResourcePath;
};
