// The statistics console with the real R interpreter on a generated cohort: Connect
// sets R up and connects the package to the open database, Run Program prints the
// cohort report whose figures must be the application's indicators of the last 12
// months, a report on a day before any visit shows only zeros, a script run from a file
// writes into the Output folder, and Disconnect stops R.
#include "clinical_ui/statisticspage.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "reports/indicators.h"
#include "support/pgcluster.h"
#include "statistics/rsession.h"
#include "support/testenv.h"
#include "tools/cohort.h"
#include "ui/codeeditor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <memory>

using namespace tenrod;

namespace {

class EditorRReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (interpreterPath().isEmpty())
            GTEST_SKIP() << "R is not installed (scripts/setup installs it)";
        ASSERT_TRUE(QFileInfo(test::builtProgram("tenrod")).isExecutable());
        ASSERT_TRUE(QFileInfo(interpreterLibraryFolders()[0] + "/tenrod/DESCRIPTION").exists())
            << "the build installs the R package beside the programs";
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        previousPath = data.DAODatabase()->Path();
        file = test::freshFolder("cohort") + "/site.tenrod";
        demo::createCohortFile(data, file, {.patients = 120, .seed = 11, .visitsPerPatient = 8});
        if (!data.DAODatabase()->Connected()) {
            data.DAODatabase()->setPath(file);
            data.DAODatabase()->setConnected(true);
        }
        ASSERT_TRUE(data.DAODatabase()->Connected());
        // The package reads the file through the application's exporter.
        qputenv("TENROD_EXECUTABLE", test::builtProgram("tenrod").toLocal8Bit());
        page.reset(Form::create<StatisticsPage>());
        page->resize(900, 700);
        page->show();
    }
    void TearDown() override
    {
        qunsetenv("TENROD_EXECUTABLE");
        if (page && page->isRunning()) {
            page->ActRDisconnect->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
        }
        page.reset();
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    QString text() const { return page->Memo->toPlainText(); }
    // Waits for `needle` and then for the console to rest at a prompt.
    bool waitFor(const QString& needle, int ms = 30000)
    {
        QString before;
        return QTest::qWaitFor(
            [&] {
                const QString now = text();
                const bool rest = now.contains(needle) && now.endsWith("> ") && now == before;
                before = now;
                return rest;
            },
            ms);
    }
    qint64 scalar(const QString& sql)
    {
        EngineStatement st = data.DAODatabase()->EngineDatabase()->prepare(sql);
        EXPECT_TRUE(st.next()) << sql.toStdString();
        return st.value(0).toLongLong();
    }
    // The value printed after a label of the report ("  Deceased      12").
    QString reported(const QString& label) const
    {
        const QRegularExpression line("^ +" + QRegularExpression::escape(label) + " +(.+)$",
                                      QRegularExpression::MultilineOption);
        return line.match(text()).captured(1).trimmed();
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    QString previousPath;
    QString file;
    std::unique_ptr<StatisticsPage> page;
};

TEST_F(EditorRReport, ReportCountsMatchTheDatabase)
{
    page->ActRConnect->trigger();
    ASSERT_TRUE(page->isRunning());
    const qint64 patients = scalar("SELECT COUNT(*) FROM TbPatient");
    const qint64 visits = scalar("SELECT COUNT(*) FROM TbFollowUp");
    ASSERT_GT(patients, 0);
    ASSERT_TRUE(waitFor(QStringLiteral("Connected to site.tenrod: %1 patients, %2 visits.")
                            .arg(patients)
                            .arg(visits)))
        << text().toStdString();
    EXPECT_FALSE(text().contains("Error")) << text().toStdString();

    // A typed command is answered once.
    QTest::keyClicks(page->Memo, "1+1");
    QTest::keyClick(page->Memo, Qt::Key_Return);
    ASSERT_TRUE(waitFor("[1] 2"));
    EXPECT_EQ(text().count("[1] 2"), 1);
    EXPECT_TRUE(text().endsWith("> 1+1\n[1] 2\n> ")) << text().toStdString();

    page->ActionsUpdate();
    ASSERT_TRUE(page->ActRProgram->isEnabled());
    page->ActRProgram->trigger();
    ASSERT_TRUE(waitFor("by age band and sex")) << text().toStdString();
    EXPECT_TRUE(text().contains("\n> report()\nTenrod cohort report\n")) << text().toStdString();

    // The figures are the application's indicators of the 12 months ending today.
    const QDate today = QDate::currentDate();
    const reports::IndicatorTable table = reports::computeIndicators(
        *data.DAODatabase()->EngineDatabase(), today.addMonths(-12).addDays(1), today);
    for (const char* id : {"enrolled_total", "art_ever", "art_curr", "art_interrupted", "vl_tested",
                           "tb_new", "pmtct_pregnant", "pmtct_babies", "retention_12_cohort"}) {
        const QString label =
            reports::indicatorTitle(id, Language::English) + QStringLiteral(" [%1]").arg(id);
        const QString value = reported(label);
        EXPECT_TRUE(value == QString::number(table.value(id)) ||
                    value.startsWith(QString::number(table.value(id)) + " ("))
            << id << ": " << value.toStdString() << " against " << table.value(id);
    }
    EXPECT_GT(table.value("art_curr"), 0);
    EXPECT_EQ(reported("Patients enrolled [enrolled_total]"),
              QString::number(scalar("SELECT COUNT(*) FROM TbPatient p WHERE EXISTS (SELECT 1 "
                                     "FROM TbFollowUp v WHERE v.FdxReferencePatient = "
                                     "p.FdxReference)")));

    // On a day before any visit, every figure is zero.
    QTest::keyClicks(page->Memo, "k <- report(\"2005-01-01\"); cat(\"zeros:\", "
                                 "all(k$values$value == 0), \"\\n\")");
    QTest::keyClick(page->Memo, Qt::Key_Return);
    ASSERT_TRUE(waitFor("zeros:")) << text().toStdString();
    EXPECT_TRUE(text().contains("zeros: TRUE")) << text().toStdString();

    // A script run from a file works in the Output folder.
    const QString script = test::freshFolder("r-scripts") + "/counts.r";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("k <- cohortCounts()\n"
                "write.csv(data.frame(patients = indicatorValue(k, 'enrolled_total'),\n"
                "                     tb = indicatorValue(k, 'tb_new')),\n"
                "          'counts.csv', row.names = FALSE)\n"
                "cat('written\\n')\n");
    }
    dialogs.queueFile(script);
    page->ActRSource->trigger();
    ASSERT_TRUE(waitFor("written\n")) << text().toStdString();
    QFile counts(interpreterWorkingFolder() + "/counts.csv");
    ASSERT_TRUE(counts.open(QIODevice::ReadOnly)) << counts.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(counts.readAll()), QStringLiteral("\"patients\",\"tb\"\n%1,%2\n")
                                                       .arg(table.value("enrolled_total"))
                                                       .arg(table.value("tb_new")));

    page->ActRDisconnect->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
    page->ActionsUpdate();
    EXPECT_TRUE(page->ActRConnect->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// On a server the package's exporter runs as the login that opened the database, whose
// password it could not be asked for: it reads it from the session's pass file.
TEST_F(EditorRReport, ReadsAServerDatabaseAsTheLoginThatOpenedIt)
{
    QString why;
    const QString owner = test::pgDatabaseUri(QStringLiteral("rreport"), &why);
    if (owner.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString password = QStringLiteral("s3cret-Pw");
    ASSERT_TRUE(test::pgPasswordRole(password, &why)) << why.toStdString();
    data.DAODatabase()->setConnected(false);
    dbEngine().createServerDatabase(owner, file, connectText(ClinicalDataModule::DatabasePassword));
    ASSERT_TRUE(test::pgSuperuserSql("GRANT tenrod_clerk TO tenrod_password", &why))
        << why.toStdString();
    const QString address =
        test::pgDatabaseUri(QStringLiteral("rreport"), &why, QStringLiteral("tenrod_password"));
    installServerPasswordPrompt();
    dialogs.queuePassword(password);
    ASSERT_TRUE(data.DAODatabase()->OpenPath(address));
    ASSERT_TRUE(data.DAODatabase()->Connected()) << dialogs.messages.value(0).text.toStdString();
    ASSERT_TRUE(data.DAODatabase()->EngineDatabase()->isServer());
    ASSERT_FALSE(qEnvironmentVariableIsSet("PGPASSWORD"));

    page->ActRConnect->trigger();
    ASSERT_TRUE(page->isRunning());
    ASSERT_TRUE(waitFor(QStringLiteral("Connected to %1: %2 patients, %3 visits.")
                            .arg(address)
                            .arg(scalar("SELECT COUNT(*) FROM TbPatient"))
                            .arg(scalar("SELECT COUNT(*) FROM TbFollowUp"))))
        << text().toStdString();
    // R itself holds the password nowhere in its environment (the command names it in
    // two pieces, so that the console's text never shows it whole).
    page->sendCommand({RSendMode::Shown,
                       "cat('[', Sys.getenv('PGPASSWORD'), '|', sum(grepl(paste0('s3cret', "
                       "'-Pw'), Sys.getenv(), fixed = TRUE)), ']\\n', sep = '')"});
    ASSERT_TRUE(waitFor("\n[|0]\n")) << text().toStdString();
    page->ActRProgram->trigger();
    ASSERT_TRUE(waitFor("by age band and sex")) << text().toStdString();
    const QDate today = QDate::currentDate();
    const reports::IndicatorTable table = reports::computeIndicators(
        *data.DAODatabase()->EngineDatabase(), today.addMonths(-12).addDays(1), today);
    EXPECT_GT(table.value("art_curr"), 0);
    EXPECT_TRUE(reported("Currently on ART [art_curr]")
                    .startsWith(QString::number(table.value("art_curr"))))
        << text().toStdString();
    EXPECT_FALSE(text().contains(password));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

} // namespace
