// The executable's batch switches and tools, run as a child process in a private home.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"

#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {
struct RunResult
{
    int exitCode;
    QString out;
    QString err;
};

RunResult runTenrod(const QStringList& args, const QString& home, const QString& zone = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!zone.isEmpty())
        env.insert("TZ", zone);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(tenrod::test::builtProgram("tenrod"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

TEST(Batch, CreateThenOpenWithoutDisplay)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a database"); // -N replaces whatever is there
    stale.close();

    RunResult created = runTenrod({"-D:" + path, "-n"}, home);
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.read(16).startsWith("SQLite format 3"));
    file.close();

    RunResult described = runTenrod({"--describe", path}, home);
    EXPECT_EQ(described.exitCode, 0);
    EXPECT_TRUE(described.out.contains("Version Korvalden = \"v1.7.1.1661\""));
    EXPECT_TRUE(described.out.contains("Table TbReference (368 rows)"));
    EXPECT_TRUE(described.out.contains("Table TbCohort (0 rows)\n  0. FdxReference Long\n"));

    RunResult opened = runTenrod({"/D:" + path, "/S"}, home);
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_FALSE(opened.err.contains("Warning")) << opened.err.toStdString();
    // The path stays recorded as the current database.
    QFile store(home + "/.config/Korvalden/Tenrod/registry.ini");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(store.readAll()).contains("Path=" + path));
}

TEST(Batch, ExportCsvAndBadFiles)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    const QString out = tenrod::test::freshFolder("csv");
    RunResult exported = runTenrod({"--export-csv", path, out}, home);
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile reference(out + "/TbReference.csv");
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(reference.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 369);
    EXPECT_TRUE(lines[0].startsWith("FdxReference,"));
    EXPECT_EQ(reference.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    QFile text(home + "/notes.tenrod");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some text, not a database\n");
    text.close();
    RunResult bad = runTenrod({"--describe", text.fileName()}, home);
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_FALSE(bad.err.isEmpty());
    RunResult missing = runTenrod({"--describe", home + "/nothing.tenrod"}, home);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("does not exist"));
}

TEST(Batch, EverySwitchHasItsExitStatus)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString empty = home + "/empty.tenrod";
    QFile(empty).open(QIODevice::WriteOnly);
    struct Case
    {
        QStringList args;
        int exitCode;
        QString inOutput; // standard output, or standard error when the status is not 0
    };
    const QList<Case> cases = {
        {{"--version"}, 0, "tenrod 1.7.1.1661"},
        {{"--bogus"}, 2, "unknown argument \"--bogus\"\nusage: tenrod"},
        {{"-FR", "site.tenrod"}, 2, "unknown argument \"site.tenrod\""},
        {{"-D:"}, 2, "-D: needs the path of a database"},
        {{"--backup", home + "/site.tenrod"}, 2, "--backup takes 2 argument(s)"},
        {{"--restore"}, 2, "usage: tenrod"},
        {{"--help", "extra"}, 2, "usage: tenrod"},
        {{"-D:" + home + "/missing.tenrod"}, 1, "could not be opened"},
        {{"-D:" + empty, "-S"}, 1, "could not be opened"},
        {{"--backup", home + "/missing.tenrod", home + "/a.7z"}, 1, "does not exist"},
        {{"--restore", home + "/missing.7z", home + "/b.tenrod"}, 1, "does not exist"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTenrod(c.args, home);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(c.inOutput))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    const RunResult help = runTenrod({"--help"}, home);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* name : {"-D:DATABASE", "-N ", "-S ", "-FR", "-US", "--backup", "--restore",
                             "--export-csv", "--describe", "--help", "--version", "Exit status"})
        EXPECT_TRUE(help.out.contains(QLatin1String(name))) << name;
}

TEST(Batch, BackupAndRestoreForScheduledRuns)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    const QString archive = home + "/nightly.7z";
    RunResult backup = runTenrod({"--backup", path, archive}, home);
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    // One archive, or its first volume, per the backup settings.
    const QString first = QFileInfo::exists(archive) ? archive : archive + ".001";
    ASSERT_TRUE(QFileInfo::exists(first));

    const QString other = tenrod::test::freshFolder("restored");
    const QString restored = other + "/copy.tenrod";
    RunResult restore = runTenrod({"--restore", first, restored}, home);
    ASSERT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    EXPECT_EQ(QFile::permissions(restored) & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());

    const QString a = tenrod::test::freshFolder("csv-a"), b = tenrod::test::freshFolder("csv-b");
    ASSERT_EQ(runTenrod({"--export-csv", path, a}, home).exitCode, 0);
    ASSERT_EQ(runTenrod({"--export-csv", restored, b}, home).exitCode, 0);
    const QStringList tables = QDir(a).entryList({"*.csv"}, QDir::Files);
    EXPECT_GT(tables.size(), 10);
    EXPECT_EQ(QDir(b).entryList({"*.csv"}, QDir::Files), tables);
    for (const QString& t : tables) {
        QFile x(a + "/" + t), y(b + "/" + t);
        ASSERT_TRUE(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
        EXPECT_EQ(x.readAll(), y.readAll()) << t.toStdString();
    }

    // A file another process has open is not replaced.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto db = dbEngine().openDatabase(restored, false, true,
                                          connectText(ClinicalDataModule::DatabasePassword));
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const QByteArray before = [&] {
        QFile f(restored);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    RunResult refused = runTenrod({"--restore", first, restored}, home);
    (void)!::write(release[1], &c, 1);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("open in another window or program"))
        << refused.err.toStdString();
    QFile after(restored);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST(Batch, ExportIsTheSameInEveryTimeZone)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    {
        // Days whose local midnight some zone skips (Samoa skipped 30/12/2011 whole).
        auto db = dbEngine().openDatabase(path, false, false,
                                          connectText(ClinicalDataModule::DatabasePassword));
        db->execute("UPDATE TbReference SET FddCreated = #2011-08-21# WHERE FdxReference = 1");
        db->execute("UPDATE TbReference SET FddCreated = #2010-04-30# WHERE FdxReference = 2");
        db->execute("UPDATE TbReference SET FddCreated = #2011-12-30 12:30# WHERE FdxReference = 3");
    }
    QMap<QString, QByteArray> reference;
    for (const QString zone : {"UTC", "America/Santiago", "Africa/Cairo", "Pacific/Apia"}) {
        const QString out = tenrod::test::freshFolder("csv");
        const RunResult r = runTenrod({"--export-csv", path, out}, home, zone);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(out).entryList({"*.csv"}, QDir::Files)) {
            QFile f(out + "/" + name);
            f.open(QIODevice::ReadOnly);
            files.insert(name, f.readAll());
        }
        if (reference.isEmpty()) {
            reference = files;
            EXPECT_TRUE(files.value("TbReference.csv").contains("2011-08-21 00:00:00"));
            EXPECT_TRUE(files.value("TbReference.csv").contains("2011-12-30 12:30:00"));
        }
        EXPECT_TRUE(files == reference) << zone.toStdString();
    }
}
