/*
 * Turns the contents of the shop's SQLite file into text, which of() hashes with SHA-256 and
 * dump() returns as it is. Both open their own connection for the one call and read rows through
 * the same helper.
 */
#include "ShopDigest.h"

#include <QCryptographicHash>
#include <QStringList>

#include <sqlite3.h>

namespace {

// Owns the connection. A failed open leaves db null, so callers check ok() before rows().
class ReadOnlyDb
{
public:
    explicit ReadOnlyDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // sqlite can hand back a handle even when opening fails, and it must still be closed.
            sqlite3_close_v2(db);
            db = nullptr;
        } else {
            // Waits up to 5 s for a lock held by another connection instead of failing at once.
            sqlite3_busy_timeout(db, 5000);
        }
    }
    ~ReadOnlyDb() { sqlite3_close_v2(db); }
    ReadOnlyDb(const ReadOnlyDb&) = delete;
    ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;

    bool ok() const { return db != nullptr; }

    // Each row as one line of tab-separated values; false when the query fails.
    bool rows(const QString& sql, QStringList& out) const
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList values;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // A marker keeps NULL distinct from an empty string, so a change between them
                // alters the digest.
                values << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
            }
            out << values.join(QLatin1Char('\t'));
        }
        sqlite3_finalize(stmt);
        // The loop also ends on an error; only SQLITE_DONE means that all rows were read.
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* db = nullptr;
};

} // namespace

QByteArray ShopDigest::of(const QString& databasePath)
{
    ReadOnlyDb db(databasePath);
    QStringList tables;
    if (!db.ok() || !db.rows(QStringLiteral("SELECT name || ' ' || sql FROM sqlite_master ORDER BY name"), tables))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& entry : tables) {
        hash.addData(entry.toUtf8() + '\n');
        const QString name = entry.section(QLatin1Char(' '), 0, 0);
        // Other schema entries, such as indexes, count by their SQL only. An automatic index has
        // NULL as its SQL, which makes the whole joined value NULL; it is hashed as the marker and
        // skipped here.
        if (entry.section(QLatin1Char(' '), 1).startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive)) {
            QStringList rows;
            if (!db.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name), rows))
                return QByteArray();
            hash.addData(rows.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
    }
    return hash.result().toHex();
}

QString ShopDigest::dump(const QString& databasePath, const QString& table)
{
    ReadOnlyDb db(databasePath);
    QStringList rows;
    if (!db.ok() || !db.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table), rows))
        return QStringLiteral("<unreadable>");
    return rows.join(QLatin1Char('\n'));
}
