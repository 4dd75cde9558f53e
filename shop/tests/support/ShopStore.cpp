/*
 * Runs one query per call against an SQLite file and returns the first column of its first row, as
 * a number or as text. Each call opens its own read-only connection and closes it before
 * returning, so only the path is kept between calls and a later call can see what the shop has
 * written since.
 */
#include "ShopStore.h"

#include <sqlite3.h>

#include <utility>

ShopStore::ShopStore(std::string databasePath)
    : path(std::move(databasePath))
{
}

std::int64_t ShopStore::scalar(const std::string& sql) const
{
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The shop may hold a lock while it writes, so a busy database is retried for up to five
        // seconds.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return value;
}

std::string ShopStore::text(const std::string& sql) const
{
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        // An SQL NULL comes back as a null pointer, so it gives the same empty string as a failed
        // query or no row.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW
            && sqlite3_column_text(stmt, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return value;
}
