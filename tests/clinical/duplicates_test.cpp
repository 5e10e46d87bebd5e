// Possible duplicate patients: a table of pairs found and not found; the merge moving
// every kind of detail onto the kept patient and leaving no detail without its patient;
// a refused merge changing nothing; on a database file and on a server.
#include "app/dialogs.h"
#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/duplicates.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/jetbackends.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {

// Dates are bound to date columns as OLE date doubles, so every date in these tests goes through
// here.
double day(int y, int m, int d)
{
    return toOleDate(QDate(y, m, d));
}

// Each test runs twice, once on a database file and once on a server, with a fresh database each
// time.
class Duplicates : public ::testing::TestWithParam<test::Backend>
{
protected:
    // The schema and code lists are built once per suite, and the file is closed before any test
    // copies it.
    static void SetUpTestSuite()
    {
        ScriptedDialogService quiet;
        LanguageModule translations;
        ClinicalDataModule module;
        templateFile = test::freshFolder(QStringLiteral("duplicates")) + "/template.tenrod";
        ASSERT_TRUE(module.DAODatabase()->CreateDatabaseFile(templateFile));
        module.DAODatabase()->Close();
    }
    void SetUp() override
    {
        const QString file = test::freshFolder() + "/d.tenrod";
        // Each test works on its own copy of the template, so rows written by one test never reach
        // another.
        ASSERT_TRUE(QFile::copy(templateFile, file));
        QString address = file;
        if (GetParam() == test::Backend::Server) {
            // The static counter gives each test its own server database name, such as
            // duplicates1, then duplicates2.
            static int made = 0;
            QString why;
            address = test::pgDatabaseUri(QStringLiteral("duplicates%1").arg(++made), &why);
            // pgDatabaseUri returns an empty address and fills the reason when no server can be
            // used; the server case is then skipped.
            if (address.isEmpty())
                GTEST_SKIP() << why.toStdString();
            dbEngine().createServerDatabase(address, file,
                                            connectText(ClinicalDataModule::DatabasePassword));
        }
        ASSERT_TRUE(data.DAODatabase()->OpenPath(address));
        db = data.DAODatabase()->EngineDatabase();
        ASSERT_NE(db, nullptr);
        // This catches an open that silently lands on the wrong backend.
        ASSERT_EQ(db->isServer(), GetParam() == test::Backend::Server);
    }
    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        // The result is the key that the engine generated for the row just inserted.
        return db->lastInsertId();
    }
    qint64 patient(const QString& id, int gender, const QVariant& birth,
                   const QString& other = QString())
    {
        return insert(
            "INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender, FddBirth) VALUES (:i, "
            ":o, :g, :b)",
            {{"i", id}, {"o", other.isEmpty() ? QVariant() : other}, {"g", gender}, {"b", birth}});
    }
    qint64 count(const QString& sql, const EngineParams& params = {})
    {
        EngineStatement st = db->prepare(sql);
        for (const auto& p : params)
            st.bind(p.first, p.second);
        // Returns the first column of the first row, or -1 when there is no row; a NULL value,
        // such as Min over no rows, converts to 0.
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    ScriptedDialogService quiet;
    LanguageModule translations;
    ClinicalDataModule data;
    // Points into the data module's open database and is valid only while that module lives.
    EngineDatabase* db = nullptr;
    // Shared by all tests of the suite and set once in SetUpTestSuite.
    static inline QString templateFile;
};

} // namespace

TEST(EditDistance, CountsEditsIgnoringCaseUpToTheLimit)
{
    // Case is ignored, and swapped digits count as two edits.
    EXPECT_EQ(editDistance("KV-0012", "kv-0012", 2), 0);
    EXPECT_EQ(editDistance("KV-0012", "KV-0021", 2), 2);
    EXPECT_EQ(editDistance("KV-0012", "KV-012", 2), 1);
    // Any distance above the limit comes back as limit + 1, here 3; so does A against ABCDEF,
    // which is five edits apart.
    EXPECT_EQ(editDistance("KV-0012", "KX-0921", 2), 3);
    EXPECT_EQ(editDistance("A", "ABCDEF", 2), 3);
}

