// TuberculosisPage: the tuberculosis page, one record per TB episode of a
// patient: how the TB was found (samples, X-ray, case definition, type and site),
// the treatment (regimen, dates, supervision) and its outcome. No detail lists.
#pragma once

#include "clinical_ui/episodepage.h"

namespace tenrod {

class TuberculosisPage : public EpisodePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabaseFollowUpTb")
public:
    explicit TuberculosisPage(QWidget* parent = nullptr);

    QLabel* LblSectionPatient = nullptr;
    QLabel* LblSectionTuberculosis = nullptr;
    QLabel* LblSectionTreatment = nullptr;

    CodeComboBox* EdtImageAFBSearch = nullptr;
    CodeComboBox* EdtImageAFB = nullptr;
    CodeComboBox* EdtImageCulture = nullptr;
    CodeComboBox* EdtImageCase = nullptr;
    CodeComboBox* EdtImageXRay = nullptr;
    CodeComboBox* EdtImageTbType = nullptr;
    CodeComboBox* EdtImageTbTypeExtra = nullptr;
    LookupComboBox* LookupReferenceRegime = nullptr;
    DateEdit* EdtDateTreatmentFrom = nullptr;
    DateEdit* EdtDateTreatmentTo = nullptr;
    CodeComboBox* EdtImageSAT = nullptr;
    CodeComboBox* EdtImageDOT = nullptr;
    CodeComboBox* EdtImageIntermittent = nullptr;
    CodeComboBox* EdtImageOutcome = nullptr;
};

} // namespace tenrod
