// The executable's batch switches and tools, run as a child process in a private home.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace tenrod;

namespace {
struct RunResult
{
    int exitCode;
    QString out;
    QString err;
};

RunResult runTenrod(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
