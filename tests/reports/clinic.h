// Small hand-made clinics for the indicator tests: a new database file of the
// application (its schema and code lists) per case, and rows written in a few calls.
#pragma once

#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <QDate>
#include <QFile>
#include <QHash>

#include <memory>

namespace tenrod::test {

// Drug codes of the built-in drug list.
constexpr int TDF3TCEFV = 88; // FDC11, an antiretroviral
// These are FdnValue codes of the KDRG reference group; the constructor's m_drugs map turns them
// into the row references that drug lines store.
constexpr int AZT3TC = 70;    // FDC7
constexpr int LPVr = 230;     // lopinavir/ritonavir
constexpr int Cotrimoxazole = 490;
constexpr int NevirapineMtc = 410; // a mother-to-child drug, not ART

// Prescription codes.
constexpr int Begun = 0;
// In the cross-check SQL, codes 0 to 3 make a visit's antiretroviral prescription active, and
// codes 5 and 7 do not.
constexpr int Continued = 1;
constexpr int Restarted = 3;
constexpr int StoppedForFailure = 5;
constexpr int StoppedPatientReason = 7;

// One drug line of a visit, written as a TbFollowUpDrug row.
struct Line
{
    int drug;
    int prescription;
};

// Results recorded at a visit. An invalid date leaves FddExamen null, and an empty optional leaves
// its column null.
struct Lab
{
    QDate date;
    std::optional<int> cd4;
    std::optional<int> viralLoad;
};

// Each Clinic opens its own copy of an empty database. The helpers below insert rows and return
// the new row's key, which the tests use as the patient or visit key.
class Clinic
{
public:
    Clinic()
    {
        // The empty template is built only once per process, on the first Clinic. Later instances
        // just copy the file. If creating it fails, the lambda returns an empty path.
        static const QString empty = [] {
            LanguageModule root;
            ClinicalDataModule data;
            const QString path = freshFolder(QStringLiteral("clinic-template")) + "/empty.tenrod";
            if (!data.DAODatabase()->CreateDatabaseFile(path))
                return QString();
            // The template's connection is dropped before its path is returned for copying.
            data.DAODatabase()->setConnected(false);
            return path;
        }();
        // Each instance gets a new folder, so cases never see each other's rows.
        const QString path = freshFolder(QStringLiteral("clinic")) + "/site.tenrod";
        QFile::copy(empty, path);
        // Owner read and write are set on the copy so it can be opened for writing, whatever
        // permissions it carried over from the template.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        m_db = dbEngine().openDatabase(path, false, false,
                                       connectText(ClinicalDataModule::DatabasePassword));
        // m_drugs is filled from the KDRG group, mapping each drug code to its row reference,
        // because TbFollowUpDrug stores references rather than codes.
        EngineStatement st =
            m_db->prepare("SELECT FdnValue, FdxReference FROM TbReference WHERE FdsGroup = 'KDRG'");
        while (st.next())
            m_drugs.insert(st.value(0).toInt(), st.value(1).toLongLong());
    }

    EngineDatabase& db() { return *m_db; }

    // A patient with a birth date (HIV positive unless said otherwise).
    qint64 patient(const QString& id, int gender = 1, const QDate& birth = QDate(1985, 3, 1),
                   int hiv = 1)
    {
        // hiv 99 writes test status 99 and no HIV date. Any other value writes test 0 and the HIV
        // date 2015-01-01. For example, patient("A") is HIV positive since 2015.
        return insert(
            "INSERT INTO TbPatient (FdsId, FdnGender, FddBirth, FdnHIV, FdnHIVTest, "
            "FddHIV) VALUES (:id, :gender, :birth, :hiv, :test, :hivDay)",
            {{"id", id},
             {"gender", gender},
             {"birth", toOleDate(birth)},
             {"hiv", hiv},
             {"test", hiv == 99 ? 99 : 0},
             {"hivDay", hiv == 99 ? QVariant() : QVariant(toOleDate(QDate(2015, 1, 1)))}});
    }

    // Marks the patient dead on `day`, through update, which binds :p and :day.
    void dead(qint64 patient, const QDate& day)
    {
        update("UPDATE TbPatient SET FdbDead = 1, FddDead = :day WHERE FdxReference = :p", patient,
               day);
    }
    void transferred(qint64 patient, const QDate& day)
    {
        update("UPDATE TbPatient SET FdbTransfered = 1, FddTransfered = :day WHERE "
               "FdxReference = :p",
               patient, day);
    }

