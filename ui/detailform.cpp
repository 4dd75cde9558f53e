#include "ui/detailform.h"

#include "ui_detailform.h"

#include "api/DisplayText.h"
#include "api/OrderRow.h"
#include "api/ShopSettings.h"
#include "ui/ExternalUrl.h"

#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

detailform::detailform(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::detailform)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("订单详情"));
    ui->tableWidget->setHorizontalHeaderLabels(headerLabels());

    connect(ui->btn_return, &QPushButton::clicked, this, [this] { hide(); });

    QTableWidget* table = ui->tableWidget;
    table->verticalHeader()->setDefaultSectionSize(80);
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, 140);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

detailform::~detailform() = default;

QStringList detailform::headerLabels() const
{
    return {QStringLiteral("订单号"),   QStringLiteral("激活手机"), QStringLiteral("版本"),
            QStringLiteral("时间"),     QStringLiteral("订单金额"), QStringLiteral("订单状态"),
            QStringLiteral("操作")};
}

void detailform::resetOrderTable()
{
    ui->tableWidget->clear();
    ui->tableWidget->setHorizontalHeaderLabels(headerLabels());
    ui->tableWidget->setRowCount(0);
}

void detailform::addOrderRow(const QStringList& row)
{
    const int n = ui->tableWidget->rowCount();
    ui->tableWidget->setRowCount(n + 1);
    fillOrderRow(n, row);
}

void detailform::showOrderRows(const QList<QStringList>& rows)
{
    resetOrderTable();
    ui->tableWidget->setRowCount(rows.size());
    for (int n = 0; n < rows.size(); ++n)
        fillOrderRow(n, rows.at(n));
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

        if (!OrderRow::isPaidStatusText(row.value(OrderRow::Status)))
            download->setEnabled(false);
        const QString link = row.at(i);
        connect(download, &QPushButton::clicked, download, [link] { ExternalUrl::open(link); });
        connect(support, &QPushButton::clicked, support, [] { ExternalUrl::open(ShopSettings::supportChatUrl()); });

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
