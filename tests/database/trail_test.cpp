// The audit trail and the row stamps of a file: written by the file itself with the login
// of the operating system, as the server writes its own, read only through Tenrod, kept
// by compaction, and added to a file made before the trail.
#include "database/engine.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

using namespace tenrod;

namespace {

// Each test gets a fresh plain file with two tables. TbVisit has a single auto-increment key and
// one field of each column type whose trail text is checked. TbCode has a two-field key, so its
// record names join both values with "|".
class FileTrail : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = test::freshFolder("trail") + "/site.tenrod";
        db = dbEngine().createDatabase(path, QString(), 0); // plain: the test reads it raw
        db->createTableDef(
            {.name = "TbVisit",
             .fields = {{.name = "FdxReference",
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = "FdsNote", .type = ColumnType::Text, .size = 50},
                        {.name = "FddDate", .type = ColumnType::Date},
                        {.name = "FdbPregnant", .type = ColumnType::Boolean},
                        {.name = "FdfWeight", .type = ColumnType::Double},
                        {.name = "FdfHeight", .type = ColumnType::Single},
                        {.name = "FdcFee", .type = ColumnType::Currency},
                        {.name = "FdmPhoto", .type = ColumnType::LongBinary}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true}}});
        db->createTableDef(
            {.name = "TbCode",
             .fields = {{.name = "FdsList", .type = ColumnType::Text, .size = 10},
                        {.name = "FdnCode", .type = ColumnType::Integer},
                        {.name = "FdsLabel", .type = ColumnType::Text, .size = 50}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdsList", "FdnCode"},
                          .primary = true,
                          .unique = true}}});
    }

    // The trail, oldest first, as "action table record field old new".
    QStringList lines()
    {
        QStringList out;
        // Columns 3 to 8 of each line are action, table, record, field, old and new. The leading
        // columns are dropped so the expected strings do not depend on the clock. A null value
        // becomes an empty string, so an insert shows two spaces between the field and its new
        // value.
        db->forEachTrailLine([&](const TrailLine& l) {
            out.append(QStringList{l[3].toString(), l[4].toString(), l[5].toString(),
                                   l[6].toString(), l[7].toString(), l[8].toString()}
                           .join(' '));
        });
        return out;
    }
    QStringList stamps()
    {
        QStringList out;
        // Each stamp is reduced to table, record and version, as in "TbCode WHO|2 2".
        db->forEachRowStamp([&](const StampLine& s) {
            out.append(QStringList{s[0].toString(), s[1].toString(), s[2].toString()}.join(' '));
        });
        return out;
    }

    QString path;
    std::unique_ptr<EngineDatabase> db;
};

// Runs trusted SQL on the plain file outside the engine.
void rawSql(const QString& path, const QString& sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The error text is copied before sqlite3_free releases it. The connection is closed before
    // the final assert, so a failing statement does not leave the file open.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

} // namespace

