// The record rules of the data module: each refusal with its message, the boundary
// days, the visit's times of day, the identification confirmation of new records, the
// coded defaults of new records, and the birth date / estimated age exclusion.
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/recordrules.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <functional>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {

// Answers the identification confirmation with the queued texts (nothing = cancel).
class ScriptedNid : public INidConfirmation
{
public:
    // Records each mode it is asked with and hands out the queued answers in order. An empty queue
    // fails the test and answers as a cancel would.
    std::optional<QString> askIdentification(NidMode mode) override
    {
        asked.append(mode);
        if (answers.isEmpty()) {
            ADD_FAILURE() << "identification asked without a queued answer";
            return std::nullopt;
        }
        return answers.takeFirst();
    }
    // A std::nullopt entry plays a cancelled dialog, while an empty QString plays an accepted
    // dialog with nothing typed.
    QList<std::optional<QString>> answers;
    QList<NidMode> asked;
};

// Builds a QDateTime at the given whole hour, midnight by default. The fields are set with these
// values, and the stored visit times are compared against them.
QDateTime day(int y, int m, int d, int hour = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, 0));
}

// Gives the full text of a refusal warning: the rule's message, a blank line made of two CRLF
// pairs, then SCancelPost.
QString refusal(const QString& message)
{
    return message + QStringLiteral("\r\n\r\n") + SCancelPost;
}

using RecordChange = std::function<void(QueryDataset*)>;

// One rule check, with its trace name, the field changes made after the neutral reset, and the
// expected message text. The text has no refusal suffix; runCases adds it.
struct RuleCase
{
    const char* name;
    RecordChange setup;
    const char* message; // nullptr: accepted
};

// Sets a field by its name. A name the dataset does not know goes to FieldByName unchecked.
void set(QueryDataset* q, const char* field, const QVariant& value)
{
    q->FieldByName(QLatin1String(field))->setValue(value);
}

// Each test gets its own copy of a new file, holding one patient (KV-0001), one visit and one
// pregnancy, with the scripted dialogs and identification answers installed for the whole test.
class RecordRules : public ::testing::Test
{
protected:
    // Building a new file is slow: every test opens a copy of one built for the suite.
    static void SetUpTestSuite()
    {
        // These objects exist only to build the template file. The database is closed before each
        // SetUp copies the file.
        ScriptedDialogService quiet;
        LanguageModule translations;
        ClinicalDataModule module;
        templateFile = test::freshFolder(QStringLiteral("rules")) + "/template.tenrod";
        ASSERT_TRUE(module.DAODatabase()->CreateDatabaseFile(templateFile));
        module.DAODatabase()->Close();
    }

