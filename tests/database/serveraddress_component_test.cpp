// The database component with server addresses: the alias store keeps no password, the
// file steps stay away from servers, the password prompt goes through the dialog
// service, and failed opens or creations leave the component closed with a clear message.
#include "app/dialogs.h"
#include "app/messages.h"
#include "app/userstore.h"
#include "database/archiver.h"
#include "database/database.h"
#include "database/maintenance.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace tenrod;

namespace {

const QString kAlias = QStringLiteral("Tenrod server test");
const QString kAliasKey = QStringLiteral(
    "\\SOFTWARE\\Opus\\DirectAccess\\Configuration\\Aliases\\Tenrod server test");
// Nothing listens on port 1: the connection is refused at once.
const QString kRefused = QStringLiteral("postgresql://clinic:s3cret@127.0.0.1:1/site");
const QString kRefusedShown = QStringLiteral("postgresql://clinic@127.0.0.1:1/site");

class ServerComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SCreateMdb = "Create a new Tenrod database file...";
        SOpenMdb = "Open a Tenrod database...";
        SFilterMdb = "Tenrod database (*.tenrod)|*.tenrod";
        SFilterAll = "All files (*.*)|*.*";
        SUntitledFileDatabase = "Database";
        SServerIncomplete = "Give the host of the server and the name of the database.";
        SServerPasswordTitle = "Server password";
        SServerPassword = "Password of %s on %s:";
        SServerOpenError = "The database %s could not be opened: %s";
        SServerCreateError = "The database %s could not be created on the server: %s";
        SServerNoCompact = "The database %s is on a server.";
        dir = test::freshFolder("server-component");
        db.setAliasName(kAlias);
        db.setPassword("Abc-123_xyz!Q7#pLm2w");
    }
    QString allTexts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages)
            out.append(m.text);
        return out.join(u'\n');
    }
    ScriptedDialogService dialogs;
    Database db;
    QString dir;
};

} // namespace

TEST_F(ServerComponent, AliasStoreKeepsTheAddressWithoutItsPassword)
{
    db.setPath("postgresql://clinic:s3cret@db.example.org:5432/site?password=other&sslmode=require");
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Path", {}).toString(),
              "postgresql://clinic@db.example.org:5432/site?sslmode=require");
    EXPECT_EQ(db.Path(), "postgresql://clinic@db.example.org:5432/site?sslmode=require");
    // A file path is stored as it is.
    db.setPath(dir + "/a:b@c.tenrod");
    EXPECT_EQ(db.Path(), dir + "/a:b@c.tenrod");
}

TEST_F(ServerComponent, PasswordPromptIsAnsweredThroughTheDialogService)
{
    const ServerPasswordPrompt prompt = serverPasswordPrompt();
    dialogs.queuePassword("pa55 word");
    EXPECT_EQ(prompt("clinic", "db.example.org:5432"), std::optional<QString>("pa55 word"));
    dialogs.queuePasswordCancel();
    EXPECT_EQ(prompt("clinic", "db.example.org:5432"), std::nullopt);
    EXPECT_EQ(dialogs.unanswered, 0);
    // Nobody to answer (a batch run): declined.
    EXPECT_EQ(prompt("clinic", "db.example.org:5432"), std::nullopt);
    EXPECT_EQ(dialogs.unanswered, 1);
    EXPECT_EQ(dialogs.passwordPrompts,
              QStringList(3, QStringLiteral("Password of clinic on db.example.org:5432:")));
}

TEST_F(ServerComponent, RefusedConnectionIsReportedAndStaysClosed)
{
    db.setPath(kRefused);
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The database " + kRefusedShown +
                                                    " could not be opened: "))
        << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(allTexts().contains("s3cret"));
}

