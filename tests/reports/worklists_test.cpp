// Work lists on a hand-made clinic on 2025-12-31: who is late, who interrupted, whose
// viral load is due or high, in order of urgency, with what a caller needs to act.
#include "reports/worklists.h"

#include "reports/clinic.h"

#include <gtest/gtest.h>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// All lists are taken on this day, and every lateness in the tests is counted back from it.
const QDate kDay(2025, 12, 31);
// kStart is passed to the first visit of each patient and kOn to the later ones.
const QList<Line> kStart = {{TDF3TCEFV, Begun}};
const QList<Line> kOn = {{TDF3TCEFV, Continued}};

// Gives the identification of each row in the order the list returned them, so comparing against a
// literal list checks the order too.
QStringList ids(const QList<reports::WorkListRow>& rows)
{
    QStringList out;
    for (const reports::WorkListRow& r : rows)
        out << r.identification;
    return out;
}

} // namespace

TEST(WorkLists, LateAndInterruptedPatientsMostUrgentFirst)
{
    Clinic c;
    // Each LATE-n patient's last visit set an appointment n days before kDay. The expected split
    // puts 5, 27 and 28 days in the missed list and 29 and 100 in the interrupted list, so the
    // boundary lies between 28 and 29 days.
    for (int late : {5, 27, 28, 29, 100}) {
        const qint64 p = c.patient(QStringLiteral("LATE-%1").arg(late));
        c.visit(p, QDate(2025, 6, 1), QDate(2025, 7, 1), kStart);
        c.visit(p, QDate(2025, 8, 1), kDay.addDays(-late), kOn);
    }
    const qint64 dead = c.patient("DEAD");
    c.visit(dead, QDate(2025, 6, 1), kDay.addDays(-10), kStart);
    // The dead patient is 10 days late, yet is expected in neither list.
    c.dead(dead, QDate(2025, 12, 1));
    const qint64 onTime = c.patient("ON-TIME");
    // This appointment falls the day after kDay, so the patient is not late.
    c.visit(onTime, QDate(2025, 12, 1), QDate(2026, 1, 1), kStart);

    const auto missed = reports::workList(c.db(), reports::WorkList::MissedAppointment, kDay);
    // The missed list is expected most-late first: 28, 27, then 5.
    EXPECT_EQ(ids(missed), QStringList({"LATE-28", "LATE-27", "LATE-5"}));
    ASSERT_FALSE(missed.isEmpty());
    // For the first row, the due date is kDay minus 28 days. The last visit and the ART start are
    // taken from the patient's two visits.
    EXPECT_EQ(missed[0].daysLate, 28);
    EXPECT_EQ(missed[0].dueDate, kDay.addDays(-28));
    EXPECT_EQ(missed[0].lastVisit, QDate(2025, 8, 1));
    EXPECT_EQ(missed[0].artStart, QDate(2025, 6, 1));
    // A patient made with c.patient(id) alone is expected to come out as female and in the 40-44
    // age band.
    EXPECT_EQ(missed[0].sex, "female");
    EXPECT_EQ(missed[0].ageBand, "40-44");

    const auto interrupted = reports::workList(c.db(), reports::WorkList::Interrupted, kDay);
    // The interrupted list is expected with LATE-29 before LATE-100.
    EXPECT_EQ(ids(interrupted), QStringList({"LATE-29", "LATE-100"}));
    ASSERT_EQ(interrupted.size(), 2);
    EXPECT_EQ(interrupted[1].daysLate, 100);
}

TEST(WorkLists, ViralLoadsDueAndHigh)
{
    Clinic c;
    const qint64 never = c.patient("NEVER-TESTED");
    c.visit(never, QDate(2025, 1, 1), QDate(2025, 2, 1), kStart);
    c.visit(never, QDate(2025, 12, 1), QDate(2026, 1, 1), kOn);
    // Makes a patient who starts at start and has a second visit on result carrying a viral load
    // of vl. That visit's appointment, 15 January 2026, lies after kDay, so none of these patients
    // is late for a visit.
    auto tested = [&](const char* id, const QDate& start, const QDate& result, int vl) {
        const qint64 p = c.patient(id);
        c.visit(p, start, start.addMonths(1), kStart);
        c.visit(p, result, QDate(2026, 1, 15), kOn, {result, {}, vl});
        return p;
    };
    // Expected from the lists below: a high result is due for a repeat 3 months later. 5000 on 1
    // August is due on 1 November, and 250000 on 15 November is not yet due. A suppressed result
    // is next due 12 months later, so 1 March 2025 falls after kDay and 1 October 2024 falls
    // before it.
    tested("HIGH-UNREPEATED", QDate(2024, 1, 1), QDate(2025, 8, 1), 5000);
    tested("HIGH-RECENT", QDate(2024, 1, 1), QDate(2025, 11, 15), 250000);
    tested("AT-1000", QDate(2024, 1, 1), QDate(2025, 11, 20), 1000);
    tested("AT-999", QDate(2024, 1, 1), QDate(2025, 11, 20), 999);
    tested("SUPPRESSED", QDate(2024, 1, 1), QDate(2025, 3, 1), 40);
    tested("OLD-RESULT", QDate(2022, 1, 1), QDate(2024, 10, 1), 40);
    // Six months from 1 September 2025 falls after kDay, so no first viral load is due yet.
    const qint64 recent = c.patient("STARTED-RECENTLY");
    c.visit(recent, QDate(2025, 9, 1), QDate(2026, 1, 1), kStart);

    const auto due = reports::workList(c.db(), reports::WorkList::DueViralLoad, kDay);
    // The list is expected most-late first: 183 days from 1 July, 91 days from 1 October, then 60
    // days from 1 November.
    EXPECT_EQ(ids(due), QStringList({"NEVER-TESTED", "OLD-RESULT", "HIGH-UNREPEATED"}));
    ASSERT_EQ(due.size(), 3);
    EXPECT_EQ(due[0].dueDate, QDate(2025, 7, 1)); // 6 months after the start
    EXPECT_EQ(due[0].daysLate, QDate(2025, 7, 1).daysTo(kDay));
    // A patient who was never tested has no viral load value to show.
    EXPECT_FALSE(due[0].viralLoad.has_value());
    EXPECT_EQ(due[1].reason, "routine");
    EXPECT_EQ(due[1].dueDate, QDate(2025, 10, 1)); // 12 months after the last result
    EXPECT_EQ(due[2].reason, "repeat");
    EXPECT_EQ(due[2].dueDate, QDate(2025, 11, 1)); // 3 months after the high result
    EXPECT_EQ(due[2].viralLoad, 5000);
    EXPECT_EQ(due[2].viralLoadDate, QDate(2025, 8, 1));

    const auto high = reports::workList(c.db(), reports::WorkList::HighViralLoad, kDay);
    // A result of 1000 counts as high and 999 does not. The order expected is by result date: 1
    // August, 15 November, then 20 November.
    EXPECT_EQ(ids(high), QStringList({"HIGH-UNREPEATED", "HIGH-RECENT", "AT-1000"}));
}
