// What the file's audit trail costs its writes: the same saves of visits (inserts of 16
// fields, then a change of two fields, then deletes, each a statement through the engine
// as a form saves them) into a fresh file with the trail written and with it suspended
// (the reference), side by side; printed as seconds, the ratio trail / reference and the
// file's size, never asserted.
//     ninja -C <build> bench_trail && <build>/bin/bench_trail   [$TENROD_BENCH_ROWS, 20000]
#include "database/engine.h"

#include "benchfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace tenrod;

namespace {

// Reads the row count from TENROD_BENCH_ROWS and falls back to 20000 when the variable is unset,
// not a number, zero or negative.
int rows()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TENROD_BENCH_ROWS", &ok);
    return ok && n > 0 ? n : 20000;
}

// The visit table as the engine is given it: an auto-incrementing Long key, fifteen more fields, a
// primary unique index on the key and a plain index on the patient reference. The update and
// delete loops address rows by keys 1 to n, so they count on the fresh table numbering its inserts
// from 1.
EngineTableSpec visitTable()
{
    EngineTableSpec t{.name = "TbFollowUp"};
    t.fields = {{.name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField},
                {.name = "FdxReferencePatient", .type = ColumnType::Long},
                {.name = "FddDate", .type = ColumnType::Date},
                {.name = "FdnWeight", .type = ColumnType::Single},
                {.name = "FdnHeight", .type = ColumnType::Single},
                {.name = "FdnCD4", .type = ColumnType::Long},
                {.name = "FdnViralLoad", .type = ColumnType::Double},
                {.name = "FdnStage", .type = ColumnType::Byte},
                {.name = "FdnStatus", .type = ColumnType::Integer},
                {.name = "FdbPregnant", .type = ColumnType::Boolean},
                {.name = "FdbTb", .type = ColumnType::Boolean},
                {.name = "FddNext", .type = ColumnType::Date},
                {.name = "FdsRegimen", .type = ColumnType::Text, .size = 20},
                {.name = "FdsComment", .type = ColumnType::Text, .size = 255},
                {.name = "FddCreated", .type = ColumnType::Date},
                {.name = "FddModified", .type = ColumnType::Date}};
    t.indexes = {{.name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true},
                 {.name = "IdxPatient", .fields = {"FdxReferencePatient"}}};
    return t;
}

// One run's seconds per phase, each including its commit, and the file's size in bytes once the
// database is closed.
struct Run
{
    double insert = 0, update = 0, remove = 0;
    qint64 bytes = 0;
};

