// Dataset speed and memory on a synthetic cohort shaped like the clinical one (50,000
// patients, 1,000,000 visits of 42 columns, and four detail lists), printed as ratios
// against a plain sqlite3_step loop over the same SQL on the same connection:
// opening the visit list and reading its first 50 rows (also on a 10,000-visit file),
// moving to the last patient, loading every visit (time and memory), moving through
// 1,000 patients with four details open, posting one edited visit, and locating a
// patient by a number prefix.
//
// The cohort files are generated once into $TENROD_BENCH_DIR (default: the temporary
// folder) and reused; delete them to regenerate.
#include "visittable.h"

#include "data/datasource.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "database/engine_bench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstdio>

using namespace tenrod;

namespace {

// An upper bound on patients; fillCohort takes the lower of this and visits / 20, so the big file
// gets 50,000 patients and the small one 500.
constexpr int kPatients = 50000;
constexpr int kVisits = 1000000;
// The small file lets the open-first-50 timing be compared across file sizes; main prints that
// ratio with the goal "about 1".
constexpr int kSmallVisits = 10000;
// The same password creates the cohort file and opens it through the Database component.
const QString kPassword = QStringLiteral("bench-password");
// Patients first, then visit date, which are the leading columns of IdxUniqueVisit.
const QString kVisitSql =
    QStringLiteral("SELECT * FROM TbFollowUp ORDER BY FdxReferencePatient, FddVisit");
// FdsId has the unique IdxUniqueId index; the patient Locate benchmark searches on these ids.
const QString kPatientSql = QStringLiteral("SELECT * FROM TbPatient ORDER BY FdsId");

// Both components are opened in main before the benchmarks run and deleted at its end.
Database* g_big = nullptr;
Database* g_small = nullptr;
// Stays 0 when PlainAllVisits is filtered out, and main then skips the two memory ratios.
qint64 g_visitRecordBytes = 0; // what the visits' records take in the file
// Overwritten on every iteration, so it holds the last load's figure.
qint64 g_storeBytes = 0;       // what the dataset's row store took for them
// The largest growth over all iterations, not the last.
qint64 g_rssGrowth = 0;        // resident memory the load added

// --- Cohort ------------------------------------------------------------------------

EngineFieldSpec field(const char* name, ColumnType type, int size = 0)
{
    // Size 0 is passed for every field that is not text.
    return {.name = QString::fromLatin1(name), .type = type, .size = size};
}

// Five tables, each with the same auto-increment key, primary index and created and modified
// dates.
void createSchema(EngineDatabase& db)
{
    // Auto-incrementing, so the inserts in fillCohort leave the key out and the engine numbers the
    // rows.
    const EngineFieldSpec key{
        .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
    const EngineIndexSpec primary{
        .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
    const EngineFieldSpec created = field("FddCreated", ColumnType::Date);
    const EngineFieldSpec modified = field("FddModified", ColumnType::Date);
    db.createTableDef(
        {.name = "TbPatient",
         .fields = {key, field("FdsId", ColumnType::Text, 20),
                    field("FdsIdOther", ColumnType::Text, 40),
                    field("FdnGender", ColumnType::Integer), field("FddBirth", ColumnType::Date),
                    field("FdnAge", ColumnType::Integer),
                    field("FdxReferenceOrigin", ColumnType::Long),
                    field("FdbDead", ColumnType::Boolean), field("FddDead", ColumnType::Date),
                    field("FdsComment", ColumnType::Text, 255), created, modified},
         .indexes = {primary, {.name = "IdxUniqueId", .fields = {"FdsId"}, .unique = true}}});
    // The visit fields are assembled in four groups: identity and dates, then integers, then
    // doubles, then the remaining mixed fields.
    QList<EngineFieldSpec> visit{key,
                                 field("FdxReferencePatient", ColumnType::Long),
                                 field("FdnType", ColumnType::Integer),
                                 field("FdnVisit", ColumnType::Integer),
                                 field("FddVisit", ColumnType::Date),
                                 field("FddVisitNext", ColumnType::Date),
                                 field("FddDischarge", ColumnType::Date),
                                 field("FdnDischarge", ColumnType::Integer)};
    for (const char* n :
         {"FdnWho", "FdnAlat", "FdnHBsAg", "FdnCreatinineUnit", "FdnGlycosurie", "FdnProteinurie",
          "FdnLymphocyte", "FdnLymphocyteCD4", "FdnHIVChild", "FdnHIVChildResult", "FdnHeight",
          "FdnTB", "FdnAFBCulture", "FdnCDCClinical", "FdnCDCBiological", "FdnPediatric",
          "FdnBreastFeeding", "FdnAmenorhea", "FdnARVPill"})
        visit.append(field(n, ColumnType::Integer));
    for (const char* n : {"FdrCreatinine", "FdrHemoglobinemia", "FdrLymphocyteCD4TLC", "FdrWeight"})
        visit.append(field(n, ColumnType::Double));
    visit.append({field("FdnHIVLoad", ColumnType::Long), field("FddExamen", ColumnType::Date),
                  field("FdsDiagnosis01", ColumnType::Text, 20),
                  field("FdsDiagnosis02", ColumnType::Text, 20),
                  field("FdbAFB", ColumnType::Boolean), field("FdbMTC", ColumnType::Boolean),
                  field("FdbTFC", ColumnType::Boolean), field("FdsComment", ColumnType::Text, 255),
                  created, modified});
    // The unique index on patient, date and type holds for the generated rows, since each
    // patient's visits get distinct dates.
    db.createTableDef({.name = "TbFollowUp",
                       .fields = visit,
                       .indexes = {primary,
                                   {.name = "IdxUniqueVisit",
                                    .fields = {"FdxReferencePatient", "FddVisit", "FdnType"},
                                    .unique = true}}});
    // The three detail tables share one layout and an index on the patient reference, which the
    // master-detail benchmark's parameterised queries filter on.
    for (const char* table : {"TbPatientDrug", "TbPatientDiagnosis", "TbPregnancy"})
        db.createTableDef(
            {.name = table,
             .fields = {key, field("FdxReferencePatient", ColumnType::Long),
                        field("FdxReferenceItem", ColumnType::Long),
                        field("FddDate", ColumnType::Date), created, modified},
             .indexes = {primary, {.name = "IdxPatient", .fields = {"FdxReferencePatient"}}}});
}

// Rows made by SQLite itself from a counter: deterministic and quick.
void fillCohort(EngineDatabase& db, int visits)
{
    // Each statement goes as raw SQL text to the engine database through bench::execRaw.
    const auto run = [&db](const QString& sql) { bench::execRaw(db, sql); };
    // Twenty visits per patient: 1,000,000 visits give 50,000 patients and 10,000 give 500.
    const int patients = std::min(kPatients, visits / 20);
    // The whole fill is one transaction, committed at the end.
    run("BEGIN");
    // The counter runs from 1 to the patient count. FdsId is printf('P%06d', (x * 7919) %
    // patients); with 500 patients x = 1 gives P000419. The unique index needs these to be
    // distinct, which holds because 7919 shares no factor with 500 or 50,000. FdsId order
    // therefore differs from key order.
    run(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < %1) "
            "INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender, FddBirth, FdnAge, "
            "FdxReferenceOrigin, FdbDead, FdsComment, FddCreated, FddModified) "
            "SELECT printf('P%06d', (x * 7919) % %1), CASE WHEN x % 3 = 0 THEN printf('F-%d', x) "
            "END, x % 2, 20000 + (x * 37) % 15000, NULL, x % 12, x % 40 = 0, "
            "CASE WHEN x % 7 = 0 THEN 'demonstration only' END, 45000.5, 45000.5 FROM c")
            .arg(patients));
    // The counter runs from 0 to visits - 1. The patient is x % patients + 1, so visits interleave
    // across patients, and the visit number is x / patients. With 500 patients, x = 501 gives
    // patient 2, visit 1, date 40090.25, and each later visit of a patient is 90 days on. CASE
    // expressions leave most lab values null on four rows in five.
    run(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x < %1 - 1) "
            "INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FdnVisit, FddVisit, "
            "FddVisitNext, FddDischarge, FdnDischarge, FdnWho, FdnAlat, FdnHBsAg, "
            "FdnCreatinineUnit, FdnGlycosurie, FdnProteinurie, FdnLymphocyte, FdnLymphocyteCD4, "
            "FdnHIVChild, FdnHIVChildResult, FdnHeight, FdnTB, FdnAFBCulture, FdnCDCClinical, "
            "FdnCDCBiological, FdnPediatric, FdnBreastFeeding, FdnAmenorhea, FdnARVPill, "
            "FdrCreatinine, FdrHemoglobinemia, FdrLymphocyteCD4TLC, FdrWeight, FdnHIVLoad, "
            "FddExamen, FdsDiagnosis01, FdsDiagnosis02, FdbAFB, FdbMTC, FdbTFC, FdsComment, "
            "FddCreated, FddModified) "
            "SELECT x % %2 + 1, 0, x / %2, 40000 + (x / %2) * 90 + 0.25, "
            "40000 + (x / %2) * 90 + 90, NULL, 99, 1 + x % 4, "
            "CASE WHEN x % 5 = 0 THEN 20 + x % 80 END, 99, 99, 99, 99, "
            "CASE WHEN x % 5 = 0 THEN 1000 + x % 3000 END, "
            "CASE WHEN x % 5 = 0 THEN x % 1500 END, 99, 99, 150 + x % 40, 99, 99, x % 4, "
            "1 + x % 3, 99, 99, NULL, x % 3, "
            "CASE WHEN x % 5 = 0 THEN 60 + (x % 500) / 10.0 END, "
            "CASE WHEN x % 5 = 0 THEN 9 + (x % 60) / 10.0 END, "
            "CASE WHEN x % 5 = 0 THEN (x % 400) / 10.0 END, 40 + (x % 600) / 10.0, "
            "CASE WHEN x % 10 = 0 THEN x % 100000 END, "
            "CASE WHEN x % 5 = 0 THEN 40000 + (x / %2) * 90 END, "
            "CASE WHEN x % 11 = 0 THEN 'Candidiasis' END, NULL, 0, x % 9 = 0, 0, "
            "CASE WHEN x % 13 = 0 THEN 'seen with a relative' END, "
            "40000 + (x / %2) * 90 + 0.3, 40000 + (x / %2) * 90 + 0.3 FROM c")
            .arg(visits)
            .arg(patients));
    // Detail rows per hundred patients: two drug lines per patient, one diagnosis, and one
    // pregnancy per five patients.
    const struct
    {
        const char* table;
        int perHundred;
    } details[] = {{"TbPatientDrug", 200}, {"TbPatientDiagnosis", 100}, {"TbPregnancy", 20}};
    // Row x goes to patient x * 100 / perHundred + 1. At 200 per hundred, x = 0 and 1 go to
    // patient 1 and x = 2 and 3 to patient 2. At 20 per hundred, x = 1 goes to patient 6; with 500
    // patients the last of the 100 pregnancies, x = 99, goes to patient 496.
    for (const auto& d : details)
        run(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE "
                           "x < %1 - 1) INSERT INTO %2 (FdxReferencePatient, FdxReferenceItem, "
                           "FddDate) SELECT x * 100 / %3 + 1, x % 30, 41000 + x % 3000 FROM c")
                .arg(patients * d.perHundred / 100)
                .arg(QString::fromLatin1(d.table))
                .arg(d.perHundred));
    run("COMMIT");
}

