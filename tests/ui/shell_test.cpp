// The navigation shell: page roots, the tree, caching and freeing of pages, the
// leave-page hook, merged menus, the status pane, progress and recent databases.
#include "testshell.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "app/userstore.h"
#include "data/datamodule.h"
#include "language/languagemodule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTreeWidget>
#include <memory>

using namespace tenrod;

namespace {

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteAppSetting("MRU", QString());
        shell.reset(Form::create<TestShell>());
    }
    void TearDown() override
    {
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Chooses a node of the navigation tree as a click would.
    void choose(const QString& text)
    {
        const auto items = shell->tvwPage->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << qPrintable(text);
        shell->tvwPage->setCurrentItem(items.first());
    }
    QStringList treeTexts() const
    {
        QStringList out;
        for (int i = 0; i < shell->tvwPage->topLevelItemCount(); ++i)
            out << shell->tvwPage->topLevelItem(i)->text(0);
        return out;
    }
    QString focusedNode() const
    {
        auto* item = shell->tvwPage->currentItem();
        return item && item->isSelected() ? item->text(0) : QStringLiteral("<none>");
    }
    TestPageA* shown() const { return qobject_cast<TestPageA*>(shell->ActivePage()); }
    QStringList menuBarTitles() const
    {
        QStringList out;
        for (QAction* a : shell->MenuBar->actions())
            out << a->text();
        return out;
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    std::unique_ptr<TestShell> shell;
};

} // namespace

TEST_F(ShellTest, RootsListTheirPagesAndRememberTheLastOne)
{
    EXPECT_EQ(shell->LblPageRoot->text(), "no page");
    shell->SelectPageRoot(shell->ActPageRootData);
    EXPECT_EQ(treeTexts(),
              (QStringList{"Page A", "Page B", "", "Page B2", "Page B again", "Nowhere"}));
    EXPECT_EQ(shell->CurrentPage(), shell->pageA); // first node when the root is new
    EXPECT_EQ(focusedNode(), "Page A");
    EXPECT_EQ(shell->LblPageRoot->text(), "Data");
    EXPECT_EQ(shell->LblPageTitle->text(), "Page A");
    EXPECT_TRUE(shell->ActPageRootData->isChecked());

    choose("Page B");
    EXPECT_EQ(shown()->pageAction(), shell->pageB);
    shell->ActPageRootContent->trigger();
    EXPECT_EQ(treeTexts(), QStringList{"Home"});
    EXPECT_EQ(shell->LblPageTitle->text(), "Welcome");
    EXPECT_TRUE(shell->ActPageRootContent->isChecked());
    EXPECT_FALSE(shell->ActPageRootData->isChecked());

    shell->ActPageRootData->trigger();
    EXPECT_EQ(shell->CurrentPage(), shell->pageB); // not the first page
    EXPECT_EQ(focusedNode(), "Page B");
    EXPECT_EQ(shown()->pageAction(), shell->pageB);
}

TEST_F(ShellTest, PagesAreCachedReusedAndReChoosingTheShownPageDoesNothing)
{
    shell->SelectPageRoot(shell->ActPageRootData);
    TestPageA* a = shown();
    ASSERT_NE(a, nullptr);
    shell->SelectPage(shell->pageA);
    choose("Page A");
    EXPECT_EQ(a->asked, 0) << "re-choosing the shown page must not ask to leave it";
    EXPECT_EQ(shell->Pages().size(), 1);

    choose("Page B");
    TestPageA* b = shown();
    EXPECT_NE(b, a);
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(a->left, 1);
    choose("Page B again"); // same class: the form is re-pointed, not created again
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(b->pageAction(), shell->pageBAgain);
    EXPECT_EQ(shell->LblPageTitle->text(), "Page B again");
    choose("Page A");
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(shell->Pages().size(), 2);

    // A form of a derived class serves a request for its base class, not the reverse.
    choose("Page B2");
    TestPageA* b2 = shown();
    EXPECT_NE(b2, b);
    EXPECT_EQ(QString(b2->metaObject()->className()), "TestPageB2");
    EXPECT_EQ(shell->FindOrCreatePage("TestPageB"), b); // the first instance in order
    EXPECT_EQ(shell->FindOrCreatePage(""), nullptr);
}

