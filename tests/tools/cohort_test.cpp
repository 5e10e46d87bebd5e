// The demonstration cohort: rows the application would accept (the engine enforces the
// schema while they are written; the record rules are checked here), fictional
// identifiers, the same rows for the same seed and end date, and a clinic that looks
// like one: HIV-positive patients on ART, followed up to the end date, babies registered
// as their own patients.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDate>
#include <QFile>

using namespace tenrod;

namespace {

qint64 scalar(EngineDatabase* db, const QString& sql)
{
    EngineStatement st = db->prepare(sql);
    return st.next() ? st.value(0).toLongLong() : -1;
}

// Every row of the clinical tables, in key order.
QByteArray digest(EngineDatabase* db)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* table :
         {"TbPatient", "TbPatientDiagnosis", "TbPatientDrug", "TbFollowUp", "TbFollowUpDiagnosis",
          "TbFollowUpDrug", "TbFollowUpTb", "TbPregnancy", "TbBabies"}) {
        EngineStatement st =
            db->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY FdxReference").arg(table));
        while (st.next())
            for (int i = 0; i < st.columnCount(); ++i)
                hash.addData((st.value(i).toString() + u'|').toUtf8());
    }
    return hash.result();
}

// The record rules of the patient, visit and pregnancy forms, each as the rows that
// would break it. Day fractions: 06:00 consultations, 12:00 admissions, 18:00 discharges.
const char* const kBrokenRules[] = {
    // patients
    "SELECT COUNT(*) FROM TbPatient WHERE FdnAge IS NULL AND FddAgeDate IS NOT NULL",
    "SELECT COUNT(*) FROM TbPatient WHERE FdnAge > 99",
    "SELECT COUNT(*) FROM TbPatient WHERE FdnAge IS NOT NULL AND FddAgeDate IS NULL",
    "SELECT COUNT(*) FROM TbPatient WHERE FdnAge IS NOT NULL AND FddBirth IS NOT NULL",
    "SELECT COUNT(*) FROM TbPatient WHERE (FdnHIV <> 99) <> (FddHIV IS NOT NULL)",
    "SELECT COUNT(*) FROM TbPatient WHERE (FdnHIV <> 99) <> (FdnHIVTest <> 99)",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbDead <> (FddDead IS NOT NULL)",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbDead = 0 AND FdnHIVDead <> 99",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbTransfered <> (FddTransfered IS NOT NULL)",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbDecentralized <> (FddDecentralized IS NOT NULL)",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbDecentralized = 0 AND "
    "FdxReferenceDecentralizedLoc IS NOT NULL",
    "SELECT COUNT(*) FROM TbPatient WHERE FdbDead <> 0 AND FdbTransfered <> 0",
    "SELECT COUNT(*) FROM TbPatient WHERE FddBirth > FddDead OR FddBirth > FddHIV OR "
    "FddBirth > FddTransfered OR FddBirth > FddDecentralized OR FddDead < FddDecentralized OR "
    "FddDecentralized >= FddTransfered OR FddTransfered < FddHIV OR FddDead < FddHIV",
    // visits
    "SELECT COUNT(*) FROM TbFollowUp WHERE (FdnHIVChild <> 99) <> (FdnHIVChildResult <> 99)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE (FddExamen IS NOT NULL) <> (FdnAlat IS NOT NULL OR "
    "FdrCreatinine IS NOT NULL OR FdrHemoglobinemia IS NOT NULL OR FdnLymphocyte IS NOT NULL "
    "OR FdnLymphocyteCD4 IS NOT NULL OR FdrLymphocyteCD4TLC IS NOT NULL OR FdnHIVLoad IS NOT "
    "NULL OR FdnHBsAg <> 99 OR FdnHIVChildResult <> 99 OR FdnGlycosurie <> 99 OR "
    "FdnProteinurie <> 99)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdrCreatinine IS NOT NULL AND FdnCreatinineUnit = 99",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdnType = 0 AND FddExamen > FddVisit",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdnType = 1 AND (FddDischarge IS NULL OR "
    "FddExamen > FddDischarge)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdnType = 0 AND (FddVisit - CAST(FddVisit AS "
    "INTEGER) <> 0.25 OR FddDischarge IS NOT NULL OR FdnDischarge <> 99)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdnType = 1 AND (FddVisit - CAST(FddVisit AS "
    "INTEGER) <> 0.5 OR FddDischarge - CAST(FddDischarge AS INTEGER) <> 0.75)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FddDischarge < FddVisit OR FddVisitNext < FddVisit "
    "OR FddVisitNext < FddDischarge OR (FdnDischarge = 2 AND FddVisitNext IS NOT NULL)",
    "SELECT COUNT(*) FROM TbFollowUp WHERE FdbMTC = 0 AND (FdnBreastFeeding <> 99 OR "
    "FdnAmenorhea IS NOT NULL)",
    // pregnancies
    "SELECT COUNT(*) FROM TbPregnancy WHERE (FdnTreatment NOT IN (97, 99)) <> (FddTreatment IS "
    "NOT NULL)",
    "SELECT COUNT(*) FROM TbPregnancy WHERE FddIssue IS NOT NULL AND (FdnBabieBorn IS NULL OR "
    "FdnBabieAlive IS NULL)",
    "SELECT COUNT(*) FROM TbPregnancy WHERE IIF(ISNULL(FdnBabieBorn), 0, FdnBabieBorn) < "
    "IIF(ISNULL(FdnBabieAlive), 0, FdnBabieAlive)",
    // identifiers and retired codes
    "SELECT COUNT(*) FROM TbPatient WHERE FdsId NOT LIKE 'DEMO-*'",
    "SELECT COUNT(*) FROM TbFollowUpDiagnosis WHERE FdxReferenceDiagnosis IN (SELECT "
    "FdxReference FROM TbReference WHERE FdsGroup = 'KDIA' AND FdnValue IN (3, 6, 11, 16, 22))",
};

} // namespace

