// The executable's batch switches and tools, run as a child process in a private home.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "language/languagemodule.h"
#include "support/history.h"
#include "support/pgcluster.h"
#include "tools/cohort.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {
struct RunResult
{
    int exitCode;
    QString out;
    QString err;
};

RunResult runTenrod(const QStringList& args, const QString& home, const QString& zone = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!zone.isEmpty())
        env.insert("TZ", zone);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(tenrod::test::builtProgram("tenrod"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

TEST(Batch, CreateThenOpenWithoutDisplay)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a database"); // -N replaces whatever is there
    stale.close();

    RunResult created = runTenrod({"-D:" + path, "-n"}, home);
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.read(16).startsWith("SQLite format 3"));
    file.close();

    RunResult described = runTenrod({"--describe", path}, home);
    EXPECT_EQ(described.exitCode, 0);
    EXPECT_TRUE(described.out.contains("Version Korvalden = \"v1.7.1.1661\""));
    EXPECT_TRUE(described.out.contains("Table TbReference (368 rows)"));
    EXPECT_TRUE(described.out.contains("Table TbCohort (0 rows)\n  0. FdxReference Long\n"));

    RunResult opened = runTenrod({"/D:" + path, "/S"}, home);
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_FALSE(opened.err.contains("Warning")) << opened.err.toStdString();
    // The path stays recorded as the current database.
    QFile store(home + "/.config/Korvalden/Tenrod/registry.ini");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(store.readAll()).contains("Path=" + path));
}

TEST(Batch, UnreachableServerIsReportedWithoutItsPassword)
{
    const QString home = tenrod::test::freshFolder("home-server");
    // Nothing listens on port 1.
    const QString address = "postgresql://clinic:s3cret@127.0.0.1:1/site";
    const QString shown = "postgresql://clinic@127.0.0.1:1/site";
    const struct
    {
        QStringList args;
        const char* outcome;
    } cases[] = {{{"-D:" + address}, "could not be opened"},
                 {{"-D:" + address, "-N"}, "could not be created"}};
    for (const auto& c : cases) {
        const RunResult run = runTenrod(c.args, home);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("tenrod: the database " + shown + " " + c.outcome))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("s3cret")) << run.err.toStdString();
    }
    QFile store(home + "/.config/Korvalden/Tenrod/registry.ini");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(store.readAll()).contains("s3cret"));
}

TEST(Batch, ExportCsvAndBadFiles)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    const QString out = tenrod::test::freshFolder("csv");
    RunResult exported = runTenrod({"--export-csv", path, out}, home);
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile reference(out + "/TbReference.csv");
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(reference.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 369);
    EXPECT_TRUE(lines[0].startsWith("FdxReference,"));
    EXPECT_EQ(reference.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    QFile text(home + "/notes.tenrod");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some text, not a database\n");
    text.close();
    RunResult bad = runTenrod({"--describe", text.fileName()}, home);
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_FALSE(bad.err.isEmpty());
    RunResult missing = runTenrod({"--describe", home + "/nothing.tenrod"}, home);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("does not exist"));
}

