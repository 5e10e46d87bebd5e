// The clinical datasets of the data module on a generated cohort (50,000 patients and
// about 1,000,000 visits, and a 500-patient cohort of about 10,000 visits), printed as
// ratios against a plain sqlite3_step loop over the same SQL on the same connection:
// opening QrFollowUp and reading its first 50 rows, opening QrPatient (whose after-open
// handler goes to the last patient), loading every visit (time and memory), moving
// through 1,000 patients with their four details open, posting one edited visit, and
// locating a patient by a number prefix.
//
// The cohorts are made once by the demonstration generator into $TENROD_BENCH_DIR
// (default: <temp>/tenrod-bench-clinical) and reused; delete them to regenerate.
//     ninja -C <build> bench_clinical && <build>/bin/bench_clinical
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine_bench.h"
#include "language/languagemodule.h"
#include "tools/cohort.h"

#include "benchfolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace tenrod;

namespace {

constexpr int kPatients = 50000;
constexpr int kSmallPatients = 500;

ClinicalDataModule* g_big = nullptr;
ClinicalDataModule* g_small = nullptr;
qint64 g_visitRecordBytes = 0; // what the visits' records take in the file
qint64 g_storeBytes = 0;       // what QrFollowUp's row store took for them
qint64 g_rssGrowth = 0;        // resident memory the load added
qint64 g_visits = 0;

// Confirmations are answered Yes, as a user saving the record would.
class YesDialogs : public DialogService
{
public:
    MsgButton message(MsgKind, const QString&, MsgButtons buttons, MsgButton) override
    {
        return (buttons & MsgButton::Yes) ? MsgButton::Yes : MsgButton::Ok;
    }
    std::optional<FileChoice> fileDialog(const FileDialogRequest&) override { return {}; }
};

ClinicalDataModule* openCohort(int patients)
{
    const QString path =
        benchFolder("clinical") + QStringLiteral("/cohort-%1-seed1-v2.tenrod").arg(patients);
    auto* data = new ClinicalDataModule;
    // Each cohort records its path under its own alias.
    data->DAODatabase()->setAliasName(QStringLiteral("Tenrod bench clinical %1").arg(patients));
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
        QElapsedTimer t;
        t.start();
        const auto counts = demo::createCohortFile(
            *data, part, {.patients = patients, .seed = 1, .endDate = QDate(2026, 3, 31)});
        data->DAODatabase()->setConnected(false);
        for (const auto& [table, count] : counts)
            std::fprintf(stderr, "  %-22s %10lld\n", qPrintable(table), (long long)count);
        std::fprintf(stderr, "  generated in %.1f s\n", t.elapsed() / 1000.0);
        QFile::rename(part, path);
    }
    data->DAODatabase()->OpenPath(path);
    if (!data->DAODatabase()->Connected()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    return data;
}

// The plain loop: prepare the SQL the engine runs, step, read every cell.
int plainLoop(ClinicalDataModule* data, const QString& sql, int rows, qint64* recordBytes = nullptr)
{
    EngineDatabase* e = data->DAODatabase()->EngineDatabase();
    const QByteArray text = e->translate(sql).toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(BenchAccess::rawHandle(*e), text.constData(), int(text.size()), &st,
                       nullptr);
    const int columns = sqlite3_column_count(st);
    int read = 0;
    qint64 bytes = 0;
    while ((rows < 0 || read < rows) && sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: {
                const qint64 v = sqlite3_column_int64(st, i);
                benchmark::DoNotOptimize(v);
                // SQLite's record: 0, 1, 2, 3, 4, 6 or 8 bytes and one header byte.
                const quint64 m = quint64(v < 0 ? ~v : v);
                bytes += 1 + (m <= 1              ? 0
                              : m < 128           ? 1
                              : m < 32768         ? 2
                              : m < 8388608       ? 3
                              : m < 2147483648ULL ? 4
                                                  : 8);
                break;
            }
            case SQLITE_FLOAT:
                benchmark::DoNotOptimize(sqlite3_column_double(st, i));
                bytes += 1 + 8;
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                benchmark::DoNotOptimize(sqlite3_column_text(st, i));
                bytes += 1 + sqlite3_column_bytes(st, i);
                break;
            default:
                bytes += 1;
                break;
            }
        }
        ++read;
    }
    sqlite3_finalize(st);
    if (recordBytes)
        *recordBytes = bytes;
    return read;
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

