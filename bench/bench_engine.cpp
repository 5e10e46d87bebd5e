// The engine against plain SQLCipher doing the same work, printed at the end as ratios
// side by side (engine time / reference time; below 1: the engine is faster):
//
//   what               engine side                        reference
//   -----------------  ---------------------------------  -------------------------------------
//   CSV export         the list export (";" CSV of the    the sqlcipher tool: .headers on,
//                      visit list dataset, opening it     .mode csv, .nullvalue NA, .once FILE,
//                      included) and the R export         the same columns in the same order
//                      (tenrod --export-csv), each        with dates formatted by strftime,
//                      ending with the file synced        then `sync -d FILE`
//   full scan          EngineStatement next() and         sqlite3_prepare/step/column_* of the
//                      value() of every column            same SQL on the same connection
//   keyed reads        bind(name) / next() / value()      sqlite3_reset/bind/step/column_* on the
//                      of one prepared statement          same connection, the same keys
//   new file           DmData's CreateDatabaseFile        the tool replaying that file's .dump
//                      (schema, catalogue, code lists)    (schema and every row) in its one
//                                                         transaction, JETTEXT read as NOCASE
//   upgrade            opening a 1.3.1 file (batch mode   ATTACH of a new keyed file and one
//                      upgrades it)                       SELECT sqlcipher_export() of a copy
//
// Key derivation (PBKDF2, about a tenth of a second a key) is left out on both sides. In
// process, this program stands in for OpenSSL's PKCS5_PBKDF2_HMAC_SHA1, which SQLCipher
// calls, times each call and subtracts that time from the span it fell in; the export,
// scan and read spans start with the file already open and keyed. The tool is started,
// keyed and made to read (or, for a new file, write) its first page before a marker line
// (".print", line-buffered through stdbuf); its time runs from sending the work to the
// next marker. The upgrade's reference runs in process because sqlcipher_export re-runs
// the schema's CREATE statements, which name the application's JETTEXT collation that
// the tool lacks; the replay of a new file swaps it for NOCASE, the nearest built-in.
//
// fdatasync and fsync calls are counted in process the same way (this program stands in
// for both); to cross-check from outside:
//   TENROD_BENCH_PARTS=newfile TENROD_BENCH_REPEAT=1
//   strace -f -c -e trace=fdatasync,fsync <build>/bin/bench_engine
// (the tool's replay adds its own few calls to strace's count)
//
// Each measurement is the median of TENROD_BENCH_REPEAT runs (default 3), engine and
// reference alternating. Sizes: TENROD_BENCH_ROWS visits in the table (default 200,000),
// TENROD_BENCH_READS keyed reads (default 200,000), TENROD_BENCH_PATIENTS patients in the
// 1.3.1 file (default 50,000) with TENROD_BENCH_VISITS visits (default ten each).
// TENROD_BENCH_PARTS picks parts (export,scan,keyed,newfile,upgrade); TENROD_BENCH_DIR
// keeps the files in that folder, where the next run reuses the visit table and the 1.3.1
// file (two builds then upgrade the same file, whose results can be compared with the
// tool's .dump); TENROD_BENCH_STEPS=1 prints the time of each upgrade step. A quick run:
//   TENROD_BENCH_ROWS=20000 TENROD_BENCH_READS=20000 TENROD_BENCH_PATIENTS=2000
//   TENROD_BENCH_REPEAT=1 <build>/bin/bench_engine
#include "visittable.h"

#include "app/dialogs.h"
#include "app/globals.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/databasetools.h"
#include "clinical/olderfiles.h"
#include "data/export.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "database/engine_bench.h"
#include "language/languagemodule.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <dlfcn.h>

using namespace tenrod;