// The file name depends only on the visit count, and an existing file is reused as it stands.
Database* openCohort(int visits)
{
    QString folder = qEnvironmentVariable("TENROD_BENCH_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                 QStringLiteral("/tenrod-bench-data");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/cohort-%1-v1.tenrod").arg(visits);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
        // The file is written under a ".part" name and renamed only after it is closed, so an
        // interrupted generation leaves nothing under the final name, and the next start generates
        // the file again.
        auto db = dbEngine().createDatabase(path + ".part", connectText(kPassword));
        createSchema(*db);
        fillCohort(*db, visits);
        db.reset();
        QFile::rename(path + ".part", path);
    }
    // The caller owns the heap-allocated component; a failed connection ends the process, so no
    // benchmark ever runs on a closed database.
    auto* component = new Database;
    component->setAliasName(QStringLiteral("Tenrod bench %1").arg(visits));
    component->setPassword(kPassword);
    component->setPath(path);
    component->setConnected(true);
    if (!component->Connected()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    return component;
}

// A live dataset that allows edit, insert and delete; its auto fields name the two date columns
// that every table in createSchema has.
std::unique_ptr<SqlDataset> query(Database* db, const QString& sql)
{
    auto q = std::make_unique<SqlDataset>();
    q->setDatabase(db);
    q->setSQL(sql);
    q->setRequestLive(true);
    q->setOptions(SqlDatasetOption::AllowEdit | SqlDatasetOption::AllowInsert |
                  SqlDatasetOption::AllowDelete);
    q->autoField().RecordDateCreated = QStringLiteral("FddCreated");
    q->autoField().RecordDateModified = QStringLiteral("FddModified");
    return q;
}

