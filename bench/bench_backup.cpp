// Backup and restore of a generated cohort (50,000 patients, six visits each, a code
// list) against plain 7zz on the same plain copy with the same switches, printed as
// ratios (operation time / 7zz time; the goal is at most 1.2), with the archive size.
//
// The backup's extra work is the plain compacted copy; the restore's is the listing and
// the compaction with encryption. TENROD_BENCH_PATIENTS sets another cohort size.
//   ninja -C <build> bench_backup && <build>/bin/bench_backup
#include "app/dialogs.h"
#include "database/maintenance.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace tenrod;

namespace {

// One password keys the database (setPassword, and the decrypting compaction in main) and is also
// typed to plain 7zz, so both sides encrypt with the same key.
const QString kPassword = QStringLiteral("Abc-123_xyz!Q7#pLm2w");
// With the default 50,000 patients the generator writes 300,000 visit rows.
constexpr int kVisitsPerPatient = 6;

// main fills these globals before RunSpecifiedBenchmarks, and the benchmark functions read them.
QString g_dir;
QString g_sevenZip;
Database* g_db = nullptr;
ScriptedDialogService* g_dialogs = nullptr;
Archiver* g_archiver = nullptr;
// Set by Backup after its loop and read by main after the run; it stays 0 if Backup did not run,
// and the printed archive size is then 0.0 MB.
qint64 g_archiveSize = 0;
qint64 g_fileSize = 0;

int patientCount()
{
    bool ok = false;
    // A missing, non-numeric, zero or negative value falls back to 50,000: "2000" gives 2000, and
    // "-5" gives 50,000.
    const int n = qEnvironmentVariableIntValue("TENROD_BENCH_PATIENTS", &ok);
    return ok && n > 0 ? n : 50000;
}

// Patients, their visits and codes with the spread of values of a clinic's file.
void generateCohort(Database& db, const QString& path, int patients)
{
    // Only this step is checked: qFatal ends the program, while the later engine calls go
    // unchecked.
    if (!db.CreateDatabaseFile(path))
        qFatal("cannot create %s", qPrintable(path));
    EngineDatabase* e = db.EngineDatabase();
    // All three tables share this key (an auto-increment Long) and its primary index.
    const EngineFieldSpec key{
        .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
    const EngineIndexSpec primary{
        .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
    e->createTableDef({.name = "TbPatient",
                       .fields = {key,
                                  {.name = "FdsId", .type = ColumnType::Text, .size = 20},
                                  {.name = "FdsName", .type = ColumnType::Text, .size = 50},
                                  {.name = "FddBirth", .type = ColumnType::Date},
                                  {.name = "FdnSex", .type = ColumnType::Integer},
                                  {.name = "FdnOrigin", .type = ColumnType::Long},
                                  {.name = "FddHivTest", .type = ColumnType::Date},
                                  {.name = "FdsComment", .type = ColumnType::Memo}},
                       .indexes = {primary, {.name = "IdxId", .fields = {"FdsId"}}}});
    e->createTableDef(
        {.name = "TbFollowUp",
         .fields = {key,
                    {.name = "FdxReferencePatient", .type = ColumnType::Long},
                    {.name = "FddVisit", .type = ColumnType::Date},
                    {.name = "FdnWhoStage", .type = ColumnType::Integer},
                    {.name = "FdrWeight", .type = ColumnType::Double},
                    {.name = "FdnCd4", .type = ColumnType::Long},
                    {.name = "FdnViralLoad", .type = ColumnType::Long},
                    {.name = "FdnRegimen", .type = ColumnType::Long},
                    {.name = "FdbPregnant", .type = ColumnType::Boolean},
                    {.name = "FddNextAppointment", .type = ColumnType::Date},
                    {.name = "FdsComment", .type = ColumnType::Text, .size = 255}},
         .indexes = {primary, {.name = "IdxPatient", .fields = {"FdxReferencePatient"}}}});
    e->createTableDef({.name = "TbReference",
                       .fields = {key,
                                  {.name = "FdnGroup", .type = ColumnType::Long},
                                  {.name = "FdnValue", .type = ColumnType::Long},
                                  {.name = "FdsLabel", .type = ColumnType::Text, .size = 100}},
                       .indexes = {primary}});
    // Twelve names, matching random.bounded(12) below.
    static const char* const names[] = {"Amina", "Kofi",   "Fatou", "Jean", "Marie", "Ibrahim",
                                        "Grace", "Moussa", "Aïcha", "Paul", "Ndeye", "Samuel"};
    // Eight remarks, matching bounded(8); three are empty, so about three patients or visits in
    // eight have no comment.
    static const char* const remarks[] = {"",
                                          "",
                                          "",
                                          "adherence good",
                                          "missed appointment",
                                          "side effects reported",
                                          "referred to TB clinic",
                                          "transferred in"};
    // A fixed seed, so every run writes the same cohort and the sizes and times stay comparable
    // between runs.
    QRandomGenerator random(20120324);
    // All inserts share one transaction, committed after the code list.
    e->beginTrans();
    auto patient = e->prepare(
        "INSERT INTO TbPatient (FdsId, FdsName, FddBirth, FdnSex, FdnOrigin, FddHivTest, "
        "FdsComment) VALUES (:Id, :Name, :Birth, :Sex, :Origin, :Test, :Comment)");
    auto visit = e->prepare(
        "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FdnWhoStage, FdrWeight, "
        "FdnCd4, FdnViralLoad, FdnRegimen, FdbPregnant, FddNextAppointment, FdsComment) VALUES "
        "(:Patient, :Visit, :Stage, :Weight, :Cd4, :Load, :Regimen, :Pregnant, :Next, :Comment)");
    // p is also bound as each visit's patient reference.
    for (int p = 1; p <= patients; ++p) {
        // The HIV test falls within 3000 days after 2004-01-01, and the visits are dated forward
        // from it.
        const QDate test = QDate(2004, 1, 1).addDays(random.bounded(3000));
        patient.bind(
            "Id",
            QStringLiteral("%1-%2").arg(random.bounded(1, 9)).arg(p, 6, 10, QLatin1Char('0')));
        patient.bind("Name", QString::fromUtf8(names[random.bounded(12)]) + u' ' +
                                 QString::number(random.bounded(100000)));
        patient.bind("Birth", QDate(1950, 1, 1).addDays(random.bounded(20000)));
        // bounded(1, 3) excludes 3, so the value is 1 or 2.
        patient.bind("Sex", random.bounded(1, 3));
        patient.bind("Origin", random.bounded(1, 40));
        patient.bind("Test", test);
        patient.bind("Comment", QString::fromUtf8(remarks[random.bounded(8)]));
        patient.execute();
        QDate date = test;
        for (int v = 0; v < kVisitsPerPatient; ++v) {
            // Each visit comes 25 to 119 days after the previous one, so six visits end at most
            // 714 days after the test.
            date = date.addDays(random.bounded(25, 120));
            visit.bind("Patient", p);
            visit.bind("Visit", date);
            visit.bind("Stage", random.bounded(1, 5));
            // bounded(500) gives 0 to 499, so the weight runs from 40.0 to 89.9 in steps of 0.1.
            visit.bind("Weight", 40.0 + random.bounded(500) / 10.0);
            visit.bind("Cd4", random.bounded(20, 1200));
            // One visit in four has a load from 40 to 499,999; the rest have 0.
            visit.bind("Load", random.bounded(4) == 0 ? random.bounded(40, 500000) : 0);
            visit.bind("Regimen", random.bounded(1, 12));
            // One visit in twenty is marked pregnant.
            visit.bind("Pregnant", random.bounded(20) == 0);
            visit.bind("Next", date.addDays(90));
            visit.bind("Comment", QString::fromUtf8(remarks[random.bounded(8)]));
            visit.execute();
        }
    }
    auto code =
        e->prepare("INSERT INTO TbReference (FdnGroup, FdnValue, FdsLabel) VALUES (:G, :V, :L)");
    // 400 codes: c / 20 gives the group and c % 20 the value, so c = 20 is group 1, value 0, and
    // group 0 holds only c = 1 to 19.
    for (int c = 1; c <= 400; ++c) {
        code.bind("G", c / 20);
        code.bind("V", c % 20);
        code.bind("L", QStringLiteral("code %1 of group %2").arg(c % 20).arg(c / 20));
        code.execute();
    }
    e->commitTrans();
}

// Plain 7zz with the switches of the backup, the password on its standard input.
void runSevenZip(const QStringList& arguments, const QString& folder, benchmark::State& state)
{
    // Given -p without a value, 7zz prompts, so the password line is written to its standard input
    // and the channel closed; waitForFinished(-1) then waits with no time limit.
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(g_sevenZip, arguments);
    // A failed start or a non-zero exit marks the run as errored, so RatioReporter drops it and
    // printRatio prints "not measured".
    if (!p.waitForStarted()) {
        state.SkipWithError("7zz not started");
        return;
    }
    p.write(kPassword.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        state.SkipWithError(("7zz failed: " + p.readAllStandardError()).constData());
}

void removeArchives(const QString& folder)
{
    // The pattern covers the numbered volumes (cohort.7z.001, .002, and so on) that the volume
    // switch produces, so each timed run writes into an empty folder.
    for (const QString& f : QDir(folder).entryList({"*.7z*"}, QDir::Files))
        QFile::remove(folder + "/" + f);
}

qint64 archiveSize(const QString& folder)
{
    qint64 size = 0;
    // The archive size is the sum over all volumes.
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.7z*"}, QDir::Files))
        size += f.size();
    return size;
}

void Backup(benchmark::State& state)
{
    const QString out = g_dir + "/backup";
    QDir().mkpath(out);
    for (auto _ : state) {
        // Clearing old archives and queueing the file the backup is given stay outside the timed
        // span.
        state.PauseTiming();
        removeArchives(out);
        g_dialogs->queueFile(out + "/cohort.7z");
        state.ResumeTiming();
        if (!BackupDatabase(*g_db, *g_archiver))
            state.SkipWithError("backup cancelled");
    }
    // Measured once, after the loop, on what the last iteration left.
    g_archiveSize = archiveSize(out);
}

void SevenZipAdd(benchmark::State& state)
{
    const QString out = g_dir + "/plain-archive";
    QDir().mkpath(out);
    for (auto _ : state) {
        state.PauseTiming();
        removeArchives(out);
        state.ResumeTiming();
        // The backup's switches: LZMA at level 9, encrypted headers (-mhe=on), volumes of 500,000
        // bytes (-v500000b), with output and progress silenced; site.tenrod is named relative to
        // the plain folder.
        runSevenZip({"a", "-t7z", "-m0=LZMA", "-mx=9", "-y", "-bso0", "-bsp0", "-mhe=on", "-p",
                     "-v500000b", "--", out + "/cohort.7z", "site.tenrod"},
                    g_dir + "/plain", state);
    }
}

void Restore(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Restore reads the first volume that Backup wrote, so it relies on Backup running before
        // it in registration order.
        g_dialogs->queueFile(g_dir + "/backup/cohort.7z.001");
        state.ResumeTiming();
        if (!RestoreDatabase(*g_db, *g_archiver))
            state.SkipWithError("restore cancelled");
    }
}

void SevenZipExtract(benchmark::State& state)
{
    const QString out = g_dir + "/plain-extract";
    for (auto _ : state) {
        // Extracts the first volume that SevenZipAdd wrote; -y overwrites the previous extraction,
        // which is never removed.
        runSevenZip(
            {"e", "-y", "-bso0", "-bsp0", "-o" + out, "--", g_dir + "/plain-archive/cohort.7z.001"},
            g_dir, state);
    }
}

// Keeps the real time of each successful iteration run under its full benchmark name, for the
// ratios printed after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregate rows and errored runs are skipped.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
        }
    }
    QMap<QString, double> times;
};