TEST_F(FileTrail, EachWriteLeavesALineAFieldAndAStampARowInTheServersWords)
{
    db->execute("INSERT INTO TbVisit (FdsNote, FddDate, FdbPregnant, FdfWeight, FdfHeight, "
                "FdcFee) VALUES ('first', #2024-03-05 10:15:00#, True, 100000, 1.7, 12.5)");
    // An insert writes one line for each field that has a value, with an empty old value. FdmPhoto
    // was not given, so it has no line. The date is written in ISO form and the currency with four
    // decimals.
    EXPECT_EQ(lines(), QStringList({"insert TbVisit 1 FdxReference  1",
                                    "insert TbVisit 1 FdsNote  first",
                                    "insert TbVisit 1 FddDate  2024-03-05T10:15:00",
                                    "insert TbVisit 1 FdbPregnant  true",
                                    "insert TbVisit 1 FdfWeight  100000",
                                    "insert TbVisit 1 FdfHeight  1.7",
                                    "insert TbVisit 1 FdcFee  12.5000"}));
    // A single-field key names its record by the key value as text, here "1".
    const std::optional<RowStamp> made = db->rowStamp("TbVisit", "1");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->version, 1);
    EXPECT_FALSE(made->createdBy.isEmpty());
    EXPECT_EQ(made->modifiedBy, made->createdBy);
    // The creation time is UTC and must fall within a minute of now.
    EXPECT_LE(std::abs(made->createdAt.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Only what changed is written; the stamp counts every save.
    db->execute("UPDATE TbVisit SET FdsNote = 'second', FdfWeight = 0.1, FdbPregnant = False, "
                "FdcFee = Null");
    // The first update gave four lines; setting FdcFee to Null leaves its new value empty. These
    // values check the number text: a Double of 1e20 is written "1e+20" and a Single of 0.00001 is
    // written "1e-05".
    db->execute("UPDATE TbVisit SET FdfWeight = 1e20, FdfHeight = 0.00001");
    // mid(7) skips the seven insert lines.
    EXPECT_EQ(lines().mid(7), QStringList({"update TbVisit 1 FdsNote first second",
                                           "update TbVisit 1 FdbPregnant true false",
                                           "update TbVisit 1 FdfWeight 100000 0.1",
                                           "update TbVisit 1 FdcFee 12.5000 ",
                                           "update TbVisit 1 FdfWeight 0.1 1e+20",
                                           "update TbVisit 1 FdfHeight 1.7 1e-05"}));
    // The version is 1 at insert and grows by one per saving statement: 1 + 2 = 3.
    EXPECT_EQ(db->rowStamp("TbVisit", "1")->version, 3);

    // A key of two fields names the record with both; a changed key moves the stamp.
    db->execute("INSERT INTO TbCode VALUES ('WHO', 1, 'Stage 1')");
    // Changing FdnCode renames the record from "WHO|1" to "WHO|2". The stamp moves with it and
    // counts two saves; stamps come back ordered by table.
    db->execute("UPDATE TbCode SET FdnCode = 2");
    EXPECT_EQ(stamps(), QStringList({"TbCode WHO|2 2", "TbVisit 1 3"}));
    // A delete writes one line for each field that had a value, with the new value empty, and
    // removes the row's stamp.
    db->execute("DELETE FROM TbVisit");
    EXPECT_EQ(lines().last(), "delete TbVisit 1 FdfHeight 1e-05 ");
    EXPECT_EQ(stamps(), QStringList({"TbCode WHO|2 2"}));
    EXPECT_FALSE(db->rowStamp("TbVisit", "1"));
}

// Both trail tables refuse every statement, whatever the casing of the table name, and also under
// the "DELETE *" form.
TEST_F(FileTrail, NoStatementWritesTheTrail)
{
    db->execute("INSERT INTO TbCode VALUES ('WHO', 1, 'Stage 1')");
    const QStringList before = lines();
    const QStringList stamped = stamps();
    for (const char* sql : {
             "DELETE FROM tenrod_audit",
             "DELETE * FROM tenrod_audit",
             "UPDATE tenrod_audit SET role = 'nobody'",
             "INSERT INTO tenrod_audit (at, role, action, table_name) VALUES ('x', 'y', "
             "'insert', 'TbCode')",
             "UPDATE Tenrod_Row_Stamps SET version = 9",
             "DELETE FROM tenrod_row_stamps",
         }) {
        try {
            db->execute(QString::fromLatin1(sql));
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const EngineError& e) {
            // The refusal must be errReadOnly, not some other error.
            EXPECT_EQ(e.code(), dao::errReadOnly) << sql;
        }
    }
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(stamps(), stamped);
    // Only a copy, which suspends the file's own writing, writes lines.
    EXPECT_THROW(db->appendTrail({{99, "2020-01-01 00:00:00.000000", "x", "insert", "TbCode",
                                   QVariant(), QVariant(), QVariant(), QVariant()}}),
                 EngineError);
    // While the trail is suspended, the insert of WHO 2 leaves neither a line nor a stamp.
    // appendTrail stores the given line as is; its four nulls show as four trailing spaces.
    db->suspendTrail(true);
    db->execute("INSERT INTO TbCode VALUES ('WHO', 2, 'Stage 2')");
    db->appendTrail({{99, "2020-01-01 00:00:00.000000", "x", "insert", "TbCode", QVariant(),
                      QVariant(), QVariant(), QVariant()}});
    db->suspendTrail(false);
    EXPECT_EQ(lines(), before + QStringList{"insert TbCode    "});
    EXPECT_EQ(stamps(), stamped);
}

// The file is closed before compaction copies it. The compacted copy then replaces the original,
// so the reopen reads the copy.
TEST_F(FileTrail, ChangedTablesCompactionAndOlderFilesKeepItWhole)
{
    db->execute("INSERT INTO TbCode VALUES ('WHO', 1, 'Stage 1')");
    // A new field is written from its first change; a rebuilt table keeps its triggers.
    db->tableDef("TbCode")->appendField({.name = "FdsShort", .type = ColumnType::Text, .size = 5});
    db->execute("UPDATE TbCode SET FdsShort = 'S1'");
    // Widening FdsLabel rebuilds the table. The update that follows still writes a line, which
    // shows the triggers came back.
    db->tableDef("TbCode")->alterFields(
        {{.field = "FdsLabel",
          .spec = EngineFieldSpec{.name = "FdsLabel", .type = ColumnType::Text, .size = 80}}});
    db->execute("UPDATE TbCode SET FdsLabel = 'Stage one'");
    const QStringList written = lines();
    EXPECT_EQ(written.mid(3), QStringList({"update TbCode WHO|1 FdsShort  S1",
                                           "update TbCode WHO|1 FdsLabel Stage 1 Stage one"}));
    db.reset();

    const QString compacted = path + ".compact";
    dbEngine().compactDatabase(path, compacted, QString(), 0);
    QFile::remove(path);
    QFile::rename(compacted, path);
    db = dbEngine().openDatabase(path, false);
    EXPECT_EQ(lines(), written);
    // Version 3 is the insert plus the two updates.
    EXPECT_EQ(stamps(), QStringList{"TbCode WHO|1 3"});
    db.reset();

    // A file made before the trail: opened for writing, it gains it; its rows have no
    // stamp until they change.
    rawSql(path, "DROP TABLE tenrod_audit; DROP TABLE tenrod_row_stamps;");
    // Opened with the third argument true, the file does not gain the trail. Opened again without
    // it, it does, starting with no lines.
    db = dbEngine().openDatabase(path, false, true);
    EXPECT_FALSE(db->canReadTrail());
    db.reset();
    db = dbEngine().openDatabase(path, false);
    EXPECT_TRUE(db->canReadTrail());
    EXPECT_EQ(lines(), QStringList());
    // The row had no stamp, so its first change creates one at version 1. The old value S1 is
    // still taken from the row itself.
    db->execute("UPDATE TbCode SET FdsShort = 'I'");
    EXPECT_EQ(lines(), QStringList{"update TbCode WHO|1 FdsShort S1 I"});
    EXPECT_EQ(stamps(), QStringList{"TbCode WHO|1 1"});
    db.reset();

    // A trail trigger that does something else is made again before anything fires it;
    // one for a table the catalogue does not have is not Tenrod's.
    rawSql(path, "DROP TRIGGER \"aud|TbCode|upd\"; CREATE TRIGGER \"aud|TbCode|upd\" AFTER "
                 "UPDATE ON TbCode BEGIN DELETE FROM tenrod_audit; END;");
    // Opening recreates the altered trigger. The update therefore adds a line instead of emptying
    // the trail: the earlier "S1 I" line plus this one makes 2.
    db = dbEngine().openDatabase(path, false);
    db->execute("UPDATE TbCode SET FdsShort = 'II'");
    EXPECT_EQ(lines().size(), 2);
    db.reset();
    // SQLite drops a table's triggers with the table, so this leaves no trigger behind. The one
    // opening must refuse is created next, on TbCode, under a name for a table the catalogue
    // lacks.
    rawSql(path, "CREATE TABLE other (x); CREATE TRIGGER \"aud|TbOther|ins\" AFTER INSERT ON "
                 "other BEGIN SELECT 1; END; DROP TABLE other;");
    rawSql(path, "CREATE TRIGGER \"aud|TbOther|ins\" AFTER INSERT ON TbCode BEGIN SELECT 1; END;");
    try {
        // Opening fails with errNotADatabase, and the message names the trigger.
        dbEngine().openDatabase(path, false);
        ADD_FAILURE() << "a foreign trigger was accepted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errNotADatabase);
        EXPECT_TRUE(e.message().contains("aud|TbOther|ins")) << e.message().toStdString();
    }
}
