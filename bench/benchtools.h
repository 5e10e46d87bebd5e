// What the benchmarks that compare the engine with the sqlcipher tool share: the cohort
// they generate once and reuse, the tool run on a script, and a reporter that keeps each
// benchmark's seconds for the ratio printed at the end.
#pragma once

#include "benchfolder.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "tools/cohort.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QMap>
#include <QProcess>

#include <cstdio>

// $TENROD_BENCH_PATIENTS, default 5,000 (50,000 makes the million visits of a large site).
inline int benchPatients()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TENROD_BENCH_PATIENTS", &ok);
    return ok && n > 0 ? n : 5000;
}

// The generated cohort of that many patients (seed 1, records up to 31/03/2026), made
// once into the indicators' bench folder, through the data module so that it opens with
// the application's password.
inline QString benchCohort(int patients)
{
    using namespace tenrod;
    const QString path =
        benchFolder("indicators") + QStringLiteral("/cohort-%1-seed1-v2.tenrod").arg(patients);
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
        ClinicalDataModule data;
        demo::createCohortFile(data, part,
                               {.patients = patients, .seed = 1, .endDate = QDate(2026, 3, 31)});
        data.DAODatabase()->setConnected(false);
        QFile::rename(part, path);
    }
    return path;
}

// Runs the sqlcipher tool on the file with the script on its input; false, with the
// reason in `error`, when it cannot start or reports an error.
inline bool runSqlcipher(const QString& tool, const QString& path, const QByteArray& script,
                         QByteArray& out, QByteArray& error)
{
    QProcess p;
    p.start(tool, {path});
    if (!p.waitForStarted()) {
        error = "sqlcipher not started";
        return false;
    }
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    error = p.readAllStandardError();
    out = p.readAllStandardOutput();
    if (p.exitCode() != 0 && error.isEmpty())
        error = "sqlcipher failed";
    return error.isEmpty();
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                seconds[QString::fromStdString(r.benchmark_name())] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    QMap<QString, double> seconds;
};
