// The database component: alias store, connect messages, version numbers, creation,
// compaction, safety copy, table clean-up and the shared helpers.
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "app/userstore.h"
#include "database/database.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tenrod;

namespace {

// The alias both components in these tests share; kAliasKey is the alias-store key the tests read
// the written values from.
const QString kAlias = QStringLiteral("Tenrod test");
const QString kAliasKey =
    QStringLiteral("\\SOFTWARE\\Opus\\DirectAccess\\Configuration\\Aliases\\Tenrod test");

// After a failed open this records a failure and returns empty bytes, so a comparison against the
// result fails too.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Sets the global texts the component shows, a fresh folder, the alias, the password and the
// temporary-table prefixes before each test.
class Component : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These globals hold the texts that prompts and messages show; several tests compare
        // against these exact strings.
        SCreateMdb = "Create a new Tenrod database file...";
        SOpenMdb = "Open a Tenrod database...";
        SFilterMdb = "Tenrod database (*.tenrod)|*.tenrod";
        SFilterAll = "All files (*.*)|*.*";
        SUntitledFileDatabase = "Database";
        SCancelPost = "The record will not be updated.";
        SCompactFileError = "Failed to compact %s. Verify that the destination file is not opened.";
        SBackupFileError = "Failed to Backup file %s.";
        // A fresh folder for each test, so files left by one test never meet another.
        dir = test::freshFolder("component");
        path = dir + "/site.tenrod";
        db.setAliasName(kAlias);
        db.setPassword("Abc-123_xyz!Q7#pLm2w");
        // Tables whose names begin with these prefixes count as temporary and are dropped at
        // compaction. The comparison is case-sensitive, so TbTempPatient and TbOld go while
        // tbtemp1 stays.
        db.setTemplatesTemp({"TbTemp", "TbOld"});
    }
    // A file made by the component, with one user table holding a row.
    void makeFile()
    {
        // CreateDatabaseFile leaves the component connected, which the table creation needs.
        // Closing it afterwards starts every test closed, and clearing the dialogs drops whatever
        // creation showed.
        ASSERT_TRUE(db.CreateDatabaseFile(path));
        // FdxReference fills itself, so the insert names only FdsId.
        db.EngineDatabase()->createTableDef(
            {.name = "TbPatient",
             .fields = {{.name = "FdxReference",
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = "FdsId", .type = ColumnType::Text, .size = 20}}});
        db.EngineDatabase()->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-1')");
        db.setConnected(false);
        dialogs.clear();
    }
    // Only the message texts, in the order shown, for comparing whole lists at once.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages)
            out.append(m.text);
        return out;
    }
    // Records the messages and file requests and hands back queued answers.
    ScriptedDialogService dialogs;
    Database db;
    QString dir;
    QString path;
};

} // namespace

TEST_F(Component, PathLivesInTheAliasStore)
{
    // Nothing stored under the alias yet, so the path is empty.
    EXPECT_EQ(db.Path(), QString());
    db.setPath(path);
    // Setting the path writes Path together with a fixed set of options under the alias key.
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Path", {}).toString(), path);
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Disable SeeChanges", {}).toString(), "True");
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Prefetch Reset Every", 0).toInt(), 25);
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Prefetch Threshold", 0).toInt(), 20);
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "ReportIndexesCaseSensitive", {}).toString(), "True");
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Use Defaults", {}).toString(), "True");
    // Another component with the same alias (another process at its next start) reads
    // it; once read, the path is its own: another one's choice never redirects it.
    Database other;
    other.setAliasName(kAlias);
    // Other reads the stored path when its alias is set. After that it keeps its own copy, so db's
    // later change of path does not reach it.
    EXPECT_EQ(other.Path(), path);
    db.setPath(dir + "/second.tenrod");
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Path", {}).toString(), dir + "/second.tenrod");
    EXPECT_EQ(other.Path(), path);
    EXPECT_EQ(db.Path(), dir + "/second.tenrod");
    // A working file kept for this component alone is not recorded.
    db.setRecordsPath(false);
    db.setPath(dir + "/work.tmp");
    db.setRecordsPath(true);
    EXPECT_EQ(db.Path(), dir + "/work.tmp");
    EXPECT_EQ(ReadRegistryValue(kAliasKey, "Path", {}).toString(), dir + "/second.tenrod");
    db.setPath(path);
    // Nothing is written while the component is loading.
    db.BeginLoading();
    db.setPath(dir + "/other.tenrod");
    db.Loaded();
    EXPECT_EQ(db.Path(), path);
}

