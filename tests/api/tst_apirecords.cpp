/*
 * Checks how JSON objects become AppInfo and GoodsInfo records and the text rows of OrderRow. The
 * tables hold raw JSON bytes, which parseObject turns into an object before fromJson or
 * fromLookupEntry reads it; the results are compared as plain values or as a list of texts in
 * column order. A missing or mistyped field reads as 0, empty text or false, and the rest of the
 * record is still used. An OrderRow is built in two ways, from a looked-up entry and from an order
 * just paid, and the two word the paid status differently. The tests share no state, so their
 * order does not matter.
 */
#include "api/AppInfo.h"
#include "api/GoodsInfo.h"
#include "api/OrderRow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QJsonObject parseObject(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Malformed JSON gives a null document, whose object() is empty and would look like a valid
    // "{}" row. The assertion stops on such a typo in a table, but only in builds that keep
    // Q_ASSERT_X.
    Q_ASSERT_X(document.isObject(), "parseObject", json.constData());
    return document.object();
}

} // namespace

class tst_ApiRecords : public QObject
{
    Q_OBJECT

private slots:
    void appInfo_data();
    void appInfo();
    void goodsInfo_data();
    void goodsInfo();
    void lookupRow_data();
    void lookupRow();
    void paidOrderRow();
    void displayTime_data();
    void displayTime();
    void amountText_data();
    void amountText();
    void paidStatusTexts();
};

void tst_ApiRecords::appInfo_data()
{
    QTest::addColumn<QByteArray>("json");
    // The record is flattened into one list, with the id as text, so a single comparison covers
    // it. The order here must stay that of the list built in appInfo().
    QTest::addColumn<QStringList>("expected"); // id, app name, logo, detail logo, background, left-down, interview

    // The key "extra" belongs to no field and must be ignored, not make the record fail.
    QTest::newRow("complete") << QByteArray(R"({"id": 12, "app_name": "Veskaro安装助手", "logo": "http://h/l.png",
        "detail_logo": "http://h/d.png", "background_image": "http://h/b.jpg",
        "left_down_image": "http://h/ld.png", "interview": "<b>好</b>", "extra": 1})")
                              << QStringList{"12",
                                             "Veskaro安装助手",
                                             "http://h/l.png",
                                             "http://h/d.png",
                                             "http://h/b.jpg",
                                             "http://h/ld.png",
                                             "<b>好</b>"};
    QTest::newRow("empty") << QByteArray("{}") << QStringList{"0", "", "", "", "", "", ""};
    // Nothing is converted between types: the text "12" does not become the id 12, nor the number
    // 5 the name "5".
    QTest::newRow("mistyped") << QByteArray(R"({"id": "12", "app_name": 5, "logo": null, "detail_logo": ["x"],
        "background_image": {"u": "x"}, "left_down_image": true, "interview": 1.5})")
                              << QStringList{"0", "", "", "", "", "", ""};
    QTest::newRow("integral double id") << QByteArray(R"({"id": 3.0, "app_name": "a"})")
                                        << QStringList{"3", "a", "", "", "", "", ""};
    // A fraction is refused as a whole, giving 0, and is not cut down to 3. The row above shows
    // that 3.0 still counts as an integer.
    QTest::newRow("fractional id") << QByteArray(R"({"id": 3.5})") << QStringList{"0", "", "", "", "", "", ""};
}

void tst_ApiRecords::appInfo()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);

    const AppInfo info = AppInfo::fromJson(parseObject(json));
    const QStringList actual{QString::number(info.id), info.appName,       info.logo,     info.detailLogo,
                             info.backgroundImage,     info.leftDownImage, info.interview};
    QCOMPARE(actual, expected);
}