    // The visit is stored at 2020-03-10 plus 0.25 day, which is 06:00 in OLE date fractions. The
    // pregnancy is referred on 2020-01-05.
    void SetUp() override
    {
        // An empty name means the suite setup failed before building the template; the test stops
        // here instead of copying nothing.
        ASSERT_FALSE(templateFile.isEmpty());
        const QString file = test::freshFolder() + "/r.tenrod";
        ASSERT_TRUE(QFile::copy(templateFile, file));
        ASSERT_TRUE(data.DAODatabase()->OpenPath(file));
        db = data.DAODatabase()->EngineDatabase();
        patientKey = insert("INSERT INTO TbPatient (FdsId) VALUES ('KV-0001')");
        visitKey = insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                          "VALUES (:p, 0, :d)",
                          {{"p", patientKey}, {"d", toOleDate(QDate(2020, 3, 10)) + 0.25}});
        pregnancyKey = insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) "
                              "VALUES (:p, :d)",
                              {{"p", patientKey}, {"d", toOleDate(QDate(2020, 1, 5))}});
    }

    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        return db->lastInsertId();
    }

    // Returns the first column of the first row, or a null QVariant when the query gives no row.
    QVariant stored(const QString& sql, const EngineParams& params = {})
    {
        EngineStatement st = db->prepare(sql);
        for (const auto& p : params)
            st.bind(p.first, p.second);
        return st.next() ? st.value(0) : QVariant();
    }

    // Counts the rows of a table. The table name is pasted into the SQL, so only literal names are
    // passed.
    qint64 rows(const QString& table)
    {
        return stored("SELECT COUNT(*) FROM " + table).toLongLong();
    }

    // Posts the record, answering Yes to the dataset's own confirmation, and returns
    // the boxes shown after it.
    QList<ScriptedDialogService::Message> post(QueryDataset* q)
    {
        // Clears the recorded boxes and queues one Yes for the dataset's confirmation. A refused
        // post may end in SilentAbort; it is swallowed here so that the test can still check the
        // dataset's state and the boxes shown.
        dialogs.clear();
        dialogs.queueAnswer(MsgButton::Yes);
        try {
            q->Post();
        } catch (const SilentAbort&) {
        }
        // Every post is expected to show the confirmation first. The boxes after it are what the
        // rules and the identification check produced.
        EXPECT_FALSE(dialogs.messages.isEmpty());
        if (dialogs.messages.isEmpty())
            return {};
        EXPECT_EQ(dialogs.messages.first().kind, MsgKind::Confirmation);
        return dialogs.messages.mid(1);
    }

    // Runs each case on the record `q` is positioned on, from a neutral state set by
    // `reset`: a refusal shows its message and leaves the record being edited; an
    // accepted case is saved.
    void runCases(QueryDataset* q, const RecordChange& reset, const QList<RuleCase>& cases)
    {
        // Each case runs in order: Edit, reset, the case's changes, then Post. An accepted case is
        // saved, so the next case starts from saved values; that is why every case is reset first.
        // A refused case must show exactly one warning, stay in Edit, and is then cancelled.
        for (const RuleCase& c : cases) {
            SCOPED_TRACE(c.name);
            q->Edit();
            reset(q);
            c.setup(q);
            const auto boxes = post(q);
            if (!c.message) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
                EXPECT_EQ(q->State(), DatasetState::Browse);
                continue;
            }
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].kind, MsgKind::Warning);
            EXPECT_EQ(boxes[0].text, refusal(QString::fromUtf8(c.message)));
            EXPECT_EQ(q->State(), DatasetState::Edit);
            q->Cancel();
        }
    }

    // Opens the patient dataset and moves to the fixture patient, stopping the test if it cannot
    // find it.
    void openPatient()
    {
        data.QrPatient->Open();
        ASSERT_TRUE(data.QrPatient->Locate("FdxReference", {patientKey}));
    }

    void openVisit()
    {
        data.QrFollowUp->Open();
        ASSERT_TRUE(data.QrFollowUp->Locate("FdxReference", {visitKey}));
    }

    // Members are built in the order they are declared. The dialog service and languages exist
    // before the data module, and nidScope installs nid, which is already built, for the test's
    // lifetime. Because it is destroyed first, nid outlives its installation.
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    ScriptedNid nid;
    NidConfirmationScope nidScope{&nid};
    EngineDatabase* db = nullptr;
    qint64 patientKey = 0;
    qint64 visitKey = 0;
    qint64 pregnancyKey = 0;
    // Shared by every test of the suite and filled once by SetUpTestSuite; it stays empty if
    // building the template failed.
    static inline QString templateFile;
};

// Empties every date and the age, sets the HIV codes to 99, turns off the dead, transferred and
// decentralized flags, and sets the age unit to 3. The last test shows that a birth date also
// resets the unit to 3, so no field here trips the cross-field rules.
void neutralPatient(QueryDataset* q)
{
    for (const char* f : {"FddBirth", "FdnAge", "FddAgeDate", "FddHIV", "FddDead", "FddTransfered",
                          "FddDecentralized", "FdxReferenceDecentralizedLoc"})
        q->FieldByName(QLatin1String(f))->Clear();
    for (const char* f : {"FdnHIV", "FdnHIVTest", "FdnHIVDead"})
        set(q, f, 99);
    for (const char* f : {"FdbDead", "FdbTransfered", "FdbDecentralized"})
        set(q, f, false);
    set(q, "FdnAgeUnit", 3);
}

// Makes the record a type-0 visit on 2020-03-10 at midnight with no results, no discharge, coded
// fields at 99 and no mother-to-child programme, so each case adds only what it tests.
void neutralVisit(QueryDataset* q)
{
    set(q, "FdnType", 0);
    set(q, "FddVisit", day(2020, 3, 10));
    for (const char* f : {"FddDischarge", "FddExamen", "FddVisitNext", "FdnAlat", "FdrCreatinine",
                          "FdrHemoglobinemia", "FdnLymphocyte", "FdnLymphocyteCD4",
                          "FdrLymphocyteCD4TLC", "FdnHIVLoad", "FdnAmenorhea"})
        q->FieldByName(QLatin1String(f))->Clear();
    for (const char* f : {"FdnDischarge", "FdnHBsAg", "FdnCreatinineUnit", "FdnGlycosurie",
                          "FdnProteinurie", "FdnHIVChild", "FdnHIVChildResult", "FdnBreastFeeding"})
        set(q, f, 99);
    set(q, "FdbMTC", false);
}

// Sets the treatment code to 99 and empties the treatment date, delivery date and baby counts.
void neutralPregnancy(QueryDataset* q)
{
    set(q, "FdnTreatment", 99);
    for (const char* f : {"FddTreatment", "FddIssue", "FdnBabieBorn", "FdnBabieAlive"})
        q->FieldByName(QLatin1String(f))->Clear();
}

} // namespace

