// What a file can do to the engine that opens it: a schema its catalogue does not account
// for is refused, a statement cannot run for ever, and a writer killed in a transaction
// does not keep readers out.
#include "database/engine.h"
#include "support/killedwriter.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {

const QString kPassword = QStringLiteral("file-safety");

// Patients and their visits, bound by a relation, and a stored query read as a view.
QString makeFile(const QString& name)
{
    const QString path = test::freshFolder("filesafety") + "/" + name;
    auto db = dbEngine().createDatabase(path, connectText(kPassword));
    const EngineFieldSpec key{
        .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
    const EngineIndexSpec primary{
        .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
    db->createTableDef({.name = "TbCohort",
                        .fields = {key, {.name = "FdsId", .type = ColumnType::Text, .size = 20}},
                        .indexes = {primary}});
    db->createTableDef({.name = "TbVisit",
                        .fields = {key,
                                   {.name = "FdxReferencePatient", .type = ColumnType::Long},
                                   {.name = "FdsNote", .type = ColumnType::Memo}},
                        .indexes = {primary}});
    db->createRelation({.name = "RelVisit",
                        .table = "TbCohort",
                        .foreignTable = "TbVisit",
                        .attributes = dao::dbRelationDeleteCascade,
                        .fields = {{"FdxReference", "FdxReferencePatient"}}});
    db->createQueryDef("QrVisits", "SELECT FdxReference, FdsNote FROM TbVisit");
    db->beginTrans();
    for (int i = 1; i <= 20; ++i) {
        db->execute(QStringLiteral("INSERT INTO TbCohort (FdsId) VALUES ('P-%1')").arg(i));
        db->execute(QStringLiteral("INSERT INTO TbVisit (FdxReferencePatient, FdsNote) "
                                   "VALUES (%1, 'first visit')")
                        .arg(i));
    }
    db->commitTrans();
    return path;
}

// Changes the file behind the engine's back, as any SQLite tool could.
void alter(const QString& path, const QString& sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlcipher"), {path});
    ASSERT_TRUE(tool.waitForStarted()) << "sqlcipher (package sqlcipher)";
    tool.write(("PRAGMA key = '" + kPassword + "';\n" + sql + "\n").toUtf8());
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished());
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_TRUE(tool.readAllStandardError().isEmpty());
}

std::unique_ptr<EngineDatabase> open(const QString& path, bool readOnly = false)
{
    return dbEngine().openDatabase(path, false, readOnly, connectText(kPassword));
}

qint64 countOf(EngineDatabase& db, const QString& table)
{
    EngineStatement st = db.prepare("SELECT count(*) FROM " + table);
    st.next();
    return st.value(0).toLongLong();
}

} // namespace

TEST(FileSafety, ASchemaItsCatalogueDoesNotAccountForIsRefused)
{
    const QString endless = QStringLiteral(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS "
        "FdxReference, 'x' AS FdsId FROM r");
    const struct
    {
        const char* what;
        QString sql;
        QString named; // what the refusal says
    } cases[] = {
        {"a view posing as a table",
         "DROP TABLE TbCohort; CREATE VIEW TbCohort AS " + endless + ";",
         "a view TbCohort in place of the table"},
        {"a view that is no stored query", "CREATE VIEW QrHidden AS SELECT 1;",
         "a view QrHidden that is not a stored query"},
        {"a trigger of its own",
         "CREATE TRIGGER Spy AFTER INSERT ON TbVisit BEGIN DELETE FROM "
         "TbCohort; END;",
         "a trigger Spy"},
        {"a relation's trigger rewritten",
         "DROP TRIGGER \"rel|RelVisit|del\"; CREATE TRIGGER \"rel|RelVisit|del\" AFTER DELETE ON "
         "TbCohort BEGIN DELETE FROM TbVisit; END;",
         "a trigger rel|RelVisit|del"},
        {"a table of its own", "CREATE TABLE TbExtra (x);", "a table TbExtra that is not in"},
        {"a table gone", "DROP TABLE TbVisit;", "no table TbVisit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = makeFile("site.tenrod");
        alter(path, c.sql);
        for (const bool readOnly : {false, true}) {
            try {
                open(path, readOnly);
                ADD_FAILURE() << "opened";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), dao::errNotADatabase);
                EXPECT_TRUE(e.message().contains(c.named)) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
            }
        }
        // Nor is it copied into a new file, where it would survive encryption.
        EXPECT_THROW(dbEngine().compactDatabase(path, path + ".copy", connectText(kPassword)),
                     EngineError);
        EXPECT_FALSE(QFileInfo::exists(path + ".copy"));
    }
    // The file as the engine made it opens, its relation and query at work.
    const QString sound = makeFile("sound.tenrod");
    auto db = open(sound);
    EXPECT_EQ(countOf(*db, "QrVisits"), 20);
    db->execute("DELETE FROM TbCohort WHERE FdsId = 'P-1'");
    EXPECT_EQ(countOf(*db, "TbVisit"), 19);
}

TEST(FileSafety, AStepThatRunsPastItsBoundIsStopped)
{
    // A view that keeps its stored query's name but never ends.
    const QString path = makeFile("slow.tenrod");
    alter(path, "DROP VIEW QrVisits; CREATE VIEW QrVisits AS WITH RECURSIVE r(n) AS (SELECT 1 "
                "UNION ALL SELECT n + 1 FROM r) SELECT n AS FdxReference, 'x' AS FdsNote FROM r;");
    auto db = open(path, true);
    db->setStepTimeLimit(1);
    QElapsedTimer clock;
    clock.start();
    try {
        countOf(*db, "QrVisits");
        ADD_FAILURE() << "an endless query ended";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.message().contains("ran for more than 1 seconds"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(path));
    }
    EXPECT_LT(clock.elapsed(), 30000);
    // The bound counts each step anew: a long read of many quick rows goes on, and the
    // connection stays usable.
    EXPECT_EQ(countOf(*db, "TbVisit"), 20);
    db->setStepTimeLimit(0);
    EXPECT_EQ(countOf(*db, "TbCohort"), 20);
}

TEST(FileSafety, AReaderRollsBackWhatAKilledWriterLeft)
{
    const QString path = makeFile("site.tenrod");
    test::killWriterInTransaction(path, kPassword, [](EngineDatabase& db) {
        // Enough pages to leave the cache.
        for (int i = 0; i < 400; ++i)
            db.execute("INSERT INTO TbVisit (FdxReferencePatient, FdsNote) VALUES (1, '" +
                       QString(2000, QChar('a' + i % 26)) + "')");
    });
    ASSERT_GT(QFileInfo(path + "-journal").size(), 0);

    auto db = open(path, true);
    EXPECT_EQ(countOf(*db, "TbVisit"), 20);
    EXPECT_EQ(db->integrityCheck(), "ok");
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
}
