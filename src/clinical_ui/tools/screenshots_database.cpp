// Screenshot driver of the database page: on a new database file, the list of drugs
// (list and form, English and French) and the diagnoses grouped by their code with
// the group counts and footers. Run by scripts/screenshots under Xvfb; message boxes
// are recorded, not shown.
#include "app/dialogs.h"
#include "clinical/dmdata.h"
#include "clinical_ui/frmvevudatabasereference.h"
#include "clinical_ui/frmvevumdi.h"
#include "language/dmtranslateroot.h"
#include "ui/rxfltbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

void settle(int ms = 400)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool save(const QString& folder, const QString& name, const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = shot.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

int columnOf(TRxDbTreeList* grid, const char* field)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->column(c)->field->FieldName() == QLatin1String(field))
            return c;
    return -1;
}

bool shootReference(TFrmVevuMDI* window, const QString& folder, const QString& suffix)
{
    bool ok = true;
    const QRect area = window->frameGeometry();
    // The Data root opens on the list of drugs (the clinical forms are not all there).
    window->ActPageRootData->LastPage = window->ActPageDataDrug;
    window->SelectPageRoot(window->ActPageRootData);
    window->SelectPage(window->ActPageDataDrug);
    settle();
    auto* page = qobject_cast<TFrmVevuDatabaseReference*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: the reference page is not shown\n");
        return false;
    }
    page->SetViewMode(TFrmCODatabase::vmList);
    page->DbTree->view()->setFocus();
    settle();
    ok &= save(folder, QStringLiteral("reference-list-") + suffix, area);
    page->ActViewForm->trigger();
    settle();
    ok &= save(folder, QStringLiteral("reference-form-") + suffix, area);
    page->ActViewList->trigger();
    settle(200);
    return ok;
}

bool shootGrouped(TFrmVevuMDI* window, TDmData& data, const QString& folder)
{
    const QRect area = window->frameGeometry();
    auto* page = qobject_cast<TFrmVevuDatabaseReference*>(window->ActiveOutlookPage());
    if (!page)
        return false;
    // The diagnoses: their codes ("A3:C3") gather several rows each.
    page->SetPageDataset(data.QrDiagnosis);
    page->SetViewMode(TFrmCODatabase::vmList);
    TRxDbTreeList* grid = page->DbTree;
    const int code = columnOf(grid, "FdsCode");
    if (code < 0 || !grid->GroupBy(code)) {
        std::fprintf(stderr, "FAILED: no grouping by code\n");
        return false;
    }
    grid->SetColumnSummary(columnOf(grid, "FdnValue"), ccMax);
    grid->FullExpand();
    grid->view()->setFocus();
    settle();
    const bool ok = save(folder, QStringLiteral("grid-grouped-en"), area);
    page->SetPageDataset(data.QrDrug);
    return ok;
}

// The diagnoses filtered by three conditions on two levels, with the filter box open,
// then the print preview of the list.
bool shootFilter(TFrmVevuMDI* window, TDmData& data, const QString& folder)
{
    const QRect area = window->frameGeometry();
    auto* page = qobject_cast<TFrmVevuDatabaseReference*>(window->ActiveOutlookPage());
    if (!page)
        return false;
    page->SetPageDataset(data.QrDiagnosis);
    page->SetViewMode(TFrmCODatabase::vmList);
    page->ActionsUpdate();
    page->ActFilterPanel->trigger();
    TRxFltBoxModel* box = page->FltBox->Model();
    QString text, number;
    for (const TRxFltField& f : box->Fields()) {
        if (f.Category == fcText && text.isEmpty())
            text = f.DataField;
        if ((f.Category == fcNumber || f.Category == fcCode) && number.isEmpty())
            number = f.DataField;
    }
    if (text.isEmpty() || number.isEmpty()) {
        std::fprintf(stderr, "FAILED: no text or number field to filter on\n");
        return false;
    }
    const auto firstTemplate = [box](const QString& field, const char* id) {
        for (const TRxFltTemplate* t : box->TemplatesFor(field))
            if (t->Id == QLatin1String(id))
                return t->Id;
        return box->TemplatesFor(field).value(0)->Id;
    };
    box->setConditions({
        {.Field = text,
         .Template = firstTemplate(text, "beginsWith"),
         .Values = {QStringLiteral("WS3")}},
        {.Join = fjOr,
         .Level = 1,
         .Field = text,
         .Template = firstTemplate(text, "contains"),
         .Values = {QStringLiteral("WS4")}},
        {.Join = fjAnd,
         .Level = 1,
         .Field = number,
         .Template = firstTemplate(number, "isNotEmpty"),
         .Values = {}},
    });
    page->FltBox->setCurrent(1);
    page->FltBox->setFocus();
    settle();
    bool ok = save(folder, QStringLiteral("filter-box-en"), area);

    // The preview of the whole list grouped by code.
    box->Clear();
    page->ActFilterPanel->trigger();
    TRxDbTreeList* grid = page->DbTree;
    grid->GroupBy(columnOf(grid, "FdsCode"));
    grid->FullExpand();
    page->ActionsUpdate();
    page->ActDataPrint->trigger();
    settle(800);
    if (auto* preview = page->findChild<QPrintPreviewDialog*>()) {
        preview->resize(900, 680);
        settle(600);
        ok &= save(folder, QStringLiteral("print-preview-en"), preview->frameGeometry());
        preview->close();
    } else {
        std::fprintf(stderr, "FAILED: no print preview\n");
        ok = false;
    }
    page->SetPageDataset(data.QrDrug);
    settle(200);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrod"));
    const QStringList args = QApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    tenrod::ScriptedDialogService dialogs;
    bool ok = true;
    {
        QTemporaryDir files;
        TDmTranslateRoot translateRoot;
        TDmData data;
        translateRoot.LangDispatcher()->setActiveLanguage(1);
        if (!data.DAODatabase()->CreateDatabaseFile(
                files.filePath(QStringLiteral("shots.tenrod")))) {
            std::fprintf(stderr, "FAILED: no database file\n");
            return 1;
        }
        std::unique_ptr<TFrmVevuMDI> window(TFrmRoot::create<TFrmVevuMDI>());
        window->resize(1100, 720);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        settle(800);
        ok &= shootReference(window.get(), folder, QStringLiteral("en"));
        ok &= shootGrouped(window.get(), data, folder);
        ok &= shootFilter(window.get(), data, folder);
        translateRoot.LangDispatcher()->setActiveLanguage(2);
        settle();
        ok &= shootReference(window.get(), folder, QStringLiteral("fr"));
        translateRoot.LangDispatcher()->setActiveLanguage(1);
        window->hide();
        window.reset();
        data.DAODatabase()->setConnected(false);
    }
    for (const auto& m : dialogs.messages)
        std::fprintf(stderr, "box [%s]: %s\n", qPrintable(tenrod::kindName(m.kind)),
                     qPrintable(m.text));
    return ok ? 0 : 1;
}
