// The shop's "interview" rich text: the markup a label renders, with every way
// HTML and CSS name a file, a network path or a remote resource. Nothing named
// may be loaded; the text and its look stay.
//
// VESKARO_PLANTED_DIR names a folder holding planted.png (red) and planted.css
// made by the caller, which then traces the process's file calls
// (tests/net/trace-opens.sh); otherwise the test plants them itself. Under Wine
// the network path \\evil.example\share is WINEPREFIX/dosdevices/unc/evil.example/share.
#include "ui/SafeRichText.h"

#include "support/FakeShopServer.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

constexpr int TimeoutMs = 10000;
// Stands in front of each hostile markup, so that a test can tell the text survived when the rest
// was dropped.
const QString Words = QStringLiteral("Veskaro 让安装变得简单");

// The label as the main window styles "interview".
struct InterviewLabel : QLabel
{
    // The fixed size makes two grabs comparable pixel by pixel. ensurePolished() applies the style
    // sheet at once, so font() already reports 14 px on a label that is never shown.
    InterviewLabel()
    {
        setStyleSheet(QStringLiteral("font-size: 14px;line-height: 35px;"));
        setWordWrap(true);
        resize(400, 300);
        ensurePolished();
    }
};

QImage rendered(const QString& text)
{
    InterviewLabel label;
    label.setText(text);
    // grab() lays out and paints the label without showing a window, which is enough to make raw
    // markup fetch its pictures.
    return label.grab().toImage();
}

QString sanitised(const QString& html)
{
    // The sanitiser gets the font the label will really use, 14 px from the style sheet, rather
    // than the application's default.
    return SafeRichText::withoutResources(html, InterviewLabel().font());
}

int redPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pure red (255, 0, 0) counts, while an edge half blended with white, (255, 128, 128),
            // does not.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++count;
        }
    }
    return count;
}

QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

class tst_SafeRichText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rawMarkupOpensFiles_data();
    void rawMarkupOpensFiles();
    void nothingNamedIsLoaded_data();
    void nothingNamedIsLoaded();
    void lookUnchanged_data();
    void lookUnchanged();
    void formatsKept();
    void mainWindowInterview();

private:
    QString expand(QString text) const;
    void hostileRows();

    QTemporaryDir ownDir;
    // The folder with the planted files, either ownDir's or the caller's. initTestCase() sets it
    // before any test calls expand().
    QString dir;
};

void tst_SafeRichText::initTestCase()
{
    const QByteArray given = qgetenv("VESKARO_PLANTED_DIR");
    dir = given.isEmpty() ? ownDir.path() : TestHelpers::programPath(QString::fromLocal8Bit(given));
    if (given.isEmpty()) {
        QVERIFY(ownDir.isValid());
        // Drawn at full size, 40 × 40 gives 1600 red pixels, far above the 100 that
        // rawMarkupOpensFiles() asks for and easy to tell from the 0 wanted after sanitising.
        const QByteArray red = TestHelpers::pictureBytes(QSize(40, 40), "PNG", Qt::red);
        QVERIFY(TestHelpers::writeFile(dir + QStringLiteral("/planted.png"), red));
        // This rule would turn paragraphs red, so a style sheet that got loaded changes the
        // rendered pixels as well.
        QVERIFY(TestHelpers::writeFile(dir + QStringLiteral("/planted.css"), "p { color: #ff0000; }"));
#ifdef Q_OS_WIN
        // The rows that name a host need a picture at the share too, or a load through the network
        // path would leave no red behind.
        const QString share = TestHelpers::uncShare();
        QVERIFY(QDir().mkpath(share));
        QVERIFY(TestHelpers::writeFile(share + QStringLiteral("/planted.png"), red));
#endif
    }
}

QString tst_SafeRichText::expand(QString text) const
{
    // {QT} is filled in here and the other placeholders by expandPlanted(). The path goes in
    // without an extension because the rows add their own: {PLANTED}.css becomes planted.css in
    // dir.
    text.replace(QStringLiteral("{QT}"), QLatin1String(TestHelpers::QtResourcePicture));
    return TestHelpers::expandPlanted(text, dir + QStringLiteral("/planted"));
}

