// The server schema generated from the engine's catalogue: the same columns, defaults,
// rules, unique indexes and relations as the file, with the same codes and texts.
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "database/server/serverschema.h"
#include "support/jetbackends.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace tenrod;
using test::Backend;

namespace {

ServerSchema clinicSchema()
{
    // The key all four tables share: a Long counter named FdxReference, the master side of each
    // relation.
    const EngineFieldSpec key{.name = "FdxReference",
                              .type = ColumnType::Long,
                              .attributes = dao::dbAutoIncrField,
                              .allowZeroLength = false};
    // Primary index on the key, reused by every table; TbPatient and TbVisitDrug add a second,
    // unique one.
    const EngineIndexSpec primary{
        .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
    ServerSchema s;
    // TbPatient carries one field for each rule the refusal test checks: FdsId required and
    // uniquely indexed, FdnGender with a rule and its text, FdnAge a Byte with a rule but no text,
    // FdsCode limited to 5 characters and no zero-length text, and a default of each kind (Yes/No,
    // Now(), a date literal, a quoted text, a negative number). TbVisitDrug links visits and drugs
    // with a unique index over the pair.
    s.tables = {
        {.name = "TbPatient",
         .fields =
             {key,
              {.name = "FdsId", .type = ColumnType::Text, .size = 25, .required = true},
              {.name = "FdnGender",
               .type = ColumnType::Integer,
               .validationRule = "0 OR 1 OR 99",
               .validationText = "Gender is a Small Integer Field Mandatory."},
              {.name = "FdnAge",
               .type = ColumnType::Byte,
               .validationRule = "IS NULL OR BETWEEN 0 AND 5"},
              {.name = "FdbDead", .type = ColumnType::Boolean, .defaultValue = "No"},
              {.name = "FdbActive", .type = ColumnType::Boolean, .defaultValue = "Yes"},
              {.name = "FddCreated", .type = ColumnType::Date, .defaultValue = "Now()"},
              {.name = "FddFirst", .type = ColumnType::Date, .defaultValue = "#2001-02-03#"},
              {.name = "FdsCountry",
               .type = ColumnType::Text,
               .size = 20,
               .defaultValue = "\"Oui\""},
              {.name = "FdnScore", .type = ColumnType::Double, .defaultValue = "-2.5"},
              {.name = "FdsCode", .type = ColumnType::Text, .size = 5, .allowZeroLength = false},
              {.name = "FdsNote", .type = ColumnType::Memo}},
         .indexes = {primary, {.name = "IdxId", .fields = {"FdsId"}, .unique = true}}},
        {.name = "TbDrug",
         .fields = {key, {.name = "FdsName", .type = ColumnType::Text, .size = 50}},
         .indexes = {primary}},
        {.name = "TbVisit",
         .fields = {key,
                    {.name = "FdxReferencePatient", .type = ColumnType::Long},
                    {.name = "FddVisit", .type = ColumnType::Date}},
         .indexes = {primary}},
        {.name = "TbVisitDrug",
         .fields = {key,
                    {.name = "FdxReferenceVisit", .type = ColumnType::Long},
                    {.name = "FdxReferenceDrug", .type = ColumnType::Long}},
         .indexes = {primary,
                     {.name = "IdxDrug",
                      .fields = {"FdxReferenceVisit", "FdxReferenceDrug"},
                      .unique = true}}},
    };
    // RelPatientVisit cascades deletes and key changes; RelVisitDrug cascades deletes only;
    // RelDrugVisitDrug cascades nothing, so a drug that has visit lines can be neither deleted nor
    // rekeyed. Deleting a patient reaches TbVisitDrug through the two cascades in turn.
    s.relations = {
        {.name = "RelPatientVisit",
         .table = "TbPatient",
         .foreignTable = "TbVisit",
         .attributes = dao::dbRelationDeleteCascade | dao::dbRelationUpdateCascade,
         .fields = {{"FdxReference", "FdxReferencePatient"}}},
        {.name = "RelVisitDrug",
         .table = "TbVisit",
         .foreignTable = "TbVisitDrug",
         .attributes = dao::dbRelationDeleteCascade,
         .fields = {{"FdxReference", "FdxReferenceVisit"}}},
        {.name = "RelDrugVisitDrug",
         .table = "TbDrug",
         .foreignTable = "TbVisitDrug",
         .fields = {{"FdxReference", "FdxReferenceDrug"}}},
    };
    // One stored query, compared whole after reading back.
    s.queries = {{"QrPatient", "SELECT FdsId FROM TbPatient ORDER BY FdsId"}};
    // One property of the database, with no table, and one of the field TbPatient.FdsId; reading
    // back keeps this order, the field's property second.
    s.properties = {{.property = {"Version", ColumnType::Text, "v1.7.1"}},
                    {.table = "TbPatient",
                     .field = "FdsId",
                     .property = {"DisplayLabel", ColumnType::Text, "Cohort number"}}};
    return s;
}

// Each test runs once on a file and once on a server, so the server's triggers and constraints
// must answer as the engine does, with the same codes and texts.
class ServerSchemaRules : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        const ServerSchema schema = clinicSchema();
        // The server builds the whole schema, relations included, from the ServerSchema; without a
        // cluster the test is skipped.
        if (GetParam() == Backend::Server) {
            QString why;
            auto server = test::serverWithSchema(schema, &why);
            if (!server)
                GTEST_SKIP() << why.toStdString();
            db = std::move(server);
            return;
        }
        // The file gets its tables first, then the relations that refer to them; the query and
        // properties are left out of the file.
        file = dbEngine().createDatabase(test::freshFolder() + "/rules.tenrod", connectText("pw"));
        for (const EngineTableSpec& t : schema.tables)
            file->createTableDef(t);
        for (const EngineRelationSpec& r : schema.relations)
            file->createRelation(r);
        // The wrapper borrows the file's database; file is declared before db, so db is destroyed
        // first and never outlives what it points to.
        db = std::make_unique<test::FileBackend>(file.get());
    }