ClinicalDataModule* cohort(const benchmark::State& state)
{
    return state.range(0) == kPatients ? g_big : g_small;
}

// --- Benchmarks --------------------------------------------------------------------

// The follow-up page opening its dataset: the visits' first rows, the details of the
// first visit. The lookup lists (the patient list among them) stay open, as in the
// application once a page has used them.
void ClinicalOpenFollowUpFirst50(benchmark::State& state)
{
    ClinicalDataModule* data = cohort(state);
    data->QrFollowUp->Open(); // opens the lookup lists once
    data->QrFollowUp->Close();
    for (auto _ : state) {
        data->QrFollowUp->Open();
        data->QrFollowUp->FetchMore(50 - data->QrFollowUp->RecordCount());
        benchmark::DoNotOptimize(data->QrFollowUp->RecordCount());
        data->QrFollowUp->Close();
    }
}

void PlainFollowUpFirst50(benchmark::State& state)
{
    ClinicalDataModule* data = cohort(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(data, data->QrFollowUp->SQL(), 50));
}

// What a grid pays to show those rows: every field (lookups included) on each of them.
void ClinicalFollowUpValuesOf50Rows(benchmark::State& state)
{
    SqlDataset* q = g_big->QrFollowUp;
    q->Open();
    const QList<Field*> fields = q->FieldList();
    for (auto _ : state)
        for (int row = 0; row < 50; ++row)
            for (Field* f : fields)
                benchmark::DoNotOptimize(f->DisplayTextAt(row));
}

// Opening the patient list: its after-open handler moves to the last patient (reading
// them all) and opens the four details.
void ClinicalOpenPatientLast(benchmark::State& state)
{
    for (auto _ : state) {
        g_big->QrPatient->Close();
        g_big->QrPatient->Open();
        benchmark::DoNotOptimize(g_big->QrPatient->RecordCount());
    }
}

void ClinicalLastOnOpenPatient(benchmark::State& state)
{
    g_big->QrPatient->Open();
    for (auto _ : state) {
        state.PauseTiming();
        g_big->QrPatient->First();
        state.ResumeTiming();
        g_big->QrPatient->Last();
    }
}

void PlainAllPatients(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(g_big, g_big->QrPatient->SQL(), -1));
}

void ClinicalLoadAllVisits(benchmark::State& state)
{
    SqlDataset* q = g_big->QrFollowUp;
    q->Open();
    q->Close();
    for (auto _ : state) {
        const qint64 before = residentBytes();
        q->Open();
        q->FetchAll();
        state.PauseTiming();
        g_visits = q->RecordCount();
        g_storeBytes = q->MemoryUsed();
        g_rssGrowth = std::max(g_rssGrowth, residentBytes() - before);
        q->Close();
        state.ResumeTiming();
    }
}

void PlainAllVisits(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            plainLoop(g_big, g_big->QrFollowUp->SQL(), -1, &g_visitRecordBytes));
}

void ClinicalMove1000PatientsWithDetails(benchmark::State& state)
{
    SqlDataset* q = g_big->QrPatient;
    q->Open();
    for (auto _ : state) {
        state.PauseTiming();
        q->MoveTo(q->RecordCount() / 3);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            q->Next();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void ClinicalPostOneVisit(benchmark::State& state)
{
    SqlDataset* q = g_big->QrFollowUp;
    q->Open();
    q->MoveTo(10);
    Field* comment = q->FieldByName(QStringLiteral("FdsComment"));
    int n = 0;
    for (auto _ : state) {
        q->Edit();
        comment->setAsString(QStringLiteral("edited %1").arg(++n));
        q->Post();
    }
}

void ClinicalLocatePatientPrefix(benchmark::State& state)
{
    SqlDataset* q = g_big->QrPatient;
    q->Open();
    int n = 0;
    for (auto _ : state) {
        // A prefix in the second half of the list, varied so no run is a repeat.
        const QString prefix = QStringLiteral("DEMO-04%1").arg(1000 + (n++ * 37) % 9000);
        benchmark::DoNotOptimize(
            q->Locate(QStringLiteral("FdsId"), {prefix}, LocateOption::PartialKey));
    }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
                cpuTimes[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedCPUTime();
            }
    }
    double time(const char* name) const { return times.value(QString::fromLatin1(name), 0); }
    // On a machine shared with other work the wall-clock time mostly measures waiting.
    double cpu(const char* name) const { return cpuTimes.value(QString::fromLatin1(name), 0); }
    QMap<QString, double> times;
    QMap<QString, double> cpuTimes;
};

void printRatio(const char* label, double a, double b, const char* goal)
{
    if (a > 0 && b > 0)
        std::printf("%-60s %8.2f   (goal %s)\n", label, a / b, goal);
    else
        std::printf("%-60s not measured\n", label);
}

} // namespace

