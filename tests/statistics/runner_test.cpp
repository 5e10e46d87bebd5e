// The interpreter runner against a stand-in interpreter (fake_r.sh): prompts, the
// flush interval, hidden and shown commands, the input buffer, the end of the process,
// runners that keep their output apart, and the private folder of each run.
#include "statistics/processrunner.h"
#include "statistics/recorder.h"
#include "support/killedchild.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <memory>

using namespace tenrod;

namespace {

const QString FakeInterpreter = QStringLiteral(TENROD_SOURCE_DIR "/tests/statistics/fake_r.sh");
const QString Banner = QStringLiteral("Fake R for the runner tests\n\n> ");

class FakeRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runner.setCommandLine(FakeInterpreter, {});
        ASSERT_TRUE(runner.run()) << runner.errorString().toStdString();
        ASSERT_TRUE(recorder.waitForPrompt(0));
    }
    void TearDown() override
    {
        if (runner.isRunning()) {
            runner.terminate();
            recorder.waitForExit();
        }
    }
    // Sends a raw command and returns what arrives up to the next prompt.
    QString answer(const QString& command)
    {
        const qsizetype from = recorder.events.size();
        EXPECT_TRUE(runner.write(command));
        EXPECT_TRUE(recorder.waitForPrompt(from)) << command.toStdString();
        return recorder.textSince(from);
    }

    ProcessRunner runner;
    RunnerRecorder recorder{runner};
};

TEST_F(FakeRunner, OutputComesInChunksEndingAtThePrompt)
{
    // The interpreter's first words have no line break before them; every answer has
    // one, standing for the Enter the terminal does not echo.
    ASSERT_EQ(recorder.events.size(), 1);
    EXPECT_EQ(recorder.events[0].text, Banner);
    EXPECT_TRUE(recorder.events[0].prompt);
    EXPECT_EQ(answer("1+1"), "\n[1] 2\n> ");
    EXPECT_TRUE(runner.promptSeen());
    // Non-ASCII output is decoded as UTF-8, marker sign included.
    EXPECT_EQ(answer("utf8"), QStringLiteral("\nr\u00e9sum\u00e9 \u00a4\n> "));
}

TEST_F(FakeRunner, OutputWithoutPromptShowsAfterTheFlushIntervalAndTheRestAtThePrompt)
{
    const qsizetype from = recorder.events.size();
    const qint64 sent = recorder.now();
    ASSERT_TRUE(runner.write("slow")); // "part one", a second of silence, "part two"
    ASSERT_TRUE(recorder.waitForEvents(from, 2));
    const RunnerEvent first = recorder.events[from];
    const RunnerEvent second = recorder.events[from + 1];
    EXPECT_EQ(first.text, "\npart one\n");
    EXPECT_FALSE(first.prompt);
    EXPECT_GE(first.at - sent, ProcessRunner::FlushInterval);
    // The rest continues the same answer: no second line break before it.
    EXPECT_EQ(second.text, "part two\n> ");
    EXPECT_TRUE(second.prompt);
    EXPECT_EQ(recorder.events.size(), from + 2);
}

TEST_F(FakeRunner, ContinuationPromptCountsAsAPrompt)
{
    const QString partial = answer("sum(1,");
    EXPECT_EQ(partial, "\n+ ");
    EXPECT_TRUE(runner.promptSeen());
    EXPECT_EQ(answer("2)"), "\n[1] 3\n> ");
}

TEST_F(FakeRunner, HiddenCommandsLeaveNothingShownAndTheirOutputWithoutMarker)
{
    qsizetype from = recorder.events.size();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(runner.SendHidden("x <- 1"));
    // However the three answers are cut into chunks, nothing of them shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return recorder.textSince(from).count(ProcessRunner::OutputMarker) == 3 &&
                   recorder.events.last().prompt;
        },
        15000));
    for (qsizetype i = from; i < recorder.events.size(); ++i)
        EXPECT_EQ(ProcessRunner::removeOutputMarkers(recorder.events[i].text), "")
            << recorder.events[i].text.toStdString();
    EXPECT_FALSE(recorder.textSince(from).contains("x <- 1"));

    from = recorder.events.size();
    ASSERT_TRUE(runner.SendHidden("1+1"));
    ASSERT_TRUE(recorder.waitForPrompt(from));
    EXPECT_EQ(recorder.textSince(from, true), "\n[1] 2\n> ");
}

