// IdentificationDialog: the small dialog in which the user types the patient's cohort
// identification number again before a new patient or follow-up record is saved. It
// is the application's identification confirmation: it only returns what was typed
// (nothing on Cancel); the record rules compare it with the record.
#pragma once

#include "clinical/nidconfirmation.h"
#include "ui/form.h"

class QLabel;
class QLineEdit;

namespace tenrod {

class IdentificationDialog : public ModalForm, public INidConfirmation
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabaseNid")
public:
    static constexpr int MaxLength = 20;

    explicit IdentificationDialog(QWidget* parent = nullptr);

    NidMode Mode() const { return m_mode; }
    void setMode(NidMode mode) { m_mode = mode; }

    // Empties the edit and shows the dialog modally, centred on the main window;
    // the typed text on Ok, nothing on Cancel.
    std::optional<QString> askIdentification(NidMode mode) override;

    // Places the dialog at the centre of the main window (of the screen without one).
    void CenterOnMainWindow();

    QLabel* LblMaskIdConfirm = nullptr;
    QLineEdit* EdtMaskIdConfirm = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tab from any control of the dialog cancels it instead of moving the focus.
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    NidMode m_mode = NidMode::Patient;
};

} // namespace tenrod
