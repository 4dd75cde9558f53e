#pragma once

#include "support/ShopLauncher.h"

#include <QString>

// The stand-in shop as the end-to-end tests use it: the one ShopLauncher finds
// (VESKARO_SHOP_UNDER_TEST or the shop built with the tests), started with the
// database in dataDir, over HTTPS when given a certificate and key,
// and stopped with the object; plus a look into its database and the client's
// settings pointed at it.
class LocalShop
{
public:
    explicit LocalShop(const QString& dataDir, const QString& certificate = QString(), const QString& key = QString());
    ~LocalShop();
    LocalShop(const LocalShop&) = delete;
    LocalShop& operator=(const LocalShop&) = delete;

    bool listening() const { return !apiBase.isEmpty() && !beaconUrl.isEmpty(); }
    // What the shop printed, or why it did not start.
    QString output() { return launcher.output(); }
    // Rows in a table of the shop's database, -1 when it cannot be read.
    int count(const char* table) const;
    // Points the client's settings at this shop.
    void use() const;

    QString apiBase;
    QString beaconUrl;

private:
    QString dataDir;
    ShopLauncher launcher;
};
