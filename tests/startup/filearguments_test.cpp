// Command lines and archives as a careless administrator or an attacker brings them: every
// file named is checked before anything is written, and afterwards every database is as
// it was (or correctly replaced) and nothing plain is left anywhere.
#include "support/killedchild.h"
#include "support/killedwriter.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {

struct Result
{
    int exitCode = -1;
    QString err;
};

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every file under root that holds an unencrypted database.
QStringList plainCopiesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (bytesOf(path).startsWith(QByteArray("SQLite format 3\0", 16)))
            out << path;
    }
    return out;
}

QString password()
{
    return ClinicalDataModule::DatabasePassword;
}

// A 7z archive as our backups are (encrypted names) with the given files of `folder`.
void makeArchive(const QString& archive, const QString& folder, const QStringList& files)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("7zz",
            QStringList{"a", "-t7z", "-mhe=on", "-p" + password(), "-bso0", "-bsp0", archive} +
                files);
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

void renameEntry(const QString& archive, const QString& from, const QString& to)
{
    QProcess p;
    p.start("7zz", {"rn", "-mhe=on", "-p" + password(), "-bso0", "-bsp0", archive, from, to});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class FileArguments : public ::testing::Test
{
public: // the cases' lambdas use the fixture
    static void SetUpTestSuite()
    {
        // One database made by the program, copied for every case.
        s_template = test::freshFolder("arguments-template") + "/site.tenrod";
        Result made =
            runIn(test::freshFolder("arguments-template-home"), {"-D:" + s_template, "-N"});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        // Its plain form, as an archive holds it.
        s_plain = test::freshFolder("arguments-plain") + "/site.tenrod";
        dbEngine().compactDatabase(s_template, s_plain, connectText(password()), dao::dbDecrypt);
    }

    void SetUp() override
    {
        home = test::freshFolder("arguments-home");
        QDir().mkpath(home + "/tmp");
        work = home + "/work";
        QDir().mkpath(work);
        site = work + "/site.tenrod";
        ASSERT_TRUE(QFile::copy(s_template, site));
        // Settings of this home: one archive, no volumes, unless a case asks for them.
        QDir().mkpath(home + "/.local/share/Korvalden/Tenrod/v1.7.1661");
        writeFile(home + "/.local/share/Korvalden/Tenrod/v1.7.1661/settings.ini",
                  "[Backup]\nSpan=0\n");
        inputs = test::freshFolder("arguments-inputs");
    }

    static Result runIn(const QString& home, const QStringList& args,
                        const std::function<void()>& inChild = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("TMPDIR", home + "/tmp");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        if (inChild)
            p.setChildProcessModifier(inChild);
        p.start(test::builtProgram("tenrod"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }
    Result run(const QStringList& args, const std::function<void()>& inChild = {})
    {
        return runIn(home, args, inChild);
    }

    // Every file of the work and input folders with its bytes (links as their target's
    // name).
    QMap<QString, QByteArray> state() const
    {
        QMap<QString, QByteArray> out;
        for (const QString& root : {work, inputs}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info(path);
                out.insert(path, info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget())
                                                  : bytesOf(path));
            }
        }
        return out;
    }

    QString versionOf(const QString& path) const
    {
        auto db = dbEngine().openDatabase(path, false, true, connectText(password()));
        return db->properties().find("Version Korvalden")->value.toString();
    }

    static inline QString s_template, s_plain;
    QString home, work, site, inputs;
};

} // namespace

