// The search-parameter sentence (ParamText) of the query datasets and the read-only
// dataset over a stored query of the file (StoredQueryDataset).
#include "data/datatest.h"
#include "data/storedquerydataset.h"
#include "schema/schemaqueries.h"

#include <functional>

using namespace tenrod;

using namespace tenrod::test;

namespace {

using QueryDef = DataTest;

// Locale of the dates and reals below; the fixture goes back to C for the next test.
void useFrenchLocale()
{
    // Sets the default QLocale, which ParamText follows below: 12345.25 is shown as 12345,25 and 5
    // January 2026 as 05/01/2026.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

// ParamText copies the template and puts each marker :Name of a parameter of the dataset's SQL in
// place of its value as text. Other markers stay as typed.
TEST_F(QueryDef, ParamTextShowsEachParameterValueAsText)
{
    useFrenchLocale();
    // Px and PxPatient share a beginning, for the longest-name case. No name here is "patient" in
    // lower case.
    const QString sql = S("SELECT * FROM TbPatient WHERE FdsId = :Patient AND FdnGender = :Sex "
                          "AND FddEntry >= :From AND FdsComment = :Px AND FdsId <> :PxPatient");
    // One case: how to set the parameters, the template, and the text expected.
    const struct
    {
        const char* name;
        std::function<void(Params&)> set;
        const char* templateText;
        const char* expected;
    } cases[] = {
        {"unset", [](Params&) {}, "Patient :Patient", "Patient "},
        {"explicit null", [](Params& p) { p.ParamByName(S("Patient")).Clear(); },
         "Patient :Patient", "Patient "},
        {"text", [](Params& p) { p.ParamByName(S("Patient")).setAsString(S("P-12")); },
         "Patient :Patient.", "Patient P-12."},
        {"integer typed from text",
         [](Params& p) {
             // The text "1" given to an integer parameter is shown as 1.
             p.ParamByName(S("Sex")).setDataType(FieldType::Integer);
             p.ParamByName(S("Sex")).setAsString(S("1"));
         },
         "sex :Sex", "sex 1"},
        {"real in the locale, no grouping",
         [](Params& p) {
             // A real uses the locale's decimal comma and no thousands separator.
             p.ParamByName(S("Sex")).setDataType(FieldType::Float);
             p.ParamByName(S("Sex")).setAsFloat(12345.25);
         },
         ":Sex kg", "12345,25 kg"},
        {"date",
         [](Params& p) {
             p.ParamByName(S("From")).setDataType(FieldType::Date);
             p.ParamByName(S("From")).setValue(QDate(2026, 1, 5));
         },
         "since :From", "since 05/01/2026"},
        {"date of a date-time at midnight",
         [](Params& p) {
             p.ParamByName(S("From")).setDataType(FieldType::DateTime);
             // A date-time at midnight shows its date alone.
             p.ParamByName(S("From")).setAsDateTime(QDateTime(QDate(2026, 1, 5), QTime(0, 0)));
         },
         "since :From", "since 05/01/2026"},
        {"date-time with its time",
         [](Params& p) {
             p.ParamByName(S("From")).setDataType(FieldType::DateTime);
             // With any time of day, the time follows the date, seconds included.
             p.ParamByName(S("From")).setAsDateTime(QDateTime(QDate(2026, 1, 5), QTime(14, 30, 5)));
         },
         "since :From", "since 05/01/2026 14:30:05"},
        {"time of day",
         [](Params& p) {
             p.ParamByName(S("From")).setDataType(FieldType::Time);
             // A time of day is written with its seconds: 08:05 becomes 08:05:00.
             p.ParamByName(S("From")).setValue(QTime(8, 5));
         },
         "at :From", "at 08:05:00"},
        {"booleans",
         [](Params& p) {
             p.ParamByName(S("Sex")).setDataType(FieldType::Boolean);
             // Booleans read True and False, not words of the locale.
             p.ParamByName(S("Sex")).setAsBoolean(true);
             p.ParamByName(S("Px")).setDataType(FieldType::Boolean);
             p.ParamByName(S("Px")).setAsBoolean(false);
         },
         ":Sex/:Px", "True/False"},
        {"several, repeated, and names that are no parameter",
         [](Params& p) {
             p.ParamByName(S("Patient")).setAsString(S("P-12"));
             // A name used twice is replaced each time. :Unknown is no parameter, and :patient
             // differs in case from Patient, so both stay.
             p.ParamByName(S("Sex")).setAsInteger(0);
         },
         ":Patient (:Sex) :Patient :Unknown :patient", "P-12 (0) P-12 :Unknown :patient"},
        {"the longest name wins",
         [](Params& p) {
             p.ParamByName(S("Px")).setAsString(S("short"));
             // :PxPatients takes the longest name that fits, PxPatient, and keeps the trailing s,
             // which gives "longs".
             p.ParamByName(S("PxPatient")).setAsString(S("long"));
         },
         ":Px :PxPatient :PxPatients", "short long longs"},
        {"a value holding a marker stays as typed",
         [](Params& p) {
             // The value put in is not scanned again, so the ":Sex" it holds stays as typed.
             p.ParamByName(S("Patient")).setAsString(S(":Sex"));
             p.ParamByName(S("Sex")).setAsInteger(1);
         },
         ":Patient/:Sex", ":Sex/1"},
        {"no template", [](Params& p) { p.ParamByName(S("Sex")).setAsInteger(1); }, "", ""},
        {"a lone colon at the end", [](Params&) {}, "Seek :", "Seek :"},
    };
    // Each case uses a new dataset, so no value set by an earlier case carries over.
    for (const auto& c : cases) {
        SqlDataset q;
        q.setSQL(sql);
        // The parameters come from the SQL set just above, so they must be set after setSQL.
        c.set(q.params());
        q.setParamTemplate(S(c.templateText));
        EXPECT_EQ(q.ParamText(), S(c.expected)) << c.name;
    }
}

// Even with the type set to Users, ParamText of the query dataset reads only the parameters of its
// SQL: :Sex becomes 1, and the user's :PxPatient stays as typed.
TEST_F(QueryDef, ParamTextOfTheQueryDatasetIgnoresTheUserParameters)
{
    SqlDataset q;
    q.setSQL(S("SELECT * FROM TbPatient WHERE FdnGender = :Sex"));
    q.params().ParamByName(S("Sex")).setAsInteger(1);
    q.ParamsUsers().CreateParam(FieldType::String, S("PxPatient")).setAsString(S("P-12"));
    q.setParamsType(ParamsType::Users);
    q.setParamTemplate(S("Seek :PxPatient of sex :Sex"));
    EXPECT_EQ(q.ParamText(), S("Seek :PxPatient of sex 1"));
}

class StoredQuery : public QueryDef
{
protected:
    // Gives P-1 the drugs 10, 11 and 12 and P-2 the drug 20. It then stores a selecting query at
    // level 2 that declares its parameters, and an action query that inserts a row.
    void SetUp() override
    {
        QueryDef::SetUp();
        insertPatients({S("P-1"), S("P-2")});
        const qint64 p1 = patientKey(S("P-1"));
        const qint64 p2 = patientKey(S("P-2"));
        for (const auto& [patient, drug] :
             {std::pair{p1, 10}, std::pair{p1, 11}, std::pair{p1, 12}, std::pair{p2, 20}})
            engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                               "VALUES (:p, :d)"),
                             {{S("p"), patient}, {S("d"), drug}});
        // The definitions are bound to the test database before they are added and built.
        defs.setDAODatabase(&db);
        defs.queryDefs().Add(
            {.Level = 2,
             .Name = S("Drugs"),
             .SQL = {S("PARAMETERS PxPatient Long, PxFrom DateTime;"),
                     S("SELECT FdxReference, FdxReferenceDrug FROM TbPatientDrug"),
                     S("\tWHERE FdxReferencePatient = [PxPatient] ORDER BY FdxReferenceDrug")}});
        defs.queryDefs().Add(
            {.Level = 0,
             .Name = S("Copy drug"),
             .SQL = {S("PARAMETERS PxPatient Long, PxDrug Long; INSERT INTO TbPatientDrug "
                       "(FdxReferencePatient, FdxReferenceDrug) SELECT [PxPatient], [PxDrug] "
                       "FROM TbPatient WHERE FdxReference = [PxPatient]")}});
        // Both stored queries are built before a test sets a name on the dataset.
        defs.BuildQueryDefs();
        qd.setObjectName(S("QdDrugs"));
        qd.setDatabase(&db);
    }

