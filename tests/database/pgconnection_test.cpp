// The connection to a PostgreSQL server: its addresses, its failures and its parameters,
// on the throwaway cluster of the test program.
#include "database/engine.h"
#include "database/server/pgconnection.h"
#include "support/pgcluster.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>

using namespace tenrod;

namespace {

// The password the fixture gives the tenrod_password role; the prompt callbacks answer with it,
// and the dropped-session test sets the role back to it after changing it.
constexpr const char* kPassword = "s3cret-Pw";

// Each test gets the address of the conntest database on the test cluster; when no address can be
// made, the test is skipped with the reason the support code gave.
class PgConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_uri = test::pgDatabaseUri("conntest", &m_why);
        // An empty address is the only signal for a missing cluster, and m_why then holds the
        // reason shown with the skip.
        if (m_uri.isEmpty())
            GTEST_SKIP() << m_why.toStdString();
        // Static, so the database and the password role are made once per test program and later
        // tests reuse them. If the role cannot be made, the assertion ends this setup with created
        // still false, so the next test tries again.
        static bool created = false;
        if (!created) {
            PgConnection::createDatabase(m_uri);
            QString why;
            ASSERT_TRUE(test::pgPasswordRole(kPassword, &why)) << why.toStdString();
            created = true;
        }
    }

    QString m_uri, m_why;
};

TEST_F(PgConnectionTest, FailuresSayWhatIsWrongWithoutThePassword)
{
    // One address that must fail: a label for the messages, the address, and a fragment the error
    // message must contain.
    struct Bad
    {
        const char* name;
        QString uri;
        const char* says;
    };
    QString why;
    // The name of a database the cluster does not have, which gives the "does not exist" case.
    const QString wrongDb = test::pgDatabaseUri("nowhere", &why);
    QString noServer = m_uri;
    // The port is moved only when the fixture address holds the exact text port=5432; the address
    // then points at a port where no server listens.
    noServer.replace("port=5432", "port=5999");
    QString withPassword = test::pgDatabaseUri("conntest", &why, "tenrod_password");
    // A wrong password is put into the user part of the address, so the server refuses the login
    // and the message can be checked for that password.
    withPassword.replace("tenrod_password@", "tenrod_password:wrong-Pw@");
    const QList<Bad> bad = {
        {"not an address", "server=clinic;db=tenrod", "postgresql://user@host:port/database"},
        {"bad query option", "postgresql://u:hidden-Pw@/db?nonsense=1", "not valid"},
        {"no database", "postgresql://postgres@localhost", "names no database"},
        {"wrong database", wrongDb, "\"nowhere\" does not exist"},
        {"no server", noServer, "Could not connect"},
        {"wrong password", withPassword, "password authentication failed"},
    };
    // Every address must throw EngineError; an open that returns counts as a failure.
    for (const Bad& b : bad) {
        try {
            PgConnection::open(b.uri);
            ADD_FAILURE() << b.name << " connected";
        } catch (const EngineError& e) {
            // Each case expects the same code, whatever caused it, and only the message tells the
            // cases apart.
            EXPECT_EQ(e.code(), 3151) << b.name;
            EXPECT_TRUE(e.message().contains(QLatin1String(b.says)))
                << b.name << ": " << e.message().toStdString();
            // Neither password written into an address may appear in the message, so a shown error
            // never repeats it.
            EXPECT_FALSE(e.message().contains("hidden-Pw") || e.message().contains("wrong-Pw"))
                << b.name << ": " << e.message().toStdString();
        }
    }
}

