/*
 * Opens the real main window against a fake shop server on a local address and checks what the
 * user would see: the widget tree, layout cells, texts, sizes, fonts, icons, phone number input,
 * loading overlay, first request and button colours. init() builds a new server and window before
 * each test function and each data row, and cleanup() takes them down, so no test sees another's
 * changes. The tests find widgets by object name, mostly through child(), which ties them to the
 * names in the form. Slots ending in _data supply the rows that the slot of the same name then
 * checks one at a time.
 */
#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include "support/FakeShopServer.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QtTest>

#include <memory>

namespace {

// An upper limit, not a delay: the waits that use it end as soon as their condition holds.
constexpr int TimeoutMs = 10000;
// Compared byte for byte with the received body, so the four-space indent, the line breaks and the
// final newline all count.
const QByteArray AppInfoBody = "{\n    \"app_name\": \"Veskaro安装助手\"\n}\n";

// Renders the widget into an image of its own, so windows lying over it on the screen do not
// matter. The point is counted from the widget's top left corner and is used as a pixel position
// in that image.
QColor colourAt(QWidget* widget, const QPoint& point)
{
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

class tst_MainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetTree_data();
    void widgetTree();
    void gridCells();
    void texts_data();
    void texts();
    void sizeConstraints_data();
    void sizeConstraints();
    void fonts_data();
    void fonts();
    void sellingPointIcons();
    void mobileField();
    void mobileFieldRefusesWithRealKeys_data();
    void mobileFieldRefusesWithRealKeys();
    void showLoadingViewTwice();
    void hideLoadingViewRestoresButton();
    void hideLoadingViewWithoutShow();
    void firstRequestOnTheWire();
    void startState();
    void buttonsAreBlue();

private:
    // Looks the name up as type T, so a layout or a button must be asked for by a matching class.
    // A missing child gives null after a warning with its name, which shows up in the log before a
    // caller trips over the pointer. QVERIFY cannot stand here, because on failure it returns
    // without a value.
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        T* found = WindowDriver::childOf<T>(window.get(), name);
        if (!found)
            qWarning("no child %s", name);
        return found;
    }

    std::unique_ptr<FakeShopServer> server;
    // Declared after the server, so that on destruction the window goes first, the same order as
    // in cleanup().
    std::unique_ptr<MainWindow> window;
};

