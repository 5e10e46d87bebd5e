// TFrmVevuDatabasePatient: the patient page. Its form holds the identification (always
// in view above the scrolling part), admission and HIV status, the clinical background
// and ARV history as detail lists, discharge, and the free variables whose captions
// come from settings.ini. Two more tabs list the current patient's follow-up forms and
// pregnancies under the same identification.
#pragma once

#include "ui/frmcodatabase.h"

#include <array>

class QGridLayout;
class QLabel;
class QToolButton;
class TFrameDatabaseLink;
class TRxDBLookupComboBox;
class TRxDbCheck;
class TRxDbEdit;
class TRxDbEditDate;
class TRxDbEditSpin;
class TRxDbMemo;
class TRxDbOptionGroup;

class TFrmVevuDatabasePatient : public TFrmCODatabase
{
    Q_OBJECT
public:
    explicit TFrmVevuDatabasePatient(QWidget* parent = nullptr);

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
        TRxDbEdit* EdtId = nullptr;
        TRxDbEdit* EdtIdOther = nullptr;
    };
    Identification IdentificationForm;
    Identification IdentificationFollowUp;
    Identification IdentificationPregnancy;

    // Admission
    TRxDbOptionGroup* OptGender = nullptr;
    TRxDbEditDate* EdtBirth = nullptr;
    QLabel* LblOr = nullptr;
    TRxDbEditSpin* EdtAge = nullptr;
    TRxDbEditDate* EdtAgeDate = nullptr;
    TRxDbOptionGroup* OptAgeUnit = nullptr;
    TRxDBLookupComboBox* CbxModeEntry = nullptr;
    TRxDBLookupComboBox* CbxMaritalStatus = nullptr;
    TRxDBLookupComboBox* CbxOrigin = nullptr;
    TRxDBLookupComboBox* CbxProfession = nullptr;
    TRxDbOptionGroup* OptHIV = nullptr;
    TRxDbOptionGroup* OptHIVTest = nullptr;
    TRxDbEditDate* EdtHIV = nullptr;

    // Clinical background and ARV history
    TFrameDatabaseLink* FrameDatabaseLinkBackgroundClinical = nullptr;
    QToolButton* LnkBackgroundClinicalNew = nullptr;
    QToolButton* LnkBackgroundClinicalDelete = nullptr;
    TRxDbOptionGroup* OptWho = nullptr;
    TRxDbEdit* EdtDiagnosis01 = nullptr;
    TRxDbEdit* EdtDiagnosis02 = nullptr;
    TFrameDatabaseLink* FrameDatabaseLinkBackgroundTreatment = nullptr;
    QToolButton* LnkBackgroundTreatmentNew = nullptr;
    QToolButton* LnkBackgroundTreatmentDelete = nullptr;

    // Discharge
    TRxDbCheck* ChkDead = nullptr;
    TRxDbEditDate* EdtDead = nullptr;
    TRxDbOptionGroup* OptHIVDead = nullptr;
    TRxDbCheck* ChkTransfered = nullptr;
    TRxDbEditDate* EdtTransfered = nullptr;
    TRxDbCheck* ChkDecentralized = nullptr;
    TRxDbEditDate* EdtDecentralized = nullptr;
    TRxDBLookupComboBox* CbxDecentralizedLoc = nullptr;

    // User data
    std::array<QLabel*, 10> LblFreeVarPatient{};
    std::array<TRxDbEdit*, 10> EdtVar{};
    TRxDbMemo* MemComment = nullptr;

    // The two detail tabs
    QWidget* TabDatadetailFollowUp = nullptr;
    QWidget* TabDatadetailPregnancy = nullptr;
    TFrameDatabaseLink* FrameDatabaseLinkFollowup = nullptr;
    TFrameDatabaseLink* FrameDatabaseLinkPregnancy = nullptr;

private:
    Identification buildIdentification(QWidget* host, const char* suffix);
    void buildForm();
    QWidget* buildDetailTab(const char* name, const char* section, const QString& caption,
                            Identification& id, TFrameDatabaseLink*& frame);
    QList<QGridLayout*> m_grids;
};