TEST_F(Component, MissingFileIsReportedAndStaysClosed)
{
    db.setPath(dir + "/gone.tenrod");
    // Connecting to a missing file shows one warning naming the path and leaves the component
    // closed.
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(texts(), QStringList{"The database file " + dir + "/gone.tenrod don't exist."});
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
}

TEST_F(Component, ReadOnlyFileAsksToClearTheFlag)
{
    makeFile();
    // Owner and group may read but nobody may write.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Answering No leaves the file read-only and the component closed, after one Yes/No question.
    dialogs.queueAnswer(MsgButton::No);
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "The database file " + path +
                  " is read-only. Do you want remove the read-only flag ?");
    EXPECT_EQ(dialogs.messages[0].buttons, YesNo);

    dialogs.clear();
    // Answering Yes clears the flag and connects, still with exactly one message.
    dialogs.queueAnswer(MsgButton::Yes);
    db.setConnected(true);
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);
}

TEST_F(Component, EngineErrorsFromTheSecondOnAreShown)
{
    makeFile();
    // A password that does not match the file gives one message starting "Not a valid password",
    // and the component stays closed.
    db.setPassword("another password");
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Not a valid password"))
        << dialogs.messages[0].text.toStdString();

    // A text file is refused with a message of its own and left as it was.
    dialogs.clear();
    // A plain text file with the database suffix is refused, and its bytes are left untouched.
    const QString text = dir + "/notes.tenrod";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database\n");
    }
    db.setPath(text);
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Unrecognized database format"));
    EXPECT_EQ(readAll(text), QByteArray("not a database\n"));
}

TEST_F(Component, VersionCheckSeesThePropertyAndMayRejectTheFile)
{
    makeFile();
    // seen keeps the last property handed to the handler, and calls counts how many times it ran.
    std::optional<EngineProperty> seen;
    int calls = 0;
    db.OnCheckVersion = [&](Database*, const std::optional<EngineProperty>& v) {
        ++calls;
        seen = v;
    };
    db.setConnected(true);
    EXPECT_TRUE(db.Connected());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->value.toString(), "v1.7.1.1661");
    // The stored text and the plain number agree: "v1.7.1.1661" reads as 1711661.
    EXPECT_EQ(Database::StoredVersionNumber(seen->value), 1711661);

    // Without the property the handler gets none.
    db.EngineDatabase()->properties().remove("Version Korvalden");
    db.setConnected(false);
    db.setConnected(true);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(seen);

    db.setConnected(false);
    // A handler that throws rejects the file: the component stays closed, and the user sees the
    // incompatibility message, not the text of the thrown error.
    db.OnCheckVersion = [](Database*, const std::optional<EngineProperty>&) {
        throw Error("too old");
    };
    db.setConnected(true);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(texts(),
              QStringList{"The database file " + path +
                          " is incompatible. Can't open a database created with a previous version "
                          "incompatible of this application or with a other application."});
}

TEST(VersionNumbers, BothStoredFormsReadTheSame)
{
    // The expected values match major × 1,000,000 + minor × 100,000 + release × 10,000 + build,
    // for example 1,000,000 + 700,000 + 10,000 + 1,661 = 1,711,661. Commas separate parts as dots
    // do, and a part that is not a number counts as 0, so "1.x.0." gives 1,000,000.
    EXPECT_EQ(Database::VersionNumber("1.7.1.1661"), 1711661);
    EXPECT_EQ(Database::VersionNumber("1,4,0,0"), 1400000);
    EXPECT_EQ(Database::VersionNumber("1.5.0.300"), 1500300);
    EXPECT_EQ(Database::VersionNumber("1.x.0."), 1000000);
    // The stored form adds a leading v and writes the build with four digits. A build that is not
    // a number counts as 0, a plain integer text or number reads as itself, and a null value reads
    // as 0.
    EXPECT_EQ(Database::StoredVersionNumber("v1.4.0.0000"), 1400000);
    EXPECT_EQ(Database::StoredVersionNumber("1400000"), 1400000);
    EXPECT_EQ(Database::StoredVersionNumber(1400000), 1400000);
    EXPECT_EQ(Database::StoredVersionNumber("v1.5.0.0701"), 1500701);
    EXPECT_EQ(Database::StoredVersionNumber("v1.3.0.abcd"), 1300000);
    EXPECT_EQ(Database::StoredVersionNumber(QVariant()), 0);
    // Written back the other way: 0 gives "v0", and any other number pads its build to four
    // digits.
    EXPECT_EQ(Database::VersionText(0), "v0");
    EXPECT_EQ(Database::VersionText(1400000), "v1.4.0.0000");
    EXPECT_EQ(Database::VersionText(1711661), "v1.7.1.1661");
    EXPECT_EQ(Database::ApplicationVersionText(), "v1.7.1.1661");
}

