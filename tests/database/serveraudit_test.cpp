// Row stamps and the audit trail of a server database: written by triggers under the
// name of the role that connected, beyond the reach of the clerks whose work they record.
#include "database/engine.h"
#include "database/server/servercopy.h"
#include "database/server/serverdatabase.h"
#include "support/history.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tenrod;

namespace {

ServerSchema auditedSchema()
{
    ServerSchema s;
    s.tables = {
        {.name = "TbPatient",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    {.name = "FdsId", .type = ColumnType::Text, .size = 25, .required = true},
                    {.name = "FddBirth", .type = ColumnType::Date},
                    {.name = "FdbDead", .type = ColumnType::Boolean},
                    {.name = "FdsNote", .type = ColumnType::Memo}},
         .indexes = {{.name = "IdxPrimary",
                      .fields = {"FdxReference"},
                      .primary = true,
                      .unique = true}}},
        // A code list keyed by two fields.
        {.name = "TbCode",
         .fields = {{.name = "FdsList", .type = ColumnType::Text, .size = 10},
                    {.name = "FdnCode", .type = ColumnType::Integer},
                    {.name = "FdsLabel", .type = ColumnType::Text, .size = 50}},
         .indexes = {{.name = "IdxPrimary",
                      .fields = {"FdsList", "FdnCode"},
                      .primary = true,
                      .unique = true}}},
        // No primary index: audited, but without stamps.
        {.name = "TbLog", .fields = {{.name = "FdsText", .type = ColumnType::Text, .size = 50}}},
    };
    return s;
}

// Roles are the cluster's: made once, each database grants them its tables.
bool makeRoles(QString* why)
{
    static const bool made = test::pgSuperuserSql(R"(DO $r$ BEGIN
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'registrar') THEN
            CREATE ROLE registrar LOGIN CREATEDB CREATEROLE;
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'clerk') THEN
            CREATE ROLE clerk LOGIN;
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'outsider') THEN
            CREATE ROLE outsider LOGIN;
        END IF;
    END $r$)",
                                                  why);
    return made;
}

// A database built by registrar, a non-superuser, whose tables clerk may write.
class ServerAudit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int created = 0;
        QString why;
        const QString name = QStringLiteral("audit%1").arg(++created);
        uri = test::pgDatabaseUri(name, &why, "registrar");
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(makeRoles(&why)) << why.toStdString();
        owner = ServerDatabase::createSchema(PgConnection::createDatabase(uri), auditedSchema());
        // The role the schema grants what a clerk needs.
        owner->connection().execScript("GRANT tenrod_clerk TO clerk");
        clerk = ServerDatabase::open(PgConnection::open(test::pgDatabaseUri(name, &why, "clerk")));
        outsider = PgConnection::open(test::pgDatabaseUri(name, &why, "outsider"));
    }

    // The trail of one row, oldest first, as "action field old new".
    QStringList trail(const QString& table, const QString& record)
    {
        QStringList lines;
        for (const AuditEntry& e : owner->auditEntries({.table = table, .record = record}))
            lines.prepend(QStringList{e.role, e.action, e.field, e.oldValue, e.newValue}.join(' '));
        return lines;
    }

    QString uri;
    std::unique_ptr<ServerDatabase> owner, clerk;
    std::unique_ptr<PgConnection> outsider; // a login of the cluster with no Tenrod role
};

} // namespace

