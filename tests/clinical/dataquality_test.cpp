// The data-quality checks: a consistent history breaks none of them; each case breaks one
// check once (on or just past its boundary) and that check names exactly the record to
// correct; every check reads and has its texts in both languages.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/dataquality.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include <functional>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {

// Turns a calendar date into the day number that the date columns store. The whole part counts
// days, which the "+ 31" in SetUp and the "+ 0.5" in the same-day case rely on.
double day(int y, int m, int d)
{
    return toOleDate(QDate(y, m, d));
}

class DataQuality : public ::testing::Test
{
protected:
    // The database is created once per suite, in its own throwaway dialog, language and data
    // objects, and is then closed so the file can be copied. Each test copies this template
    // instead of creating a database again.
    static void SetUpTestSuite()
    {
        ScriptedDialogService quiet;
        LanguageModule translations;
        ClinicalDataModule module;
        templateFile = test::freshFolder(QStringLiteral("quality")) + "/template.tenrod";
        ASSERT_TRUE(module.DAODatabase()->CreateDatabaseFile(templateFile));
        module.DAODatabase()->Close();
    }

    // A mother with three monthly visits on one ARV (begun, then continued twice), a TB
    // episode, and a pregnancy whose baby is a patient of its own.
    void SetUp() override
    {
        // Each test opens its own copy in a fresh folder, so the changes one test makes and
        // commits never reach another test.
        const QString file = test::freshFolder() + "/q.tenrod";
        ASSERT_TRUE(QFile::copy(templateFile, file));
        ASSERT_TRUE(data.DAODatabase()->OpenPath(file));
        db = data.DAODatabase()->EngineDatabase();
        // The mother has gender 1 and was born on 1990-01-01. The baby was born on 2020-06-01 and
        // its record was created on 2020-06-10; the baby cases below move these dates.
        mother = insert("INSERT INTO TbPatient (FdsId, FdnGender, FddBirth) VALUES ('M-1', 1, :b)",
                        {{"b", day(1990, 1, 1)}});
        baby = insert("INSERT INTO TbPatient (FdsId, FddBirth, FddCreated) VALUES ('B-1', :b, :c)",
                      {{"b", day(2020, 6, 1)}, {"c", day(2020, 6, 10)}});
        // The visits are one month apart, and each next-visit date is 31 days after its visit.
        // Weights are 60, 61 and 62, CD4 counts are 300, 350 and 380, and height is 160. Every
        // change between visits is small, so no check fires on the untouched history.
        const QList<double> dates = {day(2020, 1, 10), day(2020, 2, 10), day(2020, 3, 10)};
        const QList<QVariant> cd4 = {300, 350, 380};
        for (int i = 0; i < 3; ++i)
            visits << insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, "
                             "FddVisitNext, FddExamen, FdrWeight, FdnHeight, FdnLymphocyteCD4) "
                             "VALUES (:p, 0, :d, :n, :d, :w, 160, :c)",
                             {{"p", mother},
                              {"d", dates[i]},
                              {"n", dates[i] + 31},
                              {"w", 60.0 + i},
                              {"c", cd4[i]}});
        // The AZT drug is found by its short label in the KDRG list, so the test does not depend
        // on the key that the new database gives it.
        EngineStatement drug = db->prepare("SELECT FdxReference FROM TbReference WHERE FdsGroup = "
                                           "'KDRG' AND FdsLookupShort = 'AZT'");
        ASSERT_TRUE(drug.next());
        azt = drug.value(0).toLongLong();
        // Each visit gets one AZT line. The first line has prescription 0 and the next two have 1;
        // the stopping case changes the middle line only.
        for (int i = 0; i < 3; ++i)
            lines << insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, "
                            "FdnPrescription) VALUES (:v, :d, :p)",
                            {{"v", visits[i]}, {"d", azt}, {"p", i == 0 ? 0 : 1}});
        EngineStatement regimen =
            db->prepare("SELECT Min(FdxReference) FROM TbReference WHERE FdsGroup = 'KREG'");
        ASSERT_TRUE(regimen.next());
        // The TB episode runs from 2020-01-15 to 2020-07-15. Both dates lie inside the visit span
        // and after the mother's birth.
        tb = insert("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, "
                    "FddTreatmentFrom, FddTreatmentTo, FdnOutcome) VALUES (:p, :r, :f, :t, 99)",
                    {{"p", mother},
                     {"r", regimen.value(0)},
                     {"f", day(2020, 1, 15)},
                     {"t", day(2020, 7, 15)}});
        // The pregnancy is referred on 2020-01-05 and ends on 2020-06-01, the baby's birth date.
        // The TbBabies row links that baby's patient record to the pregnancy.
        pregnancy = insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy, FddIssue) "
                           "VALUES (:p, :a, :i)",
                           {{"p", mother}, {"a", day(2020, 1, 5)}, {"i", day(2020, 6, 1)}});
        insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) VALUES (:g, :b)",
               {{"g", pregnancy}, {"b", baby}});
    }

    // Runs one statement and returns the key of the row it just inserted, which the fixture keeps
    // as handles for the cases.
    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        return db->lastInsertId();
    }

    // check id -> the record keys it finds
    QMap<QString, QList<qint64>> findings()
    {
        QMap<QString, QList<qint64>> out;
        for (const QualityCheck& c : qualityChecks()) {
            for (const QualityFinding& f : runQualityCheck(*db, c).rows)
                out[c.id].append(f.recordKey);
        }
        return out;
    }

    ScriptedDialogService quiet;
    LanguageModule translations;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
    qint64 mother = 0, baby = 0, azt = 0, tb = 0, pregnancy = 0;
    QList<qint64> visits, lines;
    static inline QString templateFile;
};

} // namespace

