// Changes of a table's fields made as one change: a new order, or a batch of additions,
// changes and deletions that copies the rows once at most (none where SQLite adds the
// new columns in place) and is made whole or not at all.
#include "database/engine.h"
#include "support/queryrows.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace tenrod;

namespace {

// Collects the names of the table definition's fields in their current order, so that a test can
// compare a whole field order with one list.
QStringList fieldNames(const EngineTableDef& table)
{
    QStringList names;
    for (const EngineField& f : table.fields())
        names.append(f.name());
    return names;
}

// Runs f and returns the code of the EngineError it throws, or 0 when it returns normally; any
// other exception passes through to the caller.
int codeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EngineError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

// Builds a master table and a detail table linked by a relation, reorders the detail table's
// fields, then reopens the file to check that the order, rules, default, rows, unique index,
// relation and key counter all survived.
TEST(EngineFieldOrder, ReordersKeepingRowsRulesIndexesAndRelations)
{
    const QString path = test::freshFolder("order") + "/site.tenrod";
    {
        auto db = dbEngine().createDatabase(path, connectText("pw"));
        // One auto-increment key spec is shared by both tables, so TbCity's first row gets key 1,
        // which the person rows refer to.
        const EngineFieldSpec key{
            .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
        db->createTableDef(
            {.name = "TbCity",
             .fields = {key, {.name = "FdsName", .type = ColumnType::Text, .size = 20}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true}}});
        db->createTableDef(
            {.name = "TbPerson",
             .fields = {key,
                        {.name = "FdxReferenceCity", .type = ColumnType::Long},
                        {.name = "FdsName", .type = ColumnType::Text, .size = 20, .required = true},
                        {.name = "FdnGender",
                         .type = ColumnType::Byte,
                         .validationRule = "0 OR 1 OR 99",
                         .validationText = "Gender is a Small Integer Field.",
                         .defaultValue = "99",
                         .required = true}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true},
                         {.name = "IdxName", .fields = {"FdsName"}, .unique = true}}});
        // TbCity is the master side and TbPerson.FdxReferenceCity the foreign side; the checks
        // near the end rely on this for errMasterMissing and errDetailsExist.
        db->createRelation(
            {.name = "TbCityTbPerson",
             .table = "TbCity",
             .foreignTable = "TbPerson",
             .fields = {{.name = "FdxReference", .foreignName = "FdxReferenceCity"}}});
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
        db->execute(
            "INSERT INTO TbPerson (FdxReferenceCity, FdsName, FdnGender) VALUES (1, 'Ann', 1)");
        // Bob omits FdnGender, so he takes its default 99, which is checked after reopening.
        db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Bob')");

        EngineTableDef person = *db->tableDef("TbPerson");
        // The list spells "fdngender" in lower case, yet the order that results keeps the stored
        // spelling "FdnGender", so names are matched without regard to case.
        person.setFieldOrder({"FdsName", "fdngender", "FdxReference", "FdxReferenceCity"});
        EXPECT_EQ(fieldNames(person),
                  QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
        // Ordinal positions count from zero: FdnGender is now the second field, so its position is
        // 1.
        EXPECT_EQ(person.field("FdnGender")->ordinalPosition(), 1);

        // A list that is not the table's fields each once is refused; nothing changes.
        for (const QStringList& wrong :
             {QStringList{"FdsName", "FdnGender", "FdxReference"},
              QStringList{"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity", "FdnAge"},
              QStringList{"FdsName", "FdsName", "FdxReference", "FdxReferenceCity"}}) {
            // The three lists are one field short, one unknown field too many, and a duplicate
            // with a field missing; each must throw a non-zero code and leave the order set above.
            EXPECT_NE(codeOf([&] { person.setFieldOrder(wrong); }), 0)
                << qPrintable(wrong.join(","));
            EXPECT_EQ(fieldNames(person),
                      QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
        }
    }
    // The inner scope has closed the first handle, so this open reads the new order back from the
    // file, not from memory.
    auto db = dbEngine().openDatabase(path, false, false, connectText("pw"));
    EXPECT_EQ(db->integrityCheck(), "ok");
    EngineTableDef person = *db->tableDef("TbPerson");
    EXPECT_EQ(fieldNames(person),
              QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
    EXPECT_EQ(person.field("FdnGender")->validationRule(), "0 OR 1 OR 99");
    EXPECT_EQ(person.field("FdnGender")->defaultValue(), "99");
    // SELECT * returns columns in the new order: FdsName, FdnGender, FdxReference,
    // FdxReferenceCity.
    auto st = db->prepare("SELECT * FROM TbPerson ORDER BY FdxReference");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.column(0).name, "FdsName");
    EXPECT_EQ(st.value(0).toString(), "Ann");
    EXPECT_EQ(st.value(1).toInt(), 1);
    ASSERT_TRUE(st.next());
    // For Bob, column 1 is FdnGender with its default 99, and column 2 is his key 2.
    EXPECT_EQ(st.value(1).toInt(), 99);
    EXPECT_EQ(st.value(2).toInt(), 2);

    // The rule, the unique index, the relation and the key counter hold as before.
    EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbPerson SET FdnGender = 5"); }),
              dao::errValidationRule);
    // A second 'Ann' breaks the unique IdxName index.
    EXPECT_EQ(codeOf([&] {
                  db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Ann')");
              }),
              dao::errKeyViolation);
    // No TbCity row has key 7, so the relation refuses the detail row.
    EXPECT_EQ(codeOf([&] {
                  db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (7, 'Cy')");
              }),
              dao::errMasterMissing);
    // Lyon still has persons referring to it, so it cannot be deleted.
    EXPECT_EQ(codeOf([&] { db->execute("DELETE FROM TbCity"); }), dao::errDetailsExist);
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Cy')");
    // Two persons were inserted before, so key 3 shows the auto-increment counter carried on after
    // the table was reordered.
    EXPECT_EQ(db->lastInsertId(), 3);
}

namespace {

// 400 rows are enough for the write counts to tell a copy of the table (at least kRows rows
// written) from a change made in place (fewer).
constexpr int kRows = 400;

// Each test gets one TbCity row and kRows TbVisit rows that all refer to it; tests call SetUp
// again to recreate the tables and rows before another case.
class EngineAlterFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = test::freshFolder("alter") + "/site.tenrod";
        db = dbEngine().createDatabase(path, connectText("pw"));
        db->createTableDef({.name = "TbCity",
                            .fields = {{.name = "FdxReference",
                                        .type = ColumnType::Long,
                                        .attributes = dao::dbAutoIncrField},
                                       {.name = "FdsName", .type = ColumnType::Text, .size = 20}},
                            .indexes = {{.name = "IdxPrimary",
                                         .fields = {"FdxReference"},
                                         .primary = true,
                                         .unique = true}}});
        db->createTableDef({.name = "TbVisit",
                            .fields = {{.name = "FdxReference",
                                        .type = ColumnType::Long,
                                        .attributes = dao::dbAutoIncrField},
                                       {.name = "FdxReferenceCity", .type = ColumnType::Long},
                                       {.name = "FdnAgeYear", .type = ColumnType::Integer},
                                       {.name = "FdnType",
                                        .type = ColumnType::Byte,
                                        .validationRule = "0 OR 1 OR 2 OR 3",
                                        .defaultValue = "0",
                                        .required = true}},
                            .indexes = {{.name = "IdxPrimary",
                                         .fields = {"FdxReference"},
                                         .primary = true,
                                         .unique = true},
                                        {.name = "IdxCity", .fields = {"FdxReferenceCity"}}}});
        db->createRelation(
            {.name = "TbCityTbVisit",
             .table = "TbCity",
             .foreignTable = "TbVisit",
             .fields = {{.name = "FdxReference", .foreignName = "FdxReferenceCity"}}});
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
        // All inserts run in one transaction through one prepared statement, which is reset after
        // each row so it can be bound and run again.
        db->transaction([&] {
            EngineStatement st = db->prepare(
                "INSERT INTO TbVisit (FdxReferenceCity, FdnAgeYear, FdnType) VALUES (1, :age, "
                ":type)");
            for (int i = 0; i < kRows; ++i) {
                // Every seventh row (i = 0, 7, 14, …) gets a null age, 58 rows in all; the other
                // ages are i % 90, so the largest is 89.
                st.bind("age", i % 7 == 0 ? QVariant() : QVariant(i % 90));
                // i % 4 gives exactly 100 rows of each type from 0 to 3, the counts checked after
                // the rename to FdnKind.
                st.bind("type", i % 4);
                st.execute();
                st.reset();
            }
        });
    }