TEST_F(ShellTest, SeparatorNodeBecomesCurrentWithoutChangingThePage)
{
    shell->SelectPageRoot(shell->ActPageRootData);
    choose("Page B");
    TestPageA* b = shown();
    choose("");
    EXPECT_EQ(shell->CurrentPage(), shell->sep);
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(b->pageAction(), shell->pageB);
    EXPECT_EQ(shell->LblPageTitle->text(), "Page B");
    EXPECT_EQ(b->left, 0) << "the page is still shown, so it is not left";
    shell->ActPageRootContent->trigger();
    shell->ActPageRootData->trigger();
    // The root comes back to the page really shown there, not to the separator.
    EXPECT_EQ(shell->CurrentPage(), shell->pageB);
    EXPECT_EQ(shown()->pageAction(), shell->pageB);
    EXPECT_EQ(focusedNode(), "Page B");
}

TEST_F(ShellTest, RefusedLeaveKeepsThePageRootAndTreeFocus)
{
    shell->SelectPageRoot(shell->ActPageRootData);
    shell->show();
    choose("Page B");
    TestPageA* b = shown();
    b->allowLeave = false;

    choose("Page A");
    EXPECT_EQ(shell->CurrentPage(), shell->pageB);
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(focusedNode(), "Page B") << "the focus goes back to the page still shown";

    shell->ActPageRootContent->trigger();
    EXPECT_EQ(shell->CurrentPageRoot(), shell->ActPageRootData);
    EXPECT_TRUE(shell->ActPageRootData->isChecked());
    EXPECT_EQ(treeTexts().size(), 6);

    // Closing asks too: the window stays open and keeps its pages.
    EXPECT_FALSE(shell->close());
    EXPECT_TRUE(shell->isVisible());
    b->allowLeave = true;
    EXPECT_TRUE(shell->close());
}

TEST_F(ShellTest, FreeChildrenGivesAFreshPageEachTime)
{
    shell->ActOptFreeChildren->trigger();
    ASSERT_TRUE(shell->FreeChildren);
    shell->ActionsUpdate();
    EXPECT_TRUE(shell->ActOptFreeChildren->isChecked());

    shell->SelectPageRoot(shell->ActPageRootData);
    QPointer<TestPageA> first = shown();
    choose("Page B");
    choose("Page A");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the old page form is freed";
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->pageAction(), shell->pageA);
    EXPECT_EQ(shell->Pages().size(), 1);
    EXPECT_EQ(shell->ClientArea->count(), 1);
}

TEST_F(ShellTest, UnregisteredClassIsReportedAndThePreviousPageStays)
{
    EXPECT_THROW(
        {
            try {
                shell->FindOrCreatePage("NowherePage");
            } catch (const Error& e) {
                EXPECT_EQ(e.message(), "class NowherePage is not registered");
                throw;
            }
        },
        Error);

    shell->SelectPageRoot(shell->ActPageRootData);
    shell->show();
    TestPageA* a = shown();
    dialogs.queueAnswer(MsgButton::No); // keep the window open
    choose("Nowhere");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    EXPECT_EQ(dialogs.messages[0].text, "class NowherePage is not registered\n\n" + SErrorUnknow);
    EXPECT_EQ(dialogs.messages[0].buttons, YesNo);
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(shell->CurrentPage(), shell->nowhere);
    EXPECT_TRUE(shell->isVisible());
}

TEST_F(ShellTest, PageMenusAreMergedWithHelpKeptLast)
{
    EXPECT_EQ(menuBarTitles(), (QStringList{"File", "&?"}));
    shell->SelectPageRoot(shell->ActPageRootData);
    EXPECT_EQ(menuBarTitles(), (QStringList{"File", "&View", "&?"}));
    TestPageA* a = shown();
    EXPECT_TRUE(a->MnuView->actions().contains(shell->ActViewBarStatut));
    const QList<QAction*> goTo = a->MnuGoTo->actions();
    ASSERT_EQ(goTo.size(), 3);
    EXPECT_EQ(goTo[0], shell->ActPageRootContent);
    EXPECT_TRUE(goTo[1]->isSeparator());
    EXPECT_EQ(goTo[2], shell->ActPageRootData);

    choose("Page B");
    choose("Page A");
    shell->ActPageRootContent->trigger();
    EXPECT_EQ(menuBarTitles(), (QStringList{"File", "&View", "&?"}));
    EXPECT_EQ(a->MnuGoTo->actions().size(), 3) << "items are added once";
    EXPECT_EQ(a->MnuView->actions().count(shell->ActViewBarStatut), 1);
}