TEST_F(PgConnectionTest, AsksForThePasswordTheServerWants)
{
    QString why;
    const QString uri = test::pgDatabaseUri("conntest", &why, "tenrod_password");
    // Counts prompt calls across all three opens.
    int asked = 0;
    // Builds a prompt that returns the given answer. given is captured by value, so each callback
    // keeps its own answer, while asked is shared by reference.
    const auto answer = [&](std::optional<QString> given) {
        return [&asked, given](const QString& user, const QString& server) {
            ++asked;
            EXPECT_EQ(user, "tenrod_password");
            // The server the password is for: the cluster's socket folder, not the user.
            EXPECT_TRUE(server.startsWith('/')) << server.toStdString();
            return given;
        };
    };
    // A login that needs a password calls the prompt exactly once and succeeds with the right
    // answer.
    EXPECT_NO_THROW(PgConnection::open(uri, answer(QString::fromLatin1(kPassword))));
    EXPECT_EQ(asked, 1);
    try {
        // nullopt stands for a user who declines to give a password.
        PgConnection::open(uri, answer(std::nullopt));
        ADD_FAILURE() << "connected without a password";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.message().contains("asks for a password")) << e.message().toStdString();
        // Where no one can be asked, the message says where the password goes.
        EXPECT_TRUE(e.message().contains("~/.pgpass")) << e.message().toStdString();
    }
    try {
        PgConnection::open(uri, answer(QStringLiteral("not-it")));
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const EngineError& e) {
        // A refused password typed at the prompt is not echoed in the message either.
        EXPECT_FALSE(e.message().contains("not-it")) << e.message().toStdString();
    }
    // Three opens, three prompts: a refused answer is not asked for again within the same open.
    EXPECT_EQ(asked, 3);
}

// A session the server dropped is made again at the next statement with the password the
// login took; the user is asked again only when the server refuses it.
TEST_F(PgConnectionTest, ADroppedSessionIsMadeAgainAskingOnlyForARefusedPassword)
{
    QString why;
    const QString uri = test::pgDatabaseUri("conntest", &why, "tenrod_password");
    // Answers in prompt order: the first prompt gets kPassword, the second n3w-Pw; value() would
    // give a third prompt an empty string.
    QStringList answers = {QString::fromLatin1(kPassword), "n3w-Pw"};
    int asked = 0;
    // The login itself prompts once, so asked is 1 before any session is dropped.
    auto c = PgConnection::open(uri, [&](const QString&, const QString&) -> std::optional<QString> {
        ++asked;
        return answers.value(asked - 1);
    });
    QStringList notices;
    // Collects one notice for each session made again; two drops give two notices.
    c->setReconnectNotice([&](const QString& why) { notices.append(why); });
    // As superuser, ends every session of tenrod_password, then waits until the server lists none.
    const auto endSession = [&] {
        ASSERT_TRUE(test::pgSuperuserSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                         "WHERE usename = 'tenrod_password'",
                                         &why))
            << why.toStdString();
        // The server's goodbye reaches the socket before the next statement.
        for (int i = 0; i < 100; ++i) {
            // At most 100 polls 20 ms apart, about two seconds; if the count never reaches zero,
            // the loop ends and the step goes on.
            QString left;
            ASSERT_TRUE(test::pgSuperuserQuery("SELECT count(*) FROM pg_stat_activity WHERE "
                                               "usename = 'tenrod_password'",
                                               &left, &why));
            if (left.trimmed() == "0")
                break;
            QThread::msleep(20);
        }
    };
    struct Step
    {
        const char* name;
        const char* newPassword; // set on the server before the drop; empty: kept
        int asked;               // prompts by then
    };
    // Step one keeps the server's password, so the reconnect reuses the stored one and asked stays
    // 1. Step two changes it to n3w-Pw, the stored password is refused, and the single extra
    // prompt answers n3w-Pw, making asked 2.
    const Step steps[] = {
        {"the kept password", "", 1},
        {"a password changed on the server", "n3w-Pw", 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // An empty newPassword string is false here and means the server's password is kept.
        if (*step.newPassword) {
            ASSERT_TRUE(test::pgSuperuserSql(
                QStringLiteral("ALTER ROLE tenrod_password PASSWORD '%1'").arg(step.newPassword),
                &why));
        }
        endSession();
        // The first statement after the drop makes the session again; 41 + 1 returning 42 shows
        // the new session works.
        EXPECT_EQ(c->exec("SELECT 41 + 1").rows.value(0).value(0).toLongLong(), 42);
        EXPECT_EQ(asked, step.asked);
        EXPECT_FALSE(c->isLost());
    }
    EXPECT_EQ(notices.size(), 2);
    // Puts the role's password back so later tests that log in with kPassword still work, since
    // the role is made only once. The connection still holds n3w-Pw, the last password that worked
    // for it.
    ASSERT_TRUE(test::pgSuperuserSql(
        QStringLiteral("ALTER ROLE tenrod_password PASSWORD '%1'").arg(kPassword), &why));
    // A child process of this login is given the password that works now.
    EXPECT_EQ(c->password(), "n3w-Pw");
}

