// The shop as a process: paying through the URL inside the QR code, the
// "pay" subcommand, auto-pay, restarts, options and clean shutdown.
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"
#include "support/ShopStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <sqlite3.h>

using nlohmann::json;

namespace {

// Anchored at both ends, so a time with a zone suffix or fractional seconds does not match. It
// checks the shape alone: a month of 99 would still pass.
const QRegularExpression DateTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Orders version 1 at 199 and hands back the data part of the reply. Anything but HTTP 200 with
// code 20000 comes back as null json, so callers check is_object() before they read order_no.
json newOrder(int port, const std::string& mobile)
{
    const auto reply = ShopHttp::postJson(port, "/api/soft/order/wxchat_url/",
                                          {{"mobile", mobile}, {"version_id", 1}, {"price", 199}});
    if (reply.status != 200 || !reply.json.is_object() || reply.json.value("code", 0) != 20000)
        return json();
    return reply.json["data"];
}

// The HTTP status and the code field are not looked at. A reply that is no object gives null json,
// on which the callers' ["status"].get<int>() throws, so a failed query cannot pass for status 0,
// which the tests read as unpaid.
json payStatus(int port, const std::string& orderNo)
{
    const auto reply = ShopHttp::postJson(port, "/api/soft/order/pay_status/", {{"order_no", orderNo}});
    return reply.json.is_object() ? reply.json["data"] : json();
}

// The text inside a "data:image/png;base64,..." QR code, read by zbarimg.
QString decodeQr(const json& qrcode, const QString& workDir)
{
    // The picture starts after the first comma: in "data:image/png;base64,iVBOR" that comma is at
    // index 21, so decoding starts at 22. With no comma, find() gives npos, npos + 1 wraps to 0
    // and the whole text is decoded.
    const std::string text = qrcode.get<std::string>();
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(text.substr(text.find(',') + 1)));
    // The name is fixed, so a second call with the same workDir overwrites the first picture. The
    // QR code has been read by then, because the function waits for zbarimg before it returns.
    const QString file = workDir + QStringLiteral("/qr.png");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return {};
    // Closing flushes Qt's write buffer. zbarimg is another process and could otherwise find a
    // short or empty file.
    out.close();
    QProcess zbar;
    // Separate channels keep warnings on stderr out of the decoded text. --raw leaves out the
    // symbology prefix and trimmed() drops the newline zbarimg adds, so the result can be compared
    // with a URL directly.
    zbar.setProcessChannelMode(QProcess::SeparateChannels);
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(15000) || zbar.exitCode() != 0)
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Runs a program to its end and returns true just for a normal exit with code 0. *output gets
// stdout and stderr together once the program has finished, also when it failed; after a timeout
// or a failed start it keeps its old content.
bool run(const QString& program, const QStringList& args, const QString& workDir, QByteArray* output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // waitForFinished() is also false when the program could not be started; kill() then has
    // nothing to do. After a real timeout the second wait lets the killed process be collected
    // before QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    // exitCode() means something only after a normal exit, so a crash has to be ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A throw-away authority (ca.pem) and a certificate for 127.0.0.1 signed by
// it (server.pem, server.key), made fresh in dir; other.pem/other.key are a
// second, self-signed certificate for the same address.
bool makeTestAuthority(const QString& dir)
{
    const QString openssl = QStringLiteral("openssl");
    // Shared by the three req calls: each makes a new key on the P-256 curve. -nodes leaves the
    // key unencrypted, so neither openssl here nor the shop later has to ask for a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // x509 -req does not copy extensions from the signing request by default, so the address a
    // client checks and the server role reach the certificate through this file. It must be
    // closed, and so flushed, before openssl reads it.
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    QByteArray out;
    // The order matters: the authority comes first, then the server's key and request, then the
    // signature, which needs the files of both earlier steps. The && chain stops at the first
    // failure. Relative names work because run() uses dir as the working directory.
    const bool ok = run(openssl,
                        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                            + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                          QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                          QStringLiteral("-subj"), QStringLiteral("/CN=Veskaro shop test authority")},
                        dir, &out)
        && run(openssl,
               QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                 QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=127.0.0.1")},
               dir, &out)
        && run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                QStringLiteral("server.pem")},
               dir, &out)
        && run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("other.key"), QStringLiteral("-out"),
                                 QStringLiteral("other.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                 QStringLiteral("subjectAltName=IP:127.0.0.1")},
               dir, &out);
    // run() replaces the text at each finished step, so this shows the output of the step that
    // failed. If that step timed out, it is the text of the one before.
    if (!ok)
        qWarning("openssl: %s", out.constData());
    return ok;
}