void tst_ApiRecords::goodsInfo_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("installDesc");
    QTest::addColumn<QString>("downloadLink");
    QTest::addColumn<bool>("isCoupon");
    QTest::addColumn<double>("discountCoupon");

    // Amounts travel as text: "199.00" becomes the double 199.0.
    QTest::newRow("complete") << QByteArray(R"({"id": 3, "price": "199.00", "version": "专业版",
        "install_desc": "解压即用", "download_link": "http://dl/x.zip", "is_coupon": true,
        "discount_coupon": "20.00"})")
                              << 3 << 199.0 << QStringLiteral("专业版") << QStringLiteral("解压即用")
                              << QStringLiteral("http://dl/x.zip") << true << 20.0;
    // The same amounts as JSON numbers are not accepted, so 199 and 20 both read as 0.0 while the
    // other fields survive.
    QTest::newRow("amounts as numbers") << QByteArray(R"({"id": 4, "price": 199, "version": "v",
        "discount_coupon": 20, "is_coupon": false})")
                                        << 4 << 0.0 << QStringLiteral("v") << QString() << QString() << false << 0.0;
    QTest::newRow("mistyped") << QByteArray(R"({"id": "3", "price": "abc", "version": 2, "install_desc": null,
        "download_link": 1, "is_coupon": 1, "discount_coupon": "nan"})")
                              << 0 << 0.0 << QString() << QString() << QString() << false << 0.0;
    QTest::newRow("empty") << QByteArray("{}") << 0 << 0.0 << QString() << QString() << QString() << false << 0.0;
    QTest::newRow("integer price text") << QByteArray(R"({"id": 5.0, "price": "179.5", "is_coupon": "true"})") << 5
                                        << 179.5 << QString() << QString() << QString() << false << 0.0;
}

void tst_ApiRecords::goodsInfo()
{
    QFETCH(QByteArray, json);
    const GoodsInfo goods = GoodsInfo::fromJson(parseObject(json));
    // QTEST fetches the named column itself and compares it with the member, so the name must
    // match an addColumn above and the types must be the same.
    QTEST(goods.id, "id");
    QTEST(goods.price, "price");
    QTEST(goods.version, "version");
    QTEST(goods.installDesc, "installDesc");
    QTEST(goods.downloadLink, "downloadLink");
    QTEST(goods.isCoupon, "isCoupon");
    QTEST(goods.discountCoupon, "discountCoupon");
}

void tst_ApiRecords::lookupRow_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("row");

    // The opening brace is left out and the closing one too; entry() adds both.
    const QByteArray rest = R"("order_no": "NO1", "mobile": "13800138000", "version": "专业版",
        "updated_at": "2024-05-01T08:00:00", "order_price": "199", "download_link": "http://dl/1")";
    // The status fragment brings its own trailing comma, so passing "" leaves the key out and the
    // object is still valid JSON.
    const auto entry = [&rest](const QByteArray& status) { return "{" + status + rest + "}"; };
    const auto row = [](const QString& status) {
        // Texts in column order, already in display form: the T of the time is a blank and the
        // price "199" has become "199.00".
        return QStringList{"NO1", "13800138000", "专业版", "2024-05-01 08:00:00", "199.00", status, "http://dl/1"};
    };

    QTest::newRow("paid") << entry(R"("status": 2, )") << true << row(QStringLiteral("支付完成"));
    // Status 1 is the one value that drops an entry from the list; the expected row stays empty
    // because lookupRow() does not look at it then.
    QTest::newRow("paying is not shown") << entry(R"("status": 1, )") << false << QStringList();
    QTest::newRow("paying as 1.0 is not shown") << entry(R"("status": 1.0, )") << false << QStringList();
    QTest::newRow("status 0") << entry(R"("status": 0, )") << true << row(QStringLiteral("未支付"));
    QTest::newRow("status 5") << entry(R"("status": 5, )") << true << row(QStringLiteral("未支付"));
    // Any status shown here other than the numbers 1 and 2 gives the unpaid text, and so does a
    // missing one.
    QTest::newRow("status missing") << entry("") << true << row(QStringLiteral("未支付"));
    QTest::newRow("status as text 2") << entry(R"("status": "2", )") << true << row(QStringLiteral("未支付"));
    // The text "1" is not the number 1, so the entry is not taken for one being paid: it stays in
    // the list as unpaid.
    QTest::newRow("status as text 1 is shown") << entry(R"("status": "1", )") << true << row(QStringLiteral("未支付"));

    // A price of the wrong type does not remove the row; it shows as 0.00 beside the paid status.
    QTest::newRow("price as number") << QByteArray(R"({"status": 2, "order_price": 199})") << true
                                     << QStringList{"", "", "", "", "0.00", "支付完成", ""};
    QTest::newRow("price with fraction") << QByteArray(R"({"status": 2, "order_price": "179.5"})") << true
                                         << QStringList{"", "", "", "", "179.50", "支付完成", ""};
    QTest::newRow("lower-case t blanked") << QByteArray(R"({"status": 0, "updated_at": "2024-05-01t08:00:00"})") << true
                                          << QStringList{"", "", "", "2024-05-01 08:00:00", "0.00", "未支付", ""};
    // Even an object without keys yields a full row, because only status 1 leaves an entry out.
    QTest::newRow("empty entry") << QByteArray("{}") << true << QStringList{"", "", "", "", "0.00", "未支付", ""};
}

