#pragma once

#include <QByteArray>
#include <QString>

// A fingerprint of everything the shop stores: every row of every table, in
// rowid order, read through a read-only connection. Two equal digests mean no
// request changed, added or removed anything.
class ShopDigest
{
public:
    // Empty when the file cannot be read.
    static QByteArray of(const QString& databasePath);
    // One table's rows as text, for a readable failure message.
    static QString dump(const QString& databasePath, const QString& table);
};
