// Declaration classes: assignment rules, names shown in lists, look-ups, index
// column lists, stored query names and texts, relation attributes.
#include "schema/schemadomains.h"
#include "schema/schemaqueries.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"

#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace tenrod;

TEST(TableDeclarations, DBaseCodesAreTrimmedUpperCasedAndCutToSeven)
{
    struct Case
    {
        QString assigned;
        QString stored;
    };
    // Each assigned code is trimmed, upper-cased and cut to seven characters: " bb " becomes "BB",
    // the ten letters "abcdefghij" keep only "ABCDEFG", "AGE_UNIT" loses its last letter and keeps
    // the underscore, and a null string stays null.
    const Case cases[] = {
        {QStringLiteral(" bb "), QStringLiteral("BB")},
        {QStringLiteral("abcdefghij"), QStringLiteral("ABCDEFG")},
        {QStringLiteral("  kfbbpg  "), QStringLiteral("KFBBPG")},
        {QStringLiteral("AGE_UNIT"), QStringLiteral("AGE_UNI")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the assigned text to any failure in this pass of the loop, so the
        // failing case can be told apart.
        SCOPED_TRACE(c.assigned.toStdString());
        TableDef table;
        table.setAliasDBase(c.assigned);
        EXPECT_EQ(table.AliasDBase(), c.stored);
        FieldDef field;
        field.setFieldNameDBase(c.assigned);
        EXPECT_EQ(field.FieldNameDBase(), c.stored);
        // Declarations loaded from data follow the same rule.
        EXPECT_EQ(TableDef({.AliasDBase = c.assigned}).AliasDBase(), c.stored);
        EXPECT_EQ(FieldDef({.FieldNameDBase = c.assigned}).FieldNameDBase(), c.stored);
    }
}

// The trimming and cutting apply only to dBase codes; field names, descriptions and table aliases
// keep their leading and trailing blanks.
TEST(TableDeclarations, OtherTextsAreKeptAsAssigned)
{
    FieldDef field(
        {.Description = QStringLiteral("  Field x "), .FieldName = QStringLiteral(" FdsId ")});
    EXPECT_EQ(field.FieldName(), QStringLiteral(" FdsId "));
    EXPECT_EQ(field.Description(), QStringLiteral("  Field x "));
    TableDef table({.Alias = QStringLiteral(" Babies ")});
    EXPECT_EQ(table.Alias(), QStringLiteral(" Babies "));
}

TEST(TableDeclarations, NamesShownInLists)
{
    FieldDef field(
        {.FieldName = QStringLiteral("FdsId"), .NameDomain = QStringLiteral("Identification")});
    // A field is shown as its name, two blanks, and its domain name upper-cased in parentheses.
    EXPECT_EQ(field.DisplayName(), QStringLiteral("FdsId  (IDENTIFICATION)"));

    struct Case
    {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("IdxPrimary"), QStringLiteral("Primary")},
        {QStringLiteral("Id"), QStringLiteral("Id")},
        {QStringLiteral("idxLower"), QStringLiteral("idxLower")}, // case-sensitive prefix
        {QStringLiteral("Idx"), QStringLiteral("IndexDef")},      // would show empty
        {QString(), QStringLiteral("IndexDef")},
    };
    // A leading "Idx" is dropped only with that exact case; when nothing would be left, or the
    // name is empty, the list shows "IndexDef" instead.
    for (const Case& c : cases)
        EXPECT_EQ(IndexDef({.Name = c.name}).DisplayName(), c.shown) << c.name.toStdString();

    DomainValue code{.Lookup = QStringLiteral("Female"), .LookupShort = QStringLiteral("F")};
    // A lookup value is shown as its short code, " / ", then its long text.
    EXPECT_EQ(code.DisplayName(), QStringLiteral("F / Female"));
}

TEST(TableDeclarations, FindTableDefIgnoresCaseAndTakesTheFirst)
{
    SchemaTables defs;
    TableDef& first = defs.tableDefs().Add(
        {.Alias = QStringLiteral("first"), .Name = QStringLiteral("TbBabies")});
    // This name differs from the first only in case, so a look-up by either spelling returns the
    // table added first.
    defs.tableDefs().Add({.Alias = QStringLiteral("second"), .Name = QStringLiteral("TBBABIES")});
    defs.tableDefs().Add({.Name = QStringLiteral("TbCohort")});

    EXPECT_EQ(defs.tableDefs().FindTableDef(QStringLiteral("tbbabies")), &first);
    EXPECT_EQ(defs.tableDefs().FindTableDef(QStringLiteral("TbCOHORT"))->Name(),
              QStringLiteral("TbCohort"));
    EXPECT_EQ(defs.tableDefs().FindTableDef(QStringLiteral("TbPatient")), nullptr);
    // Item returns nullptr for any position outside the list, here 3 in a list of three and -1,
    // and for a table with no fields.
    EXPECT_EQ(defs.tableDefs().Item(3), nullptr);
    EXPECT_EQ(defs.tableDefs().Item(-1), nullptr);
    EXPECT_EQ(first.Fields().Item(0), nullptr);
    // Each table added through tableDefs() points back to the SchemaTables that holds it.
    EXPECT_EQ(first.Component(), &defs);
}

