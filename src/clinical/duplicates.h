// Possible duplicate patients and their merge. Two patients are a possible pair when
// they have the same sex, the same date of birth (or, when one has only an estimated
// age, birth years at most one apart), and similar numbers: at most two edits apart,
// ignoring case (other identifications are unique, so never equal).
//
// The merge moves every detail of one patient (visits, TB episodes, pregnancies,
// diagnoses, drug history, the links that name it as a baby) onto the other, fills the
// other's empty fields from it, and deletes the emptied record, in one transaction. It is
// refused, changing nothing, when the two records disagree on who the patient is (sex,
// date of birth, date of death, date of transfer).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tenrod {

class EngineDatabase;

namespace clinical {

struct DuplicatePatient
{
    qint64 key = 0;
    QString id;
    QString idOther;
    QVariant birth; // date, or invalid
    int visits = 0;
};

struct DuplicatePair
{
    DuplicatePatient first; // the lower key
    DuplicatePatient second;
};

// Edit distance between two texts ignoring case; stops counting above `limit`
// (returns limit + 1).
int editDistance(const QString& a, const QString& b, int limit);

QList<DuplicatePair> findDuplicatePatients(EngineDatabase& db);

// The fields on which the two patients disagree (their captions in the active
// language); empty when they can be merged.
QStringList mergeConflicts(EngineDatabase& db, qint64 into, qint64 from);

// Merges `from` into `into`; throws tenrod::Error naming the conflicts when they
// disagree, and the engine's error when a write fails (nothing is changed then).
void mergePatients(EngineDatabase& db, qint64 into, qint64 from);

} // namespace clinical

} // namespace tenrod
