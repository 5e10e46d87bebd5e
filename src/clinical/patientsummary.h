// A patient's story in one value: identification and status, treatment lines read from
// the ARV drug lines of the visits, the results over time, TB episodes and pregnancies.
// The patient summary page draws it; it is computed from a handful of queries.
//
//     const PatientSummary s = patientSummary(db, key, QDate::currentDate());
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tenrod {

class EngineDatabase;

namespace clinical {

// One treatment line: the same set of ARV drugs from `start` to `end` (invalid while it
// goes on). `endReason` is the prescription text of the lines that ended it.
struct TreatmentLine
{
    QStringList drugs; // short names, sorted
    QDate start;
    QDate end;
    QString endReason;
};

struct ResultPoint
{
    QDate date;
    double value = 0;
};

struct SummaryVisit
{
    QDate date;
    int type = 0; // 0 consultation, 1 hospitalisation
    QDate next;
};

struct SummaryEpisode
{
    QDate start;
    QDate end;
    QString outcome;
};

struct SummaryPregnancy
{
    QDate admission;
    QDate delivery;
    QStringList babies; // the babies' patient numbers
};

struct PatientSummary
{
    qint64 key = 0;
    QString id;
    QString idOther;
    QString sex;
    QDate birth;
    bool dead = false;
    QDate deathDate;
    bool transferred = false;
    QDate transferDate;

    QDate artStart; // first ARV begun; invalid when never started
    QStringList currentRegimen;
    QDate lastVisit;
    QDate nextAppointment;
    int daysLate = 0; // after the next appointment, at the summary's date

    QList<SummaryVisit> visits;
    QList<TreatmentLine> lines;
    QList<ResultPoint> cd4;
    QList<ResultPoint> cd4Percent;
    QList<ResultPoint> viralLoad;
    QList<ResultPoint> weight;
    QList<SummaryEpisode> tb;
    QList<SummaryPregnancy> pregnancies;
};

// The summary at `today` (days late are counted to it); nothing when the patient does
// not exist.
std::optional<PatientSummary> patientSummary(EngineDatabase& db, qint64 patient, QDate today);

// The long text of a built-in code of a group ("GENDER", "AGE_UNIT") in the active
// language; the code itself when it has none, empty for null.
QString codeText(const QString& group, const QVariant& value);

} // namespace clinical

} // namespace tenrod