// The order matters. The server must have its answer and its address ready, the address must be in
// the environment before the settings are reloaded, and all that must come before the window
// exists, because the window sends its first request without being asked.
void tst_MainWindowLayout::init()
{
    server = std::make_unique<FakeShopServer>();
    // An empty application list: startState() relies on it for an empty combo box, and
    // firstRequestOnTheWire() for no second request.
    server->setApiData(QStringLiteral("/app/info/"), R"({"list": []})");
    qputenv("VESKARO_API_BASE_URL", server->apiBaseUrl().toUtf8());
    ShopSettings::reload();

    window = std::make_unique<MainWindow>();
    window->show();
    // Visibility, layout sizes and rendered colours mean something only once the window is on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// The window goes before the server it talks to. The settings are reloaded after the variable is
// removed, so that they do not keep the address of a server that is gone.
void tst_MainWindowLayout::cleanup()
{
    window.reset();
    server.reset();
    qunsetenv("VESKARO_API_BASE_URL");
    ShopSettings::reload();
}

void tst_MainWindowLayout::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("owner"); // the widget it sits in (for a layout: the widget it lays out)

    // The object name serves both as the row's tag and as its first value, so a failure report
    // names the widget directly.
    const auto row = [](const char* name, const char* className, const char* owner) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(owner);
    };
    row("centralwidget", "QWidget", "MainWindow");
    // For a nested layout the owner is the widget at the top of the layout chain. verticalLayout_3
    // sits inside gridLayout_3, yet its owner here is centralwidget.
    row("gridLayout_3", "QGridLayout", "centralwidget");
    row("verticalLayout_3", "QVBoxLayout", "centralwidget");
    row("logo", "QLabel", "centralwidget");
    row("groupBox_index", "QGroupBox", "centralwidget");
    row("verticalLayout_2", "QVBoxLayout", "groupBox_index");
    row("interview", "QLabel", "groupBox_index");
    row("groupBox_Soft", "QGroupBox", "groupBox_index");
    row("gridLayout_4", "QGridLayout", "groupBox_Soft");
    for (const char* layout : {"horizontalLayout_3", "horizontalLayout_4", "horizontalLayout_5", "horizontalLayout_6",
                               "horizontalLayout_7", "horizontalLayout_8"})
        row(layout, "QHBoxLayout", "groupBox_Soft");
    for (const char* label : {"icon_soft", "icon_safe", "icon_update", "icon_give", "icon_remote", "icon_permanent",
                              "label_4", "label_5", "label_6", "label_7", "label_8", "label_9"})
        row(label, "QLabel", "groupBox_Soft");
    row("gridLayout_2", "QGridLayout", "groupBox_index");
    row("label", "QLabel", "groupBox_index");
    row("comboBox", "QComboBox", "groupBox_index");
    row("pushButton", "QPushButton", "groupBox_index");
    row("label_2", "QLabel", "groupBox_index");
    row("lineEdit", "QLineEdit", "groupBox_index");
    row("label_3", "QLabel", "groupBox_index");
    row("groupBox_order", "QGroupBox", "centralwidget");
    row("verticalLayout_5", "QVBoxLayout", "centralwidget");
    row("groupBox", "QGroupBox", "centralwidget");
    row("verticalLayout_4", "QVBoxLayout", "groupBox");
    row("verticalLayout", "QVBoxLayout", "groupBox");
    row("horizontalLayout_2", "QHBoxLayout", "groupBox");
    row("groupBox_info", "QGroupBox", "groupBox");
    row("gridLayout", "QGridLayout", "groupBox_info");
    row("horizontalLayout", "QHBoxLayout", "groupBox_info");
    row("btn_connect", "QPushButton", "groupBox_info");
    row("btn_order", "QPushButton", "groupBox_info");
    row("label_10", "QLabel", "centralwidget");
}

void tst_MainWindowLayout::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, owner);

    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    // Searches the whole tree below the window. Exactly one hit proves that the name is unique,
    // which the lookups by name in the other tests depend on.
    const QList<QObject*> found = window->findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    // Compares the exact class. A subclass with its own Q_OBJECT would fail here, although
    // qobject_cast would accept it.
    QCOMPARE(QString::fromLatin1(found.at(0)->metaObject()->className()), className);
    QWidget* ownerWidget = nullptr;
    // QLayout::parentWidget() climbs through enclosing layouts to the widget, whereas a widget
    // reports its direct parent. A layout is not a QWidget, so the two cases need separate casts.
    if (auto* layout = qobject_cast<QLayout*>(found.at(0)))
        ownerWidget = layout->parentWidget();
    else
        ownerWidget = qobject_cast<QWidget*>(found.at(0))->parentWidget();
    QVERIFY(ownerWidget);
    QCOMPARE(ownerWidget->objectName(), owner);
}

