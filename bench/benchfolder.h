// Where the benchmarks keep the cohorts they generate once and reuse.
#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>

// $TENROD_BENCH_DIR, else <temp>/tenrod-bench-<name>; made when missing.
inline QString benchFolder(const char* name)
{
    QString folder = qEnvironmentVariable("TENROD_BENCH_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                 QStringLiteral("/tenrod-bench-") + QLatin1String(name);
    QDir().mkpath(folder);
    return folder;
}