TEST_F(Component, CreateStampsTheVersionConnectsAndCallsOnNew)
{
    // Records the order of the handler calls: the version check comes before OnNew.
    QString order;
    db.OnCheckVersion = [&](Database*, const std::optional<EngineProperty>&) { order += "check;"; };
    db.OnNew = [&](Database* sender) {
        order += "new;";
        // OnNew runs when the component is already connected.
        EXPECT_TRUE(sender->Connected());
    };
    ASSERT_TRUE(db.CreateDatabaseFile(path));
    EXPECT_EQ(order, "check;new;");
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.Path(), path);
    EXPECT_EQ(FindEngineProperty(db.EngineDatabase()->properties(), "Version Korvalden")
                  ->value.toString(),
              "v1.7.1.1661");
    // Made with the fixture's password, the new file does not begin with the plain database
    // header.
    EXPECT_NE(readAll(path).left(16), QByteArray("SQLite format 3\0", 16));
    // An existing file is not overwritten, and nothing is shown.
    db.setConnected(false);
    // An existing file is refused with false and no message.
    EXPECT_FALSE(db.CreateDatabaseFile(path));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Component, OpenPathRecordsThePathAndCallsOnOpenBeforeConnecting)
{
    makeFile();
    Database other;
    other.setAliasName("Other alias");
    // The same password, so the second component can open the file db made.
    other.setPassword(db.Password());
    bool connectedDuringOpen = true;
    // OnOpen runs before the connection, so sender is still closed inside it.
    other.OnOpen = [&](Database* sender) { connectedDuringOpen = sender->Connected(); };
    EXPECT_TRUE(other.OpenPath(path));
    EXPECT_FALSE(connectedDuringOpen);
    EXPECT_TRUE(other.Connected());
    EXPECT_EQ(other.Path(), path);
}

TEST_F(Component, PromptsGoThroughTheFileDialogs)
{
    // A cancelled save request returns false after recording the title, the default name and both
    // filters in order.
    dialogs.queueFileCancel();
    EXPECT_FALSE(db.PromptNewDatabase());
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Create a new Tenrod database file...");
    EXPECT_EQ(dialogs.fileRequests[0].defaultName, "Database");
    EXPECT_EQ(dialogs.fileRequests[0].filters,
              QStringList({"Tenrod database (*.tenrod)|*.tenrod", "All files (*.*)|*.*"}));

    // A name without a suffix, chosen with filter 1, is created with the .tenrod suffix.
    dialogs.queueFile(dir + "/new", 1);
    EXPECT_TRUE(db.PromptNewDatabase());
    EXPECT_TRUE(QFileInfo::exists(dir + "/new.tenrod"));
    EXPECT_EQ(db.Path(), dir + "/new.tenrod");

    // Closed first, since makeFile creates and connects the file at path.
    db.setConnected(false);
    makeFile();
    dialogs.queueFile(path, 1);
    EXPECT_TRUE(db.PromptOpenDatabase());
    EXPECT_EQ(dialogs.fileRequests.last().title, "Open a Tenrod database...");
    EXPECT_FALSE(dialogs.fileRequests.last().save);
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.Path(), path);
}