TEST_F(ServerAudit, StampsAndTrailFollowEachWrite)
{
    clerk->execute("INSERT INTO TbPatient (FdsId, FddBirth) VALUES ('p-001', #1980-02-03#)");
    const qint64 key = clerk->connection().exec("SELECT lastval()").rows[0][0].toLongLong();
    EXPECT_EQ(key, 1) << "the trail's lines must leave lastval() to the insert";
    const QString record = ServerDatabase::recordText({key});

    std::optional<RowStamp> stamp = owner->rowStamp("TbPatient", record);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->version, 1);
    EXPECT_EQ(stamp->createdBy, "clerk");
    EXPECT_EQ(stamp->modifiedBy, "clerk");
    EXPECT_LE(qAbs(stamp->createdAt.secsTo(QDateTime::currentDateTime())), 60);

    // A change of letter case is a change; fields left alone write nothing.
    owner->execute("UPDATE TbPatient SET FdsId = 'P-001', FdsNote = 'seen' WHERE FdxReference = 1");
    stamp = clerk->rowStamp("TbPatient", record);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->version, 2);
    EXPECT_EQ(stamp->createdBy, "clerk");
    EXPECT_EQ(stamp->modifiedBy, "registrar");
    EXPECT_GE(stamp->modifiedAt, stamp->createdAt);

    clerk->execute("DELETE FROM TbPatient WHERE FdxReference = 1");
    EXPECT_FALSE(owner->rowStamp("TbPatient", record));
    EXPECT_EQ(trail("TbPatient", record),
              QStringList({"clerk insert FdxReference  1", "clerk insert FdsId  p-001",
                           "clerk insert FddBirth  1980-02-03T00:00:00",
                           "clerk insert FdbDead  false", "registrar update FdsId p-001 P-001",
                           "registrar update FdsNote  seen", "clerk delete FdxReference 1 ",
                           "clerk delete FdsId P-001 ", "clerk delete FddBirth 1980-02-03T00:00:00 ",
                           "clerk delete FdbDead false ", "clerk delete FdsNote seen "}));
}

TEST_F(ServerAudit, SeveralKeyFieldsNameTheRecordAndAChangedKeyMovesTheStamp)
{
    clerk->execute("INSERT INTO TbCode (FdsList, FdnCode, FdsLabel) VALUES ('WHO', 3, 'Stage 3')");
    EXPECT_EQ(ServerDatabase::recordText({"WHO", 3}), "WHO|3");
    ASSERT_TRUE(owner->rowStamp("TbCode", "WHO|3"));

    clerk->execute("UPDATE TbCode SET FdnCode = 4 WHERE FdnCode = 3");
    EXPECT_FALSE(owner->rowStamp("TbCode", "WHO|3"));
    const std::optional<RowStamp> moved = owner->rowStamp("TbCode", "WHO|4");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->version, 2);
    EXPECT_EQ(trail("TbCode", "WHO|4"), QStringList{"clerk update FdnCode 3 4"});

    // A table without a primary index is in the trail, without a record or stamps.
    clerk->execute("INSERT INTO TbLog (FdsText) VALUES ('started')");
    const QList<AuditEntry> log = owner->auditEntries({.table = "TbLog"});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].record, QString());
    EXPECT_EQ(log[0].newValue, "started");
    EXPECT_EQ(owner->connection()
                  .exec("SELECT count(*) FROM tenrod_row_stamps WHERE table_name = 'TbLog'")
                  .rows[0][0]
                  .toLongLong(),
              0);
}

TEST_F(ServerAudit, ALockedStampMakesTheOtherSaveWait)
{
    clerk->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    owner->connection().exec("BEGIN");
    ASSERT_EQ(owner->rowStamp("TbPatient", "1", true).value().version, 1);
    clerk->connection().exec("SET lock_timeout = '200ms'");
    // Read without the lock, the stamp is there; locked, it waits for the owner's save.
    EXPECT_EQ(clerk->rowStamp("TbPatient", "1").value().version, 1);
    EXPECT_THROW(clerk->rowStamp("TbPatient", "1", true), EngineError);
    owner->connection().exec("COMMIT");
    EXPECT_EQ(clerk->rowStamp("TbPatient", "1", true).value().version, 1);
}

