// The patient summary, from the patient's rows.
#include "clinical/patientsummary.h"

#include "clinical/declarations.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace tenrod {

namespace clinical {

// A missing value gives an empty text. Otherwise the code's translation in the active language is
// used, falling back to the number as text; for example, GENDER 1 with no translated
// "SRC_GENDER_C1" gives "1".
QString codeText(const QString& group, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const QString t = TranslationStore::instance().text(codeTranslationKey(group, value.toInt()),
                                                        activeLanguage());
    return t.isEmpty() ? value.toString() : t;
}

namespace {

QDate dateOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toDateTime().date() : QDate();
}

// Prescription codes 0 and 3 open a drug and 1 and 2 keep it; any other code is handled as a stop
// in the treatment-line loop below.
bool starts(int prescription)
{
    return prescription == 0 || prescription == 3; // begun, restarted
}

bool continues(int prescription)
{
    return prescription == 1 || prescription == 2;
}

} // namespace

std::optional<PatientSummary> patientSummary(EngineDatabase& db, qint64 patient, QDate today)
{
    EngineStatement p = db.prepare(QStringLiteral(
        "SELECT FdsId, FdsIdOther, FdnGender, FddBirth, FdbDead, FddDead, FdbTransfered, "
        "FddTransfered FROM TbPatient WHERE FdxReference = :k"));
    p.bind(QStringLiteral("k"), patient);
    // An unknown patient gives no summary at all rather than an empty one.
    if (!p.next())
        return std::nullopt;
    PatientSummary s;
    s.key = patient;
    s.id = p.value(0).toString();
    s.idOther = p.value(1).toString();
    s.sex = codeText(QStringLiteral("GENDER"), p.value(2));
    s.birth = dateOf(p.value(3));
    s.dead = p.value(4).toBool();
    s.deathDate = dateOf(p.value(5));
    s.transferred = p.value(6).toBool();
    s.transferDate = dateOf(p.value(7));

    EngineStatement v = db.prepare(QStringLiteral(
        "SELECT FddVisit, FdnType, FddVisitNext, FdnLymphocyteCD4, FdrLymphocyteCD4TLC, "
        "FdnHIVLoad, FdrWeight, FddExamen FROM TbFollowUp WHERE FdxReferencePatient = :k "
        "ORDER BY FddVisit, FdxReference"));
    v.bind(QStringLiteral("k"), patient);
    while (v.next()) {
        SummaryVisit visit{dateOf(v.value(0)), v.value(1).toInt(), dateOf(v.value(2))};
        s.visits.append(visit);
        // Results are dated by their examination when it is known.
        const QDate at = dateOf(v.value(7)).isValid() ? dateOf(v.value(7)) : visit.date;
        auto add = [&](QList<ResultPoint>& series, const QVariant& value) {
            if (value.isValid() && !value.isNull())
                series.append({at, value.toDouble()});
        };
        add(s.cd4, v.value(3));
        add(s.cd4Percent, v.value(4));
        add(s.viralLoad, v.value(5));
        add(s.weight, v.value(6));
    }
    // The last visit in visit-date order supplies both dates. daysLate is set only when today is
    // after the next appointment: an appointment on 1 March seen on 5 March gives 4, and on or
    // before that day it keeps its default.
    if (!s.visits.isEmpty()) {
        s.lastVisit = s.visits.last().date;
        s.nextAppointment = s.visits.last().next;
        if (s.nextAppointment.isValid() && today > s.nextAppointment)
            s.daysLate = int(s.nextAppointment.daysTo(today));
    }

    // Treatment lines: the set of ARV drugs after each visit's lines; a new line wherever
    // the set changes. Prophylaxis (category P) is no treatment line.
    EngineStatement d = db.prepare(QStringLiteral(
        "SELECT v.FddVisit, r.FdsLookupShort, l.FdnPrescription FROM (TbFollowUpDrug AS l "
        "INNER JOIN TbFollowUp AS v ON l.FdxReferenceFollowUp = v.FdxReference) INNER JOIN "
        "TbReference AS r ON l.FdxReferenceDrug = r.FdxReference WHERE v.FdxReferencePatient = "
        ":k AND Mid(r.FdsCode, InStr(r.FdsCode, ':') + 1, 1) <> 'P' ORDER BY v.FddVisit, "
        "v.FdxReference, l.FdxReference"));
    d.bind(QStringLiteral("k"), patient);
    // Keyed by visit date, so the drug rows of two visits on the same day are combined into one
    // step, kept in query order.
    QMap<QDate, QList<std::pair<QString, int>>> byVisit;
    while (d.next())
        byVisit[dateOf(d.value(0))].append({d.value(1).toString(), d.value(2).toInt()});
    QSet<QString> regimen;
    for (auto it = byVisit.cbegin(); it != byVisit.cend(); ++it) {
        // Each row adds or removes its drug from a copy of the current set. Each distinct stop
        // reason is collected once for the step.
        QSet<QString> after = regimen;
        QStringList reasons;
        for (const auto& [drug, prescription] : it.value()) {
            if (starts(prescription) || continues(prescription)) {
                after.insert(drug);
                // artStart is the first visit date holding any start code, even when the set
                // itself does not change then.
                if (starts(prescription) && !s.artStart.isValid())
                    s.artStart = it.key();
            } else {
                after.remove(drug);
                const QString reason = codeText(QStringLiteral("TDRG"), prescription);
                if (!reasons.contains(reason))
                    reasons << reason;
            }
        }
        // An unchanged set opens no line, and the reasons collected for that step are dropped.
        if (after == regimen)
            continue;
        // The open line ends on this date with the step's stop reasons. A new line with the sorted
        // drug set follows unless every drug stopped; for example, {A, B} followed by stopping B
        // ends the A+B line and opens an A line.
        if (!s.lines.isEmpty() && !s.lines.last().end.isValid()) {
            s.lines.last().end = it.key();
            s.lines.last().endReason = reasons.join(QStringLiteral(", "));
        }
        if (!after.isEmpty()) {
            QStringList drugs(after.cbegin(), after.cend());
            drugs.sort(Qt::CaseInsensitive);
            s.lines.append({drugs, it.key(), QDate(), QString()});
        }
        regimen = after;
    }
    // The current regimen stays empty when the last change stopped every drug.
    if (!regimen.isEmpty() && !s.lines.isEmpty())
        s.currentRegimen = s.lines.last().drugs;

    EngineStatement t = db.prepare(QStringLiteral(
        "SELECT FddTreatmentFrom, FddTreatmentTo, FdnOutcome FROM TbFollowUpTb WHERE "
        "FdxReferencePatient = :k ORDER BY FddTreatmentFrom"));
    t.bind(QStringLiteral("k"), patient);
    while (t.next())
        s.tb.append({dateOf(t.value(0)), dateOf(t.value(1)),
                     codeText(QStringLiteral("OUTCOME"), t.value(2))});

    EngineStatement g = db.prepare(QStringLiteral(
        "SELECT g.FdxReference, g.FddReferredBy, g.FddIssue FROM TbPregnancy AS g WHERE "
        "g.FdxReferencePatient = :k ORDER BY g.FddReferredBy"));
    g.bind(QStringLiteral("k"), patient);
    // The baby query is prepared once, then reset and rebound for each pregnancy row.
    EngineStatement b = db.prepare(QStringLiteral(
        "SELECT c.FdsId FROM TbBabies AS b INNER JOIN TbPatient AS c ON b.FdxReferencePatient = "
        "c.FdxReference WHERE b.FdxReferencePregnancy = :g ORDER BY c.FdsId"));
    while (g.next()) {
        SummaryPregnancy pregnancy{dateOf(g.value(1)), dateOf(g.value(2)), {}};
        b.reset();
        b.bind(QStringLiteral("g"), g.value(0));
        while (b.next())
            pregnancy.babies << b.value(0).toString();
        s.pregnancies.append(pregnancy);
    }
    return s;
}

} // namespace clinical

} // namespace tenrod