TEST_F(ShellTest, StatusPaneShowsLongHintsWithALeadingBlankAndIdleText)
{
    shell->idle();
    EXPECT_EQ(shell->PanStatus->text(), "Open or create new database...");
    shell->connectedPath = "/data/site.tenrod";
    shell->idle();
    EXPECT_EQ(shell->PanStatus->text(), "Active database: /data/site.tenrod");

    const struct
    {
        QString hint;
        QString status;
    } cases[] = {
        {"Save|Save the record.", " Save the record."},
        {"Plain hint", " Plain hint"},
        {"Home|", " "},
    };
    for (const auto& c : cases) {
        Action action;
        action.setHint(c.hint);
        // A menu item under the mouse sends its status tip to the menu bar.
        action.showStatusText(shell->MenuBar);
        EXPECT_EQ(shell->PanStatus->text(), c.status) << qPrintable(c.hint);
        shell->idle();
        EXPECT_EQ(shell->PanStatus->text(), c.status) << "idle leaves a shown hint alone";
    }
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(shell->MenuBar, &leave);
    EXPECT_EQ(shell->PanStatus->text(), "Active database: /data/site.tenrod");
}

TEST_F(ShellTest, ProgressEventsDriveTheProgressBar)
{
    DataModule module("DmTest");
    shell->installProgress(&module);
    module.progressBegin("Exporting");
    EXPECT_FALSE(shell->PanProgressBar->isHidden());
    EXPECT_EQ(shell->PanProgressBar->value(), 0);
    EXPECT_EQ(shell->PanStatus->text(), "Exporting");
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    module.progress(42);
    EXPECT_EQ(shell->PanProgressBar->value(), 42);
    EXPECT_EQ(shell->PanStatus->text(), "Exporting");
    shell->idle();
    EXPECT_EQ(shell->PanStatus->text(), "Exporting") << "no idle text while working";
    module.progress(77, "Record 77");
    EXPECT_EQ(shell->PanStatus->text(), "Record 77");
    module.progressEnd();
    EXPECT_TRUE(shell->PanProgressBar->isHidden());
    EXPECT_EQ(shell->PanProgressBar->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ShellTest, RecentDatabasesKeepFourNewestFirstAndAreSavedOnClose)
{
    for (int i = 1; i <= 6; ++i)
        shell->AddRecentDatabase(QStringLiteral("/db/%1.tenrod").arg(i));
    EXPECT_EQ(shell->RecentDatabases(),
              (QStringList{"/db/6.tenrod", "/db/5.tenrod", "/db/4.tenrod", "/db/3.tenrod"}));
    shell->AddRecentDatabase("/db/4.tenrod");
    EXPECT_EQ(shell->RecentDatabases(),
              (QStringList{"/db/4.tenrod", "/db/6.tenrod", "/db/5.tenrod", "/db/3.tenrod"}));

    // Accepted database actions: new, open and restore add their path.
    shell->DatabaseActionAccepted(ShellWindow::DbAction::Compact, "/db/c.tenrod");
    shell->DatabaseActionAccepted(ShellWindow::DbAction::Restore, "/db/r.tenrod");
    EXPECT_EQ(shell->RecentDatabases().first(), "/db/r.tenrod");
    EXPECT_FALSE(shell->RecentDatabases().contains("/db/c.tenrod"));
    EXPECT_EQ(shell->RecentDatabases().size(), 4);

    // The menu lists them, then "Clear list"; a click opens the database.
    shell->SelectPageRoot(shell->ActPageRootData);
    emit shell->MnuMRU->aboutToShow();
    const QList<QAction*> entries = shell->MnuMRU->actions();
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[0]->text(), "&1 /db/r.tenrod");
    EXPECT_EQ(entries[5], shell->ActFileMRUClear);
    entries[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->opened, QStringList{"/db/4.tenrod"});
    EXPECT_EQ(shown()->databaseChanged, 1) << "the shown page re-binds";

    ASSERT_TRUE(shell->close());
    EXPECT_EQ(ReadAppSetting("MRU", QString()).toString(),
              "/db/r.tenrod\n/db/4.tenrod\n/db/6.tenrod\n/db/5.tenrod");

    // A hand-edited value with more lines is cut to four when read.
    WriteAppSetting("MRU", "/a\n/b\n\n/c\n/b\n/d\n/e\n/f");
    std::unique_ptr<TestShell> other(Form::create<TestShell>());
    EXPECT_EQ(other->RecentDatabases(), (QStringList{"/a", "/b", "/c", "/d"}));
    other->ActFileMRUClear->trigger();
    ASSERT_TRUE(other->close());
    EXPECT_EQ(ReadAppSetting("MRU", QString("unset")).toString(), "");
}

