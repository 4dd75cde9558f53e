// What a screen reader gets through Qt's accessibility layer: a name for every
// control and meaningful picture of every window, unique within the window,
// the right roles, the labels tied to their fields and the order table as a table.

#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"

#include "ui/CustomMessageBox.h"
#include "ui/detailform.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// The same number is typed into the fields and carried by each canned order, so searches and
// replies agree.
const QString Mobile = QStringLiteral("13800138000");

// Builds the reply for an order search: three orders that differ in number and status alone. Only
// A-2 has status 0, which the tests expect to be read out as unpaid. The list order matters, since
// orderTableIsATable() looks for A-2 in row 1 and reads row 2 as the last order.
QByteArray lookupList()
{
    QJsonArray list;
    for (const auto& [status, number] : {std::pair<int, const char*>{2, "A-1"}, {0, "A-2"}, {2, "A-3"}}) {
        list.append(ShopReplies::lookupEntry(QString::fromLatin1(number), Mobile, status, QStringLiteral("专业版"),
                                             QStringLiteral("199"), QStringLiteral("https://dl.veskaro.test/x.exe"),
                                             QStringLiteral("2024-05-01T08:00:00")));
    }
    return ShopReplies::listReply(list);
}

// The interface returned belongs to Qt's cache, so callers must not delete it. It can be null;
// look() checks for that, while the tests that name a particular control use it directly.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The controls a user can reach in the window (its own, not those of popups)
// and the pictures it shows: labels holding a picture or an animation.
QList<QWidget*> interactiveAndPictures(QWidget* window)
{
    QList<QWidget*> found;
    // The search is recursive and does not test visibility, so controls on a page that is not
    // showing at the moment are collected as well.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A dialog or a combo box's drop-down list can be a descendant of this window and still be
        // a window of its own. Its widgets report a different window() and are left out.
        if (widget->window() != window)
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool picture = label && (!label->pixmap(Qt::ReturnByValue).isNull() || label->movie());
        // Focus policies are bit sets: Qt::StrongFocus is 11 and contains the TabFocus bit 1, so
        // it passes, while Qt::ClickFocus is 2 and does not. A label with plain text and no tab
        // focus is skipped.
        if ((widget->focusPolicy() & Qt::TabFocus) || picture)
            found << widget;
    }
    return found;
}

// Derives the role from the widget's class, independently of what the accessibility layer reports.
// A focusable control of a class not listed gets NoRole, so everyControlNamed() fails on it as
// soon as it reports a real role; a new kind of control needs a branch here.
QAccessible::Role expectedRole(QWidget* widget)
{
    if (qobject_cast<QPushButton*>(widget))
        return QAccessible::Button;
    if (qobject_cast<QComboBox*>(widget))
        return QAccessible::ComboBox;
    if (qobject_cast<QLineEdit*>(widget))
        return QAccessible::EditableText;
    if (qobject_cast<QTableWidget*>(widget))
        return QAccessible::Table;
    // Labels come here because they hold a picture, so the one question left is whether it moves.
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->movie() ? QAccessible::Animation : QAccessible::Graphic;
    return QAccessible::NoRole;
}

// Walks up the whole parent chain because a cell's widget is a child of the table's viewport, not
// of the table itself. The walk starts at the parent, so the table does not count as being inside
// itself.
bool inOrderTable(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<QTableWidget*>(up))
            return true;
    }
    return false;
}

// What a screen reader learns about one control.
struct Seen
{
    QString what; // object name and class, for messages
    QString name;
    QString description;
    // Stays NoRole when a control has no accessible interface; its name then stays empty too, and
    // the name check reports it.
    QAccessible::Role role = QAccessible::NoRole;
    QAccessible::Role expected = QAccessible::NoRole;
    bool inTable = false;
};

