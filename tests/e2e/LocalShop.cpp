/*
 * Starts a shop process through ShopLauncher and keeps the addresses it reports; both stay empty
 * when the start fails, which is how listening() can tell. use() puts those addresses into the
 * environment and then reloads the settings, in that order. count() opens the shop's database
 * read-only for each call, beside the running process.
 */
#include "LocalShop.h"

#include "api/ShopSettings.h"

#include <sqlite3.h>

LocalShop::LocalShop(const QString& dataDir, const QString& certificate, const QString& key)
    : dataDir(dataDir)
{
    QStringList arguments;
    if (!certificate.isEmpty())
        arguments << QStringLiteral("--tls-cert") << certificate << QStringLiteral("--tls-key") << key;
    if (launcher.start(dataDir, arguments)) {
        apiBase = launcher.apiUrl();
        beaconUrl = launcher.beaconUrl();
    }
}

LocalShop::~LocalShop() = default;

int LocalShop::count(const char* table) const
{
    sqlite3* db = nullptr;
    const QByteArray path = (dataDir + QStringLiteral("/shop.sqlite3")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        return -1;
    }
    // The shop may be writing at this moment; the query retries for up to two seconds instead of
    // failing at once.
    sqlite3_busy_timeout(db, 2000);
    int n = -1;
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        n = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return n;
}

void LocalShop::use() const
{
    qputenv("VESKARO_API_BASE_URL", apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://support.veskaro.example/chat");
    ShopSettings::reload();
}
