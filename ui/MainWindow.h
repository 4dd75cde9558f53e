#pragma once

#include "api/AppInfo.h"
#include "api/GoodsInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

class HttpClient;
class ImageDownloader;
class ImageLoader;
class OrderForm;
class QCloseEvent;
class QLabel;
class QMovie;
class QPixmap;
class detailform;

namespace Ui {
class MainWindow;
}

// The store front: product panel on the left, picture panel on the right. Holds
// the purchase flow, the dispatch of shop replies and the leave-time coupon offer.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // context: what the request was posted with (the order number of a status poll).
    void handleHttpResponse(const QByteArray& response, QString url, const QVariant& context = QVariant());
    void handleError(const QString& error, QString url);
    QJsonObject parseCommonResponse(QByteArray byteArray);
    void on_btn_connect_clicked();
    void on_pushButton_clicked();
    void showDetailForm();
    void on_btn_order_clicked();
    void showLoadingView();
    void hideLoadingView();

private:
    void applyStyling();
    void applyAppInfo(const AppInfo& info);
    void handleAppInfoReply(const QJsonObject& payload);
    void handleVersionInfoReply(const QJsonObject& payload);
    void handleOrderReply(const QJsonObject& payload);
    void handleAliCodeReply(const QJsonObject& payload);
    void handlePayStatusReply(const QJsonObject& payload, const QString& answered);
    void handleOrderListReply(const QJsonObject& payload);
    void pollPayStatus();
    void searchOrders();
    void createOrderForm();
    void onReturnClicked();
    void onAlipayClicked();
    void onWxpayClicked();
    void showQrCode(const QString& base64Text);
    void markPaymentButton(bool alipay);
    double effectivePrice() const;
    // Drops the order on the payment page and orders again, as the coupon offer asks.
    void restartOrder();

    AppInfo appInfo;
    Ui::MainWindow* ui;
    HttpClient* httpClient = nullptr;
    QTimer pollTimer;
    QString mobile;
    bool couponOffered = false;
    bool couponApplied = false;
    QString orderNo;
    QString aliQrCode;
    QString wxQrCode;
    ImageLoader* logoLoader = nullptr;
    ImageLoader* leftDownLoader = nullptr;
    ImageDownloader* backgroundDownloader = nullptr;
    QVector<GoodsInfo> versions;
    GoodsInfo selectedVersion;
    OrderForm* orderForm = nullptr;
    detailform* detailForm = nullptr;
    QLabel* loadingLabel = nullptr;
    QMovie* loadingMovie = nullptr;
};