TEST_F(FakeRunner, ShownCommandsAppearAfterAPromptAsTyped)
{
    qsizetype from = recorder.events.size();
    ASSERT_TRUE(runner.SendShown("1+1"));
    ASSERT_TRUE(recorder.waitForPrompt(from));
    EXPECT_EQ(recorder.textSince(from), "\n\n> 1+1\n[1] 2\n> ");

    // Quotes and backslashes of the command survive the trip through cat("...").
    const QString command = QStringLiteral(R"(print("a\"b"))");
    from = recorder.events.size();
    ASSERT_TRUE(runner.SendShown(command));
    ASSERT_TRUE(recorder.waitForPrompt(from));
    EXPECT_EQ(recorder.textSince(from), "\n\n> " + command + "\n[echo] " + command + "\n> ");
}

TEST_F(FakeRunner, InputBufferTakesCommandsThatFitWithTheirLineBreak)
{
    const QString fits(ProcessRunner::InputBufferSize - 1, u'a');
    EXPECT_EQ(answer(fits), "\n[echo] " + fits + "\n> ");
    EXPECT_FALSE(runner.write(fits + u'a'));
    EXPECT_EQ(answer("1+1"), "\n[1] 2\n> "); // the refused one never arrived

    // While the interpreter does not read, the terminal fills, then the pending input;
    // a command that no longer fits beside it is refused.
    ASSERT_TRUE(runner.write("hang"));
    const QString line(99, u'b');
    bool refused = false;
    for (int i = 0; i < 500 && !refused; ++i) {
        refused = !runner.write(line);
        QTest::qWait(1);
    }
    EXPECT_TRUE(refused);
}

TEST_F(FakeRunner, EndOfTheProcessGivesItsExitCode)
{
    ASSERT_TRUE(runner.write("q(status=3)"));
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(*recorder.exitCode, 3);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(runner.write("1+1")); // lost, as for any stopped interpreter
}

TEST_F(FakeRunner, TerminateEndsABusyInterpreterAtOnceWithCodeZero)
{
    ASSERT_TRUE(runner.write("hang"));
    QTest::qWait(100);
    runner.terminate();
    ASSERT_TRUE(recorder.waitForExit(10000));
    EXPECT_EQ(*recorder.exitCode, 0);
    EXPECT_FALSE(runner.isRunning());
}

TEST(Runner, ProgramThatCannotStartIsReported)
{
    const QString notExecutable =
        QStringLiteral(TENROD_SOURCE_DIR "/tests/statistics/report_test.R");
    for (const QString& program : {QStringLiteral("/no/such/interpreter"), notExecutable,
                                   QStringLiteral("no-such-interpreter-on-the-path")}) {
        ProcessRunner runner;
        runner.setCommandLine(program, {});
        EXPECT_FALSE(runner.run()) << program.toStdString();
        EXPECT_FALSE(runner.errorString().isEmpty());
        EXPECT_FALSE(runner.isRunning());
        EXPECT_FALSE(runner.write("1+1"));
    }
}

TEST(Runner, TwoRunnersKeepTheirOutputApart)
{
    ProcessRunner a, b;
    RunnerRecorder ra(a), rb(b);
    for (ProcessRunner* r : {&a, &b}) {
        r->setCommandLine(FakeInterpreter, {});
        ASSERT_TRUE(r->run());
    }
    ASSERT_TRUE(ra.waitForPrompt(0));
    ASSERT_TRUE(rb.waitForPrompt(0));

    // b answers in full while a holds half an answer in its buffer, before a's flush.
    ASSERT_TRUE(a.write("slow"));
    QTest::qWait(150);
    ASSERT_TRUE(b.write("1+1"));
    ASSERT_TRUE(rb.waitForPrompt(1));
    ASSERT_TRUE(ra.waitForPrompt(1));
    EXPECT_EQ(rb.textSince(1), "\n[1] 2\n> ");
    EXPECT_EQ(ra.textSince(1), "\npart one\npart two\n> ");
    a.terminate();
    b.terminate();
    EXPECT_TRUE(ra.waitForExit());
    EXPECT_TRUE(rb.waitForExit());
}

TEST(Runner, DestroyingTheRunnerStopsItsThreadsAndTheInterpreterGoesAway)
{
    auto runner = std::make_unique<ProcessRunner>();
    runner->setCommandLine(FakeInterpreter, {});
    ASSERT_TRUE(runner->run());
    {
        RunnerRecorder recorder(*runner);
        ASSERT_TRUE(recorder.waitForPrompt(0));
    }
    const pid_t pid = pid_t(runner->processId());
    ASSERT_GT(pid, 0);
    runner.reset(); // closes the terminal; the interpreter loses it and ends
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 10000));
}

