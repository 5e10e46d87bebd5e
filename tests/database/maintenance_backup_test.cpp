// Backup, restore and import of the database component: volumes by the settings, an
// archive that hides its names, round trips table by table, restores from another
// folder, failed restores that leave the previous database as it was, and a plain copy
// that never exists outside its private folder, also when 7zz fails or is killed.
#include "app/dialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "database/maintenance.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>

using namespace tenrod;

namespace {

// Given as the alias, it becomes the start of the default backup name the save dialog offers. For
// example, "Tenrod maintenance test 24-03-2012.7z".
const QString kAlias = QStringLiteral("Tenrod maintenance test");
// One password serves both the database and its archives. The backup encrypts the archive with it,
// so list and extract need it, and so does reopening a restored file.
const QString kPassword = QStringLiteral("Abc-123_xyz!Q7#pLm2w");
// These are the 16 bytes every unencrypted SQLite file begins with, the terminating zero included.
// An encrypted database never starts with them, which is how the tests tell a plain copy from an
// encrypted one.
const QByteArray kPlainHeader("SQLite format 3\0", 16);

using Rows = QList<QVariantList>;
using Snapshot = QMap<QString, Rows>;

// EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function that yields a
// value. A file that will not open counts as a failure, and the test goes on with empty bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// In a void helper, a failed ASSERT returns only from writeAll. The calling test keeps running,
// with the file missing or empty.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Gives false both for a file that cannot be opened and for one shorter than 16 bytes, since read
// then returns fewer bytes than the header.
bool isPlainDatabase(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == kPlainHeader;
}

// Only the permission bits are returned, such as 0700 for a private folder. A path that stat
// cannot reach gives 0, which never matches an expected 0700 or 0600. stat follows links, so a
// link reports its target's mode.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Every file under `root` that holds an unencrypted database (journals included).
QStringList plainCopiesUnder(const QString& root)
{
    QStringList out;
    // The search takes in hidden files and every sub-folder, so a plain copy inside a private
    // folder, or a dot-named journal beside it, is found too.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isPlainDatabase(path))
            out << path;
    }
    return out;
}

// Every row of every user table, in key order.
Snapshot snapshot(EngineDatabase* db)
{
    // Tables are keyed by name in a QMap, so two snapshots compare table by table whatever order
    // tableDefs lists them in.
    Snapshot out;
    for (const EngineTableDef& t : db->tableDefs()) {
        // System tables are left out, because their contents can differ between two files holding
        // the same data.
        if (t.isSystemObject())
            continue;
        // ORDER BY 1 sorts on the first column, the auto-increment key. Rows then compare in the
        // same order whatever their physical order after a restore or a compaction.
        EngineStatement st = db->prepare("SELECT * FROM [" + t.name() + "] ORDER BY 1");
        Rows rows;
        while (st.next()) {
            QVariantList row;
            for (int i = 0; i < st.columnCount(); ++i)
                row << st.value(i);
            rows << row;
        }
        out.insert(t.name(), rows);
    }
    return out;
}

