// The indicator definitions on hand-made clinics: each case builds a few patients and
// names the indicator it pins down with the patients it must count (the count and the
// list behind it), for the year 2025 unless it says otherwise.
#include "reports/indicators.h"

#include "app/errors.h"
#include "reports/clinic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// The default period of the cases: the whole of 2025, last day included.
const QDate kFrom(2025, 1, 1);
const QDate kTo(2025, 12, 31);

struct Expect
{
    const char* indicator;
    // Each index picks an entry from the list the builder returned, and those keys are the
    // patients the indicator must list.
    QList<int> patients; // indexes into what the case's builder returned
};

struct Case
{
    const char* name;
    // Fills a fresh Clinic and returns the keys that the Expect indexes refer to.
    std::function<QList<qint64>(Clinic&)> build;
    QList<Expect> expects;
    QDate from = kFrom;
    QDate to = kTo;
};

// kStart begins ART and cotrimoxazole together, which makes the visit a new start. kOn continues
// both.
const QList<Line> kStart = {{TDF3TCEFV, Begun}, {Cotrimoxazole, Begun}};
const QList<Line> kOn = {{TDF3TCEFV, Continued}, {Cotrimoxazole, Continued}};

// A patient who started ART on 2025-11-01 with an appointment `late` days before the
// period's last day.
qint64 lateBy(Clinic& c, const QString& id, int late)
{
    // The appointment is set to kTo minus `late` days. With late = 29, it falls on 2025-12-02, 29
    // days before 2025-12-31, which passes the 28-day limit; with 28 the patient is still on ART.
    const qint64 p = c.patient(id);
    c.visit(p, QDate(2025, 11, 1), kTo.addDays(-late), kStart);
    return p;
}

// On ART since 2025-02-01, seen on 2025-11-15, expected back on 2025-12-15.
qint64 onArt(Clinic& c, const QString& id, const Lab& lab = {}, int gender = 1)
{
    // The patient starts on 2025-02-01, and the lab results, if any, go on the 2025-11-15 visit,
    // whose appointment of 2025-12-15 is only 16 days before the period's end.
    const qint64 p = c.patient(id, gender);
    c.visit(p, QDate(2025, 2, 1), QDate(2025, 3, 1), kStart);
    c.visit(p, QDate(2025, 11, 15), QDate(2025, 12, 15), kOn, lab);
    return p;
}

