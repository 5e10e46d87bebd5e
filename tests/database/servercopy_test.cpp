// Copying a file into a server database: the rows go in with the rules' triggers asleep,
// and what the triggers do row by row is done once a table, or refuses the copy.
#include "app/errors.h"
#include "database/engine.h"
#include "database/server/servercopy.h"
#include "database/server/serverdatabase.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tenrod;

namespace {

// A patient table keyed by a counter, with a Yes/No field that defaults to Yes, and its
// visits.
ServerSchema clinicSchema()
{
    // Only tables are built here: SetUp makes the file from them alone, so the file holds no
    // relation and can keep a visit whose patient is missing, which the second test relies on.
    ServerSchema s;
    s.tables = {
        {.name = "TbPatient",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    {.name = "FdsId", .type = ColumnType::Text, .size = 25},
                    {.name = "FdbActive", .type = ColumnType::Boolean, .defaultValue = "True"}},
         .indexes = {{.name = "IdxPrimary",
                      .fields = {"FdxReference"},
                      .primary = true,
                      .unique = true}}},
        {.name = "TbVisit",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    {.name = "FdxReferencePatient", .type = ColumnType::Long},
                    {.name = "FddVisit", .type = ColumnType::Date}},
         .indexes = {{.name = "IdxPrimary",
                      .fields = {"FdxReference"},
                      .primary = true,
                      .unique = true}}},
    };
    return s;
}

// The relation each test appends to the server's schema but never to the file: TbPatient is the
// master, TbVisit the detail, matched on FdxReference = FdxReferencePatient.
const EngineRelationSpec kVisitsOfPatient = {.name = "RelPatientVisit",
                                             .table = "TbPatient",
                                             .foreignTable = "TbVisit",
                                             .fields = {{"FdxReference", "FdxReferencePatient"}}};

class ServerCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts fixtures in the process so each test gets a database of its own name, copy1 for
        // the first SetUp, copy2 for the next, and none sees another's rows.
        static int made = 0;
        QString why;
        uri = test::pgDatabaseUri(QStringLiteral("copy%1").arg(++made), &why);
        // An empty address means no test cluster is at hand; the reason comes back through why and
        // the test is skipped.
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        file = dbEngine().createDatabase(test::freshFolder() + "/site.tenrod", connectText("pw"));
        for (const EngineTableSpec& t : clinicSchema().tables)
            file->createTableDef(t);
        // Three patients P-1 to P-3, with i != 2 making only P-2 inactive; the keys drawn are 1, 2
        // and 3.
        for (int i = 1; i <= 3; ++i)
            file->execute("INSERT INTO TbPatient (FdsId, FdbActive) VALUES (:id, :active)",
                          {{"id", QStringLiteral("P-%1").arg(i)}, {"active", i != 2}});
        // The one visit belongs to patient 3, so it has its master on the server.
        file->execute("INSERT INTO TbVisit (FdxReferencePatient, FddVisit) VALUES (3, #2024-05-06#)");
    }

    qint64 count(ServerDatabase& db, const QString& sql)
    {
        // First column of the first row; an empty result gives a null value and so 0.
        return db.connection().exec(sql).rows.value(0).value(0).toLongLong();
    }

    QString uri;
    std::unique_ptr<EngineDatabase> file;
};

} // namespace

TEST_F(ServerCopy, RowsKeepTheirKeysAndTheRulesWakeUpAfterwards)
{
    // Read from the file, then given the relation, so the server holds a trigger the file never
    // had.
    ServerSchema schema = schemaOf(*file);
    schema.relations.append(kVisitsOfPatient);
    auto server = ServerDatabase::createSchema(emptyServerDatabase(uri), schema);
    // Text with the characters the copy's format escapes.
    file->execute("INSERT INTO TbPatient (FdsId) VALUES (:id)", {{"id", "a\\b\tc\nd\re"}});
    copyRowsToServer(*file, *server);

    // Three active: P-1, P-3 and the row inserted above without FdbActive, which took the file's
    // default of True; P-2 stays inactive.
    EXPECT_EQ(count(*server, "SELECT count(*) FROM \"TbPatient\" WHERE \"FdbActive\""), 3);
    // The planner knows what was copied.
    EXPECT_EQ(count(*server, "SELECT reltuples::bigint FROM pg_class WHERE relname = 'TbPatient'"),
              4);
    // The E'' literal holds a backslash, a tab, a newline and a carriage return, so one match
    // shows each came through the copy unchanged.
    EXPECT_EQ(count(*server, "SELECT count(*) FROM \"TbPatient\" WHERE \"FdsId\" = "
                             "E'a\\\\b\\tc\\nd\\re'"),
              1);
    EXPECT_EQ(server->connection()
                  .exec("SELECT \"FddVisit\" FROM \"TbVisit\"")
                  .rows.value(0)
                  .value(0)
                  .toDateTime(),
              QDateTime(QDate(2024, 5, 6), QTime(0, 0)));

    // The counter goes on after the copied keys; a Yes/No field left empty takes its default.
    server->connection().exec("INSERT INTO \"TbPatient\" (\"FdsId\", \"FdbActive\") "
                              "VALUES ('P-5', NULL)");
    // Copied keys run 1 to 4, so the server's counter draws 5; the NULL turned into True is why
    // the new row counts among the active ones.
    EXPECT_EQ(count(*server, "SELECT max(\"FdxReference\") FROM \"TbPatient\" WHERE \"FdbActive\""),
              5);
    // The relation holds again.
    try {
        // Patient 99 does not exist, so the relation's trigger must refuse the row.
        server->connection().exec("INSERT INTO \"TbVisit\" (\"FdxReferencePatient\") VALUES (99)");
        ADD_FAILURE() << "a visit of no patient was written";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errMasterMissing);
    }
}

TEST_F(ServerCopy, RowsWithoutTheirMasterRefuseTheWholeCopy)
{
    // With visit 1 from SetUp, these two visits get keys 2 and 3, the numbers the refusal lists
    // beside their missing patients 7 and 8.
    file->execute("INSERT INTO TbVisit (FdxReferencePatient) VALUES (7)");
    file->execute("INSERT INTO TbVisit (FdxReferencePatient) VALUES (8)");
    ServerSchema schema = schemaOf(*file);
    schema.relations.append(kVisitsOfPatient);
    auto server = ServerDatabase::createSchema(emptyServerDatabase(uri), schema);
    try {
        copyRowsToServer(*file, *server);
        ADD_FAILURE() << "the copy went through";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  "Table TbVisit: 2 rows refer to records missing from table TbPatient (relation "
                  "RelPatientVisit): FdxReference 2 (FdxReferencePatient 7), FdxReference 3 "
                  "(FdxReferencePatient 8); nothing was copied.");
    }
    // TbPatient is empty too though its rows broke no rule: the copy is undone as a whole.
    EXPECT_EQ(count(*server, "SELECT count(*) FROM \"TbPatient\""), 0);
    EXPECT_EQ(count(*server, "SELECT count(*) FROM \"TbVisit\""), 0);
}
