// The engine's files, catalogue, physical rules and error codes.
#include "database/engine.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>

using namespace tenrod;

namespace {

// The semicolon and '=' in the password are characters that separate options in connect text, so
// connectText must carry them intact.
const QString kPassword = QStringLiteral("s3cr;et=Pa55");

class Engine_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = test::freshFolder("engine");
        path = dir + "/site.tenrod";
    }
    std::unique_ptr<EngineDatabase> create()
    {
        // Creating passes extra options ahead of the password text. Reopening needs only the
        // password text.
        return dbEngine().createDatabase(path, ";LANGID=0x0409;CP=1252;COUNTRY=0" +
                                                   connectText(kPassword));
    }
    std::unique_ptr<EngineDatabase> reopen()
    {
        // The second argument true opens exclusively, as the locking test shows. reopen passes
        // false.
        return dbEngine().openDatabase(path, false, false, connectText(kPassword));
    }
    // Master TbCity and detail TbPerson, related on the city key.
    void buildFixture(EngineDatabase& db, long relationAttributes = 0)
    {
        // TbCity's name holds at most 10 characters and is required. Its unique index compares
        // names without regard to case, so 'Lyon' and 'LYON' clash.
        db.createTableDef(
            {.name = "TbCity",
             .fields =
                 {{.name = "FdxReference",
                   .type = ColumnType::Long,
                   .attributes = dao::dbAutoIncrField},
                  {.name = "FdsName", .type = ColumnType::Text, .size = 10, .required = true}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true},
                         {.name = "IdxUnique", .fields = {"FdsName"}, .unique = true}}});
        // TbPerson's gender accepts 0, 1 or 99 and defaults to 99. Age may be null or from 1 to
        // 999. Creation time and the active flag have defaults.
        db.createTableDef(
            {.name = "TbPerson",
             .fields = {{.name = "FdxReference",
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = "FdxReferenceCity", .type = ColumnType::Long},
                        {.name = "FdsName", .type = ColumnType::Text, .size = 20},
                        {.name = "FdnGender",
                         .type = ColumnType::Byte,
                         .validationRule = "0 OR 1 OR 99",
                         .validationText = "Gender is 0, 1 or 99.",
                         .defaultValue = "99",
                         .required = true},
                        {.name = "FdnAge",
                         .type = ColumnType::Integer,
                         .validationRule = "NULL OR BETWEEN 1 AND 999",
                         .validationText = "Age is between 1 and 999."},
                        {.name = "FddCreated", .type = ColumnType::Date, .defaultValue = "Now()"},
                        {.name = "FdbActive", .type = ColumnType::Boolean, .defaultValue = "Yes"}},
             .indexes = {{.name = "IdxPrimary",
                          .fields = {"FdxReference"},
                          .primary = true,
                          .unique = true},
                         {.name = "IdxUnique", .fields = {"FdsName"}, .unique = true}}});
        // With attributes 0, the relation only restricts: deleting a city that has people, or
        // changing its key, is refused.
        db.createRelation({.name = "TbCityTbPerson",
                           .table = "TbCity",
                           .foreignTable = "TbPerson",
                           .attributes = relationAttributes,
                           .fields = {{"FdxReference", "FdxReferenceCity"}}});
    }
    static int codeOf(const std::function<void()>& f)
    {
        // Returns the EngineError code, or 0 when f throws nothing. Exceptions of any other type
        // pass through.
        try {
            f();
        } catch (const EngineError& e) {
            return e.code();
        }
        return 0;
    }
    QString dir;
    QString path;
};

QByteArray firstBytes(const QString& path, int n)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.read(n);
}

} // namespace

TEST_F(Engine_, CreatedFileIsEncryptedAndOpensOnlyWithItsPassword)
{
    {
        auto db = create();
        db->properties().append("Version Korvalden", ColumnType::Text, "v1.7.1.1661");
    }
    // A plain SQLite file starts with this 16-byte header. A different start shows the file is
    // encrypted.
    EXPECT_NE(firstBytes(path, 16), QByteArray("SQLite format 3\0", 16));
    EXPECT_EQ(codeOf([&] { dbEngine().openDatabase(path, false, false, connectText("wrong")); }),
              dao::errBadPassword);
    // An empty password text is refused like a wrong one.
    EXPECT_EQ(codeOf([&] { dbEngine().openDatabase(path, false, false, QString()); }),
              dao::errBadPassword);
    auto db = reopen();
    EXPECT_EQ(db->properties().find("Version Korvalden")->value.toString(), "v1.7.1.1661");
    // Creating over an existing file is refused instead of overwriting it.
    EXPECT_EQ(codeOf([&] { create(); }), dao::errDatabaseExists);
}