    // Walks from the first row to Eof and collects the drug of each row, in the query's order.
    QList<int> drugsShown()
    {
        QList<int> out;
        for (qd.First(); !qd.Eof(); qd.Next())
            out.append(qd.FieldByName(S("FdxReferenceDrug"))->AsInteger());
        return out;
    }

    SchemaQueries defs;
    StoredQueryDataset qd;
};

TEST_F(StoredQuery, OpensTheStoredQueryByNameWithItsDeclaredParameters)
{
    // The stored name carries the level given to Add, "Qr 2 : ".
    qd.setStoredProcName(S("Qr 2 : Drugs"));
    // Setting the name reads the PARAMETERS line: Long becomes Integer, DateTime stays DateTime,
    // and neither is bound yet.
    ASSERT_EQ(qd.params().Count(), 2) << "the declaration is read when the name is set";
    EXPECT_EQ(qd.params().Items(0).Name(), S("PxPatient"));
    EXPECT_EQ(qd.params().Items(0).DataType(), FieldType::Integer);
    EXPECT_EQ(qd.params().Items(1).Name(), S("PxFrom"));
    EXPECT_EQ(qd.params().Items(1).DataType(), FieldType::DateTime);
    EXPECT_FALSE(qd.params().Items(0).Bound());

    // The declared Integer type turns the text "1" into the number 1.
    qd.params().ParamByName(S("PxPatient")).setAsString(S("1"));
    EXPECT_EQ(qd.params().ParamByName(S("PxPatient")).Value(), QVariant(1));
    qd.Open();
    EXPECT_EQ(drugsShown(), QList<int>({10, 11, 12}));

    qd.Close();
    qd.params().ParamByName(S("PxPatient")).setAsInteger(int(patientKey(S("P-2"))));
    qd.Open();
    EXPECT_EQ(drugsShown(), QList<int>({20}));
    // Reopening reads the declaration again but keeps the values already set.
    EXPECT_EQ(qd.params().ParamByName(S("PxPatient")).AsInteger(), int(patientKey(S("P-2"))))
        << "opening re-reads the declaration and keeps the values";

    qd.Close();
    // An unbound parameter runs as null, so the equality matches no row.
    qd.params().ParamByName(S("PxPatient")).Unbind();
    qd.Open();
    EXPECT_TRUE(qd.IsEmpty()) << "an unset parameter is null";
}