// Each patient rule must show its own message, and the boundaries are checked from both sides. For
// age, 99 with unit 2 passes and 100 refuses. For dates, the same day passes where the rule only
// forbids an earlier or later date. Two expected messages begin with a space, and that space is
// part of the text compared.
TEST_F(RecordRules, PatientRulesRefuseWithTheirMessages)
{
    openPatient();
    // Three consecutive days, so that before, same day and after can be set up with one day
    // between them.
    const QDateTime d1 = day(2020, 1, 1), d2 = day(2020, 1, 2), d3 = day(2020, 1, 3);
    // Birth, then the other dates: setting the birth date empties the age fields.
    const auto born = [](const QDateTime& when) {
        // Returns a change that only sets the birth date. Cases call it before their other fields,
        // because a birth date empties the age fields.
        return [when](QueryDataset* q) { set(q, "FddBirth", when); };
    };
    const QList<RuleCase> cases = {
        {"estimation date without age", [&](auto q) { set(q, "FddAgeDate", d1); },
         "Age is required."},
        {"100 months",
         [&](auto q) {
             set(q, "FdnAge", 100);
             set(q, "FdnAgeUnit", 2);
             set(q, "FddAgeDate", d1);
         },
         "Age is higher than 99 year old."},
        {"99 months",
         [&](auto q) {
             set(q, "FdnAge", 99);
             set(q, "FdnAgeUnit", 2);
             set(q, "FddAgeDate", d1);
         },
         nullptr},
        {"age without estimation date", [&](auto q) { set(q, "FdnAge", 30); },
         "Date of age estimation is required."},
        {"HIV status without test date",
         [&](auto q) {
             set(q, "FdnHIV", 1);
             set(q, "FdnHIVTest", 1);
         },
         " HIV status is specified but the date of HIV test is not specified."},
        {"test date without HIV status", [&](auto q) { set(q, "FddHIV", d1); },
         "The date of HIV test is specified but HIV status is not specified."},
        {"HIV status without test",
         [&](auto q) {
             set(q, "FdnHIV", 1);
             set(q, "FddHIV", d1);
         },
         " HIV status is specified but HIV test is not specified."},
        {"test without HIV status", [&](auto q) { set(q, "FdnHIVTest", 0); },
         "The HIV test is specified but HIV status is not specified."},
        {"date of death, not dead", [&](auto q) { set(q, "FddDead", d1); },
         "The date of death is specified but death is not specified."},
        {"dead without date", [&](auto q) { set(q, "FdbDead", true); },
         "The death is specified but the date of death is not specified."},
        {"death related to HIV, not dead", [&](auto q) { set(q, "FdnHIVDead", 1); },
         "Death related to HIV is specified but death is not specified."},
        {"transfer date, not transferred", [&](auto q) { set(q, "FddTransfered", d1); },
         "The date of transfert is specified but transfert is not specified."},
        {"transferred without date", [&](auto q) { set(q, "FdbTransfered", true); },
         "Transfert is specified but date of transfert is not specified."},
        {"decentralization date, not decentralized",
         [&](auto q) { set(q, "FddDecentralized", d1); },
         "The date of decentralization is specified but decentralized is not specified."},
        {"decentralized without date", [&](auto q) { set(q, "FdbDecentralized", true); },
         "Decentralized is specified but date of decentralization is not specified."},
        {"location, not decentralized", [&](auto q) { set(q, "FdxReferenceDecentralizedLoc", 1); },
         "The location of decentralization is specified but decentralization is not "
         "specified."},
        {"dead and transferred, dates valid",
         [&](auto q) {
             set(q, "FdbDead", true);
             set(q, "FddDead", d3);
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d2);
         },
         "Patient is transfered and deceased."},
        {"death before birth",
         [&](auto q) {
             // A birth on d2 with death on d1 puts the death one day before the birth.
             born(d2)(q);
             set(q, "FdbDead", true);
             set(q, "FddDead", d1);
         },
         "The date of death is anterior to the date of birth."},
        {"HIV test before birth",
         [&](auto q) {
             born(d2)(q);
             set(q, "FdnHIV", 1);
             set(q, "FdnHIVTest", 1);
             set(q, "FddHIV", d1);
         },
         "The date of HIV test is anterior to the date of birth."},
        {"transfer before birth",
         [&](auto q) {
             born(d2)(q);
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d1);
         },
         "The date of transfert is anterior to the date of birth."},
        {"decentralization before birth",
         [&](auto q) {
             born(d2)(q);
             set(q, "FdbDecentralized", true);
             set(q, "FddDecentralized", d1);
         },
         "The date of decentralization is anterior to the date of birth."},
        {"decentralization after death",
         [&](auto q) {
             set(q, "FdbDead", true);
             set(q, "FddDead", d1);
             set(q, "FdbDecentralized", true);
             set(q, "FddDecentralized", d2);
         },
         "The date of decentralization is posterior to the date of death."},
        {"decentralization on the day of death",
         [&](auto q) {
             set(q, "FdbDead", true);
             set(q, "FddDead", d1);
             set(q, "FdbDecentralized", true);
             set(q, "FddDecentralized", d1);
         },
         nullptr},
        {"transfer on the decentralization day",
         [&](auto q) {
             set(q, "FdbDecentralized", true);
             set(q, "FddDecentralized", d1);
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d1);
         },
         "The date of transfert is anterior or equal to the date of decentralization."},
        {"transfer after decentralization",
         [&](auto q) {
             set(q, "FdbDecentralized", true);
             set(q, "FddDecentralized", d1);
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d2);
         },
         nullptr},
        {"HIV test after transfer",
         [&](auto q) {
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d1);
             set(q, "FdnHIV", 1);
             set(q, "FdnHIVTest", 1);
             set(q, "FddHIV", d2);
         },
         "The date of HIV test is posterior to the date of transfert."},
        {"HIV test after death",
         [&](auto q) {
             set(q, "FdbDead", true);
             set(q, "FddDead", d1);
             set(q, "FdnHIV", 0);
             set(q, "FdnHIVTest", 0);
             set(q, "FddHIV", d2);
         },
         "The date of HIV test is posterior to the date of death."},
        {"test, death and transfer on the day of birth",
         [&](auto q) {
             // Test, transfer and birth on the same day are all accepted: these rules refuse only
             // a date strictly before the birth.
             born(d1)(q);
             set(q, "FdnHIV", 1);
             set(q, "FdnHIVTest", 1);
             set(q, "FddHIV", d1);
             set(q, "FdbTransfered", true);
             set(q, "FddTransfered", d1);
         },
         nullptr},
        {"death on the day of birth",
         [&](auto q) {
             born(d1)(q);
             set(q, "FdbDead", true);
             set(q, "FddDead", d1);
             set(q, "FdnHIVDead", 1);
         },
         nullptr},
    };
    // The neutral reset comes before each case, so a field left over from an accepted case cannot
    // decide the next one.
    runCases(data.QrPatient, neutralPatient, cases);
    EXPECT_TRUE(nid.asked.isEmpty()); // editing never asks
}

