// The per-patient facts statement, written once for both backends. Where the file
// (SQLite) and the server (PostgreSQL) differ, the text holds a marker that
// forBackend() writes in the backend's own terms:
//   @DAY(x)        a date column as an OLE day number (days are numbers throughout)
//   @TS(x)         a day number as a date, to compare with a date column on its index
//   @INT(x)        the whole day of a day number
//   @BOOL(x)       a condition as 1, 0 or null
//   @MIN(a, b), @MAX(a, b)   the smaller or larger of two values that are never null
//   @MONTHS(x, n)  day x plus n months, a day past the month's end running on into the
//                  next month (the 31st plus one month of 30 days is the 1st)
//   @INSTR(a, b), @CODE(x)   where b starts in a (0: nowhere), the code of x's first letter
//   @ARV           the keys of the antiretrovirals of the drug list, as a subquery
//   @ARVTABLE      begins the WITH clause: the server computes those keys once there
//   @FENCE         ends a WITH table that is computed once
//   @NOINDEX       reads a table without its indexes
//   @ASC, @DESC    an order that puts Null first, as the file sorts: on the server the
//                  indexes' own order, so "ORDER BY ... LIMIT 1" stops at the first row
//                  instead of sorting all the patient's visits
// On the file the text is plain SQLite that the engine passes through untouched, so the
// same text runs in the sqlcipher tool too (the benchmark compares both). @FENCE is
// "LIMIT -1 OFFSET 0" there, so that SQLite computes each layer once instead of copying
// its correlated subqueries into every use of a column; "OFFSET 0" does the same on the
// server.
#include "reports/patientfacts_p.h"

#include "app/errors.h"
#include "database/engine.h"

#include <QHash>
#include <QRegularExpression>

