#pragma once

#include <QScopedPointer>
#include <QStringList>
#include <QWidget>

class QPushButton;

namespace Ui {
class detailform;
}

// The order lookup window "订单详情": a search line for a mobile number and a
// table of orders whose rows open the download link or the support chat page.
class detailform : public QWidget
{
    Q_OBJECT

public:
    explicit detailform(QWidget* parent = nullptr);
    ~detailform() override;

    // Empties the table, keeping its seven headers.
    void resetOrderTable();
    // Appends one order row: seven texts in column order.
    void addOrderRow(const QStringList& row);
    // Empties the table and shows these rows, as resetOrderTable and then
    // addOrderRow for each would, but sets the row count only once: every row
    // count change relays out all cell widgets already there, which made a
    // long lookup reply quadratic.
    void showOrderRows(const QList<QStringList>& rows);

    QString searchText() const;
    QPushButton* searchButton() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList headerLabels() const;
    // Puts the rows' buttons into the Tab order between the table and "返回".
    void orderRowsTabOrder();
    // Fills row n, which must exist, from an order row.
    void fillOrderRow(int n, const QStringList& row);

    QScopedPointer<Ui::detailform> ui;
};
