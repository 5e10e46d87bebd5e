// The texts the console writes to the interpreter: hidden and shown prefixes, the
// marker removal, R string literals, the set-up sequence and where R is found.
#include "statistics/processrunner.h"
#include "statistics/rsession.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tenrod;

TEST(RCommands, HiddenAndShownTexts)
{
    EXPECT_EQ(ProcessRunner::hiddenText("init.report()"),
              QStringLiteral("cat(\"\u00a4\u00a4\");init.report()"));
    EXPECT_EQ(ProcessRunner::shownText("report()"), R"(cat("\n> report()\n");report())");
    EXPECT_EQ(ProcessRunner::shownText(R"(print("a\"b"))"),
              R"(cat("\n> print(\"a\\\"b\")\n");print("a\"b"))");
    // The marker travels as UTF-8: two bytes per sign.
    EXPECT_EQ(ProcessRunner::OutputMarker.toUtf8(), QByteArray("\xc2\xa4\xc2\xa4"));
}

TEST(RCommands, MarkerRemovalAsTheConsoleShowsIt)
{
    const QString m = ProcessRunner::OutputMarker;
    struct Case
    {
        QString raw;
        QString shown;
    };
    const Case cases[] = {
        {"\n" + m + "> ", ""}, // one hidden command, no output
        {"\n" + m + "+ ", ""},
        {"\n" + m + "> " + m + "> " + m + "> ", ""}, // several in one chunk
        {"\n" + m + "[1] 2\n> ", "\n[1] 2\n> "},     // hidden command with output
        {"banner\n> " + m + "> " + m + "> ", "banner\n> "},
        {"\n" + m + "> " + m + "> > " + m + "Connected\n> " + m + "> ", "\n> Connected\n> "},
        {"\n[1] 2\n> ", "\n[1] 2\n> "}, // no marker: unchanged
        {"\n" + m + "> x", "\n> x"},    // not just a prompt: shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessRunner::removeOutputMarkers(c.raw), c.shown) << c.raw.toStdString();
}

TEST(RCommands, StringLiteralsCannotBeEndedEarly)
{
    EXPECT_EQ(rStringBody("/home/ana/Output"), "/home/ana/Output");
    EXPECT_EQ(rStringBody(R"(C:\R\lib)"), R"(C:\\R\\lib)");
    EXPECT_EQ(rStringBody(R"(/a"b/c'd)"), R"(/a\"b/c'd)");
    EXPECT_EQ(rStringBody(R"(/a"b/c'd)", u'\''), R"(/a"b/c\'d)");
    EXPECT_EQ(rStringBody("/a\nb\x01"), "/a\\nb\\x01");
    EXPECT_EQ(rStringBody(QStringLiteral("/donn\u00e9es")), QStringLiteral("/donn\u00e9es"));
    EXPECT_EQ(sourceCommand("/x/it's.r"), (RCommand{RSendMode::Shown, R"(source('/x/it\'s.r'))"}));
}

TEST(RCommands, SetUpSequenceConnectsOnlyWithAnOpenDatabase)
{
    RSetupInputs in{"/w/Output", "/app/R", "/app/Lib R", Language::English, std::nullopt};
    const QList<RCommand> common{
        {RSendMode::Hidden, R"(setwd("/w/Output"))"},
        {RSendMode::Hidden, R"(.libPaths(c("/app/R","/app/Lib R")))"},
        {RSendMode::Hidden, "suppressPackageStartupMessages(library(tenrod))"},
        {RSendMode::Raw, R"(useLanguage("us"))"},
    };
    EXPECT_EQ(setupCommands(in), common);

    in.language = Language::French;
    in.databasePath = QStringLiteral("/data/site \"north\".tenrod");
    QList<RCommand> withDatabase = common;
    withDatabase[3].text = R"(useLanguage("fr"))";
    withDatabase.append({RSendMode::Hidden, R"(connect("/data/site \"north\".tenrod"))"});
    withDatabase.append({RSendMode::Hidden, "init.report()"});
    EXPECT_EQ(setupCommands(in), withDatabase);

    EXPECT_EQ(reportCommand(), (RCommand{RSendMode::Shown, "report()"}));
    EXPECT_EQ(helpCommand(), (RCommand{RSendMode::Raw, "help.start()"}));
}

TEST(RInterpreter, BundledInterpreterUnderTheRootFolderComesFirst)
{
    const QString root = test::freshFolder("root");
    const QString onPath = interpreterPath(root); // nothing bundled: R on the PATH, if any
    EXPECT_FALSE(onPath.startsWith(root));

    ASSERT_TRUE(QDir(root).mkpath("externals/r/bin"));
    QFile bundled(root + "/externals/r/bin/R");
    ASSERT_TRUE(bundled.open(QIODevice::WriteOnly));
    bundled.close();
    EXPECT_EQ(interpreterPath(root), root + "/externals/r/bin/R");
}

TEST(RInterpreter, FoldersOfTheSession)
{
    EXPECT_TRUE(interpreterWorkingFolder().endsWith(QStringLiteral("/Output")));
    const QStringList libraries = interpreterLibraryFolders();
    ASSERT_EQ(libraries.size(), 2);
    EXPECT_TRUE(libraries[0].endsWith("/R"));
    EXPECT_TRUE(libraries[1].endsWith("/Lib R"));
    const RSetupInputs in = defaultSetupInputs(Language::English, std::nullopt);
    EXPECT_EQ(in.workingFolder, interpreterWorkingFolder());
    EXPECT_EQ(in.libraryFolder1, libraries[0]);
    EXPECT_FALSE(in.databasePath.has_value());
}

// libpq reads a pass file's fields split at unescaped colons, with "\:" and "\\" for a
// colon and a backslash; an empty host or port would match no connection.
TEST(RCommands, PassFileLineEscapesWhatLibpqSplitsOn)
{
    struct Case
    {
        RServerLogin login;
        QString line;
    };
    const Case cases[] = {
        {{"db.example.org", "5433", "site", "clerk", "pw"}, "db.example.org:5433:site:clerk:pw\n"},
        {{"", "", "site", "clerk", "pw"}, "localhost:5432:site:clerk:pw\n"},
        {{"/tmp/sock et", "5432", "si:te", "cl\\erk", "p:w\\"},
         "/tmp/sock et:5432:si\\:te:cl\\\\erk:p\\:w\\\\\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passFileLine(c.login), c.line) << c.line.toStdString();
}
