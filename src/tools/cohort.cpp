// The synthetic cohort: one patient at a time from a generator seeded by the options'
// seed and the patient's number, written with prepared statements in transactions.
#include "tools/cohort.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace tenrod {

namespace demo {

namespace {

// Dates are OLE day numbers; a saved visit carries the time of its kind.
constexpr double kConsultation = 0.25; // 06:00
constexpr double kAdmission = 0.5;     // 12:00
constexpr double kDischarge = 0.75;    // 18:00
// Each transaction covers this many patients; fillCohort commits after every 2000 and after the
// last one, so an exception rolls back only the open batch and earlier batches stay committed.
constexpr int kPatientsPerTransaction = 2000;

// splitmix64: small, fast and the same on every platform.
class Rng
{
public:
    // The state starts as the seed itself, so the same seed always yields the same sequence of
    // draws.
    explicit Rng(quint64 seed) : m_state(seed) {}
    // Each call adds a fixed increment to the state and mixes the sum with shifts, xors and 64-bit
    // multiplications that wrap around; the result depends only on the state, so sequences match
    // across platforms.
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Shifting off 11 bits leaves 53, which a double holds exactly; scaling them gives a value in
    // [0, 1) that never reaches 1.
    double real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Gives 0..n-1 with equal weight because real() is below 1; for example n = 3 and real() = 0.7
    // gives int(2.1) = 2. n of 0 or less returns 0 and still consumes no draw.
    int below(int n) { return n <= 0 ? 0 : int(real() * n); }
    // Both bounds are included: between(1, 14) calls below(14), which gives 0..13, plus 1.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True with probability p: p of 0 or less never fires, p of 1 or more always does; each call
    // consumes one draw.
    bool chance(double p) { return real() < p; }
    // The sum of two uniform draws minus 1 lies in (-1, 1) and peaks at 0, so results cluster at
    // the mean within mean ± spread; around(60, 14) gives 46..74, mostly near 60.
    double around(double mean, double spread) { return mean + (real() + real() - 1.0) * spread; }
    // Returns a reference into the list; repeated entries weight the choice.
    template <typename T> const T& pick(const QList<T>& list) { return list[below(list.size())]; }
    // Repeating a value weights it: pick({4, 4, 4, 4, 0, 1, 3}) returns 4 four times in seven.
    template <typename T> T pick(std::initializer_list<T> list)
    {
        return *(list.begin() + below(int(list.size())));
    }

private:
    // The counter that next() advances; all randomness of one patient flows through it, so the
    // order of calls fixes the output.
    quint64 m_state;
};

// An invalid QVariant, used for every column left empty.
QVariant null()
{
    return QVariant();
}

// Dates travel as double OLE day numbers, the same type as the timestamps built elsewhere by
// adding a day fraction such as 0.4.
QVariant day(int d)
{
    return double(d);
}

// One prepared INSERT of a table; values are given in the order of the columns.
class Inserter
{
public:
    // Builds "INSERT INTO table (a, b) VALUES (?, ?)" with one placeholder per column and prepares
    // it once, so every write only binds and executes.
    Inserter(EngineDatabase& db, const QString& table, const QStringList& columns)
        : m_db(db), m_columns(columns.size())
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        m_st = db.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    }

