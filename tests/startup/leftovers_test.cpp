// Every start of the executable, a tool or a batch run alike, removes what a backup or a
// restore killed with SIGKILL left: the plain copy of the database in the temporary
// folder, the staging folder beside the archive and its journal record; and leaves
// those of a backup that still runs.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/leftovers.h"
#include "database/maintenance.h"
#include "support/killedchild.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace tenrod;
using test::entriesOf;
using test::plainDatabasesUnder;

namespace {

// Runs the executable in the private home with TMPDIR set to `tmp`; its exit code.
int runTenrod(const QStringList& args, const QString& tmp)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(test::builtProgram("tenrod"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(StartUp, RemovesWhatAKilledBackupOrRestoreLeft)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
    const QString tmp = test::freshFolder("tmp");
    const QString archives = test::freshFolder("archives");
    const QString scripts = test::freshFolder("scripts");
    const QString site = test::freshFolder("site") + "/site.tenrod";
    const QString journal = stagingJournalFolder();
    ASSERT_TRUE(journal.startsWith(test::homeFolder()));
    ASSERT_EQ(runTenrod({"-D:" + site, "-N"}, tmp), 0);
    Database db;
    db.setPassword(ClinicalDataModule::DatabasePassword);
    db.setPath(site);
    // An archive to restore from.
    const QString made = test::freshFolder("made");
    {
        ScriptedDialogService dialogs;
        dialogs.queueFile(made + "/site.7z");
        Archiver archiver;
        archiver.WorkFolder = tmp;
        ASSERT_TRUE(BackupDatabase(db, archiver));
        ASSERT_TRUE(dialogs.messages.isEmpty());
    }
    const QString ready = scripts + "/ready";
    struct Case
    {
        const char* name;
        QString archiver;
        QString chosen;
        bool (*operation)(Database&, Archiver&);
        QStringList start; // the start that follows the kill
    };
    const QList<Case> cases{
        {"backup, then a tool",
         test::writeStoppingArchiver(scripts + "/a.sh", ready, false),
         archives + "/b.7z",
         BackupDatabase,
         {"--describe", site}},
        {"restore, then a batch run",
         test::writeStoppingArchiver(scripts + "/e.sh", ready, true),
         made + "/site.7z.001",
         RestoreDatabase,
         {"-D:" + made + "/new.tenrod", "-N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ready);
        test::KilledChild child([&] {
            qputenv("TMPDIR", QFile::encodeName(tmp));
            ScriptedDialogService dialogs;
            dialogs.queueFile(c.chosen);
            Archiver archiver;
            archiver.Program = c.archiver;
            c.operation(db, archiver);
        });
        ASSERT_TRUE(child.waitForFile(ready));
        const QStringList plain = plainDatabasesUnder(tmp);
        ASSERT_EQ(plain.size(), 1);
        const QStringList staging = entriesOf(archives);

        // While the operation runs, a start leaves its folders alone.
        EXPECT_EQ(runTenrod({"--describe", site}, tmp), 0);
        EXPECT_EQ(plainDatabasesUnder(tmp), plain);
        EXPECT_EQ(entriesOf(archives), staging);

        child.kill();
        EXPECT_EQ(plainDatabasesUnder(tmp), plain); // nothing else removes it
        EXPECT_EQ(runTenrod(c.start, tmp), 0);
        EXPECT_EQ(plainDatabasesUnder(tmp), QStringList());
        EXPECT_EQ(entriesOf(tmp), QStringList());
        EXPECT_EQ(entriesOf(archives), QStringList());
        EXPECT_EQ(entriesOf(journal), QStringList());
    }
}
