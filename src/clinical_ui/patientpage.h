// PatientPage: the patient page. Its form holds the identification (always
// in view above the scrolling part), admission and HIV status, the clinical background
// and ARV history as detail lists, discharge, and the free variables whose captions
// come from settings.ini. Two more tabs list the current patient's follow-up forms and
// pregnancies under the same identification.
#pragma once

#include "ui/databasepage.h"

#include <array>

class QGridLayout;
class QLabel;
class QToolButton;

namespace tenrod {

namespace formkit {
class FormKit;
} // namespace formkit

class DetailFrame;
class PatientSummaryView;
class LookupComboBox;
class CheckEdit;
class DataEdit;
class DateEdit;
class SpinEdit;
class MemoEdit;
class OptionGroup;

class PatientPage : public DatabasePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabasePatient")
public:
    explicit PatientPage(QWidget* parent = nullptr);

    // Reads the ten captions of section "Patient" of settings.ini (default "1" to
    // "10") into the labels and writes them back, so the file holds all ten keys.
    void ReadFreeVariableCaptions();

    void RefreshLanguage() override;

    // The identification shown above a tab's content.
    struct Identification
    {
        QWidget* panel = nullptr;
        QGridLayout* grid = nullptr;
        QLabel* LblId = nullptr;
        QLabel* LblIdOther = nullptr;
        DataEdit* EdtId = nullptr;
        DataEdit* EdtIdOther = nullptr;
    };
    Identification IdentificationForm;
    Identification IdentificationFollowUp;
    Identification IdentificationPregnancy;

    // Admission
    OptionGroup* OptGender = nullptr;
    DateEdit* EdtBirth = nullptr;
    QLabel* LblOr = nullptr;
    SpinEdit* EdtAge = nullptr;
    DateEdit* EdtAgeDate = nullptr;
    OptionGroup* OptAgeUnit = nullptr;
    LookupComboBox* CbxModeEntry = nullptr;
    LookupComboBox* CbxMaritalStatus = nullptr;
    LookupComboBox* CbxOrigin = nullptr;
    LookupComboBox* CbxProfession = nullptr;
    OptionGroup* OptHIV = nullptr;
    OptionGroup* OptHIVTest = nullptr;
    DateEdit* EdtHIV = nullptr;

    // Clinical background and ARV history
    DetailFrame* FrameDatabaseLinkBackgroundClinical = nullptr;
    QToolButton* LnkBackgroundClinicalNew = nullptr;
    QToolButton* LnkBackgroundClinicalDelete = nullptr;
    OptionGroup* OptWho = nullptr;
    DataEdit* EdtDiagnosis01 = nullptr;
    DataEdit* EdtDiagnosis02 = nullptr;
    DetailFrame* FrameDatabaseLinkBackgroundTreatment = nullptr;
    QToolButton* LnkBackgroundTreatmentNew = nullptr;
    QToolButton* LnkBackgroundTreatmentDelete = nullptr;

    // Discharge
    CheckEdit* ChkDead = nullptr;
    DateEdit* EdtDead = nullptr;
    OptionGroup* OptHIVDead = nullptr;
    CheckEdit* ChkTransfered = nullptr;
    DateEdit* EdtTransfered = nullptr;
    CheckEdit* ChkDecentralized = nullptr;
    DateEdit* EdtDecentralized = nullptr;
    LookupComboBox* CbxDecentralizedLoc = nullptr;

    // User data
    std::array<QLabel*, 10> LblFreeVarPatient{};
    std::array<DataEdit*, 10> EdtVar{};
    MemoEdit* MemComment = nullptr;

    // The two detail tabs
    PatientSummaryView* TabSummary = nullptr;
    QWidget* TabDatadetailFollowUp = nullptr;
    QWidget* TabDatadetailPregnancy = nullptr;
    DetailFrame* FrameDatabaseLinkFollowup = nullptr;
    DetailFrame* FrameDatabaseLinkPregnancy = nullptr;

private:
    Identification buildIdentification(QWidget* host, const char* suffix);
    void buildForm();
    void buildAdmissionSection(formkit::FormKit& kit);
    void buildBackgroundSection(formkit::FormKit& kit);
    void buildArvHistorySection(formkit::FormKit& kit);
    void buildDischargeSection(formkit::FormKit& kit);
    void buildUserDataSection(formkit::FormKit& kit);
    LookupComboBox* lookupCombo(const char* field);
    QWidget* buildDetailTab(const char* name, const char* section, const QString& caption,
                            Identification& id, DetailFrame*& frame);
    QList<QGridLayout*> m_grids;
};

} // namespace tenrod
