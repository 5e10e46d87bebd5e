// A server database stamped by another build of Tenrod: builds of one schema open each
// other's databases without writing to them; an older catalogue or older server-side code
// is brought forward in place, in one transaction, by an administrator's login, and
// refused to a clerk's.
#include "app/dialogs.h"
#include "app/messages.h"
#include "app/versioninfo.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "database/server/pgconnection.h"
#include "database/server/serverdatabase.h"
#include "language/languagemodule.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tenrod;

namespace {

class ServerUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        // The static counter gives each test in the process its own database name (serverupgrade1,
        // serverupgrade2, …), so no test sees another's state.
        static int made = 0;
        const QString name = QStringLiteral("serverupgrade%1").arg(++made);
        admin = test::pgDatabaseUri(name, &why);
        // An empty URI means no server can be reached; the test is skipped and `why` gives the
        // reason.
        if (admin.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Roles belong to the whole cluster, not to one database, so the DO block creates upclerk
        // only when an earlier test has not already done so.
        ASSERT_TRUE(test::pgSuperuserSql(
            "DO $r$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'upclerk') THEN "
            "CREATE ROLE upclerk LOGIN; END IF; END $r$",
            &why))
            << why.toStdString();
        clerk = test::pgDatabaseUri(name, &why, "upclerk");
        const QString file = test::freshFolder() + "/site.tenrod";
        // The database begins as a new local file made by the data module, which is closed and
        // then handed to the engine to create the server database with the module's password.
        ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(file));
        data.DAODatabase()->Close();
        dbEngine().createServerDatabase(admin, file,
                                        connectText(ClinicalDataModule::DatabasePassword));
        // This connection uses the admin URI directly, not the data module, so the helpers below
        // read and change the catalogue whether or not the application has the database open.
        owner = PgConnection::open(admin);
        // The clerk URI logs in as upclerk, which gets the rights of tenrod_clerk through this
        // grant.
        owner->exec("GRANT tenrod_clerk TO upclerk");
        // This is the highest-Ordinal field of TbPatient, so it is the last column, which age()
        // drops.
        lastField = value(R"(SELECT "Name" FROM "MSysFields" WHERE "TableName" = 'TbPatient'
                          ORDER BY "Ordinal" DESC LIMIT 1)")
                        .toString();
    }

    QVariant value(const QString& sql)
    {
        // This returns the first column of the first row, or an invalid QVariant when the query
        // returns no rows.
        return owner->exec(sql).rows.value(0).value(0);
    }
    void setVersion(qint64 number)
    {
        // The version is the database-wide property: the row whose table and field names are both
        // empty.
        owner->exec(R"(UPDATE "MSysProperties" SET "Value" = $1 WHERE "TableName" = '' AND
                    "FieldName" = '' AND "Name" = 'Version Korvalden')",
                    {QString::number(number)});
    }
    qint64 version()
    {
        return value(R"(SELECT "Value" FROM "MSysProperties" WHERE "TableName" = '' AND
                     "FieldName" = '' AND "Name" = 'Version Korvalden')")
            .toLongLong();
    }
    // What an older build made: a field and a stored query fewer, and its own server code.
    void age()
    {
        // One script drops the last column and its catalogue row, deletes the stored query with
        // the highest Id, drops tenrod_code and opens tenrod_note_refusal to PUBLIC; the upgrade
        // test checks that each of these is brought back.
        owner->execScript("ALTER TABLE \"TbPatient\" DROP COLUMN \"" + lastField +
                          "\";\nDELETE FROM \"MSysFields\" WHERE \"TableName\" = 'TbPatient' AND "
                          "\"Name\" = '" +
                          lastField +
                          "';\nDELETE FROM \"MSysQueries\" WHERE \"Id\" = (SELECT max(\"Id\") "
                          "FROM \"MSysQueries\");\nDROP TABLE tenrod_code;\nGRANT EXECUTE ON "
                          "FUNCTION tenrod_note_refusal(text, text, text) TO PUBLIC");
        // Ten below the current number is treated as older and must be upgraded, while the first
        // test's ±3 counts as the same schema.
        setVersion(applicationVersionNumber() - 10);
    }
    bool opens(const QString& uri, std::optional<MsgButton> answer = std::nullopt)
    {
        // Closing first makes every call a fresh open. Clearing `dialogs` leaves only this
        // opening's messages, and the queued answer replies to the upgrade question.
        data.DAODatabase()->Close();
        dialogs.clear();
        if (answer)
            dialogs.queueAnswer(*answer);
        data.DAODatabase()->OpenPath(uri);
        return data.DAODatabase()->Connected();
    }
    bool hasLastField()
    {
        // This counts the real column in information_schema, not the catalogue row.
        return value("SELECT count(*) FROM information_schema.columns WHERE table_name = "
                     "'TbPatient' AND column_name = '" +
                     lastField + "'")
                   .toLongLong() == 1;
    }
    qint64 queries() { return value(R"(SELECT count(*) FROM "MSysQueries")").toLongLong(); }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    QString admin, clerk, lastField;
    std::unique_ptr<PgConnection> owner;
};

} // namespace

