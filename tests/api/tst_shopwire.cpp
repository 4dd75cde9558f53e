/*
 * Pins down the wire format shared with the shop. One half feeds reply bodies to
 * ResponseEnvelope::parse and compares kind, payload and message; the other compares endpoint
 * paths and the request bodies built by ShopApi with literal text. Bodies are compared byte for
 * byte, so a change in indentation, key order or number format fails here even if the JSON still
 * means the same. Nothing is sent over the network.
 */
#include "api/ResponseEnvelope.h"
#include "api/ShopApi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets the enum travel through QVariant, which test table columns need. The macro has to stand at
// global scope, ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(ResponseEnvelope::Kind)

namespace {

// Text that is not a JSON object gives an empty object, the same value as "{}".
QJsonObject parseObject(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The envelope around every reply and the exact bytes posted to the shop.
class tst_ShopWire : public QObject
{
    Q_OBJECT

private slots:
    void envelope_data();
    void envelope();
    void endpointPaths();
    void requestBodies_data();
    void requestBodies();
    void newOrderPriceStaysANumber();
};

void tst_ShopWire::envelope_data()
{
    using Kind = ResponseEnvelope::Kind;
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("payload"); // JSON text of the expected payload
    QTest::addColumn<QString>("message");

    // The message is expected to be empty on success although the body carries "ok"; only failures
    // hand on their msg.
    QTest::newRow("success") << QByteArray(R"({"code": 20000, "msg": "ok", "data": {"list": [1], "n": 2}})")
                             << Kind::Success << QByteArray(R"({"list": [1], "n": 2})") << QString();
    // JSON has a single number type, so 20000.0 is the same code as 20000.
    QTest::newRow("success, code 20000.0") << QByteArray(R"({"code": 20000.0, "data": {"a": 1}})") << Kind::Success
                                           << QByteArray(R"({"a": 1})") << QString();
    QTest::newRow("success without data")
        << QByteArray(R"({"code": 20000, "msg": "ok"})") << Kind::Success << QByteArray("{}") << QString();
    // A success whose data is an array, a text or null stays a success, with an empty payload.
    QTest::newRow("success with array data")
        << QByteArray(R"({"code": 20000, "data": [{"a": 1}]})") << Kind::Success << QByteArray("{}") << QString();
    QTest::newRow("success with text data")
        << QByteArray(R"({"code": 20000, "data": "x"})") << Kind::Success << QByteArray("{}") << QString();
    QTest::newRow("success with null data")
        << QByteArray(R"({"code": 20000, "data": null})") << Kind::Success << QByteArray("{}") << QString();

    // A failure hands on the whole body as payload, not just its data part, so each of these rows
    // uses the same bytes as input and as expected payload.
    const QByteArray stringCode = R"({"code": "20000", "msg": "坏了", "data": {"a": 1}})";
    QTest::newRow("code as string is failure") << stringCode << Kind::Failure << stringCode << QStringLiteral("坏了");
    const QByteArray otherCode = R"({"code": 40001, "msg": "no such app", "status": 2})";
    QTest::newRow("other code") << otherCode << Kind::Failure << otherCode << QStringLiteral("no such app");
    // Cutting the code down to an integer would turn 20000.5 into 20000 and wrongly report
    // success.
    const QByteArray fractionCode = R"({"code": 20000.5, "msg": "m", "data": {"a": 1}})";
    QTest::newRow("fractional code") << fractionCode << Kind::Failure << fractionCode << QStringLiteral("m");
    const QByteArray noCode = R"({"msg": "m", "data": {"a": 1}})";
    QTest::newRow("missing code") << noCode << Kind::Failure << noCode << QStringLiteral("m");
    // A msg that is not text is not converted: the message is empty, not "12".
    const QByteArray numericMsg = R"({"code": 500, "msg": 12})";
    QTest::newRow("msg not text") << numericMsg << Kind::Failure << numericMsg << QString();
    QTest::newRow("empty object") << QByteArray("{}") << Kind::Failure << QByteArray("{}") << QString();

    QTest::newRow("invalid json") << QByteArray("<html>502</html>") << Kind::InvalidJson << QByteArray("{}")
                                  << QString();
    QTest::newRow("truncated json") << QByteArray(R"({"code": 20000, "data": {)") << Kind::InvalidJson
                                    << QByteArray("{}") << QString();
    QTest::newRow("empty body") << QByteArray() << Kind::InvalidJson << QByteArray("{}") << QString();
    // This is valid JSON, hence a kind of its own; the success code inside the array's element
    // must not be picked up.
    QTest::newRow("top-level array") << QByteArray(R"([{"code": 20000, "data": {"a": 1}}])") << Kind::NotAnObject
                                     << QByteArray("{}") << QString();
}

void tst_ShopWire::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(ResponseEnvelope::Kind, kind);
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);

