// Putting a table's fields in a new order in one change.
#include "database/engine.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tenrod;

namespace {

// Lists the table's field names in the order fields() returns them, so a whole expected order can
// be compared as one list.
QStringList fieldNames(const EngineTableDef& table)
{
    QStringList names;
    for (const EngineField& f : table.fields())
        names.append(f.name());
    return names;
}

// Runs f and returns the code of the EngineError it throws, or 0 when it returns normally;
// exceptions of other types are not caught here and reach the test.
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

TEST(EngineFieldOrder, ReordersKeepingRowsRulesIndexesAndRelations)
{
    const QString path = test::freshFolder("order") + "/site.tenrod";
    {
        // This connection lives only for the block that follows. It is gone before the reopen
        // further down, so what is read there comes from the file alone.
        auto db = dbEngine().createDatabase(path, connectText("pw"));
        // The auto-increment key used by both tables. Each table numbers its own rows from 1: Lyon
        // is city 1, and Ann and Bob are persons 1 and 2.
        const EngineFieldSpec key{
            .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
        db->createTableDef(
            {.name = "TbCity",
             .fields = {key, {.name = "FdsName", .type = ColumnType::Text, .size = 20}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true}}});
        // The fields are created in the order FdxReference, FdxReferenceCity, FdsName, FdnGender.
        // IdxName makes FdsName unique, which the duplicate 'Ann' insert near the end relies on.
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
        // The relation has no cascade attribute, so deleting a city that still has persons is
        // refused.
        db->createRelation(
            {.name = "TbCityTbPerson",
             .table = "TbCity",
             .foreignTable = "TbPerson",
             .fields = {{.name = "FdxReference", .foreignName = "FdxReferenceCity"}}});
        // Lyon becomes city 1, which both persons below reference.
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
        db->execute(
            "INSERT INTO TbPerson (FdxReferenceCity, FdsName, FdnGender) VALUES (1, 'Ann', 1)");
        // FdnGender is left out, so Bob gets the default 99. He also gets reference 2, and both
        // values are read back after the reopen.
        db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Bob')");

        // This is a copy of the stored definition, yet the order set through it reaches the file,
        // as the reopened connection shows.
        EngineTableDef person = *db->tableDef("TbPerson");
        // "fdngender" differs from the stored name only in letter case and is still accepted. The
        // field keeps its stored spelling, FdnGender.
        person.setFieldOrder({"FdsName", "fdngender", "FdxReference", "FdxReferenceCity"});
        EXPECT_EQ(fieldNames(person),
                  QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
        // Positions count from 0: FdnGender, second in the new order, is at 1.
        EXPECT_EQ(person.field("FdnGender")->ordinalPosition(), 1);

        // A list that is not the table's fields each once is refused; nothing changes.
        for (const QStringList& wrong :
             {QStringList{"FdsName", "FdnGender", "FdxReference"},
              QStringList{"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity", "FdnAge"},
              QStringList{"FdsName", "FdsName", "FdxReference", "FdxReferenceCity"}}) {
            // The three lists leave out a field, add an unknown one, and repeat one. Each must
            // throw a nonzero code and leave the order just set untouched.
            EXPECT_NE(codeOf([&] { person.setFieldOrder(wrong); }), 0)
                << qPrintable(wrong.join(","));
            EXPECT_EQ(fieldNames(person),
                      QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
        }
    }
    // This reopens the path after the first connection has closed. The new order, the rule and the
    // default must now come from the file.
    auto db = dbEngine().openDatabase(path, false, false, connectText("pw"));
    EXPECT_EQ(db->integrityCheck(), "ok");
    EngineTableDef person = *db->tableDef("TbPerson");
    EXPECT_EQ(fieldNames(person),
              QStringList({"FdsName", "FdnGender", "FdxReference", "FdxReferenceCity"}));
    EXPECT_EQ(person.field("FdnGender")->validationRule(), "0 OR 1 OR 99");
    EXPECT_EQ(person.field("FdnGender")->defaultValue(), "99");
    // SELECT * follows the new order: FdsName, FdnGender, FdxReference, FdxReferenceCity. Ann's
    // row gives 'Ann' at 0 and gender 1 at 1. Bob's row gives 99 at 1 and reference 2 at 2.
    auto st = db->prepare("SELECT * FROM TbPerson ORDER BY FdxReference");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.column(0).name, "FdsName");
    EXPECT_EQ(st.value(0).toString(), "Ann");
    EXPECT_EQ(st.value(1).toInt(), 1);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(1).toInt(), 99);
    EXPECT_EQ(st.value(2).toInt(), 2);

    // The rule, the unique index, the relation and the key counter hold as before.
    EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbPerson SET FdnGender = 5"); }),
              dao::errValidationRule);
    // A second 'Ann' collides with the unique IdxName.
    EXPECT_EQ(codeOf([&] {
                  db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Ann')");
              }),
              dao::errKeyViolation);
    // No city 7 exists, so the relation refuses the row.
    EXPECT_EQ(codeOf([&] {
                  db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (7, 'Cy')");
              }),
              dao::errMasterMissing);
    // The relation does not cascade, and Lyon still has persons.
    EXPECT_EQ(codeOf([&] { db->execute("DELETE FROM TbCity"); }), dao::errDetailsExist);
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Cy')");
    // References 1 and 2 are taken, and the two refused inserts came in between; this row still
    // gets 3. The counter carried over the reorder, and the refused rows took no number.
    EXPECT_EQ(db->lastInsertId(), 3);
}
