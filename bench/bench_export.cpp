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
#include "visittable.h"

#include "data/export.h"
#include "data/sqldataset.h"
#include "database/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace tenrod;

namespace {

constexpr int kVisits = 1000000;
const QString kPassword = QStringLiteral("bench-password");

Database* g_db = nullptr;
QString g_folder;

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
        bench::writeVisitTable(*db, kVisits);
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
        auto list = bench::visitList(g_db, QStringLiteral("FdxReferencePatient, FddVisit"));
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