// curl, a client nobody here wrote, trusting only the test authority.
// Returns curl's exit code; the body lands in *body.
int curl(const QString& workDir, const QStringList& args, QByteArray* body = nullptr)
{
    // Without --fail an HTTP error such as 404 still gives exit code 0, so callers must look at
    // the body as well. -1 is no code of curl's own: it stands for a curl that did not start or
    // did not end in time.
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("--silent"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    // Longer than curl's own --max-time of 10 seconds, so a stalled transfer normally ends with
    // curl's timeout code and the kill is a last resort.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // Filled whatever the exit code, so after a failed transfer it holds whatever arrived, often
    // nothing. After -1 the caller's old content stays.
    if (body)
        *body = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace

// The tests share no state: each works in temporary directories of its own and starts its own
// shop, so they can run singly or in any order. Qt Test runs initTestCase() first and ties a _data
// slot to its test by name, so the two must be renamed together.
class tst_ShopLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void payUrlInsideQrCodeMarksPaid();
    void payUrlOfUnknownOrderIs404();
    void paySubcommand();
    void autoPay();
    void ordersSurviveRestart();
    void publicUrlOption();
    void badCommandLines_data();
    void badCommandLines();
    void portInUseIsReported();
    void readyFileNamesBothListeners();
    void unwritableReadyFileIsReported();
    void payRefusesDatabaseNotAShops_data();
    void payRefusesDatabaseNotAShops();
    void servesHttpsWithTestAuthority();
    void unusableCertificateIsReported_data();
    void unusableCertificateIsReported();
};

// A failure here makes Qt Test skip the other tests, so a missing zbarimg shows up once with its
// reason and not as several empty QR texts. openssl and curl are not checked here; the HTTPS tests
// need them too.
void tst_ShopLifecycle::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(),
             "zbarimg (zbar-tools, see scripts/install-deps) is needed to read the QR codes");
}