// A refused post must keep the typed values in the record and write nothing. The fixture's only
// patient never had an age, so its stored FdnAge stays NULL.
TEST_F(RecordRules, RefusedPatientKeepsItsValuesAndNothingIsWritten)
{
    openPatient();
    data.QrPatient->Edit();
    set(data.QrPatient, "FdnAge", 100);
    set(data.QrPatient, "FdnAgeUnit", 2);
    set(data.QrPatient, "FddAgeDate", day(2020, 1, 1));
    post(data.QrPatient);
    EXPECT_EQ(data.QrPatient->State(), DatasetState::Edit);
    EXPECT_EQ(data.QrPatient->FieldByName("FdnAge")->AsInteger(), 100);
    EXPECT_EQ(data.QrPatient->FieldByName("FdnAgeUnit")->AsInteger(), 2);
    EXPECT_TRUE(stored("SELECT FdnAge FROM TbPatient").isNull());
}

// Same scheme for visits. A blood test date may not be after the visit, or after the discharge for
// a hospital stay. The next appointment must be strictly after the visit or discharge, and it is
// refused when the discharge status is 2.
TEST_F(RecordRules, FollowUpRulesRefuseWithTheirMessages)
{
    openVisit();
    // Makes a type-1 stay from `in` to `out` with discharge status 0, so that only the dates vary
    // between cases.
    const auto hospital = [](QueryDataset* q, const QDateTime& in, const QDateTime& out) {
        set(q, "FdnType", 1);
        set(q, "FddVisit", in);
        set(q, "FddDischarge", out);
        set(q, "FdnDischarge", 0);
    };
    const QDateTime d10 = day(2020, 3, 10), d11 = day(2020, 3, 11), d12 = day(2020, 3, 12);
    const QList<RuleCase> cases = {
        {"child test without result", [&](auto q) { set(q, "FdnHIVChild", 1); },
         "HIV Test is specified but HIV Test Result is not specified."},
        {"child result without test", [&](auto q) { set(q, "FdnHIVChildResult", 1); },
         "HIV Test Result is specified but HIV Test is not specified."},
        {"glycosurie only, no test date", [&](auto q) { set(q, "FdnGlycosurie", 1); },
         "A result of biological test is specified but the date of test is not specified."},
        {"CD4 count, no test date", [&](auto q) { set(q, "FdnLymphocyteCD4", 350); },
         "A result of biological test is specified but the date of test is not specified."},
        {"viral load, no test date", [&](auto q) { set(q, "FdnHIVLoad", 0); },
         "A result of biological test is specified but the date of test is not specified."},
        {"test date without result", [&](auto q) { set(q, "FddExamen", d10); },
         "A date of test is specified without result of biological test."},
        {"glycosurie with test date",
         [&](auto q) {
             set(q, "FdnGlycosurie", 1);
             set(q, "FddExamen", d10);
         },
         nullptr},
        {"creatinine without unit",
         [&](auto q) {
             set(q, "FdrCreatinine", 80.0);
             set(q, "FddExamen", d10);
         },
         "A creatinine value is specified but the creatinine unit is not specified."},
        {"consultation, blood test after the visit",
         [&](auto q) {
             set(q, "FdnHBsAg", 1);
             set(q, "FddExamen", d11);
         },
         "The date of blood test is posterior to the date of visit."},
        {"hospitalisation without discharge date",
         [&](auto q) {
             set(q, "FdnType", 1);
             set(q, "FdnDischarge", 0);
         },
         "The date of discharge is not specified."},
        {"hospitalisation, blood test after discharge",
         [&](auto q) {
             // The discharge is on d11 and the test on d12, one day after it.
             hospital(q, d10, d11);
             set(q, "FdnHBsAg", 1);
             set(q, "FddExamen", d12);
         },
         "The date of blood test is posterior to the date of discharge."},
        {"hospitalisation, blood test during the stay",
         [&](auto q) {
             // A test on d11 falls inside a stay from d10 to d12 and is accepted.
             hospital(q, d10, d12);
             set(q, "FdnHBsAg", 1);
             set(q, "FddExamen", d11);
         },
         nullptr},
        {"discharge the day before admission", [&](auto q) { hospital(q, d11, d10); },
         "The date of discharge is anterior to the date of visit."},
        {"admission and discharge on the same day", [&](auto q) { hospital(q, d10, d10); },
         nullptr},
        {"breast feeding outside the programme", [&](auto q) { set(q, "FdnBreastFeeding", 1); },
         "BreastFeeding is specified but mother to child program is not specified."},
        {"breast feeding in the programme",
         [&](auto q) {
             set(q, "FdbMTC", true);
             set(q, "FdnBreastFeeding", 1);
             set(q, "FdnAmenorhea", 20);
         },
         nullptr},
        {"gestation age outside the programme", [&](auto q) { set(q, "FdnAmenorhea", 20); },
         "Gestation age is specified but mother to child program age is not specified."},
        {"next appointment on the visit day", [&](auto q) { set(q, "FddVisitNext", d10); },
         "The date of next appointment is anterior to the date of visit."},
        {"next appointment the day after", [&](auto q) { set(q, "FddVisitNext", d11); }, nullptr},
        {"next appointment on the discharge day",
         [&](auto q) {
             // A next appointment on the discharge day is refused, just as one on the visit day
             // is.
             hospital(q, d10, d12);
             set(q, "FddVisitNext", d12);
         },
         "The date of next appointment is anterior to the date of discharge."},
        {"next appointment for a patient who died",
         [&](auto q) {
             // The same stay with discharge status 2: the refusal then says the patient is
             // deceased, even though the appointment falls after the discharge.
             hospital(q, d10, d11);
             set(q, "FdnDischarge", 2);
             set(q, "FddVisitNext", d12);
         },
         "The date of next appointment is specified but the patient is deceased."},
    };
    runCases(data.QrFollowUp, neutralVisit, cases);
    EXPECT_TRUE(nid.asked.isEmpty());
}