TEST(Batch, EverySwitchHasItsExitStatus)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString empty = home + "/empty.tenrod";
    QFile(empty).open(QIODevice::WriteOnly);
    struct Case
    {
        QStringList args;
        int exitCode;
        QString inOutput; // standard output, or standard error when the status is not 0
    };
    const QList<Case> cases = {
        {{"--version"}, 0, "tenrod 1.7.1.1661"},
        {{"--bogus"}, 2, "unknown argument \"--bogus\"\nusage: tenrod"},
        {{"-FR", "site.tenrod"}, 2, "unknown argument \"site.tenrod\""},
        {{"-D:"}, 2, "-D: needs the path of a database"},
        {{"--backup", home + "/site.tenrod"}, 2, "--backup takes 2 argument(s)"},
        {{"--restore"}, 2, "usage: tenrod"},
        {{"--help", "extra"}, 2, "usage: tenrod"},
        {{"-D:" + home + "/missing.tenrod"}, 1, "could not be opened"},
        {{"-D:" + empty, "-S"}, 1, "could not be opened"},
        {{"--backup", home + "/missing.tenrod", home + "/a.7z"}, 1, "does not exist"},
        {{"--restore", home + "/missing.7z", home + "/b.tenrod"}, 1, "does not exist"},
        {{"--copy", home + "/site.tenrod"}, 2, "--copy takes 2 argument(s)"},
        {{"--indicators"}, 2, "--indicators needs the path of a database"},
        {{"--indicators", home + "/site.tenrod", "--from", "2025-01-01"}, 2,
         "needs --from and --to"},
        {{"--indicators", home + "/site.tenrod", "--from", "2025-13-01", "--to", "2025-12-31"},
         2, "YYYY-MM-DD"},
        {{"--indicators", home + "/site.tenrod", "--from", "2025-02-01", "--to", "2025-01-31"},
         2, "ends before it starts"},
        {{"--indicators", home + "/site.tenrod", "--from", "2025-01-01", "--to", "2025-12-31",
          "--format", "xml"},
         2, "unknown format \"xml\""},
        {{"--indicators", home + "/site.tenrod", "--from", "2025-01-01", "--to", "2025-12-31",
          "--format", "dhis2"},
         2, "needs --mapping"},
        {{"--indicators", home + "/missing.tenrod", "--from", "2025-01-01", "--to",
          "2025-12-31"},
         1, "does not exist"},
        {{"--indicators", empty, "--from", "2025-01-01", "--to", "2025-12-31"}, 1, "tenrod: "},
        {{"--indicators", empty, "--from", "2025-01-01", "--to", "2025-12-31", "--format",
          "dhis2", "--mapping", home + "/missing.json"},
         1, "Cannot read the mapping file"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTenrod(c.args, home);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(c.inOutput))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    const RunResult help = runTenrod({"--help"}, home);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* name : {"-D:DATABASE", "-N ", "-S ", "-FR", "-US", "--backup", "--restore",
                             "--export-csv", "--describe", "--indicators", "--help", "--version",
                             "Exit status"})
        EXPECT_TRUE(help.out.contains(QLatin1String(name))) << name;
}

TEST(Batch, BackupAndRestoreForScheduledRuns)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    const QString archive = home + "/nightly.7z";
    RunResult backup = runTenrod({"--backup", path, archive}, home);
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    // One archive, or its first volume, per the backup settings.
    const QString first = QFileInfo::exists(archive) ? archive : archive + ".001";
    ASSERT_TRUE(QFileInfo::exists(first));

    const QString other = tenrod::test::freshFolder("restored");
    const QString restored = other + "/copy.tenrod";
    RunResult restore = runTenrod({"--restore", first, restored}, home);
    ASSERT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    EXPECT_EQ(QFile::permissions(restored) & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());

    const QString a = tenrod::test::freshFolder("csv-a"), b = tenrod::test::freshFolder("csv-b");
    ASSERT_EQ(runTenrod({"--export-csv", path, a}, home).exitCode, 0);
    ASSERT_EQ(runTenrod({"--export-csv", restored, b}, home).exitCode, 0);
    const QStringList tables = QDir(a).entryList({"*.csv"}, QDir::Files);
    EXPECT_GT(tables.size(), 10);
    EXPECT_EQ(QDir(b).entryList({"*.csv"}, QDir::Files), tables);
    for (const QString& t : tables) {
        QFile x(a + "/" + t), y(b + "/" + t);
        ASSERT_TRUE(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
        EXPECT_EQ(x.readAll(), y.readAll()) << t.toStdString();
    }

    // A file another process has open is not replaced.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto db = dbEngine().openDatabase(restored, false, true,
                                          connectText(ClinicalDataModule::DatabasePassword));
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const QByteArray before = [&] {
        QFile f(restored);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    RunResult refused = runTenrod({"--restore", first, restored}, home);
    (void)!::write(release[1], &c, 1);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("open in another window or program"))
        << refused.err.toStdString();
    QFile after(restored);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST(Batch, ExportIsTheSameInEveryTimeZone)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    ASSERT_EQ(runTenrod({"-D:" + path, "-N"}, home).exitCode, 0);
    {
        // Days whose local midnight some zone skips (Samoa skipped 30/12/2011 whole).
        auto db = dbEngine().openDatabase(path, false, false,
                                          connectText(ClinicalDataModule::DatabasePassword));
        db->execute("UPDATE TbReference SET FddCreated = #2011-08-21# WHERE FdxReference = 1");
        db->execute("UPDATE TbReference SET FddCreated = #2010-04-30# WHERE FdxReference = 2");
        db->execute("UPDATE TbReference SET FddCreated = #2011-12-30 12:30# WHERE FdxReference = 3");
    }
    QMap<QString, QByteArray> reference;
    for (const QString zone : {"UTC", "America/Santiago", "Africa/Cairo", "Pacific/Apia"}) {
        const QString out = tenrod::test::freshFolder("csv");
        const RunResult r = runTenrod({"--export-csv", path, out}, home, zone);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(out).entryList({"*.csv"}, QDir::Files)) {
            QFile f(out + "/" + name);
            f.open(QIODevice::ReadOnly);
            files.insert(name, f.readAll());
        }
        if (reference.isEmpty()) {
            reference = files;
            EXPECT_TRUE(files.value("TbReference.csv").contains("2011-08-21 00:00:00"));
            EXPECT_TRUE(files.value("TbReference.csv").contains("2011-12-30 12:30:00"));
        }
        EXPECT_TRUE(files == reference) << zone.toStdString();
    }
}

