// The database actions' execution frame: enabling by the database, a cancelled dialog
// that runs OnAccept with no message, a failed safety copy that stops after its own
// message, completion and error texts, and the archiver's progress on the data module.
#include "ui/databaseactions.h"

#include "app/dialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "data/datamodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace tenrod;

namespace {

// Passed to setPassword in SetUp when the test database file is created.
const QString kPassword = QStringLiteral("Abc-123_xyz!Q7#pLm2w");

// On a failed open the EXPECT reports the path and the test goes on: the returned array is then
// empty, so a later comparison fails instead of crashing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Each test starts with a fresh folder holding site.tenrod, a new database with one TbPatient row,
// so patients() is 1 before any action runs.
class DatabaseActions : public ::testing::Test
{
protected:
    // The message and filter texts are assigned here so the tests can compare against them
    // literally, e.g. "Failed to Backup file %s." with %s filled with the database path.
    void SetUp() override
    {
        SSaveDbBackup = "Backup database (7z archives)";
        SOpenDbRestore = "Restore a database (7z archives)";
        SFilterZip = "Archive 7z (*.7z)|*.7z";
        SFilterAll = "All files (*.*)|*.*";
        SCompactFileError = "Failed to compact %s.";
        SBackupFileError = "Failed to Backup file %s.";
        writeSetting("Backup", "Span", "0");
        dir = test::freshFolder("actions");
        path = dir + "/site.tenrod";
        db = std::make_unique<Database>();
        db->setAliasName("Tenrod actions test");
        db->setPassword(kPassword);
        // ASSERT stops the test here if the file cannot be created; every later step needs it.
        ASSERT_TRUE(db->CreateDatabaseFile(path));
        db->EngineDatabase()->createTableDef(
            {.name = "TbPatient",
             .fields = {{.name = "FdxReference",
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = "FdsId", .type = ColumnType::Text, .size = 20}}});
        // This single row ('P-1') is the baseline that the restore checks count back to.
        db->EngineDatabase()->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-1')");
    }

    // Records the frame's events in order: B(eforeExecute), A(ccept), and the boxes.
    void watch(DatabaseAction& action)
    {
        // Attaching the database also drives isEnabled. Each call replaces the callbacks, so
        // reusing an action after watch() needs events cleared, not reconnected.
        action.SetDatabase(db.get());
        action.BeforeExecute = [this](DatabaseAction*) { events << "B"; };
        action.OnAccept = [this](DatabaseAction* a) {
            // The result is read at OnAccept time: "A+" when ExecuteResult() is true, "A-"
            // otherwise.
            events << (a->ExecuteResult() ? "A+" : "A-");
        };
        // MessageEnd and MessageError are the texts expected in frame() after a success ("done")
        // or a failure ("failed").
        action.MessageEnd = "done";
        action.MessageError = "failed";
    }
    QStringList frame() const
    {
        // The events come first and the message texts after, so {"B", "A+", "done"} checks each
        // group's order, not how events and boxes interleave.
        QStringList out = events;
        for (const auto& m : dialogs.messages)
            out << m.text;
        return out;
    }
    qint64 patients() const
    {
        // The count is queried through the engine directly, so the database must be connected when
        // this is called.
        auto st = db->EngineDatabase()->prepare("SELECT count(*) FROM TbPatient");
        st.next();
        return st.value(0).toLongLong();
    }

    // Records each message box (text and kind) and each file request, and answers file dialogs
    // from its queue (queueFile, queueFileCancel).
    ScriptedDialogService dialogs;
    std::unique_ptr<Database> db;
    QString dir;
    QString path;
    QStringList events;
};

} // namespace

// Each case pairs an action with whether it needs the database connected. Without a database every
// action is disabled and has no target. Attached to a connected database every action is enabled.
TEST_F(DatabaseActions, EnablingFollowsTheDatabase)
{
    struct Case
    {
        std::unique_ptr<DatabaseAction> action;
        bool needsConnection;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<NewDatabaseAction>(), false});
    cases.push_back({std::make_unique<OpenDatabaseAction>(), false});
    cases.push_back({std::make_unique<RestoreDatabaseAction>(), false});
    cases.push_back({std::make_unique<CloseDatabaseAction>(), true});
    cases.push_back({std::make_unique<BackupDatabaseAction>(), true});
    cases.push_back({std::make_unique<CompactDatabaseAction>(), true});
    cases.push_back({std::make_unique<ImportDatabaseAction>(), true});
    cases.push_back({std::make_unique<ExportDatabaseAction>(), true});
    for (Case& c : cases) {
        SCOPED_TRACE(c.action->metaObject()->className());
        EXPECT_FALSE(c.action->isEnabled());
        EXPECT_FALSE(c.action->HandlesTarget());
        c.action->SetDatabase(db.get());
        EXPECT_TRUE(c.action->isEnabled());
    }
    // Closing the database disables at once the actions that need it connected.
    db->setConnected(false);
    for (Case& c : cases)
        EXPECT_EQ(c.action->isEnabled(), !c.needsConnection) << c.action->metaObject()->className();
    // Destroying the database clears database() in every action without any call on them. Update()
    // then disables each one, and trigger() shows no message.
    db.reset();
    for (Case& c : cases) {
        EXPECT_EQ(c.action->database(), nullptr);
        c.action->Update();
        EXPECT_FALSE(c.action->isEnabled());
        c.action->trigger(); // no database: nothing happens
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DatabaseActions, CancelledBackupDialogRunsOnAcceptWithNoMessage)
{
    BackupDatabaseAction backup;
    watch(backup);
    // The file is read while disconnected so the bytes can be compared after the cancelled backup.
    db->setConnected(false);
    const QByteArray file = readAll(path);
    db->setConnected(true);
    // Answers the backup's save dialog with a cancel: OnAccept still runs, with a false result,
    // and no message box appears.
    dialogs.queueFileCancel();
    backup.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "A-"}));
    EXPECT_FALSE(backup.ExecuteResult());
    EXPECT_TRUE(db->Connected());
    db->setConnected(false);
    EXPECT_EQ(readAll(path), file);
    // Only the safety copy was made beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), (QStringList{"site.bak", "site.tenrod"}));
}

