// The 7zz archiver: volumes, hidden names, the password kept off the command line and
// the environment, a failed or killed run that keeps the older archive and leaves no
// staging folder, a missing program, and the private folders for plain copies.
#include "app/messages.h"
#include "database/archiver.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>

using namespace tenrod;

namespace {

// The password mixes a space, a double quote, a semicolon, '#' and a non-ASCII letter, so any slip
// in quoting or encoding it on its way to the program would show. Its first seven characters are
// also searched for on their own in the process-inspection test.
const QString kPassword = QStringLiteral("Abc-123 xyz!Q7#p\"Lm2w;é");

// Fills the array as size/4 random 32-bit words. For example, 1,200,000 bytes are 300,000 words.
// Random bytes barely compress, so an archive of them stays about as large as its source, and the
// volume counts below follow from the source size.
QByteArray randomBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}

// Replaces any earlier content. If the file cannot be opened, ASSERT fails the test, but it only
// returns from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Uses EXPECT because the helper returns a value. A file that cannot be opened gives an empty
// array, which then fails the caller's comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Reads a /proc entry of a running process, such as "cmdline" or "environ". A process that has
// ended, or whose entry cannot be read, gives an empty array instead of an error.
QByteArray readProc(qint64 pid, const char* what)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A shell script standing in for the program, in `folder`.
QString writeScript(const QString& folder, const QString& body)
{
    // The name is fixed, so each folder holds one script. The owner-execute bit is added so that
    // the path can be given as archiver.Program and run directly.
    const QString path = folder + "/archiver.sh";
    writeFile(path, ("#!/bin/sh\n" + body + "\n").toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

class ArchiverTest : public ::testing::Test
{
protected:
    // The 7-Zip program must be on PATH for every test. The missing-program message is set here so
    // that one test can compare its exact text. The source holds one 1,200,000-byte file.
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
        SWinzipDontExist = "The archiving program (7-Zip) cannot be found.";
        dir = test::freshFolder("archiver");
        source = dir + "/source";
        QDir().mkpath(source);
        data = randomBytes(1200 * 1000);
        writeFile(source + "/site.tenrod", data);
    }
    // Hidden entries are included so that a leftover staging folder, whose name starts with a dot,
    // shows up in any listing comparison.
    QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    Archiver archiver;
    QString dir;
    QString source;
    QByteArray data;
};

} // namespace

// 1,200,000 bytes in 500,000-byte volumes make .001 and .002 full and put the remainder in .003.
// The "source" folder is also listed because it lives in the same folder.
TEST_F(ArchiverTest, VolumesHoldTheFileUnderItsNameAndExtractWithThePassword)
{
    archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 500000);
    EXPECT_EQ(filesIn(dir), (QStringList{"site.7z.001", "site.7z.002", "site.7z.003", "source"}));
    EXPECT_EQ(QFileInfo(dir + "/site.7z.001").size(), 500000);
    EXPECT_EQ(QFileInfo(dir + "/site.7z.002").size(), 500000);

    // Listing and extracting both start from the first volume, .001, and read the rest of the set
    // from there.
    EXPECT_EQ(archiver.list(dir + "/site.7z.001", kPassword), QStringList{"site.tenrod"});
    const QString out = test::freshFolder("extracted");
    archiver.extract(dir + "/site.7z.001", kPassword, out);
    EXPECT_EQ(readAll(out + "/site.tenrod"), data);

    // Without volumes: one file.
    archiver.create(dir + "/single.7z", source, "site.tenrod", kPassword, 0);
    EXPECT_TRUE(QFileInfo(dir + "/single.7z").isFile());
    EXPECT_FALSE(QFileInfo::exists(dir + "/single.7z.001"));
}

