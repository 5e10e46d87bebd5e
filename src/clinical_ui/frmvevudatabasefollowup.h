// TFrmVevuDatabaseFollowUp: the follow-up page, one record per consultation or
// hospitalisation. The patient and the first visit lines stay in view above the
// scrolling part; below come discharge, the lab results on two sheets (lab tests and
// the children's HIV tests), the visit's diagnoses and drugs as detail lists, the
// mother-to-child programme, and the free variables whose captions come from
// settings.ini. "Copy last treatments" brings the drugs still running at the previous
// visit into this one; the drug grid offers single ARV and prophylaxis codes in its
// "Drg 01" and "Drg 02" columns.
#pragma once

#include "ui/frmcodatabase.h"

#include <array>

class QGridLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class TFrameDatabaseLink;
class TRxDBLookupComboBox;
class TRxDbCheck;
class TRxDbEdit;
class TRxDbEditCalc;
class TRxDbEditDate;
class TRxDbImageCombo;
class TRxDbMemo;
class TRxDbOptionGroup;
struct TRxValue;

class TFrmVevuDatabaseFollowUp : public TFrmCODatabase
{
    Q_OBJECT
public:
    explicit TFrmVevuDatabaseFollowUp(QWidget* parent = nullptr);

    // The intolerance drugs offered: for each code in list order, the part of its
    // short text before ":A1:" and the part before ":P1:" (single antiretrovirals
    // and single prophylaxis drugs).
    static QStringList DrugPickList(const QList<TRxValue>& drugCodes);
    // Refills the pick lists of "Drg 01" and "Drg 02" from the drug code list.
    void FillDrugPickLists();
    // The grid columns "Drg 01" and "Drg 02" (-1 before the drug grid has a layout).
    int DrugColumn01() const { return m_drugColumn01; }
    int DrugColumn02() const { return m_drugColumn02; }

    // Reads the ten captions of section "FollowUp" of settings.ini into the labels
    // and writes them back.
    void ReadFreeVariableCaptions();

    void RefreshLanguage() override;

    TRxCustomAction* ActCloneDrug = nullptr;

    // Patient identification (top panel)
    QWidget* PanIdentification = nullptr;
    TRxDBLookupComboBox* CbxPatient = nullptr;
    TRxDBLookupComboBox* CbxPatientOther = nullptr;
    TRxDBLookupComboBox* CbxProgram = nullptr;
    // Admission and follow-up
    TRxDbOptionGroup* OptType = nullptr;
    TRxDBLookupComboBox* CbxLocation = nullptr;
    TRxDbEditDate* EdtVisit = nullptr;
    TRxDbOptionGroup* OptVisit = nullptr;
    TRxDbEditDate* EdtVisitNext = nullptr;
    TRxDBLookupComboBox* CbxReferred = nullptr;
    // Discharge
    TRxDbOptionGroup* OptDischarge = nullptr;
    TRxDbEditDate* EdtDischarge = nullptr;
    // Biological results
    TRxDbEditDate* EdtExamen = nullptr;
    QToolButton* LnkTests = nullptr;
    QToolButton* LnkTestsChildren = nullptr;
    QStackedWidget* PageTests = nullptr;
    QWidget* TabTests = nullptr;
    QWidget* TabTestsChildren = nullptr;
    TRxDbEditCalc* EdtLymphocyte = nullptr;
    TRxDbEditCalc* EdtLymphocyteCD4 = nullptr;
    TRxDbEditCalc* EdtLymphocyteCD4TLC = nullptr;
    TRxDbEditCalc* EdtHIVLoad = nullptr;
    TRxDbImageCombo* CbxHBsAg = nullptr;
    TRxDbOptionGroup* OptGlycosurie = nullptr;
    TRxDbOptionGroup* OptProteinurie = nullptr;
    TRxDbEditCalc* EdtAlat = nullptr;
    TRxDbEditCalc* EdtCreatinine = nullptr;
    TRxDbOptionGroup* OptCreatinineUnit = nullptr;
    TRxDbEditCalc* EdtHemoglobinemia = nullptr;
    TRxDbOptionGroup* OptHIVChild = nullptr;
    TRxDbOptionGroup* OptHIVChildResult = nullptr;
    // Clinical conditions
    TFrameDatabaseLink* FrameDatabaseLinkDiagnosis = nullptr;
    QToolButton* LnkDiagnosisNew = nullptr;
    QToolButton* LnkDiagnosisDelete = nullptr;
    TRxDbOptionGroup* OptWho = nullptr;
    TRxDbEdit* EdtDiagnosis01 = nullptr;
    TRxDbEdit* EdtDiagnosis02 = nullptr;
    TRxDbEditCalc* EdtWeight = nullptr;
    TRxDbEditCalc* EdtHeight = nullptr;
    TRxDbOptionGroup* OptTB = nullptr;
    // Mother to child programme
    TRxDbCheck* ChkMTC = nullptr;
    TRxDbEditCalc* EdtAmenorhea = nullptr;
    TRxDbOptionGroup* OptBreastFeeding = nullptr;
    // Drugs
    TFrameDatabaseLink* FrameDatabaseLinkDrug = nullptr;
    QToolButton* LnkDrugNew = nullptr;
    QToolButton* LnkDrugDelete = nullptr;
    QToolButton* LnkCloneDrug = nullptr;
    TRxDbCheck* ChkTFC = nullptr;
    TRxDbEditCalc* EdtARVPill = nullptr;
    // User data
    std::array<QLabel*, 10> LblFreeVarFollowUp{};
    std::array<TRxDbEdit*, 10> EdtVar{};
    TRxDbMemo* MemComment = nullptr;

private:
    void buildIdentification();
    void buildForm();
    void addDrugPickColumns();
    void ActCloneDrugExecute();

    QList<QGridLayout*> m_grids;
    int m_drugColumn01 = -1;
    int m_drugColumn02 = -1;
};