TEST_F(Engine_, BadFilesGiveClearErrorsAndStayUnchanged)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        int code;
    };
    QByteArray realDb;
    {
        auto db = create();
        buildFixture(*db);
        // 200 rows make the file larger than 8192 bytes, so it spans several pages and can be cut
        // mid-page or at a page boundary.
        for (int i = 0; i < 200; ++i)
            db->execute(QStringLiteral("INSERT INTO TbCity (FdsName) VALUES ('c%1')").arg(i));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        realDb = f.readAll();
    }
    ASSERT_GT(realDb.size(), 8192);
    // Text and an empty file are not databases at all. A cut mid-page, or a plain SQLite header
    // followed by garbage, counts as corrupt.
    const QList<Case> cases = {
        {"text", "Patients of the clinic\nline two\n", dao::errNotADatabase},
        {"empty", QByteArray(), dao::errNotADatabase},
        {"truncated-odd", realDb.left(3000), dao::errCorrupt},
        {"plain-sqlite-garbage", QByteArray("SQLite format 3\0", 16) + QByteArray(100, 'x'),
         dao::errCorrupt},
    };
    for (const Case& c : cases) {
        const QString p = dir + "/" + c.name + ".tenrod";
        {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        try {
            dbEngine().openDatabase(p, false, false, connectText(kPassword));
            ADD_FAILURE() << c.name << " opened";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
            // The error list holds at least two entries, and the second one names the file's path.
            ASSERT_GE(e.errors().size(), 2) << c.name;
            EXPECT_TRUE(e.errors()[1].description.contains(p))
                << c.name << e.errors()[1].description.toStdString();
        }
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A failed open must not rewrite the file.
        EXPECT_EQ(f.readAll(), c.content) << c.name;
    }
    // A database cut at a page boundary fails when its missing pages are read.
    const QString cut = dir + "/truncated.tenrod";
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Half the size, rounded down to a multiple of 1024. For example, 20,000 bytes give
        // 10,000, then 9,216. Opening may succeed here; reading every row or the integrity check
        // must fail.
        f.write(realDb.left(realDb.size() / 2 / 1024 * 1024));
    }
    EXPECT_NE(codeOf([&] {
                  auto db = dbEngine().openDatabase(cut, false, false, connectText(kPassword));
                  auto st = db->prepare("SELECT * FROM TbCity");
                  while (st.next()) {
                  }
                  if (db->integrityCheck() != "ok")
                      throw EngineError(dao::errCorrupt, "integrity");
              }),
              0);
    // Called with the path alone, and a missing file gives errFileNotFound, not a not-a-database
    // code.
    EXPECT_EQ(codeOf([&] { dbEngine().openDatabase(dir + "/missing.tenrod"); }),
              dao::errFileNotFound);
}