TEST_F(ShellTest, DatabaseActionsTakeTheirMenuSlots)
{
    auto make = [&](const char* text) {
        auto* a = new QAction(QString::fromLatin1(text), shell.get());
        return a;
    };
    using D = ShellWindow::DbAction;
    shell->SetDatabaseAction(D::Close, make("Close"));
    shell->SetDatabaseAction(D::New, make("New"));
    shell->SetDatabaseAction(D::Open, make("Open"));
    shell->SetDatabaseAction(D::Compact, make("Compact"));
    shell->SetDatabaseAction(D::Backup, make("Backup"));
    shell->SetDatabaseAction(D::Restore, make("Restore"));
    QAction* exportAction = make("Export");
    shell->SetDatabaseAction(D::Export, exportAction);

    auto visibleTexts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                out << "-";
            else if (a->isVisible())
                out << a->text();
        }
        return out;
    };
    EXPECT_EQ(visibleTexts(shell->MnuFile),
              (QStringList{"New", "Open", "&Open...", "Close", "-", "&Database tools", "-",
                           "Options", "-", "Printer &Setup...", "-", "Quit"}));
    EXPECT_EQ(visibleTexts(shell->MnuDatabaseTools),
              (QStringList{"Backup", "Restore", "-", "Compact"}));
    EXPECT_EQ(shell->databaseAction(D::Export), exportAction);
    EXPECT_TRUE(shell->actions().contains(exportAction)) << "its shortcut works without a menu";

    // Replacing an action takes the old one out of its menu.
    shell->SetDatabaseAction(D::Open, make("Open 2"));
    EXPECT_EQ(visibleTexts(shell->MnuFile).mid(0, 4),
              (QStringList{"New", "Open 2", "&Open...", "Close"}));
}

TEST_F(ShellTest, StatusBarActionAndLanguageActionsKeepTheirCheckMarks)
{
    shell->ActionsUpdate();
    EXPECT_TRUE(shell->ActViewBarStatut->isChecked());
    shell->ActViewBarStatut->trigger();
    EXPECT_TRUE(shell->StatusBar->isHidden());
    EXPECT_FALSE(shell->ActViewBarStatut->isChecked());
    shell->ActViewBarStatut->trigger();
    EXPECT_FALSE(shell->StatusBar->isHidden());
    EXPECT_TRUE(shell->ActViewBarStatut->isChecked());

    EXPECT_TRUE(shell->ActTranslateEnglish->isChecked());
    EXPECT_FALSE(shell->ActTranslateFrench->isChecked());
    shell->ActTranslateFrench->trigger();
    EXPECT_EQ(activeLanguage(), Language::French);
    EXPECT_FALSE(shell->ActTranslateEnglish->isChecked());
    EXPECT_TRUE(shell->ActTranslateFrench->isChecked());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, SRestart);
    EXPECT_EQ(shell->MnuFile->title(), "Fichier");
    EXPECT_EQ(shell->LblPageRoot->text(), "aucune page");

    shell->ActTranslateFrench->trigger(); // the check mark stays on the active language
    EXPECT_TRUE(shell->ActTranslateFrench->isChecked());
    shell->ActTranslateEnglish->trigger();
    EXPECT_EQ(activeLanguage(), Language::English);
    EXPECT_TRUE(shell->ActTranslateEnglish->isChecked());
    EXPECT_FALSE(shell->ActTranslateFrench->isChecked());
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 0).toInt(), 1);
}

TEST_F(ShellTest, ServerDatabasesAreListedAndShownWithoutPassword)
{
    shell->AddRecentDatabase("postgresql://ana:s3cret@db.example.org:5432/site");
    shell->AddRecentDatabase("/db/a.tenrod");
    EXPECT_EQ(shell->RecentDatabases(),
              (QStringList{"/db/a.tenrod", "postgresql://ana@db.example.org:5432/site"}));
    shell->SelectPageRoot(shell->ActPageRootData);
    emit shell->MnuMRU->aboutToShow();
    EXPECT_EQ(shell->MnuMRU->actions()[1]->text(), "&2 postgresql://ana@db.example.org:5432/site");
    ASSERT_TRUE(shell->close());
    EXPECT_FALSE(ReadAppSetting("MRU", QString()).toString().contains("s3cret"));
    // The status pane shows an address as it is, not as a file beside the working folder.
    EXPECT_EQ(ShellWindow::databaseShownAs("postgresql://ana:s3cret@/site?host=/run/pg"),
              "postgresql://ana@/site?host=/run/pg");
    EXPECT_EQ(ShellWindow::databaseShownAs("/db/a.tenrod"), "/db/a.tenrod");
}
