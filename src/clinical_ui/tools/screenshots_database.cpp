// Screenshot driver of the database page: on a new database file, the list of drugs
// (list and form, English and French) and the diagnoses grouped by their code with
// the group counts and footers. Run by scripts/screenshots under Xvfb; message boxes
// are recorded, not shown.
#include "app/dialogs.h"
#include "clinical/dmdata.h"
#include "clinical_ui/frmvevudatabasereference.h"
#include "clinical_ui/frmvevumdi.h"
#include "language/dmtranslateroot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
