// A process killed in the middle of a write transaction or of a compaction leaves the
// file sound, with every committed row.
#include "database/engine.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {

// The same connection text is used by the parent and by each forked child, so both open the same
// encrypted file.
const QString kConnect = connectText(QStringLiteral("crash-test"));

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Each insert touches both the table and the IdxBatch index, so a write changes several pages.
void makeTable(EngineDatabase& db)
{
    db.createTableDef(
        {.name = "TbVisit",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    {.name = "FdnBatch", .type = ColumnType::Long},
                    {.name = "FdsComment", .type = ColumnType::Memo}},
         .indexes = {
             {.name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true},
             {.name = "IdxBatch", .fields = {"FdnBatch"}}}});
}

// The statement is prepared once and rebound for each row. Each comment is 600 copies of one
// letter, cycling through a to z by row number, so 200 rows carry about 120,000 characters.
void insertBatch(EngineDatabase& db, int batch, int rows)
{
    auto st = db.prepare("INSERT INTO TbVisit (FdnBatch, FdsComment) VALUES (:Batch, :Comment)");
    for (int i = 0; i < rows; ++i) {
        st.bind("Batch", batch);
        st.bind("Comment", QString(600, QChar('a' + (i % 26))));
        st.execute();
    }
}

// The where text is pasted into the SQL. Callers pass only fixed conditions.
qint64 count(EngineDatabase& db, const QString& where)
{
    auto st = db.prepare("SELECT count(*) FROM TbVisit WHERE " + where);
    st.next();
    return st.value(0).toLongLong();
}

// Forks a child that runs work, waits for its "ready" byte, lets it run for delayMs, then
// kills it with SIGKILL. Returns false when the child ended before it was killed.
bool killDuring(const std::function<void(int readyFd)>& work, int delayMs)
{
    // The child writes one byte on this pipe once it reaches the point to be interrupted.
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    // In the child, _exit skips exit handlers and static destructors inherited from the parent. A
    // thrown exception ends it with status 3 instead of unwinding into the test runner.
    if (pid == 0) {
        ::close(fds[0]);
        try {
            work(fds[1]);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char byte = 0;
    // The write end is already closed in the parent. If the child ends without signalling, read
    // sees end of file and returns 0, so ready is false.
    const bool ready = ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    ::usleep(static_cast<useconds_t>(delayMs) * 1000);
    int status = 0;
    // WNOHANG returns 0 only while the child is alive. This is checked before the kill, so a child
    // that had already finished makes the result false.
    const bool stillRunning = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return ready && stillRunning;
}

void signalReady(int fd)
{
    // The (void)! form discards the result of write without a warning about an unused result.
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
}

} // namespace

// Four rounds, with kill delays of 40, 80, 120 and 160 ms. Each round commits 50 rows, then dies
// inside an open transaction.
TEST(CrashSafety, KilledWriteTransactionLeavesCommittedRows)
{
    const QString path = test::freshFolder("crash") + "/site.tenrod";
    {
        auto db = dbEngine().createDatabase(path, kConnect);
        makeTable(*db);
    }
    int killedInside = 0;
    for (int round = 1; round <= 4; ++round) {
        const bool killed = killDuring(
            [&](int ready) {
                auto db = dbEngine().openDatabase(path, true, false, kConnect);
                db->beginTrans();
                insertBatch(*db, round, 50);
                db->commitTrans();
                // The committed batch is on disk; now a long transaction that never ends,
                // whose journal exists once its first batch is written.
                db->beginTrans();
                // Negative batch numbers mark rows that are never committed. At least one such
                // batch exists before the ready byte is sent.
                insertBatch(*db, -round, 200);
                signalReady(ready);
                for (;;)
                    insertBatch(*db, -round, 200);
            },
            40 * round);
        killedInside += killed ? 1 : 0;
        // The killed child leaves its journal behind. The next open must use that journal to undo
        // the unfinished transaction.
        EXPECT_TRUE(QFileInfo::exists(path + "-journal")) << "round " << round;
        auto db = dbEngine().openDatabase(path, true, false, kConnect);
        EXPECT_EQ(db->integrityCheck(), "ok") << "round " << round;
        EXPECT_EQ(count(*db, QStringLiteral("FdnBatch = %1").arg(round)), 50) << "round " << round;
        EXPECT_EQ(count(*db, "FdnBatch < 0"), 0) << "round " << round;
        // Committed batches add up across rounds. After round 3, for example, 150 rows have a
        // positive batch.
        EXPECT_EQ(count(*db, "FdnBatch > 0"), 50 * round);
    }
    // Every round must have killed a child that was still running, or the test did not interrupt
    // anything.
    EXPECT_EQ(killedInside, 4);
}

TEST(CrashSafety, KilledCompactionLeavesTheSourceUntouched)
{
    const QString dir = test::freshFolder("crash-compact");
    const QString path = dir + "/site.tenrod";
    {
        auto db = dbEngine().createDatabase(path, kConnect);
        makeTable(*db);
        db->beginTrans();
        // 8000 rows of 600-character comments give the compaction a few megabytes to copy, so the
        // 5, 60 and 200 ms kills land at different stages.
        insertBatch(*db, 1, 8000);
        db->commitTrans();
    }
    const QByteArray before = readAll(path);
    for (int delay : {5, 60, 200}) {
        const QString tmp = dir + "/site.tmp";
        // Any target left by the previous round is removed, since compacting onto an existing file
        // is refused.
        QFile::remove(tmp);
        QFile::remove(tmp + "-journal");
        killDuring(
            [&](int ready) {
                // Ready is sent before compacting, so the delay counts from the start of the
                // compaction. pause() keeps a child that finished early alive until it is killed.
                signalReady(ready);
                dbEngine().compactDatabase(path, tmp, kConnect, dao::dbEncrypt);
                ::pause();
            },
            delay);
        // The source file must be byte-for-byte unchanged, whenever the compaction was cut off.
        EXPECT_EQ(readAll(path), before) << "delay " << delay;
        auto db = dbEngine().openDatabase(path, true, false, kConnect);
        EXPECT_EQ(db->integrityCheck(), "ok");
        EXPECT_EQ(count(*db, "FdnBatch = 1"), 8000);
    }
    // A compaction that completes gives an equivalent file.
    QFile::remove(dir + "/site.tmp");
    dbEngine().compactDatabase(path, dir + "/site.tmp", kConnect, dao::dbEncrypt);
    auto copy = dbEngine().openDatabase(dir + "/site.tmp", true, false, kConnect);
    EXPECT_EQ(copy->integrityCheck(), "ok");
    EXPECT_EQ(count(*copy, "FdnBatch = 1"), 8000);
}