// The table is created before the trail switch is set, and the switch comes before the first timed
// statement, so only the three timed phases differ between a trail run and a reference run.
Run run(const QString& path, bool trail, int n)
{
    // The previous run's file is removed so that every run starts from an empty file and the size
    // read at the end belongs to this run alone.
    QFile::remove(path);
    Run r;
    auto db = dbEngine().createDatabase(path, connectText(QStringLiteral("bench")));
    db->createTableDef(visitTable());
    // trail true passes false here, so the trail is written; trail false suspends it for the
    // reference run.
    db->suspendTrail(!trail);
    // One prepared statement serves every row; the single :now parameter fills both FddCreated and
    // FddModified.
    EngineStatement insert = db->prepare(QStringLiteral(
        "INSERT INTO TbFollowUp (FdxReferencePatient, FddDate, FdnWeight, FdnHeight, FdnCD4, "
        "FdnViralLoad, FdnStage, FdnStatus, FdbPregnant, FdbTb, FddNext, FdsRegimen, FdsComment, "
        "FddCreated, FddModified) VALUES (:p, :d, :w, :h, :cd4, :vl, :st, :s, :preg, :tb, :next, "
        ":reg, :c, :now, :now)"));
    const QDateTime now = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    // Each phase runs in one transaction, so its commit is paid once and the clock mostly measures
    // the statements themselves.
    db->beginTrans();
    for (int i = 0; i < n; ++i) {
        // The day cycles over 1500 days from 1 January 2020; for example i = 1501 gives 2 January
        // 2020.
        const QDate day = QDate(2020, 1, 1).addDays(i % 1500);
        // Eight consecutive rows share a patient: i 0 to 7 give patient 1, i 8 to 15 give patient
        // 2.
        insert.bind(QStringLiteral("p"), i / 8 + 1);
        insert.bind(QStringLiteral("d"), day.startOfDay());
        insert.bind(QStringLiteral("w"), 50.5 + i % 30);
        insert.bind(QStringLiteral("h"), 160 + i % 25);
        insert.bind(QStringLiteral("cd4"), 200 + i % 700);
        // Every tenth row (i % 10 == 0) binds an empty QVariant, so its viral load is null.
        insert.bind(QStringLiteral("vl"), i % 10 ? QVariant(double(i % 100000)) : QVariant());
        insert.bind(QStringLiteral("st"), 1 + i % 4);
        insert.bind(QStringLiteral("s"), i % 3);
        insert.bind(QStringLiteral("preg"), i % 11 == 0);
        insert.bind(QStringLiteral("tb"), i % 13 == 0);
        insert.bind(QStringLiteral("next"), day.addDays(90).startOfDay());
        insert.bind(QStringLiteral("reg"), QStringLiteral("TDF/3TC/DTG"));
        // Only every fourth row (i % 4 == 0) gets a comment, and that text holds a semicolon and
        // double quotes.
        insert.bind(QStringLiteral("c"), i % 4 ? QVariant() : QVariant(QStringLiteral("seen; \"ok\"")));
        insert.bind(QStringLiteral("now"), now);
        insert.execute();
        // The statement is reset after each execute so that it can be bound and run again for the
        // next row.
        insert.reset();
    }
    db->commitTrans();
    r.insert = clock.nsecsElapsed() / 1e9;
    EngineStatement update = db->prepare(QStringLiteral(
        "UPDATE TbFollowUp SET FdnWeight = FdnWeight + 1, FddModified = :now WHERE "
        "FdxReference = :k"));
    clock.restart();
    db->beginTrans();
    // Keys 1 to n, one per inserted row; each statement changes the weight and the modified date.
    for (int k = 1; k <= n; ++k) {
        // Sixty seconds after the insert time, so the modified date differs from the created one.
        update.bind(QStringLiteral("now"), now.addSecs(60));
        update.bind(QStringLiteral("k"), k);
        update.execute();
        update.reset();
    }
    db->commitTrans();
    r.update = clock.nsecsElapsed() / 1e9;
    EngineStatement remove =
        db->prepare(QStringLiteral("DELETE FROM TbFollowUp WHERE FdxReference = :k"));
    clock.restart();
    db->beginTrans();
    // Odd keys only: k = 1, 3, 5 and so on, so with 20000 rows 10000 are deleted.
    for (int k = 1; k <= n; k += 2) {
        remove.bind(QStringLiteral("k"), k);
        remove.execute();
        remove.reset();
    }
    db->commitTrans();
    r.remove = clock.nsecsElapsed() / 1e9;
    // The database handle is destroyed before the size is read, so the size is that of the closed
    // file.
    db.reset();
    r.bytes = QFileInfo(path).size();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = rows();
    const QString folder = benchFolder("trail");
    QDir().mkpath(folder);
    // Alternated, the better of three each: the disk and the cache treat both alike.
    Run best[2];
    // Within each round the reference run (trail 0, file trail-0) comes before the trail run
    // (trail 1, file trail-1).
    for (int round = 0; round < 3; ++round) {
        for (int trail = 0; trail < 2; ++trail) {
            const Run r = run(folder + QStringLiteral("/trail-%1.tenrod").arg(trail), trail, n);
            Run& b = best[trail];
            // Round 0 seeds the best values; later rounds keep each phase's minimum on its own, so
            // the best insert and the best update may come from different rounds.
            if (round == 0 || r.insert < b.insert)
                b.insert = r.insert;
            if (round == 0 || r.update < b.update)
                b.update = r.update;
            if (round == 0 || r.remove < b.remove)
                b.remove = r.remove;
            // The size is the last round's, not chosen like the times.
            b.bytes = r.bytes;
        }
    }
    std::printf("%d visits            trail (s)  reference (s)  ratio\n", n);
    const auto line = [](const char* what, double t, double ref) {
        // The ratio is trail over reference, printed as 0 when the reference time is not positive.
        std::printf("%-20s %9.3f  %13.3f  %5.2f\n", what, t, ref, ref > 0 ? t / ref : 0.0);
    };
    line("insert", best[1].insert, best[0].insert);
    line("change two fields", best[1].update, best[0].update);
    line("delete half", best[1].remove, best[0].remove);
    // The divisor is at least 1, so a zero-byte reference file cannot divide by zero.
    std::printf("file size (MB)       %9.1f  %13.1f  %5.2f\n", best[1].bytes / 1e6,
                best[0].bytes / 1e6, double(best[1].bytes) / double(std::max<qint64>(1, best[0].bytes)));
    return 0;
}