TEST_F(FileArguments, RefusedCommandLinesWriteNothing)
{
    const struct
    {
        const char* what;
        std::function<QStringList(FileArguments&)> prepare; // the arguments
        QString says;
    } cases[] = {
        {"the database as its own archive",
         [](FileArguments& t) {
             return QStringList{"--backup", t.site, t.site};
         },
         "would be the database itself"},
        {"the database through a link as the archive",
         [](FileArguments& t) {
             QFile::link(t.site, t.work + "/nightly.7z");
             return QStringList{"--backup", t.site, t.work + "/nightly.7z"};
         },
         "would be the database itself"},
        {"another database as the archive",
         [](FileArguments& t) {
             QFile::copy(t.site, t.work + "/other.tenrod");
             return QStringList{"--backup", t.site, t.work + "/other.tenrod"};
         },
         "is a database file"},
        {"a plain database as the archive",
         [](FileArguments& t) {
             QFile::copy(s_plain, t.inputs + "/plain.db");
             QFile::setPermissions(t.inputs + "/plain.db", QFile::ReadOwner | QFile::WriteOwner);
             return QStringList{"--backup", t.site, t.inputs + "/plain.db"};
         },
         "is a database file"},
        {"a text file as the archive",
         [](FileArguments& t) {
             writeFile(t.work + "/notes.txt", "visits to plan\n");
             return QStringList{"--backup", t.site, t.work + "/notes.txt"};
         },
         "is not a backup archive"},
        {"an older archive without --force",
         [](FileArguments& t) {
             EXPECT_EQ(t.run({"--backup", t.site, t.work + "/old.7z"}).exitCode, 0);
             return QStringList{"--backup", t.site, t.work + "/old.7z"};
         },
         "already exists"},
        {"an archive holding two files",
         [](FileArguments& t) {
             QFile::copy(s_plain, t.inputs + "/site.tenrod");
             QFile::copy(s_plain, t.inputs + "/victim.tenrod");
             makeArchive(t.inputs + "/two.7z", t.inputs, {"site.tenrod", "victim.tenrod"});
             QFile::copy(t.site, t.work + "/victim.tenrod");
             return QStringList{"--restore", t.inputs + "/two.7z", t.work + "/restored.tenrod"};
         },
         "site.tenrod, victim.tenrod"},
        {"an archive holding a folder",
         [](FileArguments& t) {
             QDir().mkpath(t.inputs + "/deep");
             QFile::copy(s_plain, t.inputs + "/deep/site.tenrod");
             makeArchive(t.inputs + "/deep.7z", t.inputs, {"deep"});
             return QStringList{"--restore", t.inputs + "/deep.7z", t.site};
         },
         "deep/"},
        {"an archive whose entry climbs out",
         [](FileArguments& t) {
             QFile::copy(s_plain, t.inputs + "/site.tenrod");
             makeArchive(t.inputs + "/climb.7z", t.inputs, {"site.tenrod"});
             renameEntry(t.inputs + "/climb.7z", "site.tenrod", "../site.tenrod");
             return QStringList{"--restore", t.inputs + "/climb.7z", t.site};
         },
         "../site.tenrod"},
        {"an archive of a text file",
         [](FileArguments& t) {
             writeFile(t.inputs + "/site.tenrod", "not a database\n");
             makeArchive(t.inputs + "/text.7z", t.inputs, {"site.tenrod"});
             return QStringList{"--restore", t.inputs + "/text.7z", t.site};
         },
         "site.tenrod"},
        {"the archive as the restored file",
         [](FileArguments& t) {
             EXPECT_EQ(t.run({"--backup", t.site, t.work + "/keep.7z"}).exitCode, 0);
             return QStringList{"--restore", t.work + "/keep.7z", t.work + "/keep.7z"};
         },
         "is not a database file"},
        {"a text file as the restored file",
         [](FileArguments& t) {
             EXPECT_EQ(t.run({"--backup", t.site, t.inputs + "/good.7z"}).exitCode, 0);
             writeFile(t.work + "/notes.txt", "visits to plan\n");
             return QStringList{"--restore", t.inputs + "/good.7z", t.work + "/notes.txt"};
         },
         "is not a database file"},
        {"a missing archive",
         [](FileArguments& t) {
             return QStringList{"--restore", t.inputs + "/none.7z", t.site};
         },
         "does not exist"},
        {"a full disk during the restore",
         [](FileArguments& t) {
             EXPECT_EQ(t.run({"--backup", t.site, t.inputs + "/full.7z"}).exitCode, 0);
             return QStringList{"--restore", t.inputs + "/full.7z", t.site, "limit"};
         },
         "full.7z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        QStringList args = c.prepare(*this);
        std::function<void()> limit;
        if (args.last() == "limit") {
            args.removeLast();
            // Writes stop at a quarter of the database's size, as on a full disk.
            limit = test::fullDiskAfter(QFileInfo(site).size() / 4);
        }
        const auto before = state();
        const Result result = run(args, limit);
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.says)) << result.err.toStdString();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(plainCopiesUnder(home), QStringList());
        EXPECT_FALSE(QFileInfo::exists(inputs + "/../site.tenrod"));
    }
}