const QList<Case> kCases = {
    {"27 days late for the appointment: still on ART",
     [](Clinic& c) { return QList<qint64>{lateBy(c, "A", 27)}; },
     {{"art_curr", {0}}, {"art_interrupted", {}}}},
    {"28 days late: still on ART",
     [](Clinic& c) { return QList<qint64>{lateBy(c, "A", 28)}; },
     {{"art_curr", {0}}, {"art_interrupted", {}}}},
    {"29 days late: interrupted",
     [](Clinic& c) { return QList<qint64>{lateBy(c, "A", 29)}; },
     {{"art_interrupted", {0}}, {"art_curr", {}}, {"art_ml_interrupted", {0}}}},
    {"death on the period's last day is counted",
     [](Clinic& c) {
         // The death is dated on kTo itself, which is before the exclusive end of kTo plus one, so
         // it is counted.
         const qint64 p = onArt(c, "A");
         c.dead(p, kTo);
         return QList<qint64>{p};
     },
     {{"art_dead", {0}}, {"art_ml_dead", {0}}, {"art_curr", {}}}},
    {"death the day after the period is not yet known",
     [](Clinic& c) {
         const qint64 p = onArt(c, "A");
         c.dead(p, kTo.addDays(1));
         return QList<qint64>{p};
     },
     {{"art_curr", {0}}, {"art_dead", {}}}},
    {"transfer out before the end",
     [](Clinic& c) {
         const qint64 p = onArt(c, "A");
         c.transferred(p, QDate(2025, 12, 1));
         return QList<qint64>{p};
     },
     {{"art_transferred", {0}}, {"art_ml_transferred", {0}}, {"art_curr", {}}}},
    {"transfer out after the end is not yet known",
     [](Clinic& c) {
         const qint64 p = onArt(c, "A");
         c.transferred(p, QDate(2026, 1, 10));
         return QList<qint64>{p};
     },
     {{"art_curr", {0}}, {"art_transferred", {}}}},
    {"a return after more than 28 days late; a return 23 days late is no return",
     [](Clinic& c) {
         // Both start on 2025-01-10 with an appointment on 2025-02-10. "back" returns on
         // 2025-05-01, more than 28 days late. "late" returns on 2025-03-05, 23 days late, which
         // is not a return to treatment.
         const qint64 back = c.patient("A"), late = c.patient("B");
         for (qint64 p : {back, late})
             c.visit(p, QDate(2025, 1, 10), QDate(2025, 2, 10), kStart);
         c.visit(back, QDate(2025, 5, 1), QDate(2025, 6, 1), kOn);
         c.visit(late, QDate(2025, 3, 5), QDate(2025, 4, 5), kOn);
         return QList<qint64>{back, late};
     },
     {{"art_rtt", {0}}}},
    {"viral loads of 999, 1000 and 1001 copies/ml",
     [](Clinic& c) {
         QList<qint64> out;
         // Each patient gets a viral load dated 2025-11-14, the day before the visit that records
         // it, with no CD4.
         for (int vl : {999, 1000, 1001})
             out << onArt(c, QString::number(vl), {QDate(2025, 11, 14), {}, vl});
         return out;
     },
     {{"vl_tested", {0, 1, 2}}, {"vl_suppressed", {0}}, {"vl_suppressed_50", {}}}},
    {"a viral load older than 12 months does not cover",
     [](Clinic& c) {
         const qint64 p = c.patient("A");
         // The only viral load is dated 2024-12-31. The 12-month window for the 2025 period begins
         // on 2025-01-01, so it falls one day outside.
         c.visit(p, QDate(2024, 6, 1), QDate(2024, 7, 1), kStart, {QDate(2024, 12, 31), {}, 40});
         c.visit(p, QDate(2025, 11, 15), QDate(2025, 12, 15), kOn);
         return QList<qint64>{p};
     },
     {{"art_curr", {0}}, {"vl_tested", {}}}},
    {"a baby linked to its mother is not a registered baby",
     [](Clinic& c) {
         const qint64 mother = c.patient("M", 1, QDate(1995, 1, 1));
         // The baby has gender 0 and HIV status 99, so no HIV date is written for it.
         const qint64 baby = c.patient("M-B1", 0, QDate(2025, 3, 1), 99);
         // The first pregnancy, with treatment 0 (cART), is linked to the baby's own record, and
         // the baby gets the default nevirapine prophylaxis and a negative PCR in 2025.
         const qint64 first = c.pregnancy(mother, QDate(2024, 9, 1), QDate(2025, 3, 1), 0);
         c.baby(first, baby);
         c.pcr(baby, QDate(2025, 4, 12), false);
         // The second pregnancy, admitted in 2025, links the mother's own record as its baby. The
         // quality indicator must catch this, and pmtct_babies must leave it out.
         const qint64 second = c.pregnancy(mother, QDate(2025, 5, 1), QDate(2025, 10, 1), 0);
         c.baby(second, mother);
         return QList<qint64>{mother, baby};
     },
     {{"pmtct_babies", {1}},
      {"pmtct_babies_prophylaxis", {1}},
      {"pmtct_babies_pcr", {1}},
      {"pmtct_babies_pcr_positive", {}},
      {"quality_baby_is_mother", {0}},
      {"pmtct_pregnant", {0}},
      {"pmtct_pregnant_on_art", {0}}}},
    {"records dated after the period's end are not seen",
     [](Clinic& c) {
         // "later" has only a 2026 visit, so it appears in nothing. "tested" has a 2026 visit with
         // a viral load that must not count for 2025.
         const qint64 later = c.patient("A");
         c.visit(later, QDate(2026, 1, 5), QDate(2026, 2, 5), kStart);
         const qint64 tested = onArt(c, "B");
         c.visit(tested, QDate(2026, 1, 3), QDate(2026, 2, 3), kOn, {QDate(2026, 1, 2), 500, 40});
         return QList<qint64>{later, tested};
     },
     {{"art_ever", {1}}, {"art_new", {1}}, {"vl_tested", {}}, {"enrolled_total", {1}}}},
    {"a first line continued is a transfer in, not a new start",
     [](Clinic& c) {
         const qint64 p = c.patient("A");
         // The patient's only visit continues a regimen: on ART and in the period, but not a new
         // start.
         c.visit(p, QDate(2025, 10, 1), QDate(2025, 12, 20), kOn);
         return QList<qint64>{p};
     },
     {{"art_new", {}}, {"art_curr", {0}}, {"art_in_period", {0}}}},
    {"mother-to-child and prophylaxis drugs, and ARV of an HIV-negative person, are not ART",
     [](Clinic& c) {
         // Nevirapine for mother-to-child use does not make a start, and neither does a regimen
         // given to an HIV-negative patient. Both still count as new enrolments through their
         // first visit.
         const qint64 mtc = c.patient("A");
         c.visit(mtc, QDate(2025, 10, 1), QDate(2025, 12, 20),
                 {{NevirapineMtc, Begun}, {Cotrimoxazole, Begun}});
         const qint64 negative = c.patient("B", 0, QDate(1980, 1, 1), 0);
         c.visit(negative, QDate(2025, 10, 1), QDate(2025, 12, 20), kStart);
         return QList<qint64>{mtc, negative};
     },
     {{"art_ever", {}}, {"enrolled_new", {0, 1}}}},
    {"a last visit that stops the antiretrovirals, or prescribes none, is a stop",
     [](Clinic& c) {
         // Both start in March. At the last visit, "stopped" stops the antiretroviral for a
         // patient reason, and "none" gets only cotrimoxazole; both must count as stopped.
         const qint64 stopped = c.patient("A"), none = c.patient("B");
         for (qint64 p : {stopped, none})
             c.visit(p, QDate(2025, 3, 1), QDate(2025, 4, 1), kStart);
         c.visit(stopped, QDate(2025, 11, 1), QDate(2025, 12, 20),
                 {{TDF3TCEFV, StoppedPatientReason}});
         c.visit(none, QDate(2025, 11, 1), QDate(2025, 12, 20), {{Cotrimoxazole, Continued}});
         return QList<qint64>{stopped, none};
     },
     {{"art_stopped", {0, 1}}, {"art_ml_stopped", {0, 1}}, {"art_curr", {}}}},
    {"a regimen switched at a visit stays on ART",
     [](Clinic& c) {
         // The switch visit stops one regimen for failure and begins two drugs. Begun lines keep
         // the visit active, so the patient stays on ART.
         const qint64 p = c.patient("A");
         c.visit(p, QDate(2025, 3, 1), QDate(2025, 4, 1), kStart);
         c.visit(p, QDate(2025, 11, 20), QDate(2025, 12, 20),
                 {{TDF3TCEFV, StoppedForFailure}, {AZT3TC, Begun}, {LPVr, Begun}});
         return QList<qint64>{p};
     },
     {{"art_curr", {0}}, {"art_new", {0}}}},
    {"retention 12 months after the start, for the cohort of the year before",
     [](Clinic& c) {
         // The cohort is the patients who started in 2024: "kept" (2024-03-01) and "lost"
         // (2024-05-01). "early" starts on 2023-12-31 and is outside it. Only "kept" has a visit
         // around twelve months later.
         const qint64 kept = c.patient("A"), lost = c.patient("B"), early = c.patient("C");
         c.visit(kept, QDate(2024, 3, 1), QDate(2024, 4, 1), kStart);
         c.visit(kept, QDate(2025, 2, 1), QDate(2025, 4, 1), kOn);
         c.visit(lost, QDate(2024, 5, 1), QDate(2024, 6, 1), kStart);
         c.visit(early, QDate(2023, 12, 31), QDate(2024, 1, 31), kStart);
         return QList<qint64>{kept, lost, early};
     },
     {{"retention_12_cohort", {0, 1}}, {"retention_12_on_art", {0}}}},
    {"CD4 at the start of ART: 199 is advanced disease, 200 is not",
     [](Clinic& c) {
         // The CD4 count is taken two days before the start of ART; only the count strictly below
         // 200 counts as advanced disease.
         QList<qint64> out;
         for (int cd4 : {199, 200}) {
             const qint64 p = c.patient(QString::number(cd4));
             c.visit(p, QDate(2025, 6, 1), QDate(2025, 7, 1), kStart,
                     {QDate(2025, 5, 30), cd4, {}});
             out << p;
         }
         return out;
     },
     {{"art_new_cd4", {0, 1}}, {"art_new_cd4_below_200", {0}}}},
    {"TB treatment started and ended in the period, with its outcome",
     [](Clinic& c) {
         // "started" begins TB treatment in 2025 with no end and outcome 99. "cured" is treated
         // from 2024-11-01 to 2025-05-01 with outcome 1, so the treatment ended in the period.
         const qint64 started = onArt(c, "A"), cured = c.patient("B");
         c.tb(started, QDate(2025, 9, 1));
         c.tb(cured, QDate(2024, 11, 1), QDate(2025, 5, 1), 1);
         c.visit(cured, QDate(2024, 11, 1), QDate(2024, 12, 1));
         return QList<qint64>{started, cured};
     },
     {{"tb_new", {0}}, {"tb_new_on_art", {0}}, {"tb_ended", {1}}, {"tb_cured", {1}}}},
    {"a quarter: on ART at its start, interrupted at its end",
     [](Clinic& c) {
         // For the quarter from April to June, the appointment of 2025-04-20 is 71 days before
         // 2025-06-30: the patient was on ART at the quarter's start and interrupted at its end.
         // The start in January is not new.
         const qint64 p = c.patient("A");
         c.visit(p, QDate(2025, 1, 5), QDate(2025, 2, 5), kStart);
         c.visit(p, QDate(2025, 3, 20), QDate(2025, 4, 20), kOn);
         return QList<qint64>{p};
     },
     {{"art_in_period", {0}}, {"art_ml_interrupted", {0}}, {"art_new", {}}},
     QDate(2025, 4, 1),
     QDate(2025, 6, 30)},
};