// Fills the rows for both the control and the sanitising test, so the markup shown to load when
// raw is the same markup that must load nothing afterwards. The placeholders stay unexpanded here,
// since rawMarkupOpensFiles() recognises its picture row by them.
void tst_SafeRichText::hostileRows()
{
    QTest::addColumn<QString>("markup");
    QTest::newRow("img, file URL") << R"h(<img src="file://{ROOT}{PLANTED}.png">)h";
    QTest::newRow("img, path") << R"h(<img src="{PLANTED}.png">)h";
    QTest::newRow("img, file URL naming a host") << R"h(<img src="file://{HOST}/share/planted.png">)h";
    QTest::newRow("img, UNC path") << R"h(<img src="\\{HOST}\share\planted.png">)h";
    QTest::newRow("img, UNC path with slashes") << R"h(<img src="//{HOST}/share/planted.png">)h";
    QTest::newRow("img, resource") << R"h(<img src="qrc{QT}"><img src="{QT}">)h";
    QTest::newRow("CSS background-image")
        << R"h(<p style="background-image: url('file://{ROOT}{PLANTED}.png')">x</p>)h";
    QTest::newRow("CSS background") << R"h(<p style="background: url(//{HOST}/share/planted.png)">x</p>)h";
    QTest::newRow("table and cell background")
        << R"h(<table background="{PLANTED}.png"><tr><td background="//{HOST}/share/planted.png">x</td></tr></table>)h";
    QTest::newRow("body background") << R"h(<body background="{PLANTED}.png">x</body>)h";
    QTest::newRow("style sheet link") << R"h(<link rel="stylesheet" type="text/css" href="{PLANTED}.css"><p>x</p>)h";
    QTest::newRow("style sheet import") << R"h(<style>@import url("{PLANTED}.css");</style><p>x</p>)h";
    QTest::newRow("link to a network path") << R"h(<a href="file://{HOST}/share/planted.png">x</a>)h";
}

void tst_SafeRichText::rawMarkupOpensFiles_data()
{
    hostileRows();
}

// The control, run alone under a trace: the same markup handed to a label
// as it is makes the label look for what it names.
void tst_SafeRichText::rawMarkupOpensFiles()
{
    QFETCH(QString, markup);
    const QString raw = Words + expand(markup);
    // The image is dropped on purpose: rendering is what causes the file calls that the outer
    // trace looks for.
    rendered(raw);
    // Of the shared rows just "img, path" starts like this, and it is checked by its pixels too;
    // the others leave their evidence to the trace.
    if (markup.startsWith(QLatin1String("<img src=\"{PLANTED}")))
        QVERIFY(redPixels(rendered(raw)) > 100);
}

void tst_SafeRichText::nothingNamedIsLoaded_data()
{
    hostileRows();
}

void tst_SafeRichText::nothingNamedIsLoaded()
{
    QFETCH(QString, markup);
    FakeShopServer remote;
    // arg() binds to the last literal alone, so a percent sign in the expanded markup cannot be
    // taken for a place marker. The added picture gives each row a remote address whose requests
    // the server can count.
    const QString html = Words + expand(markup) + QStringLiteral("<img src=\"%1\">").arg(remote.url("/x.png"));
    const QString safe = sanitised(html);
    // Searching the string itself makes a leftover reference fail even where the label would not
    // have followed it.
    for (const char* name :
         {"planted", TestHelpers::UncHost, "qt-project", "127.0.0.1", "url(", "<img", "href", "background"})
        QVERIFY2(!safe.contains(QLatin1String(name), Qt::CaseInsensitive), qPrintable(safe));
    QVERIFY2(plainText(safe).contains(Words), qPrintable(plainText(safe)));
    QCOMPARE(redPixels(rendered(safe)), 0);
    QCOMPARE(remote.requests().size(), 0);
}

void tst_SafeRichText::lookUnchanged_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("naming"); // what is dropped from it
    const QList<QPair<const char*, QString>> markups{
        {"plain text", Words},
        {"bold, colour, spans, paragraphs",
         QStringLiteral("<b>Veskaro</b> <span style='color:#1a7f37'>让安装</span><p>变得<i>简单</i></p>"
                        "<p><span style='font-size:18px; color:red'>限时</span> 优惠</p>")},
        {"line breaks and a list", QStringLiteral("一<br>二<ul><li>三</li><li>四</li></ul>")},
        {"font tag and underline", QStringLiteral("<font color='#0000ff'>蓝</font> <u>下划线</u>")}};
    // Each of the four markups gives three rows, twelve in all: alone, with a picture and with a
    // style sheet. An empty second column marks the first kind, for which lookUnchanged() also
    // compares the strings.
    for (const auto& markup : markups) {
        QTest::newRow(markup.first) << markup.second << QString();
        QTest::newRow(qPrintable(QStringLiteral("%1, with a picture").arg(QLatin1String(markup.first))))
            << markup.second << QStringLiteral("<img src=\"{PLANTED}.png\">");
        QTest::newRow(qPrintable(QStringLiteral("%1, with a style sheet").arg(QLatin1String(markup.first))))
            << markup.second << QStringLiteral("<link rel=\"stylesheet\" href=\"{PLANTED}.css\">");
    }
}

