/*
 * Carries an update from the first sight of the catalogue to a running installer. arm() builds an
 * UpdateStart on the window; catalogueShown() starts the check, offer() stores its result, and
 * showOfferWhenFree() opens the dialog once nothing stands in the way. Accepting it emits
 * accepted(), which arm() has tied to a new UpdateInstall. pending and hasPending hold the one
 * waiting offer between attempts.
 */
#include "app/UpdateStart.h"

#include "api/ShopSettings.h"
#include "app/UpdateInstall.h"
#include "net/UpdateCheck.h"
#include "ui/UpdateOfferDialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const char* const KeyResource = ":/veskaro-update/public-key.pem";
// How often an offer that waits for another dialog looks again.
constexpr int ModalRetryMs = 1000;

} // namespace

QByteArray UpdateStart::builtInKey()
{
    QFile key(QString::fromLatin1(KeyResource));
    // Opening fails when the resource is not compiled in; arm() takes the empty result as a build
    // without updates.
    if (!key.open(QIODevice::ReadOnly))
        return QByteArray();
    return key.readAll();
}

void UpdateStart::arm(QWidget* window)
{
    const QByteArray key = builtInKey();
    if (key.isEmpty())
        return;
    const QString url = ShopSettings::updateUrl();
    if (url.isEmpty()) {
        qDebug() << "[INFO] update check off";
        return;
    }
    auto* start = new UpdateStart(window, key, url);
    connect(start, &UpdateStart::accepted, window, [window](const UpdateManifest& manifest) {
        // A folder of this user's own, kept: the installer runs from it after we close.
        QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("veskaro-update-XXXXXX")));
        // The QTemporaryDir is a local of this lambda, so with auto-removal on the folder would
        // vanish on return, before the installer is run.
        folder.setAutoRemove(false);
        if (!folder.isValid()) {
            qDebug() << "[WARNING] update not run: no folder for the download";
            return;
        }
        auto* install = new UpdateInstall(window, manifest, folder.path(), UpdateInstall::platformCheck(),
                                          UpdateInstall::platformLaunch());
        connect(install, &UpdateInstall::installerStarted, qApp, &QCoreApplication::quit);
        install->start();
    });
}

// Either widget may be missing. Without the payment page no offer is held back for a payment;
// without the version choice, or with one already filled, the check starts from the event loop,
// after arm() has connected accepted().
UpdateStart::UpdateStart(QWidget* window, const QByteArray& publicKeyPem, const QString& url)
    : QObject(window)
    , window(window)
    , url(url)
    , check(new UpdateCheck(publicKeyPem, this))
    , paymentPage(window->findChild<QGroupBox*>(QStringLiteral("groupBox_order")))
    , catalogue(window->findChild<QComboBox*>(QStringLiteral("comboBox")))
{
    connect(check, &UpdateCheck::offered, this, &UpdateStart::offer);
    if (paymentPage)
        paymentPage->installEventFilter(this);
    // The catalogue is on screen once the version choice has its entries.
    if (catalogue && catalogue->count() == 0)
        connect(catalogue->model(), &QAbstractItemModel::rowsInserted, this, &UpdateStart::catalogueShown);
    else
        QTimer::singleShot(0, this, &UpdateStart::catalogueShown);
}

void UpdateStart::catalogueShown()
{
    // rowsInserted can fire for each entry added, but only the first call counts.
    if (started)
        return;
    started = true;
    if (catalogue)
        disconnect(catalogue->model(), nullptr, this, nullptr);
    // After the event that filled the catalogue has been painted.
    QTimer::singleShot(0, this, [this] { check->start(url); });
}

bool UpdateStart::paying() const
{
    // isVisible() also needs the ancestors shown, so a page inside a hidden window does not count.
    return paymentPage && paymentPage->isVisible();
}

void UpdateStart::offer(const UpdateManifest& manifest)
{
    // Stored before trying to show it, so the offer survives the early returns there; a later one
    // replaces it.
    pending = manifest;
    hasPending = true;
    showOfferWhenFree();
}

void UpdateStart::showOfferWhenFree()
{
    if (!hasPending || dialog)
        return;
    if (paying())
        return; // the payment page's hide event brings it back here
    if (QApplication::activeModalWidget()) {
        // Each retry repeats all the tests, so a payment page opened in the meantime still holds
        // the offer back.
        QTimer::singleShot(ModalRetryMs, this, &UpdateStart::showOfferWhenFree);
        return;
    }
    // Cleared before the dialog opens, so a leftover timer or hide event finds nothing to show
    // again.
    hasPending = false;
    dialog = new UpdateOfferDialog(window, pending);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Copied for the handler, since a later offer may overwrite pending while this dialog is open.
    const UpdateManifest manifest = pending;
    connect(dialog, &QDialog::accepted, this, [this, manifest] {
        qDebug() << "[INFO] update accepted:" << manifest.version.toString();
        emit accepted(manifest);
    });
    connect(dialog, &QDialog::rejected, this, [] { qDebug() << "[INFO] update postponed"; });
    dialog->open();
}

bool UpdateStart::eventFilter(QObject* watched, QEvent* event)
{
    // Deferred to the event loop, so the page change is complete before paying() is asked again.
    if (watched == paymentPage && event->type() == QEvent::Hide && hasPending)
        QTimer::singleShot(0, this, &UpdateStart::showOfferWhenFree);
    return QObject::eventFilter(watched, event);
}