// The plain loop: prepare the SQL the engine runs, step, read every cell.
int plainLoop(Database* db, const QString& sql, int rows, qint64* recordBytes = nullptr)
{
    EngineDatabase* e = db->EngineDatabase();
    // The engine's own translation of the SQL, so the plain loop steps the same statement text the
    // dataset would run.
    const QByteArray text = e->translate(sql).toUtf8();
    sqlite3_stmt* st = nullptr;
    // Prepared on the raw handle of the engine database the dataset uses, so both sides read
    // through one connection and its cache.
    sqlite3_prepare_v2(BenchAccess::rawHandle(*e), text.constData(), int(text.size()), &st,
                       nullptr);
    const int columns = sqlite3_column_count(st);
    int read = 0;
    qint64 bytes = 0;
    // A negative row count means no limit; the loop also ends when step returns anything other
    // than SQLITE_ROW, such as SQLITE_DONE.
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
                // Eight bytes for the double plus one header byte.
                bytes += 1 + 8;
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                benchmark::DoNotOptimize(sqlite3_column_text(st, i));
                // The text or blob's byte length plus one header byte.
                bytes += 1 + sqlite3_column_bytes(st, i);
                break;
            default:
                // NULL counts the header byte alone.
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

// Reads VmRSS, given in kB, from /proc/self/status and returns it in bytes: "VmRSS:   123456 kB"
// gives 126418944. Returns 0 when the file cannot be opened or the line is absent.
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

// --- Benchmarks --------------------------------------------------------------------

// Opening an existing dataset (as the pages do) reads its first rows into the store.
void DatasetOpenFirst50(benchmark::State& state)
{
    // The benchmark's argument chooses the file: kVisits picks the big cohort, any other value the
    // small one.
    Database* db = state.range(0) == kVisits ? g_big : g_small;
    auto q = query(db, kVisitSql);
    for (auto _ : state) {
        q->Open();
        // Tops up to 50 the rows that Open has already read.
        q->FetchMore(50 - q->RecordCount());
        benchmark::DoNotOptimize(q->RecordCount());
        // Closed each iteration, so the next Open starts from nothing.
        q->Close();
    }
}

void PlainOpenFirst50(benchmark::State& state)
{
    Database* db = state.range(0) == kVisits ? g_big : g_small;
    // The plain counterpart stops after 50 rows.
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(db, kVisitSql, 50));
}