    // Binds the values by position in list order, executes, counts the row and returns the
    // database's last insert id, the key that child rows then reference. The value count must
    // equal the column count; only debug builds assert it.
    qint64 write(std::initializer_list<QVariant> values)
    {
        Q_ASSERT(int(values.size()) == m_columns);
        int i = 0;
        for (const QVariant& v : values)
            m_st.bind(i++, v);
        m_st.execute();
        ++m_count;
        return m_db.lastInsertId();
    }
    qint64 count() const { return m_count; }

private:
    // Held by reference, so the database must outlive the inserter.
    EngineDatabase& m_db;
    EngineStatement m_st;
    // Kept only to check the value count in write().
    int m_columns;
    qint64 m_count = 0;
};

// The keys of a group's rows in TbReference, by code value.
QHash<int, qint64> groupKeys(EngineDatabase& db, const QString& group)
{
    // Ordered by code value; if a group repeats a value, the later row's key replaces the earlier
    // one in the hash. Hash order is unspecified, so callers that pick by index sort the result
    // first.
    EngineStatement st = db.prepare(QStringLiteral("SELECT FdnValue, FdxReference FROM TbReference "
                                                   "WHERE FdsGroup = :g ORDER BY FdnValue"));
    st.bind(QStringLiteral("g"), group);
    QHash<int, qint64> keys;
    while (st.next())
        keys.insert(st.value(0).toInt(), st.value(1).toLongLong());
    return keys;
}

// Rows of the lists only users fill; short texts as the code-list rules store them.
struct UserCode
{
    // Rows sharing a group form one list; loadReferences numbers them 1, 2, ... within their group
    // in the order of this array.
    const char* group;
    const char* shortText;
    const char* text;
};

// Inserted by loadReferences before any patient is written: KLOC MAIN gets value 1 and EAST HC
// value 5, KSTT SINGLE starts again at 1.
constexpr UserCode kUserCodes[] = {
    {"KLOC", "MAIN", "Main clinic"},
    {"KLOC", "NORTH", "Outreach site North"},
    {"KLOC", "SOUTH", "Outreach site South"},
    {"KLOC", "DISTRICT", "District hospital"},
    {"KLOC", "EAST HC", "Health centre East"},
    {"KSTT", "SINGLE", "Single"},
    {"KSTT", "MARRIED", "Married"},
    {"KSTT", "COHABIT", "Cohabiting"},
    {"KSTT", "DIVORCED", "Divorced"},
    {"KSTT", "WIDOWED", "Widowed"},
    {"KMDE", "VCT", "Voluntary counselling and testing"},
    {"KMDE", "PMTCT", "Mother-to-child programme"},
    {"KMDE", "TB", "Tuberculosis clinic"},
    {"KMDE", "WARD", "Inpatient ward"},
    {"KMDE", "TRANSFER", "Transfer in"},
    {"KPRO", "FARMER", "Farmer"},
    {"KPRO", "TEACHER", "Teacher"},
    {"KPRO", "TRADER", "Trader"},
    {"KPRO", "DRIVER", "Driver"},
    {"KPRO", "STUDENT", "Student"},
    {"KPRO", "HOUSEHOLD", "Household work"},
    {"KPRO", "HEALTH", "Health worker"},
    {"KPRO", "NONE", "No occupation"},
    {"KPRG", "NATIONAL", "National treatment programme"},
    {"KPRG", "PMTCT", "Mother-to-child programme"},
    {"KPRG", "DEMO STUDY", "Demonstration study"},
    {"KORG", "NORTH", "Northern district"},
    {"KORG", "SOUTH", "Southern district"},
    {"KORG", "CITY", "Capital city"},
    {"KORG", "EAST", "Eastern province"},
    {"KORG", "WEST", "Western province"},
    {"KORG", "ABROAD", "Abroad"},
    {"KREF", "SELF", "Self-referred"},
    {"KREF", "CHW", "Community health worker"},
    {"KREF", "WARD", "Hospital ward"},
    {"KREF", "PRIVATE", "Private clinic"},
};

// Reference keys for the patients' and visits' foreign-key columns; the lists are sorted so that
// an index drawn by Rng::pick selects the same row for the same seed.
struct References
{
    QList<qint64> location, status, modeEntry, profession, program, origin, referred;
    // Built from the KDIA group minus code values 3, 6, 11, 16 and 22, in ascending order of code
    // value.
    QList<qint64> diagnosis; // the codes still offered
    QList<qint64> intolerance, regime;
    // Keyed by code value so the regimen code values and the other drug numbers map to row keys
    // when written.
    QHash<int, qint64> drug; // by code value
};

// Antiretroviral regimens as drug code values; a switch goes to a regimen sharing no
// drug with the current one.
const QList<QList<int>> kAdultRegimens = {
    {88}, {85}, {30}, {89}, {70, 160}, {87, 170}, {10}, {80, 230}, {70, 255}, {87, 230},
};
// Chosen by firstLine only for children under ten; each entry is a list of drug code values.
const QList<QList<int>> kChildRegimens = {{300}, {314, 370}, {312, 360}};

// Returns true when no code value of a appears in b; an empty a is always disjoint.
bool disjoint(const QList<int>& a, const QList<int>& b)
{
    for (int x : a)
        if (b.contains(x))
            return false;
    return true;
}

// Gives the text stored beside an intolerance on a drug line; code values not listed here,
// including any adult drug, fall to the default text.
QString drugShort(int value)
{
    switch (value) {
    case 160:
    case 360:
        return QStringLiteral("NVP");
    case 170:
    case 370:
        return QStringLiteral("EFV");
    case 230:
        return QStringLiteral("LPV/r");
    default:
        return QStringLiteral("AZT");
    }
}

// --- The clinic's story of one person, planned first and then written, since the
// patient row needs the outcome and the visits need the patient's key.

struct Line
{
    int drug = 0;
    // The FdnPrescription value; planCare uses 0 for drugs begun, 1 continued, 2 with an
    // intolerance, 3 after a return or restart, 4 and 5 for drugs replaced on toxicity and on
    // failure, 6 or 7 when stopped.
    int prescription = 0;
    // When set, writeVisits adds a KINT intolerance key and drugShort's text to the drug line.
    bool intolerance = false;
};

struct VisitPlan
{
    int day = 0;
    // Also selects the time of day added to FddVisit: kConsultation or kAdmission.
    int type = 0;         // 0 consultation, 1 hospitalisation
    // Also stays 0 for consultations, which writeVisits then leaves without a discharge date.
    int dischargeDay = 0; // hospitalisations
    // 99 is also written for every consultation, whatever this holds.
    int dischargeStatus = 99;
    // Stays 0 when the plan ends with a death in hospital, since planCare returns before setting
    // it.
    int next = 0;    // next appointment, 0 when none
    int timing = 99; // FdnVisit: 0 on time, 1 delayed
    // A visit with an exam day gets FddExamen and, when chemistry is set, the chemistry columns.
    int examDay = 0; // 0 when no laboratory result
    // -1 means no result; writeVisits writes the CD4 columns, including the derived stage, only
    // when this is 0 or more.
    int cd4 = -1;
    // -1 means no result; 0 is a real result written as such.
    int viralLoad = -1;
    bool chemistry = false;
    // Only baby visits set these; other visits keep 99.
    int hivChild = 99;
    int hivChildResult = 99;
    // Filled by writePatient after planning, since pregnancies are drawn over the planned visits.
    int gestation = 0; // weeks of amenorrhoea while pregnant
    double weight = 0;
    // Set only on a person's first visit; 0 writes no height.
    int height = 0;
    int who = 0;
    std::vector<Line> lines;
};

// planCare returns as soon as it sets deathDay, transferDay or lostDay, so at most one of them is
// non-zero; diedInHospital comes only with deathDay.
struct CarePlan
{
    std::vector<VisitPlan> visits;
    // Used by writePatient to tell whether a pregnancy began on ART.
    int artStart = 0; // day, 0 when never started
    int deathDay = 0;
    bool diedInHospital = false;
    int transferDay = 0;
    int lostDay = 0; // last visit of a patient who never came back
};

// The state of a person's treatment while the visits are planned.
struct Care
{
    bool child = false;
    int ageYears = 30;
    int cd4 = 300;
    // Compared with the loop index in planCare; -1 never matches, so that person never starts ART.
    int startAtVisit = 0; // index of the visit that starts ART; -1 never
    bool cotrimoxazole = true;
    double weight = 60;
    int height = 165;
    int who = 1;
};

// The drug code value written as a continuing line at every visit of a person with
// care.cotrimoxazole set.
constexpr int kCotrimoxazole = 490;
constexpr int kViralLoadFrom = 40179;   // 2010-01-01: viral loads before are rare
constexpr int kCd4RoutineUntil = 43101; // 2018-01-01: routine CD4 stops with viral loads

// With probability `suppressed` a low result: 60% of these are under 50 (half exactly 0, half
// 20..49), the rest 50..999. Otherwise 1000 times 500 to the power real(), so real() = 0.5 gives
// about 22,360.
int viralLoadResult(Rng& rng, double suppressed)
{
    if (rng.chance(suppressed))
        return rng.chance(0.6) ? (rng.chance(0.5) ? 0 : rng.between(20, 49)) : rng.between(50, 999);
    // Log-uniform from 1,000 to 500,000 copies/ml.
    return int(1000.0 * std::exp(rng.real() * std::log(500.0)));
}

// Children under ten get a child regimen; older patients on or after day 41275 get 88 three times
// in six, before it 10 or 30 two times in five each and 88 once.
QList<int> firstLine(Rng& rng, int day, bool child, int ageYears)
{
    if (child && ageYears < 10)
        return rng.pick(kChildRegimens);
    if (day >= 41275) // 2013: tenofovir-based first line
        return rng.pick(QList<QList<int>>{{88}, {88}, {88}, {85}, {89}, {30}});
    return rng.pick(QList<QList<int>>{{10}, {10}, {30}, {30}, {88}});
}

// Draws one of three regimens; if it shares a drug with the current one it tries {80, 230}, and if
// that shares too it returns {70, 255} without a further check.
QList<int> secondLine(Rng& rng, const QList<int>& current)
{
    QList<int> other = rng.pick(QList<QList<int>>{{70, 230}, {87, 230}, {70, 255}});
    if (!disjoint(other, current))
        other = {80, 230};
    return disjoint(other, current) ? other : QList<int>{70, 255};
}

// The visits of a person in care from `firstDay` until `lastDay` (the end of the
// records) or an outcome: appointments a month apart, then up to six months for stable
// patients; some come late, some interrupt and come back, some are lost; deaths,
// transfers, stops and regimen changes; CD4 and viral loads on the usual schedules.
CarePlan planCare(Rng& rng, int firstDay, int lastDay, Care c)
{
    CarePlan plan;
    int day = firstDay;
    // 99 marks the first visit; later visits get 0 or 1 from the delay drawn at the end of the
    // previous turn.
    int timing = 99;
    // stopped means ART was stopped at a visit and not resumed; returning means the last gap
    // exceeded 28 days while on ART, which marks the next visit's drugs with 3.
    bool onArt = false, stopped = false, returning = false;
    // Visits to wait before a restart, -1 for none. restartIn = 1: the first visit after the stop
    // decrements it to 0, the second matches 0 and restarts, so a restart comes restartIn + 1
    // visits after the stop.
    int restartIn = -1;
    QList<int> regimen;
    // nextCd4 starts at the first day, so the first visit always carries a CD4 result.
    int nextViralLoad = 0, nextCd4 = firstDay, highResults = 0;
    bool cotrimoxazoleBegun = false;
    // Probability that a viral load is suppressed; it moves with adherence below and is reset on a
    // switch to second line.
    double suppression = c.child ? 0.65 : 0.8;
    // At most 400 visits; the loop normally ends earlier on an outcome or on reaching lastDay.
    for (int i = 0; i < 400; ++i) {
        VisitPlan v;
        v.day = day;
        v.timing = timing;
        // 2% of visits after the first become stays, only when at least two days of records
        // remain; discharge 1..14 days later, capped at lastDay.
        if (i > 0 && rng.chance(0.02) && day + 1 < lastDay) {
            v.type = 1;
            v.dischargeDay = std::min(lastDay, day + rng.between(1, 14));
        }
        // Equals the discharge day for a stay; next appointments, outcomes and the next visit's
        // day all count from it.
        const int visitEnd = std::max(v.day, v.dischargeDay);
        // Whole 30-day months on ART before this visit; 0 when off ART, including at the visit
        // that starts it.
        const int monthsOnArt = onArt ? (day - plan.artStart) / 30 : 0;

        // Treatment at this visit.
        auto lines = [&](const QList<int>& drugs, int prescription) {
            for (int d : drugs)
                v.lines.push_back({d, prescription, prescription == 2});
        };
        // artStart == 0 limits the start to once: a patient who stops resumes only through the
        // restart branch.
        if (!onArt && !stopped && plan.artStart == 0 && i == c.startAtVisit) {
            regimen = firstLine(rng, day, c.child, c.ageYears);
            lines(regimen, 0);
            onArt = true;
            plan.artStart = day;
            // The first viral load falls due six months after the start.
            nextViralLoad = day + 182;
        } else if (onArt) {
            // Two consecutive results of 1000 or more confirm failure; a multi-drug regimen
            // containing 230 is not switched again. The old drugs are written with 5 and the new
            // ones with 0, and suppression resets to 0.8, children included.
            if (highResults >= 2 && (regimen.size() == 1 || !regimen.contains(230))) {
                // Confirmed failure: second line.
                const QList<int> other = secondLine(rng, regimen);
                lines(regimen, 5);
                lines(other, 0);
                regimen = other;
                highResults = 0;
                suppression = 0.8;
            } else if (rng.chance(0.008)) {
                // Toxicity: a first-line regimen with other drugs.
                QList<int> other = firstLine(rng, day, c.child, c.ageYears);
                // Up to six draws in all look for a first line sharing no drug; if none is found,
                // the current drugs are kept and marked with an intolerance.
                for (int tries = 0; tries < 5 && !disjoint(other, regimen); ++tries)
                    other = firstLine(rng, day, c.child, c.ageYears);
                if (disjoint(other, regimen)) {
                    lines(regimen, 4);
                    lines(other, 0);
                    regimen = other;
                } else {
                    lines(regimen, 2);
                }
            } else if (rng.chance(0.0015) && i > 2) {
                lines(regimen, rng.pick({6, 7}));
                onArt = false;
                stopped = true;
                restartIn = rng.chance(0.6) ? rng.between(1, 3) : -1;
            } else {
                // A drug with an intolerance keeps the flag even when a return gives it
                // prescription 3.
                for (int d : regimen) {
                    const bool intolerance = rng.chance(0.01);
                    v.lines.push_back({d, returning ? 3 : (intolerance ? 2 : 1), intolerance});
                }
            }
        } else if (stopped && restartIn >= 0 && restartIn-- == 0) {
            lines(regimen, 3);
            onArt = true;
            stopped = false;
        }
        // Begun (0) at the first visit of the plan, continued (1) at every later one, whether or
        // not ART is taken.
        if (c.cotrimoxazole) {
            v.lines.push_back({kCotrimoxazole, cotrimoxazoleBegun ? 1 : 0});
            cotrimoxazoleBegun = true;
        }

        // Laboratory results, dated up to 3 days before a consultation.
        bool viralLoadNow = onArt && day >= kViralLoadFrom && day >= nextViralLoad;
        // After kCd4RoutineUntil only the first visit gets a CD4; before it, any visit on or after
        // the due day.
        bool cd4Now = day >= nextCd4 && (day < kCd4RoutineUntil || i == 0);
        if (cd4Now) {
            if (onArt)
                c.cd4 = std::clamp(c.cd4 + rng.between(-30, 140), 5, 1800);
            v.cd4 = c.cd4;
            // Every six months off ART and during the first 24 months on it, yearly after.
            nextCd4 = day + (monthsOnArt < 24 ? 182 : 365);
        }
        if (viralLoadNow) {
            v.viralLoad = viralLoadResult(rng, suppression);
            // highResults counts consecutive results of 1000 or more, and a high result brings the
            // next one forward to 91 days.
            highResults = v.viralLoad >= 1000 ? highResults + 1 : 0;
            nextViralLoad = day + (v.viralLoad >= 1000 ? 91 : 365);
        }
        // 5% of visits without CD4 or viral load also get an exam. A stay's exam is on the
        // admission day, a consultation's 0..3 days before; chemistry is forced when no CD4 or
        // viral load is due, so each exam carries a result.
        if (cd4Now || viralLoadNow || rng.chance(0.05)) {
            v.examDay = v.type == 1 ? v.day : v.day - rng.between(0, 3);
            v.chemistry = rng.chance(0.3) || (!cd4Now && !viralLoadNow);
        }
        // A random walk: on average +0.15 kg per visit on ART and -0.1 off it, each step within
        // ±0.8 of that.
        if (onArt)
            c.weight += rng.around(0.15, 0.8);
        else
            c.weight += rng.around(-0.1, 0.8);
        // Clamped to 3..130 kg for children and 35..130 for adults, then rounded to 0.1 kg: 60.26
        // becomes 603 / 10 = 60.3.
        c.weight = std::clamp(c.weight, c.child ? 3.0 : 35.0, 130.0);
        v.weight = double(qRound(c.weight * 10)) / 10.0;
        v.height = i == 0 ? c.height : 0;
        // 3% of visits move the stage by one, down on ART and up off it, always within 1..4.
        if (rng.chance(0.03))
            c.who = std::clamp(c.who + (onArt ? -1 : 1), 1, 4);
        v.who = c.who;

        // Outcomes: death (more often early on ART with a low CD4), transfer out.
        const double deathRisk = !onArt ? 0.004 : (monthsOnArt < 6 && c.cd4 < 200 ? 0.01 : 0.0006);
        // 5% of stays end in death on the discharge day; the visit keeps no next appointment and
        // the plan ends.
        if (v.type == 1 && rng.chance(0.05)) {
            v.dischargeStatus = 2;
            plan.visits.push_back(v);
            plan.deathDay = v.dischargeDay;
            plan.diedInHospital = true;
            return plan;
        }
        // 4 in four of seven stays, else 0, 1 or 3.
        if (v.type == 1)
            v.dischargeStatus = rng.pick({4, 4, 4, 4, 0, 1, 3});

        // Stable means six months or more on ART and no high viral load since the last suppressed
        // one.
        const bool stable = onArt && monthsOnArt >= 6 && highResults == 0;
        const int interval =
            stable ? rng.pick({30, 30, 30, 60, 60, 90, 90, 90, 90, 180}) : rng.pick({28, 30, 30});
        // Counted from the end of a stay, so a patient discharged on day 110 with a 30-day
        // interval is due on day 140.
        v.next = visitEnd + interval;
        plan.visits.push_back(v);

        // A death after the visit falls 3..60 days after it, capped at lastDay; the visit keeps
        // its next appointment.
        if (rng.chance(deathRisk)) {
            plan.deathDay = std::min(lastDay, visitEnd + rng.between(3, 60));
            return plan;
        }
        // 0.2% of visits lead to a transfer out 7..40 days later, capped at lastDay.
        if (rng.chance(0.002)) {
            plan.transferDay = std::min(lastDay, visitEnd + rng.between(7, 40));
            return plan;
        }

        // When the patient comes back.
        int delay;
        // Below 0.012: a long absence, of which 45% end as lost to follow-up at this visit; below
        // 0.10: 1..28 days late; otherwise 0..3 days early or on time.
        const double u = rng.real();
        if (u < 0.012) {
            if (rng.chance(0.45)) {
                plan.lostDay = visitEnd;
                return plan;
            }
            delay = rng.between(29, 365);
        } else if (u < 0.10) {
            delay = rng.between(1, 28);
        } else {
            delay = rng.between(-3, 0);
        }
        // A gap over 28 days lowers suppression by 0.1 to no less than 0.55; shorter gaps raise it
        // by 0.01 up to 0.75 for children and 0.86 for adults.
        returning = delay > 28 && onArt;
        if (delay > 28)
            suppression = std::max(0.55, suppression - 0.1);
        else
            suppression = std::min(c.child ? 0.75 : 0.86, suppression + 0.01);
        // Early and on-time visits both count as on time (0).
        timing = delay > 0 ? 1 : 0;
        // At least the day after the visit ends: visitEnd 100, next 130 and delay -3 give day 127.
        day = std::max(visitEnd + 1, v.next + delay);
        // Passing the end of the records leaves the patient in care with no outcome.
        if (day > lastDay)
            return plan;
    }
    return plan;
}

class Writer
{
public:
    // m_lastDay is the end date from the options, or today when it is invalid, as an OLE day
    // number. Each table's statement is prepared once here; the values in writePatient, writeBaby
    // and writeVisits must follow these column orders exactly.
    Writer(EngineDatabase& db, const CohortOptions& options)
        : m_db(db), m_options(options),
          m_lastDay(
              int(toOleDate(options.endDate.isValid() ? options.endDate : QDate::currentDate())))
    {
        // writePatient and writeBaby both fill these columns, in this order.
        m_patient = std::make_unique<Inserter>(db, "TbPatient",
                                               QStringList{"FdsId",
                                                           "FdsIdOther",
                                                           "FdnGender",
                                                           "FdxReferenceOrigin",
                                                           "FdxReferenceProfession",
                                                           "FdxReferenceMaritalStatus",
                                                           "FdxReferenceModeEntry",
                                                           "FdxReferenceDecentralizedLoc",
                                                           "FddBirth",
                                                           "FdnAge",
                                                           "FdnAgeUnit",
                                                           "FddAgeDate",
                                                           "FdnWho",
                                                           "FdnHIV",
                                                           "FdnHIVTest",
                                                           "FddHIV",
                                                           "FdnHIVDead",
                                                           "FdbDead",
                                                           "FddDead",
                                                           "FdbTransfered",
                                                           "FddTransfered",
                                                           "FdbDecentralized",
                                                           "FddDecentralized",
                                                           "FdsComment",
                                                           "FddCreated",
                                                           "FddModified"});
        m_patientDiagnosis =
            std::make_unique<Inserter>(db, "TbPatientDiagnosis",
                                       QStringList{"FdxReferencePatient", "FdxReferenceDiagnosis",
                                                   "FddDate", "FddCreated", "FddModified"});
        m_patientDrug = std::make_unique<Inserter>(
            db, "TbPatientDrug",
            QStringList{"FdxReferencePatient", "FdxReferenceDrug", "FddBeginning", "FdnDuration",
                        "FddCreated", "FddModified"});
        // Filled by writeVisits, which writes fixed values such as 99 or false for many of these
        // columns.
        m_visit = std::make_unique<Inserter>(db, "TbFollowUp",
                                             QStringList{"FdxReferencePatient",
                                                         "FdxReferenceProgram",
                                                         "FdxReferenceLocation",
                                                         "FdxReferenceReferred",
                                                         "FdnType",
                                                         "FdnVisit",
                                                         "FddVisit",
                                                         "FddVisitNext",
                                                         "FddDischarge",
                                                         "FdnDischarge",
                                                         "FdnWho",
                                                         "FddExamen",
                                                         "FdnAlat",
                                                         "FdnHBsAg",
                                                         "FdrCreatinine",
                                                         "FdnCreatinineUnit",
                                                         "FdrHemoglobinemia",
                                                         "FdnGlycosurie",
                                                         "FdnProteinurie",
                                                         "FdnLymphocyte",
                                                         "FdnLymphocyteCD4",
                                                         "FdrLymphocyteCD4TLC",
                                                         "FdnHIVLoad",
                                                         "FdnHIVChild",
                                                         "FdnHIVChildResult",
                                                         "FdrWeight",
                                                         "FdnHeight",
                                                         "FdsDiagnosis01",
                                                         "FdbAFB",
                                                         "FdnAFBCulture",
                                                         "FdnTB",
                                                         "FdnCDCClinical",
                                                         "FdnCDCBiological",
                                                         "FdnPediatric",
                                                         "FdbMTC",
                                                         "FdnBreastFeeding",
                                                         "FdnAmenorhea",
                                                         "FdbTFC",
                                                         "FdnARVPill",
                                                         "FdsComment",
                                                         "FddCreated",
                                                         "FddModified"});
        m_visitDiagnosis =
            std::make_unique<Inserter>(db, "TbFollowUpDiagnosis",
                                       QStringList{"FdxReferenceFollowUp", "FdxReferenceDiagnosis",
                                                   "FdnDiagnosis", "FddCreated", "FddModified"});
        m_drug = std::make_unique<Inserter>(
            db, "TbFollowUpDrug",
            QStringList{"FdxReferenceFollowUp", "FdxReferenceDrug", "FdnPrescription",
                        "FdxReferenceIntolerance01", "FdsIntolerance01Drug", "FddCreated",
                        "FddModified"});
        m_tb = std::make_unique<Inserter>(
            db, "TbFollowUpTb",
            QStringList{"FdxReferencePatient", "FdxReferenceRegime", "FddTreatmentFrom",
                        "FddTreatmentTo", "FdnAFBSearch", "FdnXRay", "FdnAFB", "FdnFastPlaque",
                        "FdnCulture", "FdnTbType", "FdnTbTypeExtra", "FdnCase", "FdbSAT", "FdbDOT",
                        "FdnIntermittent", "FdnOutcome", "FddCreated", "FddModified"});
        m_pregnancy = std::make_unique<Inserter>(
            db, "TbPregnancy",
            QStringList{"FdxReferencePatient", "FdnReferredBy", "FddReferredBy", "FdnType",
                        "FddIssueExpected", "FddIssue", "FdnMaternity", "FdnFeeding",
                        "FdnTreatment", "FddTreatment", "FdnBabieBorn", "FdnBabieAlive",
                        "FddCreated", "FddModified"});
        m_baby = std::make_unique<Inserter>(
            db, "TbBabies",
            QStringList{"FdxReferencePregnancy", "FdxReferencePatient", "FdnARV", "FdnARVDuration",
                        "FddBreastFeeding", "FddProphylaxis", "FddCreated", "FddModified"});
    }

