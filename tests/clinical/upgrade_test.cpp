// The version check of DmData and the upgrade of files written by earlier releases.
#include "app/dialogs.h"
#include "app/globals.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/olderfiles.h"
#include "clinical/upgrade.h"
#include "database/engine.h"
#include "database/engine_bench.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/queryrows.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;
using test::OlderRelease;

namespace {

// --- What a file holds, for comparing an upgraded file with a new one -------------------

// "0 OR 99 OR 1" and "99 OR 1 OR 0" are the same rule, and so are "IS NULL OR ..." and
// "NULL OR ...".
QString normalRule(QString rule)
{
    rule = rule.simplified();
    if (rule.startsWith(QStringLiteral("IS NULL")))
        rule.remove(0, 3);
    const QStringList parts = rule.split(QStringLiteral(" OR "));
    QList<int> codes;
    for (const QString& p : parts) {
        bool ok = false;
        codes.append(p.toInt(&ok));
        if (!ok)
            return rule;
    }
    std::sort(codes.begin(), codes.end());
    QStringList sorted;
    for (int c : codes)
        sorted.append(QString::number(c));
    return sorted.join(QStringLiteral(" OR "));
}

struct Column
{
    ColumnType type = ColumnType::Unknown;
    int size = 0;
    QString rule, dflt;
    bool required = false;
};

struct Schema
{
    QMap<QString, QStringList> order; // table -> columns in ordinal order
    QMap<QString, Column> columns;    // "table.column"
    QMap<QString, QString> indexes;   // "table.index" -> fields and options
    QMap<QString, QString> relations; // name -> tables, columns, attributes
    QMap<QString, QString> queries;   // name -> SQL
    QMap<QString, QString> codes;     // "group/value" -> texts and flags
};

Schema describe(EngineDatabase* db)
{
    Schema s;
    for (const EngineTableDef& t : db->tableDefs()) {
        if (t.isSystemObject() || t.name().startsWith(QStringLiteral("TbTemp")))
            continue;
        for (const EngineField& f : t.fields()) {
            s.order[t.name()].append(f.name());
            s.columns[t.name() + "." + f.name()] = {
                f.type(), f.type() == ColumnType::Text ? f.size() : 0,
                normalRule(f.validationRule()), f.defaultValue(), f.required()};
        }
        for (const EngineIndex& i : t.indexes())
            s.indexes[t.name() + "." + i.name()] = i.fields().join(',') +
                                                   (i.primary() ? " primary" : "") +
                                                   (i.unique() ? " unique" : "");
    }
    for (const EngineRelation& r : db->relations())
        s.relations[r.name()] = QStringLiteral("%1.%2 -> %3.%4 (%5)")
                                    .arg(r.table(), r.fields().value(0).name, r.foreignTable(),
                                         r.fields().value(0).foreignName)
                                    .arg(r.attributes());
    for (const EngineQueryDef& q : db->queryDefs())
        s.queries[q.name()] = q.sql();
    EngineStatement st =
        db->prepare("SELECT FdsGroup, FdnValue, FdsLookupShort, FdsLookup, FdsCode, FdbEditable, "
                    "FdbDeletable, FdbDefault FROM TbReference");
    while (st.next())
        s.codes[st.value(0).toString() + "/" + st.value(1).toString()] =
            QStringList{st.value(2).toString(),
                        st.value(3).toString(),
                        st.value(4).toString(),
                        st.value(5).toBool() ? "editable" : "fixed",
                        st.value(6).toBool() ? "deletable" : "kept",
                        st.value(7).toBool() ? "default" : "-"}
                .join(" | ");
    return s;
}

// The columns an upgrade adds as Byte or as 16-bit keys where a new file has 16-bit or
// 32-bit integers: the one difference of type the upgrade is meant to leave.
bool namedTypeDifference(const QString& column, ColumnType upgraded, ColumnType fresh)
{
    static const QStringList keys{"TbPatient.FdxReferenceDecentralizedLoc",
                                  "TbFollowUpDrug.FdxReferenceIntolerance01",
                                  "TbFollowUpDrug.FdxReferenceIntolerance02"};
    if (keys.contains(column))
        return upgraded == ColumnType::Integer && fresh == ColumnType::Long;
    return upgraded == ColumnType::Byte && fresh == ColumnType::Integer;
}

// Every way in which `upgraded` differs from `fresh`, one line each, except the named
// difference of type.
QStringList differences(const Schema& upgraded, const Schema& fresh)
{
    QStringList out;
    const auto keysOf = [](const auto& a, const auto& b) {
        QStringList k = a.keys() + b.keys();
        k.removeDuplicates();
        k.sort();
        return k;
    };
    for (const QString& table : keysOf(upgraded.order, fresh.order)) {
        QStringList a = upgraded.order.value(table), b = fresh.order.value(table);
        if (a.isEmpty() || b.isEmpty()) {
            out << table + (a.isEmpty() ? ": missing table" : ": extra table");
            continue;
        }
        const auto shared = [](QStringList l, const QStringList& other) {
            l.removeIf([&](const QString& c) { return !other.contains(c); });
            return l;
        };
        if (shared(a, b) != shared(b, a))
            out << table + ": column order";
    }
    for (const QString& c : keysOf(upgraded.columns, fresh.columns)) {
        if (!upgraded.columns.contains(c) || !fresh.columns.contains(c)) {
            out << c + (upgraded.columns.contains(c) ? ": extra column" : ": missing column");
            continue;
        }
        const Column u = upgraded.columns[c], f = fresh.columns[c];
        if (u.type != f.type && !namedTypeDifference(c, u.type, f.type))
            out << QStringLiteral("%1: type %2 (new %3)")
                       .arg(c)
                       .arg(static_cast<int>(u.type))
                       .arg(static_cast<int>(f.type));
        if (u.size != f.size)
            out << QStringLiteral("%1: size %2 (new %3)").arg(c).arg(u.size).arg(f.size);
        if (u.rule != f.rule)
            out << QStringLiteral("%1: rule \"%2\" (new \"%3\")").arg(c, u.rule, f.rule);
        if (u.dflt != f.dflt)
            out << QStringLiteral("%1: default \"%2\" (new \"%3\")").arg(c, u.dflt, f.dflt);
        if (u.required != f.required)
            out << QStringLiteral("%1: required %2").arg(c).arg(u.required ? "yes" : "no");
    }
    const auto compare = [&](const char* what, const QMap<QString, QString>& a,
                             const QMap<QString, QString>& b) {
        for (const QString& k : keysOf(a, b)) {
            if (!a.contains(k))
                out << QStringLiteral("%1 %2: missing").arg(what, k);
            else if (!b.contains(k))
                out << QStringLiteral("%1 %2: extra %3").arg(what, k, a[k]);
            else if (a[k] != b[k])
                out << QStringLiteral("%1 %2: %3 (new %4)").arg(what, k, a[k], b[k]);
        }
    };
    compare("index", upgraded.indexes, fresh.indexes);
    compare("relation", upgraded.relations, fresh.relations);
    compare("query", upgraded.queries, fresh.queries);
    compare("code", upgraded.codes, fresh.codes);
    return out;
}

// --- Set-up --------------------------------------------------------------------------------

const QString kQuestion = QStringLiteral(
    "Warning, your database was created with an old version of Tenrod (%1). Transformation of "
    "the database is an hazardous operation. It is going TO ERASE the current data ! we first "
    "recommend you to perform a backup of your database. Do you want to continue ?");
const QString kFailed =
    QStringLiteral("Database update failed. Contact Korvalden if problem persist.");

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString trashed(const QString& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/" +
           fileName;
}

class Upgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_showDialogs = ShowUpgradeDialogs;
        ShowUpgradeDialogs = true;
        dir = test::freshFolder("upgrade");
    }
    void TearDown() override
    {
        data.UpgradeStepHook = nullptr;
        data.DAODatabase()->setConnected(false);
        ShowUpgradeDialogs = m_showDialogs;
    }

    // An older file in the test's folder; names are unique within the process, as the
    // trash is shared by the tests.
    QString older(OlderRelease release, test::OlderFileOptions options = {})
    {
        options.release = release;
        const QString path = dir + "/" + QFileInfo(dir).fileName() + "-" +
                             test::olderVersionText(release) + ".tenrod";
        test::writeOlderFile(data, path, options);
        return path;
    }
    // A file that carries nothing but a version property (or none).
    QString stamped(const std::optional<QString>& version)
    {
        const QString path = dir + "/" + QFileInfo(dir).fileName() + ".tenrod";
        auto db =
            dbEngine().createDatabase(path, connectText(ClinicalDataModule::DatabasePassword));
        if (version)
            db->properties().append("Version Korvalden", ColumnType::Text, *version);
        return path;
    }

    bool open(const QString& path)
    {
        data.DAODatabase()->OpenPath(path);
        return data.DAODatabase()->Connected();
    }
    EngineDatabase* db() { return data.DAODatabase()->EngineDatabase(); }

    QStringList rows(const QString& sql, const EngineParams& params = {})
    {
        return test::queryRows(*db(), sql, params);
    }
    // An expression on the rows T of a table for the patients P of the cohort, in FdsId
    // order.
    QStringList perPatient(const QString& table, const QString& expression)
    {
        if (table == QStringLiteral("TbPatient"))
            return rows(QStringLiteral("SELECT %1 FROM TbPatient AS T WHERE T.FdsId LIKE 'C00*' "
                                       "ORDER BY T.FdsId")
                            .arg(expression));
        return rows(QStringLiteral("SELECT %1 FROM %2 AS T INNER JOIN TbPatient AS P ON "
                                   "T.FdxReferencePatient = P.FdxReference WHERE P.FdsId LIKE "
                                   "'C00*' ORDER BY P.FdsId, T.FdxReference")
                        .arg(expression, table));
    }
    // The codes of the drugs on the patient's first visit (before 2009).
    QStringList firstVisitDrugs(const QString& id)
    {
        return rows("SELECT R.FdnValue FROM ((TbFollowUpDrug AS D INNER JOIN TbFollowUp AS V ON "
                    "D.FdxReferenceFollowUp = V.FdxReference) INNER JOIN TbPatient AS P ON "
                    "V.FdxReferencePatient = P.FdxReference) INNER JOIN TbReference AS R ON "
                    "D.FdxReferenceDrug = R.FdxReference WHERE P.FdsId = :id AND V.FddVisit < "
                    "#2009-01-01# ORDER BY R.FdnValue",
                    {{"id", id}});
    }
    // The diagnosis codes of a patient's background, or of the visits of a patient.
    QStringList diagnoses(const QString& id, bool visits = false)
    {
        const QString sql =
            visits ? "SELECT R.FdnValue FROM ((TbFollowUpDiagnosis AS D INNER JOIN TbFollowUp AS V "
                     "ON D.FdxReferenceFollowUp = V.FdxReference) INNER JOIN TbPatient AS P ON "
                     "V.FdxReferencePatient = P.FdxReference) INNER JOIN TbReference AS R ON "
                     "D.FdxReferenceDiagnosis = R.FdxReference WHERE P.FdsId = :id ORDER BY "
                     "V.FddVisit, R.FdnValue"
                   : "SELECT R.FdnValue FROM (TbPatientDiagnosis AS D INNER JOIN TbPatient AS P "
                     "ON D.FdxReferencePatient = P.FdxReference) INNER JOIN TbReference AS R ON "
                     "D.FdxReferenceDiagnosis = R.FdxReference WHERE P.FdsId = :id ORDER BY "
                     "R.FdnValue";
        return rows(sql, {{"id", id}});
    }
    // The babies' prophylaxis and its duration, C101 to C108.
    QStringList babiesArv()
    {
        return rows("SELECT B.FdnARV & '/' & B.FdnARVDuration FROM TbBabies AS B INNER JOIN "
                    "TbPatient AS P ON B.FdxReferencePatient = P.FdxReference ORDER BY P.FdsId");
    }

    // Every row of every table but the catalogue's, in key order, with the table's name;
    // without the creation and modification stamps, which say when the upgrade ran.
    QStringList contents() { return test::tableContents(*db()); }

    // Upgrades the file in a child process that dies at once, without any clean-up, when
    // the upgrade reaches `step`; true when it died there.
    bool upgradeKilledAt(const QString& path, const QString& step)
    {
        constexpr int killed = 42;
        data.DAODatabase()->setConnected(false);
        const pid_t pid = ::fork();
        if (pid == 0) {
            data.UpgradeStepHook = [&](const QString& reached) {
                if (reached == step)
                    ::_exit(killed);
            };
            open(path);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == killed;
    }

    // Kills an upgrade of the release's file at each point between two of its steps (and
    // after its last commit); each time, the next opening finishes the upgrade from the
    // backup the killed run made, with what an upgrade never interrupted gives.
    void killAtEveryStep(OlderRelease release)
    {
        ShowUpgradeDialogs = false;
        const QString original = older(release);
        const QByteArray originalBytes = bytesOf(original);
        const QString whole = dir + "/whole.tenrod";
        ASSERT_TRUE(QFile::copy(original, whole));
        QStringList steps;
        data.UpgradeStepHook = [&](const QString& step) { steps << step; };
        ASSERT_TRUE(open(whole));
        data.UpgradeStepHook = nullptr;
        const Schema schema = describe(db());
        const QStringList rowsOfWhole = contents();
        ASSERT_GT(rowsOfWhole.size(), 100);
        ASSERT_TRUE(steps.contains("begin") && steps.contains("version") &&
                    steps.contains("committed"));

        for (const QString& step : steps) {
            SCOPED_TRACE(qPrintable(step));
            const QString path = dir + "/" + step + ".tenrod";
            const QString backup =
                clinical::UpgradeBackupPath(path, test::olderVersionText(release));
            ASSERT_TRUE(QFile::copy(original, path));
            ASSERT_TRUE(upgradeKilledAt(path, step));
            dialogs.clear();
            ASSERT_TRUE(open(path));
            EXPECT_TRUE(dialogs.messages.isEmpty());
            EXPECT_EQ(db()->properties().find("Version Korvalden")->value.toString(), "1711661");
            EXPECT_FALSE(db()->properties().find("Upgrade Backup"));
            EXPECT_EQ(differences(describe(db()), schema), QStringList());
            EXPECT_EQ(contents(), rowsOfWhole);
            data.DAODatabase()->setConnected(false);
            EXPECT_EQ(bytesOf(backup), originalBytes);
            QFile::remove(path);
            QFile::remove(backup);
        }
    }

    // Upgrades an older file answering Yes, and checks what every upgrade must give: the
    // question, the backup with the original bytes, the schema of a new file but for
    // `expected`, the new version, and a second opening without any question.
    void upgradeAndCompare(const QString& path, OlderRelease release, QStringList expected,
                           bool olderPassword = false)
    {
        const QByteArray original = bytesOf(path);
        dialogs.queueAnswer(MsgButton::Yes);
        ASSERT_TRUE(open(path));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
        EXPECT_EQ(dialogs.messages[0].buttons, YesNo);
        EXPECT_EQ(dialogs.messages[0].text, kQuestion.arg(test::olderVersionText(release)));
        const QString backup = clinical::UpgradeBackupPath(path, test::olderVersionText(release));
        if (olderPassword) { // the backup holds the file as connected: with its new password
            auto copy = dbEngine().openDatabase(backup, false, true,
                                                connectText(ClinicalDataModule::DatabasePassword));
            EXPECT_EQ(copy->properties().find("Version Korvalden")->value.toString(),
                      test::olderVersionText(release));
        } else {
            EXPECT_EQ(bytesOf(backup), original);
        }
        EXPECT_EQ(db()->properties().find("Version Korvalden")->value.toString(), "1711661");

        // Every release: part 2 orders three tables as it lists them, step 30 widens the
        // cohort number to 25 characters and allows a place of delivery 3; the users'
        // own locations stay.
        expected << "TbFollowUp: column order"
                 << "TbPatient: column order"
                 << "TbPregnancy: column order"
                 << "TbPatient.FdsId: size 25 (new 20)"
                 << "TbPregnancy.FdnMaternity: rule \"0 OR 1 OR 2 OR 3 OR 99\" (new \"0 OR 1 OR "
                    "2 OR 99\")"
                 << "code KLOC/1: extra SITEA | Site A |  | editable | deletable | -"
                 << "code KLOC/2: extra SITEB | Site B |  | editable | deletable | -";
        const QStringList found = differences(describe(db()), freshSchema());
        expected.sort();
        QStringList sortedFound = found;
        sortedFound.sort();
        EXPECT_EQ(sortedFound, expected);

        data.DAODatabase()->setConnected(false);
        dialogs.clear();
        ASSERT_TRUE(open(path));
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }

    // What a new file holds, made once per test program by DmData.
    static const Schema& freshSchema()
    {
        static const Schema schema = [] {
            ClinicalDataModule fresh;
            const QString path = test::freshFolder("new") + "/new.tenrod";
            if (!fresh.DAODatabase()->CreateDatabaseFile(path))
                throw std::runtime_error("cannot create a new file");
            return describe(fresh.DAODatabase()->EngineDatabase());
        }();
        return schema;
    }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    QString dir;

private:
    bool m_showDialogs = true;
};

