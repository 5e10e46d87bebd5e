// Building declarations into a database file: tables, columns and their properties,
// indexes, relations, stored queries and code lists; the reports of engine refusals;
// and what the engine then enforces through the built schema.
#include "app/dialogs.h"
#include "app/messages.h"
#include "database/database.h"
#include "schema/schemadomains.h"
#include "schema/schemaqueries.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"
#include "schema/schematest.h"
#include "support/qtprint.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>

using namespace tenrod;

using tenrod::EngineError;
namespace dao = tenrod::dao;

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// The auto-increment key column that most declared tables share.
const FieldSpec kKey{
    .FieldName = S("FdxReference"), .fieldType = FieldType::AutoInc, .Required = true};
// The primary, unique index on kKey's column.
const IndexSpec kPrimary{.Fields = S("FdxReference"),
                         .Name = S("IdxPrimary"),
                         .Options = {IndexOption::Primary, IndexOption::Unique}};

// A fresh database file per test, with the four schema components beside it.
class BuildTest : public ::testing::Test
{
protected:
    // English and the C locale fix the message texts and the number formats, for example Min=1.5
    // rather than 1,5. The file is created here and the result is kept in created, so that SetUp
    // can assert on it.
    BuildTest()
    {
        tenrod::test::useLanguage(tenrod::Language::English);
        QLocale::setDefault(QLocale::c());
        path = tenrod::test::freshFolder(QStringLiteral("schema")) + S("/site.tenrod");
        db.setAliasName(S("Tenrod schema test"));
        db.setPassword(S("secret"));
        created = db.CreateDatabaseFile(path);
        // All four components work on the same database. The table definitions also get the
        // domains.
        defs.setDAODatabase(&db);
        defs.setDAODomains(&domains);
        domains.setDAODatabase(&db);
        relations.setDAODatabase(&db);
        queries.setDAODatabase(&db);
    }

    void SetUp() override
    {
        ASSERT_TRUE(created);
        ASSERT_TRUE(db.Connected());
    }

    // Reopens the connection if it is closed. This lets tests inspect the file after a build has
    // closed it again, and it leaves the connection open afterwards.
    tenrod::EngineDatabase& engine()
    {
        if (!db.Connected())
            db.Open();
        return *db.EngineDatabase();
    }

    // The engine's refusal code for a statement, 0 when it is accepted.
    int refusal(const QString& sql)
    {
        try {
            engine().execute(sql);
            return 0;
        } catch (const EngineError& e) {
            lastError.clear();
            for (const auto& item : e.errors())
                lastError += u'|' + item.description;
            lastError += u'|';
            return e.code();
        }
    }

    // Returns -1 if the count query gives no row.
    qint64 count(const QString& table)
    {
        auto st = engine().prepare(S("SELECT COUNT(*) FROM ") + table);
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    // Returns an empty list when the table does not exist, otherwise the column names in the
    // engine's order.
    QStringList columns(const QString& table)
    {
        QStringList names;
        if (auto t = engine().tableDef(table))
            for (const auto& f : t->fields())
                names.append(f.name());
        return names;
    }

    // Sorted, so the comparisons do not depend on the order in which the engine lists relations.
    QStringList relationNames()
    {
        QStringList names;
        for (const auto& r : engine().relations())
            names.append(r.name());
        names.sort();
        return names;
    }

    // Used only to print the reports when an assertion about messages fails.
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : dialogs.messages)
            texts.append(m.text);
        return texts;
    }

    // A master table, a detail table referring to it and a third table.
    void declareMasterDetail()
    {
        // TbMaster has a required name under a unique index. It has a Smallint code defaulting to
        // 99 with the rule 1 OR 2 OR 99, a required Boolean whose default is the word Oui, and a
        // column that TbOther's key can be linked to.
        defs.tableDefs().Add(
            {.Alias = S("Master"),
             .AliasDBase = S("MS"),
             .Fields = {kKey,
                        {.FieldName = S("FdsName"),
                         .fieldType = FieldType::String,
                         .Required = true,
                         .Size = 20},
                        {.DefaultValue = S("99"),
                         .FieldName = S("FdnCode"),
                         .fieldType = FieldType::Smallint,
                         .Required = true,
                         .ValidationRule = S("1 OR 2 OR 99"),
                         .ValidationText = S("Code is a Small Integer Field Mandatory.")},
                        {.DefaultValue = S("Oui"),
                         .FieldName = S("FdbFlag"),
                         .fieldType = FieldType::Boolean,
                         .Required = true},
                        {.FieldName = S("FdxReferenceOther"), .fieldType = FieldType::Integer}},
             .Indexes = {kPrimary,
                         {.Fields = S("FdsName"),
                          .Name = S("IdxUnique"),
                          .Options = IndexOption::Unique}},
             .Name = S("TbMaster")});
        // TbDetail points to TbMaster through FdxReferenceMaster and to TbOther through
        // FdxReferenceOther. It has a short optional note.
        defs.tableDefs().Add(
            {.Alias = S("Detail"),
             .Fields = {kKey,
                        {.FieldName = S("FdxReferenceMaster"),
                         .fieldType = FieldType::Integer,
                         .Required = true},
                        {.FieldName = S("FdxReferenceOther"), .fieldType = FieldType::Integer},
                        {.FieldName = S("FdsNote"), .fieldType = FieldType::String, .Size = 10}},
             .Indexes = {kPrimary},
             .Name = S("TbDetail")});
        defs.tableDefs().Add(
            {.Alias = S("Other"),
             .Fields = {kKey,
                        {.FieldName = S("FdsText"), .fieldType = FieldType::String, .Size = 10}},
             .Indexes = {kPrimary},
             .Name = S("TbOther")});
    }

    // module is declared before the components that take it as parent, so it exists when they are
    // built and outlives them.
    QObject module;
    tenrod::ScriptedDialogService dialogs;
    QString path;
    bool created = false;
    QString lastError;
    Database db{&module};
    SchemaDomains domains{&module};
    SchemaTables defs{&module};
    SchemaRelations relations{&module};
    SchemaQueries queries{&module};
};

} // namespace

