// The update check in the running store front: it starts only once the
// catalogue is on screen, at most once a day, asks for nothing but the
// manifest, shows nothing for a refused manifest, never offers over the payment
// page, and its offer is answered by keyboard.
#include "app/UpdateStart.h"
#include "ui/UpdateOfferDialog.h"

#include "support/TestHelpers.h"
#include "support/UpdateSigner.h"
#include "support/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using TestHelpers::LogCapture;

namespace {

const QString ManifestPath = QStringLiteral("/update/manifest.json");
constexpr int TimeoutMs = 10000;

} // namespace

// Each test builds its own WindowDriver, sets the replies with serve(), opens the window and only
// then creates the UpdateStart with arm(). What the test expects is read from the dialog, the log
// or the requests the fake server recorded.
class tst_UpdateStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void offeredOnceCatalogueShown();
    void answeredByKeyboard_data();
    void answeredByKeyboard();
    void refusedShowsNothing_data();
    void refusedShowsNothing();
    void onceADay();
    void waitsUntilPaymentPageLeft();

private:
    void serve(WindowDriver& f, const QByteArray& document);
    UpdateStart* arm(WindowDriver& f);
    static UpdateOfferDialog* waitForOffer(UpdateStart* start);

    // One signer serves the whole run: its public key goes to each UpdateStart, and goodDocument
    // is signed with it once.
    UpdateSigner signer;
    QByteArray goodDocument;
};

void tst_UpdateStart::initTestCase()
{
    // Lets QSignalSpy keep the manifest that the accepted signal carries, which
    // answeredByKeyboard() reads back.
    qRegisterMetaType<UpdateManifest>();
    QVERIFY(signer.isValid());
    goodDocument = signer.sign(UpdateSigner::manifest());
    QVERIFY(!goodDocument.isEmpty());
}

// Qt Test calls this before each test function and each data row. Without it the first check would
// use up the day, and the tests after it would see their check skipped.
void tst_UpdateStart::init()
{
    // Each test starts as a user who never checked.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veskaro"),
              QStringLiteral("veskaro-assistant"))
        .clear();
}

// Sets the shop's replies and puts the document at the manifest path as raw bytes, signed or not.
// It is called before the window opens, so the first requests already find their answers.
void tst_UpdateStart::serve(WindowDriver& f, const QByteArray& document)
{
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    f.servePayStatus();
    FakeShopServer::Reply reply;
    reply.body = document;
    f.server().setReply(ManifestPath, reply);
}

// The signer's public key stands where the vendor's would, so documents from signer.sign() verify
// and those made with otherKey() do not.
UpdateStart* tst_UpdateStart::arm(WindowDriver& f)
{
    return new UpdateStart(&f.window(), signer.vendorPublicKey(), f.server().url(ManifestPath));
}

// Returns null when no visible dialog appears in time, so callers must check the result before
// using it.
UpdateOfferDialog* tst_UpdateStart::waitForOffer(UpdateStart* start)
{
    if (!QTest::qWaitFor([start] { return start->offerDialog() && start->offerDialog()->isVisible(); }, TimeoutMs))
        return nullptr;
    return start->offerDialog();
}

void tst_UpdateStart::offeredOnceCatalogueShown()
{
    WindowDriver f;
    serve(f, goodDocument);
    // The catalogue is held back: until it is on screen nothing is fetched.
    f.server().holdReplies(QStringLiteral("/api/soft/version/info/"),
                           [](const FakeShopServer::Request&, int, const FakeShopServer::Reply&) { return true; });
    f.openWindow(0);
    // Taken before the check is armed, to be compared once the offer is open.
    const QSize windowSize = f.window().size();
    UpdateStart* start = arm(f);
    // One held reply means the catalogue request has arrived and is waiting, so the window is
    // caught in the middle of loading.
    QVERIFY(QTest::qWaitFor([&] { return f.server().held() == 1; }, TimeoutMs));
    // A request that must not come leaves nothing to wait for, so the test gives a premature fetch
    // 300 ms to show itself.
    QTest::qWait(300);
    QVERIFY(f.server().requestsTo(ManifestPath).isEmpty());

    f.server().releaseHeld();
    UpdateOfferDialog* dialog = waitForOffer(start);
    QVERIFY(dialog);
    // The versions are filled in by the time the offer is visible, which is the order this test is
    // about.
    QVERIFY(f.versionChoice()->count() > 0);

    // One bare GET: nothing about the buyer (no body, no query).
    const QList<FakeShopServer::Request> asked = f.server().requestsTo(ManifestPath);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().method, QStringLiteral("GET"));
    QVERIFY(asked.first().body.isEmpty());
    QCOMPARE(asked.first().path, ManifestPath);

    QCOMPARE(WindowDriver::childOf<QLabel>(dialog, "label_updateVersion")->text(),
             QStringLiteral("发现新版本 13.7.5.2"));
    QCOMPARE(WindowDriver::childOf<QPlainTextEdit>(dialog, "text_updateNotes")->toPlainText(),
             QStringLiteral("修复了若干问题。"));
    QCOMPARE(dialog->updateButton()->text(), QStringLiteral("立即更新"));
    QCOMPARE(dialog->laterButton()->text(), QStringLiteral("稍后"));
    QCOMPARE(dialog->accessibleName(), QStringLiteral("发现新版本"));
    QVERIFY(!dialog->updateButton()->accessibleName().isEmpty());
    QVERIFY(!dialog->laterButton()->accessibleName().isEmpty());
    QCOMPARE(dialog->size(), QSize(418, 300));
    // The main window is left as it was.
    QCOMPARE(f.window().size(), windowSize);
    QVERIFY(f.productPage()->isVisible());
    // Closes the offer before the driver and its window go out of scope.
    dialog->reject();
}