// What a grid pays to show those rows: every field's value on each of them.
void DatasetValuesOf50Rows(benchmark::State& state)
{
    // Opened once outside the loop, so only the value reads are timed.
    auto q = query(g_big, kVisitSql);
    q->Open();
    const QList<Field*> fields = q->FieldList();
    for (auto _ : state)
        for (int row = 0; row < 50; ++row)
            for (Field* f : fields)
                benchmark::DoNotOptimize(f->ValueAt(row));
}

// A new dataset on each iteration, so the timing includes opening it as well as moving to the last
// patient.
void DatasetLastPatient(benchmark::State& state)
{
    for (auto _ : state) {
        auto q = query(g_big, kPatientSql);
        q->Open();
        q->Last();
        benchmark::DoNotOptimize(q->FieldByName(QStringLiteral("FdsId"))->AsString());
    }
}

// The reference for DatasetLastPatient: every patient row stepped and every cell read.
void PlainAllPatients(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(g_big, kPatientSql, -1));
}

// Resident memory is sampled before the dataset exists and again after FetchAll; the sampling and
// the dataset's destruction run with the clock paused.
void DatasetLoadAllVisits(benchmark::State& state)
{
    for (auto _ : state) {
        const qint64 before = residentBytes();
        auto q = query(g_big, kVisitSql);
        q->Open();
        q->FetchAll();
        state.PauseTiming();
        g_storeBytes = q->MemoryUsed();
        g_rssGrowth = std::max(g_rssGrowth, residentBytes() - before);
        q.reset();
        state.ResumeTiming();
    }
}

