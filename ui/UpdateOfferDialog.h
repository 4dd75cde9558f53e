#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class UpdateManifest;

// The offer of a newer version: the version, its notes and two answers,
// "稍后" and "立即更新", in the look of the coupon box. Enter takes the
// focused answer ("立即更新" at first), Escape answers "稍后", Tab moves
// between them and the notes.
class UpdateOfferDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateOfferDialog(QWidget* parent, const UpdateManifest& manifest);

    QPushButton* updateButton() const { return updateNow; }
    QPushButton* laterButton() const { return later; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int FixedWidth = 418;
    static constexpr int FixedHeight = 300;

    QLabel* title;
    QPlainTextEdit* notes;
    QPushButton* later;
    QPushButton* updateNow;
};