// Checks where things sit inside their layouts, which the parent check in widgetTree() cannot
// tell: two labels in the same group box have the same parent whatever their cells.
void tst_MainWindowLayout::gridCells()
{
    QCOMPARE(window->centralWidget(), child("centralwidget"));

    struct Cell
    {
        const char* grid;
        const char* item;
        // Selects the lookup type: layouts and plain widgets share no class that child() could
        // search for with its default type.
        bool isLayout;
        // Rows and columns count from 0; a span of 1 means a single cell.
        int row, column, rowSpan, columnSpan;
    };
    // The one item that spans cells is pushButton: from row 0, column 2 it covers two rows, so it
    // stands beside both comboBox (row 0) and lineEdit (row 1). label_3 follows in row 2, directly
    // under lineEdit.
    const Cell cells[] = {
        {"gridLayout_3", "verticalLayout_3", true, 0, 0, 1, 1},
        {"gridLayout_3", "verticalLayout_5", true, 0, 1, 1, 1},
        {"gridLayout_3", "label_10", false, 1, 0, 1, 1},
        {"gridLayout_4", "horizontalLayout_3", true, 0, 0, 1, 1},
        {"gridLayout_4", "horizontalLayout_4", true, 0, 1, 1, 1},
        {"gridLayout_4", "horizontalLayout_5", true, 0, 2, 1, 1},
        {"gridLayout_4", "horizontalLayout_6", true, 1, 0, 1, 1},
        {"gridLayout_4", "horizontalLayout_7", true, 1, 1, 1, 1},
        {"gridLayout_4", "horizontalLayout_8", true, 1, 2, 1, 1},
        {"gridLayout_2", "label", false, 0, 0, 1, 1},
        {"gridLayout_2", "comboBox", false, 0, 1, 1, 1},
        {"gridLayout_2", "pushButton", false, 0, 2, 2, 1},
        {"gridLayout_2", "label_2", false, 1, 0, 1, 1},
        {"gridLayout_2", "lineEdit", false, 1, 1, 1, 1},
        {"gridLayout_2", "label_3", false, 2, 1, 1, 1},
        {"gridLayout", "horizontalLayout", true, 0, 0, 1, 1},
    };
    for (const Cell& cell : cells) {
        auto* grid = child<QGridLayout>(cell.grid);
        QVERIFY(grid);
        int index = -1;
        if (cell.isLayout)
            index = grid->indexOf(child<QLayout>(cell.item));
        else
            index = grid->indexOf(child(cell.item));
        // indexOf() gives -1 for an item that is not directly in this grid. This check must come
        // before getItemPosition(), which fills the four variables only for a valid index.
        QVERIFY2(index >= 0, cell.item);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QVERIFY2(row == cell.row && column == cell.column && rowSpan == cell.rowSpan && columnSpan == cell.columnSpan,
                 cell.item);
    }

    // Each selling point: icon first, then its text.
    const char* const points[][3] = {
        {"horizontalLayout_3", "icon_soft", "label_4"},   {"horizontalLayout_4", "icon_safe", "label_5"},
        {"horizontalLayout_5", "icon_update", "label_6"}, {"horizontalLayout_6", "icon_give", "label_7"},
        {"horizontalLayout_7", "icon_remote", "label_8"}, {"horizontalLayout_8", "icon_permanent", "label_9"}};
    for (const auto& point : points) {
        auto* box = child<QHBoxLayout>(point[0]);
        QVERIFY(box);
        // Exactly two items, so there is no spacer between or beside them, and itemAt(0) and
        // itemAt(1) are both valid.
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemAt(0)->widget(), child(point[1]));
        QCOMPARE(box->itemAt(1)->widget(), child(point[2]));
    }

    // The left column from top to bottom, ending in a stretching spacer.
    auto* left = child<QVBoxLayout>("verticalLayout_3");
    QCOMPARE(left->count(), 4);
    QCOMPARE(left->itemAt(0)->widget(), child("logo"));
    QCOMPARE(left->itemAt(1)->widget(), child("groupBox_index"));
    QCOMPARE(left->itemAt(2)->widget(), child("groupBox_order"));
    // spacerItem() is null for a widget or a nested layout, so this tells what kind of item comes
    // last. The count of 4 above makes index 3 valid.
    QVERIFY(left->itemAt(3)->spacerItem());
    QCOMPARE(left->contentsMargins().left(), 20);

    auto* info = child<QHBoxLayout>("horizontalLayout");
    QCOMPARE(info->itemAt(0)->widget(), child("btn_connect"));
    QCOMPARE(info->itemAt(1)->widget(), child("btn_order"));

    // Zero margins and spacing let the columns touch. Spacing that nobody sets can come from the
    // platform's style, so these values also guard against differences between systems.
    QCOMPARE(child<QLayout>("verticalLayout_5")->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(child<QLayout>("verticalLayout_5")->spacing(), 0);
    QCOMPARE(child<QLayout>("gridLayout_3")->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(child<QGridLayout>("gridLayout_3")->horizontalSpacing(), 0);
    QCOMPARE(child<QGridLayout>("gridLayout_3")->verticalSpacing(), 0);
    QCOMPARE(child<QLayout>("gridLayout_2")->contentsMargins(), QMargins(0, 30, 0, 0));
    QCOMPARE(child<QGridLayout>("gridLayout_2")->verticalSpacing(), 20);
}

// The literals are stored as QString, which is the type of both columns. Matching is exact down to
// punctuation: label_2 ends in an ASCII colon, label in a full-width one. interview and label_10
// are expected to read TextLabel at this point.
void tst_MainWindowLayout::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("btn_connect") << "btn_connect"
                                 << "联系客服";
    QTest::newRow("btn_order") << "btn_order"
                               << "我的订单";
    QTest::newRow("interview") << "interview"
                               << "TextLabel";
    QTest::newRow("label_4") << "label_4"
                             << "专业软件";
    QTest::newRow("label_5") << "label_5"
                             << "完全无毒";
    QTest::newRow("label_6") << "label_6"
                             << "免费更新";
    QTest::newRow("label_7") << "label_7"
                             << "赠送课程";
    QTest::newRow("label_8") << "label_8"
                             << "远程协助";
    QTest::newRow("label_9") << "label_9"
                             << "永久使用";
    QTest::newRow("label_2") << "label_2"
                             << "手机号码:";
    QTest::newRow("pushButton") << "pushButton"
                                << "立即激活";
    QTest::newRow("label_3") << "label_3"
                             << "*手机号作为用户的激活凭证";
    QTest::newRow("label") << "label"
                           << "选择版本：";
    QTest::newRow("label_10") << "label_10"
                              << "TextLabel";
    QTest::newRow("logo") << "logo"
                          << "";
}