TEST_F(DataQuality, EveryCheckReadsAndSpeaksBothLanguages)
{
    // There must be at least nine checks. For each language, every check needs a translated title
    // that differs from its id, a description, a page whose name starts with "ActPageData", and a
    // translated title for each of its columns.
    ASSERT_GE(qualityChecks().size(), 9);
    for (Language language : {Language::English, Language::French}) {
        translations.LangDispatcher()->setActiveLanguage(language);
        for (const QualityCheck& c : qualityChecks()) {
            EXPECT_NE(c.title(), c.id) << c.id.toStdString();
            EXPECT_FALSE(c.description().isEmpty()) << c.id.toStdString();
            EXPECT_TRUE(c.page.startsWith("ActPageData")) << c.id.toStdString();
            for (const QString& column : c.columns)
                EXPECT_FALSE(TranslationStore::instance()
                                 .text("DataQuality.Column." + column, language)
                                 .isEmpty())
                    << column.toStdString();
        }
    }
    // The title is checked after a return to English, so that this exact text is what the English
    // store supplies.
    translations.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(qualityCheck("TbEndBeforeStart")->title(), "TB treatment ends before it starts");
}

TEST_F(DataQuality, EachCheckFindsTheRecordThatBreaksIt)
{
    // The check on the untouched history comes first, so that any finding in a case below can only
    // come from that case's change.
    EXPECT_TRUE(findings().isEmpty()) << "the consistent history breaks nothing";

    struct Case
    {
        const char* check;
        std::function<void()> breakIt;
        std::function<QList<qint64>()> records;
    };
    // The exec lambda runs a statement without reading back a key, for the changes in the cases
    // below.
    auto exec = [this](const QString& sql, const EngineParams& params = {}) {
        db->execute(sql, params);
    };
    const QList<Case> cases = {
        {"VisitOutsideLife",
         [&] {
             // The visit is set to 1989-12-31, one day before the mother's birth on 1990-01-01, so
             // only that visit lies outside her life.
             exec("UPDATE TbFollowUp SET FddVisit = :d WHERE FdxReference = :k",
                  {{"d", day(1989, 12, 31)}, {"k", visits[0]}});
         },
         [&] { return QList<qint64>{visits[0]}; }},
        {"VisitOutsideLife",
         [&] {
             // The mother dies on 2020-03-09, one day before the third visit on 2020-03-10. Only
             // that visit falls after her death.
             exec("UPDATE TbPatient SET FdbDead = 1, FddDead = :d WHERE FdxReference = :k",
                  {{"d", day(2020, 3, 9)}, {"k", mother}});
         },
         [&] { return QList<qint64>{visits[2]}; }},
        {"ResultInFuture",
         [&] {
             // The exam date is set two days after today. The date is computed when the case runs,
             // so the case stays in the future on any day.
             exec("UPDATE TbFollowUp SET FddExamen = :d WHERE FdxReference = :k",
                  {{"d", toOleDate(QDate::currentDate().addDays(2))}, {"k", visits[1]}});
         },
         [&] { return QList<qint64>{visits[1]}; }},
        {"TbEndBeforeStart",
         [&] {
             // The statement has no WHERE clause because the fixture has a single TB row. The end
             // is set to 2020-01-14, one day before the start on 2020-01-15.
             exec("UPDATE TbFollowUpTb SET FddTreatmentTo = :d", {{"d", day(2020, 1, 14)}});
         },
         [&] { return QList<qint64>{tb}; }},
        {"NextBeforeVisit",
         [&] {
             // The next-visit date 2020-02-09 is one day before that visit on 2020-02-10.
             exec("UPDATE TbFollowUp SET FddVisitNext = :d WHERE FdxReference = :k",
                  {{"d", day(2020, 2, 9)}, {"k", visits[1]}});
         },
         [&] { return QList<qint64>{visits[1]}; }},
        {"ImplausibleChange", // 60 kg, then 47 kg a month later, then 62 kg
         [&] {
             // The weight drops from 60 to 47 (13 kg) and then rises to 62 (15 kg). Both steps
             // pass the 10 kg limit, so both the second and the third visit are named.
             exec("UPDATE TbFollowUp SET FdrWeight = 47 WHERE FdxReference = :k",
                  {{"k", visits[1]}});
         },
         [&] {
             return QList<qint64>{visits[1], visits[2]};
         }},
        {"ImplausibleChange", // CD4 from 350 to 851
         [&] {
             // The CD4 count rises from 350 to 851, a change of 501 cells, one past the 500 that
             // the boundary block below shows is still accepted.
             exec("UPDATE TbFollowUp SET FdnLymphocyteCD4 = 851 WHERE FdxReference = :k",
                  {{"k", visits[2]}});
         },
         [&] { return QList<qint64>{visits[2]}; }},
        {"ArvAfterStop",
         [&] {
             // Only the second visit's line is set to prescription 4. The third visit's line still
             // has 1, and the third visit is the one reported.
             exec("UPDATE TbFollowUpDrug SET FdnPrescription = 4 WHERE FdxReference = :k",
                  {{"k", lines[1]}});
         },
         [&] { return QList<qint64>{visits[2]}; }},
        {"SameDayVisits",
         [&] {
             // The added visit falls at noon on 2020-02-10, while the second visit falls at the
             // start of that day. Both are named, so the check compares calendar days and not
             // exact times.
             exec("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                  "VALUES (:p, 0, :d)",
                  {{"p", mother}, {"d", day(2020, 2, 10) + 0.5}});
         },
         [&] {
             return QList<qint64>{visits[1], db->lastInsertId()};
         }},
        {"BabyOlderThanMother",
         [&] {
             // The baby is given the mother's birth date, and the finding is reported on the
             // pregnancy record, not on either patient.
             exec("UPDATE TbPatient SET FddBirth = :d WHERE FdxReference = :k",
                  {{"d", day(1990, 1, 1)}, {"k", baby}});
         },
         [&] { return QList<qint64>{pregnancy}; }},
        {"BabyOlderThanMother",
         [&] {
             // A baby record created on 2020-05-31, the day before the pregnancy's issue on
             // 2020-06-01, is reported under the same check on the pregnancy.
             exec("UPDATE TbPatient SET FddCreated = :d WHERE FdxReference = :k",
                  {{"d", day(2020, 5, 31)}, {"k", baby}});
         },
         [&] { return QList<qint64>{pregnancy}; }},
        {"LongPregnancy",
         [&] {
             // The issue date moves to 2020-11-06, a little over ten months after the 2020-01-05
             // referral. The baby's creation moves to 2020-11-10, after the issue, so that the
             // baby check stays quiet.
             exec("UPDATE TbPregnancy SET FddIssue = :d", {{"d", day(2020, 11, 6)}});
             exec("UPDATE TbPatient SET FddCreated = :d WHERE FdxReference = :k",
                  {{"d", day(2020, 11, 10)}, {"k", baby}});
         },
         [&] { return QList<qint64>{pregnancy}; }},
    };
    // Each case runs in a transaction. The findings and the expected keys are read before the
    // rollback, which restores the consistent history for the next case.
    for (const Case& c : cases) {
        db->beginTrans();
        c.breakIt();
        const QMap<QString, QList<qint64>> found = findings();
        const QList<qint64> expected = c.records();
        db->rollback();
        EXPECT_EQ(found.value(c.check), expected) << c.check;
        // Exactly one check may fire in each case. A change that also tripped a second check would
        // fail the case, even if the right record were named.
        EXPECT_EQ(found.size(), 1) << c.check << ": " << found.keys().join(", ").toStdString();
    }

    // On the boundaries nothing is found: ten months exactly, a change of 10 kg, 500 cells.
    db->execute("UPDATE TbPregnancy SET FddIssue = :d", {{"d", day(2020, 11, 5)}});
    db->execute("UPDATE TbPatient SET FddCreated = :d WHERE FdxReference = :k",
                {{"d", day(2020, 11, 5)}, {"k", baby}});
    // The weights become 60, 51 and 61, a drop of 9 and then a rise of 10. The CD4 count goes from
    // 350 to 850, exactly 500. None of these steps passes a limit.
    db->execute("UPDATE TbFollowUp SET FdrWeight = 51 WHERE FdxReference = :k", {{"k", visits[1]}});
    db->execute("UPDATE TbFollowUp SET FdrWeight = 61, FdnLymphocyteCD4 = 850 "
                "WHERE FdxReference = :k",
                {{"k", visits[2]}});
    // The findings are computed a second time only to name the checks in the failure message.
    EXPECT_TRUE(findings().isEmpty()) << findings().keys().join(", ").toStdString();
}