// GoogleTest prints a parameter with this, so failures name the case by its description.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class IndicatorCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(IndicatorCases, CountAndPatientsBehind)
{
    const Case& c = GetParam();
    // Each case builds its own Clinic, so no rows are shared between cases.
    Clinic clinic;
    const QList<qint64> patients = c.build(clinic);
    const reports::IndicatorTable table = reports::computeIndicators(clinic.db(), c.from, c.to);
    for (const Expect& e : c.expects) {
        SCOPED_TRACE(e.indicator);
        QList<qint64> expected;
        for (int i : e.patients)
            expected << patients[i];
        // The expected keys are sorted, so patientsBehind must return its list in ascending key
        // order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reports::patientsBehind(clinic.db(), e.indicator, "all", "all", c.from, c.to),
                  expected);
        // The table's count must equal the number of patients listed behind it.
        EXPECT_EQ(table.value(e.indicator), expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Definitions, IndicatorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Parameter names may contain only letters, digits and underscores,
                             // so the cases are named by index; PrintTo still shows the
                             // description.
                             return "Case" + std::to_string(info.index);
                         });

} // namespace

// Sex and age band at the period's end, from a birth date or an estimated age; every
// breakdown adds up to the total.
TEST(IndicatorBreakdown, SexAndAgeBandAtThePeriodEnd)
{
    Clinic clinic;
    struct Person
    {
        const char* id;
        int gender;
        QDate birth;
        const char* sex;
        const char* band;
    };
    // Ages are taken at 2025-12-31. The person born 2010-12-31 turns 15 on that day and falls in
    // 15-19, while the one born a day later is still 14. Gender 99 is the unknown sex.
    const QList<Person> people = {
        {"infant", 0, QDate(2025, 6, 1), "male", "<1"},
        {"one", 1, QDate(2024, 12, 31), "female", "1-4"},
        {"fifteen today", 1, QDate(2010, 12, 31), "female", "15-19"},
        {"fifteen tomorrow", 1, QDate(2011, 1, 1), "female", "10-14"},
        {"forty-nine", 0, QDate(1976, 1, 1), "male", "45-49"},
        {"fifty", 99, QDate(1975, 12, 31), "unknown", "50+"},
    };
    QList<qint64> keys;
    for (const Person& p : people) {
        keys << clinic.patient(p.id, p.gender, p.birth);
        // An October start visit for each person makes all of them new starts in 2025.
        clinic.visit(keys.last(), QDate(2025, 10, 1), QDate(2025, 12, 20), kStart);
    }
    // An age estimated at 30 years on 2020-06-30 is 35 at the end of 2025; no age at all
    // is an unknown band.
    const qint64 estimated = clinic.patient("estimated", 1);
    const qint64 ageless = clinic.patient("ageless", 0);
    // patient() writes only a birth date, so the estimated age is set directly: the birth date is
    // cleared and the age, unit and date are filled in.
    clinic.db().execute("UPDATE TbPatient SET FddBirth = NULL, FdnAge = 30, FdnAgeUnit = 3, "
                        "FddAgeDate = #2020-06-30# WHERE FdsId = 'estimated'");
    clinic.db().execute("UPDATE TbPatient SET FddBirth = NULL WHERE FdsId = 'ageless'");
    for (qint64 p : {estimated, ageless})
        clinic.visit(p, QDate(2025, 10, 1), QDate(2025, 12, 20), kStart);

    const reports::IndicatorTable table = reports::computeIndicators(clinic.db(), kFrom, kTo);
    for (int i = 0; i < people.size(); ++i) {
        SCOPED_TRACE(people[i].id);
        EXPECT_EQ(table.value("art_new", people[i].sex, people[i].band), 1);
        EXPECT_EQ(reports::patientsBehind(clinic.db(), "art_new", people[i].sex, people[i].band,
                                          kFrom, kTo),
                  QList<qint64>{keys[i]});
    }
    EXPECT_EQ(table.value("art_new", "female", "35-39"), 1);
    EXPECT_EQ(table.value("art_new", "male", "unknown"), 1);
    // The total of 8 is the six people plus "estimated" and "ageless".
    EXPECT_EQ(table.value("art_new"), 8);
    // The sex totals, the age-band totals under allLabel, and the sex-by-band cells must each add
    // up to 8, so no patient falls outside every breakdown.
    qint64 bySex = 0, byBand = 0, cells = 0;
    for (const QString& s : reports::sexLabels()) {
        bySex += table.value("art_new", s);
        for (const QString& b : reports::ageBandLabels())
            cells += table.value("art_new", s, b);
    }
    for (const QString& b : reports::ageBandLabels())
        byBand += table.value("art_new", reports::allLabel(), b);
    EXPECT_EQ(bySex, 8);
    EXPECT_EQ(byBand, 8);
    EXPECT_EQ(cells, 8);
    // The fixed shape, zeros included.
    EXPECT_EQ(table.cells.size(), reports::indicatorDefinitions().size() * (1 + 3 + 13 + 3 * 13));
}

TEST(IndicatorErrors, RefusedArguments)
{
    Clinic clinic;
    // A reversed or invalid period, an unknown indicator, and an unknown sex or age band all throw
    // Error.
    EXPECT_THROW(reports::computeIndicators(clinic.db(), kTo, kFrom), Error);
    EXPECT_THROW(reports::computeIndicators(clinic.db(), QDate(), kTo), Error);
    EXPECT_THROW(reports::patientsBehind(clinic.db(), "art_nothing", "all", "all", kFrom, kTo),
                 Error);
    EXPECT_THROW(reports::patientsBehind(clinic.db(), "art_curr", "other", "all", kFrom, kTo),
                 Error);
    EXPECT_THROW(reports::patientsBehind(clinic.db(), "art_curr", "all", "60+", kFrom, kTo), Error);
    // An empty clinic gives zero counts rather than errors, but reading a band the table does not
    // have still throws.
    const reports::IndicatorTable empty = reports::computeIndicators(clinic.db(), kFrom, kTo);
    EXPECT_EQ(empty.value("art_curr"), 0);
    EXPECT_THROW(empty.value("art_curr", "all", "60+"), Error);
}