void tst_MainWindowLayout::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    // Reads the text as a property, so that one test serves labels and buttons alike. A class
    // without a text property would give an empty string and fail any row that expects words.
    QObject* widget = window->findChild<QObject*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(window->windowTitle(), QStringLiteral("Veskaro安装助手"));
}

void tst_MainWindowLayout::sizeConstraints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    // Qt's default maximum, which means that no limit is set.
    const int unlimited = QWIDGETSIZE_MAX;
    // Equal minimum and maximum make a widget's size fixed. Where they differ it may grow:
    // btn_order from 125 to 130 pixels wide, pushButton without limit. A 0 in a minimum means that
    // this direction has none.
    QTest::newRow("comboBox") << "comboBox" << QSize(206, 32) << QSize(206, 32);
    QTest::newRow("lineEdit") << "lineEdit" << QSize(206, 32) << QSize(206, 32);
    QTest::newRow("btn_connect") << "btn_connect" << QSize(125, 40) << QSize(125, 40);
    QTest::newRow("btn_order") << "btn_order" << QSize(125, 40) << QSize(130, 40);
    QTest::newRow("pushButton") << "pushButton" << QSize(160, 66) << QSize(unlimited, unlimited);
    QTest::newRow("logo") << "logo" << QSize(462, 93) << QSize(462, 93);
    QTest::newRow("interview") << "interview" << QSize(462, 93) << QSize(462, unlimited);
    QTest::newRow("groupBox") << "groupBox" << QSize(500, 754) << QSize(500, 754);
    QTest::newRow("groupBox_info") << "groupBox_info" << QSize(270, 60) << QSize(270, 60);
    QTest::newRow("groupBox_Soft") << "groupBox_Soft" << QSize(0, 140) << QSize(unlimited, unlimited);
    QTest::newRow("label") << "label" << QSize(0, 32) << QSize(unlimited, 32);
    QTest::newRow("label_2") << "label_2" << QSize(0, 32) << QSize(unlimited, 32);
    for (const char* icon : {"icon_soft", "icon_safe", "icon_update", "icon_give", "icon_remote", "icon_permanent"})
        QTest::newRow(icon) << QString::fromLatin1(icon) << QSize(40, 60) << QSize(40, 60);
}