TEST_F(Engine_, CatalogueRoundTripsThroughTheFile)
{
    {
        auto db = create();
        buildFixture(*db, dao::dbRelationDeleteCascade | dao::dbRelationLeft);
        auto person = db->tableDef("TbPerson");
        person->field("FdsName")->properties().append("Description", ColumnType::Text,
                                                      "Name of the person");
        db->createQueryDef("Adults", "SELECT * FROM TbPerson WHERE FdnAge >= 18");
    }
    auto db = reopen();
    QStringList names;
    for (const EngineTableDef& t : db->tableDefs())
        names.append(t.name() + (t.isSystemObject() ? "*" : ""));
    EXPECT_TRUE(names.contains("TbCity"));
    EXPECT_TRUE(names.contains("TbPerson"));
    EXPECT_TRUE(names.contains("MSysTables*"));
    EXPECT_EQ(db->tableDef("MSysTables")->attributes(), dao::dbSystemObject);

    auto person = db->tableDef("TbPerson");
    ASSERT_TRUE(person);
    QStringList fields;
    for (const EngineField& f : person->fields())
        fields.append(f.name());
    EXPECT_EQ(fields, QStringList({"FdxReference", "FdxReferenceCity", "FdsName", "FdnGender",
                                   "FdnAge", "FddCreated", "FdbActive"}));
    const EngineField gender = *person->field("FdnGender");
    EXPECT_EQ(gender.type(), ColumnType::Byte);
    // Positions count from 0: FdxReference 0, FdxReferenceCity 1, FdsName 2, FdnGender 3.
    EXPECT_EQ(gender.ordinalPosition(), 3);
    EXPECT_EQ(gender.validationRule(), "0 OR 1 OR 99");
    EXPECT_EQ(gender.validationText(), "Gender is 0, 1 or 99.");
    EXPECT_EQ(gender.defaultValue(), "99");
    EXPECT_TRUE(gender.required());
    EXPECT_EQ(person->field("FdxReference")->attributes() & dao::dbAutoIncrField,
              dao::dbAutoIncrField);
    EXPECT_EQ(person->field("FdsName")->size(), 20);
    EXPECT_EQ(person->field("FdsName")->properties().find("Description")->value.toString(),
              "Name of the person");
    const auto idx = person->index("IdxUnique");
    ASSERT_TRUE(idx);
    EXPECT_TRUE(idx->unique());
    EXPECT_FALSE(idx->primary());
    EXPECT_EQ(idx->fields(), QStringList{"FdsName"});
    const auto rel = db->relation("TbCityTbPerson");
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->table(), "TbCity");
    EXPECT_EQ(rel->foreignTable(), "TbPerson");
    // Both relation flags given at creation come back after the file is reopened.
    EXPECT_EQ(rel->attributes(), dao::dbRelationDeleteCascade | dao::dbRelationLeft);
    ASSERT_EQ(rel->fields().size(), 1);
    EXPECT_EQ(rel->fields()[0].foreignName, "FdxReferenceCity");
    EXPECT_EQ(db->queryDef("Adults")->sql(), "SELECT * FROM TbPerson WHERE FdnAge >= 18");
}

TEST_F(Engine_, IndexNamesBelongToTheirTable)
{
    auto db = create();
    buildFixture(*db);
    // Both tables have "IdxPrimary" and "IdxUnique"; each keeps its own.
    db->tableDef("TbPerson")->deleteIndex("IdxUnique");
    EXPECT_FALSE(db->tableDef("TbPerson")->index("IdxUnique"));
    EXPECT_TRUE(db->tableDef("TbCity")->index("IdxUnique"));
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
    // 'LYON' clashes with 'Lyon', so TbCity's unique index, still in place, ignores case.
    EXPECT_EQ(codeOf([&] { db->execute("INSERT INTO TbCity (FdsName) VALUES ('LYON')"); }),
              dao::errKeyViolation);
}

TEST_F(Engine_, IntegrityFailuresCarryTheirCodes)
{
    auto db = create();
    buildFixture(*db);
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Ann')");
    struct Case
    {
        const char* sql;
        int code;
    };
    // Each statement fails on its own, and the code names the rule it broke. For example,
    // 'Villeurbanne' has 12 characters against TbCity's limit of 10. City 7 and city 8 do not
    // exist, and deleting or renumbering city 1 would leave Ann without a master.
    const QList<Case> cases = {
        {"INSERT INTO TbCity (FdsName) VALUES ('lyon')", dao::errKeyViolation},
        {"INSERT INTO TbCity (FdsName) VALUES (NULL)", dao::errRequiredMissing},
        {"INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (7, 'Bob')",
         dao::errMasterMissing},
        {"UPDATE TbPerson SET FdxReferenceCity = 8", dao::errMasterMissing},
        {"DELETE FROM TbCity", dao::errDetailsExist},
        {"UPDATE TbCity SET FdxReference = 5", dao::errDetailsExist},
        {"UPDATE TbPerson SET FdnGender = 2", dao::errValidationRule},
        {"UPDATE TbPerson SET FdnAge = 0", dao::errValidationRule},
        {"UPDATE TbPerson SET FdnAge = 40000", dao::errOverflow},
        {"UPDATE TbPerson SET FdnGender = 'abc'", dao::errTypeMismatch},
        {"UPDATE TbCity SET FdsName = 'Villeurbanne'", dao::errFieldTooSmall},
        {"UPDATE TbPerson SET FdnGender = NULL", dao::errRequiredMissing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codeOf([&] { db->execute(c.sql); }), c.code) << c.sql;
    // Nothing of the refused statements stayed.
    auto st = db->prepare("SELECT FdnGender, FdnAge, FdxReferenceCity FROM TbPerson");
    // The one row still has its defaults and values from before: gender 99, a null age (an invalid
    // QVariant) and city 1.
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toInt(), 99);
    EXPECT_FALSE(st.value(1).isValid());
    EXPECT_EQ(st.value(2).toInt(), 1);
    // A null detail key needs no master.
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (NULL, 'Zoe')");
}