// Follows one order from creation to payment through the link a phone would read from the QR code,
// then checks that the status query, the lookup by mobile and the existing-order form agree about
// it.
void tst_ShopLifecycle::payUrlInsideQrCodeMarksPaid()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    const int api = shop.apiPort();
    const json order = newOrder(api, "13800001111");
    QVERIFY(order.is_object());
    const std::string orderNo = order["order_no"].get<std::string>();

    const QString wxUrl = decodeQr(order["qrcode"], dir.path());
    QCOMPARE(wxUrl, shop.apiBase() + QStringLiteral("/pay/%1?method=wxpay").arg(q(orderNo)));
    // Sending order_no asks for a second code for the same order. Its link must differ from the
    // first in the method alone.
    const auto ali = ShopHttp::postJson(api, "/api/soft/order/ali_url/", {{"order_no", orderNo}});
    const QString aliUrl = decodeQr(ali.json["data"]["qrcode"], dir.path());
    QCOMPARE(aliUrl, shop.apiBase() + QStringLiteral("/pay/%1?method=alipay").arg(q(orderNo)));

    // Handing out both QR codes must not count as paying; this also gives the later status 2
    // something to differ from.
    QCOMPARE(payStatus(api, orderNo)["status"].get<int>(), 0);
    // ShopHttp takes a port and a path, so the link is cut down to its path and query, as in
    // /pay/ORDER?method=alipay.
    const QUrl url(aliUrl);
    const auto page = ShopHttp::get(api, (url.path() + QLatin1Char('?') + url.query()).toStdString());
    QCOMPARE(page.status, 200);
    QCOMPARE(q(page.contentType), QStringLiteral("text/html; charset=utf-8"));
    QVERIFY(q(page.body).contains(QStringLiteral("支付成功")));
    QVERIFY(q(page.body).contains(q(orderNo)));

    const json status = payStatus(api, orderNo);
    // get<int>() would also convert a value such as 2.0 or true, so the type is checked separately
    // before the number.
    QVERIFY(status["status"].is_number_integer());
    QCOMPARE(status["status"].get<int>(), 2);
    // Kept as the reference for two later checks: updated_at in the lookup by mobile, and the time
    // reported after the link is opened again.
    const QString paidAt = q(status["update_time"].get<std::string>());
    QVERIFY2(DateTime.match(paidAt).hasMatch(), qPrintable(paidAt));

    const auto lookup = ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", "13800001111"}});
    QCOMPARE(lookup.json["data"]["list"][0]["status"].get<int>(), 2);
    QCOMPARE(q(lookup.json["data"]["list"][0]["updated_at"].get<std::string>()), paidAt);

    // The existing-order form now reports the order as paid.
    const auto again = ShopHttp::postJson(api, "/api/soft/order/wxchat_url/", {{"order_no", orderNo}});
    QCOMPARE(again.json["data"]["is_pay"].get<bool>(), true);

    // Opening the link again keeps the first payment time (that it does so
    // when time has passed, tst_shoprules shows on a clock it moves).
    QCOMPARE(ShopHttp::get(api, (url.path() + QLatin1Char('?') + url.query()).toStdString()).status, 200);
    QCOMPARE(q(payStatus(api, orderNo)["update_time"].get<std::string>()), paidAt);
    QCOMPARE(shop.stop(), 0);
}

// A real order is created first, so the unknown number is looked up in a shop that has something
// to find, and the last check can show that neither request paid it.
void tst_ShopLifecycle::payUrlOfUnknownOrderIs404()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    const json order = newOrder(shop.apiPort(), "13800002222");
    QVERIFY(order.is_object());
    const auto page = ShopHttp::get(shop.apiPort(), "/pay/20990101000000123456?method=alipay");
    QCOMPARE(page.status, 404);
    QVERIFY(q(page.body).contains(QStringLiteral("订单不存在")));
    // The escaped path decodes to a script tag. The page may report an unknown order but must not
    // repeat that text as live markup.
    const auto hostile = ShopHttp::get(shop.apiPort(), "/pay/%3Cscript%3E?method=alipay");
    QCOMPARE(hostile.status, 404);
    QVERIFY(!q(hostile.body).contains(QStringLiteral("<script>")));
    QCOMPARE(payStatus(shop.apiPort(), order["order_no"].get<std::string>())["status"].get<int>(), 0);
}

