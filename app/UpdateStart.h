#pragma once

#include "api/UpdateManifest.h"
#include "ui/UpdateOfferDialog.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;
class QWidget;
class UpdateCheck;

// Starts the update check once per start, after the catalogue is on screen,
// and offers an accepted manifest, but never over the payment page: an offer
// that arrives while an order is being paid waits until that page is left.
class UpdateStart : public QObject
{
    Q_OBJECT

public:
    // The key compiled into the program (empty in a build without one).
    static QByteArray builtInKey();

    // Arms the check on the main window when this build carries an update key
    // and the update URL is set; otherwise does nothing at all.
    static void arm(QWidget* window);

    UpdateStart(QWidget* window, const QByteArray& publicKeyPem, const QString& url);

    // The offer on screen, if any; for tests.
    UpdateOfferDialog* offerDialog() const { return dialog; }

signals:
    // The buyer chose "立即更新".
    void accepted(const UpdateManifest& manifest);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void catalogueShown();
    void offer(const UpdateManifest& manifest);
    void showOfferWhenFree();
    bool paying() const;

    QWidget* window;
    QString url;
    UpdateCheck* check;
    QWidget* paymentPage = nullptr;
    QComboBox* catalogue = nullptr;
    bool started = false;
    bool hasPending = false;
    UpdateManifest pending;
    QPointer<UpdateOfferDialog> dialog;
};