TEST_F(Engine_, ValidationFailureCarriesTheFieldText)
{
    auto db = create();
    buildFixture(*db);
    try {
        db->execute("INSERT INTO TbPerson (FdsName, FdnGender) VALUES ('Ann', 3)");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errValidationRule);
        // The field's validation text becomes the description of the last error in the list.
        EXPECT_EQ(e.errors().last().description, "Gender is 0, 1 or 99.");
    }
    try {
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Villeurbanne')");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errFieldTooSmall);
        // The too-long error names its column as table.field.
        EXPECT_TRUE(e.errors().last().description.contains("TbCity.FdsName"));
    }
}

TEST_F(Engine_, CascadesDeleteAndUpdateDetails)
{
    auto db = create();
    buildFixture(*db, dao::dbRelationDeleteCascade | dao::dbRelationUpdateCascade);
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('Paris')");
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'Ann')");
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (2, 'Bob')");
    // With update cascade, Ann's city key follows from 1 to 10. Deleting Paris then removes Bob by
    // delete cascade, leaving one person.
    db->execute("UPDATE TbCity SET FdxReference = 10 WHERE FdxReference = 1");
    auto st = db->prepare("SELECT FdxReferenceCity FROM TbPerson WHERE FdsName = 'Ann'");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toInt(), 10);
    db->execute("DELETE FROM TbCity WHERE FdsName = 'Paris'");
    EXPECT_EQ(db->tableDef("TbPerson")->recordCount(), 1);
}

TEST_F(Engine_, DefaultsApplyOnInsert)
{
    auto db = create();
    buildFixture(*db);
    const double before = toOleDate(QDateTime::currentDateTime());
    db->execute("INSERT INTO TbPerson (FdsName) VALUES ('Ann')");
    auto st = db->prepare("SELECT FdnGender, FddCreated, FdbActive FROM TbPerson");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toInt(), 99);
    const double created = toOleDate(st.value(1).toDateTime());
    // Dates are OLE days, so 2/86400 of a day is a tolerance of two seconds around the moment
    // before the insert.
    EXPECT_NEAR(created, before, 2.0 / 86400);
    EXPECT_EQ(st.value(2), QVariant(true));
    // The default "Yes" reads back as true, and the column reports the Boolean type.
    EXPECT_EQ(st.column(2).type, ColumnType::Boolean);
}

