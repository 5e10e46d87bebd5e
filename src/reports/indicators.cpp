// The indicator definitions as conditions on the per-patient facts, the table of
// counts (one statement, grouped by sex and age band) and the lists behind them.
#include "reports/indicators.h"

#include "app/errors.h"
#include "database/engine.h"
#include "language/translationstore.h"
#include "reports/patientfacts_p.h"

#include <QHash>

namespace tenrod {

namespace reports {

namespace {

// The condition is an SQL boolean expression. The table statement sums it per sex and band, and
// patientsBehind uses it as a WHERE filter. denominator is another id, or empty when there is
// none.
struct Definition
{
    const char* id;
    const char* group;
    const char* denominator;
    const char* condition; // on the columns of "facts" (patientfacts_p.h)
};

// Patients on ART at the day before the period or starting ART during it: the base of
// the interruption outcomes.
#define ART_IN_PERIOD "(statusStart = 1 OR artStart >= :periodStart)"
// The macros join with the following literal into one string, so VL_TESTED " AND viralLoad < 1000"
// is a single condition. The :periodStart and :viralLoadFrom markers are bound from
// detail::factsParameters.
#define ART_NEW "begun = 1 AND artStart >= :periodStart"
#define VL_TESTED "statusEnd = 1 AND viralLoadDay >= :viralLoadFrom"

// The array's order fixes the order of the definitions, the table cells and every output. Column 2
// + i of the table statement is entry i, because both are built from this array. Each denominator
// names an id listed earlier. For an ended TB row, the six equality conditions, the NOT IN list
// and the NULL-or-99 condition are disjoint: NOT IN is not true for NULL, so a NULL outcome falls
// only under tb_not_evaluated.
const Definition kDefinitions[] = {
    {"enrolled_total", "enrolment", "", "firstVisit < :periodEnd"},
    {"enrolled_new", "enrolment", "enrolled_total",
     "firstVisit >= :periodStart AND firstVisit < :periodEnd"},
    {"visited", "enrolment", "enrolled_total", "lastVisit >= :periodStart"},
    {"art_ever", "art", "", "statusEnd <> 0"},
    {"art_new", "art", "", ART_NEW},
    {"art_curr", "art", "art_ever", "statusEnd = 1"},
    {"art_dead", "art", "art_ever", "statusEnd = 2"},
    {"art_transferred", "art", "art_ever", "statusEnd = 3"},
    {"art_stopped", "art", "art_ever", "statusEnd = 4"},
    {"art_interrupted", "art", "art_ever", "statusEnd = 5"},
    {"art_in_period", "art", "", ART_IN_PERIOD},
    {"art_ml_dead", "art", "art_in_period", ART_IN_PERIOD " AND statusEnd = 2"},
    {"art_ml_transferred", "art", "art_in_period", ART_IN_PERIOD " AND statusEnd = 3"},
    {"art_ml_stopped", "art", "art_in_period", ART_IN_PERIOD " AND statusEnd = 4"},
    {"art_ml_interrupted", "art", "art_in_period", ART_IN_PERIOD " AND statusEnd = 5"},
    {"art_rtt", "art", "", "returned = 1"},
    {"vl_tested", "lab", "art_curr", VL_TESTED},
    {"vl_suppressed", "lab", "vl_tested", VL_TESTED " AND viralLoad < 1000"},
    {"vl_suppressed_50", "lab", "vl_tested", VL_TESTED " AND viralLoad < 50"},
    {"art_new_cd4", "lab", "art_new", ART_NEW " AND cd4Baseline IS NOT NULL"},
    {"art_new_cd4_below_200", "lab", "art_new_cd4", ART_NEW " AND cd4Baseline < 200"},
    {"tb_new", "tb", "", "tbStarted = 1"},
    {"tb_new_on_art", "tb", "tb_new", "tbStarted = 1 AND statusEnd <> 0"},
    {"tb_ended", "tb", "", "tbEnded = 1"},
    {"tb_cured", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 1"},
    {"tb_completed", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 3"},
    {"tb_failed", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 2"},
    {"tb_died", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 5"},
    {"tb_lost", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 4"},
    {"tb_transferred", "tb", "tb_ended", "tbEnded = 1 AND tbOutcome = 6"},
    {"tb_other_outcome", "tb", "tb_ended",
     "tbEnded = 1 AND tbOutcome NOT IN (1, 2, 3, 4, 5, 6, 99)"},
    {"tb_not_evaluated", "tb", "tb_ended", "tbEnded = 1 AND (tbOutcome IS NULL OR tbOutcome = 99)"},
    {"pmtct_pregnant", "pmtct", "", "pregnant = 1"},
    {"pmtct_pregnant_on_art", "pmtct", "pmtct_pregnant", "pregnantOnArt = 1"},
    {"pmtct_babies", "pmtct", "", "baby = 1"},
    {"pmtct_babies_prophylaxis", "pmtct", "pmtct_babies", "baby = 1 AND babyProphylaxis = 1"},
    {"pmtct_babies_pcr", "pmtct", "pmtct_babies", "baby = 1 AND babyPcr = 1"},
    {"pmtct_babies_pcr_positive", "pmtct", "pmtct_babies_pcr", "baby = 1 AND babyPcrPositive = 1"},
    {"retention_6_cohort", "retention", "", "end6 IS NOT NULL AND begun = 1"},
    {"retention_6_on_art", "retention", "retention_6_cohort",
     "end6 IS NOT NULL AND begun = 1 AND status6 = 1"},
    {"retention_12_cohort", "retention", "", "end12 IS NOT NULL AND begun = 1"},
    {"retention_12_on_art", "retention", "retention_12_cohort",
     "end12 IS NOT NULL AND begun = 1 AND status12 = 1"},
    {"retention_24_cohort", "retention", "", "end24 IS NOT NULL AND begun = 1"},
    {"retention_24_on_art", "retention", "retention_24_cohort",
     "end24 IS NOT NULL AND begun = 1 AND status24 = 1"},
    {"quality_baby_is_mother", "quality", "", "babyIsMother = 1"},
};

#undef ART_IN_PERIOD
#undef ART_NEW
#undef VL_TESTED

// A linear search; an unknown id throws, so patientsBehind fails before any SQL is built.
const Definition& definitionOf(const QString& id)
{
    for (const Definition& d : kDefinitions)
        if (id == QLatin1String(d.id))
            return d;
    throw Error(QStringLiteral("Unknown indicator \"%1\".").arg(id));
}

// Returns the label's position, or -1 for "all", meaning no filter; any other unknown label
// throws. Example: "female" → 1, "all" → -1.
int indexOf(const QStringList& labels, const QString& label, const char* what)
{
    const int i = labels.indexOf(label);
    if (i < 0 && label != allLabel())
        throw Error(QStringLiteral("Unknown %1 \"%2\".").arg(QLatin1String(what), label));
    return i;
}

} // namespace

// "all" is in neither label list, so a total cell never collides with a breakdown cell.
QString allLabel()
{
    return QStringLiteral("all");
}

const QStringList& sexLabels()
{
    // A label's position is the sex number read from the fact rows: computeIndicators indexes this
    // list with column 0, so the order must not change.
    static const QStringList labels = {"male", "female", "unknown"};
    return labels;
}

const QStringList& ageBandLabels()
{
    // As with the sexes, a position here is the band number read from column 1 of the fact rows.
    static const QStringList labels = {"<1",    "1-4",   "5-9",    "10-14", "15-19",
                                       "20-24", "25-29", "30-34",  "35-39", "40-44",
                                       "45-49", "50+",   "unknown"};
    return labels;
}

const QList<IndicatorDefinition>& indicatorDefinitions()
{
    // Built once, on the first call, in kDefinitions order. The static list outlives every caller,
    // so findIndicator can return pointers into it.
    static const QList<IndicatorDefinition> list = [] {
        QList<IndicatorDefinition> out;
        for (const Definition& d : kDefinitions)
            out.append({QString::fromLatin1(d.id), QString::fromLatin1(d.group),
                        QString::fromLatin1(d.denominator)});
        return out;
    }();
    return list;
}

// Returns a pointer into the static list, or nullptr; readDhis2Mapping uses it only as an
// existence test.
const IndicatorDefinition* findIndicator(const QString& id)
{
    for (const IndicatorDefinition& d : indicatorDefinitions())
        if (d.id == id)
            return &d;
    return nullptr;
}

// The title falls back to the id when the store returns an empty text; the description has no
// fallback and may be empty.
QString indicatorTitle(const QString& id, Language language)
{
    const QString text =
        TranslationStore::instance().text(QStringLiteral("Indicators.%1.Title").arg(id), language);
    return text.isEmpty() ? id : text;
}

QString indicatorDescription(const QString& id, Language language)
{
    return TranslationStore::instance().text(QStringLiteral("Indicators.%1.Description").arg(id),
                                             language);
}

// A linear scan; the default arguments select the total cell. It throws instead of returning 0, so
// a misspelled label is not reported as a zero count.
qint64 IndicatorTable::value(const QString& indicator, const QString& sex,
                             const QString& ageBand) const
{
    for (const IndicatorCell& c : cells)
        if (c.indicator == indicator && c.sex == sex && c.ageBand == ageBand)
            return c.value;
    throw Error(
        QStringLiteral("The indicator table has no cell %1, %2, %3.").arg(indicator, sex, ageBand));
}

namespace {

// The table's statement, with the markers of the facts (patientfacts_p.h).
IndicatorStatement tableStatement(const QDate& from, const QDate& to)
{
    // Each definition gives one column, such as "sum(CASE WHEN statusEnd = 1 THEN 1 ELSE 0 END)",
    // after sex and band. All indicators are therefore counted in a single pass over facts.
    QStringList sums;
    for (const Definition& d : kDefinitions)
        sums << QStringLiteral("sum(CASE WHEN %1 THEN 1 ELSE 0 END)")
                    .arg(QLatin1String(d.condition));
    return {detail::factsSql() + QStringLiteral("SELECT sex, band, ") +
                sums.join(QStringLiteral(", ")) + QStringLiteral(" FROM facts GROUP BY sex, band"),
            detail::factsParameters(from, to)};
}

} // namespace

// computeIndicators passes the untransformed text to prepareBound, whereas this returns it
// rewritten by detail::forBackend with false.
IndicatorStatement indicatorTableStatement(const QDate& from, const QDate& to)
{
    IndicatorStatement statement = tableStatement(from, to);
    statement.sql = detail::forBackend(statement.sql, false);
    return statement;
}

IndicatorTable computeIndicators(EngineDatabase& db, const QDate& from, const QDate& to)
{
    const IndicatorStatement statement = tableStatement(from, to);
    // The counts are held flat at index (i × sexes + s) × bands + b. With 3 sexes and 13 bands,
    // indicator 1, sex 1, band 0 is (1 × 3 + 1) × 13 + 0 = 52.
    const int indicators = int(std::size(kDefinitions));
    const QStringList& sexes = sexLabels();
    const QStringList& bands = ageBandLabels();
    // counts[indicator][sex][band]
    QList<qint64> counts(indicators * sexes.size() * bands.size(), 0);
    auto at = [&](int i, int s, int b) -> qint64& {
        return counts[(i * sexes.size() + s) * bands.size() + b];
    };
    EngineStatement st = detail::prepareBound(db, statement.sql, statement.parameters);
    while (st.next()) {
        const int s = st.value(0).toInt(), b = st.value(1).toInt();
        // A row whose sex or band lies outside the label lists is skipped, so its patients are
        // counted nowhere, not even in the totals.
        if (s < 0 || s >= sexes.size() || b < 0 || b >= bands.size())
            continue;
        // Plain assignment is enough because GROUP BY gives at most one row per sex and band;
        // pairs without a row stay 0.
        for (int i = 0; i < indicators; ++i)
            at(i, s, b) = st.value(2 + i).toLongLong();
    }

    IndicatorTable table{from, to, {}};
    // Per indicator: 1 total + 3 sexes + 13 bands + 39 pairs = 56 cells.
    table.cells.reserve(indicators *
                        (1 + sexes.size() + bands.size() + sexes.size() * bands.size()));
    const QString all = allLabel();
    // The totals are summed from the per-pair counts, so the (all, all) cell always equals both
    // the sum of the sex cells and the sum of the band cells.
    for (int i = 0; i < indicators; ++i) {
        const QString id = QString::fromLatin1(kDefinitions[i].id);
        qint64 total = 0;
        QList<qint64> bySex(sexes.size(), 0), byBand(bands.size(), 0);
        for (int s = 0; s < sexes.size(); ++s)
            for (int b = 0; b < bands.size(); ++b) {
                total += at(i, s, b);
                bySex[s] += at(i, s, b);
                byBand[b] += at(i, s, b);
            }
        table.cells.append({id, all, all, total});
        for (int s = 0; s < sexes.size(); ++s)
            table.cells.append({id, sexes[s], all, bySex[s]});
        for (int b = 0; b < bands.size(); ++b)
            table.cells.append({id, all, bands[b], byBand[b]});
        for (int s = 0; s < sexes.size(); ++s)
            for (int b = 0; b < bands.size(); ++b)
                table.cells.append({id, sexes[s], bands[b], at(i, s, b)});
    }
    return table;
}

// Runs the same facts SQL, filtered by one definition's condition and, unless the label is "all",
// by the sex and band numbers. Unknown labels or ids throw before the statement is prepared.
QList<qint64> patientsBehind(EngineDatabase& db, const QString& indicator, const QString& sex,
                             const QString& ageBand, const QDate& from, const QDate& to)
{
    const Definition& d = definitionOf(indicator);
    const int s = indexOf(sexLabels(), sex, "sex");
    const int b = indexOf(ageBandLabels(), ageBand, "age band");
    // The condition is parenthesised so that an OR inside it, as in ART_IN_PERIOD, does not mix
    // with the sex and band filters added after it.
    QString sql =
        detail::factsSql() +
        QStringLiteral("SELECT patient FROM facts WHERE (%1)").arg(QLatin1String(d.condition));
    detail::Parameters parameters = detail::factsParameters(from, to);
    if (s >= 0) {
        sql += QStringLiteral(" AND sex = :sex");
        parameters.append({QStringLiteral("sex"), s});
    }
    if (b >= 0) {
        sql += QStringLiteral(" AND band = :band");
        parameters.append({QStringLiteral("band"), b});
    }
    // Sorts the keys ascending.
    sql += QStringLiteral(" ORDER BY patient");
    EngineStatement st = detail::prepareBound(db, sql, parameters);
    QList<qint64> keys;
    while (st.next())
        keys.append(st.value(0).toLongLong());
    return keys;
}

} // namespace reports

} // namespace tenrod