namespace tenrod {

namespace reports::detail {

namespace {

// Antiretrovirals: drugs of the drug list whose code has the class "A" followed by a
// count ("FDC1:A3:D4T30-3TC-NVP"); "M" (mother-to-child) and "P" (prophylaxis) are not
// ART. The texts are bound (:drugGroup "KDRG", :codeSeparator ":", :arvClass "A") and
// the table read without its indexes, so that no text collation of the engine enters the
// statement: the sqlcipher tool runs it as it is.
const char* const kArvDrugs =
    "(SELECT r.FdxReference FROM TbReference r @NOINDEX WHERE upper(r.FdsGroup) = :drugGroup "
    "AND @INSTR(r.FdsCode, :codeSeparator) > 0 "
    "AND upper(substr(r.FdsCode, @INSTR(r.FdsCode, :codeSeparator) + 1, 1)) = :arvClass "
    "AND @CODE(substr(r.FdsCode, @INSTR(r.FdsCode, :codeSeparator) + 2, 1)) BETWEEN 48 AND 57)";

// A drug line d prescribing an antiretroviral: begun, continued, continued with
// intolerance or restarted (the stop codes are 4 to 11). The unary "+" keep SQLite on the
// few lines of one visit, instead of every line of a prescription code (IdxPrescription)
// or one index probe per antiretroviral of the list.
const char* const kActiveArv =
    "+d.FdnPrescription IN (0, 1, 2, 3) AND +d.FdxReferenceDrug IN @ARV";

// The day a patient was expected back after visit v: its next appointment, else 30 days
// after the visit (after the discharge of a hospitalisation).
const char* const kExpected =
    "@INT(COALESCE(@DAY(v.FddVisitNext), @MAX(@DAY(v.FddVisit), "
    "@DAY(COALESCE(v.FddDischarge, v.FddVisit))) + 30))";

// The last visit of the patient before day X, as the source of a scalar subquery.
const char* const kLastVisitBefore =
    "FROM TbFollowUp v WHERE v.FdxReferencePatient = f1.patient AND v.FddVisit < @TS({X}) "
    "ORDER BY v.FddVisit @DESC LIMIT 1";

QString expectedAt(const QString& x)
{
    return QStringLiteral("CASE WHEN artStart < {X} THEN (SELECT {expected} {last}) END")
        .replace(QLatin1String("{last}"), QLatin1String(kLastVisitBefore))
        .replace(QLatin1String("{expected}"), QLatin1String(kExpected))
        .replace(QLatin1String("{X}"), x);
}

QString activeAt(const QString& x)
{
    return QStringLiteral("CASE WHEN artStart < {X} THEN (SELECT @BOOL(EXISTS (SELECT 1 FROM "
                          "TbFollowUpDrug d WHERE d.FdxReferenceFollowUp = v.FdxReference AND "
                          "{active})) {last}) END")
        .replace(QLatin1String("{last}"), QLatin1String(kLastVisitBefore))
        .replace(QLatin1String("{active}"), QLatin1String(kActiveArv))
        .replace(QLatin1String("{X}"), x);
}

// The ART status on the day before X. Death wins over transfer, transfer over a stop,
// a stop over lateness.
QString statusAt(const QString& x, const QString& expected, const QString& active)
{
    return QStringLiteral("CASE WHEN {X} IS NULL THEN NULL "
                          "WHEN artStart IS NULL OR artStart >= {X} THEN 0 "
                          "WHEN deathDay < {X} THEN 2 "
                          "WHEN transferDay < {X} THEN 3 "
                          "WHEN COALESCE({active}, 0) <> 1 THEN 4 "
                          "WHEN {X} - 1 - {expected} > %1 THEN 5 ELSE 1 END")
        .arg(kInterruptionDays)
        .replace(QLatin1String("{X}"), x)
        .replace(QLatin1String("{expected}"), expected)
        .replace(QLatin1String("{active}"), active);
}

// The day N months after the ART start (as an exclusive bound, at most the period's
// end) for a patient who started in the period N months earlier.
QString cohortEnd(int months)
{
    return QStringLiteral("CASE WHEN artStart >= :cohort%1From AND artStart < :cohort%1End THEN "
                          "@MIN(:periodEnd, @INT(@MONTHS(artStart, %1)) + 1) END")
        .arg(months);
}

// A TB episode ended in the period (t its row).
const char* const kTbEnded = "@DAY(t.FddTreatmentTo) >= :periodStart "
                             "AND @DAY(t.FddTreatmentTo) < :periodEnd "
                             "AND @DAY(t.FddTreatmentFrom) < :periodEnd";

const char* const kFactsSql = R"sql(WITH @ARVTABLE
f0 AS (SELECT p.FdxReference AS patient,
 CASE p.FdnGender WHEN 0 THEN 0 WHEN 1 THEN 1 ELSE 2 END AS sex,
 @INT(COALESCE(@DAY(p.FddBirth), @DAY(p.FddAgeDate) - p.FdnAge *
  CASE p.FdnAgeUnit WHEN 1 THEN 1 WHEN 2 THEN 30.4375 ELSE 365.25 END)) AS birth,
 (SELECT @DAY(v.FddVisit) FROM TbFollowUp v WHERE v.FdxReferencePatient = p.FdxReference
  ORDER BY v.FddVisit @ASC LIMIT 1) AS firstVisit,
 CASE WHEN p.FdnHIV = 0 AND @DAY(COALESCE(p.FddHIV, p.FddModified)) < :periodEnd THEN NULL ELSE
  (SELECT @DAY(v.FddVisit) FROM TbFollowUp v WHERE v.FdxReferencePatient = p.FdxReference
   AND v.FddVisit < @TS(:periodEnd) AND EXISTS (SELECT 1 FROM TbFollowUpDrug d
    WHERE d.FdxReferenceFollowUp = v.FdxReference AND {active})
   ORDER BY v.FddVisit @ASC LIMIT 1) END AS artStart,
 CASE WHEN @BOOL(p.FdbDead) <> 0 THEN @DAY(COALESCE(p.FddDead, p.FddModified)) END AS recordedDeath,
 (SELECT min(@DAY(COALESCE(v.FddDischarge, v.FddVisit))) FROM TbFollowUp v
  WHERE v.FdxReferencePatient = p.FdxReference AND +v.FdnDischarge = 2) AS hospitalDeath,
 CASE WHEN @BOOL(p.FdbTransfered) <> 0 THEN @DAY(COALESCE(p.FddTransfered, p.FddModified))
  END AS transferDay,
 CASE WHEN p.FdnHIVTest = 1 AND p.FdnHIV IN (0, 1)
  AND @DAY(COALESCE(p.FddHIV, p.FddModified)) < :periodEnd THEN p.FdnHIV END AS hivByPcr
 FROM TbPatient p @FENCE),
f1 AS (SELECT f0.*,
 CASE WHEN birth IS NULL THEN 12 WHEN birth > :age1 THEN 0 WHEN birth > :age5 THEN 1
  WHEN birth > :age10 THEN 2 WHEN birth > :age15 THEN 3 WHEN birth > :age20 THEN 4
  WHEN birth > :age25 THEN 5 WHEN birth > :age30 THEN 6 WHEN birth > :age35 THEN 7
  WHEN birth > :age40 THEN 8 WHEN birth > :age45 THEN 9 WHEN birth > :age50 THEN 10
  ELSE 11 END AS band,
 CASE WHEN recordedDeath IS NULL THEN hospitalDeath
  WHEN hospitalDeath IS NULL OR recordedDeath <= hospitalDeath THEN recordedDeath
  ELSE hospitalDeath END AS deathDay,
 CASE WHEN artStart IS NULL THEN 0 ELSE @BOOL(EXISTS (SELECT 1 FROM TbFollowUp v
  WHERE v.FdxReferencePatient = f0.patient AND v.FddVisit = @TS(f0.artStart)
  AND EXISTS (SELECT 1 FROM TbFollowUpDrug d WHERE d.FdxReferenceFollowUp = v.FdxReference
   AND +d.FdnPrescription = 0 AND +d.FdxReferenceDrug IN @ARV))) END AS begun,
 {end6} AS end6, {end12} AS end12, {end24} AS end24
 FROM f0 @FENCE),
f2 AS (SELECT f1.*,
 (SELECT @DAY(v.FddVisit) FROM TbFollowUp v WHERE v.FdxReferencePatient = f1.patient
  AND v.FddVisit < @TS(:periodEnd) ORDER BY v.FddVisit @DESC LIMIT 1) AS lastVisit,
 {expectedEnd} AS expectedEnd, {activeEnd} AS activeEnd,
 {expectedStart} AS expectedStart, {activeStart} AS activeStart,
 {expected6} AS expected6, {active6} AS active6,
 {expected12} AS expected12, {active12} AS active12,
 {expected24} AS expected24, {active24} AS active24,
 CASE WHEN artStart IS NULL THEN 0 ELSE @BOOL(EXISTS (SELECT 1 FROM TbFollowUp r
  WHERE r.FdxReferencePatient = f1.patient AND r.FddVisit >= @TS(:periodStart)
  AND r.FddVisit < @TS(:periodEnd) AND r.FddVisit > @TS(f1.artStart)
  AND EXISTS (SELECT 1 FROM TbFollowUpDrug d WHERE d.FdxReferenceFollowUp = r.FdxReference
   AND {active})
  AND (SELECT CASE WHEN EXISTS (SELECT 1 FROM TbFollowUpDrug d
    WHERE d.FdxReferenceFollowUp = v.FdxReference AND {active})
    THEN @INT(@DAY(r.FddVisit)) - 1 - {expected} ELSE 0 END
   FROM TbFollowUp v WHERE v.FdxReferencePatient = r.FdxReferencePatient
   AND v.FddVisit < r.FddVisit ORDER BY v.FddVisit @DESC LIMIT 1) > {late})) END AS returned,
 CASE WHEN artStart IS NULL THEN NULL ELSE (SELECT v.FdxReference FROM TbFollowUp v
  WHERE v.FdxReferencePatient = f1.patient AND v.FdnHIVLoad IS NOT NULL
  AND v.FddVisit < @TS(:periodEnd) AND @DAY(COALESCE(v.FddExamen, v.FddVisit)) < :periodEnd
  ORDER BY COALESCE(v.FddExamen, v.FddVisit) @DESC, v.FdxReference @DESC LIMIT 1)
  END AS viralLoadKey,
 CASE WHEN begun = 1 AND artStart >= :periodStart THEN (SELECT v.FdnLymphocyteCD4
  FROM TbFollowUp v WHERE v.FdxReferencePatient = f1.patient
  AND v.FdnLymphocyteCD4 IS NOT NULL AND v.FddVisit < @TS(:periodEnd)
  AND @DAY(COALESCE(v.FddExamen, v.FddVisit)) < @INT(f1.artStart) + 1
  AND @DAY(COALESCE(v.FddExamen, v.FddVisit)) >= @INT(f1.artStart) - 183
  ORDER BY COALESCE(v.FddExamen, v.FddVisit) @DESC, v.FdxReference @DESC LIMIT 1)
  END AS cd4Baseline,
 @BOOL(tbStart.patient IS NOT NULL) AS tbStarted,
 @BOOL(tbEnd.patient IS NOT NULL) AS tbEnded,
 CASE WHEN tbEnd.patient IS NOT NULL THEN (SELECT t.FdnOutcome FROM TbFollowUpTb t
  WHERE t.FdxReferencePatient = f1.patient AND {tbEnded}
  ORDER BY t.FddTreatmentTo @DESC, t.FdxReference @DESC LIMIT 1) END AS tbOutcome,
 @BOOL(EXISTS (SELECT 1 FROM TbPregnancy g WHERE g.FdxReferencePatient = f1.patient
  AND @DAY(g.FddReferredBy) >= :periodStart AND @DAY(g.FddReferredBy) < :periodEnd)) AS pregnant,
 @BOOL(EXISTS (SELECT 1 FROM TbPregnancy g WHERE g.FdxReferencePatient = f1.patient
  AND @DAY(g.FddReferredBy) >= :periodStart AND @DAY(g.FddReferredBy) < :periodEnd
  AND ((g.FdnTreatment IN (0, 4)
    AND @DAY(COALESCE(g.FddTreatment, g.FddReferredBy)) < :periodEnd)
   OR EXISTS (SELECT 1 FROM TbFollowUp v WHERE v.FdxReferencePatient = g.FdxReferencePatient
    AND @DAY(v.FddVisit) >= @INT(@DAY(g.FddReferredBy)) AND @DAY(v.FddVisit) < :periodEnd
    AND @DAY(v.FddVisit) < @INT(COALESCE(@DAY(g.FddIssue), @DAY(g.FddIssueExpected),
     :periodEnd)) + 1
    AND EXISTS (SELECT 1 FROM TbFollowUpDrug d WHERE d.FdxReferenceFollowUp = v.FdxReference
     AND {active}))))) AS pregnantOnArt,
 @BOOL(baby.patient IS NOT NULL) AS baby,
 COALESCE(baby.prophylaxis, 0) AS babyProphylaxis,
 CASE WHEN baby.patient IS NULL THEN 0 ELSE @BOOL(hivByPcr IS NOT NULL OR EXISTS (SELECT 1
  FROM TbFollowUp v WHERE v.FdxReferencePatient = f1.patient AND v.FdnHIVChild = 1
  AND v.FdnHIVChildResult IN (1, 2) AND v.FddVisit < @TS(:periodEnd)
  AND @DAY(COALESCE(v.FddExamen, v.FddVisit)) < :periodEnd)) END AS babyPcr,
 CASE WHEN baby.patient IS NULL THEN 0 ELSE @BOOL(COALESCE(hivByPcr, 0) = 1 OR EXISTS (SELECT 1
  FROM TbFollowUp v WHERE v.FdxReferencePatient = f1.patient AND v.FdnHIVChild = 1
  AND v.FdnHIVChildResult = 1 AND v.FddVisit < @TS(:periodEnd)
  AND @DAY(COALESCE(v.FddExamen, v.FddVisit)) < :periodEnd)) END AS babyPcrPositive,
 @BOOL(mother.patient IS NOT NULL) AS babyIsMother
 FROM f1
 LEFT JOIN (SELECT t.FdxReferencePatient AS patient FROM TbFollowUpTb t
  WHERE @DAY(t.FddTreatmentFrom) >= :periodStart AND @DAY(t.FddTreatmentFrom) < :periodEnd
  GROUP BY t.FdxReferencePatient) tbStart ON tbStart.patient = f1.patient
 LEFT JOIN (SELECT t.FdxReferencePatient AS patient FROM TbFollowUpTb t WHERE {tbEnded}
  GROUP BY t.FdxReferencePatient) tbEnd ON tbEnd.patient = f1.patient
 LEFT JOIN (SELECT b.FdxReferencePatient AS patient,
  max(@BOOL(b.FdnARV IN (1, 2, 3, 4)
   AND @DAY(COALESCE(b.FddProphylaxis, g.FddIssue, c.FddBirth)) < :periodEnd)) AS prophylaxis
  FROM TbBabies b JOIN TbPregnancy g ON g.FdxReference = b.FdxReferencePregnancy
  JOIN TbPatient c ON c.FdxReference = b.FdxReferencePatient
  WHERE b.FdxReferencePatient <> g.FdxReferencePatient
  AND @DAY(COALESCE(g.FddIssue, c.FddBirth)) >= :periodStart
  AND @DAY(COALESCE(g.FddIssue, c.FddBirth)) < :periodEnd
  GROUP BY b.FdxReferencePatient) baby ON baby.patient = f1.patient
 LEFT JOIN (SELECT g.FdxReferencePatient AS patient FROM TbBabies b
  JOIN TbPregnancy g ON g.FdxReference = b.FdxReferencePregnancy
  WHERE b.FdxReferencePatient = g.FdxReferencePatient AND @DAY(g.FddReferredBy) < :periodEnd
  GROUP BY g.FdxReferencePatient) mother ON mother.patient = f1.patient
 @FENCE),
facts AS (SELECT f2.*,
 {statusEnd} AS statusEnd, {statusStart} AS statusStart,
 {status6} AS status6, {status12} AS status12, {status24} AS status24,
 vl.FdnHIVLoad AS viralLoad,
 @INT(@DAY(COALESCE(vl.FddExamen, vl.FddVisit))) AS viralLoadDay
 FROM f2 LEFT JOIN TbFollowUp vl ON vl.FdxReference = f2.viralLoadKey
 @FENCE)
)sql";

QString buildFactsSql()
{
    QString sql = QString::fromLatin1(kFactsSql);
    const QString end = QStringLiteral(":periodEnd"), start = QStringLiteral(":periodStart");
    const QList<QPair<QString, QString>> fragments = {
        {"{expectedEnd}", expectedAt(end)},
        {"{activeEnd}", activeAt(end)},
        {"{expectedStart}", expectedAt(start)},
        {"{activeStart}", activeAt(start)},
        {"{expected6}", expectedAt("end6")},
        {"{active6}", activeAt("end6")},
        {"{expected12}", expectedAt("end12")},
        {"{active12}", activeAt("end12")},
        {"{expected24}", expectedAt("end24")},
        {"{active24}", activeAt("end24")},
        {"{statusEnd}", statusAt(end, "expectedEnd", "activeEnd")},
        {"{statusStart}", statusAt(start, "expectedStart", "activeStart")},
        {"{status6}", statusAt("end6", "expected6", "active6")},
        {"{status12}", statusAt("end12", "expected12", "active12")},
        {"{status24}", statusAt("end24", "expected24", "active24")},
        {"{end6}", cohortEnd(6)},
        {"{end12}", cohortEnd(12)},
        {"{end24}", cohortEnd(24)},
        {"{late}", QString::number(kInterruptionDays)},
        {"{tbEnded}", kTbEnded},
        {"{expected}", kExpected},
        {"{active}", kActiveArv},
    };
    // In order: a fragment may hold the ones after it.
    for (const auto& [name, text] : fragments)
        sql.replace(name, text);
    sql.replace(u'\n', u' ');
    return sql;
}

// A marker's arguments, split at their top-level commas, and the position after its ")".
struct MarkerCall
{
    QStringList arguments;
    qsizetype end = 0;
};

MarkerCall markerCall(const QString& sql, qsizetype open)
{
    MarkerCall call;
    int depth = 0;
    qsizetype from = open + 1;
    for (qsizetype i = open; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u',' && depth == 1) {
            call.arguments << sql.mid(from, i - from).trimmed();
            from = i + 1;
        } else if (c == u')' && --depth == 0) {
            call.arguments << sql.mid(from, i - from).trimmed();
            call.end = i + 1;
            return call;
        }
    }
    throw Error(QStringLiteral("A report statement has an unclosed marker at %1.").arg(open));
}

QString writeMarker(const QString& name, const QStringList& a, bool server)
{
    const auto arity = [&](int n) {
        if (a.size() != n)
            throw Error(QStringLiteral("The marker @%1 of a report statement takes %2 values.")
                            .arg(name)
                            .arg(n));
    };
    if (name == QLatin1String("DAY")) {
        arity(1);
        return server ? QStringLiteral("jet_cdbl(%1)").arg(a[0]) : a[0];
    }
    if (name == QLatin1String("TS")) {
        arity(1);
        return server ? QStringLiteral("jet_cdate(CAST(%1 AS double precision))").arg(a[0]) : a[0];
    }
    if (name == QLatin1String("INT")) {
        arity(1);
        return (server ? QStringLiteral("trunc(%1)") : QStringLiteral("CAST(%1 AS INTEGER)"))
            .arg(a[0]);
    }
    if (name == QLatin1String("BOOL")) {
        arity(1);
        return (server ? QStringLiteral("CAST((%1) AS integer)") : QStringLiteral("(%1)")).arg(a[0]);
    }
    if (name == QLatin1String("MIN") || name == QLatin1String("MAX")) {
        arity(2);
        const bool min = name == QLatin1String("MIN");
        const QString function = server ? (min ? QStringLiteral("LEAST") : QStringLiteral("GREATEST"))
                                        : (min ? QStringLiteral("min") : QStringLiteral("max"));
        return QStringLiteral("%1(%2, %3)").arg(function, a[0], a[1]);
    }
    if (name == QLatin1String("MONTHS")) {
        arity(2);
        if (!server)
            return QStringLiteral("(julianday(%1 + 2415018.5, :plus%2Months) - 2415018.5)")
                .arg(a[0], a[1]);
        // The server's month arithmetic stops at the month's end; the file's runs on. So
        // the months go on the 1st and the days after it come back.
        const QString day = writeMarker(QStringLiteral("TS"), {a[0]}, server);
        return QStringLiteral("jet_cdbl(make_timestamp(CAST(extract(year FROM %1) AS integer), "
                              "CAST(extract(month FROM %1) AS integer), 1, 0, 0, 0) + "
                              "make_interval(0, %2, 0, CAST(extract(day FROM %1) AS integer) - 1))")
            .arg(day, a[1]);
    }
    if (name == QLatin1String("INSTR")) {
        arity(2);
        // The server's own strpos refuses the case-blind collation of the text columns.
        return (server ? QStringLiteral("jet_instr(1, %1, %2, 0)") : QStringLiteral("instr(%1, %2)"))
            .arg(a[0], a[1]);
    }
    if (name == QLatin1String("CODE")) {
        arity(1);
        return (server ? QStringLiteral("ascii(%1)") : QStringLiteral("unicode(%1)")).arg(a[0]);
    }
    throw Error(QStringLiteral("A report statement has the unknown marker @%1.").arg(name));
}

QString writeMarkers(const QString& sql, bool server)
{
    QString out;
    out.reserve(sql.size() + sql.size() / 4);
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype at = sql.indexOf(u'@', i);
        if (at < 0) {
            out += QStringView(sql).mid(i);
            break;
        }
        out += QStringView(sql).mid(i, at - i);
        qsizetype nameEnd = at + 1;
        while (nameEnd < sql.size() && sql[nameEnd].isLetter())
            ++nameEnd;
        const QString name = sql.mid(at + 1, nameEnd - at - 1);
        i = nameEnd;
        if (name == QLatin1String("FENCE")) {
            out += server ? QStringLiteral("OFFSET 0") : QStringLiteral("LIMIT -1 OFFSET 0");
            continue;
        }
        if (name == QLatin1String("ASC") || name == QLatin1String("DESC")) {
            out += name;
            if (server)
                out += name == QLatin1String("ASC") ? QStringLiteral(" NULLS FIRST")
                                                    : QStringLiteral(" NULLS LAST");
            continue;
        }
        if (name == QLatin1String("NOINDEX")) {
            if (!server)
                out += QStringLiteral("NOT INDEXED");
            continue;
        }
        // The server would probe the drug list once a drug line, each probe reading the
        // codes' texts again: it reads them once into a table of its own.
        if (name == QLatin1String("ARV")) {
            out += server ? QStringLiteral("(SELECT arv.drug FROM arv)")
                          : writeMarkers(QString::fromLatin1(kArvDrugs), server);
            continue;
        }
        if (name == QLatin1String("ARVTABLE")) {
            if (server)
                out += QStringLiteral("arv AS MATERIALIZED (SELECT drug FROM %1 arvDrug(drug)),")
                           .arg(writeMarkers(QString::fromLatin1(kArvDrugs), server));
            continue;
        }
        if (nameEnd >= sql.size() || sql[nameEnd] != u'(')
            throw Error(QStringLiteral("The marker @%1 of a report statement has no values.")
                            .arg(name));
        const MarkerCall call = markerCall(sql, nameEnd);
        QStringList arguments;
        for (const QString& argument : call.arguments)
            arguments << writeMarkers(argument, server);
        out += writeMarker(name, arguments, server);
        i = call.end;
    }
    return out;
}

} // namespace