    // The rows SQLite wrote while `work` ran: a copy of the table writes every row once.
    int rowsWritten(const std::function<void()>& work)
    {
        // SQLite's total_changes() counts the rows changed on this connection so far, so the
        // difference from before to after is the number of rows that work wrote.
        const auto total = [&] {
            EngineStatement st = db->prepare("SELECT total_changes()");
            st.next();
            return st.value(0).toInt();
        };
        const int before = total();
        work();
        return total() - before;
    }

    // Returns the table's root page from sqlite_master, or -1 when no row is found; the tests take
    // an unchanged page as the sign that the table was not rebuilt.
    int rootPage()
    {
        EngineStatement st =
            db->prepare("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = "
                        "'TbVisit'");
        return st.next() ? st.value(0).toInt() : -1;
    }

    // Returns each result row as one string whose values are joined by '|', as in "400|0|0".
    QStringList rows(const QString& sql) { return test::queryRows(*db, sql); }

    QString path;
    std::unique_ptr<EngineDatabase> db;
};

} // namespace

// New fields at the end whose existing rows simply take the default are added where the
// table lies; any other batch copies the rows once.
TEST_F(EngineAlterFields, AddsAtTheEndInPlaceOrCopiesTheRowsOnce)
{
    // One batch of field changes, its label for the trace, and whether the batch is expected to
    // leave the table where it lies.
    struct Case
    {
        const char* what;
        QList<EngineFieldChange> changes;
        bool inPlace;
    };
    const EngineFieldSpec who{.name = "FdnWho",
                              .type = ColumnType::Byte,
                              .validationRule = "0 OR 1 OR 2 OR 3 OR 4",
                              .defaultValue = "0",
                              .required = true};
    const EngineFieldSpec date{.name = "FddAgeDate", .type = ColumnType::Date};
    const EngineFieldSpec active{
        .name = "FdbActive", .type = ColumnType::Boolean, .defaultValue = "Yes", .required = true};
    const EngineFieldSpec group{.name = "FdsGroup", .type = ColumnType::Text, .size = 15};
    // The same date field placed at position 2 instead of at the end, which the test expects to
    // force a copy.
    EngineFieldSpec middle = date;
    middle.ordinalPosition = 2;
    // The same date field with Now() as its default, which is worked out at insert time, so the
    // test expects a copy rather than an in-place addition.
    EngineFieldSpec now = date;
    now.defaultValue = "Now()";
    const QList<Case> cases = {
        {"four kinds of field at the end",
         {{.spec = who}, {.spec = date}, {.spec = active}, {.spec = group}},
         true},
        {"one in the middle", {{.spec = who}, {.spec = middle}, {.spec = active}}, false},
        {"a default computed at insert time", {{.spec = who}, {.spec = now}}, false},
        {"a deletion", {{.spec = who}, {.field = "FdnAgeYear"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from a freshly built TbVisit with kRows rows.
        SetUp();
        const int page = rootPage();
        const int written = rowsWritten([&] { db->tableDef("TbVisit")->alterFields(c.changes); });
        // The root page stays the same exactly when the case is expected in place.
        EXPECT_EQ(rootPage() == page, c.inPlace);
        // In place writes fewer than kRows rows; a copy writes every row once, so from kRows up
        // to, but not including, twice that.
        if (c.inPlace)
            EXPECT_LT(written, kRows);
        else
            EXPECT_TRUE(written >= kRows && written < 2 * kRows) << written;
        // Every case adds FdnWho, so every row must hold its default 0: count 400, minimum 0,
        // maximum 0.
        EXPECT_EQ(rows("SELECT count(*), min(FdnWho), max(FdnWho) FROM TbVisit"),
                  QStringList{QStringLiteral("%1|0|0").arg(kRows)});
        // The rules of the new field hold from now on, like those of the old ones.
        EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbVisit SET FdnWho = 5"); }),
                  dao::errValidationRule);
        // The old field's rule must still hold after the table was rebuilt or extended.
        EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbVisit SET FdnType = 7"); }),
                  dao::errValidationRule);
        EXPECT_EQ(db->integrityCheck(), "ok");
    }
    // The in-place columns hold their defaults and read back with their types.
    SetUp();
    // Three fields at the end with plain defaults, which the first case showed are added in place.
    db->tableDef("TbVisit")->alterFields({{.spec = active}, {.spec = group}, {.spec = date}});
    // DISTINCT collapses all 400 rows into one line: the "Yes" default reads back as true, and the
    // text and date fields are null.
    EXPECT_EQ(rows("SELECT DISTINCT FdbActive, FdsGroup, FddAgeDate FROM TbVisit"),
              QStringList{"true|null|null"});
    // Sixteen characters exceed FdsGroup's size of 15.
    EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbVisit SET FdsGroup = '0123456789ABCDEF'"); }),
              dao::errFieldTooSmall);
}