// The safety copy comes before BeforeExecute and before any file dialog. When it fails, the frame
// is only its error box: no "B" and no file request.
TEST_F(DatabaseActions, FailedSafetyCopyStopsAfterItsMessage)
{
    // The ".bak" name is a folder holding a folder of the file's own name: no copy.
    QDir().mkpath(dir + "/site.bak/site.tenrod");
    BackupDatabaseAction backup;
    CompactDatabaseAction compact;
    RestoreDatabaseAction restore;
    for (DatabaseAction* action :
         {static_cast<DatabaseAction*>(&backup), static_cast<DatabaseAction*>(&compact),
          static_cast<DatabaseAction*>(&restore)}) {
        SCOPED_TRACE(action->metaObject()->className());
        // Cleared on each pass, so frame() shows only this action's events and boxes.
        events.clear();
        dialogs.clear();
        watch(*action);
        action->trigger();
        // The text is SBackupFileError with %s replaced by the full database path.
        EXPECT_EQ(frame(), QStringList{"Failed to Backup file " + path + "."});
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        EXPECT_TRUE(dialogs.fileRequests.isEmpty());
        EXPECT_FALSE(action->ExecuteResult());
        EXPECT_TRUE(db->Connected());
    }
}

TEST_F(DatabaseActions, BackupAndRestoreShowTheirTextsAndProgress)
{
    // The archiver needs the 7zz executable; the ASSERT stops the test with the package name
    // otherwise.
    ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
    DataModule module(QStringLiteral("DmTest"));
    QSignalSpy begins(&module, &DataModule::OnProgressBegin);
    QSignalSpy steps(&module, &DataModule::OnProgress);
    QSignalSpy ends(&module, &DataModule::OnProgressEnd);

    BackupDatabaseAction backup;
    watch(backup);
    // Progress goes to the data module's signals. One begin titled SSaveDbBackup, steps starting
    // at 0, and one end are expected.
    backup.SetProgressModule(&module);
    backup.Archiver.WorkFolder = dir + "/private";
    dialogs.queueFile(dir + "/b.7z");
    backup.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "A+", "done"}));
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_TRUE(backup.ExecuteResult());
    EXPECT_TRUE(db->Connected());
    ASSERT_EQ(begins.size(), 1);
    EXPECT_EQ(begins[0][0].toString(), SSaveDbBackup);
    EXPECT_GE(steps.size(), 1);
    EXPECT_EQ(steps[0][0].toInt(), 0);
    EXPECT_EQ(ends.size(), 1);

    // Restore after a change gives the backed-up rows back.
    db->EngineDatabase()->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-2')");
    ASSERT_EQ(patients(), 2);
    RestoreDatabaseAction restore;
    watch(restore);
    restore.Archiver.WorkFolder = dir + "/private";
    events.clear();
    dialogs.clear();
    dialogs.queueFile(dir + "/b.7z");
    restore.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "A+", "done"}));
    ASSERT_TRUE(db->Connected());
    EXPECT_EQ(patients(), 1);

    // A damaged archive: the error text, no acceptance, the database closed but sound.
    QFile damaged(dir + "/b.7z");
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // Truncating the archive to half its size damages it. The restore then shows "failed", calls
    // no OnAccept, and leaves the database disconnected at the same path with its rows intact.
    damaged.resize(damaged.size() / 2);
    damaged.close();
    events.clear();
    dialogs.clear();
    dialogs.queueFile(dir + "/b.7z");
    restore.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "failed"}));
    EXPECT_FALSE(restore.ExecuteResult());
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->Path(), path);
    db->setConnected(true);
    EXPECT_EQ(patients(), 1);
}

TEST_F(DatabaseActions, CloseCompactAndExport)
{
    CompactDatabaseAction compact;
    watch(compact);
    compact.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "A+", "done"}));
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(patients(), 1);

    // Export transfers nothing: accepted without success, no text.
    ExportDatabaseAction exportAction;
    watch(exportAction);
    events.clear();
    dialogs.clear();
    exportAction.trigger();
    EXPECT_EQ(frame(), (QStringList{"B", "A-"}));

    CloseDatabaseAction close;
    watch(close);
    events.clear();
    close.trigger();
    // Closing disconnects, so compact, still attached to the same database, becomes disabled too.
    EXPECT_EQ(frame(), (QStringList{"B", "A+", "done"}));
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(close.isEnabled());
    EXPECT_FALSE(compact.isEnabled());
}