// The differences some releases leave, beyond those of every release (see
// upgradeAndCompare): TbBabies keeps the two drug columns step 31 reads; step 6 adds the
// CD4 percentage without a rule, step 13 the age with its older bound, step 24 the group
// with 15 characters, step 25 the admission date as optional; steps 4, 5 and 24 put the
// new TbReference columns where they do; the users' own codes stay, moved out of the way.
const QStringList kBabiesDrugColumns = {"TbBabies.FdnNevirapine: extra column",
                                        "TbBabies.FdnZidovudine: extra column"};

} // namespace

TEST_F(Upgrade, Release131ConvertsAgesDrugsTreatmentsAndCodeLists)
{
    // Files of 1.3 still have the older password: the open migrates it first.
    const QString path =
        older(OlderRelease::R131, {.password = ClinicalDataModule::OlderDatabasePassword});
    upgradeAndCompare(
        path, OlderRelease::R131,
        kBabiesDrugColumns +
            QStringList{"TbReference: column order",
                        "TbFollowUp.FdrLymphocyteCD4TLC: rule \"\" (new \"NULL OR BETWEEN 5 "
                        "AND 100\")",
                        "TbPatient.FdnAge: rule \"NULL OR BETWEEN 1 AND 99\" (new \"NULL OR "
                        "BETWEEN 1 AND 999\")",
                        "TbReference.FdsGroup: size 15 (new 25)",
                        "TbPregnancy.FddReferredBy: required no",
                        "code KDRG/1028: extra XXX-MYARV | My local ARV (XXX) | "
                        "XXX-MYARV:X1:XXX-MYARV | editable | deletable | -"},
        true);

    // Estimated birth dates became estimated ages: years above 365 days, months above 30.
    EXPECT_EQ(perPatient("TbPatient", "T.FdnAge & '/' & T.FdnAgeUnit"),
              QStringList({"/3", "35/3", "6/2", "30/1", "12/2", "2/3"}));
    EXPECT_EQ(perPatient("TbPatient", "ISNULL(T.FddBirth)"),
              QStringList({"0", "1", "1", "1", "1", "1"}));
    // Marked as estimated without the age it came from: there is no age to convert it to,
    // and the birth date stays.
    EXPECT_EQ(rows("SELECT FddBirth, FdnAge, FdnAgeUnit, FddAgeDate FROM TbPatient WHERE FdsId = "
                   "'E001'"),
              QStringList{calendarDateTime(QDate(1980, 7, 1)).toString(Qt::ISODateWithMs) +
                          "|null|3|null"});
    EXPECT_EQ(rows("SELECT FddAgeDate FROM TbPatient WHERE FdsId = 'C002'"),
              QStringList{calendarDateTime(QDate(1970, 1, 1).addDays(35 * 365))
                              .toString(Qt::ISODateWithMs)});
    EXPECT_EQ(rows("SELECT DISTINCT FdnHIVTest & '/' & FdnWho & '/' & FdbTransfered FROM "
                   "TbPatient"),
              QStringList{"99/0/0"});

    // Visits: the creatinine moved to its real column; the new tests are "not specified".
    EXPECT_EQ(rows("SELECT DISTINCT FdrCreatinine FROM TbFollowUp WHERE NOT "
                   "ISNULL(FdrCreatinine)"),
              QStringList{"80"});
    EXPECT_EQ(rows("SELECT DISTINCT FdnHBsAg & '/' & FdnTB & '/' & FdnCreatinineUnit & '/' & "
                   "FdnHIVChild & '/' & FdnGlycosurie FROM TbFollowUp"),
              QStringList{"99/99/99/99/99"});

    // Drugs renumbered twice (1.3 to 1.4 to today) stay on the same visits; the obsolete
    // drug went with its lines; the users' own drug moved out of the way.
    EXPECT_EQ(firstVisitDrugs("C001"), QStringList({"90", "130"}));
    EXPECT_EQ(firstVisitDrugs("C002"), QStringList({"490", "1028"}));
    EXPECT_EQ(rows("SELECT R.FdnValue FROM TbPatientDrug AS D INNER JOIN TbReference AS R ON "
                   "D.FdxReferenceDrug = R.FdxReference"),
              QStringList{"160"});
    EXPECT_EQ(diagnoses("C001"), QStringList{"5"});
    EXPECT_EQ(diagnoses("C001", true), QStringList{"12"});

    // The mother's treatment from the two old columns (zidovudine, nevirapine): none only
    // when neither was given; then recoded into the list of 1.5.
    // (1,0) (0,1) (0,0) (1,1) (99,99) (1,99)
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnTreatment"),
              QStringList({"99", "3", "97", "3", "99", "99"}));
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnMaternity"),
              QStringList({"2", "99", "2", "2", "2", "2"}));
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnType"),
              QStringList({"0", "1", "99", "99", "0", "0"}));
    // The babies' prophylaxis and its duration from the two old columns:
    // (1,99) (0,1) (2,1) (1,1) (1,0) (0,0) (99,99) (0,99)
    EXPECT_EQ(babiesArv(),
              QStringList({"1/6", "2/1", "3/2", "3/3", "4/6", "97/97", "99/99", "99/99"}));

    // The columns in the order of this release (FdnHBsAg keeps the place it has).
    const auto order = [&](const QString& table) {
        QStringList names;
        for (const EngineField& f : db()->tableDef(table)->fields())
            names.append(f.name());
        return names;
    };
    QStringList vars;
    for (int i = 1; i <= 10; ++i)
        vars << QStringLiteral("FdsVar%1").arg(i);
    EXPECT_EQ(order("TbPatient"), QStringList({"FdxReference",
                                               "FddCreated",
                                               "FddModified",
                                               "FdxReferenceOrigin",
                                               "FdxReferenceDecentralizedLoc",
                                               "FdxReferenceProfession",
                                               "FdxReferenceMaritalStatus",
                                               "FdxReferenceModeEntry",
                                               "FdsId",
                                               "FdsIdOther",
                                               "FdnGender",
                                               "FddBirth",
                                               "FdnAge",
                                               "FdbDecentralized",
                                               "FdbTransfered",
                                               "FddDecentralized",
                                               "FddTransfered",
                                               "FdnAgeUnit",
                                               "FddAgeDate",
                                               "FdnWho",
                                               "FddHIV",
                                               "FdnHIV",
                                               "FdnHIVDead",
                                               "FdnHIVTest",
                                               "FdbDead",
                                               "FddDead",
                                               "FdsDiagnosis01",
                                               "FdsDiagnosis02"}) +
                                      vars + QStringList{"FdsComment"});
    EXPECT_EQ(order("TbPregnancy"),
              QStringList({"FdxReference", "FddCreated", "FddModified", "FdxReferencePatient",
                           "FdnType", "FddIssue", "FddIssueExpected", "FdnFeeding", "FdnMaternity",
                           "FdnBabieBorn", "FdnBabieAlive", "FdnTreatment", "FddTreatment",
                           "FdnReferredBy", "FddReferredBy"}) +
                  vars + QStringList{"FdsComment"});
    QStringList visit = order("TbFollowUp");
    EXPECT_EQ(visit.indexOf("FdnHBsAg"), 13); // where steps 10 and 11 left it
    visit.removeAll("FdnHBsAg");
    EXPECT_EQ(visit.mid(0, 16),
              QStringList({"FdxReference", "FddCreated", "FddModified", "FdxReferencePatient",
                           "FdxReferenceProgram", "FdxReferenceLocation", "FdxReferenceReferred",
                           "FdnType", "FdnVisit", "FddVisit", "FddVisitNext", "FddDischarge",
                           "FdnDischarge", "FdnTB", "FddExamen", "FdnAlat"}));
    EXPECT_EQ(visit.size(), 55);
}

