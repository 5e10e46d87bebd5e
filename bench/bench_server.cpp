// The follow-up list (QrFollowUp) on a PostgreSQL server: opened (prepared, first 50
// rows read into the datasets' row store) and read whole, through the engine on the
// server, through psql on the same statement as the engine translates it, and through the
// engine on the file; medians of several runs, printed as seconds and ratios (server
// engine / psql, server / file), never asserted. Then a round trip file -> server -> file
// with `tenrod --copy`, checked by comparing `tenrod --export-csv` of both files.
//
// A cluster of its own is started on a folder kept in $TENROD_BENCH_DIR (default
// <temp>/tenrod-bench-server/pg), with the cohort of $TENROD_BENCH_PATIENTS patients
// (default 5,000; 50,000 makes about a million visits) copied there once and reused while
// its visits match the file's. $TENROD_BENCH_REPS runs per measure (default 5).
// With --reports: the indicator table of a year and a work list, on the server and on the
// file, both already open (their results compared).
//     ninja -C <build> bench_server tenrod && <build>/bin/bench_server [--list | --roundtrip |
//                                                                      --reports]
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/databasetools.h"
#include "clinical/datasetdecl.h"
#include "data/rowstore.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "reports/indicators.h"
#include "reports/worklists.h"
#include "support/pgcluster.h"

#include "benchtools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tenrod;

namespace {

constexpr int kFirstRows = 50; // what opening a list shows before it scrolls

int repetitions()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TENROD_BENCH_REPS", &ok);
    return ok && n > 0 ? n : 5;
}

QString fileConnect()
{
    return connectText(ClinicalDataModule::DatabasePassword);
}

std::unique_ptr<EngineDatabase> openDatabase(const QString& path)
{
    return dbEngine().openDatabase(path, false, true, fileConnect());
}

qint64 visitCount(EngineDatabase& db)
{
    EngineStatement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM TbFollowUp"));
    return st.next() ? st.value(0).toLongLong() : -1;
}

// Reads up to `limit` rows (all when negative) of sql into a row store, as the datasets
// fetch them; the number of rows read.
int readList(EngineDatabase& db, const QString& sql, int limit)
{
    EngineStatement st = db.prepare(sql);
    RowEncoder row;
    RowStore store;
    const int columns = st.columnCount();
    while ((limit < 0 || store.count() < limit) && st.next()) {
        row.clear();
        st.readRow(row, columns);
        store.append(row);
    }
    return store.count();
}

// Median seconds of `runs` calls of work, which returns the rows it read; rows is set to
// the last call's (the same for every call, checked).
double medianSeconds(int runs, const std::function<qint64()>& work, qint64& rows)
{
    std::vector<double> seconds;
    rows = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const qint64 got = work();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (rows >= 0 && got != rows)
            throw Error(QStringLiteral("%1 rows read, then %2").arg(rows).arg(got));
        rows = got;
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// psql on one command; the lines it printed, or none when its output is thrown away (as
// when timed).
qint64 runPsql(const test::PgCluster& cluster, const QString& database, const QString& sql, bool count)
{
    QProcess p;
    if (!count)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(cluster.bin() + QStringLiteral("/psql"),
            {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", cluster.socketFolder(), "-p",
             "5432", "-U", "postgres", "-d", database, "-c", sql});
    if (!p.waitForStarted())
        throw Error(QStringLiteral("psql not started"));
    p.waitForFinished(-1);
    const QByteArray error = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !error.isEmpty())
        throw Error(QStringLiteral("psql failed: %1").arg(QString::fromLocal8Bit(error).trimmed()));
    return count ? p.readAllStandardOutput().count('\n') : 0;
}

// The cohort's database on the server, copied from the file unless a copy with the same
// visits is there from an earlier run.
QString serverCohort(test::PgCluster& cluster, const QString& file, int patients, qint64 visits)
{
    const QString name = QStringLiteral("cohort_%1").arg(patients);
    const QString uri = cluster.uri(name);
    try {
        auto db = dbEngine().openDatabase(uri);
        if (visitCount(*db) == visits) {
            std::printf("server copy %s reused\n", qPrintable(name));
            return name;
        }
    } catch (const std::exception&) {
        // Missing or partial: copied again below.
    }
    if (!cluster.superuserSql(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name)))
        throw Error(cluster.why());
    QElapsedTimer timer;
    timer.start();
    if (clinical::copyCommand(file, uri) != 0)
        throw Error(QStringLiteral("the copy of %1 to the server failed").arg(file));
    std::printf("copied to the server in %.1f s\n", timer.nsecsElapsed() / 1e9);
    return name;
}

struct Measure
{
    double first = 0;
    double all = 0;
};