// Checks that posting replaces the typed time of day with a fixed one by visit type. This happens
// before the rules are checked, so a refused record already shows the new times, while the file
// keeps its old ones.
TEST_F(RecordRules, VisitsAreStoredAtTheirTimeOfDay)
{
    openVisit();
    QueryDataset* q = data.QrFollowUp;
    const auto storedVisit = [&](const char* column) {
        return stored(QStringLiteral("SELECT %1 FROM TbFollowUp WHERE FdxReference = :k")
                          .arg(QLatin1String(column)),
                      {{"k", visitKey}});
    };

    // A consultation loses its discharge date and status and is stored at 06:00.
    q->Edit();
    neutralVisit(q);
    set(q, "FddVisit", day(2020, 3, 10, 15));
    set(q, "FddDischarge", day(2020, 3, 12));
    set(q, "FdnDischarge", 1);
    // The consultation typed at 15:00 is stored at 06:00, and its typed discharge date and status
    // become NULL and 99.
    EXPECT_TRUE(post(q).isEmpty());
    EXPECT_EQ(storedVisit("FddVisit").toDateTime(), day(2020, 3, 10, 6));
    EXPECT_TRUE(storedVisit("FddDischarge").isNull());
    EXPECT_EQ(storedVisit("FdnDischarge").toInt(), 99);

    // A hospitalisation from 12:00 to 18:00, whatever time was typed.
    q->Edit();
    set(q, "FdnType", 1);
    set(q, "FddDischarge", day(2020, 3, 10, 3));
    set(q, "FdnDischarge", 0);
    // A type-1 stay on one day is stored from 12:00 to 18:00; the discharge typed at 03:00 keeps
    // its date and only changes hour.
    EXPECT_TRUE(post(q).isEmpty());
    EXPECT_EQ(storedVisit("FddVisit").toDateTime(), day(2020, 3, 10, 12));
    EXPECT_EQ(storedVisit("FddDischarge").toDateTime(), day(2020, 3, 10, 18));

    // Refused after the times were set: the record shows them, nothing is written.
    q->Edit();
    set(q, "FdnType", 0);
    set(q, "FddVisit", day(2020, 3, 20));
    set(q, "FdnDischarge", 3);
    set(q, "FddVisitNext", day(2020, 3, 20));
    // The change back to type 0 on 2020-03-20 is refused because the next appointment falls on the
    // visit day. The record already shows 06:00 with no discharge, while the file still holds the
    // 12:00 from before.
    const auto boxes = post(q);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text,
              refusal("The date of next appointment is anterior to the date of visit."));
    EXPECT_EQ(q->State(), DatasetState::Edit);
    EXPECT_EQ(q->FieldByName("FddVisit")->AsDateTime(), day(2020, 3, 20, 6));
    EXPECT_TRUE(q->FieldByName("FddDischarge")->IsNull());
    EXPECT_EQ(q->FieldByName("FdnDischarge")->AsInteger(), 99);
    EXPECT_EQ(storedVisit("FddVisit").toDateTime(), day(2020, 3, 10, 12));
    // Cancel discards the refused edit, so the dataset is left in Browse for the fixture teardown.
    q->Cancel();
}