TEST_F(Upgrade, Release140RenumbersDrugsAndKeepsLaboratoryValues)
{
    upgradeAndCompare(older(OlderRelease::R140), OlderRelease::R140,
                      kBabiesDrugColumns +
                          QStringList{"TbPregnancy.FddReferredBy: required no",
                                      "code KDRG/1028: extra XXX-LOCAL1 | Local drug (XXX) | "
                                      "XXX-LOCAL1:X1:XXX-LOCAL1 | editable | deletable | -"});
    // A file that already had HBsAg keeps its values.
    EXPECT_EQ(perPatient("TbFollowUp", "T.FdnHBsAg"),
              QStringList({"1", "99", "2", "99", "99", "99", "99", "99", "99", "99", "99", "99"}));
    EXPECT_EQ(firstVisitDrugs("C001"), QStringList({"90", "130"}));
    EXPECT_EQ(firstVisitDrugs("C002"), QStringList({"490", "1028"}));
    EXPECT_EQ(firstVisitDrugs("C003"), QStringList({"230", "400", "480"}));
    // 1.4 codes 1 to 5 into the list of 1.5; place of delivery and type recoded.
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnTreatment"),
              QStringList({"99", "99", "3", "2", "0", "97"}));
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnMaternity"),
              QStringList({"2", "99", "2", "2", "2", "2"}));
    EXPECT_EQ(babiesArv(),
              QStringList({"1/6", "2/1", "3/2", "3/3", "4/6", "97/97", "99/99", "99/99"}));
}

