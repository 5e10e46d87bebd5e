// A list of a server database read in chunks while the user moves through it: left open
// it keeps no session idle in a transaction, and a list whose stream breaks says once
// that it is incomplete, however often the user moves afterwards.
#include "data/datatest.h"
#include "database/server/serverdatabase.h"
#include "support/pgcluster.h"

#include <QThread>

#include <functional>

using namespace tenrod;
using namespace tenrod::test;

namespace {

const QString kDatabase = S("serverlist");
constexpr int kRows = 1000;

// What psql prints for a query about this database's Tenrod sessions.
QString sessions(const QString& select, const QString& condition = QString())
{
    QString out, why;
    const QString sql =
        QStringLiteral("SELECT %1 FROM pg_stat_activity WHERE datname = '%2' AND "
                       "application_name = 'Tenrod'%3")
            .arg(select, kDatabase, condition.isEmpty() ? QString() : " AND " + condition);
    EXPECT_TRUE(pgSuperuserQuery(sql, &out, &why)) << why.toStdString();
    return out.trimmed();
}

// Ends the sessions the condition picks, and waits until the server has let them go.
bool endSessions(const QString& condition, QString* why)
{
    if (sessions("count(pg_terminate_backend(pid))", condition).isEmpty())
        return false;
    for (int i = 0; i < 100; ++i) {
        if (sessions("count(*)", condition) == "0")
            return true;
        QThread::msleep(20);
    }
    *why = "the sessions did not end";
    return false;
}

class ServerList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useEnglish();
        QString why;
        uri = pgDatabaseUri(kDatabase, &why);
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        static bool created = false;
        if (!created) {
            ServerSchema schema;
            schema.tables = {
                {.name = S("TbMeasure"),
                 .fields = {{.name = S("FdxReference"),
                             .type = ColumnType::Long,
                             .attributes = dao::dbAutoIncrField},
                            {.name = S("FdsName"), .type = ColumnType::Text, .size = 40},
                            {.name = S("FdnCount"), .type = ColumnType::Long}},
                 .indexes = {{.name = S("IdxPrimary"),
                              .fields = {S("FdxReference")},
                              .primary = true,
                              .unique = true}}}};
            auto server = ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
            server->connection().exec(
                S("INSERT INTO \"TbMeasure\" (\"FdsName\", \"FdnCount\") SELECT 'Row ' || i, i "
                  "FROM generate_series(0, $1 - 1) AS i"),
                {kRows});
            created = true;
        }
        db.setAliasName(S("Tenrod server list"));
        ASSERT_TRUE(db.OpenPath(uri));
        ASSERT_TRUE(db.Connected());
        list.setDatabase(&db);
        list.setSQL(S("SELECT * FROM TbMeasure ORDER BY FdnCount"));
        dialogs.clear();
    }

    void TearDown() override
    {
        list.Close();
        db.Close();
        QString why;
        pgSuperuserSql("ALTER DATABASE serverlist RESET idle_in_transaction_session_timeout", &why);
    }

    ScriptedDialogService dialogs;
    Database db;
    QueryDataset list;
    QString uri;
};

} // namespace