namespace {

std::atomic<qint64> g_kdfNanos{0};
std::atomic<int> g_kdfCalls{0};
std::atomic<int> g_fdatasyncCalls{0};
std::atomic<int> g_fsyncCalls{0};

template <typename F> F realFunction(const char* name)
{
    void* f = dlvsym(RTLD_NEXT, name, "OPENSSL_3.0.0");
    if (!f)
        f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "%s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

} // namespace

extern "C" {

int PKCS5_PBKDF2_HMAC_SHA1(const char* pass, int passlen, const unsigned char* salt, int saltlen,
                           int iter, int keylen, unsigned char* out)
{
    using Fn = int (*)(const char*, int, const unsigned char*, int, int, int, unsigned char*);
    static const Fn real = realFunction<Fn>("PKCS5_PBKDF2_HMAC_SHA1");
    const auto start = std::chrono::steady_clock::now();
    const int result = real(pass, passlen, salt, saltlen, iter, keylen, out);
    g_kdfNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    ++g_kdfCalls;
    return result;
}

int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    ++g_fdatasyncCalls;
    return real(fd);
}

int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    ++g_fsyncCalls;
    return real(fd);
}

} // extern "C"

namespace {

const QString kMark = QStringLiteral("tenrod-bench-mark");

int sizeFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

bool partWanted(const char* part)
{
    const QString parts = qEnvironmentVariable("TENROD_BENCH_PARTS");
    return parts.isEmpty() ||
           parts.split(u',', Qt::SkipEmptyParts).contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Seconds the work takes, less the key derivation it did.
template <typename F> double timed(F&& work)
{
    const qint64 kdfBefore = g_kdfNanos;
    const auto start = std::chrono::steady_clock::now();
    work();
    const qint64 nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count() -
                         (g_kdfNanos - kdfBefore);
    return double(nanos) / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString sqlText(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "bench_engine: %s\n", qPrintable(what));
    std::exit(1);
}

// The sqlcipher tool on one file, fed through its standard input; its output is
// line-buffered so that the marker after each piece of work arrives as it is printed.
class Tool
{
public:
    Tool(const QString& path, const QString& password, const QString& warmUp)
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
        if (tool.isEmpty() || stdbuf.isEmpty())
            fail(QStringLiteral("the sqlcipher tool and stdbuf are needed on the PATH"));
        m_process.start(stdbuf, {QStringLiteral("-oL"), tool, QStringLiteral("-batch"), path});
        if (!m_process.waitForStarted())
            fail(QStringLiteral("sqlcipher did not start"));
        run("PRAGMA key = " + sqlText(password) + ";\n" + warmUp);
    }

    ~Tool()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(-1);
    }

    // Seconds from sending the script to the marker printed after it.
    double timedRun(const QString& script)
    {
        return timed([&] { run(script); });
    }

private:
    void run(const QString& script)
    {
        m_process.write((script + "\n.print " + kMark + "\n").toUtf8());
        for (;;) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == kMark.toLatin1()) {
                    const QByteArray errors = m_process.readAllStandardError();
                    if (!errors.isEmpty())
                        fail("sqlcipher: " + QString::fromUtf8(errors));
                    return;
                }
            }
            if (!m_process.waitForReadyRead(-1))
                fail("sqlcipher stopped: " + QString::fromUtf8(m_process.readAllStandardError()));
        }
    }

    QProcess m_process;
};

struct Ratio
{
    QString what;
    double engine = 0;
    double reference = 0;
    double goal = 0;
};

std::vector<Ratio> g_ratios;
std::vector<QString> g_notes;

void record(const QString& what, const std::vector<double>& engine,
            const std::vector<double>& reference, double goal)
{
    g_ratios.push_back({what, median(engine), median(reference), goal});
    std::printf("  %-42s engine %9.4f s   reference %9.4f s\n", qPrintable(what), median(engine),
                median(reference));
    std::fflush(stdout);
}

int lineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + path);
    int lines = 0;
    while (!f.atEnd())
        lines += f.readLine().endsWith('\n') ? 1 : 0;
    return lines;
}