// Deletions, additions, a rename with new rules and a move in one batch give the table
// that the same changes made one by one give, with one copy of the rows.
TEST_F(EngineAlterFields, BatchGivesWhatTheChangesOneByOneGive)
{
    // The batch deletes FdnAgeYear, adds FdnAge at position 1, renames FdnType to FdnKind with a
    // new rule and default, and moves FdxReferenceCity to position 3, giving FdxReference, FdnAge,
    // FdnKind, FdxReferenceCity.
    const QList<EngineFieldChange> changes = {
        {.field = "FdnAgeYear"},
        {.spec = EngineFieldSpec{.name = "FdnAge",
                                 .type = ColumnType::Byte,
                                 .ordinalPosition = 1,
                                 .validationRule = "NULL OR BETWEEN 1 AND 99"}},
        {.field = "FdnType",
         .spec = EngineFieldSpec{.name = "FdnKind",
                                 .type = ColumnType::Byte,
                                 .validationRule = "0 OR 1 OR 2 OR 3 OR 99",
                                 .defaultValue = "99",
                                 .required = true}},
        {.field = "FdxReferenceCity",
         .spec = EngineFieldSpec{.name = "FdxReferenceCity",
                                 .type = ColumnType::Long,
                                 .ordinalPosition = 3}},
    };
    // Describes the table as its field names, then name:rule:default for each field, then every
    // row, so two tables compare as one list.
    const auto describe = [&] {
        QStringList out = fieldNames(*db->tableDef("TbVisit"));
        for (const EngineField& f : db->tableDef("TbVisit")->fields())
            out << f.name() + ":" + f.validationRule() + ":" + f.defaultValue();
        return out + rows("SELECT * FROM TbVisit ORDER BY FdxReference");
    };
    // Each change runs as its own alterFields call on the fixture's table.
    for (const EngineFieldChange& c : changes)
        db->tableDef("TbVisit")->alterFields({c});
    const QStringList oneByOne = describe();
    EXPECT_EQ(fieldNames(*db->tableDef("TbVisit")),
              QStringList({"FdxReference", "FdnAge", "FdnKind", "FdxReferenceCity"}));

    // A fresh table, so that the batch starts from the same rows as the changes made one by one.
    SetUp();
    const int written = rowsWritten([&] { db->tableDef("TbVisit")->alterFields(changes); });
    EXPECT_TRUE(written >= kRows && written < 2 * kRows) << written;
    EXPECT_EQ(describe(), oneByOne);
    // The renamed field keeps its values, the index and the relation their columns.
    EXPECT_EQ(rows("SELECT FdnKind, count(*) FROM TbVisit GROUP BY FdnKind"),
              QStringList({"0|100", "1|100", "2|100", "3|100"}));
    EXPECT_EQ(db->tableDef("TbVisit")->index("IdxCity")->fields(), QStringList{"FdxReferenceCity"});
    // The moved FdxReferenceCity still feeds the relation, so a city key of 9 that does not exist
    // is refused.
    EXPECT_EQ(codeOf([&] { db->execute("INSERT INTO TbVisit (FdxReferenceCity) VALUES (9)"); }),
              dao::errMasterMissing);
}

