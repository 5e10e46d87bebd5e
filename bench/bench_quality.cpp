// Every data-quality check on a generated cohort, through the engine (runQualityCheck)
// against the same checks written in SQLite's own SQL, run by the sqlcipher command-line
// tool on the same file,
// printed as a ratio (engine time / tool time) and in seconds; both sides open the file
// (the key derivation costs the same) and read every row, and the numbers of findings
// are compared check by check. Then the patient summary of the patient with the most
// visits: reading its data (patientSummary) against drawing it (PatientSummaryView,
// offscreen), as a ratio.
//
// The cohort is the one of bench_indicators ($TENROD_BENCH_DIR, default <temp>/tenrod-
// bench-indicators; $TENROD_BENCH_PATIENTS patients, default 5,000; 50,000 makes the
// million visits of a large site).
//     ninja -C <build> bench_quality && QT_QPA_PLATFORM=offscreen <build>/bin/bench_quality
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/dataquality.h"
#include "clinical/patientsummary.h"
#include "clinical_ui/patientsummaryview.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "tools/cohort.h"

#include "benchtools.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using namespace tenrod;

namespace {

// Path of the cohort file, set by makeCohort before any benchmark runs and read by both benchmarks
// and by summaryTimes.
QString g_path;
QString g_sqlcipher;
qint64 g_patients = 0;
qint64 g_visits = 0;
// One number of findings per check, in the order of the checks; main compares the two lists
// position by position, so the tool's list stays empty, and counts as "not compared", when
// sqlcipher is missing or fails on its first run.
QList<qint64> g_engineCounts;
QList<qint64> g_toolCounts;

QString password()
{
    return ClinicalDataModule::DatabasePassword;
}

// The first column of the first row as an integer, or 0 when the statement returns no row.
qint64 count(EngineDatabase& db, const QString& sql)
{
    EngineStatement st = db.prepare(sql);
    return st.next() ? st.value(0).toLongLong() : 0;
}

// Must run before the benchmarks, which open g_path; the two counts are only printed in the
// summary line.
void makeCohort(int patients)
{
    g_path = benchCohort(patients);
    auto db = dbEngine().openDatabase(g_path, false, true, connectText(password()));
    g_patients = count(*db, QStringLiteral("SELECT COUNT(*) FROM TbPatient"));
    g_visits = count(*db, QStringLiteral("SELECT COUNT(*) FROM TbFollowUp"));
}

// The checks as a developer would write them for SQLite itself, in the order of the
// checks file: dates are OLE day numbers, Jet's text order is NOCASE. The numbers of
// findings are compared with the engine's, check by check.
const char* const kNativeChecks[] = {
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, v.FddVisit, p.FddBirth, p.FddDead FROM "
    "TbFollowUp v JOIN TbPatient p ON v.FdxReferencePatient = p.FdxReference WHERE (p.FddBirth IS "
    "NOT NULL AND CAST(v.FddVisit AS INTEGER) < CAST(p.FddBirth AS INTEGER)) OR (p.FdbDead <> 0 "
    "AND p.FddDead IS NOT NULL AND CAST(v.FddVisit AS INTEGER) > CAST(p.FddDead AS INTEGER)) "
    "ORDER BY p.FdsId COLLATE NOCASE, v.FddVisit",
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, v.FddVisit, v.FddExamen FROM TbFollowUp v "
    "JOIN TbPatient p ON v.FdxReferencePatient = p.FdxReference WHERE CAST(v.FddExamen AS "
    "INTEGER) > CAST(julianday('now', 'localtime') - 2415018.5 AS INTEGER) OR CAST(v.FddVisit AS "
    "INTEGER) > CAST(julianday('now', 'localtime') - 2415018.5 AS INTEGER) ORDER BY p.FdsId "
    "COLLATE NOCASE, v.FddVisit",
    "SELECT t.FdxReference, p.FdxReference, p.FdsId, t.FddTreatmentFrom, t.FddTreatmentTo FROM "
    "TbFollowUpTb t JOIN TbPatient p ON t.FdxReferencePatient = p.FdxReference WHERE "
    "CAST(t.FddTreatmentTo AS INTEGER) < CAST(t.FddTreatmentFrom AS INTEGER) ORDER BY p.FdsId "
    "COLLATE NOCASE, t.FddTreatmentFrom",
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, v.FddVisit, v.FddVisitNext FROM TbFollowUp v "
    "JOIN TbPatient p ON v.FdxReferencePatient = p.FdxReference WHERE CAST(v.FddVisitNext AS "
    "INTEGER) < CAST(v.FddVisit AS INTEGER) ORDER BY p.FdsId COLLATE NOCASE, v.FddVisit",
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, w.FddVisit, v.FddVisit, w.FdrWeight, "
    "v.FdrWeight, w.FdnHeight, v.FdnHeight, w.FdnLymphocyteCD4, v.FdnLymphocyteCD4 FROM TbFollowUp "
    "v JOIN TbPatient p ON v.FdxReferencePatient = p.FdxReference JOIN TbFollowUp w ON "
    "w.FdxReferencePatient = v.FdxReferencePatient WHERE w.FdxReference = (SELECT x.FdxReference "
    "FROM TbFollowUp x WHERE x.FdxReferencePatient = v.FdxReferencePatient AND (x.FddVisit < "
    "v.FddVisit OR (x.FddVisit = v.FddVisit AND x.FdxReference < v.FdxReference)) ORDER BY "
    "x.FddVisit DESC, x.FdxReference DESC LIMIT 1) AND v.FddVisit - w.FddVisit <= 90 AND "
    "((abs(v.FdrWeight - w.FdrWeight) > 10 AND abs(v.FdrWeight - w.FdrWeight) > 0.2 * "
    "w.FdrWeight) OR (v.FdnHeight < w.FdnHeight - 5) OR (abs(v.FdnLymphocyteCD4 - "
    "w.FdnLymphocyteCD4) > 500)) ORDER BY p.FdsId COLLATE NOCASE, v.FddVisit",
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, v.FddVisit, r.FdsLookupShort FROM "
    "TbFollowUpDrug l JOIN TbFollowUp v ON l.FdxReferenceFollowUp = v.FdxReference JOIN TbPatient "
    "p ON v.FdxReferencePatient = p.FdxReference JOIN TbReference r ON l.FdxReferenceDrug = "
    "r.FdxReference WHERE l.FdnPrescription IN (1, 2) AND upper(substr(r.FdsCode, "
    "instr(r.FdsCode, ':') + 1, 1)) <> 'P' AND (SELECT q.FdnPrescription FROM TbFollowUpDrug q "
    "JOIN TbFollowUp qv ON q.FdxReferenceFollowUp = qv.FdxReference WHERE qv.FdxReferencePatient "
    "= v.FdxReferencePatient AND q.FdxReferenceDrug = l.FdxReferenceDrug AND (qv.FddVisit < "
    "v.FddVisit OR (qv.FddVisit = v.FddVisit AND qv.FdxReference < v.FdxReference)) ORDER BY "
    "qv.FddVisit DESC, qv.FdxReference DESC LIMIT 1) IN (4, 5, 6, 7, 8, 9, 10, 11) ORDER BY "
    "p.FdsId COLLATE NOCASE, v.FddVisit",
    "SELECT v.FdxReference, p.FdxReference, p.FdsId, v.FddVisit, v.FdnType FROM TbFollowUp v JOIN "
    "TbPatient p ON v.FdxReferencePatient = p.FdxReference WHERE EXISTS (SELECT 1 FROM TbFollowUp "
    "o WHERE o.FdxReferencePatient = v.FdxReferencePatient AND o.FdnType = v.FdnType AND "
    "CAST(o.FddVisit AS INTEGER) = CAST(v.FddVisit AS INTEGER) AND o.FdxReference <> "
    "v.FdxReference) ORDER BY p.FdsId COLLATE NOCASE, v.FddVisit, v.FdxReference",
    "SELECT g.FdxReference, m.FdxReference, m.FdsId, c.FdsId, c.FddBirth, m.FddBirth, g.FddIssue, "
    "c.FddCreated FROM TbBabies b JOIN TbPregnancy g ON b.FdxReferencePregnancy = g.FdxReference "
    "JOIN TbPatient m ON g.FdxReferencePatient = m.FdxReference JOIN TbPatient c ON "
    "b.FdxReferencePatient = c.FdxReference WHERE (CAST(c.FddBirth AS INTEGER) <= "
    "CAST(m.FddBirth AS INTEGER)) OR (CAST(c.FddCreated AS INTEGER) < CAST(g.FddIssue AS "
    "INTEGER)) ORDER BY m.FdsId COLLATE NOCASE, g.FddIssue",
    "SELECT g.FdxReference, p.FdxReference, p.FdsId, g.FddReferredBy, g.FddIssue FROM TbPregnancy "
    "g JOIN TbPatient p ON g.FdxReferencePatient = p.FdxReference WHERE julianday(g.FddReferredBy "
    "+ 2415018.5, '+10 months') - 2415018.5 < g.FddIssue ORDER BY p.FdsId COLLATE NOCASE, "
    "g.FddReferredBy",
};

QString toolScript()
{
    QString key = password();
    key.replace(u'\'', QStringLiteral("''"));
    QString script = QStringLiteral("PRAGMA key = '%1';\n").arg(key);
    // The order of kNativeChecks has to follow clinical::qualityChecks(), since the counts are
    // matched by index and not by name.
    for (const char* sql : kNativeChecks)
        script += QLatin1String(sql) + QStringLiteral(";\nSELECT '#end';\n");
    return script;
}

// The database is opened inside the timed loop so that, as on the tool's side, the cost of opening
// and deriving the key is counted.
void EngineChecks(benchmark::State& state)
{
    for (auto _ : state) {
        auto db = dbEngine().openDatabase(g_path, false, true, connectText(password()));
        QList<qint64> counts;
        for (const clinical::QualityCheck& c : clinical::qualityChecks())
            counts << clinical::runQualityCheck(*db, c).rows.size();
        // Storing the counts is kept out of the measured time; only the last iteration's counts
        // are kept.
        state.PauseTiming();
        g_engineCounts = counts;
        state.ResumeTiming();
    }
}

// The script is built once, outside the timed loop, so only the tool's run and its output are
// measured.
void ToolChecks(benchmark::State& state)
{
    if (g_sqlcipher.isEmpty()) {
        state.SkipWithError("sqlcipher not found on the PATH");
        return;
    }
    const QByteArray script = toolScript().toUtf8();
    for (auto _ : state) {
        QByteArray out, error;
        // On failure the tool's error text becomes the skip message and the counts of earlier
        // iterations are left as they were.
        if (!runSqlcipher(g_sqlcipher, g_path, script, out, error)) {
            state.SkipWithError(error.constData());
            return;
        }
        state.PauseTiming();
        g_toolCounts.clear();
        qint64 rows = 0;
        // Each non-empty line other than "ok" counts as one finding of the current check; "#end"
        // stores the running count and starts the next one from zero.
        for (const QByteArray& line : out.split('\n')) {
            if (line == "#end") {
                g_toolCounts << rows;
                rows = 0;
            } else if (!line.isEmpty() && line != "ok") {
                ++rows;
            }
        }
        state.ResumeTiming();
    }
}

// The summary of the patient with the most visits: milliseconds to read it and to draw it
// (the view's rebuild, which reads it again, minus the reading), best of five.
void summaryTimes()
{
    ClinicalDataModule data;
    data.DAODatabase()->setPath(g_path);
    data.DAODatabase()->setConnected(true);
    EngineDatabase& db = *data.DAODatabase()->EngineDatabase();
    EngineStatement st = db.prepare(QStringLiteral(
        "SELECT TOP 1 FdxReferencePatient, Count(*) FROM TbFollowUp GROUP BY FdxReferencePatient "
        "ORDER BY Count(*) DESC"));
    // With no visits in the file there is no patient to show, and nothing is printed.
    if (!st.next())
        return;
    const qint64 patient = st.value(0).toLongLong();
    qint64 visits = st.value(1).toLongLong();
    // Visits a month apart before the first one bring the patient to 200, with results for
    // the charts; the file is left as it was.
    db.beginTrans();
    EngineStatement first = db.prepare(
        QStringLiteral("SELECT Min(FddVisit) FROM TbFollowUp WHERE FdxReferencePatient = :p"));
    first.bind(QStringLiteral("p"), patient);
    first.next();
    // New visits go back from the earliest one: with 150 visits, i runs from 1 to 50, and the
    // visits fall 1 to 50 months before this date.
    const QDate start = first.value(0).toDate();
    EngineStatement add = db.prepare(QStringLiteral(
        "INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FdrWeight, "
        "FdnLymphocyteCD4, FdnHIVLoad) VALUES (:p, 0, :d, :w, :c, :l)"));
    // i and visits rise together; a patient who already has 200 visits or more gets none.
    for (int i = 1; visits < 200; ++i, ++visits) {
        add.reset();
        add.bind(QStringLiteral("p"), patient);
        add.bind(QStringLiteral("d"), start.addMonths(-i));
        // For i = 3 these give a weight of 58, a CD4 count of 209 and a load of 2300; for i = 5
        // they give 60, 215 and 40, since every fifth visit gets the low load.
        add.bind(QStringLiteral("w"), 55.0 + i % 7);
        add.bind(QStringLiteral("c"), 200 + 3 * i);
        add.bind(QStringLiteral("l"), i % 5 == 0 ? 40 : 2000 + 100 * i);
        add.execute();
    }
    // The translator returns the English text unchanged.
    PatientSummaryView view([](const QString&, const QString& english) { return english; });
    view.resize(1200, 800);
    view.show();
    // Both start high so that the first run always replaces them; each keeps its fastest of five
    // runs.
    double read = 1e9, shown = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // The summary is read as of a fixed date, so every run reads the same data.
        const auto s = clinical::patientSummary(db, patient, QDate(2026, 3, 31));
        read = std::min(read, t.nsecsElapsed() / 1e6);
        t.restart();
        // showPatient reads the summary again; processEvents lets the layout and painting run, so
        // the time taken by both is included in shown.
        view.showPatient(patient);
        QApplication::processEvents(); // layout and paint
        shown = std::min(shown, t.nsecsElapsed() / 1e6);
    }
    // The two minima may come from different runs, so the difference is floored at zero; for
    // example, shown 30 ms and read 12 ms give a drawing time of 18 ms.
    const double drawing = std::max(0.0, shown - read);
    std::printf("Summary of a patient with %lld visits: reading %.1f ms, drawing %.1f ms "
                "(drawing/reading = %.2f)\n",
                static_cast<long long>(visits), read, drawing, read > 0 ? drawing / read : 0.0);
    // The transaction is rolled back, removing the added visits, before the connection is closed.
    db.rollback();
    data.DAODatabase()->setConnected(false);
}

} // namespace

