/*
 * Takes the buyer from the catalogue to a paid order through a chain of requests. The app-info
 * reply triggers the version request, which fills the choice list. Buying posts an order; its
 * reply stores the WeChat Pay code and requests the Alipay code, whose reply opens the payment
 * page. Replies arrive in handleHttpResponse and are told apart by path. A timer asks about the
 * order in orderNo, and a paid reply shows the details window and clears that order. The first
 * close request makes a coupon offer that lowers the price of later orders.
 */
#include "ui/MainWindow.h"

#include "ui_MainWindow.h"

#include "api/DisplayText.h"
#include "api/JsonValue.h"
#include "api/OrderRow.h"
#include "api/QrCode.h"
#include "api/ResponseEnvelope.h"
#include "api/ShopApi.h"
#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/ImageDownloader.h"
#include "net/ImageLoader.h"
#include "net/PictureReader.h"
#include "ui/CustomMessageBox.h"
#include "ui/EnterKeyClick.h"
#include "ui/ExternalUrl.h"
#include "ui/HiDpiPicture.h"
#include "ui/KeyboardFocusMark.h"
#include "ui/OrderForm.h"
#include "ui/ResourcePicture.h"
#include "ui/SafeRichText.h"
#include "ui/detailform.h"

#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int PollIntervalMs = 2000;

const char* const MarkSelected = "QPushButton{border: 1px solid #0D63F7;}";
const char* const MarkUnselected = "QPushButton{border: 0px solid #0D63F7;}";

void appendStyleRule(QPushButton* button, const char* rule)
{
    // Among equally specific style rules the last one wins, so a rule added at the end overrides
    // earlier marks and leaves the rest of the sheet in place.
    button->setStyleSheet(button->styleSheet() + QLatin1String(rule));
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // Zero stands for no version picked yet; closeEvent then falls back on the first version's
    // coupon.
    selectedVersion.discountCoupon = 0.0;
    ui->setupUi(this);
    setWindowTitle(ShopApi::applicationName());
    // Enter in the mobile field buys, as the button beside it does.
    new EnterKeyClick(ui->lineEdit, ui->pushButton);
    new KeyboardFocusMark(this);

    httpClient = new HttpClient(this);
    // The variant with the request's context: a status reply comes with the order number it was asked for.
    connect(httpClient, &HttpClient::responseWithContext, this, &MainWindow::handleHttpResponse);
    connect(httpClient, &HttpClient::errorOccurred, this, &MainWindow::handleError);

    // The version request needs the id from this reply, so the choice list stays empty until both
    // have been answered.
    httpClient->postRequest(ShopApi::AppInfoPath, ShopApi::appInfoRequest(ShopApi::applicationName()));

    applyStyling();

    // In the window's object tree under a name of its own, where tests find it.
    pollTimer.setParent(this);
    // The timer is a member, so it is destroyed before the base class deletes its children and
    // takes itself off that list.
    pollTimer.setObjectName(QStringLiteral("payStatusPollTimer"));
    pollTimer.setInterval(PollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &MainWindow::pollPayStatus, Qt::DirectConnection);
    // The timer keeps running for the window's lifetime; whether a tick sends anything depends on
    // orderNo.
    pollTimer.start();
}

MainWindow::~MainWindow()
{
    // The picture fetchers write into this window's labels when their reply
    // comes, and the animation plays in one of them: none may outlive it.
    delete logoLoader;
    delete leftDownLoader;
    delete backgroundDownloader;
    // The movie was created without a parent, and the label that plays it does not own it.
    delete loadingMovie;
    delete ui;
}