// Each declared field type and default is set beside the engine column type and default expected
// for it. The Boolean words Oui, Non, Sí, Yes and No become Yes or No. Any other word, such as
// True, is kept as written.
TEST_F(BuildTest, ColumnsGetTheirEngineTypesAndDefaults)
{
    struct Case
    {
        const char* name;
        FieldType type;
        const char* declaredDefault;
        ColumnType engineType;
        const char* engineDefault;
    };
    const Case cases[] = {
        {"FdbOui", FieldType::Boolean, "Oui", ColumnType::Boolean, "Yes"},
        {"FdbNon", FieldType::Boolean, "Non", ColumnType::Boolean, "No"},
        {"FdbSi", FieldType::Boolean, "S\u00ed", ColumnType::Boolean, "Yes"},
        {"FdbYes", FieldType::Boolean, "Yes", ColumnType::Boolean, "Yes"},
        {"FdbNo", FieldType::Boolean, "No", ColumnType::Boolean, "No"},
        {"FdbOther", FieldType::Boolean, "True", ColumnType::Boolean, "True"},
        {"FdnSmall", FieldType::Smallint, "99", ColumnType::Integer, "99"},
        {"FdnInteger", FieldType::Integer, "", ColumnType::Long, ""},
        {"FdnWord", FieldType::Word, "", ColumnType::Long, ""},
        {"FdrFloat", FieldType::Float, "", ColumnType::Single, ""},
        {"FdrMoney", FieldType::Currency, "", ColumnType::Currency, ""},
        {"FdrBcd", FieldType::BCD, "", ColumnType::Currency, ""},
        {"FddWhen", FieldType::DateTime, "Now()", ColumnType::Date, "Now()"},
        {"FddDay", FieldType::Date, "", ColumnType::Date, ""},
        {"FdsMemo", FieldType::Memo, "", ColumnType::Memo, ""},
        {"FdsVar", FieldType::VarBytes, "", ColumnType::Memo, ""},
        {"FdxBlob", FieldType::Blob, "", ColumnType::LongBinary, ""},
        {"FdxPicture", FieldType::Graphic, "", ColumnType::LongBinary, ""},
        {"FdsBytes", FieldType::Bytes, "", ColumnType::Text, ""},
        {"FdsUnknown", FieldType::Unknown, "", ColumnType::Text, ""},
    };
    // Every case becomes a column of TbKinds, plus a sized text column to check the size and the
    // zero-length setting.
    QList<FieldSpec> fields;
    for (const Case& c : cases)
        fields.append(
            {.DefaultValue = S(c.declaredDefault), .FieldName = S(c.name), .fieldType = c.type});
    fields.append({.FieldName = S("FdsText"), .fieldType = FieldType::String, .Size = 30});
    defs.tableDefs().Add({.Fields = fields, .Name = S("TbKinds")});

    defs.BuildTables();
    // No report means every column was accepted by the engine.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    auto table = engine().tableDef(S("TbKinds"));
    ASSERT_TRUE(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = table->field(S(c.name));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type(), c.engineType);
        EXPECT_EQ(f->defaultValue(), S(c.engineDefault));
    }
    auto text = table->field(S("FdsText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type(), ColumnType::Text);
    EXPECT_EQ(text->size(), 30);
    // A declared string column accepts an empty text, not only null.
    EXPECT_TRUE(text->allowZeroLength());
}

// A table declared without kKey still gets FdxReference as its first column: a plain Long, not
// auto-increment. When kKey is declared, it takes the place of that column, so there is still only
// one FdxReference.
TEST_F(BuildTest, TableWithoutKeyDefinitionKeepsThePlaceholderColumn)
{
    defs.tableDefs().Add(
        {.Fields = {{.FieldName = S("FdsText"), .fieldType = FieldType::String, .Size = 10}},
         .Name = S("TbNoKey")});
    defs.tableDefs().Add(
        {.Fields = {kKey, {.FieldName = S("FdsText"), .fieldType = FieldType::String, .Size = 10}},
         .Name = S("TbKey")});
    defs.BuildTables();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    EXPECT_EQ(columns(S("TbNoKey")), (QStringList{S("FdxReference"), S("FdsText")}));
    auto placeholder = engine().tableDef(S("TbNoKey"))->field(S("FdxReference"));
    EXPECT_EQ(placeholder->type(), ColumnType::Long);
    EXPECT_EQ(placeholder->attributes() & dao::dbAutoIncrField, 0);

    // A definition of the same name replaces it.
    EXPECT_EQ(columns(S("TbKey")), (QStringList{S("FdxReference"), S("FdsText")}));
    auto key = engine().tableDef(S("TbKey"))->field(S("FdxReference"));
    EXPECT_NE(key->attributes() & dao::dbAutoIncrField, 0);
}

// On an auto-increment column, the declared default, rule, text and required flag are all dropped,
// while the ten text properties are still written.
TEST_F(BuildTest, AutoIncrementColumnGetsOnlyItsAttributeAndTheProperties)
{
    defs.tableDefs().Add({.Fields = {{.DefaultValue = S("5"),
                                      .DisplayLabel = S("Primary Key"),
                                      .FieldName = S("FdxReference"),
                                      .fieldType = FieldType::AutoInc,
                                      .Required = true,
                                      .ValidationRule = S("> 0"),
                                      .ValidationText = S("Key is a Integer Field.")}},
                          .Name = S("TbAuto")});
    defs.BuildTables();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    auto f = engine().tableDef(S("TbAuto"))->field(S("FdxReference"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type(), ColumnType::Long);
    EXPECT_NE(f->attributes() & dao::dbAutoIncrField, 0);
    EXPECT_EQ(f->validationRule(), QString());
    EXPECT_EQ(f->validationText(), QString());
    EXPECT_EQ(f->defaultValue(), QString());
    EXPECT_FALSE(f->required());
    EXPECT_EQ(f->properties().list().size(), 10);
    EXPECT_EQ(f->properties().find(S("DisplayLabel"))->value.toString(), S("Primary Key"));
}

TEST_F(BuildTest, ValidationTextIsCutTo250Characters)
{
    // 266 characters long. The engine should keep the first 250, which are the 240 a's and the ten
    // digits, and drop the tail.
    const QString longText = QString(240, u'a') + S("0123456789tail of the text");
    defs.tableDefs().Add({.Fields = {{.FieldName = S("FdnValue"),
                                      .fieldType = FieldType::Smallint,
                                      .ValidationRule = S("1 OR 2"),
                                      .ValidationText = longText}},
                          .Name = S("TbLong")});
    defs.BuildTables();
    auto f = engine().tableDef(S("TbLong"))->field(S("FdnValue"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->validationText(), longText.left(250));
    EXPECT_EQ(f->validationRule(), S("1 OR 2"));
    // The declaration itself still holds the full text. Only what the engine receives is cut.
    EXPECT_EQ(defs.tableDefs()[0].Fields()[0].ValidationText(), longText);
}

// Each column gets ten Text properties in a fixed order. Empty texts and zero numbers are written
// as the word Null. ReferenceType is written by name, which is Value when none is declared.
// FieldNameDBase is written in upper case, so gender becomes GENDER.
TEST_F(BuildTest, ColumnsCarryTheTenTextPropertiesWithNullForEmptyAndZero)
{
    defs.tableDefs().Add(
        {.Fields = {{.FieldName = S("FdsBare"), .fieldType = FieldType::String, .Size = 5},
                    {.Description = S("Field Gender"),
                     .DisplayLabel = S("Gender"),
                     .FieldName = S("FdnGender"),
                     .FieldNameDBase = S("gender"),
                     .fieldType = FieldType::Smallint,
                     .FormatDisplay = S("#,##0"),
                     .FormatEdit = S("0"),
                     .Max = 99,
                     .Min = 1.5,
                     .Precision = 2,
                     .Reference = 33,
                     .referenceType = ReferenceType::Lookup}},
         .Name = S("TbProps")});
    defs.BuildTables();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();
    auto table = engine().tableDef(S("TbProps"));
    ASSERT_TRUE(table);

    const auto properties = [&](const char* field) {
        QStringList out;
        for (const auto& p : table->field(S(field))->properties().list()) {
            EXPECT_EQ(p.type, ColumnType::Text) << p.name.toStdString();
            out.append(p.name + u'=' + p.value.toString());
        }
        return out;
    };
    EXPECT_EQ(
        properties("FdsBare"),
        (QStringList{S("DisplayLabel=Null"), S("FieldNameDBase=Null"), S("FormatDisplay=Null"),
                     S("FormatEdit=Null"), S("Description=Null"), S("Min=Null"), S("Max=Null"),
                     S("Precision=Null"), S("Reference=Null"), S("ReferenceType=Value")}));
    EXPECT_EQ(
        properties("FdnGender"),
        (QStringList{S("DisplayLabel=Gender"), S("FieldNameDBase=GENDER"), S("FormatDisplay=#,##0"),
                     S("FormatEdit=0"), S("Description=Field Gender"), S("Min=1.5"), S("Max=99"),
                     S("Precision=2"), S("Reference=33"), S("ReferenceType=Lookup")}));
}

// Rebuilding TbMaster empties it and drops every relation that touches it, here TbMasterTbDetail
// and TbOtherTbMaster. TbDetail keeps its row and TbOtherTbDetail survives. The columns and the
// unique index are created again.
TEST_F(BuildTest, RebuildingATableDropsItsRowsAndTheRelationsTouchingIt)
{
    declareMasterDetail();
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceMaster"),
                               .Name = S("TbMasterTbDetail"),
                               .TableFrom = S("TbMaster"),
                               .TableTo = S("TbDetail")});
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceOther"),
                               .Name = S("TbOtherTbMaster"),
                               .TableFrom = S("TbOther"),
                               .TableTo = S("TbMaster")});
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceOther"),
                               .Name = S("TbOtherTbDetail"),
                               .TableFrom = S("TbOther"),
                               .TableTo = S("TbDetail")});
    defs.BuildTables();
    relations.BuildRelations();
    ASSERT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();
    ASSERT_EQ(relationNames().size(), 3);

    // One row per table, all linked through key 1, so that the rebuild has rows and live relations
    // to deal with.
    ASSERT_EQ(refusal(S("INSERT INTO TbOther (FdsText) VALUES (\"o\")")), 0);
    ASSERT_EQ(refusal(S("INSERT INTO TbMaster (FdsName, FdxReferenceOther) VALUES (\"m\", 1)")), 0);
    ASSERT_EQ(refusal(S("INSERT INTO TbDetail (FdxReferenceMaster, FdxReferenceOther) "
                        "VALUES (1, 1)")),
              0);

    // The lowercase name still finds the declaration, so the lookup by name ignores case.
    defs.tableDefs().FindTableDef(S("tbmaster"))->BuildTable();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(count(S("TbMaster")), 0);
    EXPECT_EQ(count(S("TbDetail")), 1);
    EXPECT_EQ(relationNames(), QStringList{S("TbOtherTbDetail")});
    EXPECT_EQ(columns(S("TbMaster")), (QStringList{S("FdxReference"), S("FdsName"), S("FdnCode"),
                                                   S("FdbFlag"), S("FdxReferenceOther")}));
    EXPECT_TRUE(engine().tableDef(S("TbMaster"))->index(S("IdxUnique")));
}