void tst_MainWindowLayout::sizeConstraints()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    QWidget* widget = window->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
    // The window's own limits: 1000 to 1010 pixels wide and fixed at 650 high. They hold whatever
    // the content asks for; groupBox, for one, is 754 high.
    QCOMPARE(window->minimumSize(), QSize(1000, 650));
    QCOMPARE(window->maximumSize(), QSize(1010, 650));
}

// A QFont holds its size either in points or in pixels, and the unit not in use reads -1. Each row
// therefore checks the unit as well as the number.
void tst_MainWindowLayout::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pointSize"); // -1 where a style sheet sets the size in pixels
    QTest::addColumn<int>("pixelSize"); // -1 where the size is in points

    // The form gives the text 10 points; its style sheet's 14 pixels win.
    QTest::newRow("interview") << "interview" << -1 << 14;
    QTest::newRow("label_3") << "label_3" << -1 << 10;
    QTest::newRow("pushButton") << "pushButton" << 12 << -1;
    QTest::newRow("btn_connect") << "btn_connect" << 8 << -1;
    QTest::newRow("btn_order") << "btn_order" << 8 << -1;
    for (const char* label : {"label_4", "label_5", "label_6", "label_7", "label_8", "label_9"})
        QTest::newRow(label) << QString::fromLatin1(label) << 8 << -1;
}

void tst_MainWindowLayout::fonts()
{
    QFETCH(QString, name);
    QWidget* widget = window->findChild<QWidget*>(name);
    QVERIFY(widget);
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH.
    QTEST(widget->font().pointSize(), "pointSize");
    QTEST(widget->font().pixelSize(), "pixelSize");
}

void tst_MainWindowLayout::sellingPointIcons()
{
    for (const char* name : {"icon_soft", "icon_safe", "icon_update", "icon_give", "icon_remote", "icon_permanent"}) {
        auto* icon = child<QLabel>(name);
        QVERIFY(icon);
        // The tag picks the overload that returns a pixmap by value instead of a pointer.
        const QPixmap picture = icon->pixmap(Qt::ReturnByValue);
        QVERIFY2(!picture.isNull(), name);
        const QSize source = QPixmap(QStringLiteral(":/image/%1.jpg").arg(1)).size();
        // Keeping the aspect ratio gives 40 by 40 only for a square source; one of 80 by 40 would
        // become 40 by 20. The next check therefore also requires the source to be square.
        QCOMPARE(picture.size(), source.scaled(40, 40, Qt::KeepAspectRatio));
        QCOMPARE(picture.size(), QSize(40, 40));
        // The label is 20 pixels taller than its picture.
        QCOMPARE(icon->size(), QSize(40, 60));
    }
    QVERIFY(!child<QPushButton>("btn_order")->icon().isNull());
    QVERIFY(!child<QPushButton>("btn_connect")->icon().isNull());
}

void tst_MainWindowLayout::mobileField()
{
    auto* field = child<QLineEdit>("lineEdit");
    QCOMPARE(field->placeholderText(), QStringLiteral("请输入您的手机号"));
    QVERIFY(field->text().isEmpty());
    const auto* validator = qobject_cast<const QRegularExpressionValidator*>(field->validator());
    QVERIFY(validator);
    // setValidator() does not take ownership, so having the field as parent is what frees the
    // validator together with the field.
    QCOMPARE(validator->parent(), field);
    // The anchors and the count ask for exactly 11 digits. Fewer digits are an unfinished match,
    // which the field lets the user go on typing.
    QCOMPARE(validator->regularExpression().pattern(), QStringLiteral("^\\d{11}$"));
    QCOMPARE(field->textMargins(), QMargins(15, 0, 0, 0));
}

// Each key is judged against the text so far, and a refused key leaves that text alone. For
// "13a8b0x" the keys a, b and x drop out and 1380 stays. Of the 17 digits in the last row the
// first 11 stay and the other six are refused.
void tst_MainWindowLayout::mobileFieldRefusesWithRealKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("digits") << "1380013"
                            << "1380013";
    QTest::newRow("letters refused") << "13a8b0x"
                                     << "1380";
    QTest::newRow("signs refused") << "+86-138 00"
                                   << "8613800";
    QTest::newRow("twelfth digit refused") << "138001380001"
                                           << "13800138000";
    QTest::newRow("many digits") << "12345678901234567"
                                 << "12345678901";
}