    // Must run before any writePatient, since every pick draws from m_refs. It first inserts
    // kUserCodes, then reads back the keys of those groups and of the lists already present in the
    // database.
    void loadReferences()
    {
        int referenceRows = 0;
        {
            Inserter codes(m_db, "TbReference",
                           {"FdsGroup", "FdnValue", "FdsLookupShort", "FdsLookup"});
            // QHash yields 0 for a group not yet seen, so ++next[group] numbers each group from 1.
            QHash<QString, int> next;
            for (const UserCode& c : kUserCodes) {
                const QString group = QString::fromLatin1(c.group);
                codes.write({group, ++next[group], QString::fromLatin1(c.shortText),
                             QString::fromLatin1(c.text)});
            }
            // Taken while the inserter exists; the enclosing block then destroys it.
            referenceRows = int(codes.count());
        }
        m_referenceRows = referenceRows;
        // Sorted by key, so a list's order does not depend on hash iteration.
        auto keys = [this](const char* group) {
            QList<qint64> out = groupKeys(m_db, QString::fromLatin1(group)).values();
            std::sort(out.begin(), out.end());
            return out;
        };
        m_refs.location = keys("KLOC");
        m_refs.status = keys("KSTT");
        m_refs.modeEntry = keys("KMDE");
        m_refs.profession = keys("KPRO");
        m_refs.program = keys("KPRG");
        m_refs.origin = keys("KORG");
        m_refs.referred = keys("KREF");
        // KINT, KREG, KDRG and KDIA are not added above; they must already be in the database.
        m_refs.intolerance = keys("KINT");
        m_refs.regime = keys("KREG");
        m_refs.drug = groupKeys(m_db, QStringLiteral("KDRG"));
        const QHash<int, qint64> diagnoses = groupKeys(m_db, QStringLiteral("KDIA"));
        // Sorted by code value so the diagnosis list has a stable order.
        QList<int> values = diagnoses.keys();
        std::sort(values.begin(), values.end());
        for (int v : values)
            if (!QList<int>{3, 6, 11, 16, 22}.contains(v))
                m_refs.diagnosis.append(diagnoses.value(v));
        // Every drug code value in a regimen must exist in KDRG, or loading stops with an Error
        // before any patient is written.
        for (const auto& regimens : {kAdultRegimens, kChildRegimens})
            for (const QList<int>& r : regimens)
                for (int v : r)
                    if (!m_refs.drug.contains(v))
                        throw Error(QStringLiteral("Drug code %1 is missing").arg(v));
        // An empty intolerance, regime or diagnosis list also stops loading.
        if (m_refs.diagnosis.isEmpty() || m_refs.intolerance.isEmpty() || m_refs.regime.isEmpty())
            throw Error(QStringLiteral("The database has no built-in code lists"));
    }

