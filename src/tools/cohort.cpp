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
#include <initializer_list>
#include <vector>

namespace tenrod {

namespace demo {

namespace {

// Dates are OLE day numbers; a saved visit carries the time of its kind.
constexpr int kFirstEnrolment = 38353; // 2005-01-01
constexpr int kLastEnrolment = 42369;  // 2015-12-31
constexpr int kLastVisit = 45900;      // 2025-09-01
constexpr double kConsultation = 0.25; // 06:00
constexpr double kAdmission = 0.5;     // 12:00
constexpr double kDischarge = 0.75;    // 18:00
constexpr int kPatientsPerTransaction = 2000;

// splitmix64: small, fast and the same on every platform.
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return n <= 0 ? 0 : int(real() * n); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(double p) { return real() < p; }
    double around(double mean, double spread) { return mean + (real() + real() - 1.0) * spread; }
    template <typename T> const T& pick(const QList<T>& list) { return list[below(list.size())]; }
    template <typename T> T pick(std::initializer_list<T> list)
    {
        return *(list.begin() + below(int(list.size())));
    }

private:
    quint64 m_state;
};

QVariant null()
{
    return QVariant();
}

QVariant day(int d)
{
    return double(d);
}

// One prepared INSERT of a table; values are given in the order of the columns.
class Inserter
{
public:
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
    EngineDatabase& m_db;
    EngineStatement m_st;
    int m_columns;
    qint64 m_count = 0;
};

// The keys of a group's rows in TbReference, by code value.
QHash<int, qint64> groupKeys(EngineDatabase& db, const QString& group)
{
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
    const char* group;
    const char* shortText;
    const char* text;
};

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

struct References
{
    QList<qint64> location, status, modeEntry, profession, program, origin, referred;
    QList<qint64> diagnosis; // the codes still offered
    QList<qint64> intolerance, regime;
    QHash<int, qint64> drug; // by code value
};

// Antiretroviral regimens as drug code values; a switch goes to a regimen sharing no
// drug with the current one.
const QList<QList<int>> kAdultRegimens = {
    {88}, {85}, {30}, {89}, {70, 160}, {87, 170}, {10}, {80, 230}, {70, 255}, {87, 230},
};
const QList<QList<int>> kChildRegimens = {{300}, {314, 370}, {312, 360}};

bool disjoint(const QList<int>& a, const QList<int>& b)
{
    for (int x : a)
        if (b.contains(x))
            return false;
    return true;
}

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

class Writer
{
public:
    Writer(EngineDatabase& db, const CohortOptions& options) : m_db(db), m_options(options)
    {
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

    void loadReferences()
    {
        int referenceRows = 0;
        {
            Inserter codes(m_db, "TbReference",
                           {"FdsGroup", "FdnValue", "FdsLookupShort", "FdsLookup"});
            QHash<QString, int> next;
            for (const UserCode& c : kUserCodes) {
                const QString group = QString::fromLatin1(c.group);
                codes.write({group, ++next[group], QString::fromLatin1(c.shortText),
                             QString::fromLatin1(c.text)});
            }
            referenceRows = int(codes.count());
        }
        m_referenceRows = referenceRows;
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
        m_refs.intolerance = keys("KINT");
        m_refs.regime = keys("KREG");
        m_refs.drug = groupKeys(m_db, QStringLiteral("KDRG"));
        const QHash<int, qint64> diagnoses = groupKeys(m_db, QStringLiteral("KDIA"));
        QList<int> values = diagnoses.keys();
        std::sort(values.begin(), values.end());
        for (int v : values)
            if (!QList<int>{3, 6, 11, 16, 22}.contains(v))
                m_refs.diagnosis.append(diagnoses.value(v));
        for (const auto& regimens : {kAdultRegimens, kChildRegimens})
            for (const QList<int>& r : regimens)
                for (int v : r)
                    if (!m_refs.drug.contains(v))
                        throw Error(QStringLiteral("Drug code %1 is missing").arg(v));
        if (m_refs.diagnosis.isEmpty() || m_refs.intolerance.isEmpty() || m_refs.regime.isEmpty())
            throw Error(QStringLiteral("The database has no built-in code lists"));
    }

    void writePatient(int number);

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
    struct Visit
    {
        int day = 0;
        int type = 0;
        int dischargeDay = 0;
    };

    EngineDatabase& m_db;
    CohortOptions m_options;
    References m_refs;
    qint64 m_referenceRows = 0;
    std::unique_ptr<Inserter> m_patient, m_patientDiagnosis, m_patientDrug, m_visit,
        m_visitDiagnosis, m_drug, m_tb, m_pregnancy, m_baby;
};

void Writer::writePatient(int number)
{
    Rng rng(m_options.seed * 0x100000001b3ULL + quint64(number) * 0x9e3779b97f4a7c15ULL);
    const bool female = rng.chance(0.58);
    const bool child = rng.chance(0.06);
    const int ageYears = child ? rng.between(1, 14) : rng.between(16, 68);
    const int enrolment = rng.between(kFirstEnrolment, kLastEnrolment);
    const int gender = rng.chance(0.01) ? 99 : (female ? 1 : 0);

    // The visits, then how the follow-up ended.
    const int wanted = rng.between(1, std::max(1, 2 * m_options.visitsPerPatient - 1));
    std::vector<Visit> visits;
    int next = enrolment;
    for (int i = 0; i < wanted && next <= kLastVisit; ++i) {
        Visit v;
        v.day = next;
        v.type = rng.chance(0.05) ? 1 : 0;
        v.dischargeDay = v.type == 1 ? v.day + rng.between(0, 14) : 0;
        visits.push_back(v);
        next = std::max(v.day, v.dischargeDay) + rng.between(21, 91);
    }
    const Visit& last = visits.back();
    const int lastDay = std::max(last.day, last.dischargeDay);
    const bool diedInHospital = last.type == 1 && rng.chance(0.15);
    const bool dead = diedInHospital || rng.chance(0.06);
    const bool transferred = !dead && rng.chance(0.05);
    const bool decentralized = !dead && !transferred && rng.chance(0.06);
    const int deathDay = diedInHospital ? last.dischargeDay : lastDay + rng.between(5, 200);

    // Identification: a birth date for most, an estimated age for the others.
    const bool estimated = rng.chance(0.3);
    const int birth = enrolment - int(ageYears * 365.25) - rng.between(0, 364);
    const int hivDay = std::max(birth, enrolment - rng.between(0, 400));
    const double stamp = enrolment + 0.4;
    const int who = rng.between(1, 4);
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
        who,
        0,
        rng.chance(0.9) ? 0 : 1,
        day(hivDay),
        dead ? QVariant(rng.chance(0.7) ? 1 : 0) : QVariant(99),
        dead,
        dead ? day(deathDay) : null(),
        transferred,
        transferred ? day(lastDay + rng.between(20, 100)) : null(),
        decentralized,
        decentralized ? day(lastDay + rng.between(5, 60)) : null(),
        rng.chance(0.03) ? QVariant(QStringLiteral("Fictional record for demonstration")) : null(),
        stamp,
        stamp,
    });