void tst_MainWindowLayout::mobileFieldRefusesWithRealKeys()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    auto* field = child<QLineEdit>("lineEdit");
    field->setFocus();
    // Sends one press and release per character, so the validator runs for each key, as it does
    // for a user.
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), kept);
}

// A second call while the overlay is showing must reuse the label and movie of the first one and
// not stack another pair on top.
void tst_MainWindowLayout::showLoadingViewTwice()
{
    auto* panel = child<QGroupBox>("groupBox_index");
    auto* buy = child<QPushButton>("pushButton");
    // The overlay does not exist until the first showLoadingView().
    QVERIFY(window->findChildren<QLabel*>(QStringLiteral("loadingLabel")).isEmpty());
    QVERIFY(buy->isEnabled());

    // Calls the slot by name, so it need not be public. The result is false if no such slot
    // exists, which turns a rename into a test failure. Window and test share a thread, so the
    // call has finished when the next line runs.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showLoadingView"));
    const QList<QLabel*> first = window->findChildren<QLabel*>(QStringLiteral("loadingLabel"));
    QCOMPARE(first.size(), 1);
    QMovie* movie = first.at(0)->movie();
    QVERIFY(movie);
    QCOMPARE(movie->fileName(), QStringLiteral(":/image/loading.gif"));

    QVERIFY(QMetaObject::invokeMethod(window.get(), "showLoadingView"));
    const QList<QLabel*> second = window->findChildren<QLabel*>(QStringLiteral("loadingLabel"));
    QCOMPARE(second.size(), 1);
    QLabel* overlay = second.at(0);
    QCOMPARE(overlay, first.at(0));
    QCOMPARE(overlay->movie(), movie);
    QCOMPARE(overlay->parentWidget(), panel);
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(overlay->isVisible());
    // A child's geometry is relative to its parent, so starting at (0, 0) with the panel's size
    // means that the overlay covers the whole panel.
    QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), panel->size()));
    // Without this, an overlay and a panel that were both empty would pass the comparison above.
    QVERIFY(panel->width() > 0 && panel->height() > 0);
    QCOMPARE(panel->children().last(), overlay); // raised above its siblings
    QCOMPARE(overlay->alignment(), Qt::AlignCenter);
    QVERIFY(!buy->isEnabled());
}

// Hiding must undo all that showing did, yet keep the objects: the label and movie pointers taken
// here are used again after the hide and after the second show.
void tst_MainWindowLayout::hideLoadingViewRestoresButton()
{
    auto* buy = child<QPushButton>("pushButton");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showLoadingView"));
    // Can be looked up only after the first show, which creates it.
    QLabel* overlay = child<QLabel>("loadingLabel");
    QVERIFY(overlay);
    QMovie* movie = overlay->movie();
    QVERIFY(!buy->isEnabled());

    QVERIFY(QMetaObject::invokeMethod(window.get(), "hideLoadingView"));
    QVERIFY(buy->isEnabled());
    QVERIFY(!overlay->isVisible());
    // The movie must stop too, not merely be out of sight.
    QCOMPARE(movie->state(), QMovie::NotRunning);

    // Shown again: the same overlay and movie, running again.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showLoadingView"));
    QCOMPARE(window->findChildren<QLabel*>(QStringLiteral("loadingLabel")).size(), 1);
    QCOMPARE(overlay->movie(), movie);
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(overlay->isVisible());
    QVERIFY(!buy->isEnabled());
}

// Hiding with nothing shown must still enable the button and must not create an overlay.
void tst_MainWindowLayout::hideLoadingViewWithoutShow()
{
    auto* buy = child<QPushButton>("pushButton");
    // Disabled by hand, since it starts enabled and the call's effect would otherwise not show.
    buy->setEnabled(false);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "hideLoadingView"));
    QVERIFY(buy->isEnabled());
    QVERIFY(window->findChildren<QLabel*>(QStringLiteral("loadingLabel")).isEmpty());
}