// The stored query's dataset stays read-only even when asked for a live result. Each change
// throws, the state stays Browse, and the table keeps its four rows.
TEST_F(StoredQuery, RefusesEveryChange)
{
    qd.setStoredProcName(S("Qr 2 : Drugs"));
    qd.params().ParamByName(S("PxPatient")).setAsInteger(1);
    // Asked for a live result, it still reads one table with its key: it stays read-only.
    static_cast<QueryDataset&>(qd).setRequestLive(true);
    qd.Open();
    ASSERT_EQ(qd.RecordCount(), 3);
    EXPECT_FALSE(qd.CanModify());
    EXPECT_THROW(qd.Edit(), tenrod::Error);
    EXPECT_THROW(qd.Insert(), tenrod::Error);
    EXPECT_THROW(qd.Append(), tenrod::Error);
    EXPECT_THROW(qd.Delete(), tenrod::Error);
    EXPECT_EQ(qd.State(), DatasetState::Browse);
    EXPECT_EQ(countRows(S("TbPatientDrug")), 4);
    EXPECT_EQ(qd.RecordCount(), 3);
}

TEST_F(StoredQuery, AMissingOrActionQueryDoesNotOpen)
{
    // Without its level, the name matches no stored query, so no parameter is read and opening
    // fails with errItemNotFound.
    qd.setStoredProcName(S("Drugs")); // the stored name carries the level
    EXPECT_EQ(qd.params().Count(), 0);
    try {
        qd.Open();
        ADD_FAILURE() << "opened a stored query the file does not hold";
    } catch (const tenrod::EngineError& e) {
        EXPECT_EQ(e.code(), tenrod::dao::errItemNotFound);
    }
    EXPECT_FALSE(qd.Active());

    // An action query is run, not opened: opening must not run it behind the user.
    qd.setStoredProcName(S("Copy drug"));
    qd.params().ParamByName(S("PxPatient")).setAsInteger(int(patientKey(S("P-2"))));
    qd.params().ParamByName(S("PxDrug")).setAsInteger(30);
    EXPECT_THROW(qd.Open(), tenrod::Error);
    EXPECT_FALSE(qd.Active());
    EXPECT_EQ(countRows(S("TbPatientDrug")), 4);
    EXPECT_EQ(qd.ExecProc(), 1);
    EXPECT_EQ(countRows(S("TbPatientDrug")), 5);
}

