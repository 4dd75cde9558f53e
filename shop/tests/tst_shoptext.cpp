// Money and the HTML the shop writes, in-process: amounts as the wire shows
// them, prices compared in cents, and stored texts made safe for a page.
#include "HtmlText.h"
#include "Money.h"

#include <QtTest>

#include <cstdint>
#include <string>

// Qt Test keeps the cells of a data table as metatype values, so std::string has to be declared
// before addColumn<std::string> and QFETCH can use it in the escape tables.
Q_DECLARE_METATYPE(std::string)

class tst_ShopText : public QObject
{
    Q_OBJECT

private slots:
    void formatCents_data();
    void formatCents();
    void matchesCents_data();
    void matchesCents();
    void escape_data();
    void escape();
    void pageFrame();
};

void tst_ShopText::formatCents_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
    QTest::newRow("one cent") << qint64(1) << QStringLiteral("0.01");
    QTest::newRow("whole") << qint64(19900) << QStringLiteral("199.00");
    QTest::newRow("with coupon") << qint64(17900) << QStringLiteral("179.00");
    QTest::newRow("ten cents") << qint64(17990) << QStringLiteral("179.90");
    // The sign goes in front once and the cents stay positive: -2050 splits into 20 and 50, not 20
    // and -50.
    QTest::newRow("negative") << qint64(-2050) << QStringLiteral("-20.50");
    // Integer division gives -5 / 100 == 0, which has no sign, so the minus must come from the
    // amount itself and not from its whole part.
    QTest::newRow("negative cents") << qint64(-5) << QStringLiteral("-0.05");
}

void tst_ShopText::formatCents()
{
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(Money::formatCents(cents)), text);
}

void tst_ShopText::matchesCents_data()
{
    QTest::addColumn<double>("yuan");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << 199.0 << qint64(19900) << true;
    // 199.9 has no exact binary form, so what is left after taking 20 off is only close to 179.90,
    // and it must still match 17990 cents.
    QTest::newRow("double subtraction noise") << 199.9 - 20 << qint64(17990) << true;
    QTest::newRow("one cent more") << 199.01 << qint64(19900) << false;
    QTest::newRow("one cent less") << 198.99 << qint64(19900) << false;
    // 199.001 is 19900.1 cents. Rounding to the nearest cent would make it 19900 and accept it, so
    // the match has to be tighter than that.
    QTest::newRow("a tenth of a cent") << 199.001 << qint64(19900) << false;
    QTest::newRow("zero for a price") << 0.0 << qint64(19900) << false;
    QTest::newRow("zero matches zero") << 0.0 << qint64(0) << true;
    // Turning NaN or an infinity into an integer is undefined in C++, so this row and the next
    // need an answer that does not rest on such a conversion.
    QTest::newRow("not a number") << qQNaN() << qint64(19900) << false;
    QTest::newRow("infinite") << qInf() << qint64(19900) << false;
}

void tst_ShopText::matchesCents()
{
    QFETCH(double, yuan);
    QFETCH(qint64, cents);
    QFETCH(bool, matches);
    QCOMPARE(Money::matchesCents(yuan, cents), matches);
}

void tst_ShopText::escape_data()
{
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<std::string>("html");
    QTest::newRow("plain") << std::string("20260101") << 64 << std::string("20260101");
    QTest::newRow("markup") << std::string("<script>alert('x')</script>") << 64
                            << std::string("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
    QTest::newRow("quotes and ampersand") << std::string("a\"b&c") << 64 << std::string("a&quot;b&amp;c");
    QTest::newRow("chinese kept") << std::string("标准版") << 64 << std::string("标准版");
    // Line feed and DEL count as control bytes too, so three bytes after the letter give three
    // marks.
    QTest::newRow("control bytes") << std::string("a\x01\n\x7F") << 64 << "a" + r + r + r;
    // E6 opens a three-byte sequence whose last byte is absent. The marks are counted per byte,
    // here two, not one for the whole broken sequence.
    QTest::newRow("cut sequence") << std::string("a\xE6\xA0") << 64 << "a" + r + r;
    QTest::newRow("stray continuation") << std::string("\x80x") << 64 << r + "x";
    // C0 AF would decode to 2F, the slash, in more bytes than it needs. Such a form is refused,
    // not normalised.
    QTest::newRow("overlong slash") << std::string("\xC0\xAF") << 64 << r + r;
    QTest::newRow("surrogate") << std::string("\xED\xA0\x80") << 64 << r + r + r;
    // These two bytes are well-formed UTF-8 for U+0085. They are replaced because of the character
    // they stand for, again with one mark per byte.
    QTest::newRow("C1 control") << std::string("\xC2\x85") << 64 << r + r;
    QTest::newRow("beyond U+10FFFF") << std::string("\xF4\x90\x80\x80") << 64 << r + r + r + r;
    QTest::newRow("four-byte kept") << std::string("\xF0\x9F\x98\x80") << 64 << std::string("\xF0\x9F\x98\x80");
    // The limit counts characters, not bytes: three of the six are kept, and the ellipsis comes on
    // top of the three.
    QTest::newRow("cut at the limit") << std::string("标准版旗舰版") << 3 << std::string("标准版…");
    // The limit applies to the text before escaping, so an entity is neither cut in half nor
    // counted as four characters.
    QTest::newRow("escape counts as one") << std::string("<<<<") << 2 << std::string("&lt;&lt;…");
    QTest::newRow("exactly the limit") << std::string("abc") << 3 << std::string("abc");
}

void tst_ShopText::escape()
{
    QFETCH(std::string, text);
    QFETCH(int, maxChars);
    QFETCH(std::string, html);
    // Compared as QByteArray because Qt Test can print that type when the values differ.
    QCOMPARE(QByteArray::fromStdString(HtmlText::escape(text, std::size_t(maxChars))), QByteArray::fromStdString(html));
}

void tst_ShopText::pageFrame()
{
    const QString page = QString::fromStdString(HtmlText::page("支付成功", "<h1>支付成功</h1>"));
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(page.contains(QStringLiteral("<title>支付成功</title>")));
    QVERIFY(page.contains(QStringLiteral("<body><h1>支付成功</h1></body>")));
}

QTEST_APPLESS_MAIN(tst_ShopText)
#include "tst_shoptext.moc"
