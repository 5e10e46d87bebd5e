// The database component on the test cluster: a new database made on the server through
// CreateDatabaseFile, opened again by its address; a wrong password leaves it closed.
#include "app/dialogs.h"
#include "app/messages.h"
#include "database/database.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tenrod;

namespace {

// The password of the one role the cluster signs in with a password.
constexpr const char* kPassword = "s3cret-Pw";

// Each test opens or creates through the Database component, with message formats and the password
// prompt set up so the scripted dialogs record what a user would see.
class ServerDatabaseComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uri = test::pgDatabaseUri("connect_component", &why);
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The formats the component fills in; the tests match the opening text of a message, with
        // the %s parts filled by the address and the reason.
        SServerOpenError = "The database %s could not be opened: %s";
        SServerCreateError = "The database %s could not be created on the server: %s";
        SServerNoCompact = "The database %s is on a server.";
        SServerPasswordTitle = "Server password";
        SServerPassword = "Password of %s on %s:";
        // From here the password prompt reaches the scripted dialogs, as the second test's count
        // of passwordPrompts shows.
        installServerPasswordPrompt();
        db.setAliasName("Tenrod server component");
        db.setPassword("Abc-123_xyz!Q7#pLm2w");
    }
    // Closing in TearDown ends the session even when a test stopped early on a failed assertion.
    void TearDown() override { db.Close(); }
    ScriptedDialogService dialogs;
    Database db;
    QString uri, why;
};

qint64 patients(Database& db)
{
    EngineStatement count = db.EngineDatabase()->prepare("SELECT COUNT(*) FROM TbPatient");
    // -1 when the statement gives no row.
    return count.next() ? count.value(0).toLongLong() : -1;
}

} // namespace

TEST_F(ServerDatabaseComponent, NewDatabaseOnTheServerOpensAgainByAddress)
{
    // The empty database is made first by the superuser; CreateDatabaseFile then builds in it.
    ASSERT_TRUE(test::pgSuperuserSql("CREATE DATABASE connect_component", &why)) << why.toStdString();
    // What the application's handler builds in the new database reaches the server.
    db.OnNew = [](Database* sender) {
        sender->EngineDatabase()->createTableDef(
            {.name = "TbPatient",
             .fields = {{.name = "FdxReference",
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = "FdsId", .type = ColumnType::Text, .size = 20}}});
        sender->EngineDatabase()->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-1')");
    };
    ASSERT_TRUE(db.CreateDatabaseFile(uri)) << dialogs.messages.value(0).text.toStdString();
    ASSERT_TRUE(db.Connected());
    EXPECT_TRUE(db.EngineDatabase()->isServer());
    EXPECT_EQ(db.Path(), uri);
    EXPECT_EQ(patients(db), 1);
    EXPECT_TRUE(db.IsCompact());
    EXPECT_TRUE(db.SafetyCopy());

    db.Close();
    // Cleared so reopening cannot rebuild the table; one patient after reopening shows the row
    // came from the server.
    db.OnNew = nullptr;
    EXPECT_TRUE(db.OpenPath(uri));
    ASSERT_TRUE(db.Connected());
    EXPECT_EQ(patients(db), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

TEST_F(ServerDatabaseComponent, WrongPasswordIsReportedAndStaysClosed)
{
    ASSERT_TRUE(test::pgPasswordRole(kPassword, &why)) << why.toStdString();
    const QString address = test::pgDatabaseUri("postgres", &why, "tenrod_password");
    // The answer the prompt gets, wrong on purpose.
    dialogs.queuePassword("Wr0ng-guess");
    // OpenPath still returns true; the failure shows only in Connected and in the message.
    EXPECT_TRUE(db.OpenPath(address));
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(dialogs.passwordPrompts.size(), 1);
    EXPECT_TRUE(dialogs.passwordPrompts.value(0).startsWith("Password of tenrod_password on "));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The database " + address +
                                                    " could not be opened: "))
        << dialogs.messages[0].text.toStdString();
    // The typed password must not be echoed in the message shown to the user.
    EXPECT_FALSE(dialogs.messages[0].text.contains("Wr0ng-guess"));
}