void printRow(const char* label, const Measure& m)
{
    std::printf("  %-34s %10.3f s %10.3f s\n", label, m.first, m.all);
}

void printRatio(const char* label, const Measure& a, const Measure& b)
{
    std::printf("  %-34s %12.2f %12.2f\n", label, b.first > 0 ? a.first / b.first : 0,
                b.all > 0 ? a.all / b.all : 0);
}

int measureList(test::PgCluster& cluster, int patients)
{
    const QString file = benchCohort(patients);
    qint64 visits = 0;
    {
        auto db = openDatabase(file);
        visits = visitCount(*db);
    }
    const QString database = serverCohort(cluster, file, patients, visits);
    const QString uri = cluster.uri(database);
    const QString jet = clinical::clinicalDatasets().dataset(QStringLiteral("QrFollowUp"))->sql;
    auto server = dbEngine().openDatabase(uri);
    auto local = openDatabase(file);
    const QString pgSql = server->translate(jet);
    // psql reads the first rows as a client that wants only those does: through a cursor.
    const QString pgFirst =
        QStringLiteral("BEGIN; DECLARE list NO SCROLL CURSOR FOR %1; FETCH %2 FROM list; COMMIT")
            .arg(pgSql)
            .arg(kFirstRows);
    std::printf("\nQrFollowUp: %s\n  on PostgreSQL: %s\n", qPrintable(jet), qPrintable(pgSql));

    // psql's rows are those of the engine on both sides.
    const qint64 psqlAll = runPsql(cluster, database, pgSql, true);
    const qint64 psqlFirst = runPsql(cluster, database, pgFirst, true);
    if (psqlAll != visits || psqlFirst != std::min<qint64>(kFirstRows, visits))
        throw Error(QStringLiteral("psql read %1 and %2 rows, the file has %3 visits")
                        .arg(psqlAll)
                        .arg(psqlFirst)
                        .arg(visits));

    const int runs = repetitions();
    qint64 rows = 0;
    auto both = [&](const std::function<qint64(int limit)>& work) {
        Measure m;
        m.first = medianSeconds(runs, [&] { return work(kFirstRows); }, rows);
        if (rows != std::min<qint64>(kFirstRows, visits))
            throw Error(QStringLiteral("%1 first rows read").arg(rows));
        m.all = medianSeconds(runs, [&] { return work(-1); }, rows);
        if (rows != visits)
            throw Error(QStringLiteral("%1 rows read of %2").arg(rows).arg(visits));
        return m;
    };
    const Measure psql = both([&](int limit) -> qint64 {
        runPsql(cluster, database, limit < 0 ? pgSql : pgFirst, false);
        return limit < 0 ? visits : kFirstRows;
    });
    const Measure serverOpen = both([&](int limit) {
        auto db = dbEngine().openDatabase(uri);
        return readList(*db, jet, limit);
    });
    const Measure fileOpen = both([&](int limit) {
        auto db = openDatabase(file);
        return readList(*db, jet, limit);
    });
    const Measure serverOpened = both([&](int limit) { return readList(*server, jet, limit); });
    const Measure fileOpened = both([&](int limit) { return readList(*local, jet, limit); });

    std::printf("\n%d patients, %lld visits; median of %d runs\n", patients,
                static_cast<long long>(visits), runs);
    std::printf("  %-34s %12s %12s\n", "", "first 50", "all rows");
    std::printf(" connection or file opened in each run:\n");
    printRow("psql", psql);
    printRow("engine on the server", serverOpen);
    printRow("engine on the file", fileOpen);
    std::printf(" already open:\n");
    printRow("engine on the server", serverOpened);
    printRow("engine on the file", fileOpened);
    std::printf(" ratios:\n");
    printRatio("server engine / psql (goal <= 1.5)", serverOpen, psql);
    printRatio("server / file, opened in each run", serverOpen, fileOpen);
    printRatio("server / file, already open", serverOpened, fileOpened);
    return 0;
}

