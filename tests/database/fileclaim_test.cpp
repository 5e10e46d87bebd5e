// Another process and the file: no swap under an open connection, openers that wait out
// a swap, private file modes, damaged files refused before they are copied, and files
// beside the database that are not ours left alone.
#include "app/dialogs.h"
#include "app/messages.h"
#include "database/database.h"
#include "database/fileclaim.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {

const QString kConnect = connectText(QStringLiteral("claim-test"));

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

void makeFile(const QString& path, int rows)
{
    auto db = dbEngine().createDatabase(path, kConnect);
    db->createTableDef({.name = "TbVisit",
                        .fields = {{.name = "FdxReference",
                                    .type = ColumnType::Long,
                                    .attributes = dao::dbAutoIncrField},
                                   {.name = "FdnWriter", .type = ColumnType::Long}},
                        .indexes = {{.name = "IdxPrimary",
                                     .fields = {"FdxReference"},
                                     .primary = true,
                                     .unique = true}}});
    db->beginTrans();
    for (int i = 0; i < rows; ++i)
        db->execute("INSERT INTO TbVisit (FdnWriter) VALUES (0)");
    db->commitTrans();
}

qint64 rowsOf(const QString& path, int writer)
{
    auto db = dbEngine().openDatabase(path, false, true, kConnect);
    auto st = db->prepare(QStringLiteral("SELECT count(*) FROM TbVisit WHERE FdnWriter = %1")
                              .arg(writer));
    st.next();
    return st.value(0).toLongLong();
}

// A child process that opens the file (once a byte can be read from `go`, when it is not
// -1) and commits one row at a time, writing the count committed so far to `report` after
// each commit, until `stop` is readable or `rows` are written. Exits 0 when every commit
// succeeded.
pid_t startWriter(const QString& path, int rows, int report, int stop, int go = -1)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    int status = 0;
    char byte = 0;
    if (go >= 0 && ::read(go, &byte, 1) != 1)
        ::_exit(4);
    try {
        auto db = dbEngine().openDatabase(path, false, false, kConnect);
        for (int i = 1; i <= rows; ++i) {
            db->execute("INSERT INTO TbVisit (FdnWriter) VALUES (1)");
            (void)!::write(report, &i, sizeof i);
            ::usleep(2000); // a clerk's pace, fast: readers get their turn
            if (stop >= 0) {
                char c = 0;
                if (::read(stop, &c, 1) == 1)
                    break;
            }
        }
    } catch (...) {
        status = 3;
    }
    ::_exit(status);
}

// Kills a child still running when a test stops early.
struct ChildGuard
{
    pid_t pid;
    ~ChildGuard()
    {
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

int lastReport(int fd)
{
    int value = 0, n = 0;
    while (::read(fd, &n, sizeof n) == sizeof n)
        value = n;
    return value;
}

class Claims : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = test::freshFolder("claims");
        path = dir + "/site.tenrod";
        SDatabaseInUse = "%s is open elsewhere.";
        SDatabaseDamaged = "%s is damaged (%s).";
        SCompactFileError = "Failed to compact %s.";
    }
    QString dir;
    QString path;
};

} // namespace