// Starts the program directly, not through ShopLauncher, because the ready file itself is under
// test. Both ports are 0, so the system picks free ones and the file is how another program learns
// them.
void tst_ShopLifecycle::readyFileNamesBothListeners()
{
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess shop;
    shop.setProcessChannelMode(QProcess::MergedChannels);
    shop.start(ShopLauncher::defaultProgram(),
               {QStringLiteral("--api-port"), QStringLiteral("0"), QStringLiteral("--beacon-port"), QStringLiteral("0"),
                QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")), QStringLiteral("--ready-file"),
                ready});
    QVERIFY(shop.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);
    QFile file(ready);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Written whole: by the time it exists, both listeners have said where they are.
    QString printed;
    // readAll() returns just what arrived since the last call, so every retry appends to printed,
    // which has to live outside the macro. Waiting for the public url line gives the two listening
    // lines, checked below, time to arrive.
    QTRY_VERIFY_WITH_TIMEOUT((printed += QString::fromUtf8(shop.readAll())).contains(QStringLiteral("public url")),
                             5000);
    // Groups 1 and 2 are the api's address and port, 3 and 4 the beacon's, 5 and 6 the public
    // ones. With the api on port 4001 and the beacon on 4002, groups 2 and 6 are both 4001 and
    // group 4 is 4002. Adding a group shifts the numbers used below.
    const QRegularExpression line(QStringLiteral("^api=(http://127\\.0\\.0\\.1:(\\d+)/api/soft)\n"
                                                 "beacon=(http://127\\.0\\.0\\.1:(\\d+)/hc)\n"
                                                 "public=(http://127\\.0\\.0\\.1:(\\d+))\n$"));
    const auto match = line.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QVERIFY2(printed.contains(QStringLiteral("api listening on ") + match.captured(1)), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("beacon listening on ") + match.captured(3)), qPrintable(printed));
    // Without --public-url the links point at the api listener, so the two ports must be equal.
    QCOMPARE(match.captured(6), match.captured(2));
    // No file with the .partial suffix may be left beside the finished one.
    QVERIFY(!QFile::exists(ready + QStringLiteral(".partial")));
    // Uses the port read from the file, which shows that the beacon really answers there and that
    // the number was not just printed.
    const auto reply = ShopHttp::postJson(match.captured(4).toInt(), "/hc", {{"eid", "10"}});
    QCOMPARE(reply.status, 200);
    // On Unix this sends SIGTERM. Exit code 0 means the shop handled the signal and ended by
    // itself.
    shop.terminate();
    QVERIFY(shop.waitForFinished(10000));
    QCOMPARE(shop.exitCode(), 0);
}

// The parent directories no/such do not exist, so the ready file cannot be created. The command
// line itself is well formed, hence exit code 1 and not the 2 that badCommandLines() expects.
void tst_ShopLifecycle::unwritableReadyFileIsReported()
{
    QTemporaryDir dir;
    QString output;
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("--api-port"), QStringLiteral("0"), QStringLiteral("--beacon-port"),
                                     QStringLiteral("0"), QStringLiteral("--data-dir"), dir.path(),
                                     QStringLiteral("--ready-file"), dir.filePath(QStringLiteral("no/such/ready"))},
                                    &output),
             1);
    QVERIFY2(output.contains(QStringLiteral("veskaro-demo-shop: cannot write ")), qPrintable(output));
}

// Runs the pay command as a second process on the data directory of a shop that is still running.
// The running shop must report the payment without a restart. The command's exit codes checked
// here are 0 for paid, 1 for an order it cannot find and 2 for a missing argument or database.
void tst_ShopLifecycle::paySubcommand()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    const json order = newOrder(shop.apiPort(), "13800003333");
    QVERIFY(order.is_object());
    const std::string orderNo = order["order_no"].get<std::string>();

    QString output;
    QCOMPARE(
        ShopLauncher::runToEnd({QStringLiteral("pay"), q(orderNo), QStringLiteral("--data-dir"), dir.path()}, &output),
        0);
    QVERIFY2(output.contains(QStringLiteral("paid")), qPrintable(output));
    const json status = payStatus(shop.apiPort(), orderNo);
    QCOMPARE(status["status"].get<int>(), 2);
    QVERIFY(DateTime.match(q(status["update_time"].get<std::string>())).hasMatch());
    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    // No WHERE is needed: the directory is fresh and holds one order. The value tells this route
    // from auto-pay, which stores "auto".
    QCOMPARE(q(store.text("SELECT pay_method FROM orders")), QStringLiteral("shell"));

    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("pay"), QStringLiteral("20990101000000123456"),
                                     QStringLiteral("--data-dir"), dir.path()}),
             1);
    // Pasted into SQL text, this would be a condition true for all rows. It has to be treated as
    // one more unknown order number and give the same exit code 1.
    QCOMPARE(ShopLauncher::runToEnd(
                 {QStringLiteral("pay"), QStringLiteral("1' OR '1'='1"), QStringLiteral("--data-dir"), dir.path()}),
             1);
    const QString nowhere = dir.path() + QStringLiteral("/nowhere");
    // A wrong --data-dir must fail and leave nothing behind. If pay created a database there, a
    // mistyped path would look like a shop without orders.
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("pay"), q(orderNo), QStringLiteral("--data-dir"), nowhere}), 2);
    QVERIFY(!QFile::exists(nowhere + QStringLiteral("/shop.sqlite3")));
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("pay")}), 2);
}

