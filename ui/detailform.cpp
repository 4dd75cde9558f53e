/*
 * Shows a table of orders and opens the links that belong to them in the browser. Callers hand in
 * rows as string lists, and fillOrderRow turns one into text cells plus a cell widget holding two
 * buttons. Each button carries its row number as a property, which eventFilter reads on focus to
 * scroll that row into view. Once rows are added, the Tab chain is rebuilt, since it has to run
 * through the new buttons. The form runs no query itself: it only exposes the search text and
 * button.
 */
#include "ui/detailform.h"

#include "ui_detailform.h"

#include "api/DisplayText.h"
#include "api/OrderRow.h"
#include "api/ShopSettings.h"
#include "ui/EnterKeyClick.h"
#include "ui/ExternalUrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const char* const RowProperty = "orderRow";

} // namespace

detailform::detailform(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::detailform)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("订单详情"));
    ui->tableWidget->setHorizontalHeaderLabels(headerLabels());

    // Hiding keeps the window object, so the rows and search text are still there when it is shown
    // again.
    connect(ui->btn_return, &QPushButton::clicked, this, [this] { hide(); });

    // Keyboard: Enter in the search field searches, Escape leaves as "返回" does.
    new EnterKeyClick(ui->lineEdit_Search, ui->btn_Search);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, ui->btn_return, &QPushButton::click);

    QTableWidget* table = ui->tableWidget;
    table->verticalHeader()->setDefaultSectionSize(80);
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Seven columns of 140 take 980 pixels, and with the scroll bar off nothing offers the user a
    // way to columns beyond the view.
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, 140);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Defaulted here and not in the header because QScopedPointer needs the complete Ui::detailform to
// delete it.
detailform::~detailform() = default;

QStringList detailform::headerLabels() const
{
    return {QStringLiteral("订单号"),   QStringLiteral("激活手机"), QStringLiteral("版本"), QStringLiteral("时间"),
            QStringLiteral("订单金额"), QStringLiteral("订单状态"), QStringLiteral("操作")};
}

void detailform::resetOrderTable()
{
    // clear() also drops the header texts but keeps the row count, hence the two calls after it.
    ui->tableWidget->clear();
    ui->tableWidget->setHorizontalHeaderLabels(headerLabels());
    ui->tableWidget->setRowCount(0);
}

void detailform::addOrderRow(const QStringList& row)
{
    // The old count is the new row's index: with 3 rows, n is 3 and the count becomes 4.
    const int n = ui->tableWidget->rowCount();
    ui->tableWidget->setRowCount(n + 1);
    fillOrderRow(n, row);
    orderRowsTabOrder();
}

void detailform::showOrderRows(const QList<QStringList>& rows)
{
    resetOrderTable();
    ui->tableWidget->setRowCount(rows.size());
    for (int n = 0; n < rows.size(); ++n)
        fillOrderRow(n, rows.at(n));
    orderRowsTabOrder();
}

void detailform::orderRowsTabOrder()
{
    // Search field, "搜索", the table, each row's buttons top to bottom, then "返回".
    QWidget* previous = ui->tableWidget;
    for (int n = 0; n < ui->tableWidget->rowCount(); ++n) {
        // A row too short to reach the DownloadLink column never got a cell widget.
        QWidget* cell = ui->tableWidget->cellWidget(n, OrderRow::DownloadLink);
        if (!cell)
            continue;
        for (QPushButton* button : cell->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            setTabOrder(previous, button);
            previous = button;
        }
    }
    // With no buttons, previous is still the table, so Tab goes from it straight to "返回".
    setTabOrder(previous, ui->btn_return);
}

bool detailform::eventFilter(QObject* watched, QEvent* event)
{
    // A row button reached by Tab is scrolled into view.
    if (event->type() == QEvent::FocusIn) {
        const QVariant row = watched->property(RowProperty);
        if (row.isValid())
            ui->tableWidget->scrollTo(ui->tableWidget->model()->index(row.toInt(), OrderRow::DownloadLink));
    }
    // The event is only observed, so the button still gets its focus handling.
    return QWidget::eventFilter(watched, event);
}

void detailform::fillOrderRow(int n, const QStringList& row)
{
    QTableWidget* table = ui->tableWidget;
    for (int i = 0; i < row.size(); ++i) {
        if (i != OrderRow::DownloadLink) {
            table->setItem(n, i, new QTableWidgetItem(DisplayText::bounded(row.at(i))));
            continue;
        }
        auto* actions = new QWidget;
        auto* layout = new QVBoxLayout(actions);
        auto* download = new QPushButton(QStringLiteral("下载"));
        auto* support = new QPushButton(QStringLiteral("联系客服"));
        layout->addWidget(download);
        layout->addWidget(support);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);

        // Must come before the accessible description below, which reads isEnabled() to choose its
        // wording.
        if (!OrderRow::isPaidStatusText(row.value(OrderRow::Status)))
            download->setEnabled(false);

        // Every row has the same two buttons: their names say which order they serve.
        const QString orderNo = row.value(OrderRow::OrderNo);
        download->setAccessibleName(QStringLiteral("下载，订单 %1").arg(orderNo));
        download->setAccessibleDescription(download->isEnabled()
                                               ? QStringLiteral("在浏览器中打开订单 %1 的下载链接").arg(orderNo)
                                               : QStringLiteral("订单 %1 未支付，不能下载").arg(orderNo));
        support->setAccessibleName(QStringLiteral("联系客服，订单 %1").arg(orderNo));
        support->setAccessibleDescription(QStringLiteral("在浏览器中打开在线客服"));
        for (QPushButton* button : {download, support}) {
            // The stored number stays right because rows are only appended at the end or removed
            // all together.
            button->setProperty(RowProperty, n);
            button->installEventFilter(this);
        }
        // Copied into the lambda, since row is only a reference and the click comes long after
        // this call.
        const QString link = row.at(i);
        connect(download, &QPushButton::clicked, download, [link] { ExternalUrl::open(link); });
        connect(support, &QPushButton::clicked, support, [] { ExternalUrl::open(ShopSettings::supportChatUrl()); });

        // The table takes ownership of the widget, so its buttons and their connections go when
        // the row is removed.
        table->setCellWidget(n, i, actions);
    }
}

QString detailform::searchText() const
{
    return ui->lineEdit_Search->text();
}

QPushButton* detailform::searchButton() const
{
    return ui->btn_Search;
}