// Also stores the byte estimate of all visit records in g_visitRecordBytes; every iteration writes
// the same total.
void PlainAllVisits(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLoop(g_big, kVisitSql, -1, &g_visitRecordBytes));
}

// A patient master with four detail queries bound through one Datasource; each detail's
// :FdxReference parameter names the master's key field.
void DatasetMove1000PatientsWithDetails(benchmark::State& state)
{
    auto master = query(g_big, kPatientSql);
    Datasource ds;
    ds.setDataSet(master.get());
    std::vector<std::unique_ptr<SqlDataset>> details;
    for (const char* sql :
         {"SELECT * FROM TbFollowUp WHERE FdxReferencePatient = :FdxReference ORDER BY FddVisit",
          "SELECT * FROM TbPatientDrug WHERE FdxReferencePatient = :FdxReference",
          "SELECT * FROM TbPatientDiagnosis WHERE FdxReferencePatient = :FdxReference",
          "SELECT * FROM TbPregnancy WHERE FdxReferencePatient = :FdxReference"}) {
        details.push_back(query(g_big, QString::fromLatin1(sql)));
        details.back()->setDataSource(&ds);
    }
    master->Open();
    for (auto& d : details)
        d->Open();
    for (auto _ : state) {
        // Going back to the first patient is untimed, and 1000 Next calls stay well within the
        // 50,000 patients.
        state.PauseTiming();
        master->First();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            master->Next();
    }
    // 1000 items per iteration, so the report also gives a rate per patient move.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void DatasetPostOneVisit(benchmark::State& state)
{
    // Each iteration edits and posts the current record, which after Open is the first visit.
    auto q = query(g_big, kVisitSql);
    q->Open();
    Field* comment = q->FieldByName(QStringLiteral("FdsComment"));
    int n = 0;
    for (auto _ : state) {
        q->Edit();
        // The counter changes the comment on every iteration, so each Post writes a new value.
        comment->setAsString(QStringLiteral("edited %1").arg(++n));
        q->Post();
    }
}

void DatasetLocatePatientPrefix(benchmark::State& state)
{
    auto q = query(g_big, kPatientSql);
    q->Open();
    int n = 0;
    for (auto _ : state) {
        // A prefix in the second half of the list, varied so no run is a repeat.
        const QString prefix = QStringLiteral("P04%1").arg(1000 + (n++ * 37) % 9000);
        benchmark::DoNotOptimize(
            q->Locate(QStringLiteral("FdsId"), {prefix}, LocateOption::PartialKey));
    }
}

// Keeps each benchmark's real and CPU time by name in that benchmark's own unit, unconverted; main
// therefore divides the microsecond benchmarks by 1000 to print milliseconds.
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
    // Returns 0 for a benchmark that was filtered out or failed, which printRatio prints as not
    // measured.
    double time(const char* name) const { return times.value(QString::fromLatin1(name), 0); }
    // On a machine shared with other work the wall-clock time mostly measures waiting.
    double cpu(const char* name) const { return cpuTimes.value(QString::fromLatin1(name), 0); }
    QMap<QString, double> times;
    QMap<QString, double> cpuTimes;
};

void printRatio(const char* label, double a, double b, const char* goal)
{
    // Only a ratio of two positive values is printed.
    if (a > 0 && b > 0)
        std::printf("%-58s %8.2f   (goal %s)\n", label, a / b, goal);
    else
        std::printf("%-58s not measured\n", label);
}

} // namespace