void MainWindow::applyStyling()
{
    setStyleSheet(QStringLiteral(
        "QPushButton{background-color:#378CFF; color:white; border-radius:5px; height:30px;padding-left:15px; "
        "padding-right:15px;}QPushButton:hover{background-color:#58A1FF;}QPushButton:pressed{background-color:#317AE3;}"));
    ui->groupBox_info->setStyleSheet(
        QStringLiteral("QGroupBox{background-color:rgb(248, 247, 247); border:0px;border-radius:10px;}"));

    ui->lineEdit->setPlaceholderText(QStringLiteral("请输入您的手机号"));
    // Typing is limited to eleven digits, but a shorter number is merely intermediate to the
    // validator and stays in the field. on_pushButton_clicked therefore checks the length itself.
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{11}$")), ui->lineEdit));
    ui->lineEdit->setTextMargins(15, 0, 0, 0);

    ui->comboBox->setStyleSheet(QStringLiteral("QComboBox {padding-left: 15px;}"));
    ui->label_3->setStyleSheet(QStringLiteral("color:red; font-size:10px;"));
    // The #groupBox selector limits the rule to this one box; a bare QGroupBox selector would
    // apply to group boxes nested in it as well.
    ui->groupBox->setStyleSheet(QStringLiteral("QGroupBox#groupBox{ margin:0px; border:0px;}"));
    // Taller than the window on purpose: the background runs past the lower edge.
    ui->groupBox->setFixedHeight(754);

    ui->verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    ui->verticalLayout_5->setSpacing(0);
    ui->gridLayout_3->setContentsMargins(0, 0, 0, 0);
    ui->gridLayout_3->setSpacing(0);
    qDebug() << "widthx:::" << ui->groupBox->x() << "widthy:::" << ui->groupBox->y();

    ui->interview->setStyleSheet(QStringLiteral("font-size: 14px;line-height: 35px;"));
    ui->gridLayout_2->setContentsMargins(0, 30, 0, 0);
    ui->groupBox_Soft->setStyleSheet(QStringLiteral("QGroupBox {border:0px;margin-top:20px;}"));
    ui->groupBox_order->setStyleSheet(QStringLiteral("QGroupBox {border:0px;}"));
    ui->groupBox_index->setStyleSheet(QStringLiteral("QGroupBox {border:0px;}"));
    ui->pushButton->setStyleSheet(QStringLiteral("margin-left:20px;"));

    // The order matters: picture names count from 1, so icon_soft gets 1.jpg and icon_permanent
    // gets 6.jpg.
    QLabel* const icons[] = {ui->icon_soft, ui->icon_safe,   ui->icon_update,
                             ui->icon_give, ui->icon_remote, ui->icon_permanent};
    for (int i = 0; i < 6; ++i) {
        icons[i]->setPixmap(
            HiDpiPicture::fitted(QStringLiteral(":/image/%1.jpg").arg(i + 1), QSize(40, 40), devicePixelRatioF()));
        icons[i]->setFixedSize(40, 60);
    }

    // The payment page starts hidden. handleOrderReply and closeEvent read its visibility to tell
    // which stage the purchase is in.
    ui->groupBox_order->hide();
    ui->btn_order->setIcon(ResourcePicture::icon(QStringLiteral(":/image/ordd.png")));
    ui->btn_order->setStyleSheet(QStringLiteral("margin-left:6px;"));
    ui->btn_connect->setIcon(ResourcePicture::icon(QStringLiteral(":image/conn.png")));
}

// ---------------------------------------------------------------------------
// Loading view

void MainWindow::showLoadingView()
{
    if (!loadingLabel) {
        loadingLabel = new QLabel(ui->groupBox_index);
        loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
        loadingLabel->setAlignment(Qt::AlignCenter);
        loadingLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));
        loadingLabel->setAccessibleName(QStringLiteral("正在加载，请稍候"));
        loadingLabel->setAccessibleDescription(QStringLiteral("正在与服务器通信，完成后自动继续"));
        loadingMovie = new QMovie(HiDpiPicture::fileFor(QStringLiteral(":/image/loading.gif"), devicePixelRatioF()));
        loadingLabel->setMovie(loadingMovie);
    }
    // The label is in no layout, so it is resized on each showing to cover the panel as it is now.
    loadingLabel->setGeometry(0, 0, ui->groupBox_index->width(), ui->groupBox_index->height());
    loadingMovie->start();
    loadingLabel->show();
    loadingLabel->raise();
    // A disabled button also ignores Enter in the mobile field, so no second order goes out while
    // the view is up.
    ui->pushButton->setEnabled(false);
}