TEST_F(Component, CompactRefusesWithoutTwiceTheFileSizeFree)
{
    makeFile();
    {
        // 2,048,000 bytes: the file's own pages, then zero pages up to that size.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Pads the file with zero bytes to exactly 2,048,000 bytes.
        f.write(QByteArray(2048000 - f.size(), '\0'));
    }
    ASSERT_EQ(QFileInfo(path).size(), 2048000);
    const QByteArray before = readAll(path);
    // Twice the size is 4,096,000. Both 3,072,000 and exactly 4,096,000 are refused, so the free
    // space must be more than twice; 5,120,000 is accepted. A refusal leaves the component closed
    // and the file byte for byte as it was.
    for (qint64 free : {3072000LL, 4096000LL}) {
        dialogs.clear();
        db.setFreeSpaceSource([free](const QString&) { return free; });
        EXPECT_FALSE(db.Compact(true));
        EXPECT_EQ(texts(),
                  QStringList{"You need more space in your hard disk to compact your database. We "
                              "recommend 4 Free Mo or more."})
            << free;
        EXPECT_FALSE(db.Connected());
    }
    EXPECT_EQ(readAll(path), before);
    db.setFreeSpaceSource([](const QString&) { return 5120000LL; });
    EXPECT_TRUE(db.Compact(true));
    // The compaction drops the zero padding, so the file shrinks.
    EXPECT_LT(QFileInfo(path).size(), 2048000);
}

TEST_F(Component, PlainFileIsEncryptedWithTheUsersAgreementOrNotUsed)
{
    // %s is replaced by the file's path in the shown question.
    SDatabaseNotEncrypted = "%s is not encrypted. Encrypt it now?";
    makeFile();
    db.setConnected(true);
    // TbTempPatient matches the TbTemp prefix and TbOld matches exactly; tbtemp1 differs in case
    // and is kept.
    db.EngineDatabase()->execute("CREATE TABLE TbTempPatient (FdnX INTEGER)");
    db.EngineDatabase()->execute("CREATE TABLE TbOld (FdnX INTEGER)");
    db.EngineDatabase()->execute("CREATE TABLE tbtemp1 (FdnX INTEGER)");
    // Decrypted into place, the file is not used again without encryption.
    ASSERT_TRUE(db.Compact(false));
    EXPECT_EQ(readAll(path).left(16), QByteArray("SQLite format 3\0", 16));
    EXPECT_EQ(texts(), QStringList{path + " is not encrypted. Encrypt it now?"});
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(readAll(path).left(16), QByteArray("SQLite format 3\0", 16));
    // No temporary file is left beside the database.
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).filter(".tmp").isEmpty());

    dialogs.clear();
    // Agreeing encrypts the file in place and connects, with the question the only message.
    dialogs.queueAnswer(MsgButton::Yes);
    db.setConnected(true);
    ASSERT_TRUE(db.Connected());
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_NE(readAll(path).left(16), QByteArray("SQLite format 3\0", 16));
    QStringList tables;
    for (const EngineTableDef& t : db.EngineDatabase()->tableDefs()) {
        if (!t.isSystemObject())
            tables.append(t.name());
    }
    // Temporary tables went before the compaction; the prefix compares with case.
    EXPECT_EQ(tables, QStringList({"TbPatient", "tbtemp1"}));
    auto st = db.EngineDatabase()->prepare("SELECT FdsId FROM TbPatient");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), "P-1");
    // The encrypted file no longer opens with a wrong password.
    EXPECT_THROW(dbEngine().openDatabase(path, false, false, connectText("wrong")), EngineError);
}