// Each Arg adds "/1000000" or "/10000" to the benchmark's name, the key main looks up.
BENCHMARK(DatasetOpenFirst50)->Arg(kVisits)->Arg(kSmallVisits)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainOpenFirst50)->Arg(kVisits)->Arg(kSmallVisits)->Unit(benchmark::kMicrosecond);
BENCHMARK(DatasetValuesOf50Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(DatasetLastPatient)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainAllPatients)->Unit(benchmark::kMillisecond);
// A fixed Iterations(3) adds "/iterations:3" to the name, which main uses for both whole-table
// loads.
BENCHMARK(PlainAllVisits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DatasetLoadAllVisits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DatasetMove1000PatientsWithDetails)->Unit(benchmark::kMillisecond);
BENCHMARK(DatasetPostOneVisit)->Unit(benchmark::kMicrosecond);
BENCHMARK(DatasetLocatePatientPrefix)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both cohorts are opened, and generated if missing, before the benchmarks start, so
    // generation is never timed.
    g_big = openCohort(kVisits);
    g_small = openCohort(kSmallVisits);

    benchmark::Initialize(&argc, argv);
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    benchmark::Shutdown();

    std::printf("\nDatasets against a plain sqlite3_step loop (ratios)\n");
    // Each ratio pairs benchmarks registered with the same unit, so the units cancel.
    printRatio("open visits, first 50 rows (1,000,000 visits)",
               r.time("DatasetOpenFirst50/1000000"), r.time("PlainOpenFirst50/1000000"), "<= 1.5");
    printRatio("open visits, first 50 rows (10,000 visits)", r.time("DatasetOpenFirst50/10000"),
               r.time("PlainOpenFirst50/10000"), "<= 1.5");
    // The same dataset benchmark on both files: a value near 1 means opening does not grow with
    // the file.
    printRatio("open first 50: 1,000,000 against 10,000 visits",
               r.time("DatasetOpenFirst50/1000000"), r.time("DatasetOpenFirst50/10000"), "about 1");
    printRatio("open visits, first 50 rows (big), CPU time", r.cpu("DatasetOpenFirst50/1000000"),
               r.cpu("PlainOpenFirst50/1000000"), "<= 1.5");
    printRatio("open visits, first 50 rows (small), CPU time", r.cpu("DatasetOpenFirst50/10000"),
               r.cpu("PlainOpenFirst50/10000"), "<= 1.5");
    printRatio("Last on the patient list / plain loop over it", r.time("DatasetLastPatient"),
               r.time("PlainAllPatients"), "-");
    printRatio("load all visits / plain loop", r.time("DatasetLoadAllVisits/iterations:3"),
               r.time("PlainAllVisits/iterations:3"), "<= 2");
    if (g_visitRecordBytes > 0) {
        printRatio("row store / visit records' size in the file", double(g_storeBytes),
                   double(g_visitRecordBytes), "<= 2");
        printRatio("resident memory added by load all / records' size", double(g_rssGrowth),
                   double(g_visitRecordBytes), "<= 2");
    }
    // DatasetValuesOf50Rows is in microseconds, so dividing by 1000 prints milliseconds;
    // DatasetLastPatient on the next line is already in milliseconds.
    std::printf("%-58s %8.3f ms\n", "values of 50 visits, every field (grid paint)",
                r.time("DatasetValuesOf50Rows") / 1000);
    std::printf("%-58s %8.3f ms\n", "Last on the patient list", r.time("DatasetLastPatient"));
    std::printf("%-58s %8.3f ms\n", "move one patient, four details open",
                r.time("DatasetMove1000PatientsWithDetails") / 1000);
    std::printf("%-58s %8.3f ms\n", "post one edited visit", r.time("DatasetPostOneVisit") / 1000);
    std::printf("%-58s %8.3f ms\n", "locate a patient by number prefix",
                r.time("DatasetLocatePatientPrefix") / 1000);
    // Deleting the components after the report closes both cohort files.
    delete g_big;
    delete g_small;
    return 0;
}
