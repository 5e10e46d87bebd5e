// The runner with the real R interpreter, and the R package tenrod: R under a
// pseudo-terminal answers once and prompts, the console's set-up loads the package,
// the package's own checks (report_test.R) pass, and a connect() stopped in the middle
// of its export leaves no table on disk.
#include "database/leftovers.h"
#include "statistics/processrunner.h"
#include "statistics/recorder.h"
#include "statistics/rsession.h"
#include "support/killedchild.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

using namespace tenrod;

namespace {

const QString PackageSource = QStringLiteral(TENROD_SOURCE_DIR "/r/tenrod");

class RealR : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString r = interpreterPath();
        if (r.isEmpty())
            GTEST_SKIP() << "R is not installed (scripts/setup installs it)";
        configureInterpreter(runner, r, test::freshFolder("r-work"));
        ASSERT_TRUE(runner.run()) << runner.errorString().toStdString();
        ASSERT_TRUE(recorder.waitForPrompt(0, 60000));
    }
    void TearDown() override
    {
        if (runner.isRunning()) {
            runner.terminate();
            recorder.waitForExit();
        }
    }
    // What the console shows for a command sent with `send`, up to the next prompt.
    template <typename Send> QString shown(Send send, int ms = 60000)
    {
        const qsizetype from = recorder.events.size();
        EXPECT_TRUE(send());
        EXPECT_TRUE(recorder.waitForPrompt(from, ms));
        return recorder.textSince(from, true);
    }

    ProcessRunner runner;
    RunnerRecorder recorder{runner};
};

TEST_F(RealR, AnswersOnceWithoutEchoAndStops)
{
    const QString banner = recorder.textSince(0);
    EXPECT_TRUE(banner.contains("R version")) << banner.toStdString();
    EXPECT_TRUE(banner.endsWith("> "));
    EXPECT_FALSE(banner.contains("WARNING")) << banner.toStdString(); // arguments all known

    const QString sum = shown([&] { return runner.write("1+1"); });
    EXPECT_EQ(sum, "\n[1] 2\n> ");
    EXPECT_EQ(sum.count("[1] 2"), 1);

    EXPECT_EQ(shown([&] { return runner.SendHidden("x <- 42"); }), "");
    EXPECT_EQ(shown([&] { return runner.SendHidden("x + 1"); }), "\n[1] 43\n> ");

    const QString command = QStringLiteral(R"(print("a\"b"))");
    EXPECT_EQ(shown([&] { return runner.SendShown(command); }),
              "\n\n> " + command + "\n[1] \"a\\\"b\"\n> ");

    EXPECT_EQ(shown([&] { return runner.write("(1 +"); }), "\n+ ");
    EXPECT_EQ(shown([&] { return runner.write("2)"); }), "\n[1] 3\n> ");

    runner.terminate();
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(*recorder.exitCode, 0);
}

// Installs the package into a private library once for the tests that load it.
QString installedPackageLibrary()
{
    static const QString library = [] {
        const QString folder = test::freshFolder("r-library");
        QProcess install;
        install.start(interpreterPath(),
                      {"CMD", "INSTALL", "--no-test-load", "--library=" + folder, PackageSource});
        if (!install.waitForFinished(180000) || install.exitCode() != 0) {
            ADD_FAILURE() << install.readAllStandardError().toStdString();
            return QString();
        }
        return folder;
    }();
    return library;
}

TEST_F(RealR, SetUpLoadsThePackageInTheChosenLanguage)
{
    const QString library = installedPackageLibrary();
    ASSERT_FALSE(library.isEmpty());
    const QString work = test::freshFolder("r-output");
    const qsizetype from = recorder.events.size();
    for (const RCommand& c :
         setupCommands({work, library, work + "/Lib R", Language::French, std::nullopt}))
        ASSERT_TRUE(sendCommand(runner, c));
    // Four prompts, whatever the chunks: the three hidden commands and the language.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return recorder.textSince(from).count(QLatin1String("> ")) >= 4 &&
                   recorder.events.last().prompt;
        },
        60000));
    const QString setUp = recorder.textSince(from, true);
    EXPECT_FALSE(setUp.contains("Error")) << setUp.toStdString();
    EXPECT_FALSE(setUp.contains("tenrod")) << setUp.toStdString();

    EXPECT_EQ(shown([&] { return runner.SendHidden("cat(getwd())"); }), "\n" + work + "> ");
    // No connect without a database: the report says so, in French.
    const QString report = shown([&] { return sendCommand(runner, reportCommand()); });
    EXPECT_TRUE(report.contains("> report()\n")) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Aucune base de donn\u00e9es n'est connect\u00e9e")))
        << report.toStdString();
}