    void writePatient(int number);
    void writeBaby(Rng& rng, int mother, int number, qint64 pregnancyKey, int birth);
    void writeVisits(Rng& rng, qint64 patientKey, const std::vector<VisitPlan>& visits);

    // Rows written per table so far; for TbReference only the rows loadReferences added.
    CohortCounts counts() const
    {
        return {{QStringLiteral("TbPatient"), m_patient->count()},
                {QStringLiteral("TbPatientDiagnosis"), m_patientDiagnosis->count()},
                {QStringLiteral("TbPatientDrug"), m_patientDrug->count()},
                {QStringLiteral("TbFollowUp"), m_visit->count()},
                {QStringLiteral("TbFollowUpDiagnosis"), m_visitDiagnosis->count()},
                {QStringLiteral("TbFollowUpDrug"), m_drug->count()},
                {QStringLiteral("TbFollowUpTb"), m_tb->count()},
                {QStringLiteral("TbPregnancy"), m_pregnancy->count()},
                {QStringLiteral("TbBabies"), m_baby->count()},
                {QStringLiteral("TbReference (added)"), m_referenceRows}};
    }

private:
    EngineDatabase& m_db;
    CohortOptions m_options;
    // planCare stops before this day and caps stays, deaths and transfers at it.
    int m_lastDay; // the last day of the records
    References m_refs;
    qint64 m_referenceRows = 0;
    std::unique_ptr<Inserter> m_patient, m_patientDiagnosis, m_patientDrug, m_visit,
        m_visitDiagnosis, m_drug, m_tb, m_pregnancy, m_baby;
};

// One program and one usual site are drawn per person; 90% of visits are at that site. Each visit
// row is written first, then its diagnoses and drug lines, which reference its key.
void Writer::writeVisits(Rng& rng, qint64 patientKey, const std::vector<VisitPlan>& visits)
{
    const qint64 program = rng.pick(m_refs.program);
    const qint64 site = rng.pick(m_refs.location);
    for (size_t i = 0; i < visits.size(); ++i) {
        const VisitPlan& v = visits[i];
        const bool hospital = v.type == 1;
        const bool labs = v.examDay > 0;
        // Creation and modification stamps are the visit day at 0.4 of a day.
        const double stamp = v.day + 0.4;
        // A braced list evaluates its elements left to right, so the random draws happen in column
        // order and a seed reproduces the same rows.
        const qint64 visitKey = m_visit->write({
            patientKey,
            program,
            rng.chance(0.9) ? QVariant(site) : QVariant(rng.pick(m_refs.location)),
            i == 0 && rng.chance(0.6) ? QVariant(rng.pick(m_refs.referred)) : null(),
            v.type,
            i == 0 ? 0 : v.timing,
            v.day + (hospital ? kAdmission : kConsultation),
            v.next > 0 ? day(v.next) : null(),
            hospital ? QVariant(v.dischargeDay + kDischarge) : null(),
            hospital ? v.dischargeStatus : 99,
            v.who,
            labs ? day(v.examDay) : null(),
            labs && v.chemistry ? QVariant(rng.between(8, 120)) : null(),
            labs && v.chemistry && rng.chance(0.2) ? QVariant(rng.pick({1, 2, 3})) : QVariant(99),
            labs && v.chemistry ? QVariant(double(rng.between(400, 1500)) / 10.0) : null(),
            labs && v.chemistry ? 1 : 99,
            labs && v.chemistry ? QVariant(double(rng.between(70, 160)) / 10.0) : null(),
            labs && v.chemistry ? 0 : 99,
            labs && v.chemistry ? 0 : 99,
            v.cd4 >= 0 ? QVariant(rng.between(800, 3500)) : null(),
            v.cd4 >= 0 ? QVariant(v.cd4) : null(),
            v.cd4 >= 0 ? QVariant(double(std::clamp(v.cd4 / 30, 5, 60))) : null(),
            v.viralLoad >= 0 ? QVariant(v.viralLoad) : null(),
            v.hivChild,
            v.hivChildResult,
            v.weight > 0 ? QVariant(v.weight) : null(),
            v.height > 0 ? QVariant(v.height) : null(),
            rng.chance(0.02) ? QVariant(QStringLiteral("Fever")) : null(),
            false,
            99,
            rng.chance(0.03) ? QVariant(rng.pick({1, 2, 3})) : QVariant(99),
            99,
            v.cd4 >= 0 ? QVariant(v.cd4 < 200   ? 3
                                  : v.cd4 < 500 ? 2
                                                : 1)
                       : QVariant(99),
            v.height > 0 && v.height < 150 ? QVariant(rng.pick({0, 1, 2, 3})) : QVariant(99),
            v.gestation > 0,
            99,
            v.gestation > 0 ? QVariant(v.gestation) : null(),
            false,
            v.lines.empty() || rng.chance(0.8) ? 0 : rng.between(1, 10),
            rng.chance(0.02) ? QVariant(QStringLiteral("Seen with a relative")) : null(),
            stamp,
            stamp,
        });
        // 8% of visits get a diagnosis with a code drawn from {0, 0, 1, 2}; 30% of these get a
        // second, different one with 0.
        if (rng.chance(0.08)) {
            const qint64 first = rng.pick(m_refs.diagnosis);
            m_visitDiagnosis->write({visitKey, first, rng.pick({0, 0, 1, 2}), stamp, stamp});
            const qint64 second = rng.pick(m_refs.diagnosis);
            if (second != first && rng.chance(0.3))
                m_visitDiagnosis->write({visitKey, second, 0, stamp, stamp});
        }
        // Each planned line becomes one drug row; lines with an intolerance get a random KINT key
        // and the drug's short text.
        for (const Line& l : v.lines)
            m_drug->write({visitKey, m_refs.drug.value(l.drug), l.prescription,
                           l.intolerance ? QVariant(rng.pick(m_refs.intolerance)) : null(),
                           l.intolerance ? QVariant(drugShort(l.drug)) : null(), stamp, stamp});
    }
}

// Plans the person's care, writes the patient row, then background diagnoses and treatment,
// pregnancies' gestation on the visits, a possible TB episode, the visits, and last the
// pregnancies and babies, all drawing from one generator.
void Writer::writePatient(int number)
{
    // The generator depends only on the options' seed and the patient's number, so a patient comes
    // out the same whatever other patients are written.
    Rng rng(m_options.seed * 0x100000001b3ULL + quint64(number) * 0x9e3779b97f4a7c15ULL);
    const bool female = rng.chance(0.58);
    const bool child = rng.chance(0.06);
    // Adults are about 33 years old, give or take up to 21, clamped to 16..75.
    const int ageYears =
        child ? rng.between(1, 14) : std::clamp(int(rng.around(33, 15) + rng.around(0, 6)), 16, 75);
    // Enrolments spread over as many years as the asked average of visits needs.
    const int span = std::max(60, 2 * m_options.visitsPerPatient * 75);
    const int enrolment = m_lastDay - rng.between(14, span);
    // 1% of patients get gender 99.
    const int gender = rng.chance(0.01) ? 99 : (female ? 1 : 0);

    Care care;
    care.child = child;
    care.ageYears = ageYears;
    // The exponent lies in 5.5 ± 1.6 for adults, so counts run from about 49 to about 1212 around
    // a middle of about 245, then are clamped to 5..1800.
    care.cd4 = std::clamp(int(std::exp(rng.around(child ? 6.2 : 5.5, 1.6))), 5, 1800);
    // 5% never start ART; the rest start at visit 0 in half the cases, else at visit 1, 2 or 3.
    care.startAtVisit = rng.chance(0.05) ? -1 : rng.pick({0, 0, 0, 0, 0, 1, 1, 1, 2, 3});
    care.cotrimoxazole = rng.chance(0.8);
    care.weight = child ? rng.between(8, 35) : rng.around(60, 14);
    care.height = child ? rng.between(80, 150) : rng.between(150, 188);
    // Patients with CD4 below 200 start at WHO stage 3 or 4, the others at 1..3.
    care.who = care.cd4 < 200 ? rng.between(3, 4) : rng.between(1, 3);
    CarePlan plan = planCare(rng, enrolment, m_lastDay, care);
    // planCare pushes a visit before any return of its first turn, so the plan always has at least
    // one visit.
    const VisitPlan& last = plan.visits.back();
    const int lastDay = std::max(last.day, last.dischargeDay);
    const bool dead = plan.deathDay > 0;
    const bool transferred = plan.transferDay > 0;
    // Only patients still in care and followed for more than two years, 5% of them;
    // decentralisation falls between one year after enrolment and the last visit.
    const bool decentralized =
        !dead && !transferred && plan.lostDay == 0 && lastDay - enrolment > 730 && rng.chance(0.05);
    const int decentralizedDay =
        decentralized ? enrolment + rng.between(365, lastDay - enrolment) : 0;

    // Identification: a birth date for most, an estimated age for the others.
    const bool estimated = rng.chance(0.3);
    // Age in whole years back from enrolment, then up to 364 days earlier, so the age at enrolment
    // matches ageYears.
    const int birth = enrolment - int(ageYears * 365.25) - rng.between(0, 364);
    const bool hivRecorded = rng.chance(0.97);
    // The HIV test falls up to 400 days before enrolment but never before birth.
    const int hivDay = std::max(birth, enrolment - rng.between(0, 400));
    const double stamp = enrolment + 0.4;
    // The modification stamp follows the latest of enrolment, death, transfer and
    // decentralisation.
    const int changed = std::max({enrolment, plan.deathDay, plan.transferDay, decentralizedDay});
    const qint64 patientKey = m_patient->write({
        QStringLiteral("DEMO-%1").arg(number, 6, 10, QLatin1Char('0')),
        rng.chance(0.3) ? QVariant(QStringLiteral("FICT-%1").arg(number, 7, 10, QLatin1Char('0')))
                        : null(),
        gender,
        rng.chance(0.9) ? QVariant(rng.pick(m_refs.origin)) : null(),
        rng.chance(0.8) ? QVariant(rng.pick(m_refs.profession)) : null(),
        rng.chance(0.85) ? QVariant(rng.pick(m_refs.status)) : null(),
        rng.chance(0.9) ? QVariant(rng.pick(m_refs.modeEntry)) : null(),
        decentralized ? QVariant(rng.pick(m_refs.location)) : null(),
        estimated ? null() : day(birth),
        estimated ? QVariant(ageYears) : null(),
        3,
        estimated ? day(enrolment) : null(),
        care.who,
        hivRecorded ? 1 : 99,
        hivRecorded ? 0 : 99,
        hivRecorded ? day(hivDay) : null(),
        dead ? QVariant(rng.chance(0.7) ? 1 : 0) : QVariant(99),
        dead,
        dead ? day(plan.deathDay) : null(),
        transferred,
        transferred ? day(plan.transferDay) : null(),
        decentralized,
        decentralized ? day(decentralizedDay) : null(),
        rng.chance(0.03) ? QVariant(QStringLiteral("Fictional record for demonstration")) : null(),
        stamp,
        changed + 0.4,
    });

    // Background diagnoses and treatments, distinct per patient.
    QList<qint64> backgroundDiagnoses;
    // Drawing repeats until enough distinct diagnoses are found, so no patient gets the same
    // diagnosis twice.
    const int diagnoses = rng.chance(0.35) ? rng.between(1, 3) : 0;
    while (backgroundDiagnoses.size() < diagnoses) {
        const qint64 d = rng.pick(m_refs.diagnosis);
        if (backgroundDiagnoses.contains(d))
            continue;
        backgroundDiagnoses.append(d);
        m_patientDiagnosis->write({patientKey, d,
                                   rng.chance(0.8) ? day(enrolment - rng.between(0, 700)) : null(),
                                   stamp, stamp});
    }
    // 8% of patients have an earlier treatment; half the women with one get drug 410, the others
    // 520, 500 or 540.
    if (rng.chance(0.08)) {
        const int drug = female && rng.chance(0.5) ? 410 : rng.pick({520, 500, 540});
        m_patientDrug->write({patientKey, m_refs.drug.value(drug),
                              day(enrolment - rng.between(60, 1500)),
                              double(rng.between(10, 360)) / 10.0, stamp, stamp});
    }

    // Pregnancies of women of child-bearing age, registered at a visit and followed over
    // the visits until delivery.
    struct Pregnancy
    {
        int referred = 0;
        int expected = 0;
        int issue = 0; // 0 when not (yet) delivered
        bool onArt = false;
    };
    std::vector<Pregnancy> pregnancies;
    if (female && !child) {
        int notBefore = enrolment;
        for (VisitPlan& v : plan.visits) {
            // Age in completed years at the visit.
            const int age = ageYears + (v.day - enrolment) / 365;
            // Only consultations between 16 and 45 years can register a pregnancy, 1.2% each, and
            // never before notBefore.
            if (v.day < notBefore || age < 16 || age > 45 || v.type == 1 || !rng.chance(0.012))
                continue;
            Pregnancy p;
            p.referred = v.day;
            // A pregnancy registered at 20 weeks on day 1000 is expected on day 1000 + 20 × 7 =
            // 1140.
            const int weeks = rng.between(10, 30);
            p.expected = v.day + (40 - weeks) * 7;
            // Delivery is recorded for 90% of those expected at least 14 days before the last day,
            // between 14 days early and 7 days late.
            if (p.expected + 14 <= m_lastDay && rng.chance(0.9))
                p.issue = std::min(m_lastDay, p.expected + rng.between(-14, 7));
            p.onArt = plan.artStart > 0 && plan.artStart <= v.day;
            pregnancies.push_back(p);
            // The next pregnancy starts 300 days after this one's delivery or expected date at the
            // earliest.
            notBefore = (p.issue ? p.issue : p.expected) + 300;
        }
        // Every visit from registration up to delivery gets weeks of amenorrhoea: expected day
        // 1140 and visit day 1070 give 40 - 10 = 30, clamped to 2..42.
        for (VisitPlan& v : plan.visits)
            for (const Pregnancy& p : pregnancies)
                if (v.day >= p.referred && v.day < (p.issue ? p.issue : p.expected))
                    v.gestation = std::clamp(40 - (p.expected - v.day) / 7, 2, 42);
    }

    // A tuberculosis episode for some, at enrolment or during follow-up.
    if (rng.chance(0.1)) {
        // 60% start at the first visit, the others at a random visit.
        const size_t at = rng.chance(0.6) ? 0 : size_t(rng.below(int(plan.visits.size())));
        const int from = plan.visits[at].day;
        int to = from + rng.between(180, 200);
        int outcome = rng.pick({1, 1, 1, 3, 3, 3, 2, 8, 7});
        // The end and outcome give way, in this order, to a death before the end (5), a transfer
        // (6), a loss to follow-up (4), or, when the end lies past the records, no end and 99.
        if (plan.deathDay > 0 && plan.deathDay <= to) {
            to = plan.deathDay;
            outcome = 5;
        } else if (plan.transferDay > 0 && plan.transferDay <= to) {
            to = plan.transferDay;
            outcome = 6;
        } else if (lastDay < to && plan.lostDay > 0) {
            to = lastDay;
            outcome = 4;
        } else if (to > m_lastDay) {
            to = 0;
            outcome = 99;
        }
        // Only type 2 gets an extra type value of 1..9; all others store 99.
        const int type = rng.pick({1, 1, 1, 2, 3, 99});
        m_tb->write({patientKey, rng.pick(m_refs.regime), day(from), to ? day(to) : null(),
                     rng.pick({1, 2, 99}), rng.pick({1, 2, 3, 4, 99}), rng.pick({1, 2, 3, 99}),
                     rng.pick({1, 2, 3, 99}), rng.pick({1, 2, 3, 99}), type,
                     type == 2 ? QVariant(rng.between(1, 9)) : QVariant(99),
                     rng.pick({1, 1, 1, 2, 3, 5, 98, 99}), rng.pick({0, 1, 99}),
                     rng.pick({0, 1, 99}), rng.pick({0, 1, 99}), outcome, from + 0.4,
                     (to ? to : from) + 0.4});
    }

    // Written after the gestation weeks are filled in and after the patient row, whose key the
    // visits reference.
    writeVisits(rng, patientKey, plan.visits);

    // Numbers the babies of all of this mother's pregnancies in turn, for their identifiers.
    int babyNumber = 0;
    for (const Pregnancy& p : pregnancies) {
        const bool delivered = p.issue > 0;
        // 2% of deliveries are twins; 4% record one baby fewer alive, so no baby is born alive
        // after a single birth in that case.
        const int born = delivered ? (rng.chance(0.02) ? 2 : 1) : 0;
        const int alive = delivered ? born - (rng.chance(0.04) ? 1 : 0) : 0;
        const qint64 pregnancyKey = m_pregnancy->write({
            patientKey,
            rng.pick({0, 1, 98, 99}),
            day(p.referred),
            delivered ? QVariant(rng.pick({0, 0, 0, 1})) : QVariant(99),
            day(p.expected),
            delivered ? day(p.issue) : null(),
            delivered ? QVariant(rng.pick({0, 1, 2})) : QVariant(99),
            delivered ? QVariant(rng.pick({0, 1})) : QVariant(99),
            p.onArt ? 0 : 4,
            day(p.referred),
            delivered ? QVariant(born) : null(),
            delivered ? QVariant(alive) : null(),
            p.referred + 0.4,
            (delivered ? p.issue : p.referred) + 0.4,
        });
        // Babies are registered at their first visit, six weeks after birth.
        for (int b = 0; b < alive && p.issue + 42 <= m_lastDay; ++b)
            writeBaby(rng, number, ++babyNumber, pregnancyKey, p.issue);
    }
}

// A baby of a recorded pregnancy, registered as a patient of its own: a DNA PCR at six
// weeks, then, when negative, visits every three months until the antibody test at
// eighteen months; when positive, ART like any child.
void Writer::writeBaby(Rng& rng, int mother, int number, qint64 pregnancyKey, int birth)
{
    // Only 3% of babies are positive; each baby becomes a patient row with its own visits and a
    // TbBabies row linking it to the pregnancy.
    const bool positive = rng.chance(0.03);
    const int pcrDay = birth + 42;
    std::vector<VisitPlan> visits;
    VisitPlan first;
    first.day = pcrDay;
    first.timing = 0;
    first.examDay = pcrDay;
    first.hivChild = 1;
    first.hivChildResult = positive ? 1 : 2;
    first.weight = double(rng.between(35, 60)) / 10.0;
    first.height = rng.between(50, 60);
    // Cotrimoxazole is begun (0) at the PCR visit.
    first.lines.push_back({kCotrimoxazole, 0});
    if (positive) {
        // A positive baby returns 14 days later, where planCare starts ART at its first visit.
        first.next = pcrDay + 14;
        visits.push_back(first);
        Care care;
        care.child = true;
        care.ageYears = 0;
        care.cd4 = rng.between(400, 2000);
        care.startAtVisit = 0;
        care.weight = first.weight;
        // 2 cm above the birth-visit height; the heights planCare would write are cleared below
        // anyway.
        care.height = first.height + 2;
        care.who = rng.between(1, 3);
        // Care is planned only when the second visit falls within the records.
        if (first.next <= m_lastDay) {
            CarePlan plan = planCare(rng, first.next, m_lastDay, care);
            // The cotrimoxazole begun at the PCR visit is continued.
            for (VisitPlan& v : plan.visits)
                for (Line& l : v.lines)
                    if (l.drug == kCotrimoxazole)
                        l.prescription = 1;
            // Only the PCR visit carries a height.
            for (VisitPlan& v : plan.visits)
                v.height = 0;
            visits.insert(visits.end(), plan.visits.begin(), plan.visits.end());
        }
    } else {
        // Negative babies are due every 90 days up to 600 days after birth, each visit 3 days
        // early to 5 days late. Birth on day 0 gives PCR on day 42, visits due on 132, 222 ...
        // 582, and 582 holds the antibody test.
        first.next = pcrDay + 90;
        visits.push_back(first);
        double weight = first.weight;
        for (int d = pcrDay + 90; d <= birth + 600; d += 90) {
            VisitPlan v;
            v.day = d + rng.between(-3, 5);
            // A visit past the end of the records ends the follow-up there, without the antibody
            // test.
            if (v.day > m_lastDay)
                break;
            // Only visits after the scheduled day count as late.
            v.timing = v.day > d ? 1 : 0;
            weight += double(rng.between(3, 9)) / 10.0;
            v.weight = double(qRound(weight * 10)) / 10.0;
            v.lines.push_back({kCotrimoxazole, 1});
            const bool last = d + 90 > birth + 600;
            if (last) {
                // The antibody test at eighteen months ends the follow-up.
                v.examDay = v.day;
                v.hivChild = 3;
                v.hivChildResult = 2;
            } else {
                v.next = d + 90;
            }
            visits.push_back(v);
        }
    }
    // The baby's row is stamped at the PCR visit.
    const double stamp = pcrDay + 0.4;
    // The identifier joins the mother's zero-padded number with the baby's number, so twins differ
    // only by their suffix.
    const qint64 babyKey = m_patient->write({
        QStringLiteral("DEMO-%1-B%2").arg(mother, 6, 10, QLatin1Char('0')).arg(number),
        null(),
        rng.pick({0, 1}),
        null(),
        null(),
        null(),
        rng.chance(0.9) ? QVariant(rng.pick(m_refs.modeEntry)) : null(),
        null(),
        day(birth),
        null(),
        3,
        null(),
        0,
        positive ? 1 : 0,
        1,
        day(pcrDay),
        99,
        false,
        null(),
        false,
        null(),
        false,
        null(),
        null(),
        stamp,
        stamp,
    });
    // The visits need the baby's key, so they follow its patient row.
    writeVisits(rng, babyKey, visits);
    // Value 97 is also written as the duration and leaves the prophylaxis date empty; the other
    // values get a duration of 2..4 and prophylaxis from birth.
    const int arv = rng.pick({2, 2, 2, 1, 3, 97});
    m_baby->write({pregnancyKey, babyKey, arv, arv == 97 ? 97 : rng.pick({4, 4, 3, 2}), null(),
                   arv == 97 ? null() : day(birth), stamp, stamp});
}

} // namespace