// Copies everything into plain values, so the result can still be checked after the widgets are
// gone. The coupon box needs this, as it is inspected while open and judged after it has been
// answered.
QList<Seen> look(QWidget* window)
{
    QList<Seen> seen;
    for (QWidget* control : interactiveAndPictures(window)) {
        Seen s;
        s.what = QStringLiteral("%1 (%2)").arg(control->objectName(), control->metaObject()->className());
        if (QAccessibleInterface* iface = accessible(control)) {
            s.name = iface->text(QAccessible::Name);
            s.description = iface->text(QAccessible::Description);
            s.role = iface->role();
        }
        s.expected = expectedRole(control);
        s.inTable = inOrderTable(control);
        seen << s;
    }
    return seen;
}

} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyControlNamed_data();
    void everyControlNamed();
    void fieldsTiedToTheirLabels();
    void qrCodeSaysWhatItPays();
    void loadingViewNamesItself();
    void orderTableIsATable();
    void buyButtonPressedThroughItsAction();
};

void tst_Accessibility::initTestCase()
{
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

// The first column selects the branch in everyControlNamed(); "main" has no branch there and means
// the window as it opens. The names listed are a minimum, and further controls are allowed as long
// as they pass the general checks.
void tst_Accessibility::everyControlNamed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("mustInclude"); // names that must be among them

    QTest::newRow("main window")
        << "main" << QStringList{"手机号码",     "立即激活",     "联系客服",     "我的订单",     "Veskaro安装助手标志",
                                 "专业软件图标", "完全无毒图标", "免费更新图标", "赠送课程图标", "远程协助图标",
                                 "永久使用图标", "宣传图片"};
    QTest::newRow("payment page") << "payment" << QStringList{"支付宝支付", "微信支付", "返回重选", "正在加载，请稍候"};
    QTest::newRow("order lookup") << "lookup" << QStringList{"查询手机号码", "搜索", "订单列表", "返回"};
    QTest::newRow("coupon box") << "coupon" << QStringList{"确定", "取消"};
}