TEST(RPackage, ReportChecksPassOnAHandMadeCohort)
{
    const QString rscript = QStandardPaths::findExecutable("Rscript");
    if (rscript.isEmpty())
        GTEST_SKIP() << "Rscript is not installed (scripts/setup installs it)";
    QProcess checks;
    checks.setProcessChannelMode(QProcess::MergedChannels);
    checks.start(rscript, {QStringLiteral(TENROD_SOURCE_DIR "/tests/statistics/report_test.R"),
                           PackageSource});
    ASSERT_TRUE(checks.waitForFinished(240000));
    const QString output = QString::fromUtf8(checks.readAll());
    EXPECT_EQ(checks.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("All report checks passed")) << output.toStdString();
}

// connect() stopped while the application exports the tables, so that R never runs
// its on.exit: by "Disconnect R" (SIGKILL to R and its helpers), or by the application
// being killed with R. The export folder lies in the session's private folder, which the
// runner removes when R ends, or else the next start of the program.
TEST(RConnect, StoppedDuringTheExportLeavesNoTable)
{
    const QString r = interpreterPath();
    if (r.isEmpty())
        GTEST_SKIP() << "R is not installed (scripts/setup installs it)";
    const QString library = installedPackageLibrary();
    ASSERT_FALSE(library.isEmpty());
    const QString tmp = test::freshFolder("tmp"); // R's temporary folder and the runner's
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString work = test::freshFolder("r-output");
    const QString scripts = test::freshFolder("scripts");
    const QString ready = scripts + "/ready";
    const QString session = scripts + "/session";
    // Stands in for "tenrod --export-csv FILE FOLDER": one table, then a long wait.
    const QString exporter = test::writeShellScript(
        scripts + "/tenrod", QStringLiteral("printf 'FdxReference\\n1\\n' > \"$3/TbPatient.csv\"\n"
                                            "ps -o sid= -p $$ | tr -d ' ' > '%1'\n: > '%2'\n"
                                            "exec sleep 300")
                                 .arg(session, ready));
    const QByteArray header("FdxReference\n");
    auto start = [&](ProcessRunner& runner) {
        configureInterpreter(runner, r, work);
        runner.setEnvironmentValue("TENROD_EXECUTABLE", exporter);
        if (!runner.run())
            return false;
        for (const RCommand& c : setupCommands(
                 {work, library, work + "/Lib R", Language::English, tmp + "/site.tenrod"}))
            sendCommand(runner, c);
        return true;
    };

    for (const bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect ? "Disconnect R" : "application killed");
        QFile::remove(ready);
        if (disconnect) {
            ProcessRunner runner;
            RunnerRecorder recorder(runner);
            ASSERT_TRUE(start(runner)) << runner.errorString().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 120000))
                << recorder.textSince(0).toStdString();
            const QStringList tables = test::filesStartingWith(tmp, header);
            ASSERT_EQ(tables.size(), 1);
            EXPECT_TRUE(tables[0].startsWith(runner.privateFolder() + "/tenrod-"))
                << tables[0].toStdString();
            runner.terminate();
            ASSERT_TRUE(recorder.waitForExit());
            // At once, while the console stays open.
            EXPECT_EQ(test::filesStartingWith(tmp, header), QStringList());
        } else {
            test::KilledChild application([&] {
                ProcessRunner runner;
                if (start(runner))
                    for (;;)
                        ::pause();
            });
            ASSERT_TRUE(application.waitForFile(ready));
            ASSERT_EQ(test::filesStartingWith(tmp, header).size(), 1);
            QFile sid(session);
            ASSERT_TRUE(sid.open(QIODevice::ReadOnly));
            const pid_t group = pid_t(sid.readAll().trimmed().toLongLong());
            ASSERT_GT(group, 1);
            ASSERT_EQ(::kill(-group, SIGKILL), 0);
            application.kill();
            EXPECT_EQ(test::filesStartingWith(tmp, header).size(), 1); // nobody removed it
            removeLeftovers();
        }
        EXPECT_EQ(test::filesStartingWith(tmp, header), QStringList());
    }
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
}

} // namespace