TEST_F(PgConnectionTest, ValuesAreBoundNeverSpliced)
{
    auto c = PgConnection::open(m_uri);
    // Spliced into the SQL text, this would close the string and add a statement; bound as a
    // value, it must come back unchanged.
    const QString hostile = "x'); DROP TABLE t; --";
    const QDateTime visit = calendarDateTime(QDate(2020, 1, 31), QTime(15, 0));
    // Each parameter keeps its type: 41 + 1 gives 42, and the empty QVariant goes as SQL NULL, so
    // $5::integer IS NULL is true.
    const PgResult r = c->exec("SELECT $1::text, $2 + 1, $3, $4, $5::integer IS NULL",
                               {hostile, 41, visit, true, QVariant()});
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.rows[0][0].toString(), hostile);
    EXPECT_EQ(r.rows[0][1].toLongLong(), 42);
    EXPECT_EQ(r.rows[0][2].toDateTime(), visit);
    EXPECT_EQ(r.rows[0][3].toBool(), true);
    EXPECT_EQ(r.rows[0][4].toBool(), true);
}

// A day's midnight that the local clock skips (Santiago moves from 00:00 to 01:00 on
// 8 September 2024) reads back as that midnight, the date as the engine keeps dates.
TEST_F(PgConnectionTest, DatesReadBackAsWrittenWhateverTheTimeZone)
{
    // Copied into a std::string because setenv may invalidate the pointer getenv returned.
    const char* old = std::getenv("TZ");
    const std::string previous = old ? old : "";
    ::setenv("TZ", "America/Santiago", 1);
    ::tzset();
    // The connection is opened and queried under Santiago time, and TZ is put back before any
    // assertion, so a failed ASSERT cannot leave the process in that zone.
    auto c = PgConnection::open(m_uri);
    const PgResult r = c->exec("SELECT TIMESTAMP '2024-09-08 00:00:00', DATE '2024-09-08', "
                               "TIMESTAMP '2024-09-08 13:45:30.25'");
    if (old)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_EQ(r.rows.size(), 1);
    // Column 0 is the timestamp and column 1 the date; both must read 00:00 on the 8th, not be
    // moved to 01:00.
    for (int i = 0; i < 2; ++i) {
        const QDateTime d = r.rows[0][i].toDateTime();
        EXPECT_EQ(d.date(), QDate(2024, 9, 8)) << i;
        EXPECT_EQ(d.time(), QTime(0, 0)) << i;
    }
    // Fractional seconds survive to the millisecond: .25 reads back as 250 ms.
    EXPECT_EQ(r.rows[0][2].toDateTime().time(), QTime(13, 45, 30, 250));
}

TEST_F(PgConnectionTest, ServerErrorsCarryTheEngineCodes)
{
    auto c = PgConnection::open(m_uri);
    // A temporary table lives only in this session, so nothing is left in the shared database.
    c->execScript("CREATE TEMP TABLE t (k integer PRIMARY KEY, n smallint NOT NULL)");
    // Key 1 is taken first, so the first bad insert collides with it.
    c->exec("INSERT INTO t VALUES ($1, $2)", {1, 1});
    struct Bad
    {
        const char* sql;
        QVariantList params;
        int code;
    };
    // Duplicate key 1; NULL into the NOT NULL column n; 70000, beyond smallint's upper bound of
    // 32767; and a table that does not exist. Each server error must arrive as the matching engine
    // code.
    const QList<Bad> bad = {
        {"INSERT INTO t VALUES ($1, $2)", {1, 2}, dao::errKeyViolation},
        {"INSERT INTO t VALUES ($1, $2)", {2, QVariant()}, dao::errRequiredMissing},
        {"INSERT INTO t VALUES ($1, $2)", {3, 70000}, dao::errOverflow},
        {"SELECT * FROM nothing_here", {}, dao::errNoSuchTable},
    };
    for (const Bad& b : bad) {
        try {
            c->exec(b.sql, b.params);
            ADD_FAILURE() << b.sql << " was accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), b.code) << b.sql << ": " << e.message().toStdString();
        }
    }
}

} // namespace

