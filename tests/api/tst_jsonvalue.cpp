/*
 * Checks that the JsonValue readers return a plain default instead of failing or converting when a
 * value is missing or of the wrong type. Each table row gives the JSON text of one value;
 * objectWith wraps it in an object under the key "k", and the test reads it back through Key. The
 * defaults are 0, empty text, 0.0, false and an empty list. The last test chains the readers,
 * passing the elements of readList on to readInt and readText.
 */
#include "api/JsonValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

namespace {

// Reads {"k": <valueJson>}; an empty valueJson stands for a missing key.
QJsonObject objectWith(const QByteArray& valueJson)
{
    // Keeps a missing key apart from a key holding null, which is written as the value "null".
    if (valueJson.isEmpty())
        return {};
    // The value is pasted in as it stands, so JSON text needs its own quotes in the tables: "3" is
    // a number and "\"3\"" is text.
    const QJsonDocument document = QJsonDocument::fromJson("{\"k\": " + valueJson + "}");
    Q_ASSERT_X(document.isObject(), "objectWith", valueJson.constData());
    return document.object();
}

// Must equal the key spelled out in objectWith; otherwise each lookup would miss and only the rows
// expecting a default would pass.
const QString Key = QStringLiteral("k");

} // namespace

class tst_JsonValue : public QObject
{
    Q_OBJECT

private slots:
    void readInt_data();
    void readInt();
    void readText_data();
    void readText();
    void readAmount_data();
    void readAmount();
    void readFlag_data();
    void readFlag();
    void readList_data();
    void readList();
    void listElementsKeepTheirKeys();
};

void tst_JsonValue::readInt_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("expected");

    QTest::newRow("integer") << QByteArray("3") << 3;
    QTest::newRow("integral double") << QByteArray("3.0") << 3;
    // The value decides, not the spelling: 3e2 is 300, a whole number within range.
    QTest::newRow("exponent integral") << QByteArray("3e2") << 300;
    QTest::newRow("negative") << QByteArray("-7") << -7;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("fraction") << QByteArray("3.5") << 0;
    // So close to 20000 that rounding or a loose tolerance would accept it; the test for a whole
    // number has to be strict.
    QTest::newRow("tiny fraction") << QByteArray("20000.000001") << 0;
    QTest::newRow("string") << QByteArray("\"3\"") << 0;
    QTest::newRow("true") << QByteArray("true") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
    QTest::newRow("array") << QByteArray("[3]") << 0;
    QTest::newRow("object") << QByteArray("{\"v\": 3}") << 0;
    QTest::newRow("missing") << QByteArray() << 0;
    QTest::newRow("int max") << QByteArray("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("int min") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
    // Out of range gives 0, not the nearest limit. The two rows above show that the limits
    // themselves still count.
    QTest::newRow("just above int max") << QByteArray("2147483648") << 0;
    QTest::newRow("just below int min") << QByteArray("-2147483649") << 0;
    // Converting a double this large to int is undefined in C++, so the range has to be checked
    // before the conversion.
    QTest::newRow("huge") << QByteArray("1e300") << 0;
    QTest::newRow("huge negative") << QByteArray("-1e300") << 0;
    // This is 2^32 + 3, which cut to 32 bits would come out as a believable 3.
    QTest::newRow("4294967299 does not wrap") << QByteArray("4294967299") << 0;
}

void tst_JsonValue::readInt()
{
    QFETCH(QByteArray, json);
    QFETCH(int, expected);
    QCOMPARE(JsonValue::readInt(objectWith(json), Key), expected);
}

void tst_JsonValue::readText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << QByteArray("\"abc\"") << QStringLiteral("abc");
    QTest::newRow("chinese") << QByteArray("\"专业版\"") << QStringLiteral("专业版");
    QTest::newRow("escaped") << QByteArray("\"\\u4e13 \\\"q\\\"\"") << QStringLiteral("专 \"q\"");
    // Markup passes through unchanged; escaping is not the reader's task.
    QTest::newRow("html kept") << QByteArray("\"<b>x</b>\"") << QStringLiteral("<b>x</b>");
    // QCOMPARE treats null and empty strings as equal, so these rows do not tell the two apart.
    QTest::newRow("empty text") << QByteArray("\"\"") << QString();
    QTest::newRow("number") << QByteArray("123") << QString();
    QTest::newRow("fraction") << QByteArray("1.5") << QString();
    QTest::newRow("true") << QByteArray("true") << QString();
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("array") << QByteArray("[\"abc\"]") << QString();
    QTest::newRow("object") << QByteArray("{\"v\": \"abc\"}") << QString();
    QTest::newRow("missing") << QByteArray() << QString();
}

void tst_JsonValue::readText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(JsonValue::readText(objectWith(json), Key), expected);
}