TEST_F(Engine_, ChangesSqliteCannotMakeInPlaceKeepEveryRow)
{
    {
        auto db = create();
        buildFixture(*db);
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
        for (int i = 0; i < 50; ++i)
            db->execute(QStringLiteral(
                            "INSERT INTO TbPerson (FdxReferenceCity, FdsName, FdnGender, FdnAge) "
                            "VALUES (1, 'p%1', %2, %3)")
                            .arg(i)
                            .arg(i % 2)
                            .arg(i + 1));
        // Rows p0 to p49 have keys 1 to 50. Deleting p49 leaves 49 rows and makes key 50 used but
        // gone.
        db->execute("DELETE FROM TbPerson WHERE FdsName = 'p49'");
        auto person = *db->tableDef("TbPerson");
        // Add in the middle, change type, rule and default, drop, reorder.
        person.appendField({.name = "FdnWho",
                            .type = ColumnType::Byte,
                            .ordinalPosition = 2,
                            .validationRule = "0 OR 1 OR 2 OR 3 OR 4",
                            .defaultValue = "0",
                            .required = true});
        person.field("FdnAge")->setType(ColumnType::Long);
        // Every stored gender is i % 2, so 0 or 1, and the tighter rule holds for the rows already
        // there.
        person.field("FdnGender")->setValidationRule("0 OR 1");
        person.field("FdnGender")->setDefaultValue("1");
        person.field("FdsName")->setOrdinalPosition(0);
        db->execute("ALTER TABLE TbPerson DROP COLUMN FdbActive");
        // Names are at most 3 characters, such as "p48", so 5 fits. The attempt with 2 must fail
        // and leave the file as it was.
        db->execute("ALTER TABLE TbPerson ALTER COLUMN FdsName TEXT(5)");
        // Text that no longer fits is refused, and the file stays as it was.
        EXPECT_EQ(codeOf([&] { db->execute("ALTER TABLE TbPerson ALTER COLUMN FdsName TEXT(2)"); }),
                  dao::errFieldTooSmall);
    }
    auto db = reopen();
    EXPECT_EQ(db->integrityCheck(), "ok");
    auto person = *db->tableDef("TbPerson");
    QStringList fields;
    for (const EngineField& f : person.fields())
        fields.append(f.name());
    EXPECT_EQ(fields, QStringList({"FdsName", "FdxReference", "FdxReferenceCity", "FdnWho",
                                   "FdnGender", "FdnAge", "FddCreated"}));
    EXPECT_EQ(person.field("FdsName")->size(), 5);
    EXPECT_EQ(person.recordCount(), 49);
    auto st = db->prepare(
        "SELECT FdxReference, FdsName, FdnWho, FdnAge FROM TbPerson ORDER BY FdxReference");
    int n = 0;
    while (st.next()) {
        EXPECT_EQ(st.value(0).toInt(), n + 1);
        EXPECT_EQ(st.value(1).toString(), QStringLiteral("p%1").arg(n));
        // Existing rows take the new field's default, 0.
        EXPECT_EQ(st.value(2).toInt(), 0);
        EXPECT_EQ(st.value(3).toInt(), n + 1);
        ++n;
    }
    EXPECT_EQ(n, 49);
    // Keys are not reused after a rebuild; the relation and rules still hold.
    db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (1, 'new')");
    // Key 50 belonged to the deleted p49. The next key is 51, so the rebuild kept the counter
    // instead of restarting from the highest key present.
    EXPECT_EQ(db->lastInsertId(), 51);
    EXPECT_EQ(codeOf([&] {
                  db->execute("INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (9, 'x')");
              }),
              dao::errMasterMissing);
    // Gender 99 passed the old rule but is refused by the new "0 OR 1".
    EXPECT_EQ(codeOf([&] { db->execute("UPDATE TbPerson SET FdnGender = 99"); }),
              dao::errValidationRule);
}

TEST_F(Engine_, TableCursorSeeksAddsAndEdits)
{
    auto db = create();
    buildFixture(*db);
    auto cursor = db->openTable("TbCity");
    cursor.setIndex("IdxUnique");
    // A missed seek returns false and sets noMatch.
    EXPECT_FALSE(cursor.seek({"Lyon"}));
    EXPECT_TRUE(cursor.noMatch());
    cursor.addNew();
    cursor.setField("FdsName", "Lyon");
    cursor.update();
    cursor.addNew();
    cursor.setField("FdsName", "Arles");
    cursor.update();
    // The seek matches 'Lyon' through the case-insensitive unique index.
    EXPECT_TRUE(cursor.seek({"LYON"}));
    EXPECT_EQ(cursor.field("FdxReference").toInt(), 1);
    cursor.edit();
    cursor.setField("FdsName", "Lyon 2");
    cursor.update();
    EXPECT_EQ(cursor.field("FdsName").toString(), "Lyon 2");
    QStringList order;
    // Walking with the index set visits rows in name order, so "Arles" comes before "Lyon 2".
    for (cursor.moveFirst(); !cursor.eof(); cursor.moveNext())
        order.append(cursor.field("FdsName").toString());
    EXPECT_EQ(order, QStringList({"Arles", "Lyon 2"}));
    cursor.addNew();
    cursor.setField("FdsName", "arles");
    EXPECT_EQ(codeOf([&] { cursor.update(); }), dao::errKeyViolation);
}

TEST_F(Engine_, TransactionsNestAndRollBack)
{
    auto db = create();
    buildFixture(*db);
    db->beginTrans();
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('A')");
    db->beginTrans();
    // The inner rollback discards only 'B'. The outer commit keeps 'A', which gives a count of 1.
    db->execute("INSERT INTO TbCity (FdsName) VALUES ('B')");
    db->rollback();
    db->commitTrans();
    EXPECT_EQ(db->tableDef("TbCity")->recordCount(), 1);
    db->beginTrans();
    // The DELETE is undone by the rollback, so the row count is still 1.
    db->execute("DELETE * FROM TbCity");
    db->rollback();
    EXPECT_EQ(db->tableDef("TbCity")->recordCount(), 1);
}