int measureReports(test::PgCluster& cluster, int patients)
{
    const QString file = benchCohort(patients);
    auto local = openDatabase(file);
    const qint64 visits = visitCount(*local);
    auto server = dbEngine().openDatabase(cluster.uri(serverCohort(cluster, file, patients, visits)));
    const QDate from(2024, 1, 1), to(2024, 12, 31);
    const auto cells = [](const reports::IndicatorTable& t) {
        QList<qint64> v;
        for (const reports::IndicatorCell& c : t.cells)
            v.append(c.value);
        return v;
    };
    if (cells(reports::computeIndicators(*server, from, to)) !=
        cells(reports::computeIndicators(*local, from, to)))
        throw Error(QStringLiteral("the indicator tables of the server and the file differ"));
    const int runs = repetitions();
    qint64 rows = 0;
    const auto table = [&](EngineDatabase& db) {
        return medianSeconds(runs, [&] {
            return qint64(reports::computeIndicators(db, from, to).cells.size());
        }, rows);
    };
    const auto list = [&](EngineDatabase& db) {
        return medianSeconds(runs, [&] {
            return qint64(reports::workList(db, reports::WorkList::DueViralLoad, to).size());
        }, rows);
    };
    const double tableServer = table(*server), tableFile = table(*local);
    const double listServer = list(*server), listFile = list(*local);
    std::printf("\n%d patients, %lld visits; median of %d runs, databases already open\n",
                patients, static_cast<long long>(visits), runs);
    std::printf("  %-34s %10s %10s %8s\n", "", "server", "file", "ratio");
    std::printf("  %-34s %8.3f s %8.3f s %8.2f\n", "indicator table of 2024", tableServer,
                tableFile, tableServer / tableFile);
    std::printf("  %-34s %8.3f s %8.3f s %8.2f\n", "work list: due for viral load", listServer,
                listFile, listServer / listFile);
    return 0;
}

// Runs the tenrod program next to this one with a home of its own; its seconds.
double runTenrod(const QStringList& arguments, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tenrod"), arguments);
    if (!p.waitForStarted())
        throw Error(QStringLiteral("tenrod not started (build the tenrod target)"));
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw Error(QStringLiteral("tenrod %1 failed").arg(arguments.join(u' ')));
    return timer.nsecsElapsed() / 1e9;
}

// The files of two folders compared byte for byte; the names of those that differ.
QStringList differingFiles(const QString& a, const QString& b)
{
    QStringList names = QDir(a).entryList(QDir::Files) + QDir(b).entryList(QDir::Files);
    names.sort();
    names.removeDuplicates();
    QStringList differ;
    for (const QString& name : names) {
        QFile fa(a + u'/' + name), fb(b + u'/' + name);
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.readAll() != fb.readAll())
            differ << name;
    }
    return differ;
}

int roundTrip(test::PgCluster& cluster)
{
    constexpr int patients = 5000;
    const QString file = benchCohort(patients);
    QTemporaryDir work;
    if (!work.isValid())
        throw Error(QStringLiteral("no temporary folder"));
    const QString home = work.filePath(QStringLiteral("home"));
    const QString back = work.filePath(QStringLiteral("back.tenrod"));
    const QString csvBefore = work.filePath(QStringLiteral("before"));
    const QString csvAfter = work.filePath(QStringLiteral("after"));
    for (const QString& folder : {home, csvBefore, csvAfter})
        QDir().mkpath(folder);
    const QString database = QStringLiteral("roundtrip_%1").arg(patients);
    if (!cluster.superuserSql(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database)))
        throw Error(cluster.why());
    const QString uri = cluster.uri(database);

    std::printf("\nRound trip of %d patients, file -> server -> file:\n", patients);
    const double toServer = runTenrod({"--copy", file, uri}, home);
    const double toFile = runTenrod({"--copy", uri, back}, home);
    const double exportBefore = runTenrod({"--export-csv", file, csvBefore}, home);
    const double exportAfter = runTenrod({"--export-csv", back, csvAfter}, home);
    const QStringList differ = differingFiles(csvBefore, csvAfter);
    const int tables = QDir(csvBefore).entryList(QDir::Files).size();
    std::printf("  tenrod --copy file -> server    %8.2f s\n", toServer);
    std::printf("  tenrod --copy server -> file    %8.2f s\n", toFile);
    std::printf("  tenrod --export-csv original    %8.2f s\n", exportBefore);
    std::printf("  tenrod --export-csv copied back %8.2f s\n", exportAfter);
    std::printf("  %d tables exported; identical: %s\n", tables,
                differ.isEmpty() && tables > 0 ? "yes" : qPrintable("NO " + differ.join(u' ')));
    cluster.superuserSql(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
    return differ.isEmpty() && tables > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogService dialogs;
    LanguageModule root;
    const QStringList args = app.arguments().mid(1);
    const bool list = args.isEmpty() || args.contains(QLatin1String("--list"));
    const bool trip = args.isEmpty() || args.contains(QLatin1String("--roundtrip"));
    const bool reports = args.isEmpty() || args.contains(QLatin1String("--reports"));

    test::PgCluster cluster(benchFolder("server") + QStringLiteral("/pg"));
    if (!cluster.ready()) {
        std::fprintf(stderr, "no PostgreSQL cluster: %s\n", qPrintable(cluster.why()));
        return 1;
    }
    try {
        int status = 0;
        if (list)
            status |= measureList(cluster, benchPatients());
        if (reports)
            status |= measureReports(cluster, benchPatients());
        if (trip)
            status |= roundTrip(cluster);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
}
