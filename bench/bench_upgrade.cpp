// The upgrade of a file written by release 1.3.1 with 20,000 patients and 200,000
// visits (a drug line on every second visit): the time from the connection to the
// upgraded file, without the question (batch mode). The fixture is written before the
// clock starts. TENROD_BENCH_PATIENTS and TENROD_BENCH_VISITS set other sizes.
// Also the creation of a new file by DmData (schema, queries, relations, code lists,
// compaction).
//   ninja -C <build> bench_upgrade && <build>/bin/bench_upgrade
//   strace -f -c -e trace=fdatasync <build>/bin/bench_upgrade --benchmark_filter=CreateNewFile
#include "app/dialogs.h"
#include "app/globals.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/olderfiles.h"
#include "language/languagemodule.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace tenrod;

namespace {

ClinicalDataModule* g_data = nullptr;
QString g_dir;

int sizeFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

void UpgradeRelease131(benchmark::State& state)
{
    const int patients = sizeFromEnvironment("TENROD_BENCH_PATIENTS", 20000);
    const int visits = sizeFromEnvironment("TENROD_BENCH_VISITS", 200000);
    Database* db = g_data->DAODatabase();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = g_dir + QStringLiteral("/site%1.tenrod").arg(++run);
        std::printf("Writing a 1.3.1 file with %d patients and %d visits...\n", patients, visits);
        std::fflush(stdout);
        test::writeOlderFile(
            *g_data, path,
            {.release = test::OlderRelease::R131, .bulkPatients = patients, .bulkVisits = visits});
        db->setPath(path);
        state.ResumeTiming();

        db->setConnected(true); // the version check upgrades the file

        state.PauseTiming();
        if (!db->Connected())
            state.SkipWithError("the upgrade failed");
        else
            std::printf("Upgraded to %s, %.1f MB\n",
                        qPrintable(db->EngineDatabase()
                                       ->properties()
                                       .find(QStringLiteral("Version Korvalden"))
                                       ->value.toString()),
                        QFileInfo(path).size() / 1e6);
        db->setConnected(false);
        state.ResumeTiming();
    }
}

void CreateNewFile(benchmark::State& state)
{
    Database* db = g_data->DAODatabase();
    int run = 0;
    for (auto _ : state) {
        if (!db->CreateDatabaseFile(g_dir + QStringLiteral("/new%1.tenrod").arg(++run)))
            state.SkipWithError("the file was not created");
        state.PauseTiming();
        db->setConnected(false);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(CreateNewFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UpgradeRelease131)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Settings and the alias store go to a private home, not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();

    StderrDialogService dialogs; // batch mode asks nothing; a failure would show here
    setDialogService(&dialogs);
    ShowUpgradeDialogs = false;
    LanguageModule root;
    ClinicalDataModule data;
    g_data = &data;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setDialogService(nullptr);
    return 0;
}