TEST_F(Engine_, CompactionCopiesEncryptedOrPlainAndLeavesTheSource)
{
    {
        auto db = create();
        buildFixture(*db);
        db->properties().append("Version Korvalden", ColumnType::Text, "v1.7.1.1661");
        // Lyon takes key 1 and is deleted, and Arles takes key 2. The counter at 2 must survive
        // both copies.
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Lyon')");
        db->execute("DELETE FROM TbCity");
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Arles')");
    }
    const QByteArray source = firstBytes(path, 1 << 20);
    const QString plain = dir + "/plain.tmp";
    const QString encrypted = dir + "/encrypted.tmp";
    // The first copy decrypts to a plain file. The second encrypts that plain file again, with the
    // same password text.
    dbEngine().compactDatabase(path, plain, connectText(kPassword), dao::dbDecrypt);
    dbEngine().compactDatabase(plain, encrypted, connectText(kPassword), dao::dbEncrypt);
    // Compacting only reads its source: the first megabyte is unchanged.
    EXPECT_EQ(firstBytes(path, 1 << 20), source);
    EXPECT_EQ(firstBytes(plain, 16), QByteArray("SQLite format 3\0", 16));
    EXPECT_NE(firstBytes(encrypted, 16), QByteArray("SQLite format 3\0", 16));
    // Compacting onto an existing target is refused.
    EXPECT_EQ(codeOf([&] { dbEngine().compactDatabase(path, plain, connectText(kPassword)); }),
              dao::errDatabaseExists);
    for (const QString& p : {plain, encrypted}) {
        auto db = dbEngine().openDatabase(p, false, false, connectText(kPassword));
        EXPECT_EQ(db->integrityCheck(), "ok");
        EXPECT_EQ(db->properties().find("Version Korvalden")->value.toString(), "v1.7.1.1661");
        // The counter survives: the next key follows the deleted one.
        db->execute("INSERT INTO TbCity (FdsName) VALUES ('Nice')");
        // The next key is 3 in both copies, one after the deleted Lyon's 1 and Arles's 2.
        EXPECT_EQ(db->lastInsertId(), 3);
        EXPECT_EQ(codeOf([&] {
                      db->execute(
                          "INSERT INTO TbPerson (FdxReferenceCity, FdsName) VALUES (9, 'x')");
                  }),
                  dao::errMasterMissing);
    }
    EXPECT_EQ(
        codeOf([&] { dbEngine().openDatabase(encrypted, false, false, connectText("other")); }),
        dao::errBadPassword);
}

TEST_F(Engine_, PasswordChangeRekeysTheFile)
{
    {
        auto db = create();
        // The current password must be given. A wrong one is refused and leaves the key unchanged.
        EXPECT_EQ(codeOf([&] { db->changePassword("wrong", "new-password"); }),
                  dao::errBadPassword);
        db->changePassword(kPassword, "new-password");
    }
    EXPECT_EQ(codeOf([&] { reopen(); }), dao::errBadPassword);
    // After the change, only the new password opens the file. The old one fails just above.
    EXPECT_NO_THROW(dbEngine().openDatabase(path, true, false, connectText("new-password")));
}

TEST_F(Engine_, ExclusiveOpenLocksOthersOut)
{
    {
        // A new file is its creator's alone from the start.
        auto created = create();
        // The creator's handle holds the file exclusively until it is destroyed at the end of the
        // block.
        EXPECT_EQ(
            codeOf([&] { dbEngine().openDatabase(path, false, false, connectText(kPassword)); }),
            dao::errFileLocked);
    }
    auto first = dbEngine().openDatabase(path, true, false, connectText(kPassword));
    EXPECT_EQ(codeOf([&] { dbEngine().openDatabase(path, false, false, connectText(kPassword)); }),
              dao::errFileLocked);
    // Releasing the exclusive handle lets a shared open succeed.
    first.reset();
    EXPECT_NO_THROW(dbEngine().openDatabase(path, false, false, connectText(kPassword)));
}