void tst_ShopLifecycle::autoPay()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    // The option reaches the payer; its delay to the millisecond is shown in
    // tst_shoprules on a clock the test moves, so this waits for the state.
    QVERIFY2(shop.start(dir.path(), {QStringLiteral("--auto-pay"), QStringLiteral("1")}), qPrintable(shop.output()));
    // Started before the order is requested, so the measured time is never shorter than the
    // order's real age. The check for at least 800 ms below cannot fail just because the creation
    // reply was slow.
    QElapsedTimer sinceCreation;
    sinceCreation.start();
    const json order = newOrder(shop.apiPort(), "13800004444");
    QVERIFY(order.is_object());
    const std::string orderNo = order["order_no"].get<std::string>();
    // Read straight after creation: the order must start unpaid, or the wait below would prove
    // nothing about the delay.
    QCOMPARE(payStatus(shop.apiPort(), orderNo)["status"].get<int>(), 0);

    // Asks the shop again until the status is 2, for at most 8 seconds, so a slow machine does not
    // fail the test while a quick one moves on at once.
    QTRY_COMPARE_WITH_TIMEOUT(payStatus(shop.apiPort(), orderNo)["status"].get<int>(), 2, 8000);
    QVERIFY2(sinceCreation.elapsed() >= 800, "paid before the auto-pay delay");
    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    QCOMPARE(q(store.text("SELECT pay_method FROM orders")), QStringLiteral("auto"));
    QCOMPARE(shop.stop(), 0);
}

// Two shops run one after the other on the same directory. The first stores a paid order and a
// beacon event; the second must find both, keep the catalogue as it was and give a new order a
// different number.
void tst_ShopLifecycle::ordersSurviveRestart()
{
    QTemporaryDir dir;
    std::string orderNo;
    {
        // The inner block ends the first launcher's life before the second shop opens the same
        // database. orderNo is declared outside it to carry the number across.
        ShopLauncher shop;
        QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
        const json order = newOrder(shop.apiPort(), "13800005555");
        QVERIFY(order.is_object());
        orderNo = order["order_no"].get<std::string>();
        QCOMPARE(ShopHttp::get(shop.apiPort(), "/pay/" + orderNo + "?method=wxpay").status, 200);
        QCOMPARE(ShopHttp::postJson(shop.beaconPort(), "/hc", {{"eid", "10"}}).json["code"].get<int>(), 20000);
        QCOMPARE(shop.stop(), 0); // SIGTERM ends it cleanly
        QVERIFY(shop.output().contains(QStringLiteral("stopping")));
    }
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    const json status = payStatus(shop.apiPort(), orderNo);
    QCOMPARE(status["status"].get<int>(), 2);
    const auto lookup = ShopHttp::postJson(shop.apiPort(), "/api/soft/order/mobile/", {{"mobile", "13800005555"}});
    // The lookup comes before the second order for this mobile is created further down, so exactly
    // one entry is right here. Moving that order up would break the count.
    QCOMPARE(lookup.json["data"]["list"].size(), size_t(1));
    QCOMPARE(lookup.json["data"]["list"][0]["order_no"].get<std::string>(), orderNo);
    // The catalogue is seeded once, not again on every start.
    const auto versions = ShopHttp::postJson(shop.apiPort(), "/api/soft/version/info/", {{"app_id", 1}});
    QCOMPARE(versions.json["data"]["list"].size(), size_t(3));
    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    QCOMPARE(store.scalar("SELECT COUNT(*) FROM apps"), 1);
    QCOMPARE(store.scalar("SELECT COUNT(*) FROM beacon_events WHERE eid = '10'"), 1);
    // A new order after the restart gets a number of its own.
    const json next = newOrder(shop.apiPort(), "13800005555");
    QVERIFY(next.is_object());
    QVERIFY(next["order_no"].get<std::string>() != orderNo);
}