QByteArray firstLine(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

// --- the visit table: export, scan, keyed reads ------------------------------------------

const QString kPassword = QStringLiteral("bench-password");

// The visit columns as the R export writes them: dates as "yyyy-MM-dd HH:mm:ss".
QString toolSelect()
{
    const QStringList columns = {
        "FdxReference", "FdxReferencePatient", "FdnType",    "FdnVisit",
        "FddVisit",     "FddVisitNext",        "FdnWho",     "FdnLymphocyteCD4",
        "FdrWeight",    "FdrHemoglobinemia",   "FdnHIVLoad", "FdbAFB",
        "FdbMTC",       "FdsDiagnosis01",      "FdsComment", "FddCreated"};
    QStringList terms;
    for (const QString& c : columns)
        terms << (c.startsWith(QLatin1String("Fdd"))
                      // OLE dates count days from 1899-12-30, Julian day 2415018.5.
                      ? QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', %1 + 2415018.5) AS %1").arg(c)
                      : c);
    return "SELECT " + terms.join(", ") + " FROM TbFollowUp ORDER BY FdxReference;";
}

void benchExport(const QString& dir, const QString& file, int repeat)
{
    auto* component = new Database;
    component->setAliasName(QStringLiteral("Tenrod bench engine"));
    component->setPassword(kPassword);
    component->setPath(file);
    component->setConnected(true);
    if (!component->Connected())
        fail("cannot open " + file);
    auto readOnly = dbEngine().openDatabase(file, false, true, connectText(kPassword));

    const QString listCsv = dir + "/list.csv";
    const QString rFolder = dir + "/r";
    QDir().mkpath(rFolder);
    const QString rCsv = rFolder + "/TbFollowUp.csv";
    const QString toolCsv = dir + "/tool.csv";
    Tool tool(file, kPassword,
              QStringLiteral("SELECT count(*) FROM sqlite_master;\n.headers on\n.mode csv\n"
                             ".nullvalue NA"));
    const QString script =
        ".once " + toolCsv + "\n" + toolSelect() + "\n.system sync -d " + toolCsv;
    std::vector<double> list, r, reference;
    for (int i = 0; i < repeat; ++i) {
        reference.push_back(tool.timedRun(script));
        list.push_back(timed([&] {
            auto q = bench::visitList(component, QStringLiteral("FdxReference"));
            q->Open();
            if (!exportToFile(*q, ExportFormat::Csv, listCsv, {}))
                fail(QStringLiteral("the list export was cancelled"));
        }));
        r.push_back(timed([&] { clinical::exportTablesCsv(*readOnly, rFolder); }));
    }
    // The same rows and, for the R export, the same header on both sides.
    const int rows = lineCount(toolCsv);
    if (lineCount(listCsv) != rows || lineCount(rCsv) != rows)
        fail(QStringLiteral("the exports differ in rows: list %1, R %2, tool %3")
                 .arg(lineCount(listCsv))
                 .arg(lineCount(rCsv))
                 .arg(rows));
    if (firstLine(rCsv) != firstLine(toolCsv))
        fail("the R export and the tool differ in columns: " + QString::fromUtf8(firstLine(rCsv)) +
             " / " + QString::fromUtf8(firstLine(toolCsv)));
    record(QStringLiteral("CSV export, list (dataset)"), list, reference, 1.5);
    record(QStringLiteral("CSV export, R (--export-csv)"), r, reference, 1.5);
    readOnly.reset();
    delete component;
}

// Keeps the value of every cell alive so that no read is optimised away.
template <typename T> void keep(const T& value)
{
    benchmark::DoNotOptimize(value);
}

void readCell(sqlite3_stmt* st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        keep(sqlite3_column_int64(st, column));
        break;
    case SQLITE_FLOAT:
        keep(sqlite3_column_double(st, column));
        break;
    case SQLITE_TEXT:
        keep(sqlite3_column_text(st, column));
        keep(sqlite3_column_bytes(st, column));
        break;
    case SQLITE_BLOB:
        keep(sqlite3_column_blob(st, column));
        keep(sqlite3_column_bytes(st, column));
        break;
    default:
        break;
    }
}