TEST(DemoCohort, FollowsTheRecordRulesAndRepeatsForASeed)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString folder = test::freshFolder();
    const QString first = folder + "/first.tenrod";
    // One new file, copied before it is filled: the same seed on both copies, another
    // seed on a third.
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(first));
    data.DAODatabase()->setConnected(false);
    ASSERT_TRUE(QFile::copy(first, folder + "/second.tenrod"));
    ASSERT_TRUE(QFile::copy(first, folder + "/other.tenrod"));

    const QDate end(2025, 6, 30);
    const demo::CohortOptions options{
        .patients = 120, .seed = 42, .visitsPerPatient = 12, .endDate = end};
    ASSERT_TRUE(data.DAODatabase()->OpenPath(first));
    int reported = 0;
    const demo::CohortCounts counts = demo::fillCohort(*data.DAODatabase()->EngineDatabase(),
                                                       options, [&](int done) { reported = done; });
    EngineDatabase* db = data.DAODatabase()->EngineDatabase();
    EXPECT_EQ(reported, 120);
    for (const auto& [table, count] : counts) {
        SCOPED_TRACE(table.toStdString());
        if (table.startsWith("TbReference"))
            EXPECT_EQ(count, scalar(db, "SELECT COUNT(*) FROM TbReference WHERE FdsGroup IN "
                                        "('KLOC','KSTT','KMDE','KPRO','KPRG','KORG','KREF')"));
        else
            EXPECT_EQ(count, db->tableDef(table)->recordCount());
    }
    // The patients asked for, and their babies registered as patients of their own.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM TbPatient WHERE FdsId NOT LIKE '*-B*'"), 120);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM TbPatient WHERE FdsId LIKE '*-B*'"),
              db->tableDef("TbBabies")->recordCount());
    // Every kind of row is there, visits around the average asked.
    const qint64 visits = scalar(db, "SELECT COUNT(*) FROM TbFollowUp");
    EXPECT_GT(visits, 120 * 8);
    EXPECT_LT(visits, 120 * 20);
    EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM TbFollowUp WHERE FdnType = 1"), 0);
    EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM TbFollowUp WHERE FddExamen IS NOT NULL"), 0);
    for (const char* table : {"TbPatientDiagnosis", "TbPatientDrug", "TbFollowUpDiagnosis",
                              "TbFollowUpDrug", "TbFollowUpTb", "TbPregnancy", "TbBabies"})
        EXPECT_GT(db->tableDef(table)->recordCount(), 0) << table;
    EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM TbFollowUpDrug WHERE FdnPrescription > 3"), 0);
    for (const char* sql : kBrokenRules)
        EXPECT_EQ(scalar(db, sql), 0) << sql;

    // An HIV clinic: the patients are HIV positive (a few without a recorded test), and
    // most have antiretroviral lines.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM TbPatient WHERE FdsId NOT LIKE '*-B*' AND "
                         "FdnHIV NOT IN (1, 99)"),
              0);
    EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM TbPatient WHERE FdnHIV = 1"), 110);
    EXPECT_GT(scalar(db, "SELECT COUNT(*) FROM (SELECT DISTINCT v.FdxReferencePatient FROM "
                         "TbFollowUp v INNER JOIN TbFollowUpDrug d ON d.FdxReferenceFollowUp "
                         "= v.FdxReference WHERE d.FdnPrescription = 0)"),
              100);
    // Each baby row names the baby's own patient, born on the day of the delivery.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM (TbBabies b INNER JOIN TbPregnancy g ON "
                         "g.FdxReference = b.FdxReferencePregnancy) INNER JOIN TbPatient c ON "
                         "c.FdxReference = b.FdxReferencePatient WHERE b.FdxReferencePatient = "
                         "g.FdxReferencePatient OR c.FddBirth <> g.FddIssue"),
              0);
    // Visits run up to the end date and never beyond; no death, transfer or result after it.
    const double last = toOleDate(end);
    EngineStatement recent =
        db->prepare("SELECT COUNT(*) FROM TbFollowUp WHERE FddVisit >= :month");
    recent.bind("month", last - 30);
    ASSERT_TRUE(recent.next());
    EXPECT_GT(recent.value(0).toLongLong(), 20);
    for (const char* sql : {"SELECT COUNT(*) FROM TbFollowUp WHERE FddVisit >= :end OR "
                            "FddDischarge >= :end OR FddExamen >= :end",
                            "SELECT COUNT(*) FROM TbPatient WHERE FddDead >= :end OR "
                            "FddTransfered >= :end OR FddDecentralized >= :end",
                            "SELECT COUNT(*) FROM TbFollowUpTb WHERE FddTreatmentTo >= :end",
                            "SELECT COUNT(*) FROM TbPregnancy WHERE FddIssue >= :end"}) {
        EngineStatement st = db->prepare(sql);
        st.bind("end", last + 1);
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.value(0).toLongLong(), 0) << sql;
    }
    // Most patients alive and not transferred are expected back after the end date, and
    // some are late: neither everyone lost nor no one.
    const qint64 followed = scalar(db, "SELECT COUNT(*) FROM TbPatient WHERE FdbDead = 0 AND "
                                       "FdbTransfered = 0 AND FdsId NOT LIKE '*-B*'");
    EngineStatement late = db->prepare(
        "SELECT COUNT(*) FROM TbPatient p WHERE p.FdbDead = 0 AND p.FdbTransfered = 0 AND "
        "p.FdsId NOT LIKE '*-B*' AND (SELECT MAX(v.FddVisitNext) FROM TbFollowUp v WHERE "
        "v.FdxReferencePatient = p.FdxReference) < :end - 28");
    late.bind("end", last);
    ASSERT_TRUE(late.next());
    EXPECT_GT(late.value(0).toLongLong(), 0);
    EXPECT_LT(late.value(0).toLongLong() * 3, followed);
    const QByteArray firstDigest = digest(db);

    ASSERT_TRUE(data.DAODatabase()->OpenPath(folder + "/second.tenrod"));
    demo::fillCohort(*data.DAODatabase()->EngineDatabase(), options);
    EXPECT_EQ(digest(data.DAODatabase()->EngineDatabase()), firstDigest);

    ASSERT_TRUE(data.DAODatabase()->OpenPath(folder + "/other.tenrod"));
    demo::fillCohort(*data.DAODatabase()->EngineDatabase(),
                     {.patients = 120, .seed = 43, .visitsPerPatient = 12, .endDate = end});
    EXPECT_NE(digest(data.DAODatabase()->EngineDatabase()), firstDigest);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}