// The indicators of a generated cohort in the three formats: the same counts, the
// definitions with the JSON, and the DHIS2 document from a mapping, the indicators it
// leaves out named on standard error.
TEST(Batch, IndicatorsInEveryFormat)
{
    const QString home = tenrod::test::freshFolder("home");
    const QString path = home + "/site.tenrod";
    {
        ScriptedDialogService dialogs;
        LanguageModule root;
        ClinicalDataModule data;
        demo::createCohortFile(data, path,
                               {.patients = 150, .seed = 4, .visitsPerPatient = 10,
                                .endDate = QDate(2025, 3, 31)});
        data.DAODatabase()->setConnected(false);
    }
    const QStringList period = {"--from", "2024-01-01", "--to", "2024-12-31"};
    const RunResult csv = runTenrod(QStringList{"--indicators", path} + period, home);
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "indicator,sex,ageband,value");
    QMap<QString, QString> totals;
    for (const QString& line : lines.mid(1)) {
        const QStringList cells = line.split(',');
        ASSERT_EQ(cells.size(), 4) << line.toStdString();
        if (cells[1] == "all" && cells[2] == "all")
            totals.insert(cells[0], cells[3]);
    }
    EXPECT_GT(totals.value("art_curr").toInt(), 0);

    const RunResult json =
        runTenrod(QStringList{"--indicators", path} + period + QStringList{"--format", "json"},
                  home);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(document.value("to").toString(), "2024-12-31");
    int compared = 0;
    for (const QJsonValue v : document.value("values").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("sex").toString() == "all" && o.value("ageband").toString() == "all") {
            EXPECT_EQ(QString::number(o.value("value").toInteger()),
                      totals.value(o.value("indicator").toString()));
            ++compared;
        }
    }
    EXPECT_EQ(compared, totals.size());
    const QJsonArray definitions = document.value("definitions").toArray();
    ASSERT_FALSE(definitions.isEmpty());
    const QJsonObject first = definitions.first().toObject();
    EXPECT_FALSE(first.value("title").toObject().value("fr").toString().isEmpty());
    EXPECT_NE(first.value("title").toObject().value("fr").toString(), first.value("id").toString());

    QFile mapping(home + "/dhis2.json");
    ASSERT_TRUE(mapping.open(QIODevice::WriteOnly));
    mapping.write(R"({"orgUnit": "DiszpKrYNg8", "dataSet": "pBOMPrpg1QX", "dataValues": [
        {"indicator": "art_curr", "dataElement": "Hz3YGAEb1Tm"},
        {"indicator": "art_curr", "sex": "female", "ageband": "25-29",
         "dataElement": "Hz3YGAEb1Tm", "categoryOptionCombo": "k1Y9y3DMdZw"}]})");
    mapping.close();
    const RunResult dhis2 = runTenrod(
        QStringList{"--indicators", path} + period +
            QStringList{"--format", "dhis2", "--mapping", mapping.fileName()},
        home);
    ASSERT_EQ(dhis2.exitCode, 0) << dhis2.err.toStdString();
    const QJsonObject set = QJsonDocument::fromJson(dhis2.out.toUtf8()).object();
    EXPECT_EQ(set.value("period").toString(), "2024");
    EXPECT_EQ(set.value("orgUnit").toString(), "DiszpKrYNg8");
    EXPECT_EQ(set.value("dataSet").toString(), "pBOMPrpg1QX");
    const QJsonArray values = set.value("dataValues").toArray();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toObject().value("value").toString(), totals.value("art_curr"));
    EXPECT_FALSE(values[0].toObject().contains("categoryOptionCombo"));
    EXPECT_EQ(values[1].toObject().value("categoryOptionCombo").toString(), "k1Y9y3DMdZw");
    EXPECT_TRUE(dhis2.err.contains("not mapped to DHIS2")) << dhis2.err.toStdString();
    EXPECT_TRUE(dhis2.err.contains("art_new,")) << dhis2.err.toStdString();
    EXPECT_FALSE(dhis2.err.contains("art_curr")) << dhis2.err.toStdString();
}