TEST_F(Claims, NoSwapWhileAnotherProcessWrites)
{
    makeFile(path, 10);
    int report[2], stop[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(stop), 0);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const pid_t writer = startWriter(path, 1000000, report[1], stop[0]);
    const ChildGuard guard{writer};
    ::close(report[1]);
    int first = 0;
    ASSERT_EQ(::read(report[0], &first, sizeof first), sizeof first);

    // The writer keeps its connection: compaction is refused and nothing is replaced.
    ScriptedDialogService dialogs;
    Database db;
    db.setAliasName("Claims test");
    db.setPassword("claim-test");
    db.setPath(path);
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_FALSE(db.Compact(true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, path + " is open elsewhere.");
    EXPECT_THROW(ReplaceByCompaction(path, path, kConnect, dao::dbEncrypt), EngineError);
    struct stat after = {};
    ::stat(QFile::encodeName(path).constData(), &after);
    EXPECT_EQ(after.st_ino, st.st_ino);

    // The writer goes on committing after the refusal: its next report says so (a read
    // that waits for the event, whatever the machine's pace).
    int next = 0;
    ASSERT_EQ(::read(report[0], &next, sizeof next), sizeof next);
    EXPECT_GT(next, first);
    (void)!::write(stop[1], "x", 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    const int committed = std::max(next, lastReport(report[0]));
    ::close(report[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Alone now: the compaction goes through and keeps every committed row.
    dialogs.clear();
    EXPECT_TRUE(db.Compact(true));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(rowsOf(path, 1), committed);
    EXPECT_EQ(rowsOf(path, 0), 10);
}

TEST_F(Claims, OpenersWaitForTheSwapAndWriteToTheNewFile)
{
    makeFile(path, 10);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before the claim: a child shares its parent's claims.
    const pid_t writer = startWriter(path, 50, report[1], -1, go[0]);
    const ChildGuard guard{writer};
    {
        // A swap in progress: the writer cannot open until it is over.
        FileClaim swap = FileClaim::exclusive(path);
        ASSERT_TRUE(swap.isHeld());
        (void)!::write(go[1], "x", 1);
        ::usleep(400 * 1000);
        int status = 0;
        EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer did not wait";
        ReplaceByCompaction(path, path, kConnect, dao::dbEncrypt);
    }
    ::close(report[1]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(lastReport(report[0]), 50);
    ::close(report[0]);
    // Every row reached the file now at the path, not the one the swap replaced.
    EXPECT_EQ(rowsOf(path, 1), 50);
    EXPECT_EQ(rowsOf(path, 0), 10);
}

TEST_F(Claims, FilesAreTheOwnersAloneWhateverTheUmask)
{
    const mode_t previous = ::umask(022);
    makeFile(path, 3);
    EXPECT_EQ(modeOf(path), 0600u);
    ScriptedDialogService dialogs;
    Database db;
    db.setAliasName("Claims test");
    db.setPassword("claim-test");
    db.setPath(path);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(db.Compact(true));
    EXPECT_EQ(modeOf(path), 0600u);
    db.setConnected(true);
    ASSERT_TRUE(db.SafetyCopy());
    EXPECT_EQ(modeOf(dir + "/site.bak"), 0600u);
    ::umask(previous);
}

TEST_F(Claims, DamagedFileIsNeitherCompactedNorOpenedWhenCutShort)
{
    makeFile(path, 3000);
    // A page in the middle overwritten: opening does not read it, compaction must.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    file.seek(size / 2 / 4096 * 4096 + 100);
    file.write(QByteArray(200, '\x5a'));
    file.close();
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray damaged = copy.readAll();
    copy.close();

    ScriptedDialogService dialogs;
    Database db;
    db.setAliasName("Claims test");
    db.setPassword("claim-test");
    db.setPath(path);
    EXPECT_THROW(db.Compact(true), EngineError);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.startsWith(path + " is damaged ("))
        << dialogs.messages.last().text.toStdString();
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    copy.close();

    // Cut short: refused at once.
    ASSERT_TRUE(file.resize(size - 8192));
    try {
        dbEngine().openDatabase(path, false, false, kConnect);
        ADD_FAILURE() << "a cut file opened";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errCorrupt);
    }
    // An empty file is refused and stays empty.
    const QString empty = dir + "/empty.tenrod";
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_THROW(dbEngine().openDatabase(empty, false, false, kConnect), EngineError);
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

TEST_F(Claims, OnlyOurOwnTemporaryFilesBesideTheDatabaseAreRemoved)
{
    makeFile(path, 3);
    const auto put = [&](const QString& name) {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    put("site.tmp");                                  // the user's
    put("site.tenrod-999999999.tmp");                 // a compaction that died
    put(QStringLiteral("site.tenrod-%1.tmp").arg(1)); // pid 1 runs: not ours to remove
    ReplaceByCompaction(path, path, kConnect, dao::dbEncrypt);
    EXPECT_TRUE(QFileInfo::exists(dir + "/site.tmp"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/site.tenrod-999999999.tmp"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/site.tenrod-1.tmp"));
    EXPECT_EQ(rowsOf(path, 0), 3);
}