// Index fields are split at ';' with spaces trimmed, and the list stops at the first empty name.
// So "FdsA; FdnB" gives two columns, while "FdsA;;FdnB" gives only FdsA.
TEST_F(BuildTest, IndexColumnsStopAtTheFirstEmptyName)
{
    defs.tableDefs().Add(
        {.Fields = {kKey,
                    {.FieldName = S("FdsA"), .fieldType = FieldType::String, .Size = 5},
                    {.FieldName = S("FdnB"), .fieldType = FieldType::Integer}},
         .Indexes = {kPrimary,
                     {.Fields = S("FdsA; FdnB"),
                      .Name = S("IdxPair"),
                      .Options = IndexOption::Unique},
                     {.Fields = S("FdsA;;FdnB"), .Name = S("IdxCut")}},
         .Name = S("TbIdx")});
    defs.BuildTables();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();
    auto table = engine().tableDef(S("TbIdx"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->index(S("IdxPair"))->fields(), (QStringList{S("FdsA"), S("FdnB")}));
    EXPECT_TRUE(table->index(S("IdxPair"))->unique());
    EXPECT_FALSE(table->index(S("IdxPair"))->primary());
    EXPECT_EQ(table->index(S("IdxCut"))->fields(), QStringList{S("FdsA")});
    EXPECT_FALSE(table->index(S("IdxCut"))->unique());
    EXPECT_TRUE(table->index(S("IdxPrimary"))->primary());

    // The unique pair index accepts (x,1) and (x,2) but refuses a second (x,1).
    EXPECT_EQ(refusal(S("INSERT INTO TbIdx (FdsA, FdnB) VALUES (\"x\", 1)")), 0);
    EXPECT_EQ(refusal(S("INSERT INTO TbIdx (FdsA, FdnB) VALUES (\"x\", 2)")), 0);
    EXPECT_EQ(refusal(S("INSERT INTO TbIdx (FdsA, FdnB) VALUES (\"x\", 1)")), dao::errKeyViolation);
}

// Three things fail: a column without a name, an index on a missing column and a table without a
// name. Each is reported once as a plain message, in build order, and the columns, index and table
// around them are still built.
TEST_F(BuildTest, EachFailureIsReportedOnceAndTheRestIsBuilt)
{
    defs.tableDefs().Add(
        {.Fields = {kKey,
                    {.FieldName = S("FdsFirst"), .fieldType = FieldType::String, .Size = 5},
                    {.fieldType = FieldType::String, .Size = 5}, // no name: the engine refuses it
                    {.FieldName = S("FdsLast"), .fieldType = FieldType::String, .Size = 5}},
         .Indexes = {{.Fields = S("FdsMissing"), .Name = S("IdxBad")},
                     {.Fields = S("FdsLast"), .Name = S("IdxGood")}},
         .Name = S("TbFirst")});
    defs.tableDefs().Add({.Fields = {kKey}, .Name = QString()}); // refused as a table
    defs.tableDefs().Add({.Fields = {kKey}, .Indexes = {kPrimary}, .Name = S("TbLast")});

    defs.BuildTables();

    const QStringList texts = messageTexts();
    // The messages come in build order: the unnamed column, the bad index, then the unnamed table.
    ASSERT_EQ(texts.size(), 3) << texts.join(u'\n').toStdString();
    for (const auto& m : dialogs.messages)
        EXPECT_EQ(m.kind, tenrod::MsgKind::Plain);
    EXPECT_TRUE(texts[0].startsWith(S("Unknow.DAO Error "))) << texts[0].toStdString();
    // The catalogue's texts as they stand: the name has no closing quote. The engine's
    // list follows, one "description (source)" line per error.
    EXPECT_TRUE(texts[1].startsWith(S("Create Index \"IdxBad Failed. DAO Error 3265\n")))
        << texts[1].toStdString();
    EXPECT_TRUE(
        texts[1].endsWith(S("\nItem not found in this collection: 'FdsMissing'. (DAO.Fields)")))
        << texts[1].toStdString();
    EXPECT_TRUE(texts[2].startsWith(S("Unknow.DAO Error "))) << texts[2].toStdString();
    EXPECT_TRUE(texts[2].contains(u'\n'));

    EXPECT_EQ(columns(S("TbFirst")), (QStringList{S("FdxReference"), S("FdsFirst"), S("FdsLast")}));
    EXPECT_TRUE(engine().tableDef(S("TbFirst"))->index(S("IdxGood")));
    EXPECT_FALSE(engine().tableDef(S("TbFirst"))->index(S("IdxBad")));
    EXPECT_TRUE(engine().tableDef(S("TbLast")));
}

// The index report is written in the language in force during the build. English is restored
// before the assertions, so an early ASSERT cannot leave French set for later tests.
TEST_F(BuildTest, IndexReportUsesTheInterfaceLanguage)
{
    tenrod::test::useLanguage(tenrod::Language::French);
    defs.tableDefs().Add({.Fields = {kKey},
                          .Indexes = {{.Fields = S("FdsMissing"), .Name = S("IdxBad")}},
                          .Name = S("TbFr")});
    defs.BuildTables();
    tenrod::test::useLanguage(tenrod::Language::English);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        S("Cr\u00e9ation de l'index \"IdxBad a \u00e9chou\u00e9. DAO Error 3265\n")))
        << dialogs.messages[0].text.toStdString();
}