    std::unique_ptr<EngineDatabase> file;
    std::unique_ptr<test::JetBackend> db;
};

} // namespace

TEST_P(ServerSchemaRules, RefuseWithTheEnginesCodesAndTexts)
{
    // One row in each table, linked through the keys drawn, so every relation has a master and a
    // detail to refuse against.
    const qint64 patient = db->insert("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    const qint64 drug = db->insert("INSERT INTO TbDrug (FdsName) VALUES ('AZT')");
    const qint64 visit =
        db->insert("INSERT INTO TbVisit (FdxReferencePatient, FddVisit) VALUES (:p, #2025-03-01#)",
                   {{"p", patient}});
    db->execute("INSERT INTO TbVisitDrug (FdxReferenceVisit, FdxReferenceDrug) VALUES (:v, :d)",
                {{"v", visit}, {"d", drug}});

    // Each case gives the rule, the statement, the code expected and a text of its message; 0 with
    // an empty text means the statement must go through. Some cases show Jet's reading: 99 is the
    // last term of "0 OR 1 OR 99", so it passes; -1 in a Byte fails the range check rather than
    // the rule; 'p-001' duplicates 'P-001' because the unique index ignores case; a visit with a
    // Null patient key needs no master.
    test::expectRefusals(
        *db,
        {
            {"required field", "INSERT INTO TbPatient (FdnGender) VALUES (1)", 9732,
             "The field 'TbPatient.FdsId' cannot contain a Null value"},
            {"rule with its text", "UPDATE TbPatient SET FdnGender = 5", 3317,
             "Gender is a Small Integer Field Mandatory."},
            {"rule's last term", "UPDATE TbPatient SET FdnGender = 99", 0, ""},
            {"rule without a text", "UPDATE TbPatient SET FdnAge = 6", 3317,
             "prohibited by the validation rule 'IS NULL OR BETWEEN 0 AND 5' set for "
             "'TbPatient.FdnAge'"},
            {"rule allowing Null", "UPDATE TbPatient SET FdnAge = Null", 0, ""},
            {"byte out of range", "UPDATE TbPatient SET FdnAge = -1", 3349,
             "The value is out of the range of field 'TbPatient.FdnAge'."},
            {"text longer than its field", "UPDATE TbPatient SET FdsCode = '123456'", 3163,
             "The text is too long for the field 'TbPatient.FdsCode' (at most 5 characters)."},
            {"zero-length text", "UPDATE TbPatient SET FdsCode = ''", 3315,
             "Field 'TbPatient.FdsCode' cannot be a zero-length string."},
            {"unique index ignoring case", "INSERT INTO TbPatient (FdsId) VALUES ('p-001')", 9729,
             "duplicate values in the index, primary key, or relationship (TbPatient.FdsId)"},
            {"unique index of two columns",
             "INSERT INTO TbVisitDrug (FdxReferenceVisit, FdxReferenceDrug) "
             "SELECT FdxReferenceVisit, FdxReferenceDrug FROM TbVisitDrug",
             9729, "(TbVisitDrug.FdxReferenceVisit, TbVisitDrug.FdxReferenceDrug)"},
            {"detail without its master",
             "INSERT INTO TbVisit (FdxReferencePatient) VALUES (999999)", 9733,
             "a related record is required in table 'TbPatient'"},
            {"detail moved to a missing master", "UPDATE TbVisitDrug SET FdxReferenceDrug = 999999",
             9733, "a related record is required in table 'TbDrug'"},
            {"refused delete", "DELETE FROM TbDrug", 9734,
             "The record cannot be deleted or changed because table 'TbVisitDrug' includes related "
             "records."},
            {"refused key change", "UPDATE TbDrug SET FdxReference = FdxReference + 100", 9734,
             "table 'TbVisitDrug' includes related records"},
            {"detail without a master key", "INSERT INTO TbVisit (FddVisit) VALUES (#2025-01-01#)",
             0, ""},
        });
    // Nothing a refused statement wrote stays.
    EXPECT_EQ(db->count("TbPatient"), 1);
    // The refused DELETE FROM TbDrug left the one drug, and the refused required-field and
    // duplicate inserts added no patient.
    EXPECT_EQ(db->count("TbDrug"), 1);
}

TEST_P(ServerSchemaRules, CascadeDeleteAndKeyChange)
{
    const qint64 patient = db->insert("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    const qint64 drug = db->insert("INSERT INTO TbDrug (FdsName) VALUES ('AZT')");
    // Two visits of the same patient, each with one line of the same drug.
    for (int i = 0; i < 2; ++i) {
        const qint64 visit =
            db->insert("INSERT INTO TbVisit (FdxReferencePatient) VALUES (:p)", {{"p", patient}});
        db->execute("INSERT INTO TbVisitDrug (FdxReferenceVisit, FdxReferenceDrug) VALUES (:v, :d)",
                    {{"v", visit}, {"d", drug}});
    }
    // RelPatientVisit cascades key changes, so both visits move from the patient's drawn key to
    // 500.
    db->execute("UPDATE TbPatient SET FdxReference = 500 WHERE FdxReference = :p",
                {{"p", patient}});
    EXPECT_EQ(
        db->value("SELECT Count(*) FROM TbVisit WHERE FdxReferencePatient = 500").toLongLong(), 2);

    // Deleting the patient removes both visits by RelPatientVisit, and their drug lines by
    // RelVisitDrug; the drug is the lines' master, and deleting a detail does not touch its
    // master.
    db->execute("DELETE FROM TbPatient WHERE FdxReference = 500");
    EXPECT_EQ(db->count("TbVisit"), 0);
    EXPECT_EQ(db->count("TbVisitDrug"), 0); // through the visits' own cascade
    EXPECT_EQ(db->count("TbDrug"), 1);
}

TEST_P(ServerSchemaRules, DefaultsAndYesNoWithoutNull)
{
    // Only FdsId gets a real value; each field read below comes back as its default, the explicit
    // Null on FdbActive included.
    db->execute("INSERT INTO TbPatient (FdsId, FdbActive) VALUES ('P-001', Null)");
    const auto read = [&](const char* column) {
        return db->value(QStringLiteral("SELECT %1 FROM TbPatient").arg(QLatin1String(column)));
    };
    // No reads back as false.
    EXPECT_EQ(read("FdbDead"), QVariant(false));
    EXPECT_EQ(read("FdbActive"), QVariant(true)); // Null becomes the default
    // The quotes around "Oui" belong to the Jet literal, not to the value stored.
    EXPECT_EQ(read("FdsCountry").toString(), "Oui");
    EXPECT_DOUBLE_EQ(read("FdnScore").toDouble(), -2.5);
    // #2001-02-03# at midnight, in the form calendarDateTime gives.
    EXPECT_EQ(read("FddFirst").toDateTime(), calendarDateTime(QDate(2001, 2, 3)));
    const QDateTime created = read("FddCreated").toDateTime();
    // Now() is taken when the row is written, so it lies within 5 seconds of the clock read here.
    EXPECT_LE(qAbs(created.secsTo(calendarNow())), 5) << created.toString().toStdString();
}

// Keys follow the counter as Jet keeps it: a key given by hand larger than all so far raises the
// next one drawn, a smaller one leaves it. Trace: drawn 1; 40 given, next 41; 1 changed to 70,
// next 71; 5 given, next stays 72.
TEST_P(ServerSchemaRules, KeysDrawnFollowTheLargestGiven)
{
    EXPECT_EQ(db->insert("INSERT INTO TbDrug (FdsName) VALUES ('AZT')"), 1);
    db->execute("INSERT INTO TbDrug (FdxReference, FdsName) VALUES (40, '3TC')");
    EXPECT_EQ(db->insert("INSERT INTO TbDrug (FdsName) VALUES ('NVP')"), 41);
    db->execute("UPDATE TbDrug SET FdxReference = 70 WHERE FdxReference = 1");
    EXPECT_EQ(db->insert("INSERT INTO TbDrug (FdsName) VALUES ('EFV')"), 71);
    db->execute("INSERT INTO TbDrug (FdxReference, FdsName) VALUES (5, 'ABC')");
    EXPECT_EQ(db->insert("INSERT INTO TbDrug (FdsName) VALUES ('TDF')"), 72);
    // Six drugs, with keys 70, 40, 41, 71, 5 and 72.
    EXPECT_EQ(db->count("TbDrug"), 6);
}

// backendName gives each instance the name of its backend.
INSTANTIATE_TEST_SUITE_P(Backends, ServerSchemaRules,
                         ::testing::Values(Backend::File, Backend::Server), test::backendName);

// Builds the schema on a fresh database, opens it again on a new connection, and compares what the
// catalogue gives back with what was written, field by field in order.
TEST(ServerSchema, OpeningReadsTheCatalogueBack)
{
    QString why;
    const ServerSchema schema = clinicSchema();
    const QString uri = test::pgDatabaseUri("schemaread", &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
    // A separate open on its own connection, so schema() is what the server holds rather than the
    // spec passed to createSchema.
    auto db = ServerDatabase::open(PgConnection::open(uri));
    const ServerSchema& read = db->schema();
    ASSERT_EQ(read.tables.size(), schema.tables.size());
    for (int t = 0; t < schema.tables.size(); ++t) {
        const EngineTableSpec& a = schema.tables[t];
        const EngineTableSpec& b = read.tables[t];
        EXPECT_EQ(b.name, a.name);
        ASSERT_EQ(b.fields.size(), a.fields.size()) << a.name.toStdString();
        for (int f = 0; f < a.fields.size(); ++f) {
            SCOPED_TRACE(a.fields[f].name.toStdString());
            EXPECT_EQ(b.fields[f].name, a.fields[f].name);
            EXPECT_EQ(b.fields[f].type, a.fields[f].type);
            // The attributes carry dbAutoIncrField for the keys, so the counter survives the round
            // trip.
            EXPECT_EQ(b.fields[f].attributes, a.fields[f].attributes);
            EXPECT_EQ(b.fields[f].validationRule, a.fields[f].validationRule);
            EXPECT_EQ(b.fields[f].validationText, a.fields[f].validationText);
            EXPECT_EQ(b.fields[f].defaultValue, a.fields[f].defaultValue);
            EXPECT_EQ(b.fields[f].required, a.fields[f].required);
            EXPECT_EQ(b.fields[f].allowZeroLength, a.fields[f].allowZeroLength);
        }
        ASSERT_EQ(b.indexes.size(), a.indexes.size());
        // Only the index columns are compared; names and the primary and unique flags are not
        // checked here.
        for (int i = 0; i < a.indexes.size(); ++i)
            EXPECT_EQ(b.indexes[i].fields, a.indexes[i].fields);
    }
    ASSERT_EQ(read.relations.size(), schema.relations.size());
    // RelPatientVisit's two cascade flags.
    EXPECT_EQ(read.relations[0].attributes, schema.relations[0].attributes);
    // RelDrugVisitDrug, third in the list, keeps its foreign field's name.
    EXPECT_EQ(read.relations[2].fields[0].foreignName, "FdxReferenceDrug");
    EXPECT_EQ(read.queries, schema.queries);
    ASSERT_EQ(read.properties.size(), 2);
    EXPECT_EQ(read.properties[1].field, "FdsId");
    EXPECT_EQ(read.properties[1].property.value.toString(), "Cohort number");

    // The catalogue read back gives the same rules and texts.
    QString text;
    // The first handle is closed before the second opens, so the rules tested next come from a
    // reopening alone.
    db.reset();
    test::ServerBackend reopened(uri);
    reopened.execute("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    // Gender 5 fails "0 OR 1 OR 99", so the rule rebuilt from the catalogue must give 3317 with
    // the rule's own text.
    EXPECT_EQ(reopened.refusal("UPDATE TbPatient SET FdnGender = 5", {}, &text), 3317);
    EXPECT_TRUE(text.contains("Gender is a Small Integer")) << text.toStdString();
    // Catalogue tables answer Jet statements as a file's do.
    EXPECT_EQ(reopened.value("SELECT Count(*) FROM MSysIndexes WHERE TableName = 'TbVisitDrug'")
                  .toLongLong(),
              2);
}

TEST(ServerSchema, IsBuiltWholeOrNotAtAll)
{
    ServerSchema schema = clinicSchema();
    // The last relation names a table that is not there: its trigger cannot be made.
    schema.relations.append({.name = "RelBroken",
                             .table = "TbPatient",
                             .foreignTable = "TbMissing",
                             .fields = {{"FdxReference", "FdxReferencePatient"}}});
    QString why;
    const QString uri = test::pgDatabaseUri("schemabroken", &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // RelBroken is last, so the build gets through everything before it and then fails.
    EXPECT_THROW(ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema),
                 EngineError);
    // A fresh connection, since createSchema took the first one.
    auto c = PgConnection::open(uri);
    // No table in the public schema: whatever the failed build had made was undone with it.
    EXPECT_EQ(c->exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'")
                  .rows[0][0]
                  .toLongLong(),
              0);
    try {
        // c is moved in and gone after this; the later builds open connections of their own.
        ServerDatabase::open(std::move(c));
        ADD_FAILURE() << "opened a database without a catalogue";
    } catch (const EngineError& e) {
        // Without a catalogue the database is not taken as one of the engine's.
        EXPECT_EQ(e.code(), dao::errNotADatabase);
    }
    // An empty database takes the schema; one that holds it already is refused.
    auto built = ServerDatabase::createSchema(PgConnection::open(uri), clinicSchema());
    try {
        ServerDatabase::createSchema(PgConnection::open(uri), clinicSchema());
        ADD_FAILURE() << "built the schema twice";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errDatabaseExists);
    }
}

// A list sorted on an index's columns (ascending, or all descending) is read in index
// order: the Null-first order the engine asks for is the indexes' own, so the server does
// not sort the whole table before the first row.
TEST(ServerSchema, IndexesServeTheOrderOfLists)
{
    QString why;
    auto server = test::serverWithSchema(clinicSchema(), &why);
    if (!server)
        GTEST_SKIP() << why.toStdString();
    // database() gives the engine database; its server() connection is the one EXPLAIN runs on.
    EngineDatabase& db = server->database();
    PgConnection& c = db.server()->connection();
    // With sequential scans off the planner picks an index whenever one fits, so a Sort node left
    // in the plan means no index gives the order asked, not just that the table was small enough
    // to sort.
    c.exec(QStringLiteral("SET enable_seqscan = off"));
    // IdxDrug read forward, then backward for the all-descending order; IdxId serves the order on
    // FdsId.
    for (const char* jet : {"SELECT * FROM TbVisitDrug ORDER BY FdxReferenceVisit, FdxReferenceDrug",
                            "SELECT * FROM TbVisitDrug ORDER BY FdxReferenceVisit DESC, "
                            "FdxReferenceDrug DESC",
                            "SELECT * FROM TbPatient ORDER BY FdsId"}) {
        SCOPED_TRACE(jet);
        QStringList plan;
        // translate turns the Jet statement into the server's SQL; EXPLAIN gives one text row per
        // plan line.
        for (const QVariantList& row : c.exec("EXPLAIN " + db.translate(jet)).rows)
            plan << row.value(0).toString();
        EXPECT_FALSE(plan.join(u'\n').contains(QLatin1String("Sort"))) << plan.join(u'\n').toStdString();
    }
}

// A list on a server comes in chunks through a cursor on a second connection: every row
// arrives once and in order across chunks, a write on the main connection goes on while
// a list is half read, and a second list at the same time is read whole.
TEST(ServerLists, ComeInChunksAndLeaveTheConnectionFree)
{
    QString why;
    auto server = test::serverWithSchema(clinicSchema(), &why);
    if (!server)
        GTEST_SKIP() << why.toStdString();
    EngineDatabase& db = server->database();
    // 450 patients in one transaction; ids are padded to four digits, P-0000 to P-0449, so text
    // order is number order.
    db.transaction([&] {
        for (int i = 0; i < 450; ++i)
            db.execute("INSERT INTO TbPatient (FdsId) VALUES (:id)",
                       {{"id", QStringLiteral("P-%1").arg(i, 4, 10, QChar('0'))}});
    });
    // Reads at most `most` values, fewer when the list ends.
    const auto ids = [](EngineStatement& st, int most) {
        QStringList out;
        while (out.size() < most && st.next())
            out.append(st.value(0).toString());
        return out;
    };
    EngineStatement first = db.prepare("SELECT FdsId FROM TbPatient ORDER BY FdsId");
    // The first list is left open after 10 rows, its cursor still holding the rest.
    QStringList read = ids(first, 10);
    // Written on the main connection while the first list's cursor is open.
    db.execute("INSERT INTO TbPatient (FdsId) VALUES ('P-9999')");
    EngineStatement second = db.prepare("SELECT FdsId FROM TbPatient ORDER BY FdsId");
    // The 450 plus P-9999.
    EXPECT_EQ(ids(second, 1000).size(), 451); // read whole, after the insert
    read += ids(first, 1000);
    // 10 plus 440: P-9999, written after the first list opened, is not in it.
    ASSERT_EQ(read.size(), 450); // the list as it was when it was opened
    for (int i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], QStringLiteral("P-%1").arg(i, 4, 10, QChar('0')));
    // Nothing left once all 450 are read.
    EXPECT_FALSE(first.next());
    // The reader is free again: a new list, whole and up to date.
    EngineStatement third = db.prepare("SELECT FdsId FROM TbPatient ORDER BY FdsId");
    EXPECT_EQ(ids(third, 1000).size(), 451);

    // Closed, the database keeps no session on the server, the reader's included; a
    // database opened and closed at once leaves none either.
    const QString name =
        db.server()->connection().exec("SELECT current_database()").rows[0][0].toString();
    // Counts Tenrod sessions on the database through a connection of its own to the postgres
    // database.
    const auto sessions = [&] {
        auto watcher = PgConnection::open(test::pgDatabaseUri("postgres", &why));
        return watcher
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND "
                   "application_name = 'Tenrod'",
                   {name})
            .rows[0][0]
            .toInt();
    };
    // Two: the main connection and the one lists are read through.
    EXPECT_EQ(sessions(), 2);
    // The statements are let go before closing.
    first = EngineStatement();
    second = EngineStatement();
    third = EngineStatement();
    // A session's end shows in the server's view a moment after the client left (longer
    // on a loaded machine: the wait ends as soon as it shows).
    const auto noneLeft = [&] {
        // Asks up to 500 times, 40 ms apart, about 20 s in all.
        for (int i = 0; i < 500 && sessions() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return sessions() == 0;
    };
    db.close();
    EXPECT_TRUE(noneLeft());
    // Opened and closed at once; noneLeft must find no session after it either.
    auto again = dbEngine().openDatabase(test::pgDatabaseUri(name, &why));
    again->close();
    EXPECT_TRUE(noneLeft());
}

// Two sessions interleaved as two clerks' saves are: one writes a detail and commits a
// moment later while the other deletes its master or rekeys it. Whatever the order, the
// relation holds when both are done; the session that would break it is refused with the
// file's code, and a repeatable-read transaction, whose snapshot would miss the other's
// detail, may not delete a master at all.
TEST(ServerSchema, RelationsHoldUnderConcurrentSessions)
{
    QString why;
    const QString uri = test::pgDatabaseUri("schemaconcurrent", &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ServerDatabase::createSchema(PgConnection::createDatabase(uri), clinicSchema());
    // Two engine databases on one server database: two sessions, like two workstations.
    auto a = dbEngine().openDatabase(uri);
    auto b = dbEngine().openDatabase(uri);
    const auto key = [](EngineDatabase& db, const QString& sql) {
        db.execute(sql);
        // lastInsertId gives the key the counter drew for the row just written.
        return db.lastInsertId();
    };
    // Counts through a, whatever session wrote the rows.
    const auto count = [&](const QString& sql) {
        EngineStatement st = a->prepare(sql);
        return st.next() ? st.value(0).toLongLong() : -1;
    };
    // Runs b's statement in a thread of its own: the code it is refused with (0 when it
    // goes through), once a's transaction ends after it has started waiting.
    const auto meanwhile = [&](EngineDatabase& other, const QString& sql,
                               const std::function<void()>& end) {
        // -1 while the other statement has not ended, 0 when it went through, otherwise the code
        // it was refused with.
        std::atomic<int> code = -1;
        std::thread t([&] {
            try {
                other.execute(sql);
                code = 0;
            } catch (const EngineError& e) {
                code = e.code();
            }
        });
        // 400 ms for the thread to reach the other session's locks; a code still -1 then is taken
        // as the statement waiting on them.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const bool waited = code == -1;
        // The commit that frees the waiting statement.
        end();
        t.join();
        EXPECT_TRUE(waited) << sql.toStdString() << " did not wait for the other session";
        return code.load();
    };
    // Visits whose non-null patient key finds no patient, plus drug lines whose drug is missing;
    // either is a broken relation.
    const auto orphans = [&] {
        return count("SELECT Count(*) FROM TbVisit AS v WHERE v.FdxReferencePatient IS NOT NULL "
                     "AND NOT EXISTS (SELECT 1 FROM TbPatient AS p WHERE p.FdxReference = "
                     "v.FdxReferencePatient)") +
               count("SELECT Count(*) FROM TbVisitDrug AS l WHERE NOT EXISTS (SELECT 1 FROM "
                     "TbDrug AS d WHERE d.FdxReference = l.FdxReferenceDrug)");
    };
    // The rows each case works on: one patient, its visit, one drug.
    const qint64 patient = key(*a, "INSERT INTO TbPatient (FdsId) VALUES ('P-337')");
    const qint64 visit = key(
        *a, QStringLiteral("INSERT INTO TbVisit (FdxReferencePatient) VALUES (%1)").arg(patient));
    const qint64 drug = key(*a, "INSERT INTO TbDrug (FdsName) VALUES ('AZT')");

    // A detail written first: the refused delete waits for it and then sees it.
    a->beginTrans();
    // Uncommitted in a: a line of the visit with the drug. b's delete of that drug waits on it,
    // then sees it once a commits and is refused.
    a->execute(QStringLiteral("INSERT INTO TbVisitDrug (FdxReferenceVisit, FdxReferenceDrug) "
                              "VALUES (%1, %2)")
                   .arg(visit)
                   .arg(drug));
    EXPECT_EQ(meanwhile(*b, QStringLiteral("DELETE FROM TbDrug WHERE FdxReference = %1").arg(drug),
                        [&] { a->commitTrans(); }),
              dao::errDetailsExist);
    // A second drug; a then moves every line to it inside a transaction, and b's rekey of that
    // drug to 900 waits and is refused the same way.
    const qint64 other = key(*a, "INSERT INTO TbDrug (FdsName) VALUES ('3TC')");
    a->beginTrans();
    a->execute(QStringLiteral("UPDATE TbVisitDrug SET FdxReferenceDrug = %1").arg(other));
    EXPECT_EQ(meanwhile(*b,
                        QStringLiteral("UPDATE TbDrug SET FdxReference = 900 WHERE FdxReference = "
                                       "%1")
                            .arg(other),
                        [&] { a->commitTrans(); }),
              dao::errDetailsExist);

    // A cascade takes the detail written meanwhile with the master.
    a->beginTrans();
    // An uncommitted visit of the patient; b's delete waits, then goes through, and the cascade
    // takes this visit along with the first one, leaving none.
    a->execute(
        QStringLiteral("INSERT INTO TbVisit (FdxReferencePatient) VALUES (%1)").arg(patient));
    EXPECT_EQ(
        meanwhile(*b, QStringLiteral("DELETE FROM TbPatient WHERE FdxReference = %1").arg(patient),
                  [&] { a->commitTrans(); }),
        0);
    EXPECT_EQ(count("SELECT Count(*) FROM TbVisit"), 0);

    // The master deleted first: the detail's check waits for the delete and is refused.
    b->beginTrans();
    // b deletes the first drug and holds its transaction open; a's line naming that drug waits,
    // then finds it gone.
    b->execute(QStringLiteral("DELETE FROM TbDrug WHERE FdxReference = %1").arg(drug));
    EXPECT_EQ(
        meanwhile(
            *a, QStringLiteral("INSERT INTO TbVisitDrug (FdxReferenceDrug) VALUES (%1)").arg(drug),
            [&] { b->commitTrans(); }),
        dao::errMasterMissing);
    EXPECT_EQ(orphans(), 0);

    // Straight on b's server connection, outside the engine's own transactions.
    PgConnection& c = b->server()->connection();
    c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
    // A repeatable-read snapshot could miss a line another session has just written, so a master
    // delete in it is refused; the rollback ends the failed transaction.
    EXPECT_THROW(c.exec("DELETE FROM \"TbDrug\""), EngineError);
    c.exec("ROLLBACK");
    // The second drug is left; the first went with the earlier delete.
    EXPECT_EQ(count("SELECT Count(*) FROM TbDrug"), 1);
}