// Each run's private folder: the owner's alone, named to the child, and gone with what
// is in it however the child ends: by itself, stopped as "Disconnect R" does, or left
// when the runner goes.
TEST(Runner, PrivateFolderGoesWithTheProcess)
{
    const QString tmp = test::freshFolder("tmp");
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    enum class End
    {
        Exits,
        Terminated,
        RunnerGoes
    };
    for (const End end : {End::Exits, End::Terminated, End::RunnerGoes}) {
        SCOPED_TRACE(int(end));
        auto runner = std::make_unique<ProcessRunner>();
        runner->setPrivateFolderVariable("TENROD_WORK_FOLDER");
        runner->setCommandLine("/bin/sh",
                               {"-c", "mkdir \"$TENROD_WORK_FOLDER/export\"; "
                                      "echo table > \"$TENROD_WORK_FOLDER/export/TbPatient.csv\"; "
                                      "printf '%s\\n> ' \"$TENROD_WORK_FOLDER\"; read line"});
        RunnerRecorder recorder(*runner);
        ASSERT_TRUE(runner->run()) << runner->errorString().toStdString();
        const QString folder = runner->privateFolder();
        ASSERT_TRUE(recorder.waitForPrompt(0));
        EXPECT_TRUE(recorder.textSince(0).startsWith(folder))
            << recorder.textSince(0).toStdString();
        EXPECT_TRUE(folder.startsWith(tmp + "/tenrod-private-" +
                                      QString::number(QCoreApplication::applicationPid()) + "-"))
            << folder.toStdString();
        EXPECT_EQ(test::modeOf(folder), 0700u);
        EXPECT_TRUE(QFileInfo::exists(folder + "/export/TbPatient.csv"));

        switch (end) {
        case End::Exits:
            ASSERT_TRUE(runner->write("q"));
            ASSERT_TRUE(recorder.waitForExit());
            break;
        case End::Terminated:
            runner->terminate();
            ASSERT_TRUE(recorder.waitForExit());
            break;
        case End::RunnerGoes:
            runner.reset();
            break;
        }
        EXPECT_FALSE(QFileInfo::exists(folder));
        if (runner) {
            EXPECT_TRUE(runner->privateFolder().isEmpty());
        }
    }
    EXPECT_EQ(test::entriesOf(tmp), QStringList());
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
}

// A secret meant for the child's helpers travels in a file of the run's private folder,
// named by a variable, never as the variable's value; a variable the application has
// can be kept from the child.
TEST(Runner, PrivateFileIsTheOwnersAloneAndGoesWithTheProcess)
{
    const QString tmp = test::freshFolder("tmp");
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("TENROD_TEST_SECRET", "inherited");
    ProcessRunner runner;
    runner.unsetEnvironmentValue("TENROD_TEST_SECRET");
    runner.setPrivateFile("TENROD_TEST_FILE", "secret", "host:5432:db:user:pw\n");
    runner.setCommandLine("/bin/sh",
                          {"-c", "printf '[%s][%s]\\n' \"$TENROD_TEST_FILE\" "
                                 "\"$TENROD_TEST_SECRET\"; [ -z \"$TENROD_TEST_FILE\" ] || "
                                 "cat \"$TENROD_TEST_FILE\"; "
                                 "printf '> '; read line"});
    RunnerRecorder recorder(runner);
    ASSERT_TRUE(runner.run()) << runner.errorString().toStdString();
    ASSERT_TRUE(recorder.waitForPrompt(0));
    const QString file = runner.privateFolder() + "/secret";
    EXPECT_EQ(recorder.textSince(0).remove('\r'), "[" + file + "][]\nhost:5432:db:user:pw\n> ");
    EXPECT_EQ(test::modeOf(file), 0600u);
    runner.terminate();
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_FALSE(QFileInfo::exists(file));

    // Without content, the next run has neither the file nor the variable; given back,
    // the application's variable reaches the child again.
    runner.setPrivateFile("TENROD_TEST_FILE", "secret", QByteArray());
    runner.setEnvironmentValue("TENROD_TEST_SECRET", "given");
    const qsizetype from = recorder.events.size();
    recorder.exitCode.reset();
    ASSERT_TRUE(runner.run()) << runner.errorString().toStdString();
    ASSERT_TRUE(recorder.waitForPrompt(from));
    EXPECT_EQ(recorder.textSince(from).remove('\r'), "[][given]\n> ");
    runner.terminate();
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(test::entriesOf(tmp), QStringList());
    qunsetenv("TENROD_TEST_SECRET");
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
}

} // namespace
