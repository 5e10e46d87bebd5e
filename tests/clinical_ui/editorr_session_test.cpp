// The statistics console and the database it was set up for, with the fake interpreter
// of tests/statistics: a server login's password reaches R's programs only through a
// pass file of the session's private folder, never R's environment, and R starts again
// when the database or its login changes.
#include "clinical_ui/statisticspage.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "database/engine.h"
#include "database/server/pgconnection.h"
#include "language/languagemodule.h"
#include "statistics/processrunner.h"
#include "support/killedchild.h"
#include "support/pgcluster.h"
#include "support/testenv.h"
#include "ui/codeeditor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <memory>

using namespace tenrod;

namespace {

const QString FakeR = QStringLiteral(TENROD_SOURCE_DIR "/tests/statistics/fake_r.sh");

class EditorRSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        // The fake first on the PATH.
        const QString bin = test::freshFolder("fake-r-bin");
        QFile::link(FakeR, bin + "/R");
        qputenv("PATH", (bin + ":" + QString::fromLocal8Bit(m_path)).toLocal8Bit());
        previousPath = data.DAODatabase()->Path();
        page.reset(Form::create<StatisticsPage>());
        page->resize(800, 600);
        page->show();
    }
    void TearDown() override
    {
        if (page->isRunning()) {
            page->ActRDisconnect->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
        }
        page.reset();
        data.DAODatabase()->Close();
        // The last database opened is remembered for the user: the next tests start
        // without one.
        data.DAODatabase()->setPath(previousPath);
        qputenv("PATH", m_path);
        qunsetenv("PGPASSWORD");
    }

    QString text() const { return page->Memo->toPlainText(); }
    // Waits for `needle`, then for the console to rest at a prompt.
    bool waitFor(const QString& needle, int ms = 15000)
    {
        QString before;
        QElapsedTimer still;
        still.start();
        return QTest::qWaitFor(
            [&] {
                const QString now = text();
                if (now != before) {
                    before = now;
                    still.restart();
                }
                return now.contains(needle) && now.endsWith("> ") && still.elapsed() >= 300;
            },
            ms);
    }
    // The interpreter's environment, as its "env" prints it.
    QString environment()
    {
        const qsizetype from = text().size();
        EXPECT_TRUE(page->sendCommand({RSendMode::Raw, "env"}));
        EXPECT_TRUE(waitFor("TERM=dumb"));
        return text().mid(from);
    }
    static QString variable(const QString& environment, const QString& name)
    {
        const QRegularExpression line("^" + name + "=(.*)$", QRegularExpression::MultilineOption);
        return line.match(environment).captured(1);
    }
    // What the console sends to connect the package: the fake echoes it.
    static QString connectEcho(const QString& address)
    {
        return QStringLiteral("[echo] connect(\"%1\")").arg(address);
    }

    QByteArray m_path = qgetenv("PATH");
    QString previousPath;
    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    std::unique_ptr<StatisticsPage> page;
};