// Values that would not fit their changed columns are refused, naming the first such
// field in the table's new order; values that fit are kept.
TEST_F(EngineAlterFields, ValuesThatNoLongerFitAreRefusedNamingTheFirstField)
{
    // Adds a ten-character note, and gives row 3 eight characters so that a size of 4 no longer
    // fits.
    db->tableDef("TbVisit")->appendField({.name = "FdsNote", .type = ColumnType::Text, .size = 10});
    db->execute("UPDATE TbVisit SET FdsNote = 'abcdefgh' WHERE FdxReference = 3");
    // Turns FdnAgeYear into a Byte at the given position.
    const auto byte = [](int position) {
        return EngineFieldChange{.field = "FdnAgeYear",
                                 .spec = EngineFieldSpec{.name = "FdnAgeYear",
                                                         .type = ColumnType::Byte,
                                                         .ordinalPosition = position}};
    };
    // Shrinks FdsNote to four characters at the given position.
    const auto shortNote = [](int position) {
        return EngineFieldChange{.field = "FdsNote",
                                 .spec = EngineFieldSpec{.name = "FdsNote",
                                                         .type = ColumnType::Text,
                                                         .size = 4,
                                                         .ordinalPosition = position}};
    };
    struct Case
    {
        const char* what;
        bool ageTooLarge; // one row's age no longer fits a byte
        QList<EngineFieldChange> changes;
        int code;
        const char* field;
    };
    // When both values fail, the field named is the one earlier in the table's new order, not in
    // the batch: with the note at position 4 the age at 2 is named, and with the note moved to
    // position 1 the note is named.
    const QList<Case> cases = {
        {"ages that fit a byte", false, {byte(2)}, 0, ""},
        {"an age too large", true, {byte(2)}, dao::errOverflow, "TbVisit.FdnAgeYear"},
        {"a note too long",
         false,
         {byte(2), shortNote(4)},
         dao::errFieldTooSmall,
         "TbVisit.FdsNote"},
        {"both, the age first",
         true,
         {shortNote(4), byte(2)},
         dao::errOverflow,
         "TbVisit.FdnAgeYear"},
        {"both, the note moved first",
         true,
         {byte(2), shortNote(1)},
         dao::errFieldTooSmall,
         "TbVisit.FdsNote"},
    };
    // A snapshot of all rows before any case, compared once more at the end.
    const QString data = rows("SELECT * FROM TbVisit ORDER BY FdxReference").join(u'\n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 5 is built with age 4 (i = 4), so each case either keeps that age or sets 300, which
        // the test expects to overflow a byte.
        db->execute(QStringLiteral("UPDATE TbVisit SET FdnAgeYear = %1 WHERE FdxReference = 5")
                        .arg(c.ageTooLarge ? 300 : 4));
        try {
            // A batch that succeeds is undone by throwing from inside the transaction, so the next
            // case starts from the same table.
            db->transaction([&] {
                db->tableDef("TbVisit")->alterFields(c.changes);
                // Reaching this line is only right for a case that expects no error.
                EXPECT_EQ(c.code, 0);
                // The largest age 89 and the eight-character note show that values that fit were
                // kept.
                EXPECT_EQ(rows("SELECT max(FdnAgeYear), max(length(FdsNote)) FROM TbVisit"),
                          QStringList{"89|8"});
                throw std::runtime_error("undo"); // the next case starts from the same table
            });
        } catch (const EngineError& e) {
            // The last error's description must name the table and the first field whose values do
            // not fit.
            EXPECT_EQ(e.code(), c.code);
            EXPECT_TRUE(e.errors().last().description.contains(QLatin1String(c.field)))
                << qPrintable(e.errors().last().description);
        } catch (const std::runtime_error&) {
        }
    }
    // Puts row 5 back to its built age of 4, so the table must match the snapshot taken before the
    // cases.
    db->execute("UPDATE TbVisit SET FdnAgeYear = 4 WHERE FdxReference = 5");
    EXPECT_EQ(rows("SELECT * FROM TbVisit ORDER BY FdxReference").join(u'\n'), data);
}

