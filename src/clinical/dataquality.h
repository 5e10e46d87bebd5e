// Data-quality checks: queries whose rows are the records that break a rule of plausible
// data (a visit before birth, a TB treatment ending before it starts...). The checks are
// data (resources/checks/dataquality.json): each names the table and the page of the
// record to correct; their texts are translated under DataQuality.*.
//
//     for (const QualityCheck& c : qualityChecks())
//         qDebug() << c.title() << runQualityCheck(db, c).rows.size();
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tenrod {

class EngineDatabase;

namespace clinical {

struct QualityCheck
{
    QString id;
    QString page;        // the page action that shows the record (ActPageDataFollowUp...)
    QString table;       // the table of RecordKey
    QString sql;         // Jet SQL: RecordKey, PatientKey, Patient, then `columns`
    QStringList columns; // the values that show the fault

    QString title() const;
    QString description() const;
    // The caption of a result column (Patient or one of `columns`) in the active language.
    static QString columnCaption(const QString& column);
};

struct QualityFinding
{
    qint64 recordKey = 0;
    qint64 patientKey = 0;
    QString patient;
    QVariantList values; // one per column of the check
};

struct QualityResult
{
    QList<QualityFinding> rows;
};

// The checks, in the order of the file (read once).
const QList<QualityCheck>& qualityChecks();
const QualityCheck* qualityCheck(const QString& id);

// The records breaking one check, in the check's order. Throws the engine's error when
// the query fails.
QualityResult runQualityCheck(EngineDatabase& db, const QualityCheck& check);

} // namespace clinical

} // namespace tenrod