TEST_P(Duplicates, PairsFoundAndNotFound)
{
    // Patient A always has gender 1 and the shared birth date; only patient B's fields vary from
    // case to case.
    struct Pair
    {
        const char* name;
        const char* idA;
        const char* idB;
        int genderB;
        QVariant birthB;
        const char* otherA;
        const char* otherB;
        bool found;
    };
    const QVariant birth = day(1980, 5, 17);
    // The cases show the rule: IDs at most two edits apart, counting case-insensitively, with the
    // same sex and date of birth. An other identification one edit apart (NAT-77, NAT-78) is not
    // enough on its own.
    const QList<Pair> pairs = {
        {"same number in other case", "KV-0100", "kv-0100x", 1, birth, "", "", true},
        {"two digits swapped", "KV-0200", "KV-0020", 1, birth, "", "", true},
        {"three edits apart", "KV-0300", "KX-0033", 1, birth, "", "", false},
        {"other identifications apart", "KV-0400", "ZZ-9999", 1, birth, "NAT-77", "NAT-78", false},
        {"other sex", "KV-0500", "KV-0501", 0, birth, "", "", false},
        {"other date of birth", "KV-0600", "KV-0601", 1, day(1980, 5, 18), "", "", false},
    };
    for (const Pair& p : pairs) {
        // Each pair is inserted in its own transaction. The result is read before the rollback, so
        // no pair sees another pair's rows, and TbPatient is empty again afterwards.
        db->beginTrans();
        const qint64 a = patient(p.idA, 1, birth, p.otherA);
        const qint64 b = patient(p.idB, p.genderB, p.birthB, p.otherB);
        const QList<DuplicatePair> found = findDuplicatePatients(*db);
        db->rollback();
        EXPECT_EQ(found.size(), p.found ? 1 : 0) << p.name;
        if (p.found && found.size() == 1) {
            // A found pair is ordered with the smaller key first.
            EXPECT_EQ(found[0].first.key, std::min(a, b)) << p.name;
            EXPECT_EQ(found[0].second.key, std::max(a, b)) << p.name;
        }
    }

    // An estimated age within a year of a date of birth; two years apart is another person.
    const qint64 known = patient("KV-0700", 1, day(1980, 5, 17));
    // 2021 minus 40 gives about 1981, within a year of the known birth in 1980, so these two
    // match. The 38 entry gives about 1983 and matches neither.
    const qint64 estimated =
        insert("INSERT INTO TbPatient (FdsId, FdnGender, FdnAge, FdnAgeUnit, FddAgeDate) VALUES "
               "('KV-0701', 1, 40, 3, :d)",
               {{"d", day(2021, 1, 10)}}); // born about 1981
    insert("INSERT INTO TbPatient (FdsId, FdnGender, FdnAge, FdnAgeUnit, FddAgeDate) VALUES "
           "('KV-0702', 1, 38, 3, :d)",
           {{"d", day(2021, 1, 10)}}); // about 1983
    const QList<DuplicatePair> found = findDuplicatePatients(*db);
    // Only one pair is expected among the three rows; known was inserted first, so its key is the
    // smaller.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].first.key, known);
    EXPECT_EQ(found[0].second.key, estimated);
}