BENCHMARK(ClinicalOpenFollowUpFirst50)
    ->Arg(kPatients)
    ->Arg(kSmallPatients)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFollowUpFirst50)->Arg(kPatients)->Arg(kSmallPatients)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClinicalFollowUpValuesOf50Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClinicalOpenPatientLast)->Unit(benchmark::kMillisecond);
BENCHMARK(ClinicalLastOnOpenPatient)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainAllPatients)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainAllVisits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ClinicalLoadAllVisits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ClinicalMove1000PatientsWithDetails)->Unit(benchmark::kMillisecond);
BENCHMARK(ClinicalPostOneVisit)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClinicalLocatePatientPrefix)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The database component records its file in the per-user configuration: keep that
    // beside the cohorts rather than in the user's own settings.
    const QString config = benchFolder("clinical") + QStringLiteral("/config");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QCoreApplication app(argc, argv);
    YesDialogs answers;
    setDialogService(&answers);
    LanguageModule root;
    g_big = openCohort(kPatients);
    g_small = openCohort(kSmallPatients);

    benchmark::Initialize(&argc, argv);
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    benchmark::Shutdown();

    std::printf("\nClinical datasets against a plain sqlite3_step loop (ratios)\n");
    printRatio("QrFollowUp open + first 50 rows (50,000 patients)",
               r.time("ClinicalOpenFollowUpFirst50/50000"), r.time("PlainFollowUpFirst50/50000"),
               "<= 1.5");
    printRatio("QrFollowUp open + first 50 rows (500 patients)",
               r.time("ClinicalOpenFollowUpFirst50/500"), r.time("PlainFollowUpFirst50/500"),
               "<= 1.5");
    printRatio("QrFollowUp open: big cohort against small cohort",
               r.time("ClinicalOpenFollowUpFirst50/50000"),
               r.time("ClinicalOpenFollowUpFirst50/500"), "about 1");
    printRatio("QrFollowUp open + first 50 rows (big), CPU time",
               r.cpu("ClinicalOpenFollowUpFirst50/50000"), r.cpu("PlainFollowUpFirst50/50000"),
               "<= 1.5");
    printRatio("QrFollowUp open + first 50 rows (small), CPU time",
               r.cpu("ClinicalOpenFollowUpFirst50/500"), r.cpu("PlainFollowUpFirst50/500"),
               "<= 1.5");
    printRatio("QrPatient open (Last, four details) / plain loop over it",
               r.time("ClinicalOpenPatientLast"), r.time("PlainAllPatients"), "-");
    printRatio("QrFollowUp load all / plain loop", r.time("ClinicalLoadAllVisits/iterations:3"),
               r.time("PlainAllVisits/iterations:3"), "<= 2");
    if (g_visitRecordBytes > 0) {
        printRatio("row store / visit records' size in the file", double(g_storeBytes),
                   double(g_visitRecordBytes), "<= 2");
        printRatio("resident memory added by load all / records' size", double(g_rssGrowth),
                   double(g_visitRecordBytes), "<= 2");
    }
    std::printf("%-60s %8lld\n", "visits loaded", (long long)g_visits);
    std::printf("%-60s %8.3f ms\n", "values of 50 visits, every field (grid paint)",
                r.time("ClinicalFollowUpValuesOf50Rows") / 1000);
    std::printf("%-60s %8.3f ms\n", "QrPatient open (Last, four details)",
                r.time("ClinicalOpenPatientLast"));
    std::printf("%-60s %8.3f ms\n", "Last on the open patient list",
                r.time("ClinicalLastOnOpenPatient") / 1000);
    std::printf("%-60s %8.3f ms\n", "move one patient, four details open",
                r.time("ClinicalMove1000PatientsWithDetails") / 1000);
    std::printf("%-60s %8.3f ms\n", "post one edited visit", r.time("ClinicalPostOneVisit") / 1000);
    std::printf("%-60s %8.3f ms\n", "locate a patient by number prefix",
                r.time("ClinicalLocatePatientPrefix") / 1000);
    delete g_big;
    delete g_small;
    setDialogService(nullptr);
    return 0;
}