// Per these cases, treatment codes 99 and 97 count as no treatment while 98 counts as one. Once
// there is a delivery date, both baby counts are required, and born may not be less than alive,
// even without a delivery date.
TEST_F(RecordRules, PregnancyRulesRefuseWithTheirMessages)
{
    data.QrPregnancy->Open();
    ASSERT_TRUE(data.QrPregnancy->Locate("FdxReference", {pregnancyKey}));
    const QDateTime d1 = day(2020, 6, 1);
    const QList<RuleCase> cases = {
        {"treatment without date", [&](auto q) { set(q, "FdnTreatment", 1); },
         "Treatment is specified but Date of Treatment is not specified."},
        {"date without treatment (99)", [&](auto q) { set(q, "FddTreatment", d1); },
         "Date of Treatment is specified but Treatment is not specified."},
        {"date without treatment (97)",
         [&](auto q) {
             set(q, "FdnTreatment", 97);
             set(q, "FddTreatment", d1);
         },
         "Date of Treatment is specified but Treatment is not specified."},
        {"treatment with date",
         [&](auto q) {
             set(q, "FdnTreatment", 98);
             set(q, "FddTreatment", d1);
         },
         nullptr},
        {"delivery without numbers", [&](auto q) { set(q, "FddIssue", d1); },
         "The number of babies alive or dead is required."},
        {"delivery without babies alive",
         [&](auto q) {
             set(q, "FddIssue", d1);
             set(q, "FdnBabieBorn", 1);
         },
         "The number of babies alive or dead is required."},
        {"1 born, 2 alive",
         [&](auto q) {
             set(q, "FddIssue", d1);
             set(q, "FdnBabieBorn", 1);
             set(q, "FdnBabieAlive", 2);
         },
         "The number of babies born is inferior to the number of babies alive."},
        {"alive without born, no delivery", [&](auto q) { set(q, "FdnBabieAlive", 1); },
         "The number of babies born is inferior to the number of babies alive."},
        {"2 born, 1 alive",
         [&](auto q) {
             set(q, "FddIssue", d1);
             set(q, "FdnBabieBorn", 2);
             set(q, "FdnBabieAlive", 1);
         },
         nullptr},
    };
    runCases(data.QrPregnancy, neutralPregnancy, cases);
}