TEST_F(ServerAudit, ClerksCannotAlterTheTrailNorReadItUnlessAuditors)
{
    const struct
    {
        const char* sql;
    } refused[] = {
        {"INSERT INTO tenrod_audit (action, table_name) VALUES ('insert', 'TbPatient')"},
        {"UPDATE tenrod_audit SET role = 'nobody'"},
        {"DELETE FROM tenrod_audit"},
        {"TRUNCATE tenrod_audit"},
        {"SELECT count(*) FROM tenrod_audit"},
        {"INSERT INTO tenrod_row_stamps VALUES ('TbPatient', '9', 1, 'x', now(), 'x', now())"},
        {"UPDATE tenrod_row_stamps SET version = 1"},
        {"DELETE FROM tenrod_row_stamps"},
        {"TRUNCATE tenrod_row_stamps"},
        {"ALTER TABLE \"TbPatient\" DISABLE TRIGGER ALL"},
    };
    clerk->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    for (const auto& c : refused)
        EXPECT_THROW(clerk->connection().exec(c.sql), EngineError) << c.sql;

    // A temporary table of the trail's name does not take the clerk's lines.
    clerk->connection().exec(
        "CREATE TEMP TABLE tenrod_audit (id bigint, at timestamptz, role text, action text, "
        "table_name text, record text, field text, old_value text, new_value text)");
    clerk->execute("UPDATE TbPatient SET FdsId = 'P-002'");
    const QStringList lines = trail("TbPatient", "1");
    EXPECT_EQ(lines.value(lines.size() - 1), "clerk update FdsId P-001 P-002");

    clerk->noteRefusal("TbPatient", "1", "changed by registrar meanwhile");
    const QList<AuditEntry> newest = owner->auditEntries({.limit = 1});
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest[0].role, "clerk");
    EXPECT_EQ(newest[0].action, "refused");
    EXPECT_EQ(newest[0].record, "1");
    EXPECT_EQ(newest[0].field, QString());
    EXPECT_EQ(newest[0].newValue, "changed by registrar meanwhile");

    EXPECT_TRUE(owner->canReadAudit());
    EXPECT_FALSE(clerk->canReadAudit());
    QString why;
    ASSERT_TRUE(test::pgSuperuserSql("GRANT tenrod_auditor TO clerk", &why)) << why.toStdString();
    EXPECT_TRUE(clerk->canReadAudit());
    EXPECT_EQ(clerk->auditEntries({.role = "clerk", .limit = 1}).value(0).action, "refused");
    EXPECT_THROW(clerk->connection().exec("DELETE FROM public.tenrod_audit"), EngineError);
    ASSERT_TRUE(test::pgSuperuserSql("REVOKE tenrod_auditor FROM clerk", &why))
        << why.toStdString();
}

// What a clerk may not do beyond Tenrod's own statements, and what a login outside
// Tenrod's roles may not do at all: write or forge the trail, call the helpers, hold a
// record's stamp, change the triggers or tables, grant itself a role, reach the server's
// files.
TEST_F(ServerAudit, ClerksAndOutsidersAreRefusedBeyondTheirWork)
{
    clerk->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    const struct
    {
        const char* sql;
        bool clerkRefused;
    } statements[] = {
        {"INSERT INTO tenrod_audit (action, table_name) VALUES ('insert', 'TbPatient')", true},
        {"SELECT tenrod_note_refusal('TbPatient', '1', 'forged')", false},
        {"SELECT * FROM tenrod_row_stamp('TbPatient', '1', true)", false},
        {"SELECT * FROM tenrod_row_stamp('TbPatient', '1', false)", false},
        {"SELECT tenrod_note_refusal('tenrod_audit', '1', 'forged')", true},
        {"SELECT tenrod_note_refusal(NULL, '1', 'forged')", true},
        {"SELECT tenrod_note_refusal('TbPatient', '1', repeat('x', 5000))", true},
        {"SELECT * FROM tenrod_row_stamp('MSysTables', '1', true)", true},
        {"SELECT tenrod_audit_id()", true},
        {"SELECT \"audit|TbPatient\"()", true},
        {"CREATE OR REPLACE FUNCTION tenrod_audit_id() RETURNS bigint LANGUAGE sql AS 'SELECT 1'",
         true},
        {"ALTER TABLE \"TbPatient\" DISABLE TRIGGER ALL", true},
        {"DROP TRIGGER \"audit|TbPatient\" ON \"TbPatient\"", true},
        {"ALTER TABLE \"TbPatient\" ADD COLUMN extra text", true},
        {"DROP TABLE \"TbLog\"", true},
        {"CREATE ROLE intruder LOGIN", true},
        {"GRANT tenrod_auditor TO CURRENT_USER", true},
        {"ALTER ROLE CURRENT_USER SUPERUSER", true},
        {"COPY \"TbPatient\" TO '/tmp/tenrod-leak.csv'", true},
        {"SELECT pg_read_file('/etc/passwd')", true},
        {"COPY (SELECT 1) TO PROGRAM 'id'", true},
        {"INSERT INTO \"TbPatient\" (\"FdsId\") VALUES ('P-999')", false},
        {"SELECT count(*) FROM \"TbPatient\"", false},
    };
    for (const auto& s : statements) {
        SCOPED_TRACE(s.sql);
        EXPECT_THROW(outsider->exec(s.sql), EngineError) << "outsider";
        if (s.clerkRefused)
            EXPECT_THROW(clerk->connection().exec(s.sql), EngineError) << "clerk";
        else
            EXPECT_NO_THROW(clerk->connection().exec(s.sql)) << "clerk";
    }
    // The clerk's own refusal went in; nothing of the outsider's.
    const QList<AuditEntry> lines = owner->auditEntries({});
    EXPECT_TRUE(std::none_of(lines.cbegin(), lines.cend(),
                             [](const AuditEntry& e) { return e.role == "outsider"; }));
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                            [](const AuditEntry& e) {
                                return e.role == "clerk" && e.action == "refused" &&
                                       e.newValue == "forged";
                            }),
              1);
    // A stamp the outsider could not lock leaves a save free.
    clerk->connection().exec("SET lock_timeout = '200ms'");
    EXPECT_NO_THROW(clerk->execute("UPDATE TbPatient SET FdsNote = 'seen'"));
}