TEST_F(StoredQuery, ARewrittenStoredQueryIsReadAtTheNextOpening)
{
    qd.setStoredProcName(S("Qr 2 : Drugs"));
    qd.params().ParamByName(S("PxPatient")).setAsInteger(1);
    qd.Open();
    qd.Close();
    // The rewrite swaps PxFrom for PxDrug and adds a bound on the drug.
    defs.queryDefs()[0].setSQL({S("PARAMETERS PxPatient Long, PxDrug Long;"),
                                S("SELECT FdxReference, FdxReferenceDrug FROM TbPatientDrug"),
                                S("WHERE FdxReferencePatient = [PxPatient]"),
                                S("AND FdxReferenceDrug > [PxDrug]")});
    // The stored query is rebuilt, and the dataset reads it only at its next Open.
    defs.queryDefs()[0].BuildQueryDef();
    // PxFrom is set but no longer declared, so after the reopen the second parameter is PxDrug and
    // PxPatient keeps its 1.
    qd.params().ParamByName(S("PxFrom")).setAsDateTime(QDateTime(QDate(2026, 1, 1), QTime()));
    // Unset: "greater than null" selects nothing.
    qd.Open();
    EXPECT_TRUE(qd.IsEmpty());
    ASSERT_EQ(qd.params().Count(), 2);
    EXPECT_EQ(qd.params().Items(1).Name(), S("PxDrug"));
    EXPECT_EQ(qd.params().ParamByName(S("PxPatient")).AsInteger(), 1);
    qd.Close();
    // Drugs above 10 leave 11 and 12.
    qd.params().ParamByName(S("PxDrug")).setAsInteger(10);
    qd.Open();
    EXPECT_EQ(drugsShown(), QList<int>({11, 12}));
}

// With Standard, ParamText fills only the SQL's parameters; with Users, only the user parameters;
// with Mixed, this template is left unchanged. A handler set on OnParamListGetText supplies the
// whole text and receives the dataset.
TEST_F(StoredQuery, ParamTextUsesTheListParamsTypeNames)
{
    qd.setStoredProcName(S("Qr 2 : Drugs"));
    qd.params().ParamByName(S("PxPatient")).setAsInteger(7);
    qd.ParamsUsers().CreateParam(FieldType::String, S("PxSeek")).setAsString(S("P-2"));
    qd.setParamTemplate(S("Drugs of :PxPatient, seek :PxSeek"));

    EXPECT_EQ(qd.paramsType(), ParamsType::Standard);
    EXPECT_EQ(qd.ParamText(), S("Drugs of 7, seek :PxSeek"));
    qd.setParamsType(ParamsType::Users);
    EXPECT_EQ(qd.ParamText(), S("Drugs of :PxPatient, seek P-2"));
    qd.setParamsType(ParamsType::Mixed);
    EXPECT_EQ(qd.ParamText(), S("Drugs of :PxPatient, seek :PxSeek"));

    StoredQueryDataset* sender = nullptr;
    qd.OnParamListGetText = [&sender](StoredQueryDataset* dataSet, QString& text) {
        sender = dataSet;
        text = S("chosen by the owner");
    };
    EXPECT_EQ(qd.ParamText(), S("chosen by the owner"));
    EXPECT_EQ(sender, &qd);

    // Assigning the user parameters copies them.
    Params users;
    users.CreateParam(FieldType::String, S("PxSeek")).setAsString(S("P-9"));
    qd.setParamsUsers(users);
    users.ParamByName(S("PxSeek")).setAsString(S("changed"));
    EXPECT_EQ(qd.ParamsUsers().ParamByName(S("PxSeek")).AsString(), S("P-9"));
}

} // namespace
