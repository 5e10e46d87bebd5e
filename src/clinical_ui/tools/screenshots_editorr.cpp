// Screenshot driver of the statistics console: on a generated cohort, the console
// after Connect and Run Program with the real R interpreter, in English and French.
// Run by scripts/screenshots under Xvfb; message boxes are recorded, not shown.
#include "app/dialogs.h"
#include "clinical/dmdata.h"
#include "clinical_ui/frmvevueditorr.h"
#include "clinical_ui/frmvevumdi.h"
#include "language/dmtranslateroot.h"
#include "tools/cohort.h"
#include "ui/rxcodeeditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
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

// Waits until the console shows `needle` and rests at a prompt.
bool waitFor(TFrmVevuEditorR* page, const QString& needle, int ms = 60000)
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

bool shootConsole(TFrmVevuMDI* window, const QString& folder, const QString& suffix,
                  const QString& reportEnd)
{
    window->SelectPageRoot(window->ActPageRootQuery);
    window->SelectPage(window->ActPageEditorR);
    settle();
    auto* page = qobject_cast<TFrmVevuEditorR*>(window->ActiveOutlookPage());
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrod"));
    const QStringList args = QApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    // The R package reads the database through the application's exporter.
    qputenv(
        "TENROD_EXECUTABLE",
        QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("tenrod")).toLocal8Bit());

    tenrod::ScriptedDialogService dialogs;
    bool ok = true;
    {
        QTemporaryDir files;
        TDmTranslateRoot translateRoot;
        TDmData data;
        translateRoot.LangDispatcher()->setActiveLanguage(1);
        const QString file = files.filePath(QStringLiteral("site.tenrod"));
        tenrod::demo::createCohortFile(data, file, {.patients = 300, .seed = 3});
        if (!data.DAODatabase()->Connected()) {
            data.DAODatabase()->setPath(file);
            data.DAODatabase()->setConnected(true);
        }
        std::unique_ptr<TFrmVevuMDI> window(TFrmRoot::create<TFrmVevuMDI>());
        window->resize(1100, 760);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        settle(800);
        ok &= shootConsole(window.get(), folder, QStringLiteral("en"),
                           QStringLiteral("8. Lost to follow-up"));
        translateRoot.LangDispatcher()->setActiveLanguage(2);
        settle();
        ok &= shootConsole(window.get(), folder, QStringLiteral("fr"), QStringLiteral("8. "));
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