// A new visit starts with fourteen coded fields at 99, type 0 and the programme flag off. Only the
// new visit asks for the identification number.
TEST_F(RecordRules, NewRecordsTakeCodedDefaultsAndOnlyPatientsAndVisitsAreConfirmed)
{
    data.QrFollowUp->Open();
    data.QrFollowUp->Insert();
    for (const char* f :
         {"FdnVisit", "FdnDischarge", "FdnHBsAg", "FdnCreatinineUnit", "FdnGlycosurie",
          "FdnProteinurie", "FdnHIVChild", "FdnHIVChildResult", "FdnAFBCulture", "FdnTB",
          "FdnCDCClinical", "FdnCDCBiological", "FdnPediatric", "FdnBreastFeeding"})
        EXPECT_EQ(data.QrFollowUp->FieldByName(QLatin1String(f))->Value(), QVariant(99)) << f;
    EXPECT_EQ(data.QrFollowUp->FieldByName("FdnType")->AsInteger(), 0);
    EXPECT_FALSE(data.QrFollowUp->FieldByName("FdbMTC")->AsBoolean());
    // A new visit with its tests untouched is saved once the number is typed again.
    set(data.QrFollowUp, "FdxReferencePatient", patientKey);
    set(data.QrFollowUp, "FddVisit", day(2021, 2, 1));
    // The visit is saved only when the typed number matches its patient's; here that is the
    // fixture patient KV-0001.
    nid.answers = {QStringLiteral("KV-0001")};
    EXPECT_TRUE(post(data.QrFollowUp).isEmpty());
    EXPECT_EQ(data.QrFollowUp->State(), DatasetState::Browse);
    EXPECT_EQ(nid.asked, QList<NidMode>{NidMode::FollowUp});
    // Two rows: the fixture visit and the new one.
    EXPECT_EQ(rows("TbFollowUp"), 2);

    // Pregnancies and tuberculosis episodes are saved without the confirmation.
    data.QrPregnancy->Open();
    data.QrPregnancy->Insert();
    EXPECT_EQ(data.QrPregnancy->FieldByName("FdnTreatment")->AsInteger(), 99);
    set(data.QrPregnancy, "FdxReferencePatient", patientKey);
    set(data.QrPregnancy, "FddReferredBy", day(2021, 1, 1));
    EXPECT_TRUE(post(data.QrPregnancy).isEmpty());
    EXPECT_EQ(rows("TbPregnancy"), 2);

    // The regimen dataset provides a key for the tuberculosis episode, and the test stops if the
    // file has none.
    data.QrRegime->Open();
    ASSERT_FALSE(data.QrRegime->IsEmpty());
    data.QrFollowUpTb->Open();
    data.QrFollowUpTb->Insert();
    EXPECT_EQ(data.QrFollowUpTb->FieldByName("FdnOutcome")->AsInteger(), 99);
    set(data.QrFollowUpTb, "FdxReferencePatient", patientKey);
    set(data.QrFollowUpTb, "FdxReferenceRegime",
        data.QrRegime->FieldByName("FdxReference")->AsInteger());
    set(data.QrFollowUpTb, "FddTreatmentFrom", day(2021, 1, 1));
    EXPECT_TRUE(post(data.QrFollowUpTb).isEmpty());
    EXPECT_EQ(rows("TbFollowUpTb"), 1);
    // The single question is the visit's; the pregnancy and the TB episode asked nothing.
    EXPECT_EQ(nid.asked.size(), 1);
}

// The typed number must match the new patient's FdsId exactly, including letter case and trailing
// blanks. Each refusal leaves the record in Insert with its value and writes nothing.
TEST_F(RecordRules, NewPatientIsSavedOnlyWithItsNumberTypedExactly)
{
    openPatient();
    QueryDataset* q = data.QrPatient;
    q->Insert();
    set(q, "FdsId", QStringLiteral("Kv-0002"));

    struct Attempt
    {
        std::optional<QString> typed;
        bool warned;
    };
    // A typed but different text, or an empty one, shows one OK-only warning. A cancel shows no
    // box at all.
    const QList<Attempt> refused = {
        {QStringLiteral("KV-0002"), true},  // another letter case
        {QStringLiteral("Kv-0002 "), true}, // a trailing blank
        {QString(), true},                  // nothing typed
        {std::nullopt, false},              // cancelled: no further box
    };
    for (const Attempt& a : refused) {
        // Labels each attempt with the text typed, or <cancel> when the dialog was cancelled.
        SCOPED_TRACE(a.typed.value_or(QStringLiteral("<cancel>")).toStdString());
        nid.answers = {a.typed};
        const auto boxes = post(q);
        if (a.warned) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].kind, MsgKind::Warning);
            EXPECT_EQ(boxes[0].buttons, OkOnly);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8("N° Identification Cohort is different."));
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
        EXPECT_EQ(q->State(), DatasetState::Insert);
        EXPECT_EQ(q->FieldByName("FdsId")->AsString(), "Kv-0002");
        EXPECT_EQ(rows("TbPatient"), 1);
    }

    // The exact text, including its lowercase v, saves the patient as the second row.
    nid.answers = {QStringLiteral("Kv-0002")};
    EXPECT_TRUE(post(q).isEmpty());
    EXPECT_EQ(q->State(), DatasetState::Browse);
    EXPECT_EQ(rows("TbPatient"), 2);
    // One question per refused attempt plus the one that succeeded (4 + 1 = 5), and all of them in
    // Patient mode.
    EXPECT_EQ(nid.asked.size(), refused.size() + 1);
    EXPECT_TRUE(nid.asked.size() > 0 && nid.asked.count(NidMode::Patient) == nid.asked.size());

    // Editing the saved patient asks nothing.
    nid.asked.clear();
    // After the save, the record is an existing patient, so an edit posts without asking.
    q->Edit();
    set(q, "FdsIdOther", QStringLiteral("FID-9"));
    EXPECT_TRUE(post(q).isEmpty());
    EXPECT_TRUE(nid.asked.isEmpty());
}