    // Background diagnoses and treatments, distinct per patient.
    QList<qint64> backgroundDiagnoses;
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
    if (rng.chance(0.12)) {
        const int drug = female && rng.chance(0.5) ? 410 : rng.pick({90, 130, 160});
        m_patientDrug->write({patientKey, m_refs.drug.value(drug),
                              day(enrolment - rng.between(60, 1500)),
                              double(rng.between(10, 360)) / 10.0, stamp, stamp});
    }

    // Pregnancies of women of child-bearing age, followed over their visits.
    struct Pregnancy
    {
        int referred = 0;
        int expected = 0;
        int issue = 0; // 0 when not (yet) delivered
    };
    std::vector<Pregnancy> pregnancies;
    if (female && !child && ageYears <= 42 && lastDay - enrolment > 300 && rng.chance(0.2)) {
        const int count = rng.chance(0.2) ? 2 : 1;
        int from = enrolment;
        for (int i = 0; i < count && lastDay - from > 300; ++i) {
            Pregnancy p;
            p.referred = from + rng.between(0, std::min(1500, lastDay - from - 300));
            p.expected = p.referred + rng.between(100, 230);
            p.issue = rng.chance(0.85) ? p.expected + rng.between(-14, 10) : 0;
            pregnancies.push_back(p);
            from = p.expected + 400;
        }
    }
    for (const Pregnancy& p : pregnancies) {
        const bool delivered = p.issue > 0;
        const int treatment = rng.pick({0, 4, 5, 1, 2, 3, 98, 97, 99});
        const bool treated = treatment != 97 && treatment != 99;
        const int born = delivered ? (rng.chance(0.02) ? 2 : 1) : 0;
        const int alive = delivered ? born - (rng.chance(0.05) ? 1 : 0) : 0;
        const qint64 pregnancyKey = m_pregnancy->write({
            patientKey,
            rng.pick({0, 1, 98, 99}),
            day(p.referred),
            delivered ? QVariant(rng.pick({0, 1})) : QVariant(99),
            day(p.expected),
            delivered ? day(p.issue) : null(),
            delivered ? QVariant(rng.pick({0, 1, 2})) : QVariant(99),
            delivered ? QVariant(rng.pick({0, 1})) : QVariant(99),
            treatment,
            treated ? day(p.referred + rng.between(0, 30)) : null(),
            delivered ? QVariant(born) : null(),
            delivered ? QVariant(alive) : null(),
            p.referred + 0.4,
            p.referred + 0.4,
        });
        if (delivered && alive > 0) {
            const int arv = rng.pick({1, 2, 3, 4, 97, 99});
            m_baby->write({pregnancyKey, patientKey, arv,
                           arv == 97 || arv == 99 ? QVariant(arv) : QVariant(rng.between(1, 6)),
                           rng.chance(0.7) ? day(p.issue + rng.between(90, 540)) : null(),
                           arv == 97 || arv == 99 ? null() : day(p.issue + 42), p.issue + 0.4,
                           p.issue + 0.4});
        }
    }