TEST_F(ServerComponent, FileStepsStayAwayFromServers)
{
    db.setPath(kRefused);
    EXPECT_FALSE(db.Compact(true));
    EXPECT_EQ(allTexts(), "The database " + kRefusedShown + " is on a server.");
    dialogs.clear();
    // No file key to change on a server, and no attempt to reach it for that.
    EXPECT_FALSE(db.MigratePassword("older"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(db.SafetyCopy());
    // Nothing to archive: said before any file is asked for.
    Archiver archiver;
    EXPECT_FALSE(BackupDatabase(db, archiver));
    EXPECT_EQ(allTexts(), "The database " + kRefusedShown + " is on a server.");
    EXPECT_TRUE(dialogs.fileRequests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("postgresql:")));
}

TEST_F(ServerComponent, FailedCreationLeavesNothingBehind)
{
    const QString temp = test::freshFolder("server-component-tmp");
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString previous = dir + "/previous.tenrod";
    db.setPath(previous);
    QString built;
    QFile::Permissions folderPermissions;
    db.OnNew = [&](Database* sender) {
        built = sender->Path();
        folderPermissions = QFileInfo(QFileInfo(built).absolutePath()).permissions();
    };
    EXPECT_FALSE(db.CreateDatabaseFile(kRefused));
    qunsetenv("TMPDIR");
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Path(), previous);
    // The schema was built in a private file, gone now with its folder.
    EXPECT_TRUE(built.startsWith(temp + "/")) << built.toStdString();
    EXPECT_EQ(folderPermissions,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.startsWith(
        "The database " + kRefusedShown + " could not be created on the server: "))
        << dialogs.messages.last().text.toStdString();
    EXPECT_FALSE(allTexts().contains("s3cret"));
}

TEST_F(ServerComponent, OpenDialogChoosesFileOrServer)
{
    // The server side: the address of the fields becomes the path.
    dialogs.queueLocation({.server = true, .fields = {"127.0.0.1", 1, "site", "clinic"}});
    EXPECT_TRUE(db.PromptOpenDatabase());
    EXPECT_EQ(db.Path(), "postgresql://clinic@127.0.0.1:1/site");
    // Nothing answers there: said once.
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.fileRequests.isEmpty());
    ASSERT_EQ(dialogs.locationRequests.size(), 1);
    EXPECT_FALSE(dialogs.locationRequests[0].create);
    EXPECT_FALSE(dialogs.locationRequests[0].server.user.isEmpty());
    EXPECT_EQ(dialogs.locationRequests[0].server.port, 5432);
    dialogs.clear();

    // The next dialog shows the fields last chosen, with the TLS mode; never a password.
    dialogs.clear();
    dialogs.queueLocation(
        {.server = true, .fields = {"db.clinic", 6543, "site", "clinic", "verify-full"}});
    EXPECT_TRUE(db.PromptOpenDatabase());
    EXPECT_EQ(db.Path(), "postgresql://clinic@db.clinic:6543/site?sslmode=verify-full");
    dialogs.queueLocationCancel();
    EXPECT_FALSE(db.PromptNewDatabase());
    ASSERT_EQ(dialogs.locationRequests.size(), 2);
    const ServerFields& shown = dialogs.locationRequests[1].server;
    EXPECT_EQ(shown.host, "db.clinic");
    EXPECT_EQ(shown.port, 6543);
    EXPECT_EQ(shown.database, "site");
    EXPECT_EQ(shown.user, "clinic");
    EXPECT_EQ(shown.sslMode, "verify-full");
    dialogs.clear();

    // Incomplete fields: said, and nothing opened.
    dialogs.queueLocation({.server = true, .fields = {"", 5432, "site", "clinic"}});
    EXPECT_FALSE(db.PromptOpenDatabase());
    EXPECT_EQ(allTexts(), "Give the host of the server and the name of the database.");
    dialogs.clear();

    // Cancelled: neither side.
    dialogs.queueLocationCancel();
    EXPECT_FALSE(db.PromptNewDatabase());
    EXPECT_TRUE(dialogs.fileRequests.isEmpty());
    dialogs.clear();

    // The file side asks for the file as before.
    dialogs.queueLocation({});
    dialogs.queueFileCancel();
    EXPECT_FALSE(db.PromptNewDatabase());
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_TRUE(dialogs.locationRequests[0].create);
}
