// TFrmVevuDatabaseFollowUpTb: the tuberculosis page, one record per TB episode of a
// patient: how the TB was found (samples, X-ray, case definition, type and site),
// the treatment (regimen, dates, supervision) and its outcome. No detail lists.
#pragma once

#include "clinical_ui/frmvevudatabaseepisode.h"

class TFrmVevuDatabaseFollowUpTb : public TFrmVevuDatabaseEpisode
{
    Q_OBJECT
public:
    explicit TFrmVevuDatabaseFollowUpTb(QWidget* parent = nullptr);

    QLabel* LblSectionPatient = nullptr;
    QLabel* LblSectionTuberculosis = nullptr;
    QLabel* LblSectionTreatment = nullptr;

    TRxDbImageCombo* EdtImageAFBSearch = nullptr;
    TRxDbImageCombo* EdtImageAFB = nullptr;
    TRxDbImageCombo* EdtImageCulture = nullptr;
    TRxDbImageCombo* EdtImageCase = nullptr;
    TRxDbImageCombo* EdtImageXRay = nullptr;
    TRxDbImageCombo* EdtImageTbType = nullptr;
    TRxDbImageCombo* EdtImageTbTypeExtra = nullptr;
    TRxDBLookupComboBox* LookupReferenceRegime = nullptr;
    TRxDbEditDate* EdtDateTreatmentFrom = nullptr;
    TRxDbEditDate* EdtDateTreatmentTo = nullptr;
    TRxDbImageCombo* EdtImageSAT = nullptr;
    TRxDbImageCombo* EdtImageDOT = nullptr;
    TRxDbImageCombo* EdtImageIntermittent = nullptr;
    TRxDbImageCombo* EdtImageOutcome = nullptr;
};