void tst_ApiRecords::lookupRow()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, shown);
    QFETCH(QStringList, row);

    const std::optional<QStringList> actual = OrderRow::fromLookupEntry(parseObject(json));
    QCOMPARE(actual.has_value(), shown);
    // The comparison above returns from the test on a mismatch, so the optional is known to hold a
    // row when it is dereferenced here.
    if (shown) {
        // Ties the number of texts to the enum, so a column added on one side only is noticed.
        QCOMPARE(actual->size(), int(OrderRow::ColumnCount));
        QCOMPARE(*actual, row);
    }
}

void tst_ApiRecords::paidOrderRow()
{
    GoodsInfo version;
    version.id = 3;
    version.version = QStringLiteral("专业版");
    version.price = 199.0;
    // The coupon is set so that the row can show it is not taken off: the price column expects
    // 199.00, not 179.00.
    version.discountCoupon = 20.0;
    version.downloadLink = QStringLiteral("http://dl/pro.zip");

    const QStringList row = OrderRow::forPaidOrder(QStringLiteral("NO42"), QStringLiteral("13800138000"), version,
                                                   QStringLiteral("2024-05-01T10:20:30"));
    // The extra parentheses round the expected list keep the macro from splitting it at its
    // commas.
    QCOMPARE(
        row,
        (QStringList{"NO42", "13800138000", "专业版", "2024-05-01 10:20:30", "199.00", "已支付", "http://dl/pro.zip"}));
    // Checks that the Status index points at the status text, which code that picks a cell by
    // column relies on.
    QCOMPARE(row.at(OrderRow::Status), OrderRow::justPaidText());
}

void tst_ApiRecords::displayTime_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    // Qt Test stores a streamed char literal as QString, which is why these rows fit columns
    // declared as QString.
    QTest::newRow("iso") << "2024-05-01T08:00:00"
                         << "2024-05-01 08:00:00";
    QTest::newRow("lower t") << "2024-05-01t08:00:00"
                             << "2024-05-01 08:00:00";
    // Only the letter changes. The fraction and the zone stay as they came, and the time is not
    // converted to another zone.
    QTest::newRow("zone kept") << "2024-05-01T08:00:00.123+08:00"
                               << "2024-05-01 08:00:00.123+08:00";
    // The replacement goes by letter and not by position: T, t and T each become a blank and the
    // dash stays.
    QTest::newRow("every t") << "Tt-T"
                             << "  - ";
    QTest::newRow("already blank") << "2024-05-01 08:00:00"
                                   << "2024-05-01 08:00:00";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ApiRecords::displayTime()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(OrderRow::displayTime(in), out);
}

void tst_ApiRecords::amountText_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole") << 199.0 << "199.00";
    QTest::newRow("half") << 179.5 << "179.50";
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("cent") << 0.01 << "0.01";
    // Two decimals with a point and no grouping: 12345.6 becomes 12345.60, not 12,345.60.
    QTest::newRow("large") << 12345.6 << "12345.60";
}

void tst_ApiRecords::amountText()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(OrderRow::amountText(amount), text);
}

void tst_ApiRecords::paidStatusTexts()
{
    QCOMPARE(OrderRow::paidLookupText(), QStringLiteral("支付完成"));
    QCOMPARE(OrderRow::unpaidText(), QStringLiteral("未支付"));
    QCOMPARE(OrderRow::justPaidText(), QStringLiteral("已支付"));
    // Both paid wordings must be recognised, the one from a lookup and the one set right after
    // paying, or one kind of row would count as unpaid.
    QVERIFY(OrderRow::isPaidStatusText(QStringLiteral("支付完成")));
    QVERIFY(OrderRow::isPaidStatusText(QStringLiteral("已支付")));
    QVERIFY(!OrderRow::isPaidStatusText(QStringLiteral("未支付")));
    // Empty text, as from a row without a status, does not count as paid.
    QVERIFY(!OrderRow::isPaidStatusText(QString()));
}

QTEST_MAIN(tst_ApiRecords)
#include "tst_apirecords.moc"
