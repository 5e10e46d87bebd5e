// Screenshot driver of the patient and follow-up pages: on a new database file with one
// demonstration patient and two visits, the main window at 1280×800 showing the patient
// form, its "Follow-up" tab and the follow-up form with each test sheet, in English and
// French, and each whole form drawn at full size. Run by scripts/screenshots under
// Xvfb; message boxes are recorded, not shown.
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/followuppage.h"
#include "clinical_ui/patientpage.h"
#include "clinical_ui/tools/shotkit.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "ui/detailframe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

using namespace tenrod;

namespace {

using shots::save;
using shots::settle;
// A patient with background, two visits (the second a hospitalisation) and drugs.
void demonstrationData(ClinicalDataModule& data)
{
    // The two lambdas below capture this database handle, so every lookup and insert in this
    // function goes to the same database.
    EngineDatabase* db = data.DAODatabase()->EngineDatabase();
    // Finds the key of the TbReference row with the given group and value. When no row matches it
    // returns an empty QVariant, and that becomes the bound link value.
    auto code = [db](const char* group, int value) {
        EngineStatement st = db->prepare(QStringLiteral(
            "SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v"));
        st.bind(QStringLiteral("g"), QString::fromLatin1(group));
        st.bind(QStringLiteral("v"), value);
        return st.next() ? st.value(0) : QVariant();
    };
    // Runs one statement with named parameters and returns the id of the row just inserted. Later
    // rows use that id as their link to this one.
    auto insert = [db](const char* sql, const EngineParams& params) {
        db->execute(QString::fromUtf8(sql), params);
        return db->lastInsertId();
    };
    // The patient row takes only literal values, so its parameter list is empty; its id links the
    // diagnosis, the drug and both visits.
    const qint64 patient = insert(
        "INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender, FddBirth, FdnHIV, FdnHIVTest, "
        "FddHIV, FdnWho, FdsComment) VALUES ('DEMO-0100', 'OTHER-7', 1, 31118, 1, 0, 40300, 2, "
        "'Demonstration record.')",
        {});
    insert("INSERT INTO TbPatientDiagnosis (FdxReferencePatient, FdxReferenceDiagnosis) VALUES "
           "(:p, :d)",
           {{QStringLiteral("p"), patient}, {QStringLiteral("d"), code("KDIA", 12)}});
    insert("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) VALUES (:p, :d)",
           {{QStringLiteral("p"), patient}, {QStringLiteral("d"), code("KDRG", 30)}});
    // The first visit's id is not kept, because no rows link to it.
    insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FddExamen, "
           "FdnLymphocyteCD4, FdnWho, FdrWeight) VALUES (:p, 0, 45300.25, 45299, 350, 2, 61.5)",
           {{QStringLiteral("p"), patient}});
    // The second visit's id is kept because the three drug rows below link to it.
    const qint64 visit =
        insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FdnDischarge, "
               "FddDischarge, FddExamen, FdrHemoglobinemia, FdnHIVChild, FdnHIVChildResult) "
               "VALUES (:p, 1, 45340.5, 4, 45347.75, 45341, 9.5, 3, 1)",
               {{QStringLiteral("p"), patient}});
    // Each pair is a drug value in group KDRG and its prescription number. Only drug 190 gets the
    // intolerance text "ABC"; the other two get an empty QVariant.
    for (auto [drug, prescription] : {std::pair{130, 1}, {190, 2}, {160, 5}})
        insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, "
               "FdnPrescription, FdsIntolerance01Drug) VALUES (:v, :d, :p, :i)",
               {{QStringLiteral("v"), visit},
                {QStringLiteral("d"), code("KDRG", drug)},
                {QStringLiteral("p"), prescription},
                {QStringLiteral("i"), drug == 190 ? QVariant(QStringLiteral("ABC")) : QVariant()}});
}