void tst_UpdateStart::answeredByKeyboard_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << true;
    QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << false;
    // Focus starts on the update button, so one Tab reaches the later button and Enter presses
    // that one.
    QTest::newRow("Tab to 稍后, Enter") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << false;
    // Three Tabs lead back to the update button: the later button, one further stop, then round
    // again. Space presses whichever button has the focus.
    QTest::newRow("Tab round, Space") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << true;
}

void tst_UpdateStart::answeredByKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, accepted);
    WindowDriver f;
    serve(f, goodDocument);
    f.openWindow(1);
    UpdateStart* start = arm(f);
    QSignalSpy acceptedSpy(start, &UpdateStart::accepted);
    UpdateOfferDialog* dialog = waitForOffer(start);
    QVERIFY(dialog);
    dialog->activateWindow();
    // Key presses go to the application's focus widget, and that is reliable only once the
    // dialog's window is active.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog->updateButton());
    // The focus widget is asked for anew for each key, since a Tab moves it.
    for (const int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // The dialog is looked up through start again, because the pointer kept above may no longer be
    // valid once the offer has been answered.
    QVERIFY(QTest::qWaitFor([&] { return !start->offerDialog() || !start->offerDialog()->isVisible(); }, TimeoutMs));
    QCOMPARE(acceptedSpy.count(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(acceptedSpy.first().first().value<UpdateManifest>().version.toString(), QStringLiteral("13.7.5.2"));
}

void tst_UpdateStart::refusedShowsNothing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("line");
    QJsonObject older = UpdateSigner::manifest();
    older.insert(QStringLiteral("version"), QStringLiteral("13.7.4.0"));
    QTest::newRow("other key") << signer.sign(UpdateSigner::json(UpdateSigner::manifest()), signer.otherKey())
                               << "[WARNING] update manifest refused: signature does not verify";
    QTest::newRow("older version") << signer.sign(older) << "[WARNING] update manifest refused: version not newer";
    QTest::newRow("not signed") << UpdateSigner::json(UpdateSigner::manifest())
                                << "[WARNING] update manifest refused: not a signed manifest";
    // 307,200 spaces are no signed manifest either, so the expected line shows that the size is
    // judged before the content.
    QTest::newRow("too large") << QByteArray(300 * 1024, ' ') << "[WARNING] update manifest refused: reply too large";
}

void tst_UpdateStart::refusedShowsNothing()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, line);
    LogCapture log;
    WindowDriver f;
    serve(f, document);
    f.openWindow(1);
    UpdateStart* start = arm(f);
    QVERIFY(WindowDriver::waitForLogLine(log, line, TimeoutMs));
    // The refusal is already logged here; the pause gives a dialog that wrongly follows it time to
    // open.
    QTest::qWait(200);
    // Counted without the level or the reason, so a second refusal from a repeated fetch would
    // show whatever its cause.
    QCOMPARE(log.count(QStringLiteral("update manifest refused")), 1);
    QVERIFY(!start->offerDialog());
    // Catches a message box as well, not just the offer dialog.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_UpdateStart::onceADay()
{
    LogCapture log;
    {
        // The inner scope destroys the first window before the second is made, like closing the
        // program and starting it again. init() does not run in between, so the stored settings
        // carry over.
        WindowDriver f;
        serve(f, goodDocument);
        f.openWindow(1);
        UpdateStart* start = arm(f);
        QVERIFY(waitForOffer(start));
        // Putting the offer off still counts as the day's check: the next window must skip it.
        start->offerDialog()->reject();
    }
    WindowDriver f;
    serve(f, goodDocument);
    f.openWindow(1);
    arm(f);
    QVERIFY(WindowDriver::waitForLogLine(log, QStringLiteral("[INFO] update check skipped"), TimeoutMs));
    // Looks at the second driver's requests, where even one fetch of the manifest would be too
    // many.
    QVERIFY(f.server().requestsTo(ManifestPath).isEmpty());
}

void tst_UpdateStart::waitsUntilPaymentPageLeft()
{
    LogCapture log;
    WindowDriver f;
    serve(f, goodDocument);
    // The manifest answers only once the buyer is on the payment page.
    f.server().holdReplies(ManifestPath,
                           [](const FakeShopServer::Request&, int, const FakeShopServer::Reply&) { return true; });
    f.openWindow(1);
    UpdateStart* start = arm(f);
    // The check has begun while the product page was still showing; only its answer is kept back.
    QVERIFY(QTest::qWaitFor([&] { return f.server().held() == 1; }, TimeoutMs));
    QVERIFY(f.buyUntilPaymentPage(QStringLiteral("13800138000")));
    f.server().releaseHeld();
    // The log line proves that the manifest was accepted, so the missing dialog below means an
    // offer put off, not one refused.
    QVERIFY(WindowDriver::waitForLogLine(log, QStringLiteral("[INFO] update offered:"), TimeoutMs));
    QTest::qWait(500);
    QVERIFY(!start->offerDialog());
    QVERIFY(f.paymentPage()->isVisible());

    // Leaving the payment page is the one thing that changes before the offer must appear.
    QTest::mouseClick(f.child<QPushButton>("btn_return"), Qt::LeftButton);
    QVERIFY(!f.paymentPage()->isVisible());
    QVERIFY(waitForOffer(start));
}

QTEST_MAIN(tst_UpdateStart)
#include "tst_updatestart.moc"
