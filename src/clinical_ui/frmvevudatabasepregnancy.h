// TFrmVevuDatabasePregnancy: the PMTCT page, one record per pregnancy of a patient
// followed in the mother-to-child programme: admission to the programme, the
// mother's ARV protocol, the outcome of the pregnancy and the children born, each
// child being a registered patient of its own linked to this pregnancy.
#pragma once

#include "clinical_ui/frmvevudatabaseepisode.h"

class TFrameDatabaseLink;
class TRxDbEditCalc;

class TFrmVevuDatabasePregnancy : public TFrmVevuDatabaseEpisode
{
    Q_OBJECT
public:
    explicit TFrmVevuDatabasePregnancy(QWidget* parent = nullptr);

    QLabel* LblSectionMother = nullptr;
    QLabel* LblSectionAdmission = nullptr;
    QLabel* LblSectionOutcome = nullptr;
    QLabel* LblSectionChildren = nullptr;

    TRxDbOptionGroup* OptReferredBY = nullptr;
    TRxDbEditDate* EdtDateReferredBy = nullptr;
    TRxDbEditDate* EdtDateIssueExpected = nullptr;
    TRxDbOptionGroup* OptTreatment = nullptr;
    TRxDbEditDate* EdtDateTreatment = nullptr;
    TRxDbEditDate* EdtDateIssue = nullptr;
    TRxDbEditCalc* EdtCalcBabieBorn = nullptr;
    TRxDbEditCalc* EdtCalcBabieAlive = nullptr;
    QLabel* LblBabieBorn = nullptr;
    QLabel* LblBabieAlive = nullptr;
    TRxDbOptionGroup* OptType = nullptr;
    TRxDbOptionGroup* OptMaternity = nullptr;
    TRxDbOptionGroup* OptFeeding = nullptr;

    // The babies of the pregnancy, with "New" and "Delete" beside the section title
    // (the frame's append and delete actions) and the note on entering a baby.
    TFrameDatabaseLink* FrameDatabaseLinkBabies = nullptr;
    QLabel* LblBabiesNew = nullptr;
    QLabel* LblBabiesDelete = nullptr;
    QLabel* LblBabiesNote = nullptr;

private:
    void addChildren();
};