// The relations include one refused by the engine, one skipped for lack of FieldTo with no
// message, and TbStale, created straight in the engine but not declared. A build leaves exactly
// the two valid declared relations. A second build gives the same set and reports the refused
// relation again.
TEST_F(BuildTest, RelationsBuiltTwiceLeaveExactlyTheDeclaredOnes)
{
    declareMasterDetail();
    defs.BuildTables();
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceMaster"),
                               .Name = S("TbMasterTbDetail"),
                               .TableFrom = S("TbMaster"),
                               .TableTo = S("TbDetail")});
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceMaster"),
                               .Name = S("TbMasterTbMissing"),
                               .TableFrom = S("TbMaster"),
                               .TableTo = S("TbMissing")}); // refused by the engine
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .Name = S("TbOtherTbDetailIncomplete"),
                               .TableFrom = S("TbOther"),
                               .TableTo = S("TbDetail")}); // no FieldTo: skipped
    relations.Relations().Add(
        {.Attributes = {RelationAttribute::AutoDelete, RelationAttribute::AutoUpdate},
         .FieldFrom = S("FdxReference"),
         .FieldTo = S("FdxReferenceOther"),
         .Name = S("TbOtherTbDetail"),
         .TableFrom = S("TbOther"),
         .TableTo = S("TbDetail")});
    // TbStale is not declared, so the build is expected to remove it.
    engine().createRelation(
        {.name = S("TbStale"),
         .table = S("TbOther"),
         .foreignTable = S("TbMaster"),
         .fields = {{.name = S("FdxReference"), .foreignName = S("FdxReferenceOther")}}});

    const QStringList declared{S("TbMasterTbDetail"), S("TbOtherTbDetail")};
    relations.BuildRelations();
    EXPECT_EQ(relationNames(), declared);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(S("Unknow.DAO Error ")))
        << dialogs.messages[0].text.toStdString();

    relations.BuildRelations();
    EXPECT_EQ(relationNames(), declared);
    EXPECT_EQ(dialogs.messages.size(), 2);

    // AutoDelete and AutoUpdate become the engine's cascade flags, and a relation without
    // attributes gets 0. TableFrom becomes the relation's table and TableTo its foreign table.
    auto cascade = engine().relation(S("TbOtherTbDetail"));
    ASSERT_TRUE(cascade);
    EXPECT_EQ(cascade->attributes(), dao::dbRelationDeleteCascade | dao::dbRelationUpdateCascade);
    EXPECT_EQ(cascade->table(), S("TbOther"));
    EXPECT_EQ(cascade->foreignTable(), S("TbDetail"));
    ASSERT_EQ(cascade->fields().size(), 1);
    EXPECT_EQ(cascade->fields()[0].name, S("FdxReference"));
    EXPECT_EQ(cascade->fields()[0].foreignName, S("FdxReferenceOther"));
    EXPECT_EQ(engine().relation(S("TbMasterTbDetail"))->attributes(), 0);
}