    const ResponseEnvelope envelope = ResponseEnvelope::parse(body);
    // Compared as numbers so that a failure prints both values.
    QCOMPARE(int(envelope.kind), int(kind));
    // Comparing parsed objects keeps spacing and key order in the table's JSON from mattering.
    QCOMPARE(envelope.payload, parseObject(payload));
    QCOMPARE(envelope.message, message);
}

void tst_ShopWire::endpointPaths()
{
    // QCOMPARE wants the same type on both sides, hence the QString around each constant.
    QCOMPARE(QString(ShopApi::AppInfoPath), QStringLiteral("/app/info/"));
    QCOMPARE(QString(ShopApi::VersionInfoPath), QStringLiteral("/version/info/"));
    QCOMPARE(QString(ShopApi::WxChatUrlPath), QStringLiteral("/order/wxchat_url/"));
    QCOMPARE(QString(ShopApi::AliUrlPath), QStringLiteral("/order/ali_url/"));
    QCOMPARE(QString(ShopApi::PayStatusPath), QStringLiteral("/order/pay_status/"));
    QCOMPARE(QString(ShopApi::OrderMobilePath), QStringLiteral("/order/mobile/"));
    QCOMPARE(ShopApi::applicationName(), QStringLiteral("Veskaro安装助手"));
}

void tst_ShopWire::requestBodies_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    // The expected layout is a four-space indent, keys in alphabetical order and a newline after
    // the closing brace.
    QTest::newRow("app info") << ShopApi::appInfoRequest(QStringLiteral("Veskaro安装助手"))
                              << QByteArray("{\n    \"app_name\": \"Veskaro安装助手\"\n}\n");
    QTest::newRow("app info, quote escaped")
        << ShopApi::appInfoRequest(QStringLiteral("a\"b")) << QByteArray("{\n    \"app_name\": \"a\\\"b\"\n}\n");
    QTest::newRow("version info") << ShopApi::versionInfoRequest(7) << QByteArray("{\n    \"app_id\": 7\n}\n");
    // Zero is sent like any other id and is not left out.
    QTest::newRow("version info, id 0") << ShopApi::versionInfoRequest(0) << QByteArray("{\n    \"app_id\": 0\n}\n");
    // A whole price is written without a decimal point: 199.0 becomes 199.
    QTest::newRow("new order, whole price")
        << ShopApi::newOrderRequest(QStringLiteral("13800138000"), 3, 199.0)
        << QByteArray("{\n    \"mobile\": \"13800138000\",\n    \"price\": 199,\n    \"version_id\": 3\n}\n");
    QTest::newRow("new order, half price")
        << ShopApi::newOrderRequest(QStringLiteral("13800138000"), 3, 179.5)
        << QByteArray("{\n    \"mobile\": \"13800138000\",\n    \"price\": 179.5,\n    \"version_id\": 3\n}\n");
    // The difference 199.0 - 20.0 is exactly 179, so no rounding tail may appear. The mobile keeps
    // its leading zero because it is sent as text.
    QTest::newRow("new order, coupon difference")
        << ShopApi::newOrderRequest(QStringLiteral("0138"), 12, 199.0 - 20.0)
        << QByteArray("{\n    \"mobile\": \"0138\",\n    \"price\": 179,\n    \"version_id\": 12\n}\n");
    QTest::newRow("order number") << ShopApi::orderNoRequest(QStringLiteral("V20240501001"))
                                  << QByteArray("{\n    \"order_no\": \"V20240501001\"\n}\n");
    QTest::newRow("orders by mobile") << ShopApi::ordersByMobileRequest(QStringLiteral("13800138000"))
                                      << QByteArray("{\n    \"mobile\": \"13800138000\"\n}\n");
    // Unlike app_id and version_id, eid is a text value, so the quotes around 10 matter.
    QTest::newRow("beacon") << ShopApi::beaconRequest() << QByteArray("{\n    \"eid\": \"10\"\n}\n");
}

void tst_ShopWire::requestBodies()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual, expected);
}

void tst_ShopWire::newOrderPriceStaysANumber()
{
    // The mobile is text even when it looks like a number; the price is a number, never text.
    const QJsonObject body =
        QJsonDocument::fromJson(ShopApi::newOrderRequest(QStringLiteral("13800138000"), 3, 179.5)).object();
    // Exactly three fields; an additional one would change what is posted.
    QCOMPARE(body.size(), 3);
    QVERIFY(body.value(QStringLiteral("mobile")).isString());
    QVERIFY(body.value(QStringLiteral("price")).isDouble());
    // 179.5 has an exact binary form, so it comes back unchanged from the JSON text.
    QCOMPARE(body.value(QStringLiteral("price")).toDouble(), 179.5);
    QVERIFY(body.value(QStringLiteral("version_id")).isDouble());
}

QTEST_MAIN(tst_ShopWire)
#include "tst_shopwire.moc"
