// Export speed and memory: 1,000,000 follow-up visits of 16 columns written to CSV and
// to an .xlsx workbook from a fresh dataset each time (opening it included), reporting
// rows per second of wall and of processor time, the peak resident memory opening and
// exporting added (the dataset's rows included: it keeps what it has read, once), the
// size of the dataset's row store and of the file.
//
// Run one format per process for the memory figure (--benchmark_filter=Export/Csv):
// memory a run frees stays with the process and hides the next run's growth.
//
// The cohort file is generated once into $TENROD_BENCH_DIR (default: the temporary
// folder) and reused; delete it to regenerate.
#include "data/domainfields.h"
#include "data/export.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "database/engine_bench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

using namespace tenrod;

namespace {

constexpr int kVisits = 1000000;
const QString kPassword = QStringLiteral("bench-password");

Database* g_db = nullptr;
QString g_folder;

void run(EngineDatabase& db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(BenchAccess::rawHandle(db), sql.toUtf8().constData(), nullptr, nullptr,
                     &error) != SQLITE_OK) {
        std::fprintf(stderr, "cohort: %s\n", error);
        sqlite3_free(error);
        std::exit(1);
    }
}

EngineFieldSpec field(const char* name, ColumnType type, int size = 0)
{
    return {.name = QString::fromLatin1(name), .type = type, .size = size};
}

Database* openCohort()
{
    QString folder = qEnvironmentVariable("TENROD_BENCH_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                 QStringLiteral("/tenrod-bench-export");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/visits-%1-v1.tenrod").arg(kVisits);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
        QFile::remove(path + ".part");
        auto db = dbEngine().createDatabase(path + ".part", connectText(kPassword));
        db->createTableDef({.name = "TbFollowUp",
                            .fields = {{.name = "FdxReference",
                                        .type = ColumnType::Long,
                                        .attributes = dao::dbAutoIncrField},
                                       field("FdxReferencePatient", ColumnType::Long),
                                       field("FdnType", ColumnType::Integer),
                                       field("FdnVisit", ColumnType::Integer),
                                       field("FddVisit", ColumnType::Date),
                                       field("FddVisitNext", ColumnType::Date),
                                       field("FdnWho", ColumnType::Integer),
                                       field("FdnLymphocyteCD4", ColumnType::Integer),
                                       field("FdrWeight", ColumnType::Double),
                                       field("FdrHemoglobinemia", ColumnType::Double),
                                       field("FdnHIVLoad", ColumnType::Long),
                                       field("FdbAFB", ColumnType::Boolean),
                                       field("FdbMTC", ColumnType::Boolean),
                                       field("FdsDiagnosis01", ColumnType::Text, 20),
                                       field("FdsComment", ColumnType::Text, 255),
                                       field("FddCreated", ColumnType::Date)},
                            .indexes = {{.name = "IdxPrimary",
                                         .fields = {"FdxReference"},
                                         .primary = true,
                                         .unique = true}}});
        run(*db, "BEGIN");
        run(*db, QStringLiteral(
                     "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x < %1 "
                     "- 1) INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FdnVisit, "
                     "FddVisit, FddVisitNext, FdnWho, FdnLymphocyteCD4, FdrWeight, "
                     "FdrHemoglobinemia, FdnHIVLoad, FdbAFB, FdbMTC, FdsDiagnosis01, FdsComment, "
                     "FddCreated) SELECT x % 50000 + 1, x % 7 = 0, x % 3, "
                     "40000 + (x / 50000) * 90 + 0.25, 40000 + (x / 50000) * 90 + 90, "
                     "1 + x % 4, CASE WHEN x % 5 = 0 THEN x % 1500 END, 40 + (x % 600) / 10.0, "
                     "CASE WHEN x % 5 = 0 THEN 9 + (x % 60) / 10.0 END, "
                     "CASE WHEN x % 10 = 0 THEN x % 100000 END, 0, x % 9 = 0, "
                     "CASE WHEN x % 11 = 0 THEN 'Candidiasis' END, "
                     "CASE WHEN x % 13 = 0 THEN 'seen with a relative; \"follow\"' END, "
                     "40000 + (x / 50000) * 90 + 0.3 FROM c")
                     .arg(kVisits));
        run(*db, "COMMIT");
        db.reset();
        QFile::rename(path + ".part", path);
    }
    auto* component = new Database;
    component->setAliasName(QStringLiteral("Tenrod bench export"));
    component->setPassword(kPassword);
    component->setPath(path);
    component->setConnected(true);
    if (!component->Connected()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    return component;
}