TEST_F(ServerAudit, EntriesAreFilteredNewestFirst)
{
    owner->execute("INSERT INTO TbLog (FdsText) VALUES ('one')");
    clerk->execute("INSERT INTO TbLog (FdsText) VALUES ('two')");
    clerk->execute("INSERT INTO TbCode (FdsList, FdnCode) VALUES ('A', 1)");
    const QDateTime now = owner->connection().exec("SELECT now()").rows[0][0].toDateTime();
    const auto values = [&](const AuditFilter& f) {
        QStringList v;
        for (const AuditEntry& e : owner->auditEntries(f))
            v.append(e.newValue);
        return v;
    };
    EXPECT_EQ(values({.table = "TbLog"}), QStringList({"two", "one"}));
    EXPECT_EQ(values({.table = "TbLog", .limit = 1}), QStringList{"two"});
    EXPECT_EQ(values({.role = "registrar"}), QStringList{"one"});
    EXPECT_EQ(values({.table = "TbCode", .role = "clerk"}), QStringList({"1", "A"}));
    EXPECT_EQ(values({.to = now.addSecs(-3600)}), QStringList());
    EXPECT_EQ(values({.from = now.addSecs(-3600), .to = now.addSecs(3600)}).size(), 4);
}

// File -> server -> file -> server: one history throughout, the copies adding nothing, and
// each side goes on writing after the lines it received.
TEST_F(ServerAudit, CopiesCarryTheTrailAndTheStampsBothWays)
{
    const QString folder = test::freshFolder();
    auto file = dbEngine().createDatabase(folder + "/cohort.tenrod", connectText("pw"));
    for (const EngineTableSpec& t : auditedSchema().tables)
        file->createTableDef(t);
    for (int i = 1; i <= 3; ++i)
        file->execute("INSERT INTO TbPatient (FdsId, FdsNote, FddBirth) VALUES (:id, 'x', "
                      "#1990-02-03#)",
                      {{"id", QStringLiteral("P-%1").arg(i)}});
    file->execute("INSERT INTO TbCode (FdsList, FdnCode, FdsLabel) VALUES ('WHO', 1, 'Stage 1')");
    file->execute("UPDATE TbPatient SET FdsNote = 'y', FdbDead = True WHERE FdxReference = 2");
    file->execute("DELETE FROM TbPatient WHERE FdxReference = 3");
    file->execute("INSERT INTO TbLog (FdsText) VALUES ('no key')");
    const QStringList written = test::fileHistory(*file);
    ASSERT_EQ(written.filter(QRegularExpression("^stamp\t")).size(), 3);

    const QString base = uri;
    auto first = ServerDatabase::createSchema(
        emptyServerDatabase(QString(base).replace("/audit", "/auditcopy")), schemaOf(*file));
    copyRowsToServer(*file, *first);
    EXPECT_EQ(test::serverHistory(first->connection()), written);
    // The server's own lines and stamps follow.
    first->execute("UPDATE TbPatient SET FdsNote = 'z' WHERE FdxReference = 1");
    const QStringList onServer = test::serverHistory(first->connection());
    ASSERT_EQ(onServer.size(), written.size() + 1);
    EXPECT_TRUE(onServer[written.size() - 3].contains("\tupdate\tTbPatient\t1\tFdsNote\tx\tz"))
        << onServer[written.size() - 3].toStdString();
    EXPECT_EQ(first->rowStamp("TbPatient", "1")->version, 2);
    EXPECT_EQ(first->rowStamp("TbPatient", "1")->createdBy,
              file->rowStamp("TbPatient", "1")->createdBy);

    auto back = dbEngine().createDatabase(folder + "/back.tenrod", connectText("pw"));
    for (const EngineTableSpec& t : auditedSchema().tables)
        back->createTableDef(t);
    back->execute("INSERT INTO TbLog (FdsText) VALUES ('made with the file')");
    copyRowsToFile(*first, *back);
    EXPECT_EQ(test::fileHistory(*back), onServer);

    auto second = ServerDatabase::createSchema(
        emptyServerDatabase(QString(base).replace("/audit", "/auditcopy2")), schemaOf(*back));
    copyRowsToServer(*back, *second);
    EXPECT_EQ(test::serverHistory(second->connection()), onServer);
    second->execute("DELETE FROM TbPatient WHERE FdxReference = 1");
    back->execute("DELETE FROM TbPatient WHERE FdxReference = 1");
    EXPECT_EQ(second->rowStamp("TbPatient", "1"), std::nullopt);
    EXPECT_EQ(test::serverHistory(second->connection()).size(), test::fileHistory(*back).size());
}