sqlite3_stmt* prepareRaw(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        fail("prepare: " + QString::fromUtf8(sqlite3_errmsg(db)));
    return st;
}

void benchScan(const QString& file, int repeat)
{
    auto db = dbEngine().openDatabase(file, false, true, connectText(kPassword));
    sqlite3* raw = BenchAccess::rawHandle(*db);
    const QString sql = QStringLiteral("SELECT * FROM TbFollowUp");
    const QString translated = db->translate(sql);
    std::vector<double> engine, reference;
    qint64 engineRows = 0, rawRows = 0;
    for (int i = 0; i < repeat; ++i) {
        reference.push_back(timed([&] {
            sqlite3_stmt* st = prepareRaw(raw, translated);
            const int columns = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c)
                    readCell(st, c);
                ++rawRows;
            }
            sqlite3_finalize(st);
        }));
        engine.push_back(timed([&] {
            EngineStatement st = db->prepare(sql);
            const int columns = st.columnCount();
            while (st.next()) {
                for (int c = 0; c < columns; ++c)
                    keep(st.value(c));
                ++engineRows;
            }
        }));
    }
    if (engineRows != rawRows)
        fail(QStringLiteral("the scans read %1 and %2 rows").arg(engineRows).arg(rawRows));
    record(QStringLiteral("full scan"), engine, reference, 1.5);
}

void benchKeyedReads(const QString& file, int rows, int reads, int repeat)
{
    auto db = dbEngine().openDatabase(file, false, true, connectText(kPassword));
    sqlite3* raw = BenchAccess::rawHandle(*db);
    const QString sql = QStringLiteral("SELECT FdxReferencePatient, FddVisit, FdnLymphocyteCD4, "
                                       "FdsComment FROM TbFollowUp WHERE FdxReference = :k");
    const QString translated = db->translate(sql);
    // The same scattered keys on both sides.
    std::vector<qint64> keys;
    quint64 x = 88172645463325252ull;
    for (int i = 0; i < reads; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        keys.push_back(qint64(x % quint64(rows)) + 1);
    }
    std::vector<double> engine, reference;
    for (int i = 0; i < repeat; ++i) {
        reference.push_back(timed([&] {
            sqlite3_stmt* st = prepareRaw(raw, translated);
            for (qint64 key : keys) {
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, key);
                if (sqlite3_step(st) != SQLITE_ROW)
                    fail(QStringLiteral("key %1 not found").arg(key));
                for (int c = 0; c < 4; ++c)
                    readCell(st, c);
            }
            sqlite3_finalize(st);
        }));
        engine.push_back(timed([&] {
            EngineStatement st = db->prepare(sql);
            for (qint64 key : keys) {
                st.bind(QStringLiteral("k"), key);
                if (!st.next())
                    fail(QStringLiteral("key %1 not found").arg(key));
                for (int c = 0; c < 4; ++c)
                    keep(st.value(c));
            }
        }));
    }
    record(QStringLiteral("keyed reads"), engine, reference, 1.3);
}

// --- new file and upgrade ------------------------------------------------------------------

// The tool's .dump of a file: its schema and every row between BEGIN and COMMIT.
QString dumpOf(const QString& path, const QString& password)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")),
            {QStringLiteral("-batch"), path});
    p.write(("PRAGMA key = " + sqlText(password) + ";\n.dump\n").toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype begin = out.indexOf(QLatin1String("BEGIN TRANSACTION;"));
    if (begin < 0 || !p.readAllStandardError().isEmpty())
        fail("the dump of " + path + " failed");
    return out.mid(begin);
}