    // A consultation (06:00) with its next appointment, drug lines and results.
    qint64 visit(qint64 patient, const QDate& day, const QDate& next = {},
                 const QList<Line>& lines = {}, const Lab& lab = {})
    {
        // Visits are stored at 06:00, which is the OLE day number plus 0.25. A visit on the
        // period's last day still falls before the exclusive end, which is that day plus one.
        const qint64 key = insert(
            "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FddVisitNext, FddExamen, "
            "FdnLymphocyteCD4, FdnHIVLoad) VALUES (:p, :day, :next, :exam, :cd4, :vl)",
            {{"p", patient},
             {"day", toOleDate(day) + 0.25},
             {"next", next.isValid() ? QVariant(toOleDate(next)) : QVariant()},
             {"exam", lab.date.isValid() ? QVariant(toOleDate(lab.date)) : QVariant()},
             {"cd4", lab.cd4 ? QVariant(*lab.cd4) : QVariant()},
             {"vl", lab.viralLoad ? QVariant(*lab.viralLoad) : QVariant()}});
        // Each drug line is written against the new visit key. A code missing from m_drugs gives
        // QHash's default value, 0, as the drug reference.
        for (const Line& l : lines)
            insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, "
                   "FdnPrescription) VALUES (:v, :d, :p)",
                   {{"v", key}, {"d", m_drugs.value(l.drug)}, {"p", l.prescription}});
        return key;
    }

    // A DNA PCR result recorded at a visit of a baby.
    qint64 pcr(qint64 baby, const QDate& day, bool positive)
    {
        // A baby's PCR is written as a visit with FdnHIVChild 1; the result code is 1 for positive
        // and 2 for negative, and the exam date is the visit's day.
        return insert("INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FddExamen, "
                      "FdnHIVChild, FdnHIVChildResult) VALUES (:p, :day, :exam, 1, :result)",
                      {{"p", baby},
                       {"day", toOleDate(day) + 0.25},
                       {"exam", toOleDate(day)},
                       {"result", positive ? 1 : 2}});
    }

    qint64 tb(qint64 patient, const QDate& from, const QDate& to = {}, int outcome = 99)
    {
        // The TB regime is the lowest reference of the KREG group. next() must run before value(0)
        // can be read.
        EngineStatement regime =
            m_db->prepare("SELECT MIN(FdxReference) FROM TbReference WHERE FdsGroup = 'KREG'");
        regime.next();
        return insert("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, "
                      "FddTreatmentFrom, FddTreatmentTo, FdnOutcome) VALUES (:p, :r, :from, "
                      ":to, :outcome)",
                      {{"p", patient},
                       {"r", regime.value(0)},
                       {"from", toOleDate(from)},
                       {"to", to.isValid() ? QVariant(toOleDate(to)) : QVariant()},
                       {"outcome", outcome}});
    }

    // A pregnancy admitted on `referred`; treatment 0 is cART, 97 none.
    qint64 pregnancy(qint64 mother, const QDate& referred, const QDate& issue = {},
                     int treatment = 97)
    {
        // A treatment day is written only when treatment is not 97. Babies born and alive share
        // the single :born parameter: 1 when an issue date is given, null otherwise.
        return insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy, FddIssue, "
                      "FdnTreatment, FddTreatment, FdnBabieBorn, FdnBabieAlive) VALUES (:p, "
                      ":referred, :issue, :t, :tDay, :born, :born)",
                      {{"p", mother},
                       {"referred", toOleDate(referred)},
                       {"issue", issue.isValid() ? QVariant(toOleDate(issue)) : QVariant()},
                       {"t", treatment},
                       {"tDay", treatment == 97 ? QVariant() : QVariant(toOleDate(referred))},
                       {"born", issue.isValid() ? QVariant(1) : QVariant()}});
    }

    // The baby row of a pregnancy; `patient` is the baby's own record (or, wrongly, the
    // mother's); arv 2 is nevirapine prophylaxis, 97 none.
    qint64 baby(qint64 pregnancy, qint64 patient, int arv = 2)
    {
        // Links a baby record to a pregnancy. Passing the mother's key as `patient` produces the
        // wrong link that the quality indicator looks for.
        return insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient, FdnARV) "
                      "VALUES (:g, :p, :arv)",
                      {{"g", pregnancy}, {"p", patient}, {"arv", arv}});
    }

private:
    // Prepares the SQL, binds every named parameter, executes it and returns lastInsertId. update
    // also goes through here and ignores that return value.
    qint64 insert(const char* sql, const EngineParams& params)
    {
        EngineStatement st = m_db->prepare(QString::fromLatin1(sql));
        for (const auto& [name, value] : params)
            st.bind(name, value);
        st.execute();
        return m_db->lastInsertId();
    }
    void update(const char* sql, qint64 patient, const QDate& day)
    {
        // Dead and transferred statements share this shape: the patient key goes in :p and the OLE
        // day in :day.
        insert(sql, {{"p", patient}, {"day", toOleDate(day)}});
    }

    // The open copy of the template, owned by this Clinic.
    std::unique_ptr<EngineDatabase> m_db;
    QHash<int, qint64> m_drugs;
};

} // namespace tenrod::test
