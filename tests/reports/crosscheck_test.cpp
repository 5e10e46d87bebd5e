// The indicators of a generated cohort against counts from SQL written here on its own
// (grouped aggregates instead of the module's per-patient subqueries), for three periods.
#include "reports/indicators.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace tenrod;

namespace {

// Per patient who started ART before :e: the status on the day before :e.
const char* const kStatusSql = R"(WITH
arvDrug AS (SELECT FdxReference AS drug FROM TbReference
 WHERE FdsGroup = 'KDRG' AND FdsCode GLOB '*:A[0-9]*'),
visitArv AS (SELECT v.FdxReference AS visit, v.FdxReferencePatient AS patient, v.FddVisit AS day,
 max(d.FdnPrescription IN (0, 1, 2, 3)) AS active, max(d.FdnPrescription = 0) AS begun
 FROM TbFollowUp v JOIN TbFollowUpDrug d ON d.FdxReferenceFollowUp = v.FdxReference
 WHERE d.FdxReferenceDrug IN (SELECT drug FROM arvDrug) GROUP BY v.FdxReference),
eligible AS (SELECT FdxReference AS patient FROM TbPatient
 WHERE NOT (FdnHIV = 0 AND COALESCE(FddHIV, FddModified) < :e)),
started AS (SELECT a.patient, min(a.day) AS day FROM visitArv a
 JOIN eligible e ON e.patient = a.patient WHERE a.active = 1 AND a.day < :e GROUP BY a.patient),
startBegun AS (SELECT s.patient, s.day, max(a.begun) AS begun FROM started s
 JOIN visitArv a ON a.patient = s.patient AND a.day = s.day GROUP BY s.patient, s.day),
lastDay AS (SELECT FdxReferencePatient AS patient, max(FddVisit) AS day FROM TbFollowUp
 WHERE FddVisit < :e GROUP BY FdxReferencePatient),
lastVisit AS (SELECT l.patient, CAST(COALESCE(v.FddVisitNext,
  max(v.FddVisit, COALESCE(v.FddDischarge, v.FddVisit)) + 30) AS INTEGER) AS expected,
 COALESCE(a.active, 0) AS active FROM lastDay l
 JOIN TbFollowUp v ON v.FdxReferencePatient = l.patient AND v.FddVisit = l.day
 LEFT JOIN visitArv a ON a.visit = v.FdxReference),
death AS (SELECT patient, min(day) AS day FROM (
  SELECT FdxReference AS patient, COALESCE(FddDead, FddModified) AS day FROM TbPatient
  WHERE FdbDead <> 0
  UNION ALL SELECT FdxReferencePatient, COALESCE(FddDischarge, FddVisit) FROM TbFollowUp
  WHERE FdnDischarge = 2) GROUP BY patient),
vl AS (SELECT v.FdxReferencePatient AS patient, v.FdxReference AS k,
 COALESCE(v.FddExamen, v.FddVisit) AS day, v.FdnHIVLoad AS value FROM TbFollowUp v
 WHERE v.FdnHIVLoad IS NOT NULL AND v.FddVisit < :e AND COALESCE(v.FddExamen, v.FddVisit) < :e),
lastVl AS (SELECT vl.patient, vl.day, vl.value FROM vl
 JOIN (SELECT patient, max(day) AS day FROM vl GROUP BY patient) m
  ON m.patient = vl.patient AND m.day = vl.day
 WHERE vl.k = (SELECT max(k) FROM vl AS same WHERE same.patient = vl.patient AND same.day = vl.day))
SELECT b.patient, p.FdnGender, b.begun, b.day >= :s AS startedInPeriod,
 CASE WHEN d.day < :e THEN 'dead'
  WHEN p.FdbTransfered <> 0 AND COALESCE(p.FddTransfered, p.FddModified) < :e THEN 'transferred'
  WHEN l.active = 0 THEN 'stopped'
  WHEN :e - 1 - l.expected > 28 THEN 'interrupted' ELSE 'on' END AS status,
 CAST(lv.day AS INTEGER) >= :vlFrom AS vlRecent, lv.value
 FROM startBegun b JOIN TbPatient p ON p.FdxReference = b.patient
 JOIN lastVisit l ON l.patient = b.patient LEFT JOIN death d ON d.patient = b.patient
 LEFT JOIN lastVl lv ON lv.patient = b.patient)";

// Binds every parameter by position: the one named "s" gets s and every other gets e. Returns -1
// when the query yields no row.
qint64 scalar(EngineDatabase& db, const QString& sql, double s, double e)
{
    EngineStatement st = db.prepare(sql);
    for (int i = 0; i < st.parameterCount(); ++i)
        st.bind(i, st.parameterName(i) == "s" ? s : e);
    return st.next() ? st.value(0).toLongLong() : -1;
}