TEST_F(Upgrade, Release150RecodesFeedingKeepsDeliveryAndShiftsIntolerances)
{
    upgradeAndCompare(older(OlderRelease::R150), OlderRelease::R150,
                      kBabiesDrugColumns + QStringList{"code KINT/44: extra MYINT | My intolerance "
                                                       "|  | editable | deletable | -"});
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnFeeding"),
              QStringList({"1", "0", "1", "99", "1", "1"}));
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnReferredBy"),
              QStringList({"98", "0", "1", "99", "0", "0"}));
    // The place of delivery is not touched by the recoding of the feeding.
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnMaternity"),
              QStringList({"0", "1", "2", "99", "0", "0"}));
    EXPECT_EQ(perPatient("TbPregnancy", "T.FdnTreatment"),
              QStringList({"0", "1", "2", "3", "97", "98"}));
    // The users' intolerance moved to 44 and stays on its drug line.
    EXPECT_EQ(rows("SELECT R1.FdnValue & '/' & R2.FdnValue FROM (TbFollowUpDrug AS D INNER JOIN "
                   "TbReference AS R1 ON D.FdxReferenceIntolerance01 = R1.FdxReference) INNER "
                   "JOIN TbReference AS R2 ON D.FdxReferenceIntolerance02 = R2.FdxReference"),
              QStringList{"44/5"});
    // Not a release of the exchanged diagnoses: 29 and 31 stay as entered.
    EXPECT_EQ(diagnoses("C001"), QStringList({"5", "31"}));
    EXPECT_EQ(diagnoses("C002"), QStringList{"29"});
    EXPECT_EQ(diagnoses("C001", true), QStringList({"12", "31"}));
    EXPECT_FALSE(db()->tableDef("TbTempRecode16OfPatientDiagnosis").has_value());
}