// Once built, the engine enforces the defaults, the rule, the unique name, the required field and
// the relation.
TEST_F(BuildTest, TheEngineEnforcesTheBuiltSchema)
{
    declareMasterDetail();
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceMaster"),
                               .Name = S("TbMasterTbDetail"),
                               .TableFrom = S("TbMaster"),
                               .TableTo = S("TbDetail")});
    defs.BuildTables();
    relations.BuildRelations();
    ASSERT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    // Defaults reach the engine: 99 and the Boolean word turned into Yes.
    ASSERT_EQ(refusal(S("INSERT INTO TbMaster (FdsName) VALUES (\"one\")")), 0);
    auto row = engine().prepare(S("SELECT FdnCode, FdbFlag FROM TbMaster"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toInt(), 99);
    EXPECT_EQ(row.value(1).toBool(), true);

    // The code 5 breaks the rule 1 OR 2 OR 99, and the declared validation text comes back as one
    // of the engine's descriptions.
    EXPECT_EQ(refusal(S("INSERT INTO TbMaster (FdsName, FdnCode) VALUES (\"two\", 5)")),
              dao::errValidationRule);
    EXPECT_TRUE(lastError.contains(S("|Code is a Small Integer Field Mandatory.|")))
        << lastError.toStdString();
    // "one" already exists, so the unique index on FdsName refuses it. A row without FdsName is
    // refused as missing a required value.
    EXPECT_EQ(refusal(S("INSERT INTO TbMaster (FdsName) VALUES (\"one\")")), dao::errKeyViolation);
    EXPECT_EQ(refusal(S("INSERT INTO TbMaster (FdnCode) VALUES (1)")), dao::errRequiredMissing);
    // No master row has key 42.
    EXPECT_EQ(refusal(S("INSERT INTO TbDetail (FdxReferenceMaster) VALUES (42)")),
              dao::errMasterMissing);
    ASSERT_EQ(refusal(S("INSERT INTO TbDetail (FdxReferenceMaster) VALUES (1)")), 0);
    // The detail row points at the only master, so the delete is refused and the count stays 1.
    EXPECT_EQ(refusal(S("DELETE * FROM TbMaster")), dao::errDetailsExist);
    EXPECT_EQ(count(S("TbMaster")), 1);
}

