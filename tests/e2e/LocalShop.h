#pragma once

#include <QProcess>
#include <QString>

// The stand-in shop as a child process on free loopback ports with the
// database in dataDir; over HTTPS when given a certificate and key. Stopped
// with the object.
class LocalShop
{
public:
    LocalShop(const QString& program, const QString& dataDir, const QString& certificate = QString(),
              const QString& key = QString());
    ~LocalShop();
    LocalShop(const LocalShop&) = delete;
    LocalShop& operator=(const LocalShop&) = delete;

    bool listening() const { return !apiBase.isEmpty() && !beaconUrl.isEmpty(); }
    // What the shop printed, or why it did not start.
    QString output() const { return printed; }
    // Rows in a table of the shop's database, -1 when it cannot be read.
    int count(const char* table) const;
    // Points the client's settings at this shop.
    void use() const;

    QString apiBase;
    QString beaconUrl;

private:
    QString dataDir;
    QProcess process;
    QString printed;
};