QString forBackend(const QString& sql, bool server)
{
    QString out = writeMarkers(sql, server);
    if (server) {
        // The server's tables and columns keep their mixed case: they are quoted names,
        // written [Name] for the engine.
        static const QRegularExpression names(QStringLiteral("\\b((?:Tb|Fd)[A-Za-z0-9_]+)\\b"));
        out.replace(names, QStringLiteral("[\\1]"));
    }
    return out;
}

const QString& factsSql()
{
    static const QString sql = buildFactsSql();
    return sql;
}

double dayNumber(const QDate& date)
{
    return toOleDate(date);
}

QDate dayOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)
        return calendarValue(value).date();
    bool ok = false;
    const double day = value.toDouble(&ok);
    return ok ? fromOleDate(day).date() : QDate();
}

Parameters factsParameters(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid())
        throw Error(QStringLiteral("The reporting period needs a start and an end date."));
    if (to < from)
        throw Error(QStringLiteral("The reporting period ends (%1) before it starts (%2).")
                        .arg(to.toString(Qt::ISODate), from.toString(Qt::ISODate)));
    Parameters p = {
        {"periodStart", dayNumber(from)},
        {"periodEnd", dayNumber(to) + 1},
        // The 12 months that end on the period's last day.
        {"viralLoadFrom", dayNumber(to.addMonths(-12)) + 1},
    };
    // Age N or more on the period's last day: born on or before this day.
    for (int years : {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50})
        p.append({QStringLiteral("age%1").arg(years), dayNumber(to.addYears(-years))});
    for (int months : {6, 12, 24}) {
        p.append({QStringLiteral("cohort%1From").arg(months), dayNumber(from.addMonths(-months))});
        p.append({QStringLiteral("cohort%1End").arg(months), dayNumber(to.addMonths(-months)) + 1});
        p.append(
            {QStringLiteral("plus%1Months").arg(months), QStringLiteral("+%1 months").arg(months)});
    }
    p.append({QStringLiteral("drugGroup"), QStringLiteral("KDRG")});
    p.append({QStringLiteral("codeSeparator"), QStringLiteral(":")});
    p.append({QStringLiteral("arvClass"), QStringLiteral("A")});
    return p;
}

EngineStatement prepareBound(EngineDatabase& db, const QString& sql, const Parameters& values)
{
    EngineStatement st = db.prepare(forBackend(sql, db.isServer()));
    QHash<QString, QVariant> byName;
    for (const auto& [name, value] : values)
        byName.insert(name, value);
    for (int i = 0; i < st.parameterCount(); ++i) {
        const QString name = st.parameterName(i);
        const auto it = byName.constFind(name);
        if (it == byName.constEnd())
            throw Error(QStringLiteral("No value for the parameter %1.").arg(name));
        st.bind(i, *it);
    }
    return st;
}

} // namespace reports::detail

} // namespace tenrod
