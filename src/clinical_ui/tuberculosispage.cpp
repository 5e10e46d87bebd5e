// TuberculosisPage: the TB episode form, laid out like the paper register.
#include "clinical_ui/tuberculosispage.h"

#include "ui/codecombobox.h"
#include "ui/dataeditors.h"

#include <QLabel>

namespace tenrod {

namespace {
using Choice = EpisodePage::Choice;
// Turns a UTF-8 literal into a QString; every visible text of the page passes through it.
QString T(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

// Builds the form from top to bottom: each section, then its editors, then their two columns, then
// the user data. finishLayout runs last. The text key is handed to EpisodePage.
TuberculosisPage::TuberculosisPage(QWidget* parent)
    : EpisodePage(QStringLiteral("FrmVevuDatabaseFollowUpTb"), parent)
{
    // The section label is kept in a member for later access.
    LblSectionPatient = addSection("LblSectionPatient", T("Patient Identification"));
    addPatientRow(T("&Patient :"));

    // Diagnosis: the left column the samples and the case, the right one the imaging
    // and the type of TB with its extra-pulmonary site.
    LblSectionTuberculosis = addSection("LblSectionTuberculosis", T("Tuberculosis"));
    // One choice list is shared by the AFB and culture combos, so both show the same labels and
    // store the same codes.
    const QList<Choice> exam = {
        {T("Positive"), 1}, {T("Negative"), 2}, {T("Not done"), 3}, {T("Not specified"), 99}};
    // Each choice pairs a label with the code stored in the named field. Codes need not be
    // contiguous: "Other" here is 2 and "Not specified" is 99.
    EdtImageAFBSearch = makeImageCombo(
        "FdnAFBSearch", {{T("Sputum"), 1}, {T("Other"), 2}, {T("Not specified"), 99}});
    EdtImageAFB = makeImageCombo("FdnAFB", exam);
    EdtImageCulture = makeImageCombo("FdnCulture", exam);
    EdtImageCase = makeImageCombo("FdnCase", {{T("New Case"), 1},
                                              {T("Relapse"), 2},
                                              {T("Treatment After Default"), 3},
                                              {T("Failure"), 4},
                                              {T("Transfer In"), 5},
                                              {T("Other"), 98},
                                              {T("Not Specified"), 99}});
    EdtImageXRay = makeImageCombo("FdnXRay", {{T("Suggestive XRay"), 1},
                                              {T("Not suggestive"), 2},
                                              {T("Not done"), 3},
                                              {T("Other"), 4},
                                              {T("Not specified"), 99}});
    EdtImageTbType = makeImageCombo(
        "FdnTbType",
        {{T("Pulmonary"), 1}, {T("Extra-Pulmonary"), 2}, {T("Both"), 3}, {T("Not specified"), 99}});
    EdtImageTbTypeExtra = makeImageCombo("FdnTbTypeExtra", {{T("Pleural effusion"), 1},
                                                            {T("Disseminated or miliary"), 2},
                                                            {T("Meningitis"), 3},
                                                            {T("Bones and joints"), 4},
                                                            {T("Genito-urinary"), 5},
                                                            {T("Lymph nodes"), 6},
                                                            {T("Ascite"), 7},
                                                            {T("Digestive tract"), 8},
                                                            {T("Pericardial effusion"), 9},
                                                            {T("Other"), 98},
                                                            {T("Not specified"), 99}});
    // The first list fills the left column and the second list fills the right one. Each entry
    // gives a label object name, a caption whose & marks the mnemonic letter, and the editor.
    addColumns({{"LblAFBSearch", T("&Sample for AFB search :"), EdtImageAFBSearch},
                {"LblAFB", T("Sputum &AFB :"), EdtImageAFB},
                {"LblCulture", T("&Culture :"), EdtImageCulture},
                {"LblCase", T("Case defi&nition :"), EdtImageCase}},
               {{"LblXRay", T("&XRay :"), EdtImageXRay},
                {"LblTbType", T("T&ype of TB:"), EdtImageTbType},
                {"LblTbTypeExtra", T("&EPTB: Site"), EdtImageTbTypeExtra}});

    // Treatment: regimen and dates on the left, supervision and outcome on the right.
    LblSectionTreatment = addSection("LblSectionTreatment", T("Treatment"));
    // Unlike the other editors, this lookup is built directly on PanEditDatamaster and bound by
    // field name.
    LookupReferenceRegime = bind(new LookupComboBox(PanEditDatamaster), "FdsReferenceRegime");
    LookupReferenceRegime->setMinimumWidth(230);
    // The lookup is appended to TabChain by hand, right after it is created.
    TabChain.append(LookupReferenceRegime);
    EdtDateTreatmentFrom = makeDate("FddTreatmentFrom");
    EdtDateTreatmentTo = makeDate("FddTreatmentTo");
    // Shared by SAT, DOT and Intermittent: No stores 0, Yes stores 1 and Not specified stores 99.
    const QList<Choice> yesNo = {{T("No"), 0}, {T("Yes"), 1}, {T("Not specified"), 99}};
    EdtImageSAT = makeImageCombo("FdbSAT", yesNo);
    EdtImageDOT = makeImageCombo("FdbDOT", yesNo);
    EdtImageIntermittent = makeImageCombo("FdnIntermittent", yesNo);
    // Value 8 was added later; it belongs after "Completed Treatment".
    EdtImageOutcome = makeImageCombo("FdnOutcome", {{T("Cured"), 1},
                                                    {T("Failure"), 2},
                                                    {T("Completed Treatment"), 3},
                                                    {T("Treatment stopped for toxicity"), 8},
                                                    {T("Defaulter"), 4},
                                                    {T("Dead"), 5},
                                                    {T("Transferred Out"), 6},
                                                    {T("Adapted to DST"), 7},
                                                    {T("Not specified"), 99}});
    // Regimen and dates go on the left; supervision and outcome go on the right.
    addColumns({{"LblRegime", T("&Regimen :"), LookupReferenceRegime},
                {"LblTreatmentFrom", T("Start of treat&ment :"), EdtDateTreatmentFrom},
                {"LblTreatmentTo", T("End o&f treatment :"), EdtDateTreatmentTo}},
               {{"LblSAT", T("SA&T :"), EdtImageSAT},
                {"LblDOT", T("&DOT :"), EdtImageDOT},
                {"LblIntermittent", T("&Intermittent :"), EdtImageIntermittent},
                {"LblOutcome", T("&Outcome :"), EdtImageOutcome}});

    // The caption, the label name and the key "FollowUpTb" for this page's free variables.
    addUserData(T("Free &Variables :"), QStringLiteral("LblFreeVarFollowUp"),
                QStringLiteral("FollowUpTb"));
    // Called after every section and editor has been added.
    finishLayout();
}

} // namespace tenrod
