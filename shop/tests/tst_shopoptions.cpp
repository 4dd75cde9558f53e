// The shop's command line, in-process: every option's value as parsed and
// every refusal with the message the shop prints.
#include "ShopOptions.h"

#include <QtTest>

#include <string>
#include <vector>

// Feeds argument lists to the shop's option parser and compares either the refusal message or the
// fields it filled in. The static parse() turns a QStringList into the argc/argv pair the parser
// takes, and every test goes through it. Qt Test runs refused() and help() once for each row their
// _data slots add, with a new ShopOptions each time, so no parsed value passes from one case to
// the next. The process environment is the one shared state: defaults() changes it and leaves it
// changed, and the tests after it either pass --data-dir or do not look at the folder.
class tst_ShopOptions : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void defaults();
    void everyOption();
    void payTakesOrderAndDataDir();
    void help_data();
    void help();

private:
    static bool parse(ShopOptions& options, const QStringList& args, std::string& error);
};

bool tst_ShopOptions::parse(ShopOptions& options, const QStringList& args, std::string& error)
{
    // The first element stands for the program name, as in main(), so the arguments under test
    // start at index 1.
    std::vector<QByteArray> bytes{QByteArrayLiteral("veskaro-demo-shop")};
    for (const QString& arg : args)
        bytes.push_back(arg.toUtf8());
    // Pointers are collected only once bytes is full, because growing the vector could move its
    // elements. Calling data() on a non-const QByteArray detaches it from shared or literal
    // storage, which gives the parser a writable, null-terminated buffer. An empty argument
    // becomes a pointer to an empty string, not a null pointer.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // Mirrors main(), where argv[argc] is null. The terminator is not counted: {"--host", ""}
    // gives argc 3 and four pointers.
    argv.push_back(nullptr);
    return options.parse(int(bytes.size()), argv.data(), error);
}

void tst_ShopOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // Values must be streamed in the order of the addColumn calls. The messages are compared
    // whole, so a change of wording in the parser needs the same change here.
    const auto row = [](const char* name, const QStringList& args, const char* error) {
        QTest::newRow(name) << args << QString::fromUtf8(error);
    };
    row("empty host", {"--host", ""}, "--host needs an address");
    // One above the highest port. everyOption() covers the accepted ends, 0 and 65535.
    row("port too large", {"--api-port", "65536"}, "--api-port must be a number from 0 to 65535");
    // The whole value has to be a number; a conversion that stops at the first other character
    // would accept this as 80.
    row("port not a number", {"--api-port", "80x"}, "--api-port must be a number from 0 to 65535");
    row("port empty", {"--api-port="}, "--api-port must be a number from 0 to 65535");
    // The word after the option is taken as its value even though it starts with a dash, so the
    // complaint is about the range and not about an unknown option.
    row("negative beacon port", {"--beacon-port", "-1"}, "--beacon-port must be a number from 0 to 65535");
    row("empty data dir", {"--data-dir", ""}, "--data-dir needs a folder");
    // A day is 24 * 60 * 60 = 86400 seconds, which everyOption() accepts; this is one more.
    row("auto-pay over a day", {"--auto-pay", "86401"}, "--auto-pay must be a number of seconds from 0 to 86400");
    row("auto-pay negative", {"--auto-pay=-1"}, "--auto-pay must be a number of seconds from 0 to 86400");
    row("public url not http", {"--public-url", "ftp://x"}, "--public-url must start with http:// or https://");
    // Trailing slashes are cut from an accepted URL, so a value of slashes alone must be refused
    // and not end up as the empty string that means no URL was given.
    row("public url of slashes", {"--public-url", "///"}, "--public-url must start with http:// or https://");
    // The other half of the pair is present here and in the next row, so the message can only be
    // about the empty value.
    row("empty certificate", {"--tls-cert", "", "--tls-key", "k"}, "--tls-cert needs a file");
    row("empty key", {"--tls-cert", "c", "--tls-key="}, "--tls-key needs a file");
    row("certificate alone", {"--tls-cert", "c"}, "--tls-cert and --tls-key go together");
    row("key alone", {"--tls-key", "k"}, "--tls-cert and --tls-key go together");
    row("empty ready file", {"--ready-file="}, "--ready-file needs a file");
    row("empty update manifest", {"--update-manifest", ""}, "--update-manifest needs a file");
    row("unknown option", {"--colour"}, "unknown or incomplete option: --colour");
    // Nothing follows the option, so it is incomplete. That differs from "--api-port=" above,
    // which does carry a value, an empty one, and gets the range message.
    row("value missing", {"--api-port"}, "unknown or incomplete option: --api-port");
    row("value to a switch", {"--help=yes"}, "unknown or incomplete option: --help=yes");
    row("stray argument", {"serve"}, "unexpected argument: serve");
    // The count must be exactly one, so none and two are refused with the same message.
    row("pay without order", {"pay"}, "pay needs exactly one order number");
    row("pay with two orders", {"pay", "1", "2"}, "pay needs exactly one order number");
    // The message repeats the argument as typed, value included.
    row("pay with a serve option", {"pay", "1", "--auto-pay=3"}, "option not used by pay: --auto-pay=3");
    row("pay with a ready file", {"pay", "--ready-file=r", "1"}, "option not used by pay: --ready-file=r");
}

void tst_ShopOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    ShopOptions options;
    std::string message;
    // A refusal is a false return together with a message; both are checked.
    QVERIFY(!parse(options, args, message));
    QCOMPARE(QString::fromStdString(message), error);
}