// Three timed iterations each, reported in seconds; main looks the results up by the names
// "EngineChecks/iterations:3" and "ToolChecks/iterations:3", which these settings produce.
BENCHMARK(EngineChecks)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(ToolChecks)->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    // A QApplication is needed rather than a QCoreApplication, because summaryTimes creates and
    // shows a widget.
    QApplication app(argc, argv);
    ScriptedDialogService dialogs;
    LanguageModule root;
    // Empty when sqlcipher is not on the PATH, which makes ToolChecks skip.
    g_sqlcipher = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    // Must run before RunSpecifiedBenchmarks, since both benchmarks read g_path.
    makeCohort(benchPatients());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark that was skipped or filtered out has no entry here and reads as 0, in which case
    // the ratio line is left out.
    const double engine = reporter.seconds.value(QStringLiteral("EngineChecks/iterations:3"));
    const double tool = reporter.seconds.value(QStringLiteral("ToolChecks/iterations:3"));
    std::printf("\nData-quality checks (%lld), %lld patients, %lld visits\n",
                static_cast<long long>(clinical::qualityChecks().size()),
                static_cast<long long>(g_patients), static_cast<long long>(g_visits));
    std::printf("  engine %.2f s, sqlcipher tool %.2f s", engine, tool);
    if (engine > 0 && tool > 0)
        std::printf(", engine/tool = %.2f", engine / tool);
    // When nothing was compared, the result counts as the same, so a machine without sqlcipher
    // still exits with 0.
    const bool same = g_toolCounts.isEmpty() || g_toolCounts == g_engineCounts;
    std::printf("\n  same findings on both sides: %s\n", g_toolCounts.isEmpty() ? "not compared"
                                                         : same                 ? "yes"
                                                                                : "NO");
    // Runs after the benchmarks and is not part of the comparison; the exit status depends only on
    // the comparison of findings.
    summaryTimes();
    return same ? 0 : 1;
}