void tst_JsonValue::readAmount_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("expected");

    QTest::newRow("two decimals") << QByteArray("\"199.00\"") << 199.0;
    QTest::newRow("no decimals") << QByteArray("\"199\"") << 199.0;
    QTest::newRow("fraction") << QByteArray("\"179.5\"") << 179.5;
    QTest::newRow("cents") << QByteArray("\"0.01\"") << 0.01;
    QTest::newRow("coupon") << QByteArray("\"20.00\"") << 20.0;
    // An amount has to be JSON text. The number 199 gives 0.0 although the text "199" in an
    // earlier row gives 199.0.
    QTest::newRow("json number") << QByteArray("199") << 0.0;
    QTest::newRow("json fraction") << QByteArray("179.5") << 0.0;
    QTest::newRow("not a number") << QByteArray("\"abc\"") << 0.0;
    // The whole text must be a number; a leading 199 is not picked out of it.
    QTest::newRow("number then text") << QByteArray("\"199元\"") << 0.0;
    QTest::newRow("decimal comma") << QByteArray("\"199,00\"") << 0.0;
    QTest::newRow("empty text") << QByteArray("\"\"") << 0.0;
    QTest::newRow("nan") << QByteArray("\"nan\"") << 0.0;
    QTest::newRow("NaN") << QByteArray("\"NaN\"") << 0.0;
    QTest::newRow("inf") << QByteArray("\"inf\"") << 0.0;
    QTest::newRow("-inf") << QByteArray("\"-inf\"") << 0.0;
    // Beyond the largest double, about 1.8e308, so it must give 0.0 and not infinity.
    QTest::newRow("overflow") << QByteArray("\"1e400\"") << 0.0;
    QTest::newRow("true") << QByteArray("true") << 0.0;
    QTest::newRow("null") << QByteArray("null") << 0.0;
    QTest::newRow("array") << QByteArray("[\"199.00\"]") << 0.0;
    QTest::newRow("missing") << QByteArray() << 0.0;
}

void tst_JsonValue::readAmount()
{
    QFETCH(QByteArray, json);
    QFETCH(double, expected);
    const double amount = JsonValue::readAmount(objectWith(json), Key);
    QVERIFY2(std::isfinite(amount), qPrintable(QString::number(amount)));
    // QCOMPARE allows doubles a tiny relative difference, but against an expected 0.0 nothing but
    // zero passes.
    QCOMPARE(amount, expected);
}

void tst_JsonValue::readFlag_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    // Only the JSON literal true sets a flag; 1, "1" and "true" do not.
    QTest::newRow("number 1") << QByteArray("1") << false;
    QTest::newRow("text true") << QByteArray("\"true\"") << false;
    QTest::newRow("text 1") << QByteArray("\"1\"") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("array") << QByteArray("[true]") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void tst_JsonValue::readFlag()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    QCOMPARE(JsonValue::readFlag(objectWith(json), Key), expected);
}

void tst_JsonValue::readList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("size");
    // One number per list element, the count of its keys, so its length must equal the size
    // column.
    QTest::addColumn<QList<int>>("keyCounts");

    QTest::newRow("missing") << QByteArray() << 0 << QList<int>{};
    QTest::newRow("empty array") << QByteArray("[]") << 0 << QList<int>{};
    QTest::newRow("object") << QByteArray("{\"a\": 1}") << 0 << QList<int>{};
    // The text holds something that looks like an array, but it is not parsed a second time.
    QTest::newRow("text") << QByteArray("\"[{}]\"") << 0 << QList<int>{};
    QTest::newRow("number") << QByteArray("5") << 0 << QList<int>{};
    QTest::newRow("null") << QByteArray("null") << 0 << QList<int>{};
    QTest::newRow("objects") << QByteArray("[{\"a\": 1, \"b\": 2}, {\"c\": 3}]") << 2 << QList<int>{2, 1};
    // Elements that are not objects keep their place as empty ones: six go in and six come out,
    // and only the last has a key. Dropping them would shift the later indexes.
    QTest::newRow("non-objects read as empty objects")
        << QByteArray("[1, \"x\", null, true, [1, 2], {\"id\": 2}]") << 6 << QList<int>{0, 0, 0, 0, 0, 1};
}

void tst_JsonValue::readList()
{
    QFETCH(QByteArray, json);
    QFETCH(int, size);
    QFETCH(QList<int>, keyCounts);

    const QVector<QJsonObject> list = JsonValue::readList(objectWith(json), Key);
    // Comes before the loop because at(i) on keyCounts is valid only while the list is no longer
    // than the row expects.
    QCOMPARE(list.size(), size);
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(list.at(i).size(), keyCounts.at(i));
}

void tst_JsonValue::listElementsKeepTheirKeys()
{
    const QVector<QJsonObject> list =
        JsonValue::readList(objectWith(R"([{"id": 7, "version": "专业版"}, 3, {"id": 8}])"), Key);
    QCOMPARE(list.size(), 3);
    QCOMPARE(JsonValue::readInt(list.at(0), QStringLiteral("id")), 7);
    QCOMPARE(JsonValue::readText(list.at(0), QStringLiteral("version")), QStringLiteral("专业版"));
    // The 3 in the middle holds index 1 as an empty object, so the entry with id 8 is still found
    // at index 2.
    QVERIFY(list.at(1).isEmpty());
    QCOMPARE(JsonValue::readInt(list.at(2), QStringLiteral("id")), 8);
}

QTEST_MAIN(tst_JsonValue)
#include "tst_jsonvalue.moc"