// The libpq environment and the address decide the TLS mode and the wait; Tenrod adds
// only what it needs (its encoding, its name, no JIT) and never weakens them.
TEST_F(PgConnectionTest, TheLibpqEnvironmentAndTheAddressHold)
{
    // With neither source set, the mode is libpq's default, prefer. PGSSLMODE alone decides when
    // the address names none, and an sslmode in the address overrides it, as verify-full against
    // disable shows.
    const struct
    {
        const char* sslmode;   // PGSSLMODE, empty: unset
        const char* inAddress; // sslmode= in the address, empty: none
        const char* expected;
    } cases[] = {
        {"", "", "prefer"},
        {"verify-full", "", "verify-full"},
        {"require", "", "require"},
        {"verify-full", "disable", "disable"},
    };
    // Both variables are saved and put back after the loop; a null QByteArray means the variable
    // was unset, not empty.
    const QByteArray before = qgetenv("PGSSLMODE");
    const QByteArray timeout = qgetenv("PGCONNECT_TIMEOUT");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sslmode) + " / " + c.inAddress);
        if (*c.sslmode)
            qputenv("PGSSLMODE", c.sslmode);
        else
            qunsetenv("PGSSLMODE");
        // The wait from the environment must reach the connection unchanged as connect_timeout.
        qputenv("PGCONNECT_TIMEOUT", "7");
        // Only the last case puts sslmode into the address, where it must win over the
        // environment.
        const QString uri = *c.inAddress ? m_uri + "&sslmode=" + c.inAddress : m_uri;
        auto conn = PgConnection::open(uri);
        EXPECT_EQ(conn->setting("sslmode"), c.expected);
        EXPECT_EQ(conn->setting("connect_timeout"), "7");
        EXPECT_EQ(conn->setting("client_encoding"), "UTF8");
        // jit is a server setting, so it is read from the session with SHOW and not from the
        // connection options.
        EXPECT_EQ(conn->exec("SHOW jit").rows.value(0).value(0).toString(), "off");
    }
    if (before.isNull())
        qunsetenv("PGSSLMODE");
    else
        qputenv("PGSSLMODE", before);
    if (timeout.isNull())
        qunsetenv("PGCONNECT_TIMEOUT");
    else
        qputenv("PGCONNECT_TIMEOUT", timeout);
}

// A database whose owner turned standard strings off reads literals as every other does.
TEST_F(PgConnectionTest, TextLiteralsMeanWhatTheySayWhateverTheDatabaseSettings)
{
    {
        // The block closes this connection before the next open; ALTER DATABASE ... SET applies to
        // sessions started after it.
        auto owner = PgConnection::open(m_uri);
        owner->exec("ALTER DATABASE conntest SET standard_conforming_strings = off");
    }
    auto conn = PgConnection::open(m_uri);
    const QString shown =
        conn->exec("SHOW standard_conforming_strings").rows.value(0).value(0).toString();
    // In C++, 'a\\b' is the SQL text 'a\b'. With standard strings the backslash is a plain
    // character, giving length 3; read as an escape, \b is one character, giving 2.
    const qint64 length = conn->exec("SELECT length('a\\b')").rows.value(0).value(0).toLongLong();
    // The setting is reset on a fresh connection before the checks, so a failed expectation still
    // leaves the database as it was.
    PgConnection::open(m_uri)->exec("ALTER DATABASE conntest RESET standard_conforming_strings");
    EXPECT_EQ(shown, "on");
    EXPECT_EQ(length, 3);
}
