// What a backup or restore killed with SIGKILL leaves, and its removal at start-up: the
// plain copy in its private folder, the staging folder beside the archive and its
// journal record are kept while their process runs and removed once it is gone, while
// folders that are not certainly ours are left alone.
#include "app/dialogs.h"
#include "database/leftovers.h"
#include "database/maintenance.h"
#include "support/killedchild.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

using namespace tenrod;
using test::entriesOf;
using test::modeOf;

namespace {

const QString kPassword = QStringLiteral("Leftovers-Test-9!");
const QByteArray kPlainHeader("SQLite format 3\0", 16);

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

class Leftovers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
        tmp = test::freshFolder("tmp");
        archives = test::freshFolder("archives");
        scripts = test::freshFolder("scripts");
        journal = stagingJournalFolder();
        ASSERT_TRUE(journal.startsWith(test::homeFolder())) << journal.toStdString();
        QDir(journal).removeRecursively();
    }

    // A small encrypted database, closed.
    void makeDatabase()
    {
        path = test::freshFolder("site") + "/site.tenrod";
        db.setPassword(kPassword);
        ASSERT_TRUE(db.CreateDatabaseFile(path));
        EngineDatabase* e = db.EngineDatabase();
        e->createTableDef({.name = "TbPatient",
                           .fields = {{.name = "FdxReference",
                                       .type = ColumnType::Long,
                                       .attributes = dao::dbAutoIncrField},
                                      {.name = "FdsId", .type = ColumnType::Text, .size = 20}},
                           .indexes = {{.name = "IdxPrimary",
                                        .fields = {"FdxReference"},
                                        .primary = true,
                                        .unique = true}}});
        e->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-00001')");
        db.setConnected(false);
    }

    // In a child: the temporary folder is `tmp`, as for a program started with TMPDIR;
    // the file dialog answers `chosen`.
    void inChild(const QString& program, const QString& chosen,
                 const std::function<void(Archiver&)>& operation)
    {
        qputenv("TMPDIR", QFile::encodeName(tmp));
        ScriptedDialogService dialogs;
        dialogs.queueFile(chosen);
        Archiver archiver;
        archiver.Program = program;
        db.setConnected(true);
        operation(archiver);
    }

    // Whether a leftover of `pid` is there: its private folder with the plain copy, and
    // for a backup its staging folder beside the archive with the journal record.
    void expectLeftoversOf(pid_t pid, bool staging)
    {
        const QStringList plain = test::plainDatabasesUnder(tmp);
        ASSERT_EQ(plain.size(), 1) << plain.join(' ').toStdString();
        const QString folder = QFileInfo(plain[0]).absolutePath();
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(PrivateFolderPrefix +
                                                            QString::number(pid) + "-"));
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(plain[0]), 0600u);
        // Each folder is recorded in the journal, found from there whatever TMPDIR says.
        QStringList recorded{QFile::encodeName(folder) + "\n"};
        if (staging) {
            const QStringList beside = entriesOf(archives);
            ASSERT_EQ(beside.size(), 1) << beside.join(' ').toStdString();
            EXPECT_TRUE(beside[0].startsWith(StagingFolderPrefix + QString::number(pid) + "-"));
            EXPECT_EQ(modeOf(archives + "/" + beside[0]), 0700u);
            recorded << archives + "/" + beside[0] + "\n";
        }
        QStringList found;
        for (const QString& r : entriesOf(journal)) {
            EXPECT_TRUE(r.startsWith(QString::number(pid) + "-"));
            EXPECT_EQ(modeOf(journal + "/" + r), 0600u);
            QFile record(journal + "/" + r);
            EXPECT_TRUE(record.open(QIODevice::ReadOnly));
            found << QFile::decodeName(record.readAll());
        }
        EXPECT_EQ(modeOf(journal), 0700u);
        recorded.sort();
        found.sort();
        EXPECT_EQ(found, recorded);
    }

    Database db;
    QString path, tmp, archives, scripts, journal;
};

} // namespace

