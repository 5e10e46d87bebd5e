// Possible duplicate patients and their merge.
#include "clinical/duplicates.h"

#include "app/errors.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace tenrod {

namespace clinical {

namespace {

QString text(const QString& key, const QString& english)
{
    const QString t =
        TranslationStore::instance().text(QStringLiteral("Duplicates.") + key, activeLanguage());
    return t.isEmpty() ? english : t;
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

struct Candidate
{
    DuplicatePatient patient;
    int gender = 99;
    bool exactBirth = false;
    QDate birth; // exact or estimated; invalid when unknown
};

// The date of birth a recorded age gives: the age's date less the age (1 years, 2 months,
// 3 days).
QDate estimatedBirth(const QVariant& age, const QVariant& unit, const QVariant& ageDate)
{
    if (isNull(age) || isNull(ageDate))
        return QDate();
    const QDate at = ageDate.toDateTime().date();
    // The form's units: 1 days, 2 months, 3 years; an age without its unit is in years.
    switch (unit.toInt()) {
    case 1:
        return at.addDays(-age.toInt());
    case 2:
        return at.addMonths(-age.toInt());
    default:
        return at.addYears(-age.toInt());
    }
}

// Other identifications are unique ignoring case, so only the numbers can be alike.
bool similarIds(const DuplicatePatient& a, const DuplicatePatient& b)
{
    return editDistance(a.id, b.id, 2) <= 2;
}

// Columns that say who the patient is: both set and different refuses the merge.
struct IdentityColumn
{
    const char* name;
    const char* english;
    bool date;
};
constexpr IdentityColumn kIdentity[] = {
    {"FdnGender", "Sex", false},
    {"FddBirth", "Date of birth", true},
    {"FddDead", "Date of death", true},
    {"FddTransfered", "Date of transfer", true},
};

// A value that says nothing: Null, an empty text, "not specified" (99) of a coded column,
// No of a yes/no column.
bool isEmptyValue(const QString& column, const QVariant& v)
{
    if (isNull(v))
        return true;
    if (column.startsWith(QLatin1String("Fds")))
        return v.toString().trimmed().isEmpty();
    if (column.startsWith(QLatin1String("Fdb")))
        return !v.toBool();
    if (column == QLatin1String("FdnWho"))
        return v.toInt() == 0;
    if (column.startsWith(QLatin1String("Fdn")))
        return v.toInt() == 99;
    return false;
}

QMap<QString, QVariant> patientRow(EngineDatabase& db, qint64 key)
{
    EngineStatement st =
        db.prepare(QStringLiteral("SELECT * FROM TbPatient WHERE FdxReference = :k"));
    st.bind(QStringLiteral("k"), key);
    if (!st.next())
        throw Error(text(QStringLiteral("SMissing"),
                         QStringLiteral("The patient record %1 no longer exists."))
                        .arg(key));
    QMap<QString, QVariant> row;
    for (int i = 0; i < st.columnCount(); ++i)
        row.insert(st.column(i).name, st.value(i));
    return row;
}

// The tables whose rows belong to a patient.
const char* const kDetailTables[] = {"TbFollowUp",         "TbFollowUpTb",  "TbPregnancy",
                                     "TbPatientDiagnosis", "TbPatientDrug", "TbBabies"};

} // namespace

int editDistance(const QString& a, const QString& b, int limit)
{
    const QString s = a.toCaseFolded();
    const QString t = b.toCaseFolded();
    if (std::abs(s.size() - t.size()) > limit)
        return limit + 1;
    QList<int> previous(t.size() + 1), current(t.size() + 1);
    for (int j = 0; j <= t.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= s.size(); ++i) {
        current[0] = i;
        int best = current[0];
        for (int j = 1; j <= t.size(); ++j) {
            const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            best = std::min(best, current[j]);
        }
        if (best > limit)
            return limit + 1;
        std::swap(previous, current);
    }
    return std::min(previous[t.size()], limit + 1);
}

QList<DuplicatePair> findDuplicatePatients(EngineDatabase& db)
{
    // Patients in blocks of one sex and one year of birth; a pair is looked for within a
    // block and with the next year's, so the comparisons stay few on a large cohort.
    EngineStatement st = db.prepare(QStringLiteral(
        "SELECT p.FdxReference, p.FdsId, p.FdsIdOther, p.FdnGender, p.FddBirth, p.FdnAge, "
        "p.FdnAgeUnit, p.FddAgeDate, (SELECT Count(*) FROM TbFollowUp AS v WHERE "
        "v.FdxReferencePatient = p.FdxReference) FROM TbPatient AS p"));
    QHash<QPair<int, int>, QList<Candidate>> blocks;
    while (st.next()) {
        Candidate c;
        c.patient.key = st.value(0).toLongLong();
        c.patient.id = st.value(1).toString();
        c.patient.idOther = st.value(2).toString();
        c.gender = isNull(st.value(3)) ? 99 : st.value(3).toInt();
        c.patient.birth = st.value(4);
        c.patient.visits = st.value(8).toInt();
        c.exactBirth = !isNull(c.patient.birth);
        c.birth = c.exactBirth ? c.patient.birth.toDateTime().date()
                               : estimatedBirth(st.value(5), st.value(6), st.value(7));
        if (!c.birth.isValid() || c.gender == 99)
            continue; // nothing to compare a person with
        blocks[{c.gender, c.birth.year()}].append(c);
    }
    QList<DuplicatePair> pairs;
    auto consider = [&](const Candidate& a, const Candidate& b) {
        // Two dates of birth are the same day; an estimated age is within a year.
        if (a.exactBirth && b.exactBirth ? a.birth != b.birth
                                         : std::abs(a.birth.daysTo(b.birth)) > 365)
            return;
        if (!similarIds(a.patient, b.patient))
            return;
        DuplicatePair p{a.patient, b.patient};
        if (p.second.key < p.first.key)
            std::swap(p.first, p.second);
        pairs.append(p);
    };
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        const QList<Candidate>& block = it.value();
        for (int i = 0; i < block.size(); ++i)
            for (int j = i + 1; j < block.size(); ++j)
                consider(block[i], block[j]);
        const auto next = blocks.constFind({it.key().first, it.key().second + 1});
        if (next != blocks.cend())
            for (const Candidate& a : block)
                for (const Candidate& b : next.value())
                    consider(a, b);
    }
    std::sort(pairs.begin(), pairs.end(), [](const DuplicatePair& x, const DuplicatePair& y) {
        return std::pair(x.first.id.toCaseFolded(), x.second.id.toCaseFolded()) <
               std::pair(y.first.id.toCaseFolded(), y.second.id.toCaseFolded());
    });
    return pairs;
}

QStringList mergeConflicts(EngineDatabase& db, qint64 into, qint64 from)
{
    const QMap<QString, QVariant> a = patientRow(db, into);
    const QMap<QString, QVariant> b = patientRow(db, from);
    QStringList conflicts;
    for (const IdentityColumn& c : kIdentity) {
        const QString name = QString::fromLatin1(c.name);
        const QVariant x = a.value(name), y = b.value(name);
        if (isEmptyValue(name, x) || isEmptyValue(name, y))
            continue;
        const bool same = c.date ? x.toDateTime().date() == y.toDateTime().date() : x == y;
        if (!same)
            conflicts << text(QStringLiteral("Field.") + name, QString::fromLatin1(c.english));
    }
    return conflicts;
}

void mergePatients(EngineDatabase& db, qint64 into, qint64 from)
{
    if (into == from)
        throw Error(text(QStringLiteral("SSame"),
                         QStringLiteral("A patient cannot be merged with itself.")));
    db.transaction([&] {
        const QStringList conflicts = mergeConflicts(db, into, from);
        if (!conflicts.isEmpty())
            throw Error(text(QStringLiteral("SConflict"),
                             QStringLiteral("The two patient records cannot be merged: they differ "
                                            "on %1. Correct one of them first. Nothing was "
                                            "changed."))
                            .arg(conflicts.join(QStringLiteral(", "))));
        const QMap<QString, QVariant> kept = patientRow(db, into);
        const QMap<QString, QVariant> removed = patientRow(db, from);
        for (const char* table : kDetailTables)
            db.execute(QStringLiteral("UPDATE %1 SET FdxReferencePatient = :into WHERE "
                                      "FdxReferencePatient = :from")
                           .arg(QLatin1String(table)),
                       {{QStringLiteral("into"), into}, {QStringLiteral("from"), from}});
        db.execute(QStringLiteral("DELETE FROM TbPatient WHERE FdxReference = :k"),
                   {{QStringLiteral("k"), from}});
        // The removed record is gone first, so that its unique identifications are free.
        // A date of birth and an estimated age exclude each other: a known date wins.
        const bool birth = !isEmptyValue(QStringLiteral("FddBirth"), kept.value("FddBirth")) ||
                           !isEmptyValue(QStringLiteral("FddBirth"), removed.value("FddBirth"));
        const QStringList age{QStringLiteral("FdnAge"), QStringLiteral("FdnAgeUnit"),
                              QStringLiteral("FddAgeDate")};
        if (birth)
            db.execute(QStringLiteral("UPDATE TbPatient SET FdnAge = Null, FddAgeDate = Null "
                                      "WHERE FdxReference = :k"),
                       {{QStringLiteral("k"), into}});
        // The kept record takes what only the other one says.
        for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
            const QString& column = it.key();
            if (column == QLatin1String("FdxReference") || column == QLatin1String("FddCreated") ||
                column == QLatin1String("FddModified") || column == QLatin1String("FdsId") ||
                (birth && age.contains(column)))
                continue;
            if (isEmptyValue(column, it.value()) || !isEmptyValue(column, kept.value(column)))
                continue;
            db.execute(
                QStringLiteral("UPDATE TbPatient SET %1 = :v WHERE FdxReference = :k").arg(column),
                {{QStringLiteral("v"), it.value()}, {QStringLiteral("k"), into}});
        }
    });
}

} // namespace clinical

} // namespace tenrod