// A change the batch cannot make (here the last one) leaves the table as it was.
TEST_F(EngineAlterFields, RefusedChangeLeavesTheTableAsItWas)
{
    const QStringList before = fieldNames(*db->tableDef("TbVisit"));
    const QStringList data = rows("SELECT * FROM TbVisit ORDER BY FdxReference");
    // Each batch fails only at its last change: the second deletes FdnAgeYear twice, and the third
    // makes FdnAgeYear required while 58 rows hold no age.
    for (const QList<EngineFieldChange>& changes :
         {QList<EngineFieldChange>{{.spec = EngineFieldSpec{.name = "FdnWho"}},
                                   {.field = "FdxReferenceCity"}},
          QList<EngineFieldChange>{{.field = "FdnAgeYear"}, {.field = "FdnAgeYear"}},
          // Existing rows break the last change: some have no age.
          QList<EngineFieldChange>{
              {.spec = EngineFieldSpec{.name = "FdsCode", .type = ColumnType::Text}},
              {.field = "FdnAgeYear",
              .spec = EngineFieldSpec{
                  .name = "FdnAgeYear", .type = ColumnType::Integer, .required = true}}}}) {
        // Any non-zero code will do; what matters is that the earlier changes in the batch leave
        // no trace in the fields or the rows.
        EXPECT_NE(codeOf([&] { db->tableDef("TbVisit")->alterFields(changes); }), 0);
        EXPECT_EQ(fieldNames(*db->tableDef("TbVisit")), before);
        EXPECT_EQ(rows("SELECT * FROM TbVisit ORDER BY FdxReference"), data);
    }
    // Closes the database and opens the file again, so that the stored definition is checked as
    // well as the one in memory.
    db.reset();
    auto reopened = dbEngine().openDatabase(path, false, false, connectText("pw"));
    EXPECT_EQ(fieldNames(*reopened->tableDef("TbVisit")), before);
    EXPECT_EQ(reopened->integrityCheck(), "ok");
}