TEST_F(EditorRSession, ServerPasswordReachesROnlyThroughItsPassFile)
{
    QString why;
    const QString owner = test::pgDatabaseUri(QStringLiteral("rsession"), &why);
    if (owner.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString password = QStringLiteral("s3cret-Pw");
    ASSERT_TRUE(test::pgPasswordRole(password, &why)) << why.toStdString();
    const QString file = test::freshFolder("site") + "/site.tenrod";
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(file));
    data.DAODatabase()->Close();
    dbEngine().createServerDatabase(owner, file, connectText(ClinicalDataModule::DatabasePassword));
    ASSERT_TRUE(test::pgSuperuserSql("GRANT tenrod_clerk TO tenrod_password", &why))
        << why.toStdString();
    const QString clerk =
        test::pgDatabaseUri(QStringLiteral("rsession"), &why, QStringLiteral("tenrod_password"));
    installServerPasswordPrompt();
    dialogs.queuePassword(password);
    ASSERT_TRUE(data.DAODatabase()->OpenPath(clerk));
    ASSERT_TRUE(data.DAODatabase()->EngineDatabase()->isServer());
    // A password the application was started with stays out of R as well.
    qputenv("PGPASSWORD", "inherited-Pw");

    page->ActRConnect->trigger();
    ASSERT_TRUE(waitFor(connectEcho(clerk))) << text().toStdString();
    const QString env = environment();
    EXPECT_FALSE(env.contains("PGPASSWORD")) << env.toStdString();
    EXPECT_FALSE(env.contains(password)) << env.toStdString();
    EXPECT_FALSE(env.contains("inherited-Pw")) << env.toStdString();
    const QString passFile = variable(env, "PGPASSFILE");
    ASSERT_FALSE(passFile.isEmpty()) << env.toStdString();
    EXPECT_TRUE(passFile.startsWith(page->Runner()->privateFolder() + "/"));
    EXPECT_EQ(test::modeOf(passFile), 0600u);
    QFile entries(passFile);
    ASSERT_TRUE(entries.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(entries.readAll());
    EXPECT_EQ(content.count(u'\n'), 1) << content.toStdString();
    EXPECT_TRUE(content.endsWith(":rsession:tenrod_password:" + password + "\n"))
        << content.toStdString();
    // libpq finds this login's password there, as the package's exporter will.
    qunsetenv("PGPASSWORD");
    EXPECT_THROW(PgConnection::openWithPassword(clerk, QString()), EngineError);
    qputenv("PGPASSFILE", passFile.toLocal8Bit());
    EXPECT_NO_THROW(PgConnection::openWithPassword(clerk, QString()));
    qunsetenv("PGPASSFILE");

    // Reopened under another login: R starts again for that one, and the first login's
    // password goes with the first session.
    const qint64 first = page->Runner()->processId();
    data.DAODatabase()->Close();
    ASSERT_TRUE(data.DAODatabase()->OpenPath(owner));
    ASSERT_TRUE(waitFor(connectEcho(owner))) << text().toStdString();
    EXPECT_TRUE(text().startsWith("The database or its login changed: R was restarted for it."))
        << text().toStdString();
    EXPECT_FALSE(text().contains(connectEcho(clerk)));
    EXPECT_NE(page->Runner()->processId(), first);
    EXPECT_FALSE(QFileInfo::exists(passFile));
    // The superuser gave no password: no pass file.
    EXPECT_TRUE(variable(environment(), "PGPASSFILE").isEmpty());

    page->ActRDisconnect->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isRunning(); }, 10000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

TEST_F(EditorRSession, AnotherDatabaseRestartsRAndTheSameOneReopenedDoesNot)
{
    const QString folder = test::freshFolder("sites");
    const QString a = folder + "/a.tenrod", b = folder + "/b.tenrod";
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(b));
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(a));
    ASSERT_EQ(data.DAODatabase()->Path(), a);

    page->ActRConnect->trigger();
    ASSERT_TRUE(waitFor(connectEcho(a))) << text().toStdString();
    const qint64 first = page->Runner()->processId();
    // A file has no login: no pass file.
    EXPECT_TRUE(variable(environment(), "PGPASSFILE").isEmpty());

    // Closed and opened again at once, as a compaction does: the same session goes on.
    data.DAODatabase()->Close();
    ASSERT_TRUE(data.DAODatabase()->OpenPath(a));
    QTest::qWait(300);
    EXPECT_EQ(page->Runner()->processId(), first);
    EXPECT_FALSE(text().contains("restarted"));

    struct Case
    {
        const char* what;
        std::function<void()> change;
        QString connected; // empty: no database
    };
    const Case cases[] = {
        {"another file", [&] { ASSERT_TRUE(data.DAODatabase()->OpenPath(b)); }, b},
        {"no database", [&] { data.DAODatabase()->Close(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = page->Runner()->processId();
        c.change();
        ASSERT_TRUE(waitFor("R was restarted")) << text().toStdString();
        ASSERT_TRUE(waitFor("useLanguage")) << text().toStdString();
        EXPECT_TRUE(page->isRunning());
        EXPECT_NE(page->Runner()->processId(), before);
        if (c.connected.isEmpty())
            EXPECT_FALSE(text().contains("connect(")) << text().toStdString();
        else
            EXPECT_TRUE(waitFor(connectEcho(c.connected))) << text().toStdString();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

} // namespace
