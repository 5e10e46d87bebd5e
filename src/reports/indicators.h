// Programme indicators of an HIV clinic for a reporting period [from, to], each counted
// per patient and broken down by sex and by age band at the period's end. Every figure
// is one SQL statement over the clinical tables and only sees records dated on or
// before `to`; the same statement, filtered, lists the patients behind a count. The
// definitions (and how they map onto the schema) are in the user guide, section
// "Programme indicators".
//
//     const reports::IndicatorTable table =
//         reports::computeIndicators(db, QDate(2025, 1, 1), QDate(2025, 12, 31));
//     const qint64 onArt = table.value(QStringLiteral("art_curr"));
//     const QList<qint64> women = reports::patientsBehind(
//         db, QStringLiteral("art_curr"), QStringLiteral("female"), QStringLiteral("all"),
//         QDate(2025, 1, 1), QDate(2025, 12, 31));
//
// Throws tenrod::Error for a period whose end comes before its start, an unknown
// indicator, sex or age band, and EngineError when the database cannot be read.
#pragma once

#include "language/language.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tenrod {

class EngineDatabase;

namespace reports {

// The label of a total over a breakdown ("all" sexes, "all" age bands).
QString allLabel();
// "male", "female", "unknown" (gender not specified).
const QStringList& sexLabels();
// "<1", "1-4", "5-9", ... "45-49", "50+", then "unknown" (no birth date nor age).
const QStringList& ageBandLabels();

struct IndicatorDefinition
{
    QString id;          // stable name used by the command line, the R package and mappings
    QString group;       // "enrolment", "art", "lab", "tb", "pmtct", "retention", "quality"
    QString denominator; // the indicator this one is a part of, empty when none
};

// Every indicator, in the order of the tables.
const QList<IndicatorDefinition>& indicatorDefinitions();
const IndicatorDefinition* findIndicator(const QString& id);
// The short title and the one-line definition, from the translations (the id when
// the translations are not loaded).
QString indicatorTitle(const QString& id, Language language);
QString indicatorDescription(const QString& id, Language language);

struct IndicatorCell
{
    QString indicator;
    QString sex;     // a sex label or "all"
    QString ageBand; // an age band label or "all"
    qint64 value = 0;
};

// Per indicator, in definition order: the total (all, all), each sex (sex, all), each
// age band (all, band), then each sex and band; zeros included, so the shape is fixed.
struct IndicatorTable
{
    QDate from;
    QDate to;
    QList<IndicatorCell> cells;

    // The value of one cell; throws tenrod::Error for a cell the table lacks.
    qint64 value(const QString& indicator, const QString& sex = allLabel(),
                 const QString& ageBand = allLabel()) const;
};

IndicatorTable computeIndicators(EngineDatabase& db, const QDate& from, const QDate& to);

// The keys (TbPatient.FdxReference) of the patients counted in one cell, ascending.
QList<qint64> patientsBehind(EngineDatabase& db, const QString& indicator, const QString& sex,
                             const QString& ageBand, const QDate& from, const QDate& to);

// A statement of the indicator module with its parameters (name without the colon,
// value), as computeIndicators runs it on a database file; for benchmarks and inspection.
struct IndicatorStatement
{
    QString sql;
    QList<QPair<QString, QVariant>> parameters;
};
IndicatorStatement indicatorTableStatement(const QDate& from, const QDate& to);

} // namespace reports

} // namespace tenrod
