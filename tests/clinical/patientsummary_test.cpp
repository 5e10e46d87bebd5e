// The patient summary from a hand-made history: a first line, a change of one drug for
// intolerance, an interruption of everything, a return; the status, the results over
// time, a TB episode and a pregnancy with its baby.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/patientsummary.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {

// Converts a calendar date to the OLE date number that the date columns are bound with; it has no
// time of day, so every date here is at midnight.
double day(int y, int m, int d)
{
    return toOleDate(QDate(y, m, d));
}

} // namespace

// Builds one patient's history straight into a new file through SQL, then checks the summary
// computed for 2019-09-01. The summary is read from the tables alone, not from the data module's
// datasets.
TEST(PatientSummary, TreatmentLinesStatusAndResultsFromAHistory)
{
    ScriptedDialogService quiet;
    LanguageModule translations;
    translations.LangDispatcher()->setActiveLanguage(Language::English);
    ClinicalDataModule data;
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(test::freshFolder() + "/s.tenrod"));
    EngineDatabase& db = *data.DAODatabase()->EngineDatabase();
    // Runs one statement and returns the key of the row it created, so that later rows can point
    // at it.
    auto insert = [&](const QString& sql, const EngineParams& params) {
        db.execute(sql, params);
        return db.lastInsertId();
    };
    // Looks up a drug's key by its short name in the KDRG reference group. A name that is not in
    // the file fails the test, and the failure message names the drug.
    auto drug = [&](const char* name) {
        EngineStatement st = db.prepare("SELECT FdxReference FROM TbReference WHERE FdsGroup = "
                                        "'KDRG' AND FdsLookupShort = :n");
        st.bind("n", QString::fromLatin1(name));
        EXPECT_TRUE(st.next()) << name;
        return st.value(0).toLongLong();
    };
    // Gender 1 and a birth date are the only patient details that the summary checks later,
    // through the birth field.
    const qint64 patient = insert("INSERT INTO TbPatient (FdsId, FdnGender, FddBirth) VALUES "
                                  "('KV-0042', 1, :b)",
                                  {{"b", day(1985, 2, 3)}});
    // The baby is an ordinary patient row with only an id and a birth date; the TbBabies row below
    // is what ties it to the pregnancy.
    const qint64 baby = insert("INSERT INTO TbPatient (FdsId, FddBirth) VALUES ('KV-0043', :b)",
                               {{"b", day(2020, 3, 1)}});

    // Visit dates, and the drug lines of each: (drug, prescription).
    struct Visit
    {
        QDate date;
        QList<std::pair<const char*, int>> lines;
        QVariant cd4, load, weight;
    };
    // Each visit has drug lines with their prescription codes, then CD4, viral load and weight; an
    // empty QVariant stores NULL. According to the expectations below, the 4 on NVP at the third
    // visit ends the first line for intolerance. The 6s at the fourth visit end the second line
    // for non-compliance, and the 3s in June start a third line.
    const QList<Visit> visits = {
        {QDate(2019, 1, 10), {{"AZT", 0}, {"3TC", 0}, {"NVP", 0}}, 180, 45000, 52.5},
        {QDate(2019, 2, 10), {{"AZT", 1}, {"3TC", 1}, {"NVP", 1}, {"COTRI", 0}}, {}, {}, 53},
        {QDate(2019, 3, 10), {{"AZT", 1}, {"3TC", 1}, {"NVP", 4}, {"EFV600", 0}}, 260, {}, 54},
        {QDate(2019, 4, 10), {{"AZT", 6}, {"3TC", 6}, {"EFV600", 6}}, {}, {}, {}},
        {QDate(2019, 6, 10), {{"AZT", 3}, {"3TC", 3}, {"EFV600", 3}}, {}, 800, 55},
        {QDate(2019, 7, 10), {{"AZT", 1}, {"3TC", 1}, {"EFV600", 1}}, 410, 40, 56},
    };
    // Each visit is stored with FdnType 0 and a next appointment 30 days later. For example, the
    // last visit on 2019-07-10 gets 2019-08-09, which is the nextAppointment checked below.
    for (const Visit& v : visits) {
        const qint64 key =
            insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FddVisitNext, "
                   "FdnLymphocyteCD4, FdnHIVLoad, FdrWeight) VALUES (:p, 0, :d, :n, :c, :l, :w)",
                   {{"p", patient},
                    {"d", toOleDate(v.date)},
                    {"n", toOleDate(v.date.addDays(30))},
                    {"c", v.cd4},
                    {"l", v.load},
                    {"w", v.weight}});
        for (const auto& [name, prescription] : v.lines)
            insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, "
                   "FdnPrescription) VALUES (:v, :d, :p)",
                   {{"v", key}, {"d", drug(name)}, {"p", prescription}});
    }
    // Any TB regimen will do, so the smallest key in the KREG group is used. The ASSERT stops the
    // test if the file has no regimen.
    EngineStatement regimen =
        db.prepare("SELECT Min(FdxReference) FROM TbReference WHERE FdsGroup = 'KREG'");
    ASSERT_TRUE(regimen.next());
    insert(
        "INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, FddTreatmentFrom, "
        "FddTreatmentTo, FdnOutcome) VALUES (:p, :r, :f, :t, 99)",
        {{"p", patient}, {"r", regimen.value(0)}, {"f", day(2019, 5, 1)}, {"t", day(2019, 11, 1)}});
    const qint64 pregnancy =
        insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy, FddIssue) VALUES (:p, "
               ":a, :i)",
               {{"p", patient}, {"a", day(2019, 8, 1)}, {"i", day(2020, 3, 1)}});
    insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) VALUES (:g, :b)",
           {{"g", pregnancy}, {"b", baby}});

    // Days late are counted up to this reference date. From 2019-08-09 to 2019-09-01 is 23 days.
    const std::optional<PatientSummary> s = patientSummary(db, patient, QDate(2019, 9, 1));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->id, "KV-0042");
    EXPECT_EQ(s->birth, QDate(1985, 2, 3));
    EXPECT_EQ(s->artStart, QDate(2019, 1, 10));
    EXPECT_EQ(s->lastVisit, QDate(2019, 7, 10));
    EXPECT_EQ(s->nextAppointment, QDate(2019, 8, 9));
    EXPECT_EQ(s->daysLate, 23);
    // The expected drug lists are in alphabetical order, not the order in which the visits list
    // the drugs, which puts AZT first.
    EXPECT_EQ(s->currentRegimen, QStringList({"3TC", "AZT", "EFV600"}));

    ASSERT_EQ(s->lines.size(), 3);
    EXPECT_EQ(s->lines[0].drugs, QStringList({"3TC", "AZT", "NVP"})) << "prophylaxis is no line";
    EXPECT_EQ(s->lines[0].start, QDate(2019, 1, 10));
    EXPECT_EQ(s->lines[0].end, QDate(2019, 3, 10));
    EXPECT_EQ(s->lines[0].endReason, "Stopped for Intolerance");
    EXPECT_EQ(s->lines[1].drugs, QStringList({"3TC", "AZT", "EFV600"}));
    EXPECT_EQ(s->lines[1].end, QDate(2019, 4, 10)) << "the interruption ends it";
    EXPECT_EQ(s->lines[1].endReason, "Stopped for Non compliance");
    EXPECT_EQ(s->lines[2].start, QDate(2019, 6, 10)) << "the return starts a new line";
    EXPECT_FALSE(s->lines[2].end.isValid());

    // Empty results are skipped. CD4 comes from 180, 260 and 410, and viral load from 45000, 800
    // and 40 (the second of these is the June visit). Weight comes from five visits, because April
    // has none.
    ASSERT_EQ(s->cd4.size(), 3);
    EXPECT_EQ(s->cd4[2].value, 410);
    ASSERT_EQ(s->viralLoad.size(), 3);
    EXPECT_EQ(s->viralLoad[1].date, QDate(2019, 6, 10));
    EXPECT_EQ(s->weight.size(), 5);
    ASSERT_EQ(s->tb.size(), 1);
    EXPECT_EQ(s->tb[0].end, QDate(2019, 11, 1));
    ASSERT_EQ(s->pregnancies.size(), 1);
    EXPECT_EQ(s->pregnancies[0].babies, QStringList({"KV-0043"}));

    // A key with no patient row gives no summary instead of an empty one.
    EXPECT_FALSE(patientSummary(db, 999999, QDate(2019, 9, 1)).has_value());
}
