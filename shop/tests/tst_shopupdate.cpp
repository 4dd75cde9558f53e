// The stand-in shop serves a signed update document and the installers beside
// it, and nothing else of the file system however the path is spelled.
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// paths() and onlyGetAndHead() talk to the one shop that initTestCase() starts; the last two tests
// launch their own, since they need other options.
class tst_ShopUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paths_data();
    void paths();
    void onlyGetAndHead();
    void offWithoutOption();
    void missingManifestStopsTheShop();

private:
    static void write(const QString& path, const QByteArray& bytes);

    // Declared before shop and therefore destroyed after it, so the served folder outlives the
    // launcher.
    QTemporaryDir dir;
    ShopLauncher shop;
    QByteArray manifest;
    QByteArray installer;
};

void tst_ShopUpdate::write(const QString& path, const QByteArray& bytes)
{
    // The file is closed, and its buffer flushed, when this object goes out of scope, so the bytes
    // are on disk before the shop is started.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void tst_ShopUpdate::initTestCase()
{
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("data")));
    QVERIFY(root.mkpath(QStringLiteral("updates/folder")));
    // The line feed is part of the document: paths() compares the reply byte for byte, so a server
    // that parsed and rewrote the JSON would fail.
    manifest = R"({"manifest":"e30=","signature":"AAAA"})"
               "\n";
    // Larger than any buffer on the way, so it is streamed, and not text.
    installer.resize(3 * 1024 * 1024 + 17);
    // The shifted part changes every 256 bytes, so neighbouring blocks differ: byte 0 is 0 and
    // byte 256 is 1. A block sent twice or left out then shows in the comparison.
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char((i * 131) ^ (i >> 8));
    write(dir.filePath(QStringLiteral("updates/update.json")), manifest);
    write(dir.filePath(QStringLiteral("updates/setup-13.7.5.2.exe")), installer);
    // The contents of this file and of secret.txt are the words paths() looks for in refused
    // replies; change them together.
    write(dir.filePath(QStringLiteral("updates/.hidden")), "hidden");
    write(dir.filePath(QStringLiteral("secret.txt")), "secret");
    // The link's name lies inside the served folder while its target lies outside, so checking the
    // name alone would not be enough to refuse it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret.txt")), dir.filePath(QStringLiteral("updates/link.exe"))));
    QVERIFY2(shop.start(dir.filePath(QStringLiteral("data")),
                        {QStringLiteral("--update-manifest"), dir.filePath(QStringLiteral("updates/update.json"))}),
             qPrintable(shop.output()));
}

void tst_ShopUpdate::cleanupTestCase()
{
    QCOMPARE(shop.stop(), 0);
}

void tst_ShopUpdate::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("served"); // "manifest", "installer" or empty

    QTest::newRow("manifest") << "/update/manifest.json" << 200 << "manifest";
    QTest::newRow("installer") << "/update/setup-13.7.5.2.exe" << 200 << "installer";
    // The document has one fixed address. Its own file name gives 404 although the file lies in
    // the same folder as the installer.
    QTest::newRow("manifest by its file name") << "/update/update.json" << 404 << "";
    QTest::newRow("missing file") << "/update/setup-13.7.5.3.exe" << 404 << "";
    QTest::newRow("hidden file") << "/update/.hidden" << 404 << "";
    QTest::newRow("link out of the folder") << "/update/link.exe" << 404 << "";
    QTest::newRow("folder") << "/update/folder" << 404 << "";
    QTest::newRow("parent") << "/update/.." << 404 << "";
    QTest::newRow("up a folder") << "/update/../secret.txt" << 404 << "";
    // Decoded, this is ../secret.txt. The next row leaves the dots plain and escapes the slash
    // alone, so a check made before decoding would let one of them through.
    QTest::newRow("up a folder, escaped") << "/update/%2e%2e%2fsecret.txt" << 404 << "";
    QTest::newRow("escaped slash") << "/update/..%2Fsecret.txt" << 404 << "";
    // With the prefix /update/ taken off, /etc/passwd remains, which joined carelessly to a folder
    // would replace it.
    QTest::newRow("absolute") << "/update//etc/passwd" << 404 << "";
    QTest::newRow("no name") << "/update/" << 404 << "";
}

void tst_ShopUpdate::paths()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, served);
    const ShopHttp::Reply reply = ShopHttp::get(shop.apiPort(), path.toStdString());
    QCOMPARE(reply.status, status);
    const QByteArray body = QByteArray::fromStdString(reply.body);
    if (served == QLatin1String("manifest")) {
        QCOMPARE(body, manifest);
        QCOMPARE(QString::fromStdString(reply.contentType), QStringLiteral("application/json"));
    } else if (served == QLatin1String("installer")) {
        // The size goes first so that a cut-off body is reported by its length; the check after it
        // prints none of the three megabytes.
        QCOMPARE(body.size(), installer.size());
        QVERIFY(body == installer);
    } else {
        // A 404 status alone does not pass: the body must not carry the file's text either. As
        // some of the paths contain these words themselves, an error body that echoes the path
        // fails here too.
        QVERIFY(!body.contains("secret"));
        QVERIFY(!body.contains("hidden"));
    }
}

void tst_ShopUpdate::onlyGetAndHead()
{
    // The path exists for GET, so the refusal has to name the method, 405, and not claim a missing
    // page with 404.
    const ShopHttp::Reply reply = ShopHttp::post(shop.apiPort(), "/update/manifest.json", "{}");
    QCOMPARE(reply.status, 405);
}

void tst_ShopUpdate::offWithoutOption()
{
    // A shop of its own, started without the update option; the address that serves the manifest
    // elsewhere must then look like any unknown path.
    QTemporaryDir data;
    ShopLauncher plain;
    QVERIFY2(plain.start(data.path()), qPrintable(plain.output()));
    QCOMPARE(ShopHttp::get(plain.apiPort(), "/update/manifest.json").status, 404);
    QCOMPARE(plain.stop(), 0);
}

void tst_ShopUpdate::missingManifestStopsTheShop()
{
    QTemporaryDir data;
    QString output;
    const int code =
        ShopLauncher::runToEnd({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--api-port"),
                                QStringLiteral("0"), QStringLiteral("--beacon-port"), QStringLiteral("0"),
                                QStringLiteral("--update-manifest"), data.filePath(QStringLiteral("no.json"))},
                               &output);
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(QStringLiteral("no update manifest at")), qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_ShopUpdate)
#include "tst_shopupdate.moc"
