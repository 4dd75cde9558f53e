#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// Keys and signed update documents for tests: ECDSA P-256 key pairs made by
// openssl for this run only, and envelopes written by
// scripts/sign-update-manifest (named by VESKARO_SIGN_UPDATE_MANIFEST), the
// script a release signs with.
class UpdateSigner
{
public:
    UpdateSigner();

    bool isValid() const { return ok; }
    QString vendorKey() const { return vendor; }
    QString otherKey() const { return other; }
    QByteArray vendorPublicKey() const { return vendorPublic; }

    // A manifest for this program and platform, version 13.7.5.2, serial
    // 1000, valid from two days ago for thirty days.
    static QJsonObject manifest();
    static QByteArray json(const QJsonObject& object);

    // The signed envelope of exactly these bytes; empty when signing failed.
    QByteArray sign(const QByteArray& manifest, const QString& key) const;
    QByteArray sign(const QJsonObject& manifest) const { return sign(json(manifest), vendor); }

    // Runs the signing script with VESKARO_UPDATE_KEY set to key (unset when
    // empty); its standard output, and its exit code in *exitCode.
    QByteArray run(const QStringList& arguments, const QString& key, int* exitCode = nullptr) const;
    // A new key; genArguments are openssl's (e.g. ecparam -name … -genkey -noout).
    QString makeKey(const QString& name, const QStringList& genArguments) const;
    static QByteArray publicHalf(const QString& keyFile);

    QString path(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString vendor;
    QString other;
    QByteArray vendorPublic;
    bool ok = false;
};