TEST(TableDeclarations, LoadedTableKeepsColumnAndIndexOrder)
{
    SchemaTables defs;
    // Fields keep their declared order, B before A, and are not sorted by name.
    TableDef& table = defs.tableDefs().Add(
        {.Fields = {{.FieldName = QStringLiteral("B")}, {.FieldName = QStringLiteral("A")}},
         .Indexes = {{.Fields = QStringLiteral("A"),
                      .Name = QStringLiteral("IdxA"),
                      .Options = {IndexOption::Primary, IndexOption::Unique}}},
         .Name = QStringLiteral("TbX")});
    ASSERT_EQ(table.Fields().Count(), 2);
    EXPECT_EQ(table.Fields()[0].FieldName(), QStringLiteral("B"));
    // Index() gives the field's position in its table, and every field and index added with the
    // table points back to it.
    EXPECT_EQ(table.Fields()[1].Index(), 1);
    EXPECT_EQ(table.Fields()[1].tableDef(), &table);
    ASSERT_EQ(table.Indexes().Count(), 1);
    // The option list given at load time is combined into one set of flags.
    EXPECT_EQ(table.Indexes()[0].Options(),
              IndexOptions(IndexOption::Primary | IndexOption::Unique));
    EXPECT_EQ(table.Indexes()[0].tableDef(), &table);
}

TEST(TableDeclarations, IndexColumnListStopsAtTheFirstEmptyName)
{
    struct Case
    {
        QString fields;
        QStringList names;
    };
    // The text is split at semicolons and each piece trimmed, but the list ends at the first empty
    // piece: "A;;B" and "A; ;B" give only A, a trailing ";" ends the list after B, and a leading
    // ";" gives an empty list.
    const Case cases[] = {
        {QStringLiteral("FdxReferencePregnancy; FdxReferencePatient"),
         {QStringLiteral("FdxReferencePregnancy"), QStringLiteral("FdxReferencePatient")}},
        {QStringLiteral(" A ;B;"), {QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("A;;B"), {QStringLiteral("A")}},
        {QStringLiteral("A; ;B"), {QStringLiteral("A")}},
        {QStringLiteral(";A"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexDef({.Fields = c.fields}).FieldNames(), c.names) << c.fields.toStdString();
}

TEST(QueryDeclarations, StoredNameCarriesTheLevel)
{
    // A level other than zero puts "Qr", the level and " : " before the name; level 0 stores the
    // bare name.
    EXPECT_EQ(QueryDef({.Level = 2, .Name = QStringLiteral("TbDrug")}).StoredName(),
              QStringLiteral("Qr 2 : TbDrug"));
    EXPECT_EQ(QueryDef({.Level = 0, .Name = QStringLiteral("TbDrug")}).StoredName(),
              QStringLiteral("TbDrug"));
    // A negative level is prefixed as well, and DisplayName uses the same form.
    EXPECT_EQ(QueryDef({.Level = -1, .Name = QStringLiteral("X")}).DisplayName(),
              QStringLiteral("Qr -1 : X"));
}

TEST(QueryDeclarations, TabsBecomeFourBlanks)
{
    QueryDef query({.SQL = {QStringLiteral("SELECT *"), QStringLiteral("\tFROM TbX"),
                            QStringLiteral("WHERE\tA=1")}});
    // The lines are joined with "\n", and every tab becomes four blanks wherever it stands, not
    // only at the start of a line.
    EXPECT_EQ(query.StoredSQL(), QStringLiteral("SELECT *\n    FROM TbX\nWHERE    A=1"));
}

TEST(RelationDeclarations, EngineAttributesAddTheDeclaredValues)
{
    struct Case
    {
        RelationAttributes declared;
        int engine;
    };
    // The engine value is the sum of the values for each declared attribute: AutoUpdate 256 plus
    // AutoDelete 4096 gives 4352, and RightJoin 33554432 plus AutoDelete adds 4096 more.
    const Case cases[] = {
        {{}, 0},
        {RelationAttribute::AutoUpdate, 256},
        {RelationAttribute::AutoDelete, 4096},
        {RelationAttribute::AutoDelete | RelationAttribute::AutoUpdate, 4352},
        {RelationAttribute::LeftJoin, 16777216},
        {RelationAttribute::RightJoin | RelationAttribute::AutoDelete, 33554432 + 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelationDef({.Attributes = c.declared}).EngineAttributes(), c.engine);
}