// The relation links a unique text code rather than the key. Renaming FR to FRA moves its two
// cities with it, and deleting FRA removes them, leaving only KE's city.
TEST_F(BuildTest, CascadesDeleteAndUpdateAsDeclared)
{
    defs.tableDefs().Add({.Fields = {kKey,
                                     {.FieldName = S("FdsCode"),
                                      .fieldType = FieldType::String,
                                      .Required = true,
                                      .Size = 5}},
                          .Indexes = {kPrimary,
                                      {.Fields = S("FdsCode"),
                                       .Name = S("IdxCode"),
                                       .Options = IndexOption::Unique}},
                          .Name = S("TbCountry")});
    defs.tableDefs().Add(
        {.Fields = {kKey,
                    {.FieldName = S("FdsCountry"), .fieldType = FieldType::String, .Size = 5}},
         .Indexes = {kPrimary},
         .Name = S("TbCity")});
    relations.Relations().Add(
        {.Attributes = {RelationAttribute::AutoDelete, RelationAttribute::AutoUpdate},
         .FieldFrom = S("FdsCode"),
         .FieldTo = S("FdsCountry"),
         .Name = S("TbCountryTbCity"),
         .TableFrom = S("TbCountry"),
         .TableTo = S("TbCity")});
    defs.BuildTables();
    relations.BuildRelations();
    ASSERT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    ASSERT_EQ(refusal(S("INSERT INTO TbCountry (FdsCode) VALUES (\"FR\")")), 0);
    ASSERT_EQ(refusal(S("INSERT INTO TbCountry (FdsCode) VALUES (\"KE\")")), 0);
    for (const char* city : {"FR", "FR", "KE"})
        ASSERT_EQ(refusal(S("INSERT INTO TbCity (FdsCountry) VALUES (\"%1\")").arg(S(city))), 0);

    EXPECT_EQ(refusal(S("UPDATE TbCountry SET FdsCode = \"FRA\" WHERE FdsCode = \"FR\"")), 0);
    auto moved = engine().prepare(S("SELECT COUNT(*) FROM TbCity WHERE FdsCountry = \"FRA\""));
    ASSERT_TRUE(moved.next());
    EXPECT_EQ(moved.value(0).toInt(), 2);

    EXPECT_EQ(refusal(S("DELETE * FROM TbCountry WHERE FdsCode = \"FRA\"")), 0);
    EXPECT_EQ(count(S("TbCity")), 1);
}

namespace {

// A reference table like the application's: one row per code, keyed by group and value.
TableDefSpec referenceTable()
{
    // The two unique indexes refuse a second row with the same group and value, or with the same
    // group and short text.
    return {
        .Fields = {kKey,
                   {.FieldName = S("FdsGroup"),
                    .fieldType = FieldType::String,
                    .Required = true,
                    .Size = 15},
                   {.FieldName = S("FdnValue"), .fieldType = FieldType::Integer, .Required = true},
                   {.FieldName = S("FdsLookupShort"), .fieldType = FieldType::String, .Size = 25},
                   {.FieldName = S("FdsLookup"), .fieldType = FieldType::String, .Size = 255},
                   {.FieldName = S("FdsCode"), .fieldType = FieldType::String, .Size = 25},
                   {.DefaultValue = S("Yes"),
                    .FieldName = S("FdbEditable"),
                    .fieldType = FieldType::Boolean,
                    .Required = true},
                   {.DefaultValue = S("Yes"),
                    .FieldName = S("FdbDeletable"),
                    .fieldType = FieldType::Boolean,
                    .Required = true},
                   {.DefaultValue = S("No"),
                    .FieldName = S("FdbDefault"),
                    .fieldType = FieldType::Boolean,
                    .Required = true}},
        .Indexes = {kPrimary,
                    {.Fields = S("FdsGroup;FdnValue"),
                     .Name = S("IdxUniqueValue"),
                     .Options = IndexOption::Unique},
                    {.Fields = S("FdsGroup;FdsLookupShort"),
                     .Name = S("IdxUniqueLookupShort"),
                     .Options = IndexOption::Unique}},
        .Name = S("TbReference")};
}

} // namespace

