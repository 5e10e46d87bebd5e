// IdentificationDialog: the identification confirmation dialog.
#include "clinical_ui/identificationdialog.h"

#include "clinical_ui/clinicalmainwindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace tenrod {

IdentificationDialog::IdentificationDialog(QWidget* parent)
    : ModalForm(QStringLiteral("FrmVevuDatabaseNid"), parent)
{
    // Stays above the main window, without the title bar's buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    // Wide enough for the title bar to show the whole title in either language.
    translate(QStringLiteral("Caption"), QStringLiteral("Confirm N° Identification Cohort"),
              [this](const QString& t) {
                  setWindowTitle(t);
                  // For example, a title 240 pixels wide gives 240 * 5 / 4 + 120 = 420. A short
                  // title still gets at least 360.
                  setMinimumWidth(std::max(360, fontMetrics().horizontalAdvance(t) * 5 / 4 + 120));
              });

    PanClient->setAttribute(Qt::WA_StyledBackground);
    PanClient->setStyleSheet(QStringLiteral("#PanClient { background: white; }"));
    auto* layout = new QVBoxLayout(PanClient);
    layout->setContentsMargins(24, 20, 24, 20);
    EdtMaskIdConfirm = new QLineEdit(PanClient);
    EdtMaskIdConfirm->setObjectName(QStringLiteral("EdtMaskIdConfirm"));
    EdtMaskIdConfirm->setMaxLength(MaxLength);
    EdtMaskIdConfirm->setAlignment(Qt::AlignCenter);
    // The edit is half the width of 20 'W's plus 60. With 12-pixel W's that is 240 / 2 + 60 = 180.
    EdtMaskIdConfirm->setFixedWidth(
        EdtMaskIdConfirm->fontMetrics().horizontalAdvance(QString(MaxLength, u'W')) / 2 + 60);
    LblMaskIdConfirm = new QLabel(PanClient);
    LblMaskIdConfirm->setObjectName(QStringLiteral("LblMaskIdConfirm"));
    LblMaskIdConfirm->setAlignment(Qt::AlignCenter);
    LblMaskIdConfirm->setWordWrap(true);
    // The buddy makes the label's mnemonic move focus into the edit.
    LblMaskIdConfirm->setBuddy(EdtMaskIdConfirm);
    translate(QStringLiteral("LblMaskIdConfirm.Caption"),
              QStringLiteral("Type the patient's cohort identification number again:"),
              [this](const QString& t) { LblMaskIdConfirm->setText(t); });
    // The equal stretches above and below centre the label and edit vertically in the panel.
    layout->addStretch(1);
    layout->addWidget(LblMaskIdConfirm);
    layout->addSpacing(8);
    layout->addWidget(EdtMaskIdConfirm, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setFocusProxy(EdtMaskIdConfirm);
}

std::optional<QString> IdentificationDialog::askIdentification(NidMode mode)
{
    // The mode is set before the dialog shows. The edit is emptied so an earlier entry never shows
    // up prefilled, and any result other than mrOk gives nullopt.
    setMode(mode);
    EdtMaskIdConfirm->clear();
    if (exec() != mrOk)
        return std::nullopt;
    return EdtMaskIdConfirm->text();
}

void IdentificationDialog::CenterOnMainWindow()
{
    // adjustSize runs first so rect() holds the final size used for centring. With no visible main
    // window and no primary screen, the area is invalid and the position is left unchanged.
    adjustSize();
    QRect area;
    if (FrmVevuMDI && FrmVevuMDI->isVisible())
        area = FrmVevuMDI->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
}

void IdentificationDialog::showEvent(QShowEvent* event)
{
    // Centring happens before the dialog appears. Focus is given to the edit after the base class
    // has shown it.
    CenterOnMainWindow();
    ModalForm::showEvent(event);
    EdtMaskIdConfirm->setFocus(Qt::ActiveWindowFocusReason);
}

void IdentificationDialog::keyPressEvent(QKeyEvent* event)
{
    // Tab and Backtab cancel the dialog instead of moving the focus.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        ActModalCancel->trigger();
        return;
    }
    ModalForm::keyPressEvent(event);
}

bool IdentificationDialog::focusNextPrevChild(bool next)
{
    // Returning true tells Qt that the focus change was handled, so focus never moves. The cancel
    // fires only while the dialog is visible.
    Q_UNUSED(next);
    if (isVisible())
        ActModalCancel->trigger();
    return true;
}

} // namespace tenrod