void benchNewFile(ClinicalDataModule& data, const QString& dir, int repeat)
{
    Database* db = data.DAODatabase();
    std::vector<double> engine, reference;
    QString dump;
    int fdatasyncs = 0, fsyncs = 0;
    for (int i = 0; i < repeat; ++i) {
        const QString path = dir + QStringLiteral("/new%1.tenrod").arg(i);
        const int fdatasyncBefore = g_fdatasyncCalls, fsyncBefore = g_fsyncCalls;
        engine.push_back(timed([&] {
            if (!db->CreateDatabaseFile(path))
                fail("the new file was not created");
        }));
        fdatasyncs = g_fdatasyncCalls - fdatasyncBefore;
        fsyncs = g_fsyncCalls - fsyncBefore;
        db->setConnected(false);
        if (dump.isEmpty())
            dump = dumpOf(path, ClinicalDataModule::DatabasePassword)
                       .replace(QLatin1String("COLLATE JETTEXT"), QLatin1String("COLLATE NOCASE"));
        Tool tool(dir + QStringLiteral("/replay%1.db").arg(i), ClinicalDataModule::DatabasePassword,
                  QStringLiteral("PRAGMA user_version = 0;"));
        reference.push_back(tool.timedRun(dump));
    }
    record(QStringLiteral("new file"), engine, reference, 3);
    g_notes.push_back(QStringLiteral("new file: %1 fdatasync and %2 fsync calls (goal: at most "
                                     "200 fdatasync)")
                          .arg(fdatasyncs)
                          .arg(fsyncs));
}

void benchUpgrade(ClinicalDataModule& data, const QString& dir)
{
    const int patients = sizeFromEnvironment("TENROD_BENCH_PATIENTS", 50000);
    const int visits = sizeFromEnvironment("TENROD_BENCH_VISITS", patients * 10);
    // The 1.3.1 file is kept for the next run in the same folder, so that two builds can
    // upgrade the very same file.
    const QString source = dir + QStringLiteral("/site131-%1-%2.tenrod").arg(patients).arg(visits);
    const QString path = dir + "/site131.tenrod";
    const QString copy = dir + "/site131-copy.tenrod";
    const QString exported = dir + "/site131-export.tenrod";
    for (const QString& f : {path, copy, exported})
        QFile::remove(f);
    // The backup an earlier run's upgrade left would stop this one.
    for (const QString& f : QDir(dir).entryList({QStringLiteral("site131 (backup*")}))
        QFile::remove(dir + "/" + f);
    if (!QFile::exists(source)) {
        std::printf("  writing a 1.3.1 file with %d patients and %d visits...\n", patients,
                    visits);
        std::fflush(stdout);
        QFile::remove(source + ".part");
        test::writeOlderFile(
            data, source + ".part",
            {.release = test::OlderRelease::R131, .bulkPatients = patients, .bulkVisits = visits});
        QFile::rename(source + ".part", source);
    }
    if (!QFile::copy(source, path) || !QFile::copy(source, copy))
        fail("cannot copy " + source);

    std::vector<double> reference;
    {
        auto source = dbEngine().openDatabase(copy, false, false,
                                              connectText(ClinicalDataModule::DatabasePassword));
        // The engine's connections cannot create files: an empty file is an empty database.
        QFile(exported).open(QIODevice::WriteOnly);
        const QString sql = "ATTACH DATABASE " + sqlText(exported) + " AS tenrod_ref KEY " +
                            sqlText(ClinicalDataModule::DatabasePassword) +
                            "; SELECT sqlcipher_export('tenrod_ref'); DETACH DATABASE tenrod_ref;";
        reference.push_back(timed([&] {
            char* error = nullptr;
            if (sqlite3_exec(BenchAccess::rawHandle(*source), sql.toUtf8().constData(), nullptr,
                             nullptr, &error) != SQLITE_OK)
                fail(QStringLiteral("sqlcipher_export: %1").arg(QString::fromUtf8(error)));
        }));
    }

    Database* db = data.DAODatabase();
    db->setPath(path);
    // TENROD_BENCH_STEPS=1 prints the time each upgrade step took, key derivation left out.
    if (qEnvironmentVariableIntValue("TENROD_BENCH_STEPS") > 0) {
        data.UpgradeStepHook = [last = std::chrono::steady_clock::now(),
                                kdf = qint64(g_kdfNanos)](const QString& step) mutable {
            const auto now = std::chrono::steady_clock::now();
            const qint64 nanos =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count() -
                (g_kdfNanos - kdf);
            std::printf("    %-28s %8.3f s\n", qPrintable(step), double(nanos) / 1e9);
            last = now;
            kdf = g_kdfNanos;
        };
    }
    std::vector<double> engine{timed([&] { db->setConnected(true); })};
    data.UpgradeStepHook = nullptr;
    if (!db->Connected())
        fail(QStringLiteral("the upgrade failed"));
    std::printf("  upgraded to %s\n", qPrintable(db->EngineDatabase()
                                                     ->properties()
                                                     .find(QStringLiteral("Version Korvalden"))
                                                     ->value.toString()));
    db->setConnected(false);
    record(QStringLiteral("upgrade of a 1.3.1 file (%1 patients)").arg(patients), engine, reference,
           5);
}