// A backup killed while 7zz archives its plain copy, and a restore killed once 7zz has
// extracted it: a start-up sweep while the process runs keeps everything; once it is
// killed, the next one, under another TMPDIR, leaves no plain copy, no staging folder and
// no journal record.
TEST_F(Leftovers, KilledBackupAndRestoreLeaveNothingOnceTheProcessIsGone)
{
    makeDatabase();
    const QString ready = scripts + "/ready";
    const QString slowCreate = test::writeStoppingArchiver(scripts + "/create.sh", ready, false);
    const QString slowExtract = test::writeStoppingArchiver(scripts + "/extract.sh", ready, true);
    // An archive to restore from, made by a backup that ends normally.
    const QString archive = test::freshFolder("made") + "/site.7z";
    {
        ScriptedDialogService dialogs;
        Archiver archiver;
        archiver.WorkFolder = tmp;
        dialogs.queueFile(archive);
        ASSERT_TRUE(BackupDatabase(db, archiver));
        ASSERT_TRUE(dialogs.messages.isEmpty());
        db.setConnected(false);
    }
    ASSERT_TRUE(entriesOf(tmp).isEmpty());
    ASSERT_TRUE(entriesOf(journal).isEmpty());

    struct Case
    {
        const char* name;
        QString program;
        QString chosen;
        std::function<void(Archiver&)> operation;
        bool staging;
    };
    const QList<Case> cases{
        {"backup", slowCreate, archives + "/backup.7z",
         [&](Archiver& archiver) { BackupDatabase(db, archiver); }, true},
        {"restore", slowExtract, archive + ".001",
         [&](Archiver& archiver) { RestoreDatabase(db, archiver); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ready);
        test::KilledChild child([&] { inChild(c.program, c.chosen, c.operation); });
        ASSERT_TRUE(child.waitForFile(ready));
        expectLeftoversOf(child.pid(), c.staging);

        removeLeftovers(tmp, journal);
        expectLeftoversOf(child.pid(), c.staging);

        // The next start may have another TMPDIR: the journal leads to the folders.
        child.kill();
        removeLeftovers(test::freshFolder("another-tmp"), journal);
        EXPECT_EQ(test::plainDatabasesUnder(tmp), QStringList());
        EXPECT_EQ(entriesOf(tmp), QStringList());
        EXPECT_EQ(entriesOf(archives), QStringList());
        EXPECT_EQ(entriesOf(journal), QStringList());
    }
}

// Removed: folders of ours that nobody holds, whatever process has their number now.
// Kept: what a running process holds, links, files, other names, other owners.
TEST_F(Leftovers, OnlyAbandonedFoldersOfOursAreRemoved)
{
    // Held by this process, which runs.
    const LockedFolder held(tmp, PrivateFolderPrefix);
    writeFile(held.path() + "/site.tenrod", kPlainHeader);
    const StagingFolder staging(archives);
    writeFile(staging.path() + "/b.7z.001", "part");

    const QString outside = test::freshFolder("outside");
    writeFile(outside + "/keep", "keep");
    struct Case
    {
        QString name;
        std::function<void(const QString& path)> make;
        bool removed;
    };
    auto folder = [](const QString& p) {
        ASSERT_TRUE(QDir().mkpath(p + "/sub"));
        writeFile(p + "/site.tenrod", kPlainHeader);
        writeFile(p + "/sub/part", "x");
    };
    auto lockedOut = [&](const QString& p) {
        folder(p);
        // A sub-folder its owner cannot write into goes too.
        ASSERT_TRUE(QFile::setPermissions(p + "/sub", QFile::ReadOwner | QFile::ExeOwner));
    };
    const QString self = QString::number(::getpid());
    QList<Case> cases{
        // A process id that no process has, then ids of running processes: reused.
        {PrivateFolderPrefix + "2147483600-abcdef", folder, true},
        {PrivateFolderPrefix + "1-abcdef", lockedOut, true},
        {PrivateFolderPrefix + self + "-abcdef", folder, true},
        // Made by an older version, without a process id.
        {PrivateFolderPrefix + "abcdef", folder, true},
        {PrivateFolderPrefix + "2147483601-link",
         [&](const QString& p) { ASSERT_TRUE(QFile::link(outside, p)); }, false},
        {PrivateFolderPrefix + "2147483602-file", [](const QString& p) { writeFile(p, "x"); },
         false},
        {"tenrod-privatex-2147483603-abcdef", folder, false},
    };
    if (::geteuid() == 0) {
        cases.append({PrivateFolderPrefix + "2147483604-other",
                      [&](const QString& p) {
                          folder(p);
                          ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
                      },
                      false});
    }
    for (const Case& c : cases)
        c.make(tmp + "/" + c.name);
    // A staging folder beside an archive, from a run killed before it was recorded.
    folder(archives + "/" + StagingFolderPrefix + "2147483605-abcdef");

    removeLeftovers(tmp, journal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFileInfo::exists(tmp + "/" + c.name) ||
                      QFileInfo(tmp + "/" + c.name).isSymLink(),
                  !c.removed);
    }
    EXPECT_EQ(entriesOf(outside), QStringList{"keep"});
    EXPECT_EQ(entriesOf(held.path()), QStringList{"site.tenrod"});

    // Unrecorded staging folders are found beside the archives, by the next archive there.
    removeAbandonedFolders(archives, StagingFolderPrefix);
    EXPECT_EQ(entriesOf(archives), QStringList{QFileInfo(staging.path()).fileName()});
    EXPECT_EQ(entriesOf(staging.path()), QStringList{"b.7z.001"});
}

