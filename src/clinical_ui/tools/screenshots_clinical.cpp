// Screenshot driver of the tuberculosis and PMTCT forms: on a new database file with
// a mother, her baby (a patient of its own), a TB episode and a pregnancy, each form
// at 1280×800 in English and French, top and bottom of the form. Run by
// scripts/screenshots under Xvfb; message boxes are recorded, not shown.
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/pregnancypage.h"
#include "clinical_ui/tools/shotkit.h"
#include "clinical_ui/tuberculosispage.h"
#include "database/engine.h"
#include "language/languagemodule.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

using namespace tenrod;

namespace {

using shots::save;
using shots::settle;
// A mother, her baby, one TB episode and one pregnancy with that baby.
void fill(EngineDatabase& db)
{
    using P = EngineParams;
    // Inserts one patient and returns its key from lastInsertId, read straight after the insert so
    // that it is this row's key.
    auto patient = [&db](const char* id, const char* other, int gender) {
        db.execute(QStringLiteral("INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender) "
                                  "VALUES (:id, :other, :g)"),
                   P{{QStringLiteral("id"), QString::fromLatin1(id)},
                     {QStringLiteral("other"), QString::fromLatin1(other)},
                     {QStringLiteral("g"), gender}});
        return db.lastInsertId();
    };
    // The mother and the baby are two separate patients; their keys link the episode, the
    // pregnancy and the baby record below.
    const qint64 mother = patient("KB-0412", "MAT-2291", 1);
    const qint64 baby = patient("KB-0977", "NN-0034", 0);
    // The regimen is the first KREG reference by FdnValue. When that group is empty, the episode
    // is stored with a null regimen instead of failing.
    EngineStatement regimens =
        db.prepare(QStringLiteral("SELECT FdxReference FROM TbReference WHERE FdsGroup = 'KREG' "
                                  "ORDER BY FdnValue"));
    const QVariant regimen = regimens.next() ? regimens.value(0) : QVariant();
    // Only the patient, the regimen and the start date are bound; every coded column takes a fixed
    // literal value.
    db.execute(QStringLiteral("INSERT INTO TbFollowUpTb (FdxReferencePatient, "
                              "FdxReferenceRegime, FddTreatmentFrom, FdnAFBSearch, FdnAFB, "
                              "FdnCulture, FdnCase, FdnXRay, FdnTbType, FdnTbTypeExtra, FdbSAT, "
                              "FdbDOT, FdnIntermittent, FdnOutcome, FdsVar1, FdsComment) VALUES "
                              "(:p, :r, :from, 1, 1, 3, 1, 1, 1, 99, 0, 1, 0, 8, 'GX+', "
                              "'Hepatitis at week 6: treatment stopped.')"),
               P{{QStringLiteral("p"), mother},
                 {QStringLiteral("r"), regimen},
                 {QStringLiteral("from"), QDate(2026, 3, 2)}});
    // The admission date is bound twice, as the referral date and as the treatment date.
    db.execute(QStringLiteral("INSERT INTO TbPregnancy (FdxReferencePatient, FdnReferredBy, "
                              "FddReferredBy, FddIssueExpected, FdnTreatment, FddTreatment, "
                              "FddIssue, FdnBabieBorn, FdnBabieAlive, FdnType, FdnMaternity, "
                              "FdnFeeding) VALUES (:p, 0, :adm, :exp, 4, :adm, :iss, 1, 1, 0, "
                              "0, 1)"),
               P{{QStringLiteral("p"), mother},
                 {QStringLiteral("adm"), QDate(2026, 1, 12)},
                 {QStringLiteral("exp"), QDate(2026, 5, 20)},
                 {QStringLiteral("iss"), QDate(2026, 5, 24)}});
    // lastInsertId here is the pregnancy just inserted, so this statement must follow that insert
    // with no other insert in between. The row links the pregnancy to the baby's own patient
    // record.
    db.execute(QStringLiteral("INSERT INTO TbBabies (FdxReferencePregnancy, "
                              "FdxReferencePatient, FdnARV, FdnARVDuration) VALUES (:g, :b, "
                              "1, 2)"),
               P{{QStringLiteral("g"), db.lastInsertId()}, {QStringLiteral("b"), baby}});
}

// Shows the action's page on the Data root in form view. It saves the top of the form and, when
// the form scrolls, also its bottom under the name with "-bottom".
bool shoot(ClinicalMainWindow* window, DataPageAction* action, const QString& folder,
           const QString& name)
{
    const QRect area = window->frameGeometry();
    window->SelectPageRoot(window->ActPageRootData);
    window->SelectPage(action);
    settle();
    // The active page must be a DatabasePage; any other page, or none, fails this shot before
    // anything is saved.
    auto* page = qobject_cast<DatabasePage*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: %s is not shown\n", qPrintable(name));
        return false;
    }
    page->SetViewMode(DatabasePage::ViewMode::Form);
    // Scrolls to the top first, so a position left by an earlier shot does not carry into this
    // one.
    page->ScrollBoxDatamaster->verticalScrollBar()->setValue(0);
    settle();
    bool ok = save(folder, name, area);
    QScrollBar* bar = page->ScrollBoxDatamaster->verticalScrollBar();
    // A form that fits shows no scroll range, so it gets no bottom picture. After the bottom shot
    // the scroll goes back to 0 for the next page or language.
    if (bar->maximum() > 0) {
        bar->setValue(bar->maximum());
        settle();
        ok &= save(folder, name + QStringLiteral("-bottom"), area);
        bar->setValue(0);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    using shots::Session;
    return shots::run(
        argc, argv, QSize(1280, 800),
        [](Session& s) {
            // When the database file cannot be created, the set-up returns false before any data
            // is filled in.
            if (!shots::createDatabase(s))
                return false;
            fill(*s.data.DAODatabase()->EngineDatabase());
            return true;
        },
        [](Session& s) {
            bool ok = true;
            // English comes first, then French, each giving a TB and a PMTCT picture. The loop
            // ends in French and does not switch back.
            for (const auto& [language, suffix] :
                 {std::pair{Language::English, QStringLiteral("en")},
                  std::pair{Language::French, QStringLiteral("fr")}}) {
                s.setLanguage(language);
                ok &= shoot(s.window, s.window->ActPageDataFollowUpTb, s.folder,
                            QStringLiteral("tb-form-") + suffix);
                ok &= shoot(s.window, s.window->ActPageDataPregnancy, s.folder,
                            QStringLiteral("pmtct-form-") + suffix);
            }
            // Every shot runs even after a failure; ok is false if any of them failed.
            return ok;
        });
}
