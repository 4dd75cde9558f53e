/*
 * Checks which addresses the shop settings accept and what they fall back to. Two tables test
 * HttpUrl::isHttp and ShopSettings::normalizedHttpUrl directly; the other tests set or unset
 * environment variables, call ShopSettings::reload() and then read the getters. The environment
 * belongs to the whole process, so cleanup() clears it and reloads after each test function and
 * each table row. The expected defaults come from VESKARO_TEST_DEFAULT_ macros, which the build
 * has to define as string literals.
 */
#include "api/HttpUrl.h"
#include "api/ShopSettings.h"

#include "support/TestHelpers.h"

#include <QtTest>

class tst_ShopSettings : public QObject
{
    Q_OBJECT

private slots:
    void httpCheck_data();
    void httpCheck();
    void normalizedHttpUrl_data();
    void normalizedHttpUrl();
    void environmentOverridesDefaults();
    void unusableEnvironmentFallsBack();
    void updateUrl_data();
    void updateUrl();
    void cleanup();
};

// The one check behind both the settings and the links opened in the browser.
void tst_ShopSettings::httpCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("http");

    QTest::newRow("http") << "http://shop.example/pay?id=1" << true;
    QTest::newRow("https") << "https://127.0.0.1:8443/" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://Shop.Example/x" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("local path") << "/usr/bin/xterm" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("custom scheme") << "veskaro://open" << false;
    QTest::newRow("mailto") << "mailto:a@b.example" << false;
    // Guards against a check that only looks at how the scheme begins.
    QTest::newRow("scheme with http prefix") << "httpx://shop.example/" << false;
    QTest::newRow("ftp") << "ftp://shop.example/file" << false;
    // The scheme is right, but three slashes leave the host empty, and an address without a host
    // does not count.
    QTest::newRow("no host") << "http:///path" << false;
    QTest::newRow("scheme only") << "https:" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ShopSettings::httpCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, http);
    // Tolerant parsing repairs some malformed text that strict parsing rejects; the answer must be
    // the same for both.
    QCOMPARE(HttpUrl::isHttp(QUrl(text, QUrl::TolerantMode)), http);
    QCOMPARE(HttpUrl::isHttp(QUrl(text, QUrl::StrictMode)), http);
}

void tst_ShopSettings::normalizedHttpUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");

    // Scheme and host are lower-cased and the final slash goes, while the port stays.
    QTest::newRow("upper-case scheme and host") << "HTTP://Example.COM:8000/api/soft/"
                                                << "http://example.com:8000/api/soft";
    QTest::newRow("already normal") << "http://127.0.0.1:8000/api/soft"
                                    << "http://127.0.0.1:8000/api/soft";
    QTest::newRow("https") << "https://Support.Example/chat"
                           << "https://support.example/chat";
    // Only the scheme and host ignore case; a server may tell /API from /api, so the path must not
    // be folded.
    QTest::newRow("path case kept") << "http://h/API/Soft"
                                    << "http://h/API/Soft";
    QTest::newRow("blanks around") << "  http://h:9901/hc  "
                                   << "http://h:9901/hc";
    // Endpoint paths start with a slash of their own, so a base address that kept one would give a
    // double slash when they are joined.
    QTest::newRow("several trailing slashes") << "http://h/api///"
                                              << "http://h/api";
    QTest::newRow("host only") << "http://h/"
                               << "http://h";
    // From here on the input is unusable, and the result for it is an empty string.
    QTest::newRow("ftp") << "ftp://x"
                         << "";
    QTest::newRow("not a url") << "not a url"
                               << "";
    QTest::newRow("relative") << "/relative"
                              << "";
    QTest::newRow("no host") << "http:///api/soft"
                             << "";
    QTest::newRow("scheme only") << "http://"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ShopSettings::normalizedHttpUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(ShopSettings::normalizedHttpUrl(text), normalized);
}

void tst_ShopSettings::environmentOverridesDefaults()
{
    qputenv("VESKARO_API_BASE_URL", "HTTP://LocalHost:1234/api/soft/");
    qputenv("VESKARO_BEACON_URL", "http://127.0.0.1:9901/hc");
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://chat.example/room/");
    ShopSettings::reload();
    QCOMPARE(ShopSettings::apiBaseUrl(), QStringLiteral("http://localhost:1234/api/soft"));
    QCOMPARE(ShopSettings::beaconUrl(), QStringLiteral("http://127.0.0.1:9901/hc"));
    QCOMPARE(ShopSettings::supportChatUrl(), QStringLiteral("https://chat.example/room"));
}