// Runs 7zz directly, with no password. The archive's file names are encrypted too, so the listing
// fails and never shows the stored name.
TEST_F(ArchiverTest, ListingWithoutThePasswordShowsNoFileName)
{
    archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 0);
    QProcess p;
    // Standard input is the null device, so a password prompt reads end of file instead of waiting
    // forever.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStandardPaths::findExecutable("7zz"), {"l", "-slt", dir + "/site.7z"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray shown = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(shown.contains("site.tenrod")) << shown.constData();

    // With a wrong password, both listing and extraction throw ArchiverError rather than returning
    // an empty result.
    EXPECT_THROW(archiver.list(dir + "/site.7z", "wrong password"), ArchiverError);
    EXPECT_THROW(archiver.extract(dir + "/site.7z", "wrong password", test::freshFolder("x")),
                 ArchiverError);
}

TEST_F(ArchiverTest, ThePasswordIsNeitherOnTheCommandLineNorInTheEnvironment)
{
    QByteArray cmdline, environ;
    // The progress callback runs while the program is alive. The first call that sees a positive
    // process id captures cmdline and environ once; the empty-cmdline check stops later calls from
    // capturing again.
    archiver.OnProgress = [&](int) {
        if (cmdline.isEmpty() && archiver.processId() > 0) {
            cmdline = readProc(archiver.processId(), "cmdline");
            environ = readProc(archiver.processId(), "environ");
        }
    };
    archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 0);
    // Read while the program ran: it had its switches and an environment.
    ASSERT_TRUE(cmdline.contains("-mhe=on")) << cmdline.constData();
    ASSERT_FALSE(environ.isEmpty());
    // Checks both the whole password, as UTF-8, and its prefix alone, so that a partly written
    // password would be caught too.
    for (const QByteArray& secret : {kPassword.toUtf8(), QByteArray("Abc-123")}) {
        EXPECT_FALSE(cmdline.contains(secret));
        EXPECT_FALSE(environ.contains(secret));
    }
    // Once create has returned, no process remains, and processId goes back to 0.
    EXPECT_EQ(archiver.processId(), 0);
}

// A run that fails or is killed leaves no partial archive and keeps the older one.
TEST_F(ArchiverTest, FailedOrKilledRunKeepsTheOlderArchive)
{
    // 900,000 bytes split into exactly two volumes of 500,000, which is the "before" state that
    // each failed run must leave untouched.
    const QByteArray older = randomBytes(900 * 1000);
    const QString olderSource = test::freshFolder("older");
    writeFile(olderSource + "/site.tenrod", older);
    archiver.create(dir + "/site.7z", olderSource, "site.tenrod", kPassword, 500000);
    const QStringList before = filesIn(dir);
    ASSERT_EQ(before, (QStringList{"site.7z.001", "site.7z.002", "source"}));

    struct Case
    {
        const char* name;
        QString program;
        bool kill;
    };
    const QString sevenZip = QStandardPaths::findExecutable("7zz");
    // The "fails" case wraps the real program in a script that adds an argument naming a file that
    // does not exist. The "killed" case runs the real program and kills it from the progress
    // callback.
    const QList<Case> cases{
        // The real program, given one more file that does not exist: it archives the
        // other and ends with an error.
        {"fails", writeScript(test::freshFolder("script"), "exec 7zz \"$@\" no-such-file"), false},
        {"killed", sevenZip, true},
    };
    // A 6,000,000-byte source keeps the run going long enough for progress calls and the kill to
    // land. A finished run would write about twelve volumes.
    writeFile(source + "/site.tenrod", randomBytes(6 * 1000 * 1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archiver.Program = c.program;
        bool killed = false;
        // Sends SIGKILL only once, on the first progress call that has a process id. killed
        // records whether ::kill succeeded, so the test can check that a kill happened in the
        // "killed" case alone.
        archiver.OnProgress = [&](int) {
            if (c.kill && !killed && archiver.processId() > 0)
                killed = ::kill(pid_t(archiver.processId()), SIGKILL) == 0;
        };
        EXPECT_THROW(archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 500000),
                     ArchiverError);
        EXPECT_EQ(killed, c.kill);
        // The same listing as before means no new volume was written and no staging folder was
        // left behind.
        EXPECT_EQ(filesIn(dir), before);
        // The real program is restored and the callback cleared before the older archive is
        // extracted. This proves the older archive is still whole.
        archiver.Program = sevenZip;
        archiver.OnProgress = nullptr;
        const QString out = test::freshFolder("older-out");
        archiver.extract(dir + "/site.7z.001", kPassword, out);
        EXPECT_EQ(readAll(out + "/site.tenrod"), older);
    }

    // A successful run replaces the older archive with all its volumes, and removes the
    // staging folder a run killed with its process left (here one of an older version).
    ASSERT_TRUE(QDir().mkpath(dir + "/.tenrod-archive-Ab12Cd"));
    // A leftover staging folder holding a partial volume. The successful run below must remove it.
    writeFile(dir + "/.tenrod-archive-Ab12Cd/site.7z.001", "part");
    writeFile(source + "/site.tenrod", randomBytes(100 * 1000));
    archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 500000);
    // 100,000 bytes fit in one volume, so the older .002 is removed along with the staging folder.
    EXPECT_EQ(filesIn(dir), (QStringList{"site.7z.001", "source"}));
    // The journal folder for staging runs is empty after a successful run.
    EXPECT_EQ(filesIn(stagingJournalFolder()), QStringList());
}