void printRatios()
{
    std::printf("\nRatios (engine time / reference time; below 1: the engine is faster)\n");
    std::printf("  %-42s %10s %10s %7s %6s\n", "", "engine s", "ref. s", "ratio", "goal");
    for (const Ratio& r : g_ratios) {
        const double ratio = r.reference > 0 ? r.engine / r.reference : 0;
        std::printf("  %-42s %10.4f %10.4f %7.2f %6s%s\n", qPrintable(r.what), r.engine,
                    r.reference, ratio, qPrintable(QStringLiteral("<= %1").arg(r.goal)),
                    ratio > r.goal ? "  (not met)" : "");
    }
    for (const QString& note : g_notes)
        std::printf("  %s\n", qPrintable(note));
    std::printf("  key derivations left out: %d calls, %.3f s\n", int(g_kdfCalls),
                double(g_kdfNanos) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    // Settings and the alias store go to a private home, not the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    QString dir = qEnvironmentVariable("TENROD_BENCH_DIR");
    if (dir.isEmpty())
        dir = temporary.path();
    QDir().mkpath(dir);

    StderrDialogService dialogs; // batch mode asks nothing; a failure would show here
    setDialogService(&dialogs);
    ShowUpgradeDialogs = false;
    LanguageModule root;
    ClinicalDataModule data;

    const int repeat = sizeFromEnvironment("TENROD_BENCH_REPEAT", 3);
    const int rows = sizeFromEnvironment("TENROD_BENCH_ROWS", 200000);
    const int reads = sizeFromEnvironment("TENROD_BENCH_READS", 200000);
    std::printf("Medians of %d runs; key derivation left out\n", repeat);

    if (partWanted("export") || partWanted("scan") || partWanted("keyed")) {
        const QString file = dir + QStringLiteral("/visits-%1.tenrod").arg(rows);
        if (!QFile::exists(file)) {
            std::printf("  writing %d visits...\n", rows);
            std::fflush(stdout);
            QFile::remove(file + ".part");
            auto db = dbEngine().createDatabase(file + ".part", connectText(kPassword));
            bench::writeVisitTable(*db, rows);
            db.reset();
            QFile::rename(file + ".part", file);
        }
        if (partWanted("export"))
            benchExport(dir, file, repeat);
        if (partWanted("scan"))
            benchScan(file, repeat);
        if (partWanted("keyed"))
            benchKeyedReads(file, rows, reads, repeat);
    }
    if (partWanted("newfile"))
        benchNewFile(data, dir, repeat);
    if (partWanted("upgrade"))
        benchUpgrade(data, dir);

    printRatios();
    setDialogService(nullptr);
    return 0;
}