// The public address changes the links the shop hands out, not where it listens: the requests
// still go to apiPort(). The option ends in a slash, and the expected links show that it must not
// be doubled before static or pay.
void tst_ShopLifecycle::publicUrlOption()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path(), {QStringLiteral("--public-url"), QStringLiteral("http://shop.example:8123/")}),
             qPrintable(shop.output()));
    const auto info = ShopHttp::postJson(shop.apiPort(), "/api/soft/app/info/", {{"app_name", "Veskaro安装助手"}});
    QCOMPARE(q(info.json["data"]["list"][0]["detail_logo"].get<std::string>()),
             QStringLiteral("http://shop.example:8123/static/detail_logo.png"));
    const json order = newOrder(shop.apiPort(), "13800006666");
    QVERIFY(order.is_object());
    QCOMPARE(
        decodeQr(order["qrcode"], dir.path()),
        QStringLiteral("http://shop.example:8123/pay/%1?method=wxpay").arg(q(order["order_no"].get<std::string>())));
}

// Each row is wrong in one way. 70000 is above 65535, the highest port; 80a would pass as 80 in a
// parser that stops at the first non-digit; the TLS options are valid only as a pair, so one alone
// is refused. The data directory is added by the test.
void tst_ShopLifecycle::badCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("port too large") << QStringList{QStringLiteral("--api-port"), QStringLiteral("70000")};
    QTest::newRow("port not a number") << QStringList{QStringLiteral("--beacon-port"), QStringLiteral("80a")};
    QTest::newRow("negative auto-pay") << QStringList{QStringLiteral("--auto-pay"), QStringLiteral("-1")};
    QTest::newRow("public url without scheme")
        << QStringList{QStringLiteral("--public-url"), QStringLiteral("shop.example")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")};
    QTest::newRow("stray argument") << QStringList{QStringLiteral("serve")};
    QTest::newRow("certificate without key") << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("cert.pem")};
    QTest::newRow("key without certificate") << QStringList{QStringLiteral("--tls-key"), QStringLiteral("key.pem")};
}

// Expects exit code 2 and the usage text. The missing database file shows that the arguments are
// judged before anything is stored.
void tst_ShopLifecycle::badCommandLines()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QString output;
    QCOMPARE(ShopLauncher::runToEnd(args + QStringList{QStringLiteral("--data-dir"), dir.path()}, &output), 2);
    QVERIFY(output.contains(QStringLiteral("Usage")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/shop.sqlite3")));
}

// The first shop holds the api port while the second asks for the same number. The beacon port is
// 0, so it cannot clash and the api port is the one in dispute. The first shop must still end
// cleanly afterwards.
void tst_ShopLifecycle::portInUseIsReported()
{
    QTemporaryDir dir;
    ShopLauncher first;
    QVERIFY2(first.start(dir.path()), qPrintable(first.output()));
    QString output;
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("--api-port"), QString::number(first.apiPort()),
                                     QStringLiteral("--beacon-port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                                     dir.path()},
                                    &output),
             1);
    QVERIFY2(output.contains(QStringLiteral("cannot listen")), qPrintable(output));
    QCOMPARE(first.stop(), 0);
}

void tst_ShopLifecycle::payRefusesDatabaseNotAShops_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: an SQLite file with a table of its own
    // QByteArray("") is empty but not null, so this row writes a file of zero bytes. The test
    // picks its branch with isNull(), not isEmpty(); swapping them would turn this row into the
    // SQLite one.
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("text file") << QByteArray("order 1 paid\n");
    // A default-constructed QByteArray is null, which makes the test build a real SQLite database
    // in place of writing bytes.
    QTest::newRow("someone else's database") << QByteArray();
}