// Brings up one of four views, collects its controls with look() and then applies the same checks
// to all of them: a name, the expected role, the required names, and no name used twice outside
// the order table.
void tst_Accessibility::everyControlNamed()
{
    QFETCH(QString, window);
    QFETCH(QStringList, mustInclude);

    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    f.serveOrders();
    f.server().setApiReply(QStringLiteral("/order/mobile/"), lookupList());
    MainWindow& main = f.openWindow(1);
    // The logo label counts as a picture only once it holds a pixmap. Looking earlier would miss
    // it, and its required name would not be found.
    QTRY_VERIFY_WITH_TIMEOUT(!f.logo()->pixmap(Qt::ReturnByValue).isNull(), 5000);

    // The payment page is part of the main window, so only the order lookup switches to another
    // window.
    QWidget* under = &main;
    QList<Seen> seen;
    if (window == QLatin1String("payment")) {
        QVERIFY(f.buyUntilPaymentPage(Mobile));
        // The loading view exists from the order on; bring it up for a look.
        QVERIFY(QMetaObject::invokeMethod(&main, "showLoadingView"));
    } else if (window == QLatin1String("lookup")) {
        QTest::mouseClick(f.myOrdersButton(), Qt::LeftButton);
        under = WindowDriver::lookupWindow();
        QVERIFY(under);
        WindowDriver::searchField(under)->setText(Mobile);
        QTest::mouseClick(WindowDriver::searchButton(under), Qt::LeftButton);
        // The rows and their buttons appear when the reply has been handled, so wait for all three
        // orders before looking.
        QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::orderTable(under)->rowCount(), 3, 5000);
    } else if (window == QLatin1String("coupon")) {
        bool answered = false;
        QString boxName;
        QString boxDescription;
        // The answer has to be arranged before close() is called, because the box is handled while
        // that call is still running.
        TestHelpers::answerNextModal(
            [&](QWidget* box) {
                // Looked at once it has painted: laid out and at its final size.
                WindowDriver::waitForPaint(box, 2000);
                seen = look(box);
                boxName = accessible(box)->text(QAccessible::Name);
                boxDescription = accessible(box)->text(QAccessible::Description);
                WindowDriver::press(Qt::Key_Escape);
            },
            &answered);
        main.close();
        QVERIFY(answered);
        QVERIFY(!boxName.isEmpty());
        QVERIFY2(boxDescription.contains(QStringLiteral("20元优惠券")), qPrintable(boxDescription));
    }
    // Only the coupon branch has filled the list by now, from inside its callback. The other views
    // are still open and are looked at here.
    if (seen.isEmpty())
        seen = look(under);

    QVERIFY(seen.size() >= mustInclude.size());
    QStringList names;
    QStringList rowButtonNames;
    QStringList windowNames;
    for (const Seen& s : seen) {
        // Trimming makes a name of nothing but spaces fail like an empty one.
        QVERIFY2(!s.name.trimmed().isEmpty(), qPrintable(s.what));
        QVERIFY2(s.role == s.expected, qPrintable(s.what));
        names << s.name;
        // Buttons in the table may share a name from row to row, so they are kept out of the
        // uniqueness check. Name and description are joined because the order number may be in
        // either.
        if (s.inTable)
            rowButtonNames << s.name + QLatin1Char('|') + s.description;
        else
            windowNames << s.name;
    }
    for (const QString& wanted : mustInclude)
        QVERIFY2(names.contains(wanted), qPrintable(wanted + QStringLiteral(" not in ") + names.join(',')));
    // No two controls of a window answer to the same name.
    QStringList unique = windowNames;
    // Dropping repeats shortens the copy, so equal sizes mean that no name occurred twice.
    unique.removeDuplicates();
    QVERIFY2(unique.size() == windowNames.size(), qPrintable(windowNames.join(',')));
    // The rows' buttons say which order they belong to.
    if (window == QLatin1String("lookup")) {
        // Three orders with two buttons each make 6. Each order number must then match exactly 2
        // of them, and the unpaid text just one, since A-2 is the only order with status 0.
        QCOMPARE(rowButtonNames.size(), 6);
        for (const char* order : {"A-1", "A-2", "A-3"})
            QCOMPARE(rowButtonNames.filter(QString::fromLatin1(order)).size(), 2);
        QVERIFY(rowButtonNames.filter(QStringLiteral("未支付")).size() == 1);
    }
}

void tst_Accessibility::fieldsTiedToTheirLabels()
{
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("199.00"))});
    MainWindow& main = f.openWindow(1);
    Q_UNUSED(main)

    const std::pair<const char*, const char*> pairs[] = {{"comboBox", "选择版本："}, {"lineEdit", "手机号码:"}};
    // Captions are compared as whole strings, and the two end in different colons: a full-width
    // one for the version, an ASCII one for the mobile number.
    for (const auto& [field, caption] : pairs) {
        QAccessibleInterface* iface = accessible(f.child<QWidget>(field));
        QStringList labels;
        // "Label": the first of the pair is this field's label.
        for (const auto& relation : iface->relations(QAccessible::Label))
            labels << relation.first->text(QAccessible::Name);
        QVERIFY2(labels.contains(QString::fromUtf8(caption)), qPrintable(labels.join(',')));
    }
    // The field's name is its own, not the placeholder; the placeholder is the hint.
    QAccessibleInterface* mobile = accessible(f.mobileField());
    QCOMPARE(mobile->text(QAccessible::Name), QStringLiteral("手机号码"));
    QVERIFY(!mobile->text(QAccessible::Description).isEmpty());
}

// The picture itself cannot be read out, so its name has to carry the amount and its description
// the hint to scan. A price of 199.5 is expected as 199.5, with no padding to two decimals.
void tst_Accessibility::qrCodeSaysWhatItPays()
{
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("199.5"))});
    f.serveOrders();
    f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));

    QAccessibleInterface* qr = accessible(f.qrCodeLabel());
    QCOMPARE(qr->role(), QAccessible::Graphic);
    QCOMPARE(qr->text(QAccessible::Name), QStringLiteral("付款二维码，应付¥199.5元 / 永久激活"));
    QVERIFY(qr->text(QAccessible::Description).contains(QStringLiteral("扫描")));
}