// Loads the references inside the first transaction, so the added codes commit with the first
// batch. Patients are committed every kPatientsPerTransaction and after the last, with progress
// reported after each commit. Any exception rolls back the open transaction and is rethrown.
CohortCounts fillCohort(EngineDatabase& db, const CohortOptions& options,
                        const CohortProgress& progress)
{
    Writer writer(db, options);
    db.beginTrans();
    try {
        writer.loadReferences();
        for (int n = 1; n <= options.patients; ++n) {
            writer.writePatient(n);
            if (n % kPatientsPerTransaction == 0 || n == options.patients) {
                db.commitTrans();
                if (progress)
                    progress(n);
                if (n < options.patients)
                    db.beginTrans();
            }
        }
        // With no patients the loop never commits, so this commits the added references alone.
        if (options.patients <= 0)
            db.commitTrans();
    } catch (...) {
        // Batches committed before the failure stay in the database; only the open one is rolled
        // back.
        if (db.transactionDepth() > 0)
            db.rollback();
        throw;
    }
    // Reached only when every transaction has been committed.
    return writer.counts();
}

// Creates the file through the module's database and fills it; a failed creation or a missing
// engine throws before anything is written.
CohortCounts createCohortFile(ClinicalDataModule& data, const QString& path,
                              const CohortOptions& options, const CohortProgress& progress)
{
    Database* database = data.DAODatabase();
    if (!database->CreateDatabaseFile(path) || !database->EngineDatabase())
        throw Error(QStringLiteral("Cannot create the database file %1").arg(path));
    return fillCohort(*database->EngineDatabase(), options, progress);
}

} // namespace demo

} // namespace tenrod