// The pay command must recognise a file that is not the shop's and leave it byte for byte as it
// was. The test takes a copy of the content and the file list before the command and compares both
// afterwards.
void tst_ShopLifecycle::payRefusesDatabaseNotAShops()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/shop.sqlite3");
    if (content.isNull()) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // The table is called orders, like the shop's own, but has other columns, so finding a
        // table of that name is not enough to accept the file.
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE orders(id INTEGER PRIMARY KEY, note TEXT);"
                              "INSERT INTO orders(note) VALUES('kept');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Closed before the copy is taken, so this connection cannot alter the file between the
        // two comparisons. In the other branch QFile closes, and so flushes, at the end of its
        // block.
        sqlite3_close(db);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Called before and after the command. The marker text keeps a file that cannot be opened
    // apart from an empty one, which is a valid case here.
    const auto bytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    const QByteArray before = bytes();
    // Comparing names as well catches a journal or other side file that SQLite might leave next to
    // an unchanged database.
    const QStringList before_files = QDir(dir.path()).entryList(QDir::Files);

    QString output;
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("pay"), QStringLiteral("20240101000000123456"),
                                     QStringLiteral("--data-dir"), dir.path()},
                                    &output),
             2);
    QVERIFY2(output.contains(QStringLiteral("not a veskaro-demo-shop database")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("nothing was changed")), qPrintable(output));
    QCOMPARE(bytes(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before_files);
}

// Uses curl for the requests, so the certificate is checked by an independent TLS client. The
// certificates live in a directory apart from the shop's data.
void tst_ShopLifecycle::servesHttpsWithTestAuthority()
{
    QTemporaryDir certs;
    QVERIFY2(makeTestAuthority(certs.path()), "openssl could not make the test authority");
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path(),
                        {QStringLiteral("--tls-cert"), certs.filePath(QStringLiteral("server.pem")),
                         QStringLiteral("--tls-key"), certs.filePath(QStringLiteral("server.key"))}),
             qPrintable(shop.output()));
    QVERIFY(shop.apiBase().startsWith(QStringLiteral("https://127.0.0.1:")));
    QVERIFY(shop.output().contains(QStringLiteral("beacon listening on https://127.0.0.1:")));
    const QString api = shop.apiBase() + QStringLiteral("/api/soft");
    const QString beacon = QStringLiteral("https://127.0.0.1:%1/hc").arg(shop.beaconPort());
    // Used for every request that should succeed. --cacert makes the test authority the accepted
    // issuer; the requests at the end leave it out on purpose.
    const QStringList trusting{QStringLiteral("--cacert"), certs.filePath(QStringLiteral("ca.pem")),
                               QStringLiteral("-H"), QStringLiteral("Content-Type: application/json")};

    // A whole purchase over HTTPS: order, the pay link inside its QR code, status, beacon.
    QByteArray body;
    QCOMPARE(curl(certs.path(),
                  trusting
                      + QStringList{QStringLiteral("--data"),
                                    QStringLiteral(R"({"mobile":"13800007777","version_id":1,"price":199})"),
                                    api + QStringLiteral("/order/wxchat_url/")},
                  &body),
             0);
    // With exceptions switched off, text that is not JSON gives a discarded value. is_object() is
    // then false, and the && below keeps value() from being called on it, which would throw.
    const json order = json::parse(body.toStdString(), nullptr, false);
    QVERIFY2(order.is_object() && order.value("code", 0) == 20000, body.constData());
    const std::string orderNo = order["data"]["order_no"].get<std::string>();
    const QString payUrl = decodeQr(order["data"]["qrcode"], dir.path());
    // The link in the QR code must carry the https address, because it is then opened exactly as
    // decoded.
    QCOMPARE(payUrl, shop.apiBase() + QStringLiteral("/pay/%1?method=wxpay").arg(q(orderNo)));
    QCOMPARE(curl(certs.path(), trusting + QStringList{payUrl}, &body), 0);
    QVERIFY(QString::fromUtf8(body).contains(QStringLiteral("支付成功")));
    QCOMPARE(curl(certs.path(),
                  trusting
                      + QStringList{QStringLiteral("--data"), QStringLiteral(R"({"order_no":"%1"})").arg(q(orderNo)),
                                    api + QStringLiteral("/order/pay_status/")},
                  &body),
             0);
    QCOMPARE(json::parse(body.toStdString(), nullptr, false)["data"]["status"].get<int>(), 2);
    QCOMPARE(curl(certs.path(),
                  trusting + QStringList{QStringLiteral("--data"), QStringLiteral(R"({"eid":"10"})"), beacon}, &body),
             0);
    QCOMPARE(json::parse(body.toStdString(), nullptr, false).value("code", 0), 20000);
    // Called on the spot, so info holds the parsed reply. curl's exit code is not checked here; an
    // empty body would parse to a discarded value.
    const auto info = [&] {
        QByteArray reply;
        curl(certs.path(),
             trusting
                 + QStringList{QStringLiteral("--data"), QStringLiteral(R"({"app_name":"Veskaro安装助手"})"),
                               api + QStringLiteral("/app/info/")},
             &reply);
        return json::parse(reply.toStdString(), nullptr, false);
    }();
    QVERIFY(q(info["data"]["list"][0]["detail_logo"].get<std::string>())
                .startsWith(shop.apiBase() + QStringLiteral("/static/")));

    // A client that does not trust the authority is refused (curl 60: peer
    // certificate cannot be verified), and plain HTTP gets no answer.
    QCOMPARE(curl(certs.path(), {QStringLiteral("--data"), QStringLiteral("{}"), beacon}), 60);
    // Either outcome counts as no answer: curl fails, or what comes back lacks the word code that
    // the shop's JSON replies carry. body still holds an earlier reply if curl() returns -1, but
    // then the first half is already true.
    QVERIFY(curl(certs.path(),
                 {QStringLiteral("--data"), QStringLiteral("{}"),
                  QStringLiteral("http://127.0.0.1:%1/hc").arg(shop.beaconPort())},
                 &body)
                != 0
            || !body.contains("code"));
    QCOMPARE(shop.stop(), 0);
}