void tst_Accessibility::loadingViewNamesItself()
{
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99"))});
    f.serveOrders(false, 2000);
    f.openWindow(1);
    // Uses buy() and not buyUntilPaymentPage(), because the loading view must be caught while the
    // order is still under way.
    f.buy(Mobile);
    QTRY_VERIFY(f.loadingShown());

    QAccessibleInterface* loading = accessible(f.loadingLabel());
    QCOMPARE(loading->role(), QAccessible::Animation);
    QCOMPARE(loading->text(QAccessible::Name), QStringLiteral("正在加载，请稍候"));
    QVERIFY(!loading->state().invisible);
    // The disabled buy button says so too.
    QVERIFY(accessible(f.buyButton())->state().disabled);
}

// Checks the table through Qt's table and cell interfaces, by which a screen reader moves from
// cell to cell, and compares a few cells with the canned orders.
void tst_Accessibility::orderTableIsATable()
{
    WindowDriver f;
    // Looking up orders needs no version on sale, so the catalogue is empty and the window is
    // opened without waiting for a number of versions.
    f.serveCatalogue({});
    f.server().setApiReply(QStringLiteral("/order/mobile/"), lookupList());
    MainWindow& main = f.openWindow();
    Q_UNUSED(main)
    QTest::mouseClick(f.myOrdersButton(), Qt::LeftButton);
    detailform* page = WindowDriver::lookupWindow();
    QVERIFY(page);
    WindowDriver::searchField(page)->setText(Mobile);
    QTest::mouseClick(WindowDriver::searchButton(page), Qt::LeftButton);
    auto* tableWidget = WindowDriver::orderTable(page);
    QTRY_COMPARE_WITH_TIMEOUT(tableWidget->rowCount(), 3, 5000);

    QAccessibleInterface* iface = accessible(tableWidget);
    QCOMPARE(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 7);
    // cellAt() takes the row first, then the column, both from 0. Row 1 is therefore the second
    // order, A-2, and column 5 its status.
    QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("A-2"));
    QCOMPARE(table->cellAt(1, 5)->text(QAccessible::Name), QStringLiteral("未支付"));
    // The cell must also report its own position, and it has to match the row and column it was
    // asked for by.
    QAccessibleTableCellInterface* cell = table->cellAt(2, 4)->tableCellInterface();
    QVERIFY(cell);
    QCOMPARE(cell->rowIndex(), 2);
    QCOMPARE(cell->columnIndex(), 4);
    // Qt hands the header cells out new and unregistered; its cache deletes them.
    const QList<QAccessibleInterface*> headers = cell->columnHeaderCells();
    // The names are copied before the loop below, which destroys the header interfaces.
    const QStringList headerNames = [&headers] {
        QStringList names;
        for (QAccessibleInterface* header : headers)
            names << header->text(QAccessible::Name);
        return names;
    }();
    // Registering gives the interface an id, and deleting by that id frees it through the cache.
    for (QAccessibleInterface* header : headers)
        QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
    QCOMPARE(headerNames, QStringList{QStringLiteral("订单金额")});
    // The reply says 199; the table shows amounts with two decimals.
    QCOMPARE(table->cellAt(2, 4)->text(QAccessible::Name), QStringLiteral("199.00"));
}

void tst_Accessibility::buyButtonPressedThroughItsAction()
{
    // A screen reader presses a button through its action, not with the mouse.
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99"))});
    f.serveOrders();
    f.openWindow(1);
    f.mobileField()->setText(Mobile);
    QAccessibleInterface* buy = accessible(f.buyButton());
    QAccessibleActionInterface* actions = buy->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press may take effect after doAction() has returned, so the next line waits for the
    // page.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(f.paymentPageShown(), 5000);
    // Exactly one order request shows that one press did not order twice.
    QCOMPARE(f.requestObjects(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