void tst_ShopSettings::unusableEnvironmentFallsBack()
{
    // With the variables unset, the first reload yields the built-in defaults that the second half
    // compares against.
    qunsetenv("VESKARO_API_BASE_URL");
    qunsetenv("VESKARO_BEACON_URL");
    qunsetenv("VESKARO_SUPPORT_CHAT_URL");
    ShopSettings::reload();
    const QString defaultBase = ShopSettings::apiBaseUrl();
    const QString defaultBeacon = ShopSettings::beaconUrl();
    // The macro may hold an address in another spelling, so it is normalized before the
    // comparison.
    QCOMPARE(defaultBase, ShopSettings::normalizedHttpUrl(QStringLiteral(VESKARO_TEST_DEFAULT_API_BASE_URL)));
    QCOMPARE(defaultBeacon, ShopSettings::normalizedHttpUrl(QStringLiteral(VESKARO_TEST_DEFAULT_BEACON_URL)));
    // An unusable default would normalize to an empty string on both sides and let the comparison
    // above pass.
    QVERIFY(!defaultBase.isEmpty());

    // Capturing starts after the first reload, so the counts below cover just the reload with the
    // bad values.
    TestHelpers::LogCapture log;
    qputenv("VESKARO_API_BASE_URL", "not a url");
    qputenv("VESKARO_BEACON_URL", "ftp://127.0.0.1/hc");
    ShopSettings::reload();
    QCOMPARE(ShopSettings::apiBaseUrl(), defaultBase);
    QCOMPARE(ShopSettings::beaconUrl(), defaultBeacon);
    // One message naming the variable is expected: a bad value is neither ignored silently nor
    // reported twice.
    QCOMPARE(log.count(QStringLiteral("VESKARO_API_BASE_URL")), 1);
    QCOMPARE(log.count(QStringLiteral("VESKARO_BEACON_URL")), 1);
}

void tst_ShopSettings::updateUrl_data()
{
    QTest::addColumn<QByteArray>("url"); // "-": unset
    // A null array leaves the variable unset, which is not the same as setting it to an empty
    // value.
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QString>("expected");
    const QString defaultUrl = ShopSettings::normalizedHttpUrl(QStringLiteral(VESKARO_TEST_DEFAULT_UPDATE_URL));
    QTest::newRow("built-in default") << QByteArray("-") << QByteArray() << defaultUrl;
    QTest::newRow("set") << QByteArray("HTTPS://Shop.Example/update/manifest.json") << QByteArray()
                         << QStringLiteral("https://shop.example/update/manifest.json");
    // Unset and empty differ: unset means the built-in address, while empty or blank switches the
    // update check off, seen as an empty updateUrl().
    QTest::newRow("set to nothing: off") << QByteArray("") << QByteArray() << QString();
    QTest::newRow("blank: off") << QByteArray("  ") << QByteArray() << QString();
    QTest::newRow("check 0: off") << QByteArray("https://shop.example/u.json") << QByteArray("0") << QString();
    QTest::newRow("check 1") << QByteArray("https://shop.example/u.json") << QByteArray("1")
                             << QStringLiteral("https://shop.example/u.json");
    // A wrong address does not switch the check off; it falls back to the default.
    QTest::newRow("not http: default") << QByteArray("file:///etc/passwd") << QByteArray() << defaultUrl;
}

void tst_ShopSettings::updateUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, check);
    QFETCH(QString, expected);
    // Leaving the variable alone is enough for the unset case, because cleanup() has removed what
    // the row before had set.
    if (url != "-")
        qputenv("VESKARO_UPDATE_URL", url);
    if (!check.isNull())
        qputenv("VESKARO_UPDATE_CHECK", check);
    ShopSettings::reload();
    QCOMPARE(ShopSettings::updateUrl(), expected);
}

// Qt Test calls this after a failed row as well, so its values do not leak into the next one. The
// reload comes last because it has to see the cleared environment.
void tst_ShopSettings::cleanup()
{
    qunsetenv("VESKARO_UPDATE_URL");
    qunsetenv("VESKARO_UPDATE_CHECK");
    qunsetenv("VESKARO_API_BASE_URL");
    qunsetenv("VESKARO_BEACON_URL");
    qunsetenv("VESKARO_SUPPORT_CHAT_URL");
    ShopSettings::reload();
}

QTEST_MAIN(tst_ShopSettings)
#include "tst_shopsettings.moc"