    // A tuberculosis episode for some.
    if (rng.chance(0.1)) {
        const int from = visits[size_t(rng.below(int(visits.size())))].day;
        const int type = rng.pick({1, 2, 3, 99});
        m_tb->write(
            {patientKey, rng.pick(m_refs.regime), day(from),
             rng.chance(0.9) ? day(from + rng.pick({180, 240, 270})) : null(), rng.pick({1, 2, 99}),
             rng.pick({1, 2, 3, 4, 99}), rng.pick({1, 2, 3, 99}), rng.pick({1, 2, 3, 99}),
             rng.pick({1, 2, 3, 99}), type, type == 2 ? QVariant(rng.between(1, 9)) : QVariant(99),
             rng.pick({1, 2, 3, 4, 5, 98, 99}), rng.pick({0, 1, 99}), rng.pick({0, 1, 99}),
             rng.pick({0, 1, 99}), rng.pick({1, 2, 3, 4, 5, 6, 7, 8, 99}), from + 0.4, from + 0.4});
    }

    // Visits with their results, diagnoses and drug lines.
    const QList<QList<int>>& regimens = child ? kChildRegimens : kAdultRegimens;
    const size_t artStart = rng.chance(0.15) ? visits.size() : size_t(rng.below(4));
    QList<int> regimen = rng.pick(regimens);
    int pausedVisits = -1; // >= 0 while treatment is interrupted
    const qint64 program = rng.pick(m_refs.program);
    const qint64 site = rng.pick(m_refs.location);
    double weight = child ? rng.between(10, 35) : rng.around(62, 14);
    const int height = child ? rng.between(80, 150) : rng.between(150, 188);
    int cd4 = rng.between(30, 650);
    int stage = who;
    for (size_t i = 0; i < visits.size(); ++i) {
        const Visit& v = visits[i];
        const bool isLast = i + 1 == visits.size();
        const bool hospital = v.type == 1;
        const double when = v.day + (hospital ? kAdmission : kConsultation);
        const bool died = isLast && diedInHospital;
        QVariant nextAppointment;
        if (!isLast)
            nextAppointment = day(visits[i + 1].day);
        else if (!died && !dead && !transferred)
            nextAppointment = day(std::max(v.day, v.dischargeDay) + rng.between(28, 90));

        const bool labs = i == 0 || rng.chance(0.2);
        const int examDay = v.day - rng.between(0, 3);
        if (labs)
            cd4 = std::clamp(cd4 + rng.between(-80, 160), 5, 1800);
        weight = std::clamp(weight + rng.around(0.2, 1.5), child ? 8.0 : 35.0, 130.0);
        if (rng.chance(0.05))
            stage = std::clamp(stage + rng.pick({-1, 1}), 1, 4);

        const Pregnancy* pregnant = nullptr;
        for (const Pregnancy& p : pregnancies)
            if (v.day >= p.referred && v.day < (p.issue ? p.issue : p.expected))
                pregnant = &p;
        const int gestation =
            pregnant ? std::clamp(40 - (pregnant->expected - v.day) / 7, 2, 42) : 0;

        const qint64 visitKey = m_visit->write({
            patientKey,
            program,
            rng.chance(0.9) ? QVariant(site) : QVariant(rng.pick(m_refs.location)),
            i == 0 && rng.chance(0.6) ? QVariant(rng.pick(m_refs.referred)) : null(),
            v.type,
            i == 0 ? 0 : rng.pick({0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 99}),
            when,
            nextAppointment,
            hospital ? QVariant(v.dischargeDay + kDischarge) : null(),
            hospital ? QVariant(died ? 2 : rng.pick({4, 4, 4, 4, 0, 1, 3})) : QVariant(99),
            stage,
            labs ? day(examDay) : null(),
            labs ? QVariant(rng.between(8, 120)) : null(),
            labs && rng.chance(0.2) ? QVariant(rng.pick({1, 2, 3})) : QVariant(99),
            labs ? QVariant(double(rng.between(400, 1500)) / 10.0) : null(),
            labs ? 1 : 99,
            labs ? QVariant(double(rng.between(70, 160)) / 10.0) : null(),
            labs ? 0 : 99,
            labs ? 0 : 99,
            labs ? QVariant(rng.between(800, 3500)) : null(),
            labs ? QVariant(cd4) : null(),
            labs ? QVariant(double(std::clamp(cd4 / 30, 5, 60))) : null(),
            labs ? QVariant(rng.chance(0.5) ? 0 : rng.between(40, 900000)) : null(),
            99,
            99,
            rng.chance(0.9) ? QVariant(double(qRound(weight * 10)) / 10.0) : null(),
            i == 0 ? QVariant(height) : null(),
            rng.chance(0.02) ? QVariant(QStringLiteral("Fever")) : null(),
            false,
            99,
            rng.chance(0.03) ? QVariant(rng.pick({1, 2, 3})) : QVariant(99),
            99,
            labs ? QVariant(cd4 < 200   ? 3
                            : cd4 < 500 ? 2
                                        : 1)
                 : QVariant(99),
            child ? QVariant(rng.pick({0, 1, 2, 3})) : QVariant(99),
            pregnant != nullptr,
            99,
            pregnant ? QVariant(gestation) : null(),
            false,
            rng.chance(0.8) ? 0 : rng.between(1, 10),
            rng.chance(0.02) ? QVariant(QStringLiteral("Seen with a relative")) : null(),
            v.day + 0.4,
            v.day + 0.4,
        });

        if (rng.chance(0.12)) {
            const qint64 first = rng.pick(m_refs.diagnosis);
            m_visitDiagnosis->write(
                {visitKey, first, rng.pick({0, 0, 1, 2}), v.day + 0.4, v.day + 0.4});
            const qint64 second = rng.pick(m_refs.diagnosis);
            if (second != first && rng.chance(0.3))
                m_visitDiagnosis->write({visitKey, second, 0, v.day + 0.4, v.day + 0.4});
        }

        // Treatment: begun, continued (sometimes with an intolerance), switched to a
        // regimen with other drugs, interrupted for a few visits and restarted.
        if (i < artStart)
            continue;
        auto line = [&](int drug, int prescription, bool intolerance = false) {
            m_drug->write({visitKey, m_refs.drug.value(drug), prescription,
                           intolerance ? QVariant(rng.pick(m_refs.intolerance)) : null(),
                           intolerance ? QVariant(drugShort(drug)) : null(), v.day + 0.4,
                           v.day + 0.4});
        };
        if (pausedVisits > 0) {
            --pausedVisits;
            continue;
        }
        if (i == artStart || pausedVisits == 0) {
            for (int drug : regimen)
                line(drug, pausedVisits == 0 ? 3 : 0);
            pausedVisits = -1;
        } else if (rng.chance(0.02) && !isLast) {
            for (int drug : regimen)
                line(drug, rng.pick({6, 7}));
            pausedVisits = rng.between(1, 3);
        } else if (rng.chance(0.03)) {
            QList<int> other = rng.pick(regimens);
            while (!disjoint(other, regimen))
                other = rng.pick(regimens);
            const int reason = rng.pick({4, 5, 8, 10, 11});
            for (int drug : regimen)
                line(drug, reason);
            for (int drug : other)
                line(drug, 0);
            regimen = other;
        } else {
            for (int drug : regimen) {
                const bool intolerance = rng.chance(0.02);
                line(drug, intolerance ? 2 : 1, intolerance);
            }
        }
    }
}

} // namespace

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
        if (options.patients <= 0)
            db.commitTrans();
    } catch (...) {
        if (db.transactionDepth() > 0)
            db.rollback();
        throw;
    }
    return writer.counts();
}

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