// A new file written in one go is compact; a compaction would change one with free
// pages, a temporary table, or an encryption that does not match the password.
TEST_F(Component, IsCompactTellsWhetherACompactionWouldChangeTheFile)
{
    ASSERT_TRUE(db.CreateDatabaseFile(path));
    EXPECT_TRUE(db.IsCompact());
    const struct
    {
        const char* what;
        const char* sql;
    } changes[] = {
        {"a temporary table", "CREATE TABLE TbTempPatient (FdnX INTEGER)"},
        {"free pages", "DROP TABLE TbTempPatient"},
    };
    for (const auto& change : changes) {
        // Each change makes IsCompact false: first a table with a temporary prefix, then the free
        // pages its drop leaves behind.
        db.EngineDatabase()->execute(change.sql);
        EXPECT_FALSE(db.IsCompact()) << change.what;
    }
    db.setConnected(false);
    // A compaction with encryption makes the file compact again.
    ASSERT_TRUE(db.Compact(true));
    db.setConnected(true);
    EXPECT_TRUE(db.IsCompact());
    // Decrypted, the file is not what a compaction with the password gives.
    db.setConnected(false);
    ASSERT_TRUE(db.Compact(false));
    auto plain = dbEngine().openDatabase(path, false, false, QString());
    ASSERT_FALSE(plain->isEncrypted());
    // The plain handle is released before another component opens the file.
    plain.reset();
    // Without a password, the plain file is what a compaction would give. Once the password is
    // set, the same file no longer matches.
    Database withoutPassword;
    withoutPassword.setAliasName(kAlias);
    withoutPassword.setPath(path);
    withoutPassword.setConnected(true);
    ASSERT_TRUE(withoutPassword.Connected());
    EXPECT_TRUE(withoutPassword.IsCompact());
    withoutPassword.setPassword("Abc-123_xyz!Q7#pLm2w");
    EXPECT_FALSE(withoutPassword.IsCompact());
    EXPECT_FALSE(db.IsCompact()); // not connected
}

TEST_F(Component, FailedCompactionTellsTheUserAndKeepsTheFile)
{
    makeFile();
    const QByteArray before = readAll(path);
    // With a wrong password, Compact shows its messages and then throws; the last message is the
    // fixed compaction error, the file is unchanged and no temporary file remains.
    db.setPassword("not the file's password");
    EXPECT_THROW(db.Compact(true), EngineError);
    ASSERT_GE(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages.last().kind, MsgKind::Error);
    EXPECT_EQ(dialogs.messages.last().text,
              "Failed to compact " + path + ". Verify that the destination file is not opened.");
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).filter(".tmp").isEmpty());
}

// A database reached through a link is compacted where the link leads: the link stays,
// and every user of either name keeps working on one file.
TEST_F(Component, CompactionThroughALinkReplacesTheFileItNames)
{
    makeFile();
    const QString link = dir + "/shortcut.tenrod";
    ASSERT_TRUE(QFile::link(path, link));
    db.setPath(link);
    db.setConnected(true);
    // A row added through the link, so the compacted file must hold two rows.
    db.EngineDatabase()->execute("INSERT INTO TbPatient (FdsId) VALUES ('P-2')");
    EXPECT_TRUE(db.Compact(true));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), path);
    // Opened directly at the real path with the component's password, which shows the target file
    // is the one compacted.
    auto file = dbEngine().openDatabase(path, false, true, connectText(db.Password()));
    EngineStatement st = file->prepare("SELECT count(*) FROM TbPatient");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toInt(), 2);
    // Only two entries remain, the file and its link: no copy or temporary file is left.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(Component, SafetyCopyCopiesTheClosedFile)
{
    makeFile();
    // A closed component returns true and copies nothing.
    EXPECT_TRUE(db.SafetyCopy()); // closed: nothing to do
    EXPECT_FALSE(QFileInfo::exists(dir + "/site.bak"));
    db.setConnected(true);
    // The copy is put beside the file, named with .bak in place of the suffix, and the component
    // stays connected.
    EXPECT_TRUE(db.SafetyCopy());
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(readAll(dir + "/site.bak"), readAll(path));
    // A folder in the way receives the file under its own name.
    QFile::remove(dir + "/site.bak");
    // When a folder named site.bak exists, the copy goes inside it under the file's own name.
    QDir(dir).mkdir("site.bak");
    EXPECT_TRUE(db.SafetyCopy());
    EXPECT_EQ(readAll(dir + "/site.bak/site.tenrod"), readAll(path));
}