QMap<QString, qint64> independentCounts(EngineDatabase& db, const QDate& from, const QDate& to)
{
    // The period is half-open, from s up to e, where e is the day after `to`, so any visit on the
    // last day is included. For example, to = 2024-12-31 gives e = the OLE number of 2025-01-01.
    const double s = toOleDate(from), e = toOleDate(to) + 1;
    QMap<QString, qint64> n;
    EngineStatement st = db.prepare(QString::fromLatin1(kStatusSql));
    st.bind("s", s);
    st.bind("e", e);
    // A viral load counts as recent from the day after `to` minus 12 months. For to = 2024-12-31
    // that bound is 2024-01-01, so a result of 2023-12-31 is not recent.
    st.bind("vlFrom", toOleDate(to.addMonths(-12)) + 1);
    while (st.next()) {
        // The columns are 0 patient, 1 gender, 2 begun, 3 startedInPeriod, 4 status, 5 vlRecent
        // and 6 value. status is one of on, dead, transferred, stopped or interrupted.
        const QString status = st.value(4).toString();
        const bool on = status == "on";
        // Every row is a patient who started ART before e, so each row counts once toward
        // art_ever.
        n["art_ever"] += 1;
        // A new start needs both a Begun line on the first active visit and that visit falling in
        // the period; a first line prescribed as Continued adds 0.
        n["art_new"] += st.value(2).toInt() == 1 && st.value(3).toInt() == 1;
        // Statuses other than on build the keys art_dead, art_transferred, art_stopped and
        // art_interrupted. Each of these is compared with the module's indicator of the same name.
        n[status == "on" ? "art_curr" : "art_" + status] += 1;
        // Gender 1 is counted as female, and only among patients currently on ART.
        n["art_curr_female"] += on && st.value(1).toInt() == 1;
        // vlRecent is null when the LEFT JOIN finds no viral load, and that case counts as not
        // recent.
        const bool recent = !st.value(5).isNull() && st.value(5).toInt() == 1;
        n["vl_tested"] += on && recent;
        // Suppression is strictly below 1000 copies: 999 counts and 1000 does not.
        n["vl_suppressed"] += on && recent && st.value(6).toLongLong() < 1000;
    }
    // A new enrolment is a patient whose first visit of any kind falls in the period, whether or
    // not it prescribes ART.
    n["enrolled_new"] = scalar(db,
                               "SELECT COUNT(*) FROM (SELECT FdxReferencePatient, MIN(FddVisit) "
                               "AS first FROM TbFollowUp GROUP BY FdxReferencePatient) WHERE "
                               "first >= :s AND first < :e",
                               s, e);
    n["tb_new"] = scalar(db,
                         "SELECT COUNT(*) FROM (SELECT DISTINCT FdxReferencePatient FROM "
                         "TbFollowUpTb WHERE FddTreatmentFrom >= :s AND FddTreatmentFrom < :e)",
                         s, e);
    n["pmtct_pregnant"] = scalar(db,
                                 "SELECT COUNT(*) FROM (SELECT DISTINCT FdxReferencePatient FROM "
                                 "TbPregnancy WHERE FddReferredBy >= :s AND FddReferredBy < :e)",
                                 s, e);
    // Counts distinct baby records dated by the pregnancy's issue date, or by the baby's birth
    // date when there is none. Rows that link a mother's own record as her baby are left out.
    n["pmtct_babies"] = scalar(
        db,
        "SELECT COUNT(*) FROM (SELECT DISTINCT b.FdxReferencePatient FROM (TbBabies b INNER JOIN "
        "TbPregnancy g ON g.FdxReference = b.FdxReferencePregnancy) INNER JOIN TbPatient c ON "
        "c.FdxReference = b.FdxReferencePatient WHERE b.FdxReferencePatient <> "
        "g.FdxReferencePatient AND Nz(g.FddIssue, c.FddBirth) >= :s AND Nz(g.FddIssue, "
        "c.FddBirth) < :e)",
        s, e);
    return n;
}

} // namespace

TEST(IndicatorCrossCheck, GeneratedCohortAgreesWithIndependentSql)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString path = test::freshFolder("crosscheck") + "/cohort.tenrod";
    // A cohort of fixed size, seed and end date is generated into a new file, which the module's
    // computation and the SQL above both read.
    demo::createCohortFile(
        data, path,
        {.patients = 500, .seed = 21, .visitsPerPatient = 12, .endDate = QDate(2025, 6, 30)});
    EngineDatabase& db = *data.DAODatabase()->EngineDatabase();
    // The periods are a calendar year, a quarter, and a year that straddles two calendar years.
    const QList<QPair<QDate, QDate>> periods = {
        {QDate(2024, 1, 1), QDate(2024, 12, 31)},
        {QDate(2025, 1, 1), QDate(2025, 3, 31)},
        {QDate(2023, 7, 1), QDate(2024, 6, 30)},
    };
    for (const auto& [from, to] : periods) {
        SCOPED_TRACE(from.toString(Qt::ISODate).toStdString());
        const reports::IndicatorTable table = reports::computeIndicators(db, from, to);
        const QMap<QString, qint64> expected = independentCounts(db, from, to);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // art_curr_female has no indicator of its own: it is compared with the female column
            // of art_curr. Every other key is compared with the indicator's total.
            const qint64 value = it.key() == "art_curr_female" ? table.value("art_curr", "female")
                                                               : table.value(it.key());
            EXPECT_EQ(value, it.value()) << it.key().toStdString();
        }
        // Something to compare in every period.
        for (const char* id :
             {"art_new", "art_curr", "art_interrupted", "art_dead", "vl_tested", "enrolled_new"})
            EXPECT_GT(expected.value(id), 0) << id;
    }
}