TEST_F(Upgrade, Release160ExchangesDiagnoses29And31EnteredSinceTheNewList)
{
    upgradeAndCompare(older(OlderRelease::R160), OlderRelease::R160, {});
    // Since 2009-03-01 (diagnosis 34 created): 31 alone became 29 and 29 alone 31; a
    // patient or visit with both, and records before that day, keep theirs.
    EXPECT_EQ(diagnoses("C001"), QStringList({"5", "29"}));
    EXPECT_EQ(diagnoses("C002"), QStringList{"31"});
    EXPECT_EQ(diagnoses("C003"), QStringList{"31"});
    EXPECT_EQ(diagnoses("C004"), QStringList({"29", "31"}));
    EXPECT_EQ(diagnoses("C005"), QStringList{"29"}); // that very day, before noon
    EXPECT_EQ(diagnoses("C001", true), QStringList({"12", "29"}));
    EXPECT_EQ(diagnoses("C002", true), QStringList{"31"});
    EXPECT_EQ(diagnoses("C003", true), QStringList{"29"});
    // The exchanged records are stamped as modified now.
    EngineStatement stamps = db()->prepare(
        "SELECT FddModified FROM TbPatientDiagnosis WHERE FdxReference IN (SELECT FdxReference "
        "FROM TbTempRecode16OfPatientDiagnosis) OR FdxReference IN (SELECT FdxReference FROM "
        "TbTempRecode14OfPatientDiagnosis)");
    int stamped = 0;
    for (; stamps.next(); ++stamped)
        EXPECT_EQ(stamps.value(0).toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(stamped, 3);
    // The lists of records stay in the file until the next compaction.
    for (const auto& [table, count] : {std::pair{"TbTempRecode16OfPatientDiagnosis", 2},
                                       {"TbTempRecode14OfPatientDiagnosis", 1},
                                       {"TbTempRecode16OfFollowUpDiagnosis", 1},
                                       {"TbTempRecode14OfFollowUpDiagnosis", 1}})
        EXPECT_EQ(db()->tableDef(table)->recordCount(), count) << table;
    EXPECT_EQ(babiesArv(), QStringList(8, "2/1"));
}

TEST_F(Upgrade, VersionCheckDecidesFromTheFileVersion)
{
    const QString tooOld = QStringLiteral(
        "Warning, your database is a too old (%1). Send it to Korvalden for a manual update.");
    const QString beta = QStringLiteral(
        "Warning, your application is a 1.5 beta version. Can't open this database. Call "
        "Korvalden if you want update this database");
    const QString newer = QStringLiteral(
        "Warning, your application is an old version (%1). Tenrod can't open this database.");
    struct Case
    {
        std::optional<QString> version;
        QString message; // empty: opens without a word
        MsgButtons buttons = OkOnly;
    };
    const QList<Case> cases = {
        {"v1.7.1.1661", {}},
        {std::nullopt, tooOld.arg("v0")},
        {"vx.y.z", tooOld.arg("v0")},
        {"v1.5.0.0000", beta},
        {"v1.5.0.0300", beta},
        {"v1.5.0.0700", beta},
        {"v1.8.0.0001", newer.arg("v1.8.0.0001")},
        {"v1.7.1.1662", newer.arg("v1.7.1.1662")},
        // Older files are asked about; No leaves them closed, unchanged, without backup.
        {"v1.4.0.0500", kQuestion.arg("v1.4.0.0500"), YesNo},
        {"1400000", kQuestion.arg("v1.4.0.0000"), YesNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.version.value_or("(none)")));
        dir = test::freshFolder("decide");
        const QString path = stamped(c.version);
        const QByteArray original = bytesOf(path);
        dialogs.clear();
        dialogs.queueAnswer(MsgButton::No);
        EXPECT_EQ(open(path), c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Warning);
            EXPECT_EQ(dialogs.messages[0].buttons, c.buttons);
            EXPECT_EQ(dialogs.messages[0].text, c.message);
        }
        data.DAODatabase()->setConnected(false);
        EXPECT_EQ(bytesOf(path), original);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }

    // The keyed messages follow the interface language.
    root.LangDispatcher()->setActiveLanguage(Language::French);
    dir = test::freshFolder("decide");
    dialogs.clear();
    EXPECT_FALSE(open(stamped("v1.6.0.0285")));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Attention, votre base de données a été "
                                                    "créée avec une ancienne version de Tenrod "
                                                    "(v1.6.0.0285)."));
    root.LangDispatcher()->setActiveLanguage(Language::English);
}