class Maintenance : public ::testing::Test
{
protected:
    // Every test needs 7zz on the PATH and stops at once without it.
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable("7zz").isEmpty()) << "7zz (package 7zip)";
        // The message templates are set here so that tests can spell out the exact text they
        // expect. For example, "%s is a database." becomes the full path followed by " is a
        // database.".
        SSaveDbBackup = "Backup database (7z archives)";
        SOpenDbRestore = "Restore a database (7z archives)";
        SFilterZip = "Archive 7z (*.7z)|*.7z";
        SFilterAll = "All files (*.*)|*.*";
        SFilterMdb = "Tenrod database (*.tenrod)|*.tenrod";
        SImportMdb = "Import database...";
        SUntitledFileDatabase = "Database";
        SCompactFileError = "Failed to compact %s.";
        SWinzipDontExist = "The archiving program (7-Zip) cannot be found.";
        SConfirmFileSwap = "The file %s exists. Replace it?";
        SBackupTargetIsSource = "%s is the database itself.";
        SBackupTargetIsDatabase = "%s is a database.";
        SBackupTargetNotArchive = "%s is not an archive.";
        SRestoreArchiveEntries = "%s holds %s.";
        SRestoreNoSpace = "%s needs %s MB in %s, %s MB free.";
        // No "Backup" settings: the defaults apply.
        writeSetting("Backup", "Span", QString());
        // With both settings empty, the backup reads its defaults, one volume per 500 000 bytes.
        // BackupVolumesFollowTheSettings shows that it then writes these defaults back.
        writeSetting("Backup", "Span Size", QString());
        dir = test::freshFolder("maintenance");
        path = dir + "/site.tenrod";
        // The private work folder lies inside the test folder. The tests check that it is empty
        // after each operation, whether that operation succeeded or failed.
        archiver.WorkFolder = dir + "/private";
        db.setAliasName(kAlias);
        db.setPassword(kPassword);
        db.setTemplatesTemp({"TbTemp", "TbOld"});
    }

    // Patients, visits and codes, plus `blobBytes` of random data (incompressible, so
    // that the archive has a known size).
    void makeDatabase(Database& database, const QString& file, qsizetype blobBytes = 0)
    {
        // The file is created with the fixture's password and left connected. The callers that
        // need it closed disconnect it themselves.
        ASSERT_TRUE(database.CreateDatabaseFile(file));
        EngineDatabase* e = database.EngineDatabase();
        // One key field and one primary index serve every table, so each table numbers its rows
        // from its own auto-increment field.
        auto key = EngineFieldSpec{
            .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
        auto primary = EngineIndexSpec{
            .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
        e->createTableDef({.name = "TbPatient",
                           .fields = {key,
                                      {.name = "FdsId", .type = ColumnType::Text, .size = 20},
                                      {.name = "FddBirth", .type = ColumnType::Date},
                                      {.name = "FdnSex", .type = ColumnType::Integer}},
                           .indexes = {primary}});
        e->createTableDef({.name = "TbFollowUp",
                           .fields = {key,
                                      {.name = "FdxReferencePatient", .type = ColumnType::Long},
                                      {.name = "FdrWeight", .type = ColumnType::Double},
                                      {.name = "FdsComment", .type = ColumnType::Memo}},
                           .indexes = {primary}});
        e->createTableDef({.name = "TbReference",
                           .fields = {key,
                                      {.name = "FdnGroup", .type = ColumnType::Long},
                                      {.name = "FdsLabel", .type = ColumnType::Text, .size = 100}},
                           .indexes = {primary}});
        // One transaction holds 200 patients, 600 visits and 50 codes, so the inserts are
        // committed together.
        e->beginTrans();
        auto patient = e->prepare(
            "INSERT INTO TbPatient (FdsId, FddBirth, FdnSex) VALUES (:Id, :Birth, :Sex)");
        auto visit = e->prepare("INSERT INTO TbFollowUp (FdxReferencePatient, FdrWeight, "
                                "FdsComment) VALUES (:Patient, :Weight, :Comment)");
        auto code = e->prepare("INSERT INTO TbReference (FdnGroup, FdsLabel) VALUES (:G, :L)");
        for (int p = 1; p <= 200; ++p) {
            // The number is padded to five digits: patient 42 gets "P-00042".
            patient.bind("Id", QStringLiteral("P-%1").arg(p, 5, 10, QLatin1Char('0')));
            // Patient 1 is born on 1960-02-07, 37 days after 1960-01-01, and each further patient
            // 37 days later.
            patient.bind("Birth", QDate(1960, 1, 1).addDays(p * 37));
            // The sex alternates, giving 2 for odd patients and 1 for even ones.
            patient.bind("Sex", p % 2 + 1);
            patient.execute();
            for (int v = 0; v < 3; ++v) {
                visit.bind("Patient", p);
                // (p*7+v)%40 lies between 0 and 39, so weights run from 50.5 to 89.5. Patient 1's
                // first visit gives 7, so 57.5.
                visit.bind("Weight", 50.0 + (p * 7 + v) % 40 + 0.5);
                visit.bind("Comment", QStringLiteral("visit %1 of patient %2").arg(v).arg(p));
                visit.execute();
            }
        }
        for (int c = 1; c <= 50; ++c) {
            // Groups run from 0 to 4 with ten codes each. Group 3 (codes 3, 8, … 48) is the one
            // changeRecords deletes.
            code.bind("G", c % 5);
            code.bind("L", QStringLiteral("code %1").arg(c));
            code.execute();
        }
        e->commitTrans();
        // The attachment table exists only when bytes are asked for, so the small databases keep
        // three tables.
        if (blobBytes > 0) {
            e->createTableDef({.name = "TbAttachment",
                               .fields = {key, {.name = "FdbData", .type = ColumnType::LongBinary}},
                               .indexes = {primary}});
            auto blob = e->prepare("INSERT INTO TbAttachment (FdbData) VALUES (:Data)");
            e->beginTrans();
            // The data goes in as 40 000-byte rows, rounded up. 700*1000 gives 18 rows, or 720 000
            // bytes; 6*1000*1000 gives exactly 150 rows.
            for (qsizetype done = 0; done < blobBytes; done += 40000) {
                QByteArray bytes(40000, Qt::Uninitialized);
                // fillRange counts 32-bit words, so 40000/4 = 10000 words cover the whole row.
                // Random bytes barely compress, so the volumes fill up to the span size.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                                      bytes.size() / 4);
                blob.bind("Data", bytes);
                blob.execute();
            }
            e->commitTrans();
        }
    }
    // This form works on the fixture's own database and path.
    void makeDatabase(qsizetype blobBytes = 0) { makeDatabase(db, path, blobBytes); }

    // Changes, deletes and adds rows, so that a restore has something to undo.
    void changeRecords()
    {
        EngineDatabase* e = db.EngineDatabase();
        // Renames the first ten patients.
        e->execute("UPDATE TbPatient SET FdsId = 'changed' WHERE FdxReference <= 10");
        // Drops the 150 visits of patients 151 to 200.
        e->execute("DELETE FROM TbFollowUp WHERE FdxReferencePatient > 150");
        e->execute("DELETE FROM TbReference WHERE FdnGroup = 3");
        // The new patient has no birth date and no sex, so its values are null.
        e->execute("INSERT INTO TbPatient (FdsId) VALUES ('new')");
    }

    // Runs a backup answering the save dialog with `archive`.
    bool backup(const QString& archive)
    {
        // The file answer is queued before the call, for the backup's save dialog to take.
        dialogs.queueFile(archive);
        return BackupDatabase(db, archiver);
    }
    bool restore(const QString& archive)
    {
        dialogs.queueFile(archive);
        return RestoreDatabase(db, archiver);
    }
    QStringList entries(const QString& folder) const
    {
        // Folders and hidden files are listed too, sorted by name, so lists compare in a fixed
        // order. The "private" work folder appears here once it exists.
        return QDir(folder).entryList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Holds the scripted answers to file dialogs and questions, and records each file request and
    // message for the tests to inspect.
    ScriptedDialogService dialogs;
    Database db;
    Archiver archiver;
    QString dir;
    QString path;
};

} // namespace

TEST_F(Maintenance, BackupVolumesFollowTheSettings)
{
    // Around 720 000 bytes of random data give an archive a little over 500 000 bytes. The default
    // span therefore makes exactly two volumes.
    makeDatabase(700 * 1000);
    struct Case
    {
        QString span, spanSize;
        QStringList files;
        qint64 volume; // size of every volume but the last
    };
    // Empty settings mean the defaults. Span "1" with 300 gives three 300 000-byte volumes. Span
    // "0" makes one b.7z whatever the size says.
    const QList<Case> cases{
        {"", "", {"b.7z.001", "b.7z.002"}, 500000},
        {"1", "300", {"b.7z.001", "b.7z.002", "b.7z.003"}, 300000},
        {"0", "500", {"b.7z"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        writeSetting("Backup", "Span", c.span);
        writeSetting("Backup", "Span Size", c.spanSize);
        const QString out = test::freshFolder("volumes");
        dialogs.clear();
        ASSERT_TRUE(backup(out + "/b.7z"));
        EXPECT_EQ(entries(out), c.files);
        // Only the volumes before the last are full. The loop is skipped for the single archive,
        // whose volume size is 0.
        for (qsizetype i = 0; c.volume > 0 && i + 1 < c.files.size(); ++i)
            EXPECT_EQ(QFileInfo(out + "/" + c.files[i]).size(), c.volume);
        // The archive holds one entry, named after the database file. Only the first volume or the
        // whole archive is given to list.
        EXPECT_EQ(archiver.list(out + "/" + c.files.first(), kPassword),
                  QStringList{"site.tenrod"});
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // A backup leaves the database connected.
        EXPECT_TRUE(db.Connected());
    }
    // The defaults were written back when read.
    writeSetting("Backup", "Span", QString());
    writeSetting("Backup", "Span Size", QString());
    ASSERT_TRUE(backup(test::freshFolder("defaults") + "/b.7z"));
    // The default "x" would come back if nothing were stored, so "1" and "500" show that the
    // backup saved its defaults.
    EXPECT_EQ(readSetting("Backup", "Span", "x"), "1");
    EXPECT_EQ(readSetting("Backup", "Span Size", "x"), "500");

    // The dialog offered the alias and today's date.
    const FileDialogRequest& request = dialogs.fileRequests.last();
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.title, SSaveDbBackup);
    // The default name is the alias, then today as dd-MM-yyyy, then ".7z". DefaultBackupName below
    // shows a fixed example.
    EXPECT_EQ(request.defaultName,
              kAlias + " " + QDate::currentDate().toString("dd-MM-yyyy") + ".7z");
    EXPECT_EQ(request.filters, (QStringList{SFilterZip, SFilterAll}));
    EXPECT_EQ(DefaultBackupName("Tenrod v1.7.1", QDate(2012, 3, 24)),
              "Tenrod v1.7.1 24-03-2012.7z");
}

TEST_F(Maintenance, ArchivedCopyIsPlainAndNeedsEncryptionToOpenWithThePassword)
{
    makeDatabase();
    const Snapshot before = snapshot(db.EngineDatabase());
    // Span "0" writes one b.7z file, which 7zz can list by itself.
    writeSetting("Backup", "Span", "0");
    ASSERT_TRUE(backup(dir + "/b.7z"));

    // Without the password 7zz shows no name.
    QProcess p;
    // With a null input, a password question from 7zz reads end of input, so the listing fails
    // instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStandardPaths::findExecutable("7zz"), {"l", dir + "/b.7z"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Both streams are searched, since the name could appear on either.
    const QByteArray shown = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(shown.contains("site.tenrod")) << shown.constData();

    // With it, the file comes out unencrypted; compaction with encryption makes a file
    // that opens with the database password, and only with it.
    const QString out = test::freshFolder("out");
    archiver.extract(dir + "/b.7z", kPassword, out);
    EXPECT_TRUE(isPlainDatabase(out + "/site.tenrod"));
    // Compacting with dbEncrypt turns the extracted plain file into an encrypted copy, taking the
    // password from connectText.
    dbEngine().compactDatabase(out + "/site.tenrod", out + "/enc.tenrod", connectText(kPassword),
                               dao::dbEncrypt);
    EXPECT_FALSE(isPlainDatabase(out + "/enc.tenrod"));
    // Opening with a wrong password has to throw errBadPassword. Opening without a throw fails the
    // test.
    try {
        dbEngine().openDatabase(out + "/enc.tenrod", false, false, connectText("other"));
        ADD_FAILURE() << "opened with another password";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dao::errBadPassword);
    }
    auto reopened =
        dbEngine().openDatabase(out + "/enc.tenrod", false, false, connectText(kPassword));
    // The encrypted copy holds the same rows as the database did before the backup.
    EXPECT_EQ(snapshot(reopened.get()), before);
}

TEST_F(Maintenance, RestoreGivesBackEveryRowTableByTable)
{
    makeDatabase(700 * 1000);
    const Snapshot before = snapshot(db.EngineDatabase());
    struct Case
    {
        QString span;
        QString chosen; // the file chosen in the restore dialog
    };
    // A restore accepts either the first volume of a split archive or a single .7z.
    for (const Case& c : {Case{"1", "b.7z.001"}, Case{"0", "b.7z"}}) {
        SCOPED_TRACE(c.chosen.toStdString());
        writeSetting("Backup", "Span", c.span);
        const QString out = test::freshFolder("backup");
        ASSERT_TRUE(backup(out + "/b.7z"));
        // The archive lies beside the database.
        for (const QString& f : entries(out))
            ASSERT_TRUE(QFile::rename(out + "/" + f, dir + "/" + f));
        changeRecords();
        // Without this check, a restore that did nothing would also pass the final comparison.
        ASSERT_NE(snapshot(db.EngineDatabase()), before);

        dialogs.clear();
        ASSERT_TRUE(restore(dir + "/" + c.chosen));
        ASSERT_TRUE(db.Connected());
        // The archive lies beside the database, so the restored file replaces it in place.
        EXPECT_EQ(db.Path(), path);
        EXPECT_EQ(snapshot(db.EngineDatabase()), before);
        // The restored database is stored encrypted, not as the plain file taken from the archive.
        EXPECT_FALSE(isPlainDatabase(path));
        EXPECT_TRUE(dialogs.messages.isEmpty());
        const FileDialogRequest& request = dialogs.fileRequests.last();
        EXPECT_FALSE(request.save);
        EXPECT_EQ(request.title, SOpenDbRestore);
        EXPECT_EQ(request.filters,
                  (QStringList{"Archive 7z (*.7z, *.001)|*.7z;*.001", "All files (*.*)|*.*"}));
        // The archives are removed before the next case, so that the next restore sees only that
        // case's files.
        for (const QString& f : QDir(dir).entryList({"b.7z*"}))
            QFile::remove(dir + "/" + f);
    }
    EXPECT_TRUE(entries(archiver.WorkFolder).isEmpty());
}

// The name chosen for a backup never leads to writing over the database, another
// database or another file; an older archive goes only after the user said so.
TEST_F(Maintenance, BackupWritesOverNothingButAnOlderArchiveOnRequest)
{
    makeDatabase();
    Database other;
    other.setAliasName("Other site");
    other.setPassword(kPassword);
    makeDatabase(other, dir + "/other.tenrod");
    // Closed so that its bytes stay the same across the comparisons below.
    other.setConnected(false);
    writeAll(dir + "/notes.txt", "visits to plan\n");
    writeSetting("Backup", "Span", "0");
    ASSERT_TRUE(backup(dir + "/older.7z"));
    // The database is closed so the byte comparisons of site.tenrod are stable. Each case must
    // still refuse the name, because of what the name points to.
    db.setConnected(false);
    const struct
    {
        QString chosen;
        QString says; // empty: the replacement is asked about
    } cases[] = {
        {path, path + " is the database itself."},
        {dir + "/other.tenrod", dir + "/other.tenrod is a database."},
        {dir + "/notes.txt", dir + "/notes.txt is not an archive."},
        {dir + "/older.7z", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        QMap<QString, QByteArray> before;
        for (const QString& f : entries(dir))
            before.insert(f, f == "private" ? QByteArray() : readAll(dir + "/" + f));
        dialogs.clear();
        // Only the older archive prompts a question, and answering No must leave it untouched.
        if (c.says.isEmpty())
            dialogs.queueAnswer(MsgButton::No);
        // Chosen with "All files", which keeps the name as typed.
        dialogs.queueFile(c.chosen, 2);
        EXPECT_FALSE(BackupDatabase(db, archiver));
        ASSERT_EQ(dialogs.messages.size(), 1);
        // An empty expected text means the replacement question; otherwise it is the refusal, with
        // the chosen path substituted for %s.
        EXPECT_EQ(dialogs.messages[0].text,
                  c.says.isEmpty() ? "The file " + c.chosen + " exists. Replace it?" : c.says);
        QMap<QString, QByteArray> after;
        for (const QString& f : entries(dir))
            after.insert(f, f == "private" ? QByteArray() : readAll(dir + "/" + f));
        // Every entry in the folder, database and archive included, is the same before and after.
        EXPECT_EQ(after, before);
    }
    const QByteArray older = readAll(dir + "/older.7z");
    dialogs.clear();
    // With Yes, the older archive is rewritten, shown by its bytes changing.
    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_TRUE(backup(dir + "/older.7z"));
    EXPECT_NE(readAll(dir + "/older.7z"), older);
}

// What the archive holds, and whether it fits, is known before anything is extracted.
TEST_F(Maintenance, RestoreWritesOnlyTheOneDatabaseOfAnArchiveThatFits)
{
    makeDatabase();
    writeSetting("Backup", "Span", "0");
    const QString made = test::freshFolder("made");
    ASSERT_TRUE(backup(made + "/good.7z"));
    // An archive holding the plain database and another file, as 7-Zip makes it.
    const QString loose = test::freshFolder("loose");
    // dbDecrypt writes an unencrypted copy under the database's own name, which is what a real
    // archive holds.
    dbEngine().compactDatabase(path, loose + "/site.tenrod", connectText(kPassword),
                               dao::dbDecrypt);
    writeAll(loose + "/victim.tenrod", "not to be written anywhere\n");
    QProcess zip;
    zip.setWorkingDirectory(loose);
    // "-mhe=on" encrypts the names as the backups do, and "-bso0 -bsp0" silence 7zz's output and
    // progress.
    zip.start("7zz", {"a", "-t7z", "-mhe=on", "-p" + kPassword, "-bso0", "-bsp0", made + "/two.7z",
                      "site.tenrod", "victim.tenrod"});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);
    // A file of the same name beside the database would reveal any extraction of the second entry
    // into this folder.
    writeAll(dir + "/victim.tenrod", "mine\n");
    const QStringList files = entries(dir);
    // The database is closed only long enough to read its bytes, and reconnected below so the
    // restore starts from a connected database.
    const QByteArray file = [&] {
        db.setConnected(false);
        return readAll(path);
    }();
    db.setConnected(true);

    dialogs.clear();
    EXPECT_FALSE(restore(made + "/two.7z"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The entries are listed, separated by ", ", and the restore stops before writing anything.
    EXPECT_EQ(dialogs.messages[0].text, made + "/two.7z holds site.tenrod, victim.tenrod.");
    EXPECT_TRUE(db.Connected()); // nothing was written: the database goes on
    EXPECT_EQ(readAll(dir + "/victim.tenrod"), "mine\n");
    EXPECT_FALSE(QFileInfo::exists(made + "/victim.tenrod"));

    // One large file that is no database: refused from its first bytes, never extracted.
    {
        QFile zeros(loose + "/site.tenrod");
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing an empty file fills it with zeros, so its first bytes are not the SQLite
        // header.
        ASSERT_TRUE(zeros.resize(200 * 1000 * 1000));
    }
    QProcess big;
    big.setWorkingDirectory(loose);
    // "-mx=1" compresses fast, and 200 MB of zeros pack into a small archive.
    big.start("7zz", {"a", "-t7z", "-mx=1", "-mhe=on", "-p" + kPassword, "-bso0", "-bsp0",
                      made + "/big.7z", "site.tenrod"});
    ASSERT_TRUE(big.waitForFinished(120000));
    ASSERT_EQ(big.exitCode(), 0);
    QFile::remove(loose + "/site.tenrod");
    dialogs.clear();
    EXPECT_FALSE(restore(made + "/big.7z"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // A single entry with the database's name is still refused when its content is no database.
    EXPECT_EQ(dialogs.messages[0].text, made + "/big.7z holds site.tenrod.");
    EXPECT_TRUE(entries(archiver.WorkFolder).isEmpty());

    // Every folder is reported as having 1000 bytes free, too little for the database, so the
    // restore stops at the space check.
    archiver.FreeSpace = [](const QString&) { return qint64(1000); };
    dialogs.clear();
    EXPECT_FALSE(restore(made + "/good.7z"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Only the start is compared, because the sizes in the rest of the message depend on the
    // archive.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(made + "/good.7z needs "))
        << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(made + "/site.tenrod"));
    db.setConnected(false);
    EXPECT_EQ(entries(dir), files);
    EXPECT_EQ(readAll(path), file);
    EXPECT_TRUE(entries(archiver.WorkFolder).isEmpty());
}

TEST_F(Maintenance, RestoreFromAnotherFolderMakesTheCopyThereCurrent)
{
    makeDatabase();
    const Snapshot before = snapshot(db.EngineDatabase());
    const QString elsewhere = test::freshFolder("elsewhere");
    // With the default span, a small database yields one volume, b.7z.001.
    ASSERT_TRUE(backup(elsewhere + "/b.7z"));
    changeRecords();
    const Snapshot changed = snapshot(db.EngineDatabase());

    ASSERT_TRUE(restore(elsewhere + "/b.7z.001"));
    ASSERT_TRUE(db.Connected());
    // The database now points to the restored copy beside the archive.
    EXPECT_EQ(db.Path(), elsewhere + "/site.tenrod");
    EXPECT_EQ(snapshot(db.EngineDatabase()), before);
    EXPECT_FALSE(isPlainDatabase(elsewhere + "/site.tenrod"));

    // The previous file is where it was, with its changes.
    db.setConnected(false);
    // The old file is opened directly, outside Database, to show it kept the changes made after
    // the backup.
    auto previous = dbEngine().openDatabase(path, false, false, connectText(kPassword));
    EXPECT_EQ(snapshot(previous.get()), changed);
}

TEST_F(Maintenance, FailedRestoreLeavesThePreviousDatabaseAsItWas)
{
    makeDatabase(700 * 1000);
    // An archive of another installation: same file name, another password.
    Database other;
    other.setAliasName("Other site");
    // With another password, this archive cannot be opened with kPassword.
    other.setPassword("another password");
    const QString otherDir = test::freshFolder("other");
    makeDatabase(other, otherDir + "/site.tenrod");
    dialogs.queueFile(dir + "/foreign.7z");
    writeSetting("Backup", "Span", "0");
    ASSERT_TRUE(BackupDatabase(other, archiver));
    // Our own archives, to be damaged.
    ASSERT_TRUE(backup(dir + "/whole.7z"));
    writeSetting("Backup", "Span", "1");
    ASSERT_TRUE(backup(dir + "/split.7z"));
    // The second volume must exist before it is removed, or the split case would test nothing.
    ASSERT_TRUE(QFileInfo::exists(dir + "/split.7z.002"));
    ASSERT_TRUE(QFile::remove(dir + "/split.7z.002"));
    QByteArray whole = readAll(dir + "/whole.7z");
    // Inverts 4096 bytes starting at a third of the file. For a 900 000-byte archive, that is
    // bytes 300 000 to 304 095.
    for (qsizetype i = whole.size() / 3; i < whole.size() / 3 + 4096; ++i)
        whole[i] = char(~whole[i]);
    writeAll(dir + "/whole.7z", whole);

    changeRecords();
    const Snapshot current = snapshot(db.EngineDatabase());
    db.setConnected(false);
    const QByteArray file = readAll(path);
    const QStringList files = entries(dir);
    // The three failures are a wrong password, a missing volume and damaged data.
    for (const char* chosen : {"foreign.7z", "split.7z.001", "whole.7z"}) {
        SCOPED_TRACE(chosen);
        db.setConnected(true);
        dialogs.clear();
        EXPECT_THROW(restore(dir + "/" + chosen), ArchiverError);
        // After a failed restore the database is left closed, still pointing to its old path.
        EXPECT_FALSE(db.Connected());
        EXPECT_EQ(db.Path(), path);
        EXPECT_EQ(readAll(path), file);
        EXPECT_EQ(entries(dir), files);
        EXPECT_TRUE(entries(archiver.WorkFolder).isEmpty());
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // Reconnecting shows that the rows are exactly the changed ones from before the attempts.
        db.setConnected(true);
        ASSERT_TRUE(db.Connected());
        EXPECT_EQ(snapshot(db.EngineDatabase()), current);
        db.setConnected(false);
    }
}

// While 7zz runs, the only unencrypted copy is the 0600 file of a 0700 private folder;
// afterwards there is none, whether 7zz succeeded, failed or was killed. The database
// file stays encrypted and an older archive of the same name is kept on failure.
TEST_F(Maintenance, NoPlainCopyOutsideThePrivateFolder)
{
    // 6 MB of random data keeps 7zz busy long enough for progress calls while its process runs.
    makeDatabase(6 * 1000 * 1000);
    const Snapshot before = snapshot(db.EngineDatabase());
    const QString sevenZip = QStandardPaths::findExecutable("7zz");
    const QString scripts = test::freshFolder("scripts");
    const QString failing = scripts + "/archiver.sh";
    // Fails to archive; lists as 7zz does.
    writeAll(failing,
             "#!/bin/sh\n[ \"$1\" = a ] && exec 7zz \"$@\" no-such-file\nexec 7zz \"$@\"\n");
    QFile::setPermissions(failing, QFile::permissions(failing) | QFile::ExeOwner);

    const QString out = test::freshFolder("archives");
    struct Case
    {
        const char* name;
        QString program;
        bool kill;
        bool succeeds;
    };
    for (const Case& c :
         {Case{"succeeds", sevenZip, false, true}, Case{"fails", failing, false, false},
          Case{"killed", sevenZip, true, false}}) {
        SCOPED_TRACE(c.name);
        archiver.Program = c.program;
        const QStringList archivesBefore = entries(out);
        // Counts the plain copies seen while 7zz ran; at least one is expected in each case.
        int seen = 0;
        bool killed = false;
        archiver.OnProgress = [&](int) {
            // A process id of 0 means no 7zz is running, and after the kill there is nothing left
            // to check.
            if (archiver.processId() == 0 || killed)
                return;
            for (const QString& root : {dir, out}) {
                for (const QString& plain : plainCopiesUnder(root)) {
                    const QString folder = QFileInfo(plain).absolutePath();
                    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("tenrod-private-"))
                        << plain.toStdString();
                    EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
                    EXPECT_EQ(modeOf(plain), 0600u) << plain.toStdString();
                    ++seen;
                }
            }
            // SIGKILL is sent once, and killed becomes true only if the signal was delivered.
            if (c.kill)
                killed = ::kill(pid_t(archiver.processId()), SIGKILL) == 0;
        };
        // The older archive of that name goes only once the new one is complete.
        dialogs.clear();
        // The folder is shared across cases, so after the successful run each later case finds
        // b.7z.* and answers Yes to replacing it.
        const bool older = !archivesBefore.isEmpty();
        if (older)
            dialogs.queueAnswer(MsgButton::Yes);
        if (c.succeeds) {
            EXPECT_TRUE(backup(out + "/b.7z"));
        } else {
            EXPECT_THROW(backup(out + "/b.7z"), ArchiverError);
            // On failure the older archive's files are all still there.
            EXPECT_EQ(entries(out), archivesBefore);
        }
        // The only message is the question about replacing the older archive.
        EXPECT_EQ(dialogs.messages.size(), older ? 1 : 0);
        dialogs.clear();
        EXPECT_GT(seen, 0);
        EXPECT_EQ(killed, c.kill);
        EXPECT_TRUE(plainCopiesUnder(dir).isEmpty());
        EXPECT_TRUE(plainCopiesUnder(out).isEmpty());
        EXPECT_TRUE(entries(archiver.WorkFolder).isEmpty());
        EXPECT_TRUE(db.Connected());
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
    // The archive of the successful run is whole.
    archiver.Program = sevenZip;
    archiver.OnProgress = nullptr;
    // The archive left by the successful run still restores to the original rows, despite the
    // later failed and killed runs.
    ASSERT_TRUE(restore(out + "/b.7z.001"));
    EXPECT_EQ(snapshot(db.EngineDatabase()), before);
}

TEST_F(Maintenance, MissingArchiverIsReportedAndChangesNothing)
{
    makeDatabase();
    db.setConnected(true);
    // No program exists at this path.
    archiver.Program = dir + "/none/7zz";
    const QByteArray file = readAll(path);
    for (bool isBackup : {true, false}) {
        dialogs.clear();
        if (isBackup)
            EXPECT_THROW(backup(dir + "/b.7z"), ArchiverMissing);
        else
            EXPECT_THROW(restore(dir + "/b.7z"), ArchiverMissing);
        ASSERT_EQ(dialogs.messages.size(), 1);
        // Both backup and restore report the same error text, from SWinzipDontExist.
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
        EXPECT_EQ(dialogs.messages[0].text, SWinzipDontExist);
        EXPECT_TRUE(db.Connected());
        // Nothing was made beside the database, not even the private work folder.
        EXPECT_EQ(entries(dir), QStringList{"site.tenrod"});
    }
    db.setConnected(false);
    EXPECT_EQ(readAll(path), file);
}

TEST_F(Maintenance, CancelledDialogsChangeNothing)
{
    makeDatabase();
    const QByteArray file = readAll(path);
    // Each dialog is cancelled in turn, so none of the three operations goes on.
    dialogs.queueFileCancel();
    EXPECT_FALSE(BackupDatabase(db, archiver));
    dialogs.queueFileCancel();
    EXPECT_FALSE(RestoreDatabase(db, archiver));
    dialogs.queueFileCancel();
    // "1.2" is the version that ImportDatabase is given.
    EXPECT_FALSE(ImportDatabase(db, "1.2"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(db.Connected());
    db.setConnected(false);
    EXPECT_EQ(readAll(path), file);
    EXPECT_EQ(entries(dir), QStringList{"site.tenrod"});
}

TEST_F(Maintenance, ImportEmptiesEveryUserTable)
{
    makeDatabase();
    QStringList calls;
    // The callback receives the database, the version and the file chosen in the dialog.
    db.OnImport = [&](Database* sender, const QString& version, const QString& file) {
        EXPECT_EQ(sender, &db);
        calls << version + " " + file;
    };
    dialogs.queueFile(dir + "/old.tenrod");
    EXPECT_TRUE(ImportDatabase(db, "1.2"));
    EXPECT_EQ(calls, QStringList{"1.2 " + dir + "/old.tenrod"});
    EXPECT_TRUE(db.Connected());
    // After the import, every user table is empty.
    for (const Rows& rows : snapshot(db.EngineDatabase()))
        EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(dialogs.fileRequests.last().title, SImportMdb);
    // The import dialog offers SUntitledFileDatabase as its default name.
    EXPECT_EQ(dialogs.fileRequests.last().defaultName, SUntitledFileDatabase);
}