// Rows of a file kept before the trail get a stamp, and a line a table says so.
TEST_F(ServerAudit, RowsWithoutHistoryAreStampedByTheCopy)
{
    auto file = dbEngine().createDatabase(test::freshFolder() + "/old.tenrod", connectText("pw"));
    for (const EngineTableSpec& t : auditedSchema().tables)
        file->createTableDef(t);
    file->suspendTrail(true);
    for (int i = 1; i <= 3; ++i)
        file->execute("INSERT INTO TbPatient (FdsId) VALUES (:id)",
                      {{"id", QStringLiteral("P-%1").arg(i)}});
    file->suspendTrail(false);
    file->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-4')");
    auto server = ServerDatabase::createSchema(
        emptyServerDatabase(QString(uri).replace("/audit", "/auditold")), schemaOf(*file));
    copyRowsToServer(*file, *server);
    QStringList lines;
    for (const AuditEntry& e : server->auditEntries({}))
        lines.append(QStringList{e.action, e.table, e.field, e.newValue}.join('/'));
    EXPECT_EQ(lines.first(), "insert/TbPatient//copied 3 rows without history from old.tenrod");
    EXPECT_EQ(lines.size(), 1 + 3); // P-4: its key, identification and Yes/No field
    EXPECT_EQ(server->connection()
                  .exec("SELECT string_agg(record || ':' || version, ' ' ORDER BY record) FROM "
                        "tenrod_row_stamps")
                  .rows[0][0]
                  .toString(),
              "1:1 2:1 3:1 4:1");
}

// A login that may not read the trail gets no copy rather than one without history.
TEST_F(ServerAudit, ACopyToAFileNeedsALoginThatReadsTheTrail)
{
    owner->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-1')");
    auto file = dbEngine().createDatabase(test::freshFolder() + "/clerk.tenrod", connectText("pw"));
    for (const EngineTableSpec& t : auditedSchema().tables)
        file->createTableDef(t);
    try {
        copyRowsToFile(*clerk, *file);
        ADD_FAILURE() << "copied without the trail";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("tenrod_auditor")) << e.message().toStdString();
    }
    EngineStatement count = file->prepare("SELECT Count(*) FROM TbPatient");
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 0);
    QString why;
    ASSERT_TRUE(test::pgSuperuserSql("GRANT tenrod_auditor TO clerk", &why)) << why.toStdString();
    copyRowsToFile(*clerk, *file);
    ASSERT_TRUE(test::pgSuperuserSql("REVOKE tenrod_auditor FROM clerk", &why))
        << why.toStdString();
    EXPECT_EQ(test::fileHistory(*file), test::serverHistory(owner->connection()));
}