void tst_MainWindowLayout::firstRequestOnTheWire()
{
    // Runs the event loop until the request has arrived. The window sends it on its own; the test
    // triggers nothing.
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, TimeoutMs);
    // Nothing else follows an empty application list: a request it caused
    // would be under way until the shop had it.
    QVERIFY(WindowDriver(*window).waitForNetworkIdle(TimeoutMs));
    const QList<FakeShopServer::Request> received = server->requests();
    // Counted again once the network is idle, because the wait above ended at the first request
    // and a later one could have followed.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).method, QStringLiteral("POST"));
    QCOMPARE(received.at(0).path, QStringLiteral("/api/soft/app/info/"));
    QCOMPARE(received.at(0).contentType, QStringLiteral("application/json"));
    QCOMPARE(received.at(0).body, AppInfoBody);
}

void tst_MainWindowLayout::startState()
{
    // isHidden() tells that the box itself is hidden, while isVisible() also needs its ancestors
    // to be shown.
    QVERIFY(child("groupBox_order")->isHidden());
    QVERIFY(child("groupBox_index")->isVisible());
    QVERIFY(child<QGroupBox>("groupBox_order")->findChildren<QWidget*>().isEmpty());
    // Follows from the empty list that init() has the server return.
    QCOMPARE(child<QComboBox>("comboBox")->count(), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Veskaro安装助手"));
    for (const char* box : {"groupBox", "groupBox_info", "groupBox_index", "groupBox_Soft", "groupBox_order"})
        QVERIFY2(child<QGroupBox>(box)->title().isEmpty(), box);
}

// Checks the colours twice: as style sheet text, where each character counts, and as rendered
// pixels in the normal, pressed and hovered states.
void tst_MainWindowLayout::buttonsAreBlue()
{
    QCOMPARE(window->styleSheet(),
             QStringLiteral("QPushButton{background-color:#378CFF; color:white; border-radius:5px; height:30px;"
                            "padding-left:15px; padding-right:15px;}QPushButton:hover{background-color:#58A1FF;}"
                            "QPushButton:pressed{background-color:#317AE3;}"));
    QCOMPARE(child("pushButton")->styleSheet(), QStringLiteral("margin-left:20px;"));
    QCOMPARE(child("btn_order")->styleSheet(), QStringLiteral("margin-left:6px;"));

    // Rendered: the buttons' own sheets set only margins, so the window's colours show.
    for (const char* name : {"pushButton", "btn_connect", "btn_order"}) {
        auto* button = child<QPushButton>(name);
        // A spot of plain background, 8 pixels in from the right edge at half height: within the
        // 15 pixels of right padding, so clear of the text, and away from the rounded corners and
        // the left margin. For btn_connect, 125 by 40, it is (117, 20).
        const QPoint probe(button->width() - 8, button->height() / 2);
        QCOMPARE(colourAt(button, probe), QColor(QStringLiteral("#378CFF")));
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));

        // Puts the button into its pressed look without emitting pressed() or clicked(), so no
        // action of the window starts. It is released again before the next button's turn.
        button->setDown(true);
        QCOMPARE(colourAt(button, probe), QColor(QStringLiteral("#317AE3")));
        button->setDown(false);
    }

    // Under the mouse: a real move over the button, then back off it.
    auto* buy = child<QPushButton>("pushButton");
    const QPoint probe(buy->width() - 8, buy->height() / 2);
    QTest::mouseMove(buy, probe);
    // Hover arrives through the event loop after the mouse has moved, so the colour is polled for
    // up to two seconds. The pressed state above is set directly and needs no waiting.
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(buy, probe), QColor(QStringLiteral("#58A1FF")), 2000);
    // label_10 lies outside the button, so moving there ends the hover, and the normal colour must
    // return.
    QTest::mouseMove(child("label_10"), QPoint(2, 2));
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(buy, probe), QColor(QStringLiteral("#378CFF")), 2000);
}

// Supplies main() with a QApplication, which widgets need, and runs the test slots. The class is
// declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_MainWindowLayout)
#include "tst_mainwindowlayout.moc"