TEST_F(ServerUpgrade, BuildsOfOneSchemaOpenEachOthersDatabasesWithoutWriting)
{
    // One build below and one above the current one both open as a clerk with no message, and the
    // stored version is left as it was, so nothing was written.
    for (const qint64 other : {applicationVersionNumber() - 3, applicationVersionNumber() + 3}) {
        SCOPED_TRACE(other);
        setVersion(other);
        EXPECT_TRUE(opens(clerk));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
        EXPECT_EQ(version(), other);
    }
}

TEST_F(ServerUpgrade, AnOlderDatabaseIsBroughtForwardInPlaceByItsAdministratorOnly)
{
    const qint64 queriesBefore = queries();
    age();
    // A clerk is told who brings it forward, and nothing changes.
    EXPECT_FALSE(opens(clerk));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("administrator"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(hasLastField());

    // A failure at the last step leaves the database as it was.
    owner->execScript(R"(CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS
        $$ BEGIN RAISE EXCEPTION 'refused for the test'; END $$;
        CREATE TRIGGER refuse BEFORE UPDATE ON "MSysProperties" FOR EACH ROW
        EXECUTE FUNCTION refuse())");
    // The trigger makes the version update raise an error. That the column, the query and
    // tenrod_code are all still missing afterwards shows the steps before it were rolled back with
    // it.
    EXPECT_FALSE(opens(admin, MsgButton::Yes));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.contains("refused for the test"))
        << dialogs.messages.last().text.toStdString();
    EXPECT_FALSE(hasLastField());
    // It is one below queriesBefore because age() deleted a query.
    EXPECT_EQ(queries(), queriesBefore - 1);
    EXPECT_EQ(value("SELECT to_regclass('tenrod_code') IS NULL").toBool(), true);
    // Without the trigger and its function, the next admin opening can finish.
    owner->execScript(R"(DROP TRIGGER refuse ON "MSysProperties"; DROP FUNCTION refuse())");

    ASSERT_TRUE(opens(admin, MsgButton::Yes)) << dialogs.messages.last().text.toStdString();
    EXPECT_EQ(dialogs.messages.size(), 1); // the question alone
    EXPECT_TRUE(hasLastField());
    EXPECT_EQ(queries(), queriesBefore);
    EXPECT_EQ(version(), applicationVersionNumber());
    EXPECT_EQ(value("SELECT max(generation) FROM tenrod_code").toInt(),
              ServerDatabase::kCodeGeneration);
    // age() granted this to PUBLIC, and the upgrade took it away.
    EXPECT_FALSE(value("SELECT has_function_privilege('public', "
                       "'tenrod_note_refusal(text, text, text)', 'EXECUTE')")
                     .toBool());
    // Every generated function whose name matches rel|…|master must contain FOR KEY SHARE.
    EXPECT_TRUE(value("SELECT bool_and(prosrc LIKE '%FOR KEY SHARE%') FROM pg_proc WHERE "
                      "proname LIKE 'rel|%|master'")
                    .toBool());
    // The new field is written and audited through the regenerated triggers.
    EngineDatabase* db = data.DAODatabase()->EngineDatabase();
    // The insert goes through the application's engine, so the server triggers run on it.
    db->execute("INSERT INTO TbPatient (FdsId) VALUES ('UP-1')");
    EXPECT_GT(value("SELECT count(*) FROM tenrod_audit WHERE record IS NOT NULL AND new_value = "
                    "'UP-1'")
                  .toLongLong(),
              0);
    // The clerk opens it now, with nothing to do.
    EXPECT_TRUE(opens(clerk));
    // After the upgrade the clerk sees no dialog at all.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}