// A new visit compares the typed text with FdsReferencePatient, the number shown for the patient
// it points to. A match that differs only in letter case is refused.
TEST_F(RecordRules, NewVisitComparesWithThePatientNumberShownOnIt)
{
    data.QrFollowUp->Open();
    data.QrFollowUp->Insert();
    set(data.QrFollowUp, "FdxReferencePatient", patientKey);
    set(data.QrFollowUp, "FddVisit", day(2021, 2, 1));
    ASSERT_EQ(data.QrFollowUp->FieldByName("FdsReferencePatient")->AsString(), "KV-0001");
    nid.answers = {QStringLiteral("kv-0001")};
    const auto boxes = post(data.QrFollowUp);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("N° Identification Cohort is different."));
    EXPECT_EQ(data.QrFollowUp->State(), DatasetState::Insert);
    // The times of day were set before the confirmation.
    EXPECT_EQ(data.QrFollowUp->FieldByName("FddVisit")->AsDateTime(), day(2021, 2, 1, 6));
    EXPECT_EQ(rows("TbFollowUp"), 1);
}

// Calls the check directly, and the three queued answers are used in order. An empty text confirms
// the new record while its FdsId is still empty. After FdsId becomes "x", an empty text is refused
// with one box, and "x" is then accepted.
TEST_F(RecordRules, EmptyTypedTextConfirmsOnlyAnEmptyIdentification)
{
    openPatient();
    data.QrPatient->Insert();
    nid.answers = {QString(), QString(), QStringLiteral("x")};
    EXPECT_TRUE(ConfirmIdentification(data, NidMode::Patient));
    set(data.QrPatient, "FdsId", QStringLiteral("x"));
    dialogs.clear();
    EXPECT_FALSE(ConfirmIdentification(data, NidMode::Patient));
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(ConfirmIdentification(data, NidMode::Patient));
    data.QrPatient->Cancel();
}

// With no confirmation dialog installed for this test, a new record is refused with its own
// message and is not written. Edits to existing records are still saved.
TEST_F(RecordRules, WithoutConfirmationInstalledNewRecordsAreRefused)
{
    NidConfirmationScope none(nullptr);
    openPatient();
    data.QrPatient->Insert();
    set(data.QrPatient, "FdsId", QStringLiteral("KV-0003"));
    const auto boxes = post(data.QrPatient);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, MsgKind::Warning);
    EXPECT_EQ(boxes[0].text,
              refusal("The identification number cannot be confirmed: no confirmation dialog is "
                      "available, so the new record is not saved."));
    EXPECT_EQ(data.QrPatient->State(), DatasetState::Insert);
    EXPECT_EQ(rows("TbPatient"), 1);
    // Edits need no confirmation.
    data.QrPatient->Cancel();
    ASSERT_TRUE(data.QrPatient->Locate("FdxReference", {patientKey}));
    data.QrPatient->Edit();
    set(data.QrPatient, "FdsIdOther", QStringLiteral("FID-1"));
    EXPECT_TRUE(post(data.QrPatient).isEmpty());
    EXPECT_EQ(stored("SELECT FdsIdOther FROM TbPatient").toString(), "FID-1");
}

// A birth date and an estimated age exclude each other. Each field's change handler clears the
// other fields, and the handlers must not set each other off.
TEST_F(RecordRules, BirthDateAndEstimatedAgeExcludeEachOther)
{
    openPatient();
    QueryDataset* q = data.QrPatient;
    Field* birth = data.QrPatientFddBirth;
    Field* age = data.QrPatientFdnAge;
    Field* unit = data.QrPatientFdnAgeUnit;
    Field* ageDate = data.QrPatientFddAgeDate;
    q->Edit();
    age->setValue(30);
    unit->setValue(2);
    ageDate->setValue(day(2019, 5, 1));

    // The unit is reset before the age is emptied: the age handler must stay quiet.
    birth->setValue(day(1990, 1, 1));
    EXPECT_EQ(birth->AsDateTime(), day(1990, 1, 1));
    EXPECT_TRUE(age->IsNull());
    EXPECT_TRUE(ageDate->IsNull());
    EXPECT_EQ(unit->AsInteger(), 3);

    // Unit and estimation date without an age leave the birth date.
    unit->setValue(1);
    ageDate->setValue(day(2019, 5, 1));
    EXPECT_FALSE(birth->IsNull());

    // An age empties the birth date and nothing else.
    age->setValue(5);
    EXPECT_TRUE(birth->IsNull());
    EXPECT_EQ(age->AsInteger(), 5);
    EXPECT_EQ(unit->AsInteger(), 1);
    EXPECT_EQ(ageDate->AsDateTime(), day(2019, 5, 1));

    // Emptying the birth date changes nothing else.
    birth->setValue(day(1990, 1, 1));
    unit->setValue(2);
    birth->Clear();
    EXPECT_EQ(unit->AsInteger(), 2);
    EXPECT_FALSE(birth->ReadOnly());
    EXPECT_FALSE(age->ReadOnly());

    // A step that fails still makes the trigger writable again.
    unit->setReadOnly(true);
    EXPECT_ANY_THROW(birth->setValue(day(1991, 1, 1)));
    unit->setReadOnly(false);
    EXPECT_FALSE(birth->ReadOnly());
    // Cancel drops every value set above, so nothing from this test reaches the file.
    q->Cancel();
}