// Wrapped the way the main window wraps it, the text looks exactly as the same
// markup without what was dropped; markup that names nothing is not touched.
void tst_SafeRichText::lookUnchanged()
{
    QFETCH(QString, markup);
    QFETCH(QString, naming);
    const QString wrapper = QStringLiteral("<p style='line-height: 35px;'>%1</p>");
    // The naming part goes inside the wrapper's paragraph. For "plain text, with a picture" the
    // sanitiser gets the words and the picture in one paragraph, and the result must render like
    // that paragraph with the words alone.
    const QString safe = sanitised(wrapper.arg(markup + expand(naming)));
    QCOMPARE(rendered(safe), rendered(wrapper.arg(markup)));
    if (naming.isEmpty())
        QCOMPARE(safe, wrapper.arg(markup));
}

void tst_SafeRichText::formatsKept()
{
    QTextDocument document;
    document.setHtml(sanitised(QStringLiteral("<b>bold</b> <span style='color:#0000ff'>blue</span><p>second</p>")));
    // The bold and blue runs share the first block and the paragraph makes the second; a count of
    // 1 would mean the break was lost.
    QCOMPARE(document.blockCount(), 2);
    bool bold = false;
    bool blue = false;
    // A fragment is a run of text in one character format, so "bold" and "blue" come up separately
    // if their formats survived. If they were merged with their neighbours, neither comparison
    // would match and the flags would stay false.
    for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.text() == QLatin1String("bold"))
            bold = fragment.charFormat().fontWeight() >= QFont::Bold;
        if (fragment.text() == QLatin1String("blue"))
            blue = fragment.charFormat().foreground().color() == QColor(0, 0, 255);
    }
    QVERIFY(bold);
    QVERIFY(blue);
}

// The main window's "interview" label gets the text without the picture.
void tst_SafeRichText::mainWindowInterview()
{
    WindowDriver f;
    const QString interview = Words + expand(QStringLiteral("<img src=\"{PLANTED}.png\">"));
    // The replies are set before openWindow(), so they are in place for whatever the window asks
    // as it opens.
    f.server().setApiReply(QStringLiteral("/app/info/"),
                           ShopReplies::listReply({ShopReplies::app(7, f.server().url("/none.png"),
                                                                    QStringLiteral("Veskaro"), interview)}));
    f.server().setApiReply(QStringLiteral("/version/info/"), ShopReplies::listReply({}));
    f.openWindow();
    QLabel* label = f.child<QLabel>("interview");
    QVERIFY(label);
    // The text comes with the server's reply, so the label is polled. Without this wait the two
    // checks below could pass on a label that is still empty.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QStringLiteral("Veskaro")), TimeoutMs);
    QVERIFY2(!label->text().contains(QLatin1String("planted")), qPrintable(label->text()));
    QCOMPARE(redPixels(label->grab().toImage()), 0);
}

QTEST_MAIN(tst_SafeRichText)
#include "tst_saferichtext.moc"