TEST_F(Upgrade, BatchModeUpgradesWithoutAsking)
{
    ShowUpgradeDialogs = false;
    const QString path = older(OlderRelease::R160);
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(db()->properties().find("Version Korvalden")->value.toString(), "1711661");
    EXPECT_TRUE(EngineFieldExists(db(), "TbFollowUp", "FdnGlycosurie"));
    EXPECT_TRUE(QFileInfo::exists(clinical::UpgradeBackupPath(path, "v1.6.0.0285")));
}

TEST_F(Upgrade, BackupSitsBesideTheFileWithTheOldVersionInItsName)
{
    EXPECT_EQ(clinical::UpgradeBackupPath("/data/site.tenrod", "v1.4.0.0500"),
              "/data/site (backup v1.4.0.0500).tenrod");
    EXPECT_EQ(clinical::UpgradeBackupPath("/data/my.site.tenrod", "v1.3.1.0009"),
              "/data/my.site (backup v1.3.1.0009).tenrod");
    EXPECT_EQ(clinical::UpgradeBackupPath("/data/site", "v1.5.0.0701"),
              "/data/site (backup v1.5.0.0701)");
}

// A failure anywhere leaves the original at its path as it was, with nothing beside it
// (no backup, no copy, nothing in the trash); the next opening upgrades it.
TEST_F(Upgrade, AFailureLeavesTheOriginalAndTheNextOpeningUpgrades)
{
    struct Case
    {
        OlderRelease release;
        QString failAt; // step whose hook throws
    };
    for (const Case& c :
         {Case{OlderRelease::R131, "part1.15"}, Case{OlderRelease::R140, "part2.TbFollowUp"},
          Case{OlderRelease::R150, "codelists"}, Case{OlderRelease::R160, "version"},
          Case{OlderRelease::R160, "copied"}, Case{OlderRelease::R140, "checked"},
          Case{OlderRelease::R131, "linked"}}) {
        SCOPED_TRACE(qPrintable(c.failAt));
        dir = test::freshFolder("fail");
        const QString path = older(c.release);
        const QByteArray original = bytesOf(path);
        const QString backup = clinical::UpgradeBackupPath(path, test::olderVersionText(c.release));
        QStringList steps;
        data.UpgradeStepHook = [&](const QString& step) {
            steps << step;
            if (step == c.failAt)
                throw EngineError(dao::errGeneric, "Injected failure.");
        };
        dialogs.clear();
        dialogs.queueAnswer(MsgButton::Yes);
        EXPECT_FALSE(open(path));
        data.UpgradeStepHook = nullptr;
        EXPECT_EQ(steps.last(), c.failAt);
        ASSERT_EQ(dialogs.messages.size(), 2);
        EXPECT_EQ(dialogs.messages[1].kind, MsgKind::Warning);
        EXPECT_EQ(dialogs.messages[1].buttons, OkOnly);
        EXPECT_TRUE(dialogs.messages[1].text.startsWith(kFailed));
        EXPECT_TRUE(dialogs.messages[1].text.contains("Injected failure."));
        EXPECT_TRUE(dialogs.messages[1].text.contains(path));
        EXPECT_EQ(bytesOf(path), original);
        // A backup made before the failure is the original itself, under a second name.
        QStringList expected{QFileInfo(path).fileName()};
        if (c.failAt == "linked") {
            expected << QFileInfo(backup).fileName();
            EXPECT_EQ(bytesOf(backup), original);
        }
        expected.sort();
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_FALSE(QFileInfo::exists(trashed(QFileInfo(path).fileName())));
        EXPECT_EQ(data.DAODatabase()->Path(), path);

        dialogs.clear();
        dialogs.queueAnswer(MsgButton::Yes);
        EXPECT_TRUE(open(path));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(db()->properties().find("Version Korvalden")->value.toString(), "1711661");
        data.DAODatabase()->setConnected(false);
        EXPECT_EQ(bytesOf(backup), original);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

// A file opened through a link is upgraded where the link leads; the link stays.
TEST_F(Upgrade, AFileReachedThroughALinkIsUpgradedInPlace)
{
    ShowUpgradeDialogs = false;
    const QString real = older(OlderRelease::R150);
    const QByteArray original = bytesOf(real);
    const QString link = test::freshFolder("links") + "/current.tenrod";
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(open(link));
    EXPECT_EQ(data.DAODatabase()->Path(), link);
    data.DAODatabase()->setConnected(false);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    EXPECT_EQ(
        bytesOf(clinical::UpgradeBackupPath(real, test::olderVersionText(OlderRelease::R150))),
        original);
    auto file = dbEngine().openDatabase(real, false, true,
                                        connectText(ClinicalDataModule::DatabasePassword));
    EXPECT_EQ(file->properties().find("Version Korvalden")->value.toString(), "1711661");
}

// Estimated ages the new column cannot hold (a newborn's 0 days, a hundred years) stay
// estimated birth dates instead of stopping the upgrade; the others become ages.
TEST_F(Upgrade, AgesTheNewColumnCannotHoldStayEstimatedBirthDates)
{
    ShowUpgradeDialogs = false;
    const QString path = older(OlderRelease::R131);
    {
        auto file = dbEngine().openDatabase(path, false, false,
                                            connectText(ClinicalDataModule::DatabasePassword));
        file->execute("INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FdnAgeMonth) VALUES "
                      "('C997', #2006-01-01#, True, 0)");
        file->execute("INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FdnAgeYear) VALUES "
                      "('C998', #1905-03-01#, True, 100)");
        file->execute("INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FdnAgeYear) VALUES "
                      "('C999', #1960-03-01#, True, 40)");
    }
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    QStringList found;
    EngineStatement st = db()->prepare(
        "SELECT FdsId, FddBirth, FdnAge, FdnAgeUnit, FddAgeDate FROM TbPatient WHERE FdsId IN "
        "('C997', 'C998', 'C999') ORDER BY FdsId");
    while (st.next())
        found << QStringList{st.value(0).toString(),
                             st.value(1).isNull() ? "-"
                                                  : st.value(1).toDate().toString(Qt::ISODate),
                             st.value(2).isNull() ? "-" : st.value(2).toString(),
                             st.value(3).toString(), st.value(4).isNull() ? "-" : "dated"}
                     .join('|');
    EXPECT_EQ(found,
              QStringList({"C997|2006-01-01|-|3|-", "C998|1905-03-01|-|3|-", "C999|-|40|3|dated"}));
}

// Every step holds on rows whose optional columns are empty: each release upgrades, the
// empty columns stay empty, the columns the upgrade adds are empty or take their default,
// and the coded columns it recodes keep "not specified".
TEST_F(Upgrade, RowsWithEmptyOptionalColumnsUpgradeInEveryRelease)
{
    ShowUpgradeDialogs = false;
    const QString patient = "(SELECT FdxReference FROM TbPatient WHERE FdsId = 'N001')";
    const QString visit =
        "(SELECT FdxReference FROM TbFollowUp WHERE FdxReferencePatient IN " + patient + ")";
    const QList<std::pair<QString, QString>> emptyRows = {
        {"TbReference", "FdsLookupShort = 'EMPTY'"},
        {"TbPatient", "FdsId = 'N001'"},
        {"TbFollowUp", "FdxReferencePatient IN " + patient},
        {"TbPregnancy", "FdxReferencePatient IN " + patient},
        {"TbBabies", "FdxReferencePatient IN " + patient},
        {"TbPatientDiagnosis", "FdxReferencePatient IN " + patient},
        {"TbPatientDrug", "FdxReferencePatient IN " + patient},
        {"TbFollowUpDiagnosis", "FdxReferenceFollowUp IN " + visit},
        {"TbFollowUpDrug", "FdxReferenceFollowUp IN " + visit},
        {"TbFollowUpTb", "FdxReferencePatient IN " + patient},
    };
    // "table.column" -> empty or not, in the one empty row of each table of the older file.
    QStringList olderTables;
    const auto emptyColumns = [&](EngineDatabase* file) {
        QMap<QString, bool> empty;
        for (const auto& [table, where] : emptyRows) {
            if (!olderTables.contains(table))
                continue;
            EngineStatement st = file->prepare("SELECT * FROM " + table + " WHERE " + where);
            EXPECT_TRUE(st.next()) << qPrintable(table);
            for (int i = 0; i < st.columnCount(); ++i)
                empty[table + "." + st.column(i).name] = !st.value(i).isValid();
            EXPECT_FALSE(st.next()) << qPrintable(table);
        }
        return empty;
    };
    for (OlderRelease release :
         {OlderRelease::R131, OlderRelease::R140, OlderRelease::R150, OlderRelease::R160}) {
        SCOPED_TRACE(qPrintable(test::olderVersionText(release)));
        dir = test::freshFolder("empty");
        const QString path = older(release, {.emptyRows = true});
        QMap<QString, bool> before;
        {
            auto file = dbEngine().openDatabase(path, false, true,
                                                connectText(ClinicalDataModule::DatabasePassword));
            olderTables.clear();
            for (const EngineTableDef& t : file->tableDefs())
                olderTables.append(t.name());
            before = emptyColumns(file.get());
        }
        ASSERT_TRUE(open(path));
        ASSERT_TRUE(dialogs.messages.isEmpty());
        const QMap<QString, bool> after = emptyColumns(db());
        ASSERT_GT(after.size(), 100);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const QString table = it.key().section('.', 0, 0);
            const QString column = it.key().section('.', 1);
            const bool added = !before.contains(it.key());
            const bool required = db()->tableDef(table)->field(column)->required();
            // The 1.3 group comes from the numbered category every row has.
            if (it.key() == "TbReference.FdsGroup" && release == OlderRelease::R131)
                continue;
            if (added ? !required : before[it.key()])
                EXPECT_TRUE(it.value()) << qPrintable(it.key());
            else
                EXPECT_FALSE(it.value()) << qPrintable(it.key());
        }
        EXPECT_EQ(rows("SELECT FdnAgeUnit, FdnHIVTest, FdnWho FROM TbPatient WHERE FdsId = 'N001'"),
                  QStringList{"3|99|0"});
        EXPECT_EQ(rows("SELECT FdnCreatinineUnit, FdnHBsAg, FdnTB, FdnHIVChild, FdnGlycosurie "
                       "FROM TbFollowUp WHERE FdxReferencePatient IN " +
                       patient),
                  QStringList{"99|99|99|99|99"});
        EXPECT_EQ(rows("SELECT FdnTreatment, FdnFeeding, FdnReferredBy FROM TbPregnancy WHERE "
                       "FdxReferencePatient IN " +
                       patient),
                  QStringList{"99|99|99"});
        EXPECT_EQ(rows("SELECT FdnARV, FdnARVDuration FROM TbBabies WHERE FdxReferencePatient IN " +
                       patient),
                  QStringList{"99|99"});
        data.DAODatabase()->setConnected(false);
    }
}

// The steps chosen by the file's version are not repeatable; an upgrade killed anywhere
// must leave the file as it was so that the next opening can do them all again.
TEST_F(Upgrade, KilledRelease131UpgradeFinishesAtTheNextOpening)
{
    killAtEveryStep(OlderRelease::R131);
}

TEST_F(Upgrade, KilledRelease160UpgradeFinishesAtTheNextOpening)
{
    killAtEveryStep(OlderRelease::R160);
}

namespace {

// Counts, per table, the tables the engine drops: a rebuilt table is dropped once to put
// its new copy in its place.
int countDroppedTables(void* counts, int action, const char* table, const char*, const char*,
                       const char*)
{
    if (action == SQLITE_DROP_TABLE && table)
        ++(*static_cast<QMap<QString, int>*>(counts))[QString::fromUtf8(table)];
    return SQLITE_OK;
}

} // namespace

// However many columns a step adds or changes, it rebuilds a table once at most, and not
// at all for columns that go at the end; the patients, the visits and their drugs are
// copied once in the whole upgrade, by the rebuild that puts their columns in order.
TEST_F(Upgrade, EachStepRebuildsATableOnceAtMost)
{
    ShowUpgradeDialogs = false;
    const QString path = older(OlderRelease::R131);
    QMap<QString, int> dropped;
    QMap<QString, QMap<QString, int>> perStep;
    sqlite3* handle = nullptr;
    // The upgrade runs on a copy whose connection closes before the file is put in
    // place: the count stops with its commit.
    data.UpgradeStepHook = [&](const QString& step) {
        if (step == "begin") {
            handle = BenchAccess::rawHandle(*db());
            sqlite3_set_authorizer(handle, countDroppedTables, &dropped);
        } else if (handle) {
            perStep[step] = dropped;
            dropped.clear();
            if (step == "committed") {
                sqlite3_set_authorizer(handle, nullptr, nullptr);
                handle = nullptr;
            }
        }
    };
    ASSERT_TRUE(open(path));
    EXPECT_EQ(handle, nullptr);
    ASSERT_TRUE(perStep.contains("part1.33"));
    for (auto step = perStep.cbegin(); step != perStep.cend(); ++step) {
        for (auto table = step->cbegin(); table != step->cend(); ++table)
            EXPECT_LE(table.value(), 1) << qPrintable(step.key() + " " + table.key());
    }
    QMap<QString, int> total;
    for (const QMap<QString, int>& tables : perStep) {
        for (auto table = tables.cbegin(); table != tables.cend(); ++table)
            total[table.key()] += table.value();
    }
    for (const char* table : {"TbPatient", "TbFollowUp", "TbFollowUpDrug"}) {
        EXPECT_EQ(total.value(table), 1) << table;
        EXPECT_EQ(perStep[QStringLiteral("part2.") + table].value(table), 1) << table;
    }
    // The rules and sizes of a table that part 2 leaves alone: one rebuild.
    EXPECT_EQ(perStep["part1.30"].value("TbPregnancy"), 1);
    // Columns at the end, with or without a default: none.
    for (const char* step : {"part1.5", "part1.17", "part1.18", "part1.32", "part1.33"})
        EXPECT_TRUE(perStep[step].isEmpty()) << step;
}
