// A workstation whose server restarts, or whose sessions an administrator ends, between
// two actions: the next action connects again and works, the user is told once, and a
// transaction the drop took fails its save and is never replayed.
#include "app/dialogs.h"
#include "app/messages.h"
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "support/pgcluster.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace tenrod;

namespace {

const QString kDatabase = QStringLiteral("serverlink");

// Ends every Tenrod session on the database, and waits until the server has let them go.
bool endSessions(const QString& database, QString* why)
{
    const QString sessions =
        QStringLiteral("FROM pg_stat_activity WHERE datname = '%1' AND application_name = 'Tenrod'")
            .arg(database);
    if (!test::pgSuperuserSql("SELECT pg_terminate_backend(pid) " + sessions, why))
        return false;
    for (int i = 0; i < 100; ++i) {
        QString left;
        if (!test::pgSuperuserQuery("SELECT count(*) " + sessions, &left, why))
            return false;
        if (left.trimmed() == "0")
            return true;
        QThread::msleep(20);
    }
    *why = "the sessions did not end";
    return false;
}

enum class Drop
{
    Restart,
    EndSessions
};

bool drop(Drop how, QString* why)
{
    return how == Drop::Restart ? test::pgRestartCluster(why) : endSessions(kDatabase, why);
}

const char* dropName(Drop how)
{
    return how == Drop::Restart ? "server restart" : "sessions ended";
}

class ServerLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        uri = test::pgDatabaseUri(kDatabase, &why);
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        static bool created = false;
        if (!created) {
            ServerSchema schema;
            schema.tables = {{.name = "TbMeasure",
                              .fields = {{.name = "FdxReference",
                                          .type = ColumnType::Long,
                                          .attributes = dao::dbAutoIncrField},
                                         {.name = "FdnCount", .type = ColumnType::Long}},
                              .indexes = {{.name = "IdxPrimary",
                                           .fields = {"FdxReference"},
                                           .primary = true,
                                           .unique = true}}}};
            ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
            created = true;
        }
        SServerReconnected = "The connection to the database %s was lost (%s) and is made again.";
        db = dbEngine().openDatabase(uri);
        db->execute("DELETE FROM TbMeasure");
    }

    qint64 count()
    {
        EngineStatement st = db->prepare("SELECT Count(*) FROM TbMeasure");
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    ScriptedDialogService dialogs;
    std::unique_ptr<EngineDatabase> db;
    QString uri;
};

} // namespace

TEST_F(ServerLink, TheNextActionAfterADropWorksAndSaysItOnce)
{
    for (const Drop how : {Drop::EndSessions, Drop::Restart}) {
        SCOPED_TRACE(dropName(how));
        dialogs.clear();
        db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (1)");
        QString why;
        ASSERT_TRUE(drop(how, &why)) << why.toStdString();

        EXPECT_NO_THROW(db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (2)"));
        EXPECT_EQ(count(), 2);
        db->transaction([&] { db->execute("UPDATE TbMeasure SET FdnCount = FdnCount + 10"); });
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("The connection to the database "))
            << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains("is made again"));
        db->execute("DELETE FROM TbMeasure");
    }
}

// The drop comes inside the save, before one of its statements or before its COMMIT:
// the save fails, nothing of it is in the database, and the next one is done afresh.
TEST_F(ServerLink, ATransactionTheDropTookFailsItsSaveAndIsNotReplayed)
{
    for (const bool beforeCommit : {false, true}) {
        SCOPED_TRACE(beforeCommit ? "before the commit" : "between two statements");
        dialogs.clear();
        QString why;
        try {
            db->transaction([&] {
                db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (1)");
                ASSERT_TRUE(endSessions(kDatabase, &why)) << why.toStdString();
                if (!beforeCommit)
                    db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (2)");
            });
            ADD_FAILURE() << "the save was reported done";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), 3151) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("not saved")) << e.message().toStdString();
        }
        EXPECT_EQ(db->transactionDepth(), 0);
        // The failure told the user; connecting again says nothing more.
        EXPECT_EQ(count(), 0);
        db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (3)");
        EXPECT_EQ(count(), 1);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
        db->execute("DELETE FROM TbMeasure");
    }
}

// The server still down at the next action: that action fails and says why; the one
// after the server is back works.
TEST_F(ServerLink, AnActionWhileTheServerIsDownFailsAndTheNextOneWorks)
{
    QString why;
    ASSERT_TRUE(endSessions(kDatabase, &why)) << why.toStdString();
    ASSERT_TRUE(
        test::pgSuperuserSql("ALTER DATABASE serverlink WITH ALLOW_CONNECTIONS false", &why))
        << why.toStdString();
    try {
        db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (1)");
        ADD_FAILURE() << "connected to a database that takes no connection";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), 3151);
        EXPECT_TRUE(e.message().contains("Could not connect")) << e.message().toStdString();
    }
    ASSERT_TRUE(test::pgSuperuserSql("ALTER DATABASE serverlink WITH ALLOW_CONNECTIONS true", &why))
        << why.toStdString();
    EXPECT_NO_THROW(db->execute("INSERT INTO TbMeasure (FdnCount) VALUES (2)"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(dialogs.messages.size(), 1);
}
