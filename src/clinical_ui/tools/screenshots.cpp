// Screenshot driver: shows the real main window, its Data root and the about box
// in English and French on the current display and saves one PNG of each; then, on
// a generated cohort, the header's patient seek on the first clinical record page.
// Run by scripts/screenshots under Xvfb; message boxes are recorded, not shown.
#include "app/dialogs.h"
#include "clinical/dmdata.h"
#include "clinical_ui/frmvevumdi.h"
#include "language/dmtranslateroot.h"
#include "tools/cohort.h"
#include "ui/frmdialogabout.h"
#include "ui/pageregistry.h"
#include "ui/rxprmlistbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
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

bool shootLanguage(TFrmVevuMDI* window, const QString& folder, const QString& suffix)
{
    bool ok = true;
    const QRect area = window->frameGeometry();
    window->SelectPageRoot(window->ActPageRootContent);
    settle();
    ok &= save(folder, QStringLiteral("home-") + suffix, area);

    window->ActPageRootData->trigger();
    settle();
    ok &= save(folder, QStringLiteral("data-") + suffix, area);

    // The File menu opened over the Data root.
    window->MnuFile->popup(window->MenuBar->mapToGlobal(
        window->MenuBar->actionGeometry(window->MnuFile->menuAction()).bottomLeft()));
    settle();
    ok &= save(folder, QStringLiteral("menu-file-") + suffix, area);
    window->MnuFile->hide();

    window->SelectPageRoot(window->ActPageRootContent);
    auto* about = TFrmRoot::create<TFrmDialogAbout>(window);
    about->show();
    about->move(window->geometry().center() - about->rect().center());
    settle();
    ok &= save(folder, QStringLiteral("about-") + suffix, area);
    about->close();
    delete about;
    settle(100);
    return ok;
}

// The header's search sentence on the first clinical record page that is registered:
// as shown, with a partial number being typed in place, and after the seek.
bool shootPatientSeek(TFrmVevuMDI* window, const QString& folder, const QString& suffix)
{
    TRxActionPageData* page = nullptr;
    for (TRxActionPageData* a : {window->ActPageDataPatient, window->ActPageDataFollowUp,
                                 window->ActPageDataFollowUpTb, window->ActPageDataPregnancy}) {
        if (tenrod::FindPageClass(a->PageForm)) {
            page = a;
            break;
        }
    }
    if (!page) {
        std::fprintf(stderr, "no clinical record page registered: no seek pictures\n");
        return true;
    }
    bool ok = true;
    const QRect area = window->frameGeometry();
    window->ActPageRootData->trigger();
    window->SelectPage(page);
    settle();
    ok &= save(folder, QStringLiteral("seek-") + suffix, area);
    TRxPrmListBox* box = window->PrmListBox;
    if (box->Items(0).isEmpty()) {
        std::fprintf(stderr, "the page %s shows no search sentence\n", qPrintable(page->PageForm));
        return false;
    }
    auto* edit = qobject_cast<QLineEdit*>(box->EditItem(box->Items(0).first()));
    if (!edit)
        return false;
    edit->setText(QStringLiteral("DEMO-00004"));
    settle();
    ok &= save(folder, QStringLiteral("seek-typing-") + suffix, area);
    box->FinishEdit(true);
    settle();
    ok &= save(folder, QStringLiteral("seek-found-") + suffix, area);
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

    // Boxes (such as "class ... is not registered" for pages still to come) are
    // recorded and listed instead of blocking the run.
    tenrod::ScriptedDialogService dialogs;
    bool ok = true;
    {
        TDmTranslateRoot translateRoot;
        TDmData data;
        translateRoot.LangDispatcher()->setActiveLanguage(1);
        std::unique_ptr<TFrmVevuMDI> window(TFrmRoot::create<TFrmVevuMDI>());
        window->resize(1100, 720);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        settle(800);
        ok &= shootLanguage(window.get(), folder, QStringLiteral("en"));
        translateRoot.LangDispatcher()->setActiveLanguage(2);
        settle();
        ok &= shootLanguage(window.get(), folder, QStringLiteral("fr"));
        translateRoot.LangDispatcher()->setActiveLanguage(1);
        settle();

        // A fictional cohort in a folder of its own, opened as the user would.
        const QString cohort = QDir(folder).filePath(QStringLiteral("seek-cohort.tenrod"));
        QFile::remove(cohort);
        tenrod::demo::createCohortFile(data, cohort, {.patients = 120, .seed = 5});
        data.DAODatabase()->setConnected(false);
        window->openRecent(cohort);
        settle();
        ok &= shootPatientSeek(window.get(), folder, QStringLiteral("en"));
        window->SelectPageRoot(window->ActPageRootContent);
        data.DAODatabase()->setConnected(false);
        QFile::remove(cohort);
        window->hide();
    }
    for (const auto& m : dialogs.messages)
        std::fprintf(stderr, "box [%s]: %s\n", qPrintable(tenrod::kindName(m.kind)),
                     qPrintable(m.text));
    return ok ? 0 : 1;
}
