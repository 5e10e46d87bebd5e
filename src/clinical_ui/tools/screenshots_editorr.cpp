// Screenshot driver of the statistics console: on a generated cohort, the console
// after Connect and Run Program with the real R interpreter, in English and French.
// Run by scripts/screenshots under Xvfb; message boxes are recorded, not shown.
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/statisticspage.h"
#include "clinical_ui/tools/shotkit.h"
#include "language/languagemodule.h"
#include "tools/cohort.h"
#include "ui/codeeditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

using namespace tenrod;

namespace {

using shots::save;
using shots::settle;
// Waits until the console shows `needle` and rests at a prompt.
bool waitFor(StatisticsPage* page, const QString& needle, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    QString before;
    QElapsedTimer still;
    still.start();
    while (t.elapsed() < ms) {
        settle(100);
        const QString now = page->Memo->toPlainText();
        if (now != before) {
            before = now;
            still.restart();
        }
        if (now.contains(needle) && now.endsWith(QLatin1String("> ")) && still.elapsed() > 500)
            return true;
    }
    std::fprintf(stderr, "FAILED: the console never showed \"%s\":\n%s\n", qPrintable(needle),
                 qPrintable(page->Memo->toPlainText()));
    return false;
}

bool shootConsole(ClinicalMainWindow* window, const QString& folder, const QString& suffix,
                  const QString& reportEnd)
{
    window->SelectPageRoot(window->ActPageRootQuery);
    window->SelectPage(window->ActPageEditorR);
    settle();
    auto* page = qobject_cast<StatisticsPage*>(window->ActiveOutlookPage());
    if (!page) {
        std::fprintf(stderr, "FAILED: the console page is not shown\n");
        return false;
    }
    page->ActionsUpdate();
    page->ActRConnect->trigger();
    if (!waitFor(page, QStringLiteral("site.tenrod")))
        return false;
    page->ActRProgram->trigger();
    if (!waitFor(page, reportEnd))
        return false;
    // The start of the console (set-up, the command, the first tables), then its end
    // with the prompt waiting for the next command.
    page->Memo->setFocus();
    page->Memo->verticalScrollBar()->setValue(0);
    settle();
    bool ok = save(folder, QStringLiteral("console-start-") + suffix, window->frameGeometry());
    page->Memo->verticalScrollBar()->setValue(page->Memo->verticalScrollBar()->maximum());
    settle();
    ok &= save(folder, QStringLiteral("console-report-") + suffix, window->frameGeometry());
    page->ActRDisconnect->trigger();
    settle(600);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    using shots::Session;
    // The R package reads the database through the application's exporter.
    const QString exe = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    qputenv("TENROD_EXECUTABLE", QDir(exe).filePath(QStringLiteral("tenrod")).toLocal8Bit());
    return shots::run(
        argc, argv, QSize(1100, 760),
        [](Session& s) {
            const QString file = QDir(s.tempFolder).filePath(QStringLiteral("site.tenrod"));
            demo::createCohortFile(s.data, file, {.patients = 300, .seed = 3});
            if (!s.data.DAODatabase()->Connected()) {
                s.data.DAODatabase()->setPath(file);
                s.data.DAODatabase()->setConnected(true);
            }
            return s.data.DAODatabase()->Connected();
        },
        [](Session& s) {
            bool ok = shootConsole(s.window, s.folder, QStringLiteral("en"),
                                   QStringLiteral("The definitions are in the user guide"));
            s.setLanguage(Language::French);
            ok &= shootConsole(s.window, s.folder, QStringLiteral("fr"),
                               QStringLiteral("Les d\u00e9finitions sont dans le guide"));
            return ok;
        });
}