template <typename F> F* add(SqlDataset& q, const char* name)
{
    F* f = q.CreateField<F>(QString::fromLatin1(name));
    f->setDisplayLabel(QString::fromLatin1(name).mid(3));
    f->setColumnVisible(true);
    return f;
}

// The visit list as a page shows it: declared fields, all grid columns.
std::unique_ptr<SqlDataset> visitList()
{
    auto q = std::make_unique<SqlDataset>();
    q->setObjectName(QStringLiteral("QrFollowUp"));
    q->setAlias(QStringLiteral("Follow Up"));
    q->setDatabase(g_db);
    q->setSQL(QStringLiteral("SELECT * FROM TbFollowUp ORDER BY FdxReferencePatient, FddVisit"));
    add<DomainIntegerField>(*q, "FdxReference");
    add<DomainIntegerField>(*q, "FdxReferencePatient");
    add<DomainSmallintField>(*q, "FdnType");
    add<DomainSmallintField>(*q, "FdnVisit");
    add<DomainDateTimeField>(*q, "FddVisit")->setDisplayFormat("dd/mm/yyyy");
    add<DomainDateTimeField>(*q, "FddVisitNext")->setDisplayFormat("dd/mm/yyyy");
    add<DomainSmallintField>(*q, "FdnWho");
    add<DomainSmallintField>(*q, "FdnLymphocyteCD4");
    add<DomainFloatField>(*q, "FdrWeight")->setDisplayFormat("#,##0.00");
    add<DomainFloatField>(*q, "FdrHemoglobinemia")->setDisplayFormat("#,##0.00");
    add<DomainIntegerField>(*q, "FdnHIVLoad");
    add<DomainBooleanField>(*q, "FdbAFB");
    add<DomainBooleanField>(*q, "FdbMTC");
    add<DomainStringField>(*q, "FdsDiagnosis01")->setSize(20);
    add<DomainStringField>(*q, "FdsComment")->setSize(255);
    add<DomainDateTimeField>(*q, "FddCreated")->setDisplayFormat("dd/mm/yyyy hh:nn:ss");
    return q;
}

qint64 statusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toLongLong() *
                   1024;
    return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void Export(benchmark::State& state, ExportFormat format)
{
    const QString path = g_folder + QStringLiteral("/visits") + exportExtension(format);
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const qint64 before = statusBytes("VmRSS:");
        auto list = visitList();
        const std::clock_t cpu = std::clock();
        state.ResumeTiming();
        list->Open();
        if (!exportToFile(*list, format, path, {}))
            state.SkipWithError("cancelled");
        state.PauseTiming();
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const double rows = double(list->RecordCount());
        state.counters["rows"] = rows;
        state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
        state.counters["rows_per_cpu_s"] = rows / cpuSeconds;
        state.counters["peak_added_MB"] = double(statusBytes("VmHWM:") - before) / 1e6;
        state.counters["row_store_MB"] = double(list->MemoryUsed()) / 1e6;
        state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
        list.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(Export, Csv, ExportFormat::Csv)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(Export, Xlsx, ExportFormat::Excel)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_db = openCohort();
    QTemporaryDir out;
    g_folder = out.path();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_db;
    return 0;
}
