// The programme indicator table for one year on a generated cohort, through the engine
// (computeIndicators) against the same statement run by the sqlcipher command-line tool
// on the same file, printed as a ratio (engine time / tool time; below 1 means the
// engine is faster) and in seconds. Both sides open the file (the key derivation costs
// the same) and read every row; the tool's rows are checked against the engine's table.
//
// The cohort is generated once into $TENROD_BENCH_DIR (default <temp>/tenrod-bench-
// indicators) and reused; its size is $TENROD_BENCH_PATIENTS (default 5,000 patients,
// about 20 visits each; 50,000 makes the million visits of a large site).
//     ninja -C <build> bench_indicators && <build>/bin/bench_indicators
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "reports/indicators.h"
#include "tools/cohort.h"

#include "benchtools.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tenrod;

namespace {

const QDate kFrom(2025, 1, 1);
const QDate kTo(2025, 12, 31);

QString g_path;
QString g_sqlcipher;
qint64 g_patients = 0;
qint64 g_visits = 0;

QString password()
{
    return ClinicalDataModule::DatabasePassword;
}

void makeCohort(int patients)
{
    g_path = benchCohort(patients);
    auto db = dbEngine().openDatabase(g_path, false, true, connectText(password()));
    auto count = [&](const char* table) {
        EngineStatement st = db->prepare(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        return st.next() ? st.value(0).toLongLong() : 0;
    };
    g_patients = count("TbPatient");
    g_visits = count("TbFollowUp");
}

// The statement as the engine runs it, with its parameters written in (the tool has no
// way to bind them), longest names first so that :age1 does not eat :age10.
QString toolScript()
{
    const reports::IndicatorStatement s = reports::indicatorTableStatement(kFrom, kTo);
    auto db = dbEngine().openDatabase(g_path, false, true, connectText(password()));
    QString sql = db->translate(s.sql);
    auto parameters = s.parameters;
    std::sort(parameters.begin(), parameters.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, value] : parameters) {
        QString text = value.toString();
        text.replace(u'\'', QStringLiteral("''"));
        sql.replace(u':' + name, value.typeId() == QMetaType::QString
                                     ? u'\'' + text + u'\''
                                     : QString::number(value.toDouble(), 'g', 17));
    }
    QString key = password();
    key.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '%1';\n%2;\n").arg(key, sql);
}

// The engine's table as the tool prints it: "sex|band|count|count|...", sorted.
QStringList engineRows(const reports::IndicatorTable& table)
{
    const auto& definitions = reports::indicatorDefinitions();
    QStringList rows;
    for (int s = 0; s < reports::sexLabels().size(); ++s)
        for (int b = 0; b < reports::ageBandLabels().size(); ++b) {
            QStringList cells{QString::number(s), QString::number(b)};
            bool any = false;
            for (const auto& d : definitions) {
                const qint64 v =
                    table.value(d.id, reports::sexLabels()[s], reports::ageBandLabels()[b]);
                cells << QString::number(v);
                any = any || v != 0;
            }
            if (any)
                rows << cells.join(u'|');
        }
    rows.sort();
    return rows;
}

QStringList g_toolRows;
QStringList g_engineRows;

void EngineIndicatorTable(benchmark::State& state)
{
    for (auto _ : state) {
        auto db = dbEngine().openDatabase(g_path, false, true, connectText(password()));
        const reports::IndicatorTable table = reports::computeIndicators(*db, kFrom, kTo);
        benchmark::DoNotOptimize(table.cells.size());
        state.PauseTiming();
        g_engineRows = engineRows(table);
        state.ResumeTiming();
    }
}

void ToolIndicatorTable(benchmark::State& state)
{
    if (g_sqlcipher.isEmpty()) {
        state.SkipWithError("sqlcipher not found on the PATH");
        return;
    }
    const QByteArray script = toolScript().toUtf8();
    for (auto _ : state) {
        QByteArray output, error;
        if (!runSqlcipher(g_sqlcipher, g_path, script, output, error)) {
            state.SkipWithError(error.constData());
            return;
        }
        const QString out = QString::fromUtf8(output);
        state.PauseTiming();
        g_toolRows.clear();
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            // Rows with only zeros are left out of both sides.
            const QStringList cells = line.split(u'|');
            if (std::any_of(cells.begin() + 2, cells.end(),
                            [](const QString& c) { return c != QLatin1String("0"); }))
                g_toolRows << line;
        }
        g_toolRows.sort();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(EngineIndicatorTable)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(ToolIndicatorTable)->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogService dialogs;
    LanguageModule root;
    g_sqlcipher = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    makeCohort(benchPatients());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double engine =
        reporter.seconds.value(QStringLiteral("EngineIndicatorTable/iterations:3"));
    const double tool = reporter.seconds.value(QStringLiteral("ToolIndicatorTable/iterations:3"));
    std::printf("\nIndicator table %s to %s, %lld patients, %lld visits\n",
                qPrintable(kFrom.toString(Qt::ISODate)), qPrintable(kTo.toString(Qt::ISODate)),
                static_cast<long long>(g_patients), static_cast<long long>(g_visits));
    std::printf("  engine %.2f s, sqlcipher tool %.2f s", engine, tool);
    if (engine > 0 && tool > 0)
        std::printf(", engine/tool = %.2f", engine / tool);
    std::printf("\n  same counts on both sides: %s\n", g_toolRows.isEmpty()         ? "not compared"
                                                       : g_toolRows == g_engineRows ? "yes"
                                                                                    : "NO");
    return g_toolRows.isEmpty() || g_toolRows == g_engineRows ? 0 : 1;
}
