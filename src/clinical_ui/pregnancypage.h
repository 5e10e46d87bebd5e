// PregnancyPage: the PMTCT page, one record per pregnancy of a patient
// followed in the mother-to-child programme: admission to the programme, the
// mother's ARV protocol, the outcome of the pregnancy and the children born, each
// child being a registered patient of its own linked to this pregnancy.
#pragma once

#include "clinical_ui/episodepage.h"

namespace tenrod {

class DetailFrame;
class CalcEdit;

class PregnancyPage : public EpisodePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabasePregnancy")
public:
    explicit PregnancyPage(QWidget* parent = nullptr);

    QLabel* LblSectionMother = nullptr;
    QLabel* LblSectionAdmission = nullptr;
    QLabel* LblSectionOutcome = nullptr;
    QLabel* LblSectionChildren = nullptr;

    OptionGroup* OptReferredBY = nullptr;
    DateEdit* EdtDateReferredBy = nullptr;
    DateEdit* EdtDateIssueExpected = nullptr;
    OptionGroup* OptTreatment = nullptr;
    DateEdit* EdtDateTreatment = nullptr;
    DateEdit* EdtDateIssue = nullptr;
    CalcEdit* EdtCalcBabieBorn = nullptr;
    CalcEdit* EdtCalcBabieAlive = nullptr;
    QLabel* LblBabieBorn = nullptr;
    QLabel* LblBabieAlive = nullptr;
    OptionGroup* OptType = nullptr;
    OptionGroup* OptMaternity = nullptr;
    OptionGroup* OptFeeding = nullptr;

    // The babies of the pregnancy, with "New" and "Delete" beside the section title
    // (the frame's append and delete actions) and the note on entering a baby.
    DetailFrame* FrameDatabaseLinkBabies = nullptr;
    QLabel* LblBabiesNew = nullptr;
    QLabel* LblBabiesDelete = nullptr;
    QLabel* LblBabiesNote = nullptr;

private:
    void addChildren();
    void restrictPatientLists();
};

} // namespace tenrod
