/*
 * Presents an available update and reports the user's answer as the dialog result: accepted for
 * updating now, rejected for later. The constructor takes version and notes from the manifest and
 * sets up all widgets, layout and keyboard behaviour. showEvent then puts the focus on the update
 * button. The download itself is left to whoever opened the dialog.
 */
#include "ui/UpdateOfferDialog.h"

#include "api/UpdateManifest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// The explicit flags limit the title bar to a title and a close button. Each widget gets the
// dialog as parent, which therefore deletes it.
UpdateOfferDialog::UpdateOfferDialog(QWidget* parent, const UpdateManifest& manifest)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , title(new QLabel(this))
    , notes(new QPlainTextEdit(this))
    , later(new QPushButton(QStringLiteral("稍后"), this))
    , updateNow(new QPushButton(QStringLiteral("立即更新"), this))
{
    const QString version = manifest.version.toString();
    setWindowTitle(QStringLiteral("发现新版本"));
    setObjectName(QStringLiteral("updateOffer"));
    title->setObjectName(QStringLiteral("label_updateVersion"));
    notes->setObjectName(QStringLiteral("text_updateNotes"));
    later->setObjectName(QStringLiteral("btn_updateLater"));
    updateNow->setObjectName(QStringLiteral("btn_updateNow"));

    // The notes are the vendor's, but shown as plain text all the same: no
    // markup, no links, nothing fetched.
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("发现新版本 %1").arg(version));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:14px; color:red; font-weight:bold;"));
    notes->setReadOnly(true);
    notes->setPlainText(manifest.notes);
    // Tab moves on to the next widget, and the focus policy lets the notes take focus by Tab but
    // not by a mouse click.
    notes->setTabChangesFocus(true);
    notes->setFocusPolicy(Qt::TabFocus);

    // Enter triggers the update unless the other button has focus; being autoDefault, that one
    // then answers Enter itself.
    updateNow->setDefault(true);
    later->setAutoDefault(true);
    later->setFixedSize(150, 38);
    updateNow->setFixedSize(150, 38);
    // Escape and the title bar's close button also end in reject, so dismissing the dialog counts
    // as "later".
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(updateNow, &QPushButton::clicked, this, &QDialog::accept);

    // Equal stretches on both sides keep the pair of buttons centred.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(later);
    buttons->addSpacing(40);
    buttons->addWidget(updateNow);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 16);
    layout->addWidget(title);
    // The stretch factor gives the notes the height that the title and buttons leave over.
    layout->addWidget(notes, 1);
    layout->addLayout(buttons);
    // The order is update, later, notes. Each call places its second widget after its first, so
    // the chain must be built from the front.
    setTabOrder(updateNow, later);
    setTabOrder(later, notes);

    setStyleSheet(
        QStringLiteral("QDialog {background-color: #f0f0f0;}"
                       "QPlainTextEdit {background-color: white; border: 1px solid #d0d0d0; border-radius: 4px;}"
                       "QPushButton {background-color: rgb(55, 140, 255);color: white;border: none;padding: 5px 10px;}"
                       "QPushButton:hover {background-color: rgb(88, 161, 255);}"
                       "QPushButton:pressed {background-color: rgb(49, 122, 227);}"
                       "QPushButton:focus {border: 1px solid #0D63F7;}"));

    // For screen readers: what is offered and what each answer does.
    setAccessibleName(QStringLiteral("发现新版本"));
    setAccessibleDescription(QStringLiteral("发现新版本 %1，是否立即更新？").arg(version));
    title->setAccessibleName(QStringLiteral("新版本 %1").arg(version));
    notes->setAccessibleName(QStringLiteral("更新说明"));
    updateNow->setAccessibleName(QStringLiteral("立即更新"));
    updateNow->setAccessibleDescription(QStringLiteral("下载并安装新版本 %1（回车）").arg(version));
    later->setAccessibleName(QStringLiteral("稍后"));
    later->setAccessibleDescription(QStringLiteral("暂不更新（Esc）"));

    // The size does not follow the content; long notes scroll inside their field.
    setFixedSize(FixedWidth, FixedHeight);
}

void UpdateOfferDialog::showEvent(QShowEvent* event)
{
    // The base class runs first because QDialog may choose a focus widget itself when shown; the
    // line below then has the last word, on every show.
    QDialog::showEvent(event);
    updateNow->setFocus(Qt::OtherFocusReason);
}
