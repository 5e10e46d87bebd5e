// The clinical main window: start on the Home page, the Data tree, menus, the
// language switch of every visible text, the home page and the technical guide.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/homepage.h"

#include "app/dialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "clinical/clinicaldatamodule.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/testenv.h"
#include "ui/aboutdialog.h"
#include "ui/databaseactions.h"
#include "ui/qtdialogservice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <memory>

using namespace tenrod;

namespace {

// Each test starts with a new, activated window in English; messages from activation are kept in
// startMessages and cleared from the service, so tests see only their own.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        window.reset(Form::create<ClinicalMainWindow>());
        window->FormActivate();
        // No database is recorded on a first start: the component says so once.
        startMessages = dialogs.messages;
        dialogs.clear();
    }
    void TearDown() override
    {
        // The language is reset while the window still exists, then the window is destroyed.
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        window.reset();
    }

    // Null whenever the active page is not a HomePage.
    HomePage* home() const { return qobject_cast<HomePage*>(window->ActivePage()); }
    // Only top-level nodes, column 0; child nodes are not listed.
    QStringList treeTexts() const
    {
        QStringList out;
        for (int i = 0; i < window->tvwPage->topLevelItemCount(); ++i)
            out << window->tvwPage->topLevelItem(i)->text(0);
        return out;
    }
    // Separators always appear as "-"; with visibleOnly false, hidden actions are listed too, as
    // the Help menu test needs.
    static QStringList menuTexts(const QMenu* menu, bool visibleOnly = true)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out << "-";
            else if (a->isVisible() || !visibleOnly)
                out << a->text();
        }
        return out;
    }

    // Every text a user can see: labels, header buttons, menu titles and items
    // (submenus included), tree nodes and the status pane.
    QStringList visibleTexts() const
    {
        QStringList out;
        for (const QLabel* l : window->findChildren<QLabel*>()) {
            if (l->isVisibleTo(window.get()) && !l->text().isEmpty())
                out << l->text();
        }
        for (const QToolButton* b : window->findChildren<QToolButton*>()) {
            if (b->isVisibleTo(window.get()))
                out << b->text();
        }
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
            for (QAction* a : actions) {
                if (!a->isVisible() || a->isSeparator())
                    continue;
                out << a->text();
                if (a->menu())
                    walk(a->menu()->actions());
            }
        };
        walk(window->MenuBar->actions());
        out << treeTexts();
        return out;
    }

    ScriptedDialogService dialogs;
    QList<ScriptedDialogService::Message> startMessages;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    std::unique_ptr<ClinicalMainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, StartsOnTheHomePageWithoutDatabase)
{
    // The global pointer refers to the window just created.
    EXPECT_EQ(FrmVevuMDI, window.get());
    EXPECT_EQ(window->windowTitle(), "Korvalden Tenrod  v1.7.1.1661");
    EXPECT_EQ(window->CurrentPageRoot(), window->ActPageRootContent);
    EXPECT_EQ(window->CurrentPage(), window->ActPageContentHome);
    ASSERT_NE(home(), nullptr);
    EXPECT_EQ(home()->ContentIndex(), 0);
    EXPECT_EQ(window->LblPageTitle->text(), "Welcome to Tenrod");
    EXPECT_EQ(window->LblPageRoot->text(), "Home");
    EXPECT_EQ(treeTexts(), QStringList{"Home"});
    // idle is called before the status pane is read, as the pane is checked only after it.
    window->idle();
    EXPECT_EQ(window->PanStatus->text(), "Open or create new database...");
    ASSERT_EQ(startMessages.size(), 1);
    EXPECT_EQ(startMessages[0].kind, MsgKind::Warning);
    // The double space is where an empty path falls, since no database is recorded.
    EXPECT_EQ(startMessages[0].text, "The database file  don't exist.");

    // A later activation changes nothing and does not repeat the message.
    window->FormActivate();
    // Still only the home page.
    EXPECT_EQ(window->Pages().size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A server that does not answer: its error is shown once, not again when the window is
// activated after the box.
TEST_F(MainWindowTest, ADatabaseThatCannotBeOpenedIsSaidOnce)
{
    // A server location on the loopback address, queued for the open dialog.
    dialogs.queueLocation({.server = true, .fields = {"127.0.0.1", 1, "site", "clinic"}});
    window->ActFileDbOpen->trigger();
    // Activating after the trigger stands for the window regaining focus once the box closes.
    window->FormActivate();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("127.0.0.1"))
        << dialogs.messages[0].text.toStdString();
}

TEST_F(MainWindowTest, DataTreeListsTheFormsThenTheReferenceLists)
{
    dialogs.queueAnswer(MsgButton::No);
    window->ActPageRootData->trigger();
    EXPECT_EQ(treeTexts(),
              (QStringList{"Patient Form", "Follow-Up Form", "Tuberculosis Form ", "PMTCT Form", "",
                           "List of drugs", "List of intolerances", "List of locations",
                           "List of marital status", "List of modes of entry",
                           "List of geo. origins", "List of professions", "List of programmes",
                           "List of referreds", "List of TB regimens"}));
    EXPECT_EQ(window->LblPageRoot->text(), "Data");
    // The patient page opens first, without a database and without a message.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(window->CurrentPage(), window->ActPageDataPatient);

    window->ActPageRootQuery->trigger();
    EXPECT_EQ(treeTexts(),
              (QStringList{"Programme indicators", "Work lists", "Statistical software R",
                           "Data quality", "Possible duplicates"}));
    EXPECT_EQ(window->LblPageRoot->text(), "Reports and analyses");
    // The audit page joins them when the database offers it.
    window->ActPageAudit->setVisible(true);
    // The tree is rebuilt explicitly after the visibility change; the audit page is then sixth,
    // after the five reports.
    window->RebuildPageTree();
    EXPECT_EQ(treeTexts().value(5), "Audit trail");
}

TEST_F(MainWindowTest, PageActionsNameTheirFormsAndDatasets)
{
    const QList<PageAction*>& pages = window->ActionPages();
    // Exactly 22 page actions in a fixed order; indexes 0, 7 and 20 are pinned below.
    ASSERT_EQ(pages.size(), 22);
    EXPECT_EQ(pages[0], window->ActPageDataPatient);
    EXPECT_EQ(pages[7], window->ActPageContentHome);
    EXPECT_EQ(pages[20], window->ActPageDataRegimen);
    EXPECT_EQ(window->ActPageDataPatient->Dataset, "QrPatient");
    EXPECT_EQ(window->ActPageDataPatient->PageSort, 1);
    EXPECT_EQ(window->ActPageDataPregnancy->PageSort, 4);
    EXPECT_EQ(window->ActPageDataMaritalStatus->Dataset, "QrStatus");
    EXPECT_EQ(window->ActPageDataRegimen->Dataset, "QrRegime");
    EXPECT_EQ(window->ActPageDataDrug->PageForm, "CodeListPage");
    // The separator action has no form and is disabled.
    EXPECT_TRUE(window->ActPageDataSep->PageForm.isEmpty());
    EXPECT_FALSE(window->ActPageDataSep->isEnabled());
    EXPECT_EQ(window->ActPageContentHome->Categorie, "PageContent");
    EXPECT_EQ(window->ActPageEditorR->Categorie, "PageReport");
    EXPECT_EQ(window->ActPageEditorR->PageRoot, window->ActPageRootQuery);
    // Offered only on a server database (hidden, it is not in the reports' tree).
    EXPECT_EQ(window->ActPageAudit->Categorie, "PageReport");
    EXPECT_EQ(window->ActPageAudit->PageRoot, window->ActPageRootQuery);
    EXPECT_FALSE(window->ActPageAudit->isVisible());
    EXPECT_EQ(window->ActPageRootData->CaptionTree, "Choose a form");
    EXPECT_EQ(window->ActPageRootContent->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(window->ActPageRootData->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(window->ActPageRootQuery->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(MainWindowTest, MenusFollowTheClinicalLayout)
{
    QStringList bar;
    for (QAction* a : window->MenuBar->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&View", "&?"}));
    // "&Open..." is expected twice, as listed.
    EXPECT_EQ(
        menuTexts(window->MnuFile),
        (QStringList{"&New database...", "&Open...", "&Open...", "&Close", "-", "&Database tools",
                     "-", "&Options", "-", "Printer &Setup...", "-", "&Quit"}));
    EXPECT_EQ(menuTexts(window->MnuOptions),
              (QStringList{"Translate in &English", "Translate in &French"}));
    EXPECT_EQ(window->ActTranslateEnglish->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F10));
    EXPECT_EQ(window->ActTranslateFrench->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F11));
    EXPECT_EQ(window->ActFileExit->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
    // Help Topics and the Technical Guide are there but hidden.
    EXPECT_EQ(
        menuTexts(window->MnuHelp, false),
        (QStringList{"&Help Topics", "-", "Technical Guide", "-", "&Korvalden", "-", "&About..."}));
    EXPECT_FALSE(window->ActHelpContents->isVisible());
    EXPECT_FALSE(window->ActHelpLinkGuide->isVisible());
    // The View and Go to menus belong to the home page, not to the window.
    EXPECT_EQ(menuTexts(home()->MnuView),
              (QStringList{"&Go to...", "-", "T&oolbars", "Status &Bar"}));
    EXPECT_EQ(menuTexts(home()->MnuGoTo), (QStringList{"&Home", "-", "&Data"}));
    EXPECT_FALSE(window->MnuFile->actions().contains(window->ActOptFreeChildren));
}

TEST_F(MainWindowTest, TranslateInFrenchSwitchesEveryVisibleTextAtOnce)
{
    window->idle();
    const QStringList before = visibleTexts();
    EXPECT_TRUE(before.contains("Welcome to Tenrod"));
    EXPECT_TRUE(before.contains("Open or create new database..."));

    // The English texts that have a different French text must all be gone.
    const auto& store = TranslationStore::instance();
    // Only texts that differ between the languages are collected; a text the same in both may
    // rightly stay.
    QStringList english;
    const QList<const Form*> forms{window.get(), home()};
    for (const Form* form : forms) {
        for (const QString& key : form->translationKeys()) {
            const auto t = store.entry(key);
            if (t && t->english != t->french && !t->english.isEmpty())
                english << t->english;
        }
    }

    // Switched through the menu action, as a user does, while the window runs.
    window->ActTranslateFrench->trigger();
    window->idle();
    const QStringList after = visibleTexts();
    QStringList stillEnglish;
    for (const QString& text : after) {
        if (english.contains(text))
            stillEnglish << text;
    }
    EXPECT_TRUE(stillEnglish.isEmpty()) << qPrintable(stillEnglish.join(" | "));
    for (const char* expected : {"Bienvenue dans Tenrod", "Accueil", "&Fichier", "&Affichage",
                                 "Ouvrez ou créez une nouvelle base de données...", "&Données",
                                 "Rapports et analyses"}) {
        EXPECT_TRUE(after.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_TRUE(home()->LblWarning->text().startsWith("AVERTISSEMENT"));

    EXPECT_TRUE(window->ActTranslateFrench->isChecked());
    EXPECT_FALSE(window->ActTranslateEnglish->isChecked());
    // Exactly one message, the restart notice, and it is shown in French: SRestart equals the
    // store's French text.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, SRestart);
    EXPECT_FALSE(SRestart.isEmpty());
    EXPECT_EQ(SRestart, store.text("SRestart", Language::French));
}

TEST_F(MainWindowTest, EveryTextOfTheWindowsHasBothLanguages)
{
    std::unique_ptr<AboutDialog> about(Form::create<AboutDialog>());
    const auto& store = TranslationStore::instance();
    const QList<const Form*> forms{window.get(), home(), about.get()};
    for (const Form* form : forms) {
        // Two checks per form: no missing translations reported, and every key has a store entry
        // with a non-empty French text.
        EXPECT_TRUE(form->missingTranslations().isEmpty())
            << qPrintable(form->objectName()) << ": "
            << qPrintable(form->missingTranslations().join(", "));
        for (const QString& key : form->translationKeys()) {
            const auto t = store.entry(key);
            // ASSERT stops at the first missing key, since t is dereferenced on the next line.
            ASSERT_TRUE(t.has_value()) << qPrintable(key);
            EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
        }
    }
}

TEST_F(MainWindowTest, HomePageShowsTitleVersionDescriptionAndOpensHelp)
{
    HomePage* page = home();
    ASSERT_NE(page, nullptr);
    // Two spaces before the version, which shows only major and minor.
    EXPECT_EQ(page->LblTitle->text(), "Tenrod  v1.7");
    EXPECT_EQ(page->LblTitleSub->text(), applicationVersionRecord().fileDescription.toUpper());
    EXPECT_EQ(page->LblKorvalden->text(), "KORVALDEN");
    EXPECT_TRUE(page->LblWarning->text().startsWith("WARNING : This software may contain "
                                                    "confidential data."));
    EXPECT_TRUE(page->LblHelp->isHidden());
    EXPECT_FALSE(page->PanTitle->isHidden());

    ApplicationVersionInfo info;
    info.ProductName = "Tenrod";
    info.ProductVersion = "2.10.3";
    // 2.10.3 gives "v2.1", not "v2.10", as asserted.
    EXPECT_EQ(HomePage::titleText(info), "Tenrod  v2.1");

    // A click on the warning runs the hidden "Help Topics" action, which opens the
    // user guide installed beside the executable.
    QSignalSpy help(window->ActHelpContents, &QAction::triggered);
    QTest::mouseClick(page->LblWarning, Qt::LeftButton);
    EXPECT_EQ(help.count(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // openedDocuments records the path handed to the service.
    EXPECT_EQ(dialogs.openedDocuments, QStringList{helpFile()});
}

TEST_F(MainWindowTest, TechnicalGuideOpensOrSaysWhyNot)
{
    // The build puts the guide in Document/ beside the executable.
    window->ActHelpLinkGuide->trigger();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.openedDocuments, QStringList{ClinicalMainWindow::technicalGuideFile()});

    // No viewer: one warning.
    dialogs.clear();
    // documentsOpen false makes the service report that no document could be opened.
    dialogs.documentsOpen = false;
    window->ActHelpLinkGuide->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text,
              "Can't open technical guide. You need Acrobat Reader to open it. Install Acrobat.");

    // A missing guide: one message with its path, and no attempt to open it.
    dialogs.clear();
    // A fresh folder holds no guide; native separators match the path as shown in the message.
    const QString missing =
        QDir::toNativeSeparators(test::freshFolder() + "/Document/Technical Guide.pdf");
    window->OpenTechnicalGuide(missing);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].text,
              "Can't open technical guide. Path is '" + missing +
                  "'. Reinstall Tenrod or download last version on korvalden website.");
    EXPECT_TRUE(dialogs.openedDocuments.isEmpty());
}