TEST_F(Engine_, ErrorsStayWithTheEngine)
{
    auto db = create();
    EXPECT_EQ(codeOf([&] { db->execute("SELECT * FROM TbNothing"); }), dao::errNoSuchTable);
    // The engine keeps the errors of its last failure: two entries, the second naming the missing
    // table.
    ASSERT_EQ(dbEngine().errors().size(), 2);
    EXPECT_TRUE(dbEngine().errors()[1].description.contains("TbNothing"));
    // With 0 as the second argument, execute returns 0 instead of throwing.
    EXPECT_EQ(db->execute("SELECT * FROM TbNothing", 0), 0); // without fail-on-error
}

TEST_F(Engine_, SchemaBuildStepsOfTheDeclarationsWork)
{
    // As the table declarations build a table: a placeholder key, then each field dropped
    // and created again with its properties, then the indexes.
    auto db = create();
    auto table = db->createTableDef(
        {.name = "TbBabies", .fields = {{.name = "FdxReference", .type = ColumnType::Long}}});
    // Deleting the placeholder key leaves the table with no fields for a moment before they are
    // built again.
    table.deleteField("FdxReference");
    EXPECT_TRUE(table.fields().isEmpty());
    table.appendField(
        {.name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField});
    table.field("FdxReference")->properties().append("FieldNameDBase", ColumnType::Text, "BBREF");
    table.appendField(
        {.name = "FdsName", .type = ColumnType::Text, .size = 50, .defaultValue = "\"Oui\""});
    table.appendField(
        {.name = "FdbAlive", .type = ColumnType::Boolean, .defaultValue = "No", .required = true});
    table.appendIndex(
        {.name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true});
    table.appendIndex({.name = "IdxName", .fields = {"FdsName", "FdbAlive"}});
    EXPECT_EQ(codeOf([&] { table.appendIndex({.name = "IdxName", .fields = {"FdsName"}}); }),
              dao::errObjectExists);
    // Field names compare without regard to case, so "fdsname" clashes with FdsName.
    EXPECT_EQ(codeOf([&] { table.appendField({.name = "fdsname", .type = ColumnType::Text}); }),
              dao::errObjectExists);
    EXPECT_EQ(codeOf([&] { table.appendIndex({.name = "IdxBad", .fields = {"FdsMissing"}}); }),
              dao::errItemNotFound);
    // Inserting NULL into the required Boolean field gives false rather than an error. The name
    // takes its default, given in quotes as a text literal, and reads back without the quotes.
    db->execute("INSERT INTO TbBabies (FdbAlive) VALUES (NULL)");
    auto st = db->prepare("SELECT * FROM TbBabies");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.columnCount(), 3);
    EXPECT_EQ(st.value("FdxReference").toInt(), 1);
    EXPECT_EQ(st.value("FdsName").toString(), "Oui");
    EXPECT_EQ(st.value("FdbAlive"), QVariant(false)); // a Yes/No column never holds Null
    // Only the key column reports autoIncrement, which was set when it was appended again.
    EXPECT_TRUE(st.column(0).autoIncrement);
    EXPECT_EQ(table.field("FdxReference")->properties().find("FieldNameDBase")->value.toString(),
              "BBREF");
}

TEST_F(Engine_, TheSqlcipherToolOpensTheFileOnlyWithTheKey)
{
    const QString tool = QStandardPaths::findExecutable("sqlcipher");
    if (tool.isEmpty())
        GTEST_SKIP() << "sqlcipher is not installed";
    {
        auto db = create();
        db->properties().append("Version Korvalden", ColumnType::Text, "v1.7.1.1661");
    }
    auto run = [&](const QString& key) {
        QProcess p;
        p.start(tool, {path});
        // The key goes inside single quotes in the script. The password has no single quote, so it
        // passes as it is.
        p.write(("PRAGMA key = '" + key +
                 "';\nSELECT Value FROM MSysProperties WHERE Name = 'Version Korvalden';\n")
                    .toUtf8());
        p.closeWriteChannel();
        p.waitForFinished();
        // Standard error is joined to standard output so that the tool's "not a database" message
        // is seen for a wrong key.
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    };
    EXPECT_EQ(run(kPassword), "v1.7.1.1661");
    EXPECT_TRUE(run("wrong").contains("not a database")) << run("wrong").toStdString();
}