namespace {

// Every table of a file as --export-csv writes it, by file name.
QMap<QString, QByteArray> exportedTables(const QString& path, const QString& home)
{
    const QString folder = tenrod::test::freshFolder("export");
    const RunResult r = runTenrod({"--export-csv", path, folder}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QMap<QString, QByteArray> tables;
    for (QDirIterator it(folder, {"*.csv"}, QDir::Files); it.hasNext();) {
        QFile f(it.next());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        tables.insert(it.fileName(), f.readAll());
    }
    return tables;
}

qint64 serverTableCount(PgConnection& c)
{
    return c.exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()")
        .rows.value(0)
        .value(0)
        .toLongLong();
}

class Copy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        if (tenrod::test::pgDatabaseUri("postgres", &why).isEmpty())
            GTEST_SKIP() << "no PostgreSQL server: " << why.toStdString();
        home = tenrod::test::freshFolder("home");
        file = home + "/site.tenrod";
        ScriptedDialogService dialogs;
        LanguageModule root;
        ClinicalDataModule data;
        demo::createCohortFile(data, file,
                               {.patients = 300, .seed = 9, .visitsPerPatient = 8,
                                .endDate = QDate(2025, 6, 30)});
        data.DAODatabase()->setConnected(false);
    }

    QString home, file;
};

} // namespace

