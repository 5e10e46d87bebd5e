// Engine throughput against the sqlcipher command-line tool on the same file: inserts,
// keyed reads and a full scan, each as one batch of statements, printed as ratios
// (engine time / tool time; below 1 means the engine is faster).
//
// Each batch includes opening the file (the key derivation costs the same on both sides).
#include "database/engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace tenrod;

namespace {

constexpr int kRows = 5000;
const QString kPassword = QStringLiteral("bench-password");

QString g_dir;
QString g_sqlcipher;

QString filePath(const char* name)
{
    return g_dir + "/" + name + ".tenrod";
}

// A file with the bench table (no text index: the tool has no Jet collation).
void createFile(const QString& path)
{
    QFile::remove(path);
    auto db = dbEngine().createDatabase(path, connectText(kPassword));
    db->createTableDef(
        {.name = "TbBench",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    {.name = "FdnValue", .type = ColumnType::Long},
                    {.name = "FdsComment", .type = ColumnType::Text, .size = 100}},
         .indexes = {
             {.name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true}}});
}

QString insertSql(int i)
{
    return QStringLiteral(
               "INSERT INTO TbBench (FdnValue, FdsComment) VALUES (%1, 'comment number %1');")
        .arg(i);
}

QString readSql(int i)
{
    return QStringLiteral("SELECT FdnValue, FdsComment FROM TbBench WHERE FdxReference = %1;")
        .arg(i % kRows + 1);
}

const QString kScanSql = QStringLiteral("SELECT FdxReference, FdnValue, FdsComment FROM TbBench;");

void runTool(const QString& path, const QString& body, benchmark::State& state)
{
    QProcess p;
    p.start(g_sqlcipher, {path});
    if (!p.waitForStarted()) {
        state.SkipWithError("sqlcipher not started");
        return;
    }
    const QString script = "PRAGMA key = '" + kPassword + "';\n" + body;
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty())
        state.SkipWithError(("sqlcipher failed: " + err).constData());
    benchmark::DoNotOptimize(p.readAllStandardOutput().size());
}

void fillWithEngine(const QString& path)
{
    auto db = dbEngine().openDatabase(path, false, false, connectText(kPassword));
    db->beginTrans();
    auto st = db->prepare("INSERT INTO TbBench (FdnValue, FdsComment) VALUES (:v, :c)");
    for (int i = 0; i < kRows; ++i) {
        st.bind("v", i);
        st.bind("c", QStringLiteral("comment number %1").arg(i));
        st.execute();
    }
    db->commitTrans();
}

// --- inserts -----------------------------------------------------------------------------

void EngineInsertBound(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        createFile(filePath("insert"));
        state.ResumeTiming();
        fillWithEngine(filePath("insert"));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void EngineInsertSameSql(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        createFile(filePath("insert"));
        state.ResumeTiming();
        auto db = dbEngine().openDatabase(filePath("insert"), false, false, connectText(kPassword));
        db->beginTrans();
        for (int i = 0; i < kRows; ++i)
            db->execute(insertSql(i));
        db->commitTrans();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ToolInsert(benchmark::State& state)
{
    QString body = "BEGIN;\n";
    for (int i = 0; i < kRows; ++i)
        body += insertSql(i) + "\n";
    body += "COMMIT;\n";
    for (auto _ : state) {
        state.PauseTiming();
        createFile(filePath("insert"));
        state.ResumeTiming();
        runTool(filePath("insert"), body, state);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// --- keyed reads -------------------------------------------------------------------------

void EngineKeyedReadBound(benchmark::State& state)
{
    for (auto _ : state) {
        auto db = dbEngine().openDatabase(filePath("read"), false, false, connectText(kPassword));
        auto st = db->prepare("SELECT FdnValue, FdsComment FROM TbBench WHERE FdxReference = :k");
        for (int i = 0; i < kRows; ++i) {
            st.bind("k", i % kRows + 1);
            st.next();
            benchmark::DoNotOptimize(st.value(1));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void EngineKeyedReadSameSql(benchmark::State& state)
{
    for (auto _ : state) {
        auto db = dbEngine().openDatabase(filePath("read"), false, false, connectText(kPassword));
        for (int i = 0; i < kRows; ++i) {
            auto st = db->prepare(readSql(i));
            st.next();
            benchmark::DoNotOptimize(st.value(1));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ToolKeyedRead(benchmark::State& state)
{
    QString body;
    for (int i = 0; i < kRows; ++i)
        body += readSql(i) + "\n";
    for (auto _ : state)
        runTool(filePath("read"), body, state);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// --- full scan ---------------------------------------------------------------------------

void EngineFullScan(benchmark::State& state)
{
    for (auto _ : state) {
        auto db = dbEngine().openDatabase(filePath("read"), false, false, connectText(kPassword));
        for (int pass = 0; pass < 10; ++pass) {
            auto st = db->prepare(kScanSql);
            while (st.next()) {
                benchmark::DoNotOptimize(st.value(0));
                benchmark::DoNotOptimize(st.value(2));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * 10);
}

void ToolFullScan(benchmark::State& state)
{
    QString body;
    for (int pass = 0; pass < 10; ++pass)
        body += kScanSql + "\n";
    for (auto _ : state)
        runTool(filePath("read"), body, state);
    state.SetItemsProcessed(state.iterations() * kRows * 10);
}

// Collects the real time of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
        }
    }
    QMap<QString, double> times;
};

void printRatio(const RatioReporter& r, const char* label, const char* engine, const char* tool)
{
    const double e = r.times.value(engine, 0), t = r.times.value(tool, 0);
    if (e > 0 && t > 0)
        std::printf("%-34s engine/tool = %.2f\n", label, e / t);
    else
        std::printf("%-34s not measured\n", label);
}

} // namespace

BENCHMARK(EngineInsertBound)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineInsertSameSql)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineKeyedReadBound)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineKeyedReadSameSql)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolKeyedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineFullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolFullScan)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();
    g_sqlcipher = QStandardPaths::findExecutable("sqlcipher");
    if (g_sqlcipher.isEmpty())
        std::fprintf(stderr, "sqlcipher not found on the PATH: the tool side is skipped\n");
    createFile(filePath("read"));
    fillWithEngine(filePath("read"));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios (%d rows; below 1: the engine is faster)\n", kRows);
    printRatio(reporter, "insert, bound parameters", "EngineInsertBound", "ToolInsert");
    printRatio(reporter, "insert, same SQL text", "EngineInsertSameSql", "ToolInsert");
    printRatio(reporter, "keyed read, bound parameters", "EngineKeyedReadBound", "ToolKeyedRead");
    printRatio(reporter, "keyed read, same SQL text", "EngineKeyedReadSameSql", "ToolKeyedRead");
    printRatio(reporter, "full scan", "EngineFullScan", "ToolFullScan");
    return 0;
}