TEST_P(Duplicates, MergeMovesEveryDetailAndDeletesTheEmptyRecord)
{
    // The kept record has no other identification, death or comment; the removed one has all
    // three, so the merge must carry them over.
    const qint64 kept = patient("KV-0100", 1, day(1985, 3, 1));
    const qint64 removed = insert("INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender, FddBirth, "
                                  "FdbDead, FddDead, FdsComment) VALUES ('KV-010', 'NAT-1', 1, :b, "
                                  "1, :d, 'seen at the district')",
                                  {{"b", day(1985, 3, 1)}, {"d", day(2021, 4, 2)}});
    const qint64 mother = patient("KV-0900", 1, day(1960, 1, 1));
    // Any existing row of each code-list group will do; the asserts stop the test if a group is
    // empty, because Min over no rows converts to 0.
    const qint64 drug = count("SELECT Min(FdxReference) FROM TbReference WHERE FdsGroup = 'KDRG'");
    const qint64 regimen =
        count("SELECT Min(FdxReference) FROM TbReference WHERE FdsGroup = 'KREG'");
    const qint64 diagnosis =
        count("SELECT Min(FdxReference) FROM TbReference WHERE FdsGroup = 'KDIA'");
    ASSERT_GT(drug, 0);
    ASSERT_GT(regimen, 0);
    ASSERT_GT(diagnosis, 0);
    // The drug line hangs on the visit, not on the patient, so it should follow the visit when the
    // visit moves.
    const qint64 visit = insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                                "VALUES (:p, 0, :d)",
                                {{"p", removed}, {"d", day(2020, 1, 1)}});
    insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
           "VALUES (:v, :d, 0)",
           {{"v", visit}, {"d", drug}});
    // The kept patient's own visit, so after the merge it owns two visits.
    insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) VALUES (:p, 0, :d)",
           {{"p", kept}, {"d", day(2020, 2, 1)}});
    insert("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, FddTreatmentFrom, "
           "FdnOutcome) VALUES (:p, :r, :d, 99)",
           {{"p", removed}, {"r", regimen}, {"d", day(2020, 1, 5)}});
    const qint64 pregnancy =
        insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) VALUES (:p, :d)",
               {{"p", removed}, {"d", day(2019, 1, 5)}});
    const qint64 motherPregnancy =
        insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) VALUES (:p, :d)",
               {{"p", mother}, {"d", day(1984, 9, 1)}});
    // In TbBabies, FdxReferencePatient is the baby, so this reference must also move to the kept
    // patient.
    insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) VALUES (:g, :b)",
           {{"g", motherPregnancy}, {"b", removed}}); // the removed record as a baby
    insert("INSERT INTO TbPatientDiagnosis (FdxReferencePatient, FdxReferenceDiagnosis) VALUES "
           "(:p, :d)",
           {{"p", removed}, {"d", diagnosis}});
    insert("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) VALUES (:p, :d)",
           {{"p", removed}, {"d", drug}});

    // The merge is only attempted once no field conflicts are reported.
    ASSERT_TRUE(mergeConflicts(*db, kept, removed).isEmpty());
    mergePatients(*db, kept, removed);

    EXPECT_EQ(count("SELECT Count(*) FROM TbPatient WHERE FdxReference = :k", {{"k", removed}}), 0);
    const QStringList tables = {"TbFollowUp",         "TbFollowUpTb",  "TbPregnancy",
                                "TbPatientDiagnosis", "TbPatientDrug", "TbBabies"};
    // Expected counts per table, in the same order: two visits (one own, one moved) and one moved
    // row everywhere else. The mother's pregnancy stays with the mother.
    const QList<qint64> keptRows = {2, 1, 1, 1, 1, 1};
    for (int i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(count("SELECT Count(*) FROM " + tables[i] + " WHERE FdxReferencePatient = :k",
                        {{"k", kept}}),
                  keptRows[i])
            << tables[i].toStdString();
        // A detail is left without its patient if its FdxReferencePatient matches no TbPatient
        // row.
        EXPECT_EQ(count("SELECT Count(*) FROM " + tables[i] +
                        " AS t WHERE NOT EXISTS (SELECT 1 FROM TbPatient AS p WHERE "
                        "p.FdxReference = t.FdxReferencePatient)"),
                  0)
            << "orphans in " << tables[i].toStdString();
    }
    EXPECT_EQ(count("SELECT Count(*) FROM TbFollowUpDrug"), 1) << "the visit kept its drug line";
    // The removed patient's pregnancy keeps its own key, so it was repointed rather than copied
    // and deleted.
    EXPECT_EQ(count("SELECT Count(*) FROM TbPregnancy WHERE FdxReference = :g", {{"g", pregnancy}}),
              1);
    // What only the removed record said is now the kept one's.
    EngineStatement st =
        db->prepare("SELECT FdsId, FdsIdOther, FdbDead, FddDead, FdsComment FROM TbPatient WHERE "
                    "FdxReference = :k");
    st.bind("k", kept);
    ASSERT_TRUE(st.next());
    // The kept patient's FdsId survives; only fields empty on the kept record take the removed
    // one's values.
    EXPECT_EQ(st.value(0).toString(), "KV-0100");
    EXPECT_EQ(st.value(1).toString(), "NAT-1");
    EXPECT_TRUE(st.value(2).toBool());
    EXPECT_EQ(st.value(3).toDateTime().date(), QDate(2021, 4, 2));
    EXPECT_EQ(st.value(4).toString(), "seen at the district");
}

TEST_P(Duplicates, ARefusedMergeChangesNothing)
{
    // Both patients have a date of death, one month apart, which the merge cannot reconcile.
    const qint64 kept = insert("INSERT INTO TbPatient (FdsId, FdnGender, FdbDead, FddDead) VALUES "
                               "('KV-0100', 1, 1, :d)",
                               {{"d", day(2021, 4, 2)}});
    const qint64 removed = insert("INSERT INTO TbPatient (FdsId, FdnGender, FdbDead, FddDead) "
                                  "VALUES ('KV-010', 1, 1, :d)",
                                  {{"d", day(2021, 5, 2)}});
    insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) VALUES (:p, 0, :d)",
           {{"p", removed}, {"d", day(2020, 1, 1)}});
    // The conflict is reported by its label, and the same label must appear in the error that
    // mergePatients throws.
    EXPECT_EQ(mergeConflicts(*db, kept, removed), QStringList({"Date of death"}));
    try {
        mergePatients(*db, kept, removed);
        // Reached only if mergePatients returned without throwing.
        ADD_FAILURE() << "the merge was not refused";
    } catch (const Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Date of death")) << e.what();
    }
    // Both patients remain, the visit still belongs to the removed one, and no transaction is left
    // open by the refused merge.
    EXPECT_EQ(count("SELECT Count(*) FROM TbPatient"), 2);
    EXPECT_EQ(
        count("SELECT Count(*) FROM TbFollowUp WHERE FdxReferencePatient = :k", {{"k", removed}}),
        1);
    EXPECT_EQ(db->transactionDepth(), 0);
}

// backendName turns each backend value into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, Duplicates,
                         ::testing::Values(test::Backend::File, test::Backend::Server),
                         test::backendName);