TEST_F(ArchiverTest, MissingProgramSaysSo)
{
    // Two forms of a missing program: an absolute path inside a folder that does not exist, and a
    // bare name that is not on PATH.
    for (const QString& program : {dir + "/no/7zz", QStringLiteral("no-such-archiver-7zz")}) {
        archiver.Program = program;
        EXPECT_TRUE(archiver.programPath().isEmpty());
        // Only ArchiverMissing is caught, so that its message can be compared. Any other exception
        // escapes and fails the test.
        try {
            archiver.create(dir + "/site.7z", source, "site.tenrod", kPassword, 0);
            ADD_FAILURE() << "no error";
        } catch (const ArchiverMissing& e) {
            EXPECT_EQ(e.message(), SWinzipDontExist);
        }
        EXPECT_THROW(archiver.list(dir + "/site.7z", kPassword), ArchiverMissing);
        // Neither call created anything next to the source folder.
        EXPECT_EQ(filesIn(dir), QStringList{"source"});
    }
}

TEST_F(ArchiverTest, PrivateFoldersAreForTheOwnerAndGoAway)
{
    const QString base = test::freshFolder("private");
    // Left by a process that has ended, by one whose number a running process has now,
    // and held by a running one.
    QProcess ended;
    // Starts and waits for a short-lived process to get a process id that is no longer running. If
    // no id is reported, 999999 is used in its place.
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999;
    ended.close();
    const QString stale = base + QStringLiteral("/tenrod-private-%1-abcdef").arg(deadPid);
    // Process 1 is running, yet the test expects this folder to be removed, so a live process id
    // alone does not keep a folder.
    const QString reused = base + QStringLiteral("/tenrod-private-1-abcdef");
    QDir().mkpath(stale);
    QDir().mkpath(reused);
    writeFile(stale + "/site.tenrod", "plain");
    writeFile(reused + "/site.tenrod", "plain");
    // This folder belongs to this running process and lives for the whole test. The cleanup done
    // by the next PrivateFolder must leave it in place.
    const PrivateFolder running(base);

    QString made;
    {
        // The inner scope ends folder's life before the final check, so that check can show the
        // folder was removed on destruction.
        PrivateFolder folder(base);
        made = folder.path();
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo(made).fileName().startsWith(
            QStringLiteral("tenrod-private-%1-").arg(QCoreApplication::applicationPid())));
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_FALSE(QFileInfo::exists(reused));
        EXPECT_TRUE(QFileInfo::exists(running.path()));

        // While mode is in scope, files created by this process get mode 0600, as the stat of
        // "copy" shows.
        const PrivateFileMode mode;
        writeFile(folder.filePath("copy"), "plain");
        ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("copy")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(made));
}