TEST_F(Component, ClearAllTablesAndDropAllRelations)
{
    makeFile();
    db.setConnected(true);
    auto* e = db.EngineDatabase();
    e->execute("CREATE TABLE TbVisit (FdxReference COUNTER CONSTRAINT IdxPrimary PRIMARY KEY, "
               "FdxReferencePatient INTEGER)");
    // A cascading relation from TbPatient to TbVisit, so the visit row depends on the patient
    // table.
    e->createRelation({.name = "TbPatientTbVisit",
                       .table = "TbPatient",
                       .foreignTable = "TbVisit",
                       .attributes = dao::dbRelationDeleteCascade,
                       .fields = {{"FdxReference", "FdxReferencePatient"}}});
    e->execute("INSERT INTO TbVisit (FdxReferencePatient) VALUES (1)");
    db.setConnected(false);
    // ClearAllTables works on the closed component and leaves it closed. Rows go from both tables,
    // but the version property stays.
    db.ClearAllTables();
    EXPECT_FALSE(db.Connected());
    db.setConnected(true);
    EXPECT_EQ(db.EngineDatabase()->tableDef("TbPatient")->recordCount(), 0);
    EXPECT_EQ(db.EngineDatabase()->tableDef("TbVisit")->recordCount(), 0);
    EXPECT_TRUE(db.EngineDatabase()->properties().find("Version Korvalden"));
    // DropAllRelations leaves a connected component connected, with no relations left.
    db.DropAllRelations();
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(db.EngineDatabase()->relations().isEmpty());
}

TEST_F(Component, PasswordMigrationRekeysAnOlderFileOnly)
{
    const QString current = db.Password();
    // The file is made with an older 16-character password, and then the current password is put
    // back on the component.
    db.setPassword("1234567890123456");
    makeFile();
    db.setPassword(current);
    // Migration rekeys the file from the old password to the current one and returns true. A
    // second call returns false, since the file no longer opens with the old password.
    EXPECT_TRUE(db.MigratePassword("1234567890123456"));
    EXPECT_FALSE(db.MigratePassword("1234567890123456")); // already migrated
    db.setConnected(true);
    EXPECT_TRUE(db.Connected());
    // After migration, the file opens with the current password and shows nothing.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Component, LookupsCompareNamesExactly)
{
    makeFile();
    db.setConnected(true);
    auto* e = db.EngineDatabase();
    // A query name with spaces and a colon must be found exactly as written.
    e->createQueryDef("Qr 1 : List", "SELECT * FROM TbPatient");
    EXPECT_TRUE(FindEngineTableDef(e, "TbPatient"));
    // Table, field and property lookups compare with case, so lower-case names are not found.
    EXPECT_FALSE(FindEngineTableDef(e, "tbpatient"));
    EXPECT_TRUE(EngineTableExists(e, "TbPatient"));
    EXPECT_TRUE(EngineFieldExists(e, "TbPatient", "FdsId"));
    EXPECT_FALSE(EngineFieldExists(e, "TbPatient", "FDSID"));
    EXPECT_FALSE(EngineFieldExists(e, "TbMissing", "FdsId"));
    EXPECT_TRUE(EngineQueryDefExists(e, "Qr 1 : List"));
    EXPECT_FALSE(FindEngineRelation(e, "Nothing"));
    auto st = e->prepare("SELECT FdsId, FdxReference FROM TbPatient");
    // The field's column position in the statement: FdxReference is second, so 1; a name not found
    // gives -1.
    EXPECT_EQ(FindEngineField(st, "FdxReference"), 1);
    EXPECT_EQ(FindEngineField(st, "fdxreference"), -1);
    EXPECT_FALSE(FindEngineProperty(e->properties(), "version korvalden"));
}

TEST_F(Component, ErrorReportAndRefusals)
{
    // The report puts the prefix directly before the line with the error code, then the engine's
    // text for that code with its source, then the error's own message with its source, one per
    // line.
    ReportEngineError("Unknow.",
                      EngineError(dao::errKeyViolation, "Duplicate in IdxUnique.", "DAO.Index"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Plain);
    EXPECT_EQ(dialogs.messages[0].text, "Unknow.DAO Error 9729\nKey violation. "
                                        "(DAO.DBEngine)\nDuplicate in IdxUnique. (DAO.Index)");
    // RefusePost shows a warning, adding the record-not-updated text after a blank line, then
    // throws SilentAbort to stop the post.
    EXPECT_THROW(RefusePost("Age is required."), SilentAbort);
    EXPECT_EQ(dialogs.messages[1].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.messages[1].text, "Age is required.\r\n\r\nThe record will not be updated.");
    // Same layout, shown as an error, and the call returns normally.
    ShowEngineRefusal("Duplicate.");
    EXPECT_EQ(dialogs.messages[2].kind, MsgKind::Error);
    EXPECT_EQ(dialogs.messages[2].text, "Duplicate.\r\n\r\nThe record will not be updated.");
}
