// FollowUpPage: the follow-up page, one record per consultation or
// hospitalisation. The patient and the first visit lines stay in view above the
// scrolling part; below come discharge, the lab results on two sheets (lab tests and
// the children's HIV tests), the visit's diagnoses and drugs as detail lists, the
// mother-to-child programme, and the free variables whose captions come from
// settings.ini. "Copy last treatments" brings the drugs still running at the previous
// visit into this one; the drug grid offers single ARV and prophylaxis codes in its
// "Drg 01" and "Drg 02" columns.
#pragma once

#include "ui/databasepage.h"

#include <array>

class QGridLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace tenrod {

namespace formkit {
class FormKit;
} // namespace formkit

class DetailFrame;
class LookupComboBox;
class CheckEdit;
class DataEdit;
class CalcEdit;
class DateEdit;
class CodeComboBox;
class MemoEdit;
class OptionGroup;
struct DomainValue;

class FollowUpPage : public DatabasePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabaseFollowUp")
public:
    explicit FollowUpPage(QWidget* parent = nullptr);

    // The intolerance drugs offered: for each code in list order, the part of its
    // short text before ":A1:" and the part before ":P1:" (single antiretrovirals
    // and single prophylaxis drugs).
    static QStringList DrugPickList(const QList<DomainValue>& drugCodes);
    // Refills the pick lists of "Drg 01" and "Drg 02" from the drug code list.
    void FillDrugPickLists();
    // The grid columns "Drg 01" and "Drg 02" (-1 before the drug grid has a layout).
    int DrugColumn01() const { return m_drugColumn01; }
    int DrugColumn02() const { return m_drugColumn02; }

    // Reads the ten captions of section "FollowUp" of settings.ini into the labels
    // and writes them back.
    void ReadFreeVariableCaptions();

    void RefreshLanguage() override;

    Action* ActCloneDrug = nullptr;

    // Patient identification (top panel)
    QWidget* PanIdentification = nullptr;
    LookupComboBox* CbxPatient = nullptr;
    LookupComboBox* CbxPatientOther = nullptr;
    LookupComboBox* CbxProgram = nullptr;
    // Admission and follow-up
    OptionGroup* OptType = nullptr;
    LookupComboBox* CbxLocation = nullptr;
    DateEdit* EdtVisit = nullptr;
    OptionGroup* OptVisit = nullptr;
    DateEdit* EdtVisitNext = nullptr;
    LookupComboBox* CbxReferred = nullptr;
    // Discharge
    OptionGroup* OptDischarge = nullptr;
    DateEdit* EdtDischarge = nullptr;
    // Biological results
    DateEdit* EdtExamen = nullptr;
    QToolButton* LnkTests = nullptr;
    QToolButton* LnkTestsChildren = nullptr;
    QStackedWidget* PageTests = nullptr;
    QWidget* TabTests = nullptr;
    QWidget* TabTestsChildren = nullptr;
    CalcEdit* EdtLymphocyte = nullptr;
    CalcEdit* EdtLymphocyteCD4 = nullptr;
    CalcEdit* EdtLymphocyteCD4TLC = nullptr;
    CalcEdit* EdtHIVLoad = nullptr;
    CodeComboBox* CbxHBsAg = nullptr;
    OptionGroup* OptGlycosurie = nullptr;
    OptionGroup* OptProteinurie = nullptr;
    CalcEdit* EdtAlat = nullptr;
    CalcEdit* EdtCreatinine = nullptr;
    OptionGroup* OptCreatinineUnit = nullptr;
    CalcEdit* EdtHemoglobinemia = nullptr;
    OptionGroup* OptHIVChild = nullptr;
    OptionGroup* OptHIVChildResult = nullptr;
    // Clinical conditions
    DetailFrame* FrameDatabaseLinkDiagnosis = nullptr;
    QToolButton* LnkDiagnosisNew = nullptr;
    QToolButton* LnkDiagnosisDelete = nullptr;
    OptionGroup* OptWho = nullptr;
    DataEdit* EdtDiagnosis01 = nullptr;
    DataEdit* EdtDiagnosis02 = nullptr;
    CalcEdit* EdtWeight = nullptr;
    CalcEdit* EdtHeight = nullptr;
    OptionGroup* OptTB = nullptr;
    // Mother to child programme
    CheckEdit* ChkMTC = nullptr;
    CalcEdit* EdtAmenorhea = nullptr;
    OptionGroup* OptBreastFeeding = nullptr;
    // Drugs
    DetailFrame* FrameDatabaseLinkDrug = nullptr;
    QToolButton* LnkDrugNew = nullptr;
    QToolButton* LnkDrugDelete = nullptr;
    QToolButton* LnkCloneDrug = nullptr;
    CheckEdit* ChkTFC = nullptr;
    CalcEdit* EdtARVPill = nullptr;
    // User data
    std::array<QLabel*, 10> LblFreeVarFollowUp{};
    std::array<DataEdit*, 10> EdtVar{};
    MemoEdit* MemComment = nullptr;

private:
    void buildIdentification();
    void buildForm();
    void buildVisitSection(formkit::FormKit& kit);
    void buildDischargeSection(formkit::FormKit& kit);
    void buildTestsSection(formkit::FormKit& kit);
    void buildConditionsSection(formkit::FormKit& kit);
    void buildMotherToChildSection(formkit::FormKit& kit);
    void buildDrugsSection(formkit::FormKit& kit);
    void buildUserDataSection(formkit::FormKit& kit);
    CalcEdit* numberEdit(QWidget* parent, const char* field);
    void addDrugPickColumns();
    void ActCloneDrugExecute();

    QList<QGridLayout*> m_grids;
    int m_drugColumn01 = -1;
    int m_drugColumn02 = -1;
};

} // namespace tenrod
