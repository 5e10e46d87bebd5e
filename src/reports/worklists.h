// Work lists of the clinic on a day: the patients to call, trace or test, most urgent
// first. They use the same per-patient facts as the indicators, on the period that
// ends on that day, so a work list and the count it explains agree.
//
//     for (const reports::WorkListRow& row :
//          reports::workList(db, reports::WorkList::MissedAppointment, QDate::currentDate()))
//         qDebug() << row.identification << row.daysLate;
//
// Throws EngineError when the database cannot be read.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tenrod {

class EngineDatabase;

namespace reports {

enum class WorkList
{
    // On ART, 1 to 28 days late for the next appointment: the most late first.
    MissedAppointment,
    // On ART until more than 28 days late, not dead, transferred or stopped: the most
    // recent interruptions first (the best chance of bringing the patient back).
    Interrupted,
    // On ART for 6 months or more with no viral load in the last 12 months, or whose last
    // viral load (1,000 copies/ml or more) has not been repeated within 3 months: the
    // longest overdue first.
    DueViralLoad,
    // On ART with a last viral load of 1,000 copies/ml or more: the oldest result first.
    HighViralLoad,
};

struct WorkListRow
{
    qint64 patient = 0;              // TbPatient.FdxReference
    QString identification;          // FdsId
    QString otherIdentification;     // FdsIdOther
    QString sex;                     // a label of sexLabels()
    QString ageBand;                 // a label of ageBandLabels(), on the work list's day
    QDate artStart;                  // first visit with ART
    QDate lastVisit;                 // last visit on or before the day
    QDate dueDate;                   // when the patient (or the test) was due
    int daysLate = 0;                // days from dueDate to the work list's day
    std::optional<qint64> viralLoad; // last result (copies/ml), if any
    QDate viralLoadDate;
    QString reason; // DueViralLoad: "routine" or "repeat"; empty otherwise
};

QList<WorkListRow> workList(EngineDatabase& db, WorkList list, const QDate& asOf);

} // namespace reports

} // namespace tenrod