TEST_F(ServerList, ABrokenStreamSaysOnceThatTheListIsIncomplete)
{
    struct Case
    {
        const char* name;
        bool restart;    // the whole server restarts, else only the list's session ends
        int afterAction; // messages once the workstation's next action is done
    };
    const Case cases[] = {
        {"the list's session ended", false, 1},
        {"the server restarted", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        list.Open();
        ASSERT_EQ(list.RecordCount(), QueryDataset::kFetchBatch);
        QString why;
        if (c.restart)
            ASSERT_TRUE(pgRestartCluster(&why)) << why.toStdString();
        else
            // The list's session: its cursor read, then the commit that keeps the rest.
            ASSERT_TRUE(endSessions(S("(query LIKE '%tenrod_rows%' OR query = 'COMMIT')"), &why))
                << why.toStdString();

        const std::function<void()> moves[] = {
            [&] { list.MoveBy(300); }, [&] { list.Last(); },        [&] { list.MoveBy(-20); },
            [&] { list.FetchAll(); },  [&] { list.FetchMore(10); }, [&] { list.MoveBy(500); },
        };
        for (const auto& move : moves)
            guarded(move);
        ASSERT_EQ(dialogs.messages.size(), 1);
        // The first chunk came whole before the break; those rows stay.
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(
            S("The list is incomplete: 200 rows were read, the others could not be.")))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(list.RecordCount(), 200);
        EXPECT_FALSE(list.CanFetchMore());
        EXPECT_EQ(list.FieldByName(S("FdsName"))->ValueAt(199), QVariant(S("Row 199")));

        // The next action works; a dropped main session is said to be made again, once.
        EXPECT_EQ(db.EngineDatabase()->execute(
                      S("UPDATE TbMeasure SET FdsName = FdsName WHERE FdnCount = 0")),
                  1);
        list.Close();
        list.Open();
        list.Last();
        EXPECT_EQ(list.RecordCount(), kRows);
        EXPECT_EQ(dialogs.messages.size(), c.afterAction)
            << dialogs.messages.last().text.toStdString();
        list.Close();
    }
}

TEST_F(ServerList, AListLeftOpenKeepsNoSessionIdleInATransaction)
{
    list.Open();
    ASSERT_TRUE(list.CanFetchMore());
    // The rows after the first chunk wait on the server, in the list's own session.
    EXPECT_GE(sessions(S("count(*)")).toInt(), 2);
    EXPECT_EQ(sessions(S("count(*)"), S("state LIKE 'idle in transaction%'")), "0");
    list.Close();

    // The server ends a session idle in a transaction after a second: a list left two
    // seconds is read to its end all the same.
    QString why;
    ASSERT_TRUE(pgSuperuserSql(
        "ALTER DATABASE serverlist SET idle_in_transaction_session_timeout = '1s'", &why))
        << why.toStdString();
    db.Close();
    ASSERT_TRUE(db.OpenPath(uri));
    list.Open();
    ASSERT_EQ(sessions(S("count(*)"), S("state LIKE 'idle in transaction%'")), "0");
    QThread::msleep(2000);
    list.Last();
    EXPECT_EQ(list.RecordCount(), kRows);
    EXPECT_EQ(list.FieldByName(S("FdnCount"))->ValueAt(kRows - 1).toInt(), kRows - 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

// A list closed before its end stops the server storing the rows it would never read (a
// million here, which take the server a while): its session is idle at once, outside any
// transaction, and the same session serves the next lists.
TEST_F(ServerList, AListClosedBeforeItsEndLeavesItsSessionReady)
{
    const QString all = S("string_agg(pid::text, ',' ORDER BY pid)");
    QString first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        list.setSQL(
            S("SELECT a.FdnCount, b.FdnCount AS Other FROM TbMeasure AS a, TbMeasure AS b"));
        list.Open();
        ASSERT_EQ(list.RecordCount(), QueryDataset::kFetchBatch);
        const QString now = sessions(all);
        list.Close();
        EXPECT_EQ(sessions(S("count(*)"), S("state <> 'idle'")), "0");
        if (round == 0)
            first = now;
        EXPECT_EQ(now, first);
    }
    list.setSQL(S("SELECT * FROM TbMeasure ORDER BY FdnCount"));
    list.Open();
    list.Last();
    EXPECT_EQ(list.RecordCount(), kRows);
    EXPECT_EQ(list.FieldByName(S("FdnCount"))->ValueAt(kRows - 1).toInt(), kRows - 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

// The server fails on a row after the first chunk, while it keeps the rest of the list:
// the list says so once, at the move that needs those rows.
TEST_F(ServerList, ARowTheServerCannotComputeCutsTheListOnce)
{
    list.setSQL(S("SELECT FdnCount, 1000 / (FdnCount - 500) AS Ratio FROM TbMeasure"));
    list.Open();
    ASSERT_EQ(list.RecordCount(), QueryDataset::kFetchBatch);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
    for (int i = 0; i < 3; ++i)
        guarded([&] { list.Last(); });
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(S("The list is incomplete: 200 rows")))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains(S("division by zero")))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(list.RecordCount(), 200);
}
