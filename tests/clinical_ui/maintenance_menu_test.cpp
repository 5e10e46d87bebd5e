// The clinical main window's database actions: their menus, texts and database, and a
// new database backed up and restored through them.
#include "clinical_ui/clinicalmainwindow.h"

#include "app/dialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "clinical/clinicaldatamodule.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "ui/databaseactions.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>

#include <memory>

using namespace tenrod;

namespace {

// Each test gets a new window in English and the database path as found; TearDown destroys the
// window first, then closes the database and restores that path.
class MainWindowDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        previousPath = data.DAODatabase()->Path();
        window.reset(Form::create<ClinicalMainWindow>());
    }
    // The recorded path outlives the window: the other tests start without a database.
    void TearDown() override
    {
        window.reset();
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    // Every action reachable through the menu bar.
    QList<QAction*> menuActions() const
    {
        // Walks the menu bar depth first, listing each action before its submenu's actions;
        // std::function is used because a lambda cannot call itself by name.
        QList<QAction*> out;
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
            for (QAction* a : actions) {
                out << a;
                if (a->menu())
                    walk(a->menu()->actions());
            }
        };
        walk(window->MenuBar->actions());
        return out;
    }
    // Keeps only the message texts, dropping their kinds, so a whole sequence can be compared with
    // one QStringList.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages)
            out << m.text;
        return out;
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    std::unique_ptr<ClinicalMainWindow> window;
    QString previousPath;
};

} // namespace

