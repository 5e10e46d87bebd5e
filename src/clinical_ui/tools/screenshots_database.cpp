// Screenshot driver of the database page: on a new database file, the list of drugs
// (list and form, English and French) and the diagnoses grouped by their code with
// the group counts and footers. Run by scripts/screenshots under Xvfb; message boxes
// are recorded, not shown.
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/codelistpage.h"
#include "clinical_ui/tools/shotkit.h"
#include "language/languagemodule.h"
#include "ui/filterbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

using namespace tenrod;

namespace {

using shots::save;
using shots::settle;
// Finds the grid column bound to the field with this name, comparing exactly; returns -1 when no
// column is bound to it.
int columnOf(DataGrid* grid, const char* field)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->column(c)->field->FieldName() == QLatin1String(field))
            return c;
    return -1;
}

bool shootReference(ClinicalMainWindow* window, const QString& folder, const QString& suffix)
{
    bool ok = true;
    const QRect area = window->frameGeometry();
    // The Data root opens on the list of drugs (the clinical forms are not all there).
    window->ActPageRootData->LastPage = window->ActPageDataDrug;
    window->SelectPageRoot(window->ActPageRootData);
    window->SelectPage(window->ActPageDataDrug);
    settle();
    auto* page = qobject_cast<CodeListPage*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: the reference page is not shown\n");
        return false;
    }
    // The list is shot first, with focus in its tree view. The form is then reached through
    // ActViewForm, as a user would reach it.
    page->SetViewMode(DatabasePage::ViewMode::List);
    page->DbTree->view()->setFocus();
    settle();
    ok &= save(folder, QStringLiteral("reference-list-") + suffix, area);
    page->ActViewForm->trigger();
    settle();
    ok &= save(folder, QStringLiteral("reference-form-") + suffix, area);
    // Goes back to list view with a longer settle, so the page is in list mode for the grouped and
    // filter shots that reuse it.
    page->ActViewList->trigger();
    settle(200);
    return ok;
}

// Reuses the page that shootReference left active, so it must run after it. It switches that page
// to the diagnoses and back to the drugs at the end.
bool shootGrouped(ClinicalMainWindow* window, ClinicalDataModule& data, const QString& folder)
{
    const QRect area = window->frameGeometry();
    auto* page = qobject_cast<CodeListPage*>(window->ActiveOutlookPage());
    if (!page)
        return false;
    // The diagnoses: their codes ("A3:C3") gather several rows each.
    page->SetPageDataset(data.QrDiagnosis);
    page->SetViewMode(DatabasePage::ViewMode::List);
    DataGrid* grid = page->DbTree;
    const int code = columnOf(grid, "FdsCode");
    // Fails when the code column is missing or when GroupBy refuses it; in both cases no picture
    // is saved.
    if (code < 0 || !grid->GroupBy(code)) {
        std::fprintf(stderr, "FAILED: no grouping by code\n");
        return false;
    }
    // The group footers show the largest FdnValue of each group.
    grid->SetColumnSummary(columnOf(grid, "FdnValue"), ColumnCalc::Max);
    grid->FullExpand();
    grid->view()->setFocus();
    settle();
    const bool ok = save(folder, QStringLiteral("grid-grouped-en"), area);
    // The drugs go back on the page, so the next shot starts from the same dataset as before.
    page->SetPageDataset(data.QrDrug);
    return ok;
}

// The diagnoses filtered by three conditions on two levels, with the filter box open,
// then the print preview of the list.
bool shootFilter(ClinicalMainWindow* window, ClinicalDataModule& data, const QString& folder)
{
    const QRect area = window->frameGeometry();
    auto* page = qobject_cast<CodeListPage*>(window->ActiveOutlookPage());
    if (!page)
        return false;
    page->SetPageDataset(data.QrDiagnosis);
    page->SetViewMode(DatabasePage::ViewMode::List);
    page->ActionsUpdate();
    page->ActFilterPanel->trigger();
    FilterModel* box = page->FltBox->Model();
    QString text, number;
    // Keeps the first Text field and the first Number or Code field found; later fields of those
    // kinds are ignored.
    for (const FilterField& f : box->Fields()) {
        if (f.Category == FilterCategory::Text && text.isEmpty())
            text = f.DataField;
        if ((f.Category == FilterCategory::Number || f.Category == FilterCategory::Code) &&
            number.isEmpty())
            number = f.DataField;
    }
    if (text.isEmpty() || number.isEmpty()) {
        std::fprintf(stderr, "FAILED: no text or number field to filter on\n");
        return false;
    }
    // Returns the template with the wanted id, or else the field's first template when that id is
    // not offered for the field.
    const auto firstTemplate = [box](const QString& field, const char* id) {
        for (const FilterTemplate* t : box->TemplatesFor(field))
            if (t->Id == QLatin1String(id))
                return t->Id;
        return box->TemplatesFor(field).value(0)->Id;
    };
    // The first condition, begins with WS3, is at the top level. The two at level 1 follow:
    // contains WS4 joined by Or, then the number not empty joined by And.
    box->setConditions({
        {.Field = text,
         .Template = firstTemplate(text, "beginsWith"),
         .Values = {QStringLiteral("WS3")}},
        {.Join = FilterJoin::Or,
         .Level = 1,
         .Field = text,
         .Template = firstTemplate(text, "contains"),
         .Values = {QStringLiteral("WS4")}},
        {.Join = FilterJoin::And,
         .Level = 1,
         .Field = number,
         .Template = firstTemplate(number, "isNotEmpty"),
         .Values = {}},
    });
    // Selects the second condition, the first one at level 1.
    page->FltBox->setCurrent(1);
    page->FltBox->setFocus();
    settle();
    bool ok = save(folder, QStringLiteral("filter-box-en"), area);

    // The preview of the whole list grouped by code.
    box->Clear();
    page->ActFilterPanel->trigger();
    DataGrid* grid = page->DbTree;
    grid->GroupBy(columnOf(grid, "FdsCode"));
    grid->FullExpand();
    page->ActionsUpdate();
    // The print action is expected to open a QPrintPreviewDialog as a child of the page. It is
    // looked up after the settle, and when none is found the shot fails.
    page->ActDataPrint->trigger();
    settle(800);
    if (auto* preview = page->findChild<QPrintPreviewDialog*>()) {
        preview->resize(900, 680);
        settle(600);
        // This picture uses the dialog's own frame, not the main window's area, and is taken after
        // the dialog has been resized.
        ok &= save(folder, QStringLiteral("print-preview-en"), preview->frameGeometry());
        preview->close();
    } else {
        std::fprintf(stderr, "FAILED: no print preview\n");
        ok = false;
    }
    // The drugs go back on the page, so the French reference pass starts as the English one did.
    page->SetPageDataset(data.QrDrug);
    settle(200);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    using shots::Session;
    return shots::run(
        argc, argv, QSize(1100, 720), [](Session& s) { return shots::createDatabase(s); },
        [](Session& s) {
            // The English pass runs the reference, grouped and filter shots in that order, each on
            // the page the previous one left.
            bool ok = shootReference(s.window, s.folder, QStringLiteral("en"));
            ok &= shootGrouped(s.window, s.data, s.folder);
            ok &= shootFilter(s.window, s.data, s.folder);
            // The French pass repeats only the reference shots, so the grouped, filter and preview
            // pictures exist in English only.
            s.setLanguage(Language::French);
            ok &= shootReference(s.window, s.folder, QStringLiteral("fr"));
            return ok;
        });
}
