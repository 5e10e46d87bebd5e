// The facts of each patient at the end of a reporting period, as a WITH clause whose
// last table "facts" has one row per patient. Indicators and work lists are conditions
// on its columns, so that a count, the list behind it and a work list agree.
//
// Columns of "facts" (days are OLE day numbers; a bound is exclusive):
//   patient, sex (0 male, 1 female, 2 unknown), band (index of ageBandLabels()),
//   firstVisit, lastVisit           first visit ever, last visit before the period's end
//   artStart, begun                 first visit with an antiretroviral prescribed (begun,
//                                   continued, with intolerance or restarted) before the
//                                   end; begun = 1 when a line of that visit is "begun"
//   deathDay, transferDay           when death and transfer out became known
//   statusEnd, statusStart          ART status at the end of the period and on the day
//                                   before it starts (see ArtStatus)
//   expectedEnd                     the day the patient was expected back after the last
//                                   visit before the end (appointment, else 30 days later)
//   returned                        came back on treatment in the period after an
//                                   interruption
//   viralLoad, viralLoadDay         last viral load result dated before the end
//   cd4Baseline                     CD4 at ART start, for patients starting in the period
//   tbStarted, tbEnded, tbOutcome   TB episode started / ended in the period, outcome of
//                                   the last one ended
//   pregnant, pregnantOnArt         a pregnancy registered in the period, on ART during it
//   baby, babyProphylaxis, babyPcr, babyPcrPositive
//                                   registered in the period as the baby of a recorded
//                                   pregnancy, with prophylaxis, with a PCR result
//   babyIsMother                    a baby row of her pregnancies names the mother herself
//   end6, end12, end24, status6, status12, status24
//                                   for patients who started ART in the matching earlier
//                                   period: the day N months after the start (exclusive
//                                   bound) and the ART status then
#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace tenrod {

class EngineDatabase;
class EngineStatement;

namespace reports::detail {

// Values of the status columns.
enum ArtStatus
{
    NotStarted = 0,
    OnArt = 1,
    Dead = 2,
    TransferredOut = 3,
    Stopped = 4,
    Interrupted = 5,
};

// Days late after which a patient counts as interrupted.
constexpr int kInterruptionDays = 28;

using Parameters = QList<QPair<QString, QVariant>>;

// "WITH ... facts AS (...)" followed by a space; the statement goes on with a SELECT. The
// text holds markers for what the file and the server write differently (@DAY(x), @INT(x),
// ... listed in patientfacts.cpp); prepareBound() writes them for its database, and so
// may the statements built on the facts.
const QString& factsSql();
// sql with its markers written for the file (SQLite) or the server (PostgreSQL).
QString forBackend(const QString& sql, bool server);
// Values of the parameters of factsSql() and of the conditions on its columns
// (:periodStart, :periodEnd, :viralLoadFrom, ...). Throws Error when to < from.
Parameters factsParameters(const QDate& from, const QDate& to);

// Prepares sql, its markers written for db's backend, and binds the parameters it names.
EngineStatement prepareBound(EngineDatabase& db, const QString& sql, const Parameters& values);

// A day number or date-time read from the engine as a date; null when empty.
QDate dayOf(const QVariant& value);
double dayNumber(const QDate& date);

} // namespace reports::detail

} // namespace tenrod