TEST_F(MainWindowDatabase, ActionsCarryTheClinicalTextsAndTheDatabase)
{
    // Expected caption, end and error messages (empty where none is set), and whether the action
    // is reachable through the menu bar.
    struct Case
    {
        DatabaseAction* action;
        QString caption, end, error;
        bool inMenu;
    };
    const QList<Case> cases{
        {window->ActFileDbNew, "&New database...", "Creation of database completed.",
         "Creation of database fail for a unknow reason.", true},
        {window->ActFileDbOpen, "&Open...", "", "Open of database fail for a unknow reason.", true},
        {window->ActFileDbClose, "&Close", "", "", true},
        {window->ActFileDbBackup, "&Backup database with compressing...",
         "Backup of database completed.", "Backup of database fail for a unknow reason.", true},
        {window->ActFileDbRestore, "&Restore compressed database...",
         "Restore of database completed.", "Restore of database fail for a unknow reason.", true},
        {window->ActFileDbCompact, "&Compact database", "Compact of database ended.",
         "Compact of database fail for a unknow reason.", true},
        {window->ActFileDbImport, "Import database v1.2...", "Import of database completed.",
         "Import of database fail for a unknow reason.", false},
        {window->ActFileDbCheck, "C&heck database", "", "", true},
        {window->ActFileDbExport, "&Export...", "", "", false},
        {window->ActFileDbExportDrug, "Export user-drugs ...", "", "", false},
    };
    const QList<QAction*> inMenus = menuActions();
    for (const Case& c : cases) {
        ASSERT_NE(c.action, nullptr);
        SCOPED_TRACE(c.action->objectName().toStdString());
        EXPECT_EQ(c.action->text(), c.caption);
        EXPECT_EQ(c.action->MessageEnd, c.end);
        EXPECT_EQ(c.action->MessageError, c.error);
        EXPECT_EQ(c.action->database(), data.DAODatabase());
        EXPECT_EQ(c.action->ProgressModule(), &data);
        // Import, export and drug export are held by the window but are not in any menu.
        EXPECT_EQ(inMenus.contains(c.action), c.inMenu);
    }
    // Version belongs to ImportDatabaseAction only, hence the cast.
    EXPECT_EQ(qobject_cast<ImportDatabaseAction*>(window->ActFileDbImport)->Version, "1.2");
    EXPECT_EQ(window->ActFileDbNew->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(window->ActFileDbOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window->ActFileDbBackup->toolTip(), "Backup database with compressing");
    EXPECT_EQ(window->databaseAction(ShellWindow::DbAction::Backup), window->ActFileDbBackup);

    // Separators are kept as "-" and hidden actions dropped, so the expected list is what a user
    // sees in the Database tools submenu.
    QStringList tools;
    for (QAction* a : window->MnuDatabaseTools->actions()) {
        if (a->isSeparator())
            tools << "-";
        else if (a->isVisible())
            tools << a->text();
    }
    EXPECT_EQ(tools, (QStringList{"&Backup database with compressing...",
                                  "&Restore compressed database...", "-", "&Compact database",
                                  "C&heck database"}));
    // No database yet: only new, open and restore can run.
    for (const Case& c : cases) {
        // Update is called before isEnabled is read, so the state is that of the unconnected
        // database.
        c.action->Update();
        EXPECT_EQ(c.action->isEnabled(), c.action == window->ActFileDbNew ||
                                             c.action == window->ActFileDbOpen ||
                                             c.action == window->ActFileDbRestore)
            << c.action->objectName().toStdString();
    }
}

TEST_F(MainWindowDatabase, NewBackupAndRestoreThroughTheMenus)
{
    // The backup needs the 7zz executable on the path; without it the test fails with the package
    // name instead of skipping.
    ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
    const QString dir = test::freshFolder("window");
    const QString file = dir + "/site.tenrod";
    // With spanning on, the archive is written in volumes, so the backup below is found as
    // backup.7z.001.
    writeSetting("Backup", "Span", "1");
    writeSetting("Backup", "Span Size", "500");

    // queueFile answers the next file dialog with this path.
    dialogs.queueFile(file);
    window->ActFileDbNew->trigger();
    EXPECT_EQ(texts(), QStringList{"Creation of database completed."});
    ASSERT_TRUE(data.DAODatabase()->Connected());
    EXPECT_EQ(window->RecentDatabases().value(0), file);
    EXPECT_TRUE(window->ActFileDbBackup->isEnabled());

    // Messages are cleared between steps so each step expects exactly its own one message.
    dialogs.clear();
    const QString archives = test::freshFolder("archives");
    dialogs.queueFile(archives + "/backup.7z");
    window->ActFileDbBackup->trigger();
    EXPECT_EQ(texts(), QStringList{"Backup of database completed."});
    EXPECT_TRUE(QFileInfo::exists(archives + "/backup.7z.001"));
    EXPECT_TRUE(data.DAODatabase()->Connected());

    dialogs.clear();
    // The restore is given the first volume, not the base archive name.
    dialogs.queueFile(archives + "/backup.7z.001");
    window->ActFileDbRestore->trigger();
    EXPECT_EQ(texts(), QStringList{"Restore of database completed."});
    ASSERT_TRUE(data.DAODatabase()->Connected());
    // The restored database lands beside the archive under the created file's name, and becomes
    // first in the recent list with the created file second.
    EXPECT_EQ(data.DAODatabase()->Path(), archives + "/site.tenrod");
    EXPECT_EQ(window->RecentDatabases().value(0), archives + "/site.tenrod");
    EXPECT_EQ(window->RecentDatabases().value(1), file);
}

TEST_F(MainWindowDatabase, CheckSaysWhetherTheOpenFileIsSound)
{
    const QString file = test::freshFolder("check") + "/site.tenrod";
    dialogs.queueFile(file);
    window->ActFileDbNew->trigger();
    ASSERT_TRUE(data.DAODatabase()->Connected());
    // Update runs before the check of isEnabled, since the state read is the one last computed.
    window->ActFileDbCheck->Update();
    ASSERT_TRUE(window->ActFileDbCheck->isEnabled());

    dialogs.clear();
    window->ActFileDbCheck->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].text,
              "The database file " + file + " is sound: every page and index was checked.");
    EXPECT_TRUE(data.DAODatabase()->Connected());

    // A page near the end overwritten, as a failing disk does.
    data.DAODatabase()->setConnected(false);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Overwrites 1024 bytes with 0x5a, starting 3072 bytes before the end of the file.
        f.seek(f.size() - 3 * 1024);
        f.write(QByteArray(1024, '\x5a'));
    }
    // Reopening must still succeed: the damage is reported only by the check.
    data.DAODatabase()->setConnected(true);
    ASSERT_TRUE(data.DAODatabase()->Connected());
    dialogs.clear();
    window->ActFileDbCheck->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    // Only the prefix is fixed; the text after the colon is printed when it fails.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The database file " + file + " is damaged: "))
        << dialogs.messages[0].text.toStdString();
}