// The names refer to files made by makeTestAuthority(); the two called missing are never created.
// other.key is a valid key but belongs to other.pem, and server.pem given as the key can be read
// but holds no private key, so both of these rows end in "not usable".
void tst_ShopLifecycle::unusableCertificateIsReported_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing certificate") << "missing.pem"
                                         << "server.key"
                                         << "cannot read the certificate";
    QTest::newRow("missing key") << "server.pem"
                                 << "missing.key"
                                 << "cannot read the key";
    QTest::newRow("key of another certificate") << "server.pem"
                                                << "other.key"
                                                << "not usable";
    QTest::newRow("certificate as key") << "server.pem"
                                        << "server.pem"
                                        << "not usable";
}

// Both TLS options are present, so the command line is accepted and the failure comes from the
// files: exit code 1. The word listening must not appear, which means the shop gives up before it
// announces a listener.
void tst_ShopLifecycle::unusableCertificateIsReported()
{
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, message);
    QTemporaryDir certs;
    QVERIFY(makeTestAuthority(certs.path()));
    QTemporaryDir dir;
    QString output;
    QCOMPARE(ShopLauncher::runToEnd({QStringLiteral("--api-port"), QStringLiteral("0"), QStringLiteral("--beacon-port"),
                                     QStringLiteral("0"), QStringLiteral("--data-dir"), dir.path(),
                                     QStringLiteral("--tls-cert"), certs.filePath(cert), QStringLiteral("--tls-key"),
                                     certs.filePath(key)},
                                    &output),
             1);
    QVERIFY2(output.contains(message), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("listening")));
}

// Sets up a QCoreApplication with no GUI, so the tests need no display. The moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ShopLifecycle)
#include "tst_shoplifecycle.moc"