// Builds TbReference and declares three code lists: KDRG, whose codes carry options; KLOC, which
// has no codes; and KDIA, whose code 3 repeats code 1's short text.
class CodeListTest : public BuildTest
{
protected:
    void SetUp() override
    {
        BuildTest::SetUp();
        defs.tableDefs().Add(referenceTable());
        defs.BuildTables();
        ASSERT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

        // 120 characters. The expected rows show only the first 100 written to FdsLookup.
        const QString longLookup = QString(120, u'L');
        domains.DomainNumerics().Add(
            {.Name = S("Reference Drug")},
            {.OptionNumerics = NumericDomainOption::Editable,
             .Values = {{.Lookup = S("FDC1 (D4T30-3TC-NVP)"),
                         .LookupShort = S("FDC1:A3:D4T30-3TC-NVP"),
                         .Value = 10},
                        {.Lookup = S("Other ARV 1"),
                         .LookupShort = S("AA1:A1:AA1"),
                         .Options = DomainValueOption::Editable,
                         .Value = 440},
                        {.Lookup = longLookup,
                         .LookupShort = S("COTRI:P1:COTRI"),
                         .Options = {DomainValueOption::Deletable, DomainValueOption::Default},
                         .Value = 490}},
             .DomainName = S("KDRG")});
        domains.DomainNumerics().Add({.Name = S("No codes")}, {.DomainName = S("KLOC")});
        domains.DomainNumerics().Add(
            {.Name = S("Reference Diagnosis")},
            {.Values = {{.Lookup = S("Asymptomatic"), .LookupShort = S("WS1D1::A1:C1"), .Value = 1},
                        {.Lookup = S("Long code"),
                         .LookupShort = S("WS9::") + QString(30, u'c'),
                         .Value = 2},
                        {.Lookup = S("Same short text"),
                         .LookupShort = S("WS1D1"),
                         .Value = 3}, // clashes with code 1: cannot be saved
                        {.Lookup = S("Regime"), .LookupShort = S("2HRZE4HR"), .Value = 4}},
             .DomainName = S("KDIA")});
    }

    // Every row, in key order, as text.
    QStringList rows()
    {
        // The key comes first in each row, so tests either strip it or match their text starting
        // with '|'.
        QStringList out;
        auto st = engine().prepare(
            S("SELECT FdxReference, FdsGroup, FdnValue, FdsLookupShort, FdsCode, FdsLookup, "
              "FdbEditable, FdbDeletable, FdbDefault FROM TbReference "
              "ORDER BY FdsGroup, FdnValue"));
        while (st.next()) {
            QStringList cells;
            for (int i = 0; i < 9; ++i)
                cells.append(st.value(i).toString());
            out.append(cells.join(u'|'));
        }
        return out;
    }
};

// The short text is cut at its first ':'. The code is the part after '::' when there is one,
// otherwise the whole text. For example, "WS1D1::A1:C1" gives WS1D1 and A1:C1. The 30-letter code
// is cut to 25. Code 3 clashes on its short text and is left out without a message.
TEST_F(CodeListTest, CodesBecomeRowsWithTheirShortTextSplit)
{
    domains.WriteCodeLists();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << messageTexts().join(u'\n').toStdString();

    // Columns: group, value, short text, code, label, editable, deletable, default. Only the value
    // options set these flags; KDRG's Editable list option leaves code 10 with false.
    QStringList expected{
        S("KDIA|1|WS1D1|A1:C1|Asymptomatic|false|false|false"),
        S("KDIA|2|WS9|") + QString(25, u'c') + S("|Long code|false|false|false"),
        S("KDIA|4|2HRZE4HR|2HRZE4HR|Regime|false|false|false"),
        S("KDRG|10|FDC1|FDC1:A3:D4T30-3TC-NVP|FDC1 (D4T30-3TC-NVP)|false|false|false"),
        S("KDRG|440|AA1|AA1:A1:AA1|Other ARV 1|true|false|false"),
        S("KDRG|490|COTRI|COTRI:P1:COTRI|") + QString(100, u'L') + S("|false|true|true"),
    };
    QStringList written = rows();
    for (QString& row : written)
        row = row.section(u'|', 1); // without the key
    EXPECT_EQ(written, expected);
}