void tst_ShopOptions::defaults()
{
    // Must be set before parsing, since the default data folder is derived from the environment:
    // /srv/data plus the program's folder name.
    qputenv("XDG_DATA_HOME", "/srv/data");
    ShopOptions options;
    std::string error;
    QVERIFY2(parse(options, {}, error), error.c_str());
    QCOMPARE(int(options.mode), int(ShopOptions::Mode::Serve));
    QCOMPARE(QString::fromStdString(options.host), QStringLiteral("127.0.0.1"));
    QCOMPARE(options.apiPort, 8000);
    QCOMPARE(options.beaconPort, 9901);
    QCOMPARE(options.autoPaySeconds, 0);
    QCOMPARE(QString::fromStdString(options.dataDir), QStringLiteral("/srv/data/veskaro-demo-shop"));
    QCOMPARE(QString::fromStdString(options.databasePath()),
             QStringLiteral("/srv/data/veskaro-demo-shop/shop.sqlite3"));
    // Options that were not given stay empty, which is how they are told apart from given ones;
    // the parser refuses empty values for all three.
    QVERIFY(options.publicUrl.empty());
    QVERIFY(options.tlsCertFile.empty());
    QVERIFY(options.readyFile.empty());
    // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
    qputenv("XDG_DATA_HOME", "relative");
    // Fixes the fallback's base, so the result does not depend on who runs the test: HOME, then
    // .local/share, then the program's folder.
    qputenv("HOME", "/home/buyer");
    QCOMPARE(QString::fromStdString(ShopOptions::defaultDataDir()),
             QStringLiteral("/home/buyer/.local/share/veskaro-demo-shop"));
}

void tst_ShopOptions::everyOption()
{
    ShopOptions options;
    std::string error;
    // Mixes both spellings, "--name value" and "--name=value", and uses the limits 0, 65535 and
    // 86400 to show that the ranges include their ends.
    QVERIFY2(parse(options,
                   {"--host", "0.0.0.0", "--api-port", "0", "--beacon-port=65535", "--data-dir", "/tmp/d", "--auto-pay",
                    "86400", "--public-url", "https://shop.example//", "--tls-cert", "c.pem", "--tls-key", "k.pem",
                    "--ready-file", "/tmp/ready", "--update-manifest", "/srv/updates/update.json"},
                   error),
             error.c_str());
    QCOMPARE(int(options.mode), int(ShopOptions::Mode::Serve));
    QCOMPARE(QString::fromStdString(options.host), QStringLiteral("0.0.0.0"));
    QCOMPARE(options.apiPort, 0);
    QCOMPARE(options.beaconPort, 65535);
    QCOMPARE(QString::fromStdString(options.dataDir), QStringLiteral("/tmp/d"));
    QCOMPARE(options.autoPaySeconds, 86400);
    // Both trailing slashes are gone, so a path that starts with a slash can be appended directly.
    QCOMPARE(QString::fromStdString(options.publicUrl), QStringLiteral("https://shop.example"));
    QCOMPARE(QString::fromStdString(options.tlsCertFile), QStringLiteral("c.pem"));
    QCOMPARE(QString::fromStdString(options.tlsKeyFile), QStringLiteral("k.pem"));
    QCOMPARE(QString::fromStdString(options.readyFile), QStringLiteral("/tmp/ready"));
    QCOMPARE(QString::fromStdString(options.updateManifest), QStringLiteral("/srv/updates/update.json"));
}

void tst_ShopOptions::payTakesOrderAndDataDir()
{
    ShopOptions options;
    std::string error;
    // This 20-digit number is larger than an unsigned 64-bit integer can hold
    // (18446744073709551615), so the order number has to stay text all the way through.
    QVERIFY2(parse(options, {"pay", "20260101000000123456", "--data-dir", "/tmp/d"}, error), error.c_str());
    QCOMPARE(int(options.mode), int(ShopOptions::Mode::Pay));
    QCOMPARE(QString::fromStdString(options.payOrderNo), QStringLiteral("20260101000000123456"));
    QCOMPARE(QString::fromStdString(options.databasePath()), QStringLiteral("/tmp/d/shop.sqlite3"));
}

void tst_ShopOptions::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--help"};
    // --help wins over its surroundings: --colour alone is refused, yet here parsing succeeds.
    QTest::newRow("after others") << QStringList{"--api-port", "0", "--help", "--colour"};
    // Help also lifts the rule that pay needs an order number.
    QTest::newRow("to pay") << QStringList{"pay", "--help"};
}

void tst_ShopOptions::help()
{
    QFETCH(QStringList, args);
    ShopOptions options;
    std::string error;
    QVERIFY2(parse(options, args, error), error.c_str());
    QCOMPARE(int(options.mode), int(ShopOptions::Mode::Help));
    const QString usage = QString::fromStdString(ShopOptions::usage());
    // The list is kept by hand, so a new option has to be added here for its usage text to be
    // checked. The option is also the failure message, which names the one missing.
    for (const char* option : {"--host", "--api-port", "--beacon-port", "--data-dir", "--auto-pay", "--public-url",
                               "--tls-cert", "--tls-key", "--ready-file", "--update-manifest", "--help"})
        QVERIFY2(usage.contains(QLatin1String(option)), option);
}

// No application object is created; nothing here needs an event loop.
QTEST_APPLESS_MAIN(tst_ShopOptions)
#include "tst_shopoptions.moc"