void MainWindow::hideLoadingView()
{
    // Without a label the view was never shown; there is no movie to stop then, and just the
    // button is enabled.
    if (loadingLabel) {
        loadingMovie->stop();
        loadingLabel->hide();
    }
    ui->pushButton->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Reply dispatch and catalogue

QJsonObject MainWindow::parseCommonResponse(QByteArray byteArray)
{
    const ResponseEnvelope envelope = ResponseEnvelope::parse(byteArray);
    if (envelope.kind == ResponseEnvelope::Kind::InvalidJson)
        qDebug() << "[ERROR] Invalid JSON document.";
    else if (envelope.kind == ResponseEnvelope::Kind::Failure)
        qDebug() << "[ERROR] 错误信息:" << envelope.message;
    // Errors are only logged. The payload is returned for every kind of envelope, so the handlers
    // also run after a failed reply and have to cope with absent fields.
    return envelope.payload;
}

void MainWindow::handleHttpResponse(const QByteArray& response, QString url, const QVariant& context)
{
    // Parsing comes before the dispatch, so errors are logged for any address. The context matters
    // to status replies alone; a reply whose path matches no branch ends here.
    const QJsonObject payload = parseCommonResponse(response);
    if (url == ShopApi::AppInfoPath)
        handleAppInfoReply(payload);
    else if (url == ShopApi::VersionInfoPath)
        handleVersionInfoReply(payload);
    else if (url == ShopApi::WxChatUrlPath)
        handleOrderReply(payload);
    else if (url == ShopApi::AliUrlPath)
        handleAliCodeReply(payload);
    else if (url == ShopApi::PayStatusPath)
        handlePayStatusReply(payload, context.toString());
    else if (url == ShopApi::OrderMobilePath)
        handleOrderListReply(payload);
}

void MainWindow::handleError(const QString& error, QString url)
{
    // These requests belong to the purchase, which may be waiting behind the loading view. Lifting
    // it enables the buy button again; a failure of any other request changes nothing here.
    Q_UNUSED(error)
    if (url == ShopApi::WxChatUrlPath || url == ShopApi::AliUrlPath || url == ShopApi::PayStatusPath)
        hideLoadingView();
}

void MainWindow::handleAppInfoReply(const QJsonObject& payload)
{
    const QVector<QJsonObject> entries = JsonValue::readList(payload, QStringLiteral("list"));
    // Each entry posts its own version request and the replies are appended, so the choice list
    // gathers the versions of all entries, while appInfo keeps the last one.
    for (const QJsonObject& entry : entries) {
        appInfo = AppInfo::fromJson(entry);
        applyAppInfo(appInfo);
        httpClient->postRequest(ShopApi::VersionInfoPath, ShopApi::versionInfoRequest(appInfo.id));
    }
}

void MainWindow::applyAppInfo(const AppInfo& info)
{
    // The pictures are fetched once; later entries only change the text.
    if (!logoLoader)
        logoLoader = new ImageLoader(QUrl(info.detailLogo, QUrl::TolerantMode), ui->logo,
                                     QStringLiteral("QLabel {margin-top:32px;}"), 462, 93, 462, 100);
    if (!leftDownLoader)
        leftDownLoader = new ImageLoader(QUrl(info.leftDownImage, QUrl::TolerantMode), ui->label_10,
                                         QStringLiteral("margin-left:12px;"), 164, 40, 164, 80);
    if (!backgroundDownloader) {
        qDebug() << "[info] background-image:" << info.backgroundImage;
        backgroundDownloader = new ImageDownloader(QUrl(info.backgroundImage, QUrl::TolerantMode), ui->groupBox);
    }
    // Polishing applies the label's style sheet now, so font() below already reports its 14px
    // size.
    ui->interview->ensurePolished();
    ui->interview->setText(SafeRichText::withoutResources(
        QStringLiteral("<p style='line-height: 35px;'>%1</p>").arg(DisplayText::bounded(info.interview)),
        ui->interview->font()));
    ui->interview->setWordWrap(true);
}

void MainWindow::handleVersionInfoReply(const QJsonObject& payload)
{
    const QVector<QJsonObject> entries = JsonValue::readList(payload, QStringLiteral("list"));
    for (const QJsonObject& entry : entries) {
        const GoodsInfo goods = GoodsInfo::fromJson(entry);
        versions.append(goods);
        // The choice shows the bounded name; the whole one rides along for the lookup.
        ui->comboBox->addItem(DisplayText::bounded(goods.version), goods.version);
    }
    qDebug() << "[INFO] goods_info count:" << versions.size();
}

// ---------------------------------------------------------------------------
// Purchase flow

double MainWindow::effectivePrice() const
{
    // With a price of 100 and a coupon of 20 this gives 100 until closeEvent sets couponApplied,
    // and 80 from then on.
    return couponApplied ? selectedVersion.price - selectedVersion.discountCoupon : selectedVersion.price;
}

// Connected by setupUi through its name, so renaming the slot or the button breaks the link.
// restartOrder also calls it directly to order again.
void MainWindow::on_pushButton_clicked()
{
    const QString number = ui->lineEdit->text();
    // Lengths from 4 to 11 pass. A text such as 123 is refused before mobile changes, so the
    // number of an order still held is kept.
    if (number.length() < 4 || number.length() > 11) {
        QMessageBox::warning(this, QStringLiteral("号码不正确"), QStringLiteral("号码不正确"));
        return;
    }
    mobile = number;

    // An entry without data yields an invalid QVariant, and the displayed text is used in its
    // place.
    const QVariant whole = ui->comboBox->currentData();
    const QString chosen = whole.isValid() ? whole.toString() : ui->comboBox->currentText();
    const auto found = std::find_if(versions.cbegin(), versions.cend(),
                                    [&chosen](const GoodsInfo& goods) { return goods.version == chosen; });
    // Nothing matches while the catalogue is empty, and then no order is posted.
    if (found == versions.cend())
        return;
    // effectivePrice reads selectedVersion, so the choice has to be stored before the request is
    // built.
    selectedVersion = *found;
    qDebug() << "[DEBUG] version id:" << selectedVersion.id;

    httpClient->postRequest(ShopApi::WxChatUrlPath,
                            ShopApi::newOrderRequest(mobile, selectedVersion.id, effectivePrice()));
    // The view stays up until the Alipay reply opens the payment page, a paid reply arrives or one
    // of the purchase requests fails.
    showLoadingView();
}

// Answers two requests sent to the same path: a new order, and a missing WeChat Pay code asked for
// by onWxpayClicked. The page on show tells them apart; isVisibleTo gives the right answer even
// while the window itself is hidden.
void MainWindow::handleOrderReply(const QJsonObject& payload)
{
    const QString qrcode = QrCode::stripHeader(JsonValue::readText(payload, QStringLiteral("qrcode")));

    // On the payment page this reply can only be the WeChat Pay code of the order shown.
    if (orderForm && ui->groupBox_order->isVisibleTo(this)) {
        wxQrCode = qrcode;
        showQrCode(wxQrCode);
        markPaymentButton(false);
        return;
    }

    // From this assignment on, the poll timer asks about the new order.
    orderNo = JsonValue::readText(payload, QStringLiteral("order_no"));
    const bool isPay = JsonValue::readFlag(payload, QStringLiteral("is_pay"));
    qDebug() << "[WX FIRST] order_no =" << orderNo << " is_pay =" << isPay;
    // An order already reported as paid needs no code. Its status is requested at once, without
    // waiting for the next tick, and handlePayStatusReply completes it.
    if (isPay) {
        qDebug() << "[INFO]获取订单号:" << orderNo << "接口：" << ShopApi::PayStatusPath.data();
        httpClient->postRequest(ShopApi::PayStatusPath, ShopApi::orderNoRequest(orderNo), orderNo);
        return;
    }

    wxQrCode = qrcode;
    if (!orderForm)
        createOrderForm();
    // The g format keeps six significant digits and drops trailing zeros, so 99.50 is shown as
    // 99.5 and 100 stays 100.
    const QString amount = QStringLiteral("¥%1元 / 永久激活").arg(QString::number(effectivePrice(), 'g', 6));
    orderForm->setOrderInfo({selectedVersion.version, selectedVersion.version + QStringLiteral(" 软件下载 "), amount});
    // The payment page is not opened here; handleAliCodeReply does that, so the page appears with
    // a code request already answered.
    httpClient->postRequest(ShopApi::AliUrlPath, ShopApi::orderNoRequest(orderNo));
}

void MainWindow::createOrderForm()
{
    // Created without a parent; adding it to the layout of groupBox_order makes that box its
    // parent and owner.
    orderForm = new OrderForm;
    auto* layout = new QVBoxLayout(ui->groupBox_order);
    layout->addWidget(orderForm);
    connect(orderForm->returnButton(), &QPushButton::clicked, this, [this] { onReturnClicked(); });
    connect(orderForm->alipayButton(), &QPushButton::clicked, this, [this] { onAlipayClicked(); });
    connect(orderForm->wxpayButton(), &QPushButton::clicked, this, [this] { onWxpayClicked(); });

    // Reading order: the page takes the product panel's place, before the info buttons.
    setTabOrder(ui->pushButton, orderForm->alipayButton());
    // Each call places its second control right after its first, so the chain is built from front
    // to back.
    setTabOrder(orderForm->alipayButton(), orderForm->wxpayButton());
    setTabOrder(orderForm->wxpayButton(), orderForm->returnButton());
    setTabOrder(orderForm->returnButton(), ui->btn_connect);
    setTabOrder(ui->btn_connect, ui->btn_order);
}

// Also answers onAlipayClicked when the code was missing. The payment page is already up in that
// case, and switching pages changes nothing.
void MainWindow::handleAliCodeReply(const QJsonObject& payload)
{
    aliQrCode = QrCode::stripHeader(JsonValue::readText(payload, QStringLiteral("qrcode")));
    const QPixmap picture = PictureReader::read(QrCode::pictureBytes(aliQrCode));

    hideLoadingView();
    ui->groupBox_index->hide();
    ui->groupBox_order->show();
    if (orderForm) {
        orderForm->setQrCode(picture);
        markPaymentButton(true);
        // The control that had focus went with the product panel: carry on at the page.
        if (isActiveWindow())
            orderForm->alipayButton()->setFocus(Qt::OtherFocusReason);
    }
    qDebug() << "[DEBUG] update interface begin";
    qDebug() << "[DEBUG] update interface end";
}

void MainWindow::pollPayStatus()
{
    // No order is held before the first purchase, after a paid one or just after restartOrder, and
    // the tick then sends nothing.
    if (orderNo.isEmpty())
        return;
    qDebug() << "[INFO]获取订单号:" << orderNo << "接口：" << ShopApi::PayStatusPath.data();
    httpClient->postRequest(ShopApi::PayStatusPath, ShopApi::orderNoRequest(orderNo), orderNo);
}

void MainWindow::handlePayStatusReply(const QJsonObject& payload, const QString& answered)
{
    if (JsonValue::readInt(payload, QStringLiteral("status")) != OrderRow::PaidStatus)
        return;

    // Polls overlap, so a "paid" reply may come late: after its order was completed,
    // or for an order the buyer has since replaced. Only the order held now completes.
    // The number a reply answers is passed explicitly: each poll posts it as its
    // request's context and the client hands it back with the reply.
    if (orderNo.isEmpty() || answered != orderNo) {
        qDebug() << "[WARNING] pay status ignored, not the current order:" << answered;
        return;
    }

    // An order reported as paid straight away gets here with the loading view still up, since no
    // payment page was opened to lift it.
    hideLoadingView();
    httpClient->postRequest(ShopSettings::beaconUrl(), ShopApi::beaconRequest());
    qDebug() << "[SUCCESS]支付成功,订单号为:" << orderNo;
    qDebug() << "[UPDATE] DetailForm Show Begin";

    ui->groupBox_order->hide();
    ui->groupBox_index->show();
    // This creates detailForm on first use, so it has to come before the table is filled.
    showDetailForm();

    // The row takes its values from orderNo and mobile, so it is built before they are cleared
    // below.
    const QStringList row = OrderRow::forPaidOrder(orderNo, mobile, selectedVersion,
                                                   JsonValue::readText(payload, QStringLiteral("update_time")));
    detailForm->resetOrderTable();
    detailForm->addOrderRow(row);
    qDebug() << "[UPDATE] DetailForm Update End";

    // An empty orderNo ends the polling and makes further paid replies for this order fail the
    // check above, so it is completed once.
    orderNo.clear();
    aliQrCode.clear();
    wxQrCode.clear();
    mobile.clear();
}

void MainWindow::showQrCode(const QString& base64Text)
{
    if (orderForm)
        orderForm->setQrCode(PictureReader::read(QrCode::pictureBytes(base64Text)));
}

void MainWindow::markPaymentButton(bool alipay)
{
    // Needs an existing orderForm: callers have either checked for it or were started by one of
    // its buttons. Both buttons get a rule each time, so exactly one ends up marked.
    appendStyleRule(orderForm->alipayButton(), alipay ? MarkSelected : MarkUnselected);
    appendStyleRule(orderForm->wxpayButton(), alipay ? MarkUnselected : MarkSelected);
}

void MainWindow::onReturnClicked()
{
    // The order stays held and polled: paying it later still completes.
    aliQrCode.clear();
    wxQrCode.clear();
    ui->groupBox_index->show();
    ui->groupBox_order->hide();
    // The button just pressed is now hidden with its page, so focus moves to the version choice,
    // unless another window is active.
    if (isActiveWindow())
        ui->comboBox->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onAlipayClicked()
{
    // The mark moves at once, even when the code still has to be fetched; handleAliCodeReply then
    // shows the picture.
    markPaymentButton(true);
    if (!aliQrCode.isEmpty())
        showQrCode(aliQrCode);
    else
        httpClient->postRequest(ShopApi::AliUrlPath, ShopApi::orderNoRequest(orderNo));
}

void MainWindow::onWxpayClicked()
{
    if (!wxQrCode.isEmpty()) {
        showQrCode(wxQrCode);
        markPaymentButton(false);
    } else {
        // The mark stays on Alipay until the reply comes; handleOrderReply then stores the code,
        // shows it and moves the mark together.
        httpClient->postRequest(ShopApi::WxChatUrlPath, ShopApi::orderNoRequest(orderNo));
    }
}

// ---------------------------------------------------------------------------
// Order lookup and support

void MainWindow::showDetailForm()
{
    // Created once and reused. Connecting inside this check keeps a single connection; otherwise
    // one click would send several searches after the window had been opened repeatedly.
    if (!detailForm) {
        detailForm = new detailform;
        detailForm->setWindowTitle(QStringLiteral("订单详情"));
        connect(detailForm->searchButton(), &QPushButton::clicked, this, [this] { searchOrders(); });
    }
    detailForm->show();
}

void MainWindow::on_btn_order_clicked()
{
    showDetailForm();
}

void MainWindow::on_btn_connect_clicked()
{
    ExternalUrl::open(ShopSettings::supportChatUrl());
}

void MainWindow::searchOrders()
{
    // detailForm exists here because the call comes from its own search button.
    const QString text = detailForm->searchText();
    // An empty field sends no request and leaves the rows shown as they are.
    if (text.isEmpty())
        return;
    httpClient->postRequest(ShopApi::OrderMobilePath, ShopApi::ordersByMobileRequest(text));
}

void MainWindow::handleOrderListReply(const QJsonObject& payload)
{
    // A reply only follows a search, which needs the page; a stray one has nowhere to go.
    if (!detailForm)
        return;
    const QVector<QJsonObject> entries = JsonValue::readList(payload, QStringLiteral("list"));
    QList<QStringList> rows;
    rows.reserve(entries.size());
    for (const QJsonObject& entry : entries) {
        // Entries that yield no row are skipped, so the table may show fewer rows than the reply
        // had entries.
        if (const auto row = OrderRow::fromLookupEntry(entry))
            rows.append(*row);
    }
    detailForm->showOrderRows(rows);
}

// ---------------------------------------------------------------------------
// Leave-time coupon offer

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The offer is made once; later close requests are accepted straight away.
    if (couponOffered) {
        event->accept();
        return;
    }

    double amount = selectedVersion.discountCoupon;
    // If the picked version has a coupon of 0 and the first in the list has 20, the box offers 20.
    // With an empty catalogue the amount stays 0.
    if (amount == 0.0 && !versions.isEmpty())
        amount = versions.first().discountCoupon;
    const bool payingPageShown = ui->groupBox_order->isVisibleTo(this);

    CustomMessageBox box(this, amount);
    box.setWindowTitle(ShopApi::applicationName());
    box.setWindowIcon(QIcon(QStringLiteral(":image/logo.png")));
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // exec runs its own event loop, so the poll timer and replies are still handled while the box
    // is up, and members may change before it returns.
    const int answer = box.exec();

    // Whatever the answer, the offer has been made and the coupon holds from now on.
    couponOffered = true;
    // Has to be set before restartOrder, which posts the new order at the price effectivePrice
    // gives at that moment.
    couponApplied = true;
    if (payingPageShown)
        restartOrder();

    // The window closes only if both conditions hold. Otherwise it stays open with the coupon in
    // force, and the next close request passes the check at the top.
    if (answer == QMessageBox::No && box.closedByCloseButton)
        event->accept();
    else
        event->ignore();
}

void MainWindow::restartOrder()
{
    aliQrCode.clear();
    wxQrCode.clear();
    // Dropping the number stops polling for the old order, and a late paid reply for it is
    // ignored.
    orderNo.clear();
    // The payment page must be hidden before ordering again; otherwise handleOrderReply would take
    // the new order's reply for a WeChat Pay code of the old one.
    ui->groupBox_order->hide();
    ui->groupBox_index->show();
    on_pushButton_clicked();
}