// A folder made while the umask takes every permission is still the owner's alone.
TEST_F(Leftovers, FoldersAndRecordsAreForTheOwnerWhateverTheUmask)
{
    const mode_t previous = ::umask(0777);
    {
        const LockedFolder folder(tmp, PrivateFolderPrefix);
        const StagingFolder staging(archives);
        ::umask(previous);
        EXPECT_EQ(modeOf(folder.path()), 0700u);
        EXPECT_EQ(modeOf(staging.path()), 0700u);
        ASSERT_FALSE(staging.record().isEmpty());
        EXPECT_EQ(modeOf(staging.record()), 0600u);
        EXPECT_EQ(modeOf(journal), 0700u);
    }
    ::umask(previous);
    EXPECT_EQ(entriesOf(tmp), QStringList());
    EXPECT_EQ(entriesOf(archives), QStringList());
    EXPECT_EQ(entriesOf(journal), QStringList());
}

// Records whose folder is gone are dropped, unless the whole disk is missing; records
// that name something else than a staging folder of ours never lead to removing it.
TEST_F(Leftovers, JournalRecordsLeadOnlyToAbandonedStagingFolders)
{
    ASSERT_TRUE(QDir().mkpath(journal));
    const QString important = test::freshFolder("important");
    writeFile(important + "/data", "data");
    const QString link = archives + "/" + StagingFolderPrefix + "2147483600-link";
    ASSERT_TRUE(QFile::link(important, link));
    const QString abandoned = archives + "/" + StagingFolderPrefix + "2147483601-abcdef";
    ASSERT_TRUE(QDir().mkpath(abandoned));
    writeFile(abandoned + "/b.7z.001", "part");
    const QString self = QString::number(::getpid());
    struct Case
    {
        QString record;
        QByteArray content;
        bool kept;
    };
    const QList<Case> cases{
        {"2147483600-aaaaaa", QFile::encodeName(abandoned) + "\n", false},
        {"2147483600-bbbbbb", QFile::encodeName(important) + "\n", false},
        {"2147483600-cccccc", QFile::encodeName(link) + "\n", false},
        {"2147483600-dddddd",
         QFile::encodeName(archives + "/" + StagingFolderPrefix + "2147483602-gone\n"), false},
        {"2147483600-eeeeee",
         QFile::encodeName(archives + "/unplugged/" + StagingFolderPrefix + "2147483603-x\n"),
         true},
        {"2147483600-ffffff", QFile::encodeName(abandoned), false}, // cut short
        {"2147483600-gggggg.tmp", QFile::encodeName(abandoned), false},
        {self + "-hhhhhh.tmp", QFile::encodeName(abandoned), true}, // being written
    };
    for (const Case& c : cases)
        writeFile(journal + "/" + c.record, c.content);

    removeLeftovers(tmp, journal);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(journal + "/" + c.record), c.kept) << c.record.toStdString();
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(entriesOf(important), QStringList{"data"});
}
