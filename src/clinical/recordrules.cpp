// The record rules of the clinical data module: checks before a patient, a visit or a
// pregnancy is saved, the visit's times of day, the identification confirmation of a
// new record, and the birth date / estimated age exclusion.
#include "clinical/recordrules.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"

#include <QDateTime>

namespace tenrod {

namespace {

// Reads the record a handler checks; every value is read on the current record.
class Record
{
public:
    // Only borrows the dataset, and each accessor reads the dataset's current record at the time
    // of the call, so a value set earlier in a handler is seen as set.
    explicit Record(QueryDataset* dataSet) : m_dataSet(dataSet) {}

    // Looked up by name on each call; no field pointer is kept between calls.
    Field* field(const char* name) const { return m_dataSet->FieldByName(QLatin1String(name)); }
    bool present(const char* name) const { return !field(name)->IsNull(); }
    bool empty(const char* name) const { return field(name)->IsNull(); }
    // An empty code reads as a value other than any given one.
    bool is(const char* name, qint64 value) const
    {
        Field* f = field(name);
        // With FdnHIV null, is("FdnHIV", 99) is false and isNot("FdnHIV", 99) is true, so a rule
        // written with isNot treats a missing code like a given one.
        return !f->IsNull() && f->AsInteger() == value;
    }
    bool isNot(const char* name, qint64 value) const { return !is(name, value); }
    bool yes(const char* name) const
    {
        Field* f = field(name);
        // A null flag reads as false, so !yes() holds for it.
        return !f->IsNull() && f->AsBoolean();
    }
    qint64 count(const char* name) const
    {
        Field* f = field(name);
        // A null count reads as 0: with FdnBabieBorn null and FdnBabieAlive 1, the pregnancy rule
        // 0 < 1 refuses the save.
        return f->IsNull() ? 0 : f->AsInteger();
    }
    // Date comparisons hold only when both dates are given.
    bool later(const char* a, const char* b) const
    {
        // Compared as date-times, so the times of day set in the visit handler count. With FddDead
        // null, later("FddBirth", "FddDead") is false and the rule that uses it passes.
        return present(a) && present(b) && field(a)->AsDateTime() > field(b)->AsDateTime();
    }
    // The same comparison with its arguments swapped, so it is also false when either date is
    // null.
    bool earlier(const char* a, const char* b) const { return later(b, a); }
    bool laterOrEqual(const char* a, const char* b) const
    {
        return present(a) && present(b) && field(a)->AsDateTime() >= field(b)->AsDateTime();
    }
    // Only a new record is in Insert state, so the identification is asked once, when the record
    // is first saved, and not on later edits.
    bool inserting() const { return m_dataSet->State() == DatasetState::Insert; }

private:
    QueryDataset* m_dataSet;
};

// Each rule in the handlers below is one call, its condition stating the broken case rather than
// the valid one, and the rules run in the order written.
void refuseIf(bool broken, const QString& message)
{
    if (broken)
        RefusePost(message);
}

QString fixed(const char* text)
{
    // These messages are given as literal text instead of through the language module.
    return QString::fromUtf8(text);
}

// The day of a date (its time dropped) at the given hour.
QDateTime atHour(const QDateTime& value, int hour)
{
    // A visit entered at 15:30 and stored with hour 12 becomes 12:00 of the same day; the minutes
    // are dropped as well.
    return calendarDateTime(value.date(), QTime(hour, 0));
}

// Runs `step` with `guard` read-only, making it writable again whatever happens.
template <typename F> void withReadOnly(Field* guard, F&& step)
{
    const bool was = guard->ReadOnly();
    // The read-only flag is what the other change handler tests to know that this one is changing
    // fields, so it is set for the whole step and then put back to its previous value rather than
    // to false.
    guard->setReadOnly(true);
    try {
        step();
    } catch (...) {
        guard->setReadOnly(was);
        throw;
    }
    guard->setReadOnly(was);
}

} // namespace

namespace clinical {

bool ConfirmIdentification(ClinicalDataModule& data, NidMode mode)
{
    INidConfirmation* confirmation = nidConfirmation();
    // Never saved unconfirmed, even where no interface is there to ask.
    if (!confirmation)
        RefusePost(data.Language()->text(QStringLiteral("NidConfirmationMissing")));
    // An empty optional is a cancel: false with no message, unlike a mismatch.
    const std::optional<QString> typed = confirmation->askIdentification(mode);
    if (!typed)
        return false;
    const QString expected =
        mode == NidMode::FollowUp
            ? data.QrFollowUp->FieldByName(QStringLiteral("FdsReferencePatient"))->AsString()
            : data.QrPatient->FieldByName(QStringLiteral("FdsId"))->AsString();
    // Compared exactly, with no trimming or case folding: an identification typed with an extra
    // blank counts as different.
    if (*typed != expected) {
        showMessage(MsgKind::Warning, fixed(kNidDifferent), OkOnly);
        return false;
    }
    return true;
}

} // namespace clinical

void ClinicalDataModule::attachRecordRules()
{
    QrPatient->BeforePost = [this](QueryDataset* q) { QrPatientBeforePost(q); };
    QrFollowUp->BeforePost = [this](QueryDataset* q) { QrFollowUpBeforePost(q); };
    QrPregnancy->BeforePost = [this](QueryDataset* q) { QrPregnancyBeforePost(q); };
    QrFollowUpTb->BeforePost = [this](QueryDataset* q) { QrFollowUpTbBeforePost(q); };
    QrPatientFddBirth->OnChange = [this](Field* f) { QrPatientFddBirthChange(f); };
    // One handler serves the age, its unit and the age date, so a change to any of the three
    // clears the birth date.
    const auto ageChange = [this](Field* f) { QrPatientFdnAgeChange(f); };
    QrPatientFdnAge->OnChange = ageChange;
    QrPatientFdnAgeUnit->OnChange = ageChange;
    QrPatientFddAgeDate->OnChange = ageChange;
}

void ClinicalDataModule::QrPatientBeforePost(QueryDataset* dataSet)
{
    const Record r(dataSet);
    const auto text = [this](const char* name) { return Language()->text(QLatin1String(name)); };
    // These three rules make the age and the date it was estimated at go together, the age being
    // at most 99.
    refuseIf(r.empty("FdnAge") && r.present("FddAgeDate"), text("IDS_254"));
    refuseIf(r.present("FdnAge") && r.field("FdnAge")->AsInteger() > 99, text("IDS_255"));
    refuseIf(r.present("FdnAge") && r.empty("FddAgeDate"), text("IDS_256"));
    // The HIV status and its date go together in the same way as the age pair: a status other than
    // 99 needs a date, and 99 forbids one.
    refuseIf(r.isNot("FdnHIV", 99) && r.empty("FddHIV"), SValidate31);
    refuseIf(r.is("FdnHIV", 99) && r.present("FddHIV"), SValidate32);
    refuseIf(r.isNot("FdnHIV", 99) && r.is("FdnHIVTest", 99), SValidate315);
    refuseIf(r.is("FdnHIV", 99) && r.isNot("FdnHIVTest", 99), SValidate325);
    refuseIf(!r.yes("FdbDead") && r.present("FddDead"), SValidate34);
    refuseIf(r.yes("FdbDead") && r.empty("FddDead"), SValidate59);
    refuseIf(!r.yes("FdbDead") && r.isNot("FdnHIVDead", 99), SValidate36);
    refuseIf(!r.yes("FdbTransfered") && r.present("FddTransfered"), SValidate61);
    refuseIf(r.yes("FdbTransfered") && r.empty("FddTransfered"), SValidate62);
    refuseIf(!r.yes("FdbDecentralized") && r.present("FddDecentralized"), SValidate67);
    refuseIf(r.yes("FdbDecentralized") && r.empty("FddDecentralized"), SValidate68);
    refuseIf(!r.yes("FdbDecentralized") && r.present("FdxReferenceDecentralizedLoc"), SValidate69);
    // A patient cannot be both dead and transferred; the date rules that follow hold only when
    // both dates are given.
    refuseIf(r.yes("FdbDead") && r.yes("FdbTransfered"), SValidate65);
    refuseIf(r.later("FddBirth", "FddDead"), SValidate37);
    refuseIf(r.later("FddBirth", "FddHIV"), SValidate39);
    refuseIf(r.later("FddBirth", "FddTransfered"), SValidate63);
    refuseIf(r.later("FddBirth", "FddDecentralized"), SValidate71);
    refuseIf(r.earlier("FddDead", "FddDecentralized"), SValidate72);
    refuseIf(r.laterOrEqual("FddDecentralized", "FddTransfered"),
             fixed("The date of transfert is anterior or equal to the date of decentralization."));
    refuseIf(r.earlier("FddTransfered", "FddHIV"), SValidate64);
    refuseIf(r.earlier("FddDead", "FddHIV"), SValidate40);

    // Asked after every rule has passed, so the user is not asked for the identification of a
    // record that would be refused anyway.
    if (r.inserting() && !tenrod::clinical::ConfirmIdentification(*this, tenrod::NidMode::Patient))
        tenrod::Abort();
}

void ClinicalDataModule::QrFollowUpBeforePost(QueryDataset* dataSet)
{
    const Record r(dataSet);
    refuseIf(r.isNot("FdnHIVChild", 99) && r.is("FdnHIVChildResult", 99),
             fixed("HIV Test is specified but HIV Test Result is not specified."));
    refuseIf(r.is("FdnHIVChild", 99) && r.isNot("FdnHIVChildResult", 99),
             fixed("HIV Test Result is specified but HIV Test is not specified."));
    // Any one biological result, a present value or a code other than 99, makes the examination
    // date required.
    const bool result = r.present("FdnAlat") || r.present("FdrCreatinine") ||
                        r.present("FdrHemoglobinemia") || r.present("FdnLymphocyte") ||
                        r.present("FdnLymphocyteCD4") || r.present("FdrLymphocyteCD4TLC") ||
                        r.present("FdnHIVLoad") || r.isNot("FdnHBsAg", 99) ||
                        r.isNot("FdnHIVChildResult", 99) || r.isNot("FdnGlycosurie", 99) ||
                        r.isNot("FdnProteinurie", 99);
    refuseIf(result && r.empty("FddExamen"), SValidate42);
    refuseIf(!result && r.present("FddExamen"),
             fixed("A date of test is specified without result of biological test."));
    refuseIf(r.present("FdrCreatinine") && r.is("FdnCreatinineUnit", 99),
             fixed("A creatinine value is specified but the creatinine unit is not specified."));
    refuseIf(r.is("FdnType", 0) && r.later("FddExamen", "FddVisit"), SValidate57);
    refuseIf(r.is("FdnType", 1) && r.empty("FddDischarge"), SValidate43);
    refuseIf(r.is("FdnType", 1) && r.later("FddExamen", "FddDischarge"), SValidate58);

    // Visits are stored at a time of day telling their kind: a consultation at 06:00
    // (and it has no discharge), a hospitalisation from 12:00 to 18:00. The next
    // appointment, a plain day, therefore falls before a visit on the same day.
    Field* visit = r.field("FddVisit");
    Field* discharge = r.field("FddDischarge");
    // A null FdnType takes this branch, since isNot reads null as a code other than 0.
    if (r.isNot("FdnType", 0)) {
        if (!visit->IsNull())
            visit->setAsDateTime(atHour(visit->AsDateTime(), 12));
        if (!discharge->IsNull())
            discharge->setAsDateTime(atHour(discharge->AsDateTime(), 18));
    } else {
        if (!visit->IsNull())
            visit->setAsDateTime(atHour(visit->AsDateTime(), 6));
        // A consultation has no discharge: its date is cleared and its code set to 99, which also
        // keeps the FdnDischarge rule below from tripping.
        discharge->Clear();
        r.field("FdnDischarge")->setAsInteger(99);
    }

    // Checked after the hours are set: a same-day hospitalisation has its visit at 12:00 and its
    // discharge at 18:00, so it is not refused.
    refuseIf(r.earlier("FddDischarge", "FddVisit"), SValidate45);
    refuseIf(!r.yes("FdbMTC") && r.isNot("FdnBreastFeeding", 99), SValidate51);
    refuseIf(!r.yes("FdbMTC") && r.present("FdnAmenorhea"), SValidate52);
    refuseIf(r.earlier("FddVisitNext", "FddVisit"), SValidate53);
    // The discharge date is stored at 18:00, so a next appointment on the day of discharge is
    // refused here.
    refuseIf(r.earlier("FddVisitNext", "FddDischarge"), SValidate54);
    refuseIf(r.is("FdnDischarge", 2) && r.present("FddVisitNext"), SValidate56);

    if (r.inserting() && !tenrod::clinical::ConfirmIdentification(*this, tenrod::NidMode::FollowUp))
        tenrod::Abort();
}

void ClinicalDataModule::QrPregnancyBeforePost(QueryDataset* dataSet)
{
    const Record r(dataSet);
    // A null FdnTreatment counts as treated, so it then needs a treatment date.
    const bool treated = r.isNot("FdnTreatment", 99) && r.isNot("FdnTreatment", 97);
    refuseIf(treated && r.empty("FddTreatment"),
             fixed("Treatment is specified but Date of Treatment is not specified."));
    refuseIf(!treated && r.present("FddTreatment"),
             fixed("Date of Treatment is specified but Treatment is not specified."));
    // Once a delivery date is given, both counts are required, even when they are zero.
    refuseIf(r.present("FddIssue") && (r.empty("FdnBabieBorn") || r.empty("FdnBabieAlive")),
             fixed("The number of babies alive or dead is required."));
    refuseIf(r.count("FdnBabieBorn") < r.count("FdnBabieAlive"), SValidate55);
}

void ClinicalDataModule::QrFollowUpTbBeforePost(QueryDataset*)
{
    // No rule on a tuberculosis episode: its dates are checked by their domain only.
}

void ClinicalDataModule::QrPatientFddBirthChange(Field*)
{
    // The other handler is changing the birth date.
    if (QrPatientFdnAge->ReadOnly() || QrPatientFddBirth->IsNull())
        return;
    // Setting the birth date resets the unit to 3 and clears the estimate. The birth field stays
    // read-only meanwhile, so the age handler, fired by these changes, returns at once.
    withReadOnly(QrPatientFddBirth, [this] {
        QrPatientFdnAgeUnit->setAsInteger(3);
        QrPatientFdnAge->Clear();
        QrPatientFddAgeDate->Clear();
    });
}

void ClinicalDataModule::QrPatientFdnAgeChange(Field*)
{
    // The other handler is changing the age fields.
    if (QrPatientFddBirth->ReadOnly() || QrPatientFdnAge->IsNull())
        return;
    // Only the birth date is cleared; the age field is the guard that makes the birth handler
    // return when this change fires it.
    withReadOnly(QrPatientFdnAge, [this] { QrPatientFddBirth->Clear(); });
}

} // namespace tenrod
