// Screenshot driver: shows the real main window, its Data root and the about box
// in English and French on the current display and saves one PNG of each; then, on
// a generated cohort, the header's patient seek on the first clinical record page.
// Run by scripts/screenshots under Xvfb; message boxes are recorded, not shown.
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/tools/shotkit.h"
#include "language/languagemodule.h"
#include "tools/cohort.h"
#include "ui/aboutdialog.h"
#include "ui/pageregistry.h"
#include "ui/paramlistbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <cstdio>

using namespace tenrod;

namespace {

using shots::save;
using shots::settle;
bool shootLanguage(ClinicalMainWindow* window, const QString& folder, const QString& suffix)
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
    auto* about = Form::create<AboutDialog>(window);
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
bool shootPatientSeek(ClinicalMainWindow* window, const QString& folder, const QString& suffix)
{
    DataPageAction* page = nullptr;
    for (DataPageAction* a : {window->ActPageDataPatient, window->ActPageDataFollowUp,
                              window->ActPageDataFollowUpTb, window->ActPageDataPregnancy}) {
        if (FindPageClass(a->PageForm)) {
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
    ParamListBox* box = window->PrmListBox;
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
    using shots::Session;
    return shots::run(argc, argv, QSize(1100, 720), {}, [](Session& s) {
        bool ok = shootLanguage(s.window, s.folder, QStringLiteral("en"));
        s.setLanguage(Language::French);
        ok &= shootLanguage(s.window, s.folder, QStringLiteral("fr"));
        s.setLanguage(Language::English);

        // A fictional cohort, opened as the user would.
        const QString cohort = QDir(s.tempFolder).filePath(QStringLiteral("seek-cohort.tenrod"));
        demo::createCohortFile(s.data, cohort, {.patients = 120, .seed = 5});
        s.data.DAODatabase()->setConnected(false);
        s.window->openRecent(cohort);
        settle();
        ok &= shootPatientSeek(s.window, s.folder, QStringLiteral("en"));
        s.window->SelectPageRoot(s.window->ActPageRootContent);
        return ok;
    });
}