// A second write changes nothing. After user edits, a third write keeps the change to the editable
// code 440 and puts back the declared label of code 10. The undeclared KLOC row is kept.
TEST_F(CodeListTest, WritingTwiceChangesNothingAndKeepsUserEditedEditableCodes)
{
    domains.WriteCodeLists();
    const QStringList first = rows();
    domains.WriteCodeLists();
    EXPECT_EQ(rows(), first);

    ASSERT_EQ(refusal(S("UPDATE TbReference SET FdsLookup = \"My own ARV\", FdsLookupShort = "
                        "\"MINE\" WHERE FdsGroup = \"KDRG\" AND FdnValue = 440")),
              0);
    ASSERT_EQ(refusal(S("UPDATE TbReference SET FdsLookup = \"Changed\" "
                        "WHERE FdsGroup = \"KDRG\" AND FdnValue = 10")),
              0);
    ASSERT_EQ(refusal(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup)"
                        " VALUES (\"KLOC\", 1, \"Here\", \"Here\")")),
              0);
    domains.WriteCodeLists();
    const QStringList third = rows();
    EXPECT_TRUE(third.filter(S("|KDRG|440|MINE|AA1:A1:AA1|My own ARV|")).size() == 1)
        << third.join(u'\n').toStdString();
    EXPECT_EQ(third.filter(S("|KDRG|10|FDC1|FDC1:A3:D4T30-3TC-NVP|FDC1 (D4T30-3TC-NVP)|")).size(),
              1);
    EXPECT_EQ(third.filter(S("|KLOC|1|Here|")).size(), 1); // not declared, kept
    EXPECT_EQ(third.size(), first.size() + 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Translations are looked up by a key made of SRC_, the group, _C and the value. An empty result
// means there is no translation. Code 10 takes its translation, while the editable code 440 keeps
// the label already written.
TEST_F(CodeListTest, TranslatedLabelsAreWrittenAgain)
{
    domains.WriteCodeLists();
    domains.TranslateCodes([](const QString& key) {
        return key == S("SRC_KDRG_C10")    ? S("FDC1 (traduit)")
               : key == S("SRC_KDRG_C440") ? S("Autre ARV 1")
                                           : QString();
    });
    domains.WriteCodeLists();
    const QStringList written = rows();
    EXPECT_EQ(written.filter(S("|FDC1 (traduit)|")).size(), 1);
    EXPECT_EQ(written.filter(S("|Other ARV 1|")).size(), 1); // editable row kept as written
}

// With the table gone and the connection closed, the write throws EngineError, and the connection
// is closed again afterwards.
TEST_F(CodeListTest, MissingReferenceTableFailsAfterRestoringTheConnection)
{
    engine().deleteTableDef(S("TbReference"));
    db.Close();
    EXPECT_THROW(domains.WriteCodeLists(), EngineError);
    EXPECT_FALSE(db.Connected());
}

// A level-2 query named TbDrug is stored as "Qr 2 : TbDrug". Its SQL lines are joined by newlines,
// with a tab becoming four spaces. Broken is refused with one message and the undeclared Stale is
// removed. A second build gives the same set and reports Broken again.
TEST_F(BuildTest, StoredQueriesWrittenTwiceLeaveExactlyTheDeclaredOnes)
{
    declareMasterDetail();
    defs.BuildTables();
    queries.queryDefs().Add({.Name = S("Masters"), .SQL = {S("SELECT * FROM TbMaster")}});
    queries.queryDefs().Add(
        {.Level = 2, .Name = S("TbDrug"), .SQL = {S("SELECT FdsName"), S("\tFROM TbMaster")}});
    queries.queryDefs().Add({.Name = S("Broken"), .SQL = {S("SELEC nothing FROM")}});
    queries.queryDefs().Add(
        {.Name = S("Clone Last Drug"),
         .SQL = {S("PARAMETERS Who Long;"),
                 S("DELETE * FROM TbDetail WHERE FdxReferenceMaster = [Who]")}});
    engine().createQueryDef(S("Stale"), S("SELECT * FROM TbOther"));

    const auto names = [&] {
        QStringList out;
        for (const auto& q : engine().queryDefs())
            out.append(q.name());
        out.sort();
        return out;
    };
    const QStringList declared{S("Clone Last Drug"), S("Masters"), S("Qr 2 : TbDrug")};
    queries.BuildQueryDefs();
    EXPECT_EQ(names(), declared);
    ASSERT_EQ(dialogs.messages.size(), 1) << messageTexts().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(S("Unknow.DAO Error ")));
    queries.BuildQueryDefs();
    EXPECT_EQ(names(), declared);
    EXPECT_EQ(dialogs.messages.size(), 2);

    EXPECT_EQ(engine().queryDef(S("Qr 2 : TbDrug"))->sql(), S("SELECT FdsName\n    FROM TbMaster"));
    // The query runs on the empty TbMaster, so it returns no rows.
    auto st = engine().openQueryDef(S("Qr 2 : TbDrug"));
    EXPECT_FALSE(st.next());
}

// Components without a database build and write nothing, and report nothing. TbLoose never reaches
// the test file.
TEST_F(BuildTest, NothingIsBuiltWithoutADatabase)
{
    SchemaTables looseDefs;
    looseDefs.tableDefs().Add({.Fields = {kKey}, .Name = S("TbLoose")});
    SchemaRelations looseRelations;
    looseRelations.Relations().Add({.FieldFrom = S("A"),
                                    .FieldTo = S("B"),
                                    .Name = S("R"),
                                    .TableFrom = S("T1"),
                                    .TableTo = S("T2")});
    SchemaQueries looseQueries;
    looseQueries.queryDefs().Add({.Name = S("Q"), .SQL = {S("SELECT 1")}});
    SchemaDomains looseDomains;
    looseDomains.DomainNumerics().Add({.Name = S("N")},
                                      {.Values = {{.Value = 1}}, .DomainName = S("G")});

    looseDefs.BuildTables();
    looseDefs.tableDefs()[0].BuildTable();
    looseDefs.tableDefs()[0].Fields()[0].BuildField();
    looseRelations.BuildRelations();
    looseRelations.Relations()[0].BuildRelation();
    looseQueries.BuildQueryDefs();
    looseDomains.WriteCodeLists();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_FALSE(engine().tableDef(S("TbLoose")));

    // A database component that is destroyed is forgotten.
    auto* temporary = new Database;
    // Once the database is deleted, DAODatabase() is expected to return null rather than the dead
    // pointer.
    looseDefs.setDAODatabase(temporary);
    delete temporary;
    EXPECT_EQ(looseDefs.DAODatabase(), nullptr);
}

// Each build opens a closed connection and closes it again afterwards. engine() then reopens the
// file to check that the work was saved. A build made while the connection is open leaves it open.
TEST_F(BuildTest, TheConnectionIsLeftAsItWas)
{
    declareMasterDetail();
    relations.Relations().Add({.FieldFrom = S("FdxReference"),
                               .FieldTo = S("FdxReferenceMaster"),
                               .Name = S("TbMasterTbDetail"),
                               .TableFrom = S("TbMaster"),
                               .TableTo = S("TbDetail")});
    queries.queryDefs().Add({.Name = S("Masters"), .SQL = {S("SELECT * FROM TbMaster")}});
    db.Close();
    defs.BuildTables();
    EXPECT_FALSE(db.Connected());
    relations.BuildRelations();
    EXPECT_FALSE(db.Connected());
    queries.BuildQueryDefs();
    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(engine().tableDef(S("TbDetail")));
    EXPECT_TRUE(engine().relation(S("TbMasterTbDetail")));
    EXPECT_TRUE(engine().queryDef(S("Masters")));
    EXPECT_TRUE(db.Connected());
    defs.tableDefs()[0].BuildTable();
    EXPECT_TRUE(db.Connected());
}