TEST_F(FileArguments, AcceptedCommandLinesActOnWhatTheyName)
{
    // An older archive goes with --force, and only once the new one is complete.
    ASSERT_EQ(run({"--backup", site, work + "/nightly.7z"}).exitCode, 0);
    const QByteArray older = bytesOf(work + "/nightly.7z");
    Result forced = run({"--backup", "--force", site, work + "/nightly.7z"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_NE(bytesOf(work + "/nightly.7z"), older);

    // A restore through a link replaces the file the link names; the link stays.
    const QString real = inputs + "/real.tenrod";
    ASSERT_TRUE(QFile::copy(site, real));
    ASSERT_TRUE(QFile::link(real, work + "/linked.tenrod"));
    const QByteArray realBefore = bytesOf(real);
    Result restored = run({"--restore", work + "/nightly.7z", work + "/linked.tenrod"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_TRUE(QFileInfo(work + "/linked.tenrod").isSymLink());
    EXPECT_NE(bytesOf(real), realBefore);
    EXPECT_EQ(versionOf(real), versionOf(site));

    // Volumes by default: the archive's name finds its first volume.
    QFile::remove(home + "/.local/share/Korvalden/Tenrod/v1.7.1661/settings.ini");
    ASSERT_EQ(run({"--backup", site, work + "/arc/d.7z"}).exitCode, 1); // no such folder
    QDir().mkpath(work + "/arc");
    ASSERT_EQ(run({"--backup", site, work + "/arc/d.7z"}).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(work + "/arc/d.7z.001"));
    Result fromVolumes = run({"--restore", work + "/arc/d.7z", work + "/again.tenrod"});
    ASSERT_EQ(fromVolumes.exitCode, 0) << fromVolumes.err.toStdString();
    EXPECT_EQ(versionOf(work + "/again.tenrod"), versionOf(site));
    EXPECT_EQ(plainCopiesUnder(home), QStringList());
}

TEST_F(FileArguments, CheckSaysInOneLineWhetherTheFileIsSound)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    p.setProcessEnvironment(env);
    p.start(test::builtProgram("tenrod"), {"--check", site});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), site + ": sound\n");

    // A page overwritten in the middle of the file.
    const QString damaged = work + "/damaged.tenrod";
    ASSERT_TRUE(QFile::copy(site, damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2 / 1024 * 1024);
        f.write(QByteArray(1024, '\x5a'));
    }
    p.start(test::builtProgram("tenrod"), {"--check", damaged});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 1);
    const QString line = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(line.startsWith(damaged + ": ")) << line.toStdString();
    EXPECT_FALSE(line.contains("sound")) << line.toStdString();
    EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
}

// A writer killed in a transaction leaves a hot journal; the read-only tools (and so the
// R console, which reads through --export-csv) settle it and read the committed rows.
TEST_F(FileArguments, ReadOnlyToolsReadAfterAWriterWasKilled)
{
    test::killWriterInTransaction(site, password(), [](EngineDatabase& db) {
        for (int i = 0; i < 100; ++i)
            db.execute("UPDATE TbReference SET FdsLookup = FdsLookup & 'z'");
    });
    ASSERT_GT(QFileInfo(site + "-journal").size(), 0);

    const QString csv = inputs + "/csv";
    QDir().mkpath(csv);
    const Result exported = run({"--export-csv", site, csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_FALSE(bytesOf(csv + "/TbReference.csv").contains(QByteArray(10, 'z')));
    EXPECT_GT(bytesOf(csv + "/TbReference.csv").count('\n'), 100);
    EXPECT_FALSE(QFileInfo::exists(site + "-journal"));
}

// A file whose table is a view over an endless query is refused at once by every tool,
// naming the object, instead of keeping the tool running.
TEST_F(FileArguments, ToolsRefuseAFileWithForeignSchemaObjects)
{
    QProcess tool;
    tool.start("sqlcipher", {site});
    ASSERT_TRUE(tool.waitForStarted()) << "sqlcipher (package sqlcipher)";
    tool.write(
        ("PRAGMA key = '" + password() +
         "';\nDROP TABLE TbCohort;\nCREATE VIEW TbCohort AS WITH RECURSIVE r(n) AS (SELECT 1 "
         "UNION ALL SELECT n + 1 FROM r) SELECT n AS FdxReference FROM r;\n")
            .toUtf8());
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished());
    ASSERT_EQ(tool.exitCode(), 0);
    const QString csv = inputs + "/csv";
    QDir().mkpath(csv);
    for (const QStringList& args :
         {QStringList{"--describe", site}, QStringList{"--export-csv", site, csv},
          QStringList{"--check", site}, QStringList{"-D:" + site, "-S"}}) {
        SCOPED_TRACE(args.first().toStdString());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("a view TbCohort in place of the table")) << r.err.toStdString();
    }
}
