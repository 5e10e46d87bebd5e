// Work lists: conditions and urgency orders on the per-patient facts of the period
// that ends on the list's day.
#include "reports/worklists.h"

#include "database/engine.h"
#include "reports/indicators.h"
#include "reports/patientfacts_p.h"

namespace tenrod {

namespace reports {

namespace {

// A last viral load of 1,000 or more, not repeated within 3 months.
const char* const kRepeatDue = "viralLoad >= 1000 AND viralLoadDay < :repeatBefore";
// On ART for 6 months and no viral load in the last 12 months.
const char* const kRoutineDue = "artStart < :onArtSince AND (viralLoadDay IS NULL OR "
                                "viralLoadDay < :viralLoadFrom)";

struct ListSql
{
    QString condition;
    QString due; // day number the row is due on
    QString order;
};

ListSql listSql(WorkList list)
{
    switch (list) {
    case WorkList::MissedAppointment:
        return {QStringLiteral("statusEnd = 1 AND :periodEnd - 1 - expectedEnd BETWEEN 1 AND %1")
                    .arg(detail::kInterruptionDays),
                QStringLiteral("expectedEnd"), QStringLiteral("daysLate DESC")};
    case WorkList::Interrupted:
        return {QStringLiteral("statusEnd = 5"), QStringLiteral("expectedEnd"),
                QStringLiteral("daysLate ASC")};
    case WorkList::DueViralLoad:
        return {QStringLiteral("statusEnd = 1 AND ((%1) OR (%2))").arg(kRepeatDue, kRoutineDue),
                QStringLiteral("@INT(CASE WHEN %1 THEN @MONTHS(viralLoadDay, 3) "
                               "WHEN viralLoadDay IS NULL THEN @MONTHS(@INT(artStart), 6) "
                               "ELSE @MAX(@MONTHS(@INT(artStart), 6), @MONTHS(viralLoadDay, 12)) "
                               "END)")
                    .arg(kRepeatDue),
                QStringLiteral("daysLate DESC")};
    case WorkList::HighViralLoad:
        return {QStringLiteral("statusEnd = 1 AND viralLoad >= 1000"),
                QStringLiteral("viralLoadDay"), QStringLiteral("viralLoadDay ASC, viralLoad DESC")};
    }
    return {};
}

} // namespace

QList<WorkListRow> workList(EngineDatabase& db, WorkList list, const QDate& asOf)
{
    const ListSql l = listSql(list);
    const QString sql =
        detail::factsSql() +
        // The identifications by key, row by row: a join lets the server, which cannot
        // guess how few patients the condition keeps, compare every pair.
        QStringLiteral("SELECT patient, "
                       "(SELECT p.FdsId FROM TbPatient p WHERE p.FdxReference = f.patient), "
                       "(SELECT p.FdsIdOther FROM TbPatient p WHERE p.FdxReference = f.patient), "
                       "sex, band, artStart, lastVisit, "
                       "due, :periodEnd - 1 - due AS daysLate, viralLoad, viralLoadDay, "
                       "CASE WHEN %1 THEN 1 ELSE 0 END AS repeatDue "
                       "FROM (SELECT facts.*, %2 AS due FROM facts WHERE %3) f "
                       "ORDER BY %4, patient")
            .arg(QLatin1String(kRepeatDue), l.due, l.condition, l.order);
    detail::Parameters parameters = detail::factsParameters(asOf, asOf);
    parameters.append({QStringLiteral("repeatBefore"), detail::dayNumber(asOf.addMonths(-3)) + 1});
    parameters.append({QStringLiteral("onArtSince"), detail::dayNumber(asOf.addMonths(-6)) + 1});
    parameters.append({QStringLiteral("plus3Months"), QStringLiteral("+3 months")});

    EngineStatement st = detail::prepareBound(db, sql, parameters);
    QList<WorkListRow> rows;
    while (st.next()) {
        WorkListRow row;
        row.patient = st.value(0).toLongLong();
        row.identification = st.value(1).toString();
        row.otherIdentification = st.value(2).toString();
        row.sex = sexLabels().value(st.value(3).toInt());
        row.ageBand = ageBandLabels().value(st.value(4).toInt());
        row.artStart = detail::dayOf(st.value(5));
        row.lastVisit = detail::dayOf(st.value(6));
        row.dueDate = detail::dayOf(st.value(7));
        row.daysLate = st.value(8).toInt();
        if (!st.value(9).isNull())
            row.viralLoad = st.value(9).toLongLong();
        row.viralLoadDate = detail::dayOf(st.value(10));
        if (list == WorkList::DueViralLoad)
            row.reason =
                st.value(11).toInt() == 1 ? QStringLiteral("repeat") : QStringLiteral("routine");
        rows.append(row);
    }
    return rows;
}

} // namespace reports

} // namespace tenrod