// Returns false at once when the active page is not a PatientPage. Otherwise it returns the AND of
// every save, so one failed picture makes the result false while the remaining pictures are still
// taken.
bool shootPatient(ClinicalMainWindow* window, const QString& folder, const QString& suffix)
{
    window->SelectPageRoot(window->ActPageRootData);
    window->SelectPage(window->ActPageDataPatient);
    // Lets events run for about 400 ms so the page switch is laid out and painted before the cast
    // and the grab.
    settle();
    auto* page = qobject_cast<PatientPage*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: the patient page is not shown\n");
        return false;
    }
    bool ok = true;
    page->SetViewMode(DatabasePage::ViewMode::Form);
    settle();
    ok &= save(window, folder, QStringLiteral("patient-form-") + suffix);
    // Grabbing the panel instead of the window draws the whole form at its own size, including the
    // parts scrolled out of view.
    ok &= save(page->PanEditDatamaster, folder, QStringLiteral("patient-form-full-") + suffix);
    // Scrolls until the panel's bottom edge, at y = its height, is in view, for the "end" picture.
    page->ScrollBoxDatamaster->ensureVisible(0, page->PanEditDatamaster->height(), 0, 0);
    settle();
    ok &= save(window, folder, QStringLiteral("patient-form-end-") + suffix);
    page->PageControl->setCurrentPage(page->TabDatadetailFollowUp);
    settle();
    ok &= save(window, folder, QStringLiteral("patient-followup-tab-") + suffix);
    // Puts the master tab back, so the next language round starts from the same tab.
    page->PageControl->setCurrentPage(page->TabDatamaster);
    return ok;
}

// Only changes the page, because it runs after shootPatient has already selected the data root.
bool shootFollowUp(ClinicalMainWindow* window, const QString& folder, const QString& suffix)
{
    window->SelectPage(window->ActPageDataFollowUp);
    settle();
    auto* page = qobject_cast<FollowUpPage*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: the follow-up page is not shown\n");
        return false;
    }
    bool ok = true;
    page->SetViewMode(DatabasePage::ViewMode::Form);
    // Shows the tests sheet before the first follow-up pictures.
    page->LnkTests->click();
    settle();
    ok &= save(window, folder, QStringLiteral("followup-form-") + suffix);
    ok &= save(page->PanEditDatamaster, folder, QStringLiteral("followup-form-full-") + suffix);
    // The second visit: a hospitalisation with drugs and the children's HIV test.
    page->ActDataSetNext->trigger();
    // Switches to the children's HIV test sheet, which the second visit fills in.
    page->LnkTestsChildren->click();
    settle();
    ok &= save(page->PanEditDatamaster, folder,
               QStringLiteral("followup-form-full-hivtests-") + suffix);
    // Margins of 0 scroll just far enough to bring the test pages into the viewport.
    page->ScrollBoxDatamaster->ensureWidgetVisible(page->PageTests, 0, 0);
    settle();
    ok &= save(window, folder, QStringLiteral("followup-hivtests-") + suffix);
    // The vertical margin of 40 leaves some space around the drug frame in the picture.
    page->ScrollBoxDatamaster->ensureWidgetVisible(page->FrameDatabaseLinkDrug, 0, 40);
    settle();
    ok &= save(window, folder, QStringLiteral("followup-drugs-") + suffix);
    // Restores the default sheet and the first record, so the list shot and the next language
    // round start where this one did.
    page->LnkTests->click();
    page->ActDataSetFirst->trigger();
    // The list and the form on one record: the list after "Last", then the form.
    page->SetViewMode(DatabasePage::ViewMode::List);
    settle();
    ok &= save(window, folder, QStringLiteral("followup-list-") + suffix);
    page->ActionsUpdate();
    page->ActDataSetLast->trigger();
    settle();
    ok &= save(window, folder, QStringLiteral("followup-list-last-") + suffix);
    page->SetViewMode(DatabasePage::ViewMode::Form);
    settle();
    ok &= save(window, folder, QStringLiteral("followup-form-last-") + suffix);
    // Back to the first record, so that in the next round Next again lands on the second visit.
    page->ActDataSetFirst->trigger();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    using shots::Session;
    // The window is 1280×800. The first lambda fills the database before the window opens; the
    // second takes the pictures.
    return shots::run(
        argc, argv, QSize(1280, 800),
        [](Session& s) {
            // When the file cannot be created, no demonstration data is inserted and the run
            // fails.
            if (!shots::createDatabase(s))
                return false;
            demonstrationData(s.data);
            return true;
        },
        [](Session& s) {
            bool ok = true;
            // The suffix goes into every file name, so the English and French rounds write
            // separate pictures.
            for (const auto& [language, suffix] :
                 {std::pair{Language::English, QStringLiteral("en")},
                  std::pair{Language::French, QStringLiteral("fr")}}) {
                // setLanguage also settles, so the retranslated texts are painted before the
                // shots.
                s.setLanguage(language);
                ok &= shootPatient(s.window, s.folder, suffix);
                ok &= shootFollowUp(s.window, s.folder, suffix);
            }
            return ok;
        });
}