void printRatio(const RatioReporter& r, const char* label, const char* ours, const char* tool)
{
    QString oursName, toolName;
    // The registered names carry suffixes from Iterations and UseRealTime, so a run is found by
    // the prefix "Name/", which keeps "Backup" from matching a longer name.
    for (auto it = r.times.cbegin(); it != r.times.cend(); ++it) {
        if (it.key().startsWith(QLatin1String(ours) + "/"))
            oursName = it.key();
        if (it.key().startsWith(QLatin1String(tool) + "/"))
            toolName = it.key();
    }
    // A name not found gives 0 and the "not measured" line. The times are in the benchmark's unit,
    // seconds here, hence the "s" in the output.
    const double o = r.times.value(oursName, 0), t = r.times.value(toolName, 0);
    if (o > 0 && t > 0)
        std::printf("%-10s operation/7zz = %.2f (%.1f s against %.1f s)\n", label, o / t, o, t);
    else
        std::printf("%-10s not measured\n", label);
}

} // namespace

// Real time is measured because 7zz's work happens in a child process, which this process's CPU
// time does not include.
BENCHMARK(Backup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(SevenZipAdd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Restore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(SevenZipExtract)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Settings and the alias store go to a private home, not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QCoreApplication app(argc, argv);
    // findExecutable searches the PATH, and an empty result ends the program before any work is
    // done.
    g_sevenZip = QStandardPaths::findExecutable("7zz");
    if (g_sevenZip.isEmpty()) {
        std::fprintf(stderr, "7zz not found on the PATH (package 7zip)\n");
        return 1;
    }
    // The temporary folder holds the database, the plain copy and all archives, and is deleted on
    // exit.
    QTemporaryDir dir;
    g_dir = dir.path();
    QDir().mkpath(g_dir + "/plain");

    ScriptedDialogService dialogs;
    g_dialogs = &dialogs;
    Database db;
    db.setAliasName("Tenrod bench");
    db.setPassword(kPassword);
    g_db = &db;
    Archiver archiver;
    archiver.WorkFolder = g_dir + "/private";
    g_archiver = &archiver;

    const int patients = patientCount();
    std::printf("Generating %d patients, %d visits...\n", patients, patients * kVisitsPerPatient);
    std::fflush(stdout);
    generateCohort(db, g_dir + "/site.tenrod", patients);
    // The connection is closed around the compaction and reopened, because Backup and Restore use
    // g_db connected.
    db.setConnected(false);
    // The printed database size is taken from the generated file, not from the compacted copy.
    g_fileSize = QFileInfo(g_dir + "/site.tenrod").size();
    // The plain copy that plain 7zz archives, made as the backup makes its own.
    dbEngine().compactDatabase(g_dir + "/site.tenrod", g_dir + "/plain/site.tenrod",
                               connectText(kPassword), dao::dbDecrypt);
    db.setConnected(true);

    // Benchmark flags such as a filter are read here, after the cohort has been generated.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nCohort of %d patients: database file %.1f MB, archive %.1f MB\n", patients,
                g_fileSize / 1e6, g_archiveSize / 1e6);
    printRatio(reporter, "backup", "Backup", "SevenZipAdd");
    printRatio(reporter, "restore", "Restore", "SevenZipExtract");
    return 0;
}