TEST_F(Copy, FileToServerAndBackKeepsEveryRow)
{
    QString why;
    const QString uri = tenrod::test::pgDatabaseUri("copy_roundtrip", &why);
    const RunResult up = runTenrod({"--copy", file, uri}, home);
    ASSERT_EQ(up.exitCode, 0) << up.err.toStdString();

    const QString back = home + "/back.tenrod";
    const RunResult down = runTenrod({"--copy", uri, back}, home);
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    struct stat mode = {};
    ASSERT_EQ(::stat(QFile::encodeName(back).constData(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(home).entryList({"*.part*"}, QDir::Files | QDir::Hidden), QStringList());

    const QMap<QString, QByteArray> original = exportedTables(file, home);
    const QMap<QString, QByteArray> copied = exportedTables(back, home);
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(copied.keys(), original.keys());
    for (auto it = original.cbegin(); it != original.cend(); ++it)
        EXPECT_TRUE(copied.value(it.key()) == it.value()) << it.key().toStdString();

    // A key drawn on the server after the copy follows the copied ones.
    auto server = ServerDatabase::open(PgConnection::open(uri));
    for (const EngineTableSpec& t : server->schema().tables) {
        const auto key = std::find_if(t.fields.cbegin(), t.fields.cend(), [](const auto& f) {
            return f.attributes & dao::dbAutoIncrField;
        });
        if (key == t.fields.cend())
            continue;
        const QVariantList row =
            server->connection()
                .exec(QStringLiteral("SELECT max(\"%1\"), pg_sequence_last_value("
                                     "pg_get_serial_sequence('\"%2\"', '%1')) FROM \"%2\"")
                          .arg(key->name, t.name))
                .rows.value(0);
        if (!row.value(0).isNull()) {
            EXPECT_GE(row.value(1).toLongLong(), row.value(0).toLongLong()) << t.name.toStdString();
        }
    }

    // The history goes with the records, unchanged, into a second server too.
    const QString uri2 = tenrod::test::pgDatabaseUri("copy_roundtrip2", &why);
    const RunResult up2 = runTenrod({"--copy", back, uri2}, home);
    ASSERT_EQ(up2.exitCode, 0) << up2.err.toStdString();
    const auto fileHistory = [](const QString& path) {
        auto db = dbEngine().openDatabase(path, false, true,
                                          connectText(ClinicalDataModule::DatabasePassword));
        return tenrod::test::fileHistory(*db);
    };
    const QStringList history = fileHistory(file);
    ASSERT_GT(history.size(), 1000);
    EXPECT_TRUE(history == tenrod::test::serverHistory(server->connection()));
    EXPECT_TRUE(history == fileHistory(back));
    EXPECT_TRUE(history == tenrod::test::serverHistory(*PgConnection::open(uri2)));

    // Neither side takes a second copy over what it holds.
    const RunResult again = runTenrod({"--copy", file, uri}, home);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("is not empty")) << again.err.toStdString();
    const RunResult onFile = runTenrod({"--copy", uri, back}, home);
    EXPECT_EQ(onFile.exitCode, 1);
    EXPECT_TRUE(onFile.err.contains("already exists")) << onFile.err.toStdString();
    EXPECT_EQ(exportedTables(back, home), copied);
}

TEST_F(Copy, CountMismatchLeavesTheServerEmpty)
{
    QString why;
    const QString uri = tenrod::test::pgDatabaseUri("copy_dropping", &why);
    {
        // A server that quietly drops every row of the user tables it is given, and
        // wakes its dropper up again whenever a table's triggers are put to sleep.
        auto c = PgConnection::createDatabase(uri);
        c->execScript(R"(
CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;
CREATE FUNCTION add_dropper() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
    FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP
        IF r.object_identity NOT LIKE '%MSys%' THEN
            EXECUTE 'CREATE TRIGGER dropper BEFORE INSERT ON ' || r.object_identity ||
                    ' FOR EACH ROW EXECUTE FUNCTION drop_row()';
        END IF;
    END LOOP;
END $$;
CREATE EVENT TRIGGER dropper ON ddl_command_end EXECUTE FUNCTION add_dropper();
CREATE FUNCTION keep_dropper() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
    FOR r IN SELECT tgrelid::regclass AS t FROM pg_trigger
             WHERE tgname = 'dropper' AND tgenabled = 'D' LOOP
        EXECUTE 'ALTER TABLE ' || r.t || ' ENABLE TRIGGER dropper';
    END LOOP;
END $$;
CREATE EVENT TRIGGER keeper ON ddl_command_end WHEN TAG IN ('ALTER TABLE')
    EXECUTE FUNCTION keep_dropper();)");
    }
    const RunResult r = runTenrod({"--copy", file, uri}, home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("rows read from")) << r.err.toStdString();
    auto c = PgConnection::open(uri);
    EXPECT_EQ(serverTableCount(*c), 0);
    // The database keeps what it held: the event trigger is still there.
    EXPECT_EQ(c->exec("SELECT count(*) FROM pg_event_trigger WHERE evtname = 'dropper'")
                  .rows.value(0)
                  .value(0)
                  .toInt(),
              1);
}

TEST_F(Copy, FailedCopyToFileLeavesNoFile)
{
    QString why;
    const QString uri = tenrod::test::pgDatabaseUri("copy_nocatalogue", &why);
    PgConnection::createDatabase(uri);
    const QString target = home + "/copy.tenrod";
    const RunResult r = runTenrod({"--copy", uri, target}, home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no Tenrod catalogue")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QDir(home).entryList({"*.part*"}, QDir::Files | QDir::Hidden), QStringList());

    const RunResult same = runTenrod({"--copy", file, home + "/other.tenrod"}, home);
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_TRUE(same.err.contains("server database")) << same.err.toStdString();
}

// Every tool asks a server's password on a terminal; without one, it says where the
// password goes instead of failing silently.
TEST(Batch, ToolsSayWhereAServerPasswordGoes)
{
    QString why;
    const QString uri = tenrod::test::pgDatabaseUri("toolpassword", &why, "tenrod_password");
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(tenrod::test::pgPasswordRole("s3cret-Pw", &why)) << why.toStdString();
    const QString home = tenrod::test::freshFolder("home-password");
    const QString folder = tenrod::test::freshFolder("csv-password");
    for (const QStringList& args :
         {QStringList{"--export-csv", uri, folder}, QStringList{"--describe", uri},
          QStringList{"--indicators", uri, "--from", "2025-01-01", "--to", "2025-12-31"}}) {
        SCOPED_TRACE(args.first().toStdString());
        const RunResult run = runTenrod(args, home);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("~/.pgpass")) << run.err.toStdString();
    }
}
