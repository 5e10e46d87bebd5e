// The engine enforcing the clinical schema of a new file: relations, unique indexes,
// validation rules and their texts.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "database/server/serverschema.h"
#include "language/languagemodule.h"
#include "support/jetbackends.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tenrod;

namespace {

// The rows a new file holds (code lists), written into the server's tables with their
// keys.
void copyRows(EngineDatabase& file, test::ServerBackend& server, const ServerSchema& schema)
{
    // Rows go in table by table in the order of schema.tables, so any relation the server checks
    // on insert needs each master table listed before its details.
    for (const EngineTableSpec& t : schema.tables) {
        EngineStatement st = file.prepare("SELECT * FROM " + t.name);
        while (st.next()) {
            QStringList names, marks;
            EngineParams values;
            // Each row becomes one INSERT naming every column the select returned, with
            // placeholders :v0, :v1, … bound by the same names without the colon.
            for (int i = 0; i < st.columnCount(); ++i) {
                names.append(st.column(i).name);
                marks.append(QStringLiteral(":v%1").arg(i));
                values.append({QStringLiteral("v%1").arg(i), st.value(i)});
            }
            // The server takes the file's keys unchanged, so the keys the tests look up through
            // code() match on both backends.
            server.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(t.name, names.join(", "), marks.join(", ")),
                           values);
        }
    }
}

// Each test runs once per backend, on a freshly created file, or on a server database built from
// that file's schema and rows.
class ClinicalSchemaRules : public ::testing::TestWithParam<test::Backend>
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp only leaves SetUp; gtest then skips the test body because of the
        // fatal failure.
        ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(test::freshFolder() + "/s.tenrod"));
        EngineDatabase* file = data.DAODatabase()->EngineDatabase();
        // The file backend works directly on the engine database of the new file, with nothing
        // copied.
        if (GetParam() == test::Backend::File) {
            db = std::make_unique<test::FileBackend>(file);
            return;
        }
        // The server gets the schema the data module built into the file.
        const ServerSchema schema = schemaOf(*file);
        QString why;
        // A null server means no server is available; why says the reason, and the test is skipped
        // rather than failed.
        auto server = test::serverWithSchema(schema, &why);
        if (!server)
            GTEST_SKIP() << why.toStdString();
        // Without the copied rows, the server would lack the code lists the tests look up with
        // code().
        copyRows(*file, *server, schema);
        db = std::move(server);
    }

    // The key of a code-list entry, found by its group and value; -1 when the backend has no such
    // entry.
    qint64 code(const QString& group, int value)
    {
        const QVariant key =
            db->value("SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v",
                      {{"g", group}, {"v", value}});
        return key.isValid() ? key.toLongLong() : -1;
    }

    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        return db->insert(sql, params);
    }

    // 0 when the statement is accepted, otherwise the refusal code; text, when given, receives the
    // refusal message.
    int refusal(const QString& sql, const EngineParams& params = {}, QString* text = nullptr)
    {
        return db->refusal(sql, params, text);
    }

    qint64 count(const QString& table) { return db->count(table); }

    // Declared before data, so they are constructed before it and destroyed after it.
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    std::unique_ptr<test::JetBackend> db;
};

} // namespace

TEST_P(ClinicalSchemaRules, RelationsRefuseAndCascadeAsDeclared)
{
    // One patient with a visit holding a drug line and a diagnosis, a pregnancy with a baby that
    // is a patient of its own, and a TB episode.
    const qint64 patient = insert("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    const qint64 visit = insert("INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) "
                                "VALUES (:p, #2025-03-01#)",
                                {{"p", patient}});
    insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
           "VALUES (:v, :d, 0)",
           {{"v", visit}, {"d", code("KDRG", 10)}});
    insert("INSERT INTO TbFollowUpDiagnosis (FdxReferenceFollowUp, FdxReferenceDiagnosis) "
           "VALUES (:v, :d)",
           {{"v", visit}, {"d", code("KDIA", 12)}});
    const qint64 pregnancy =
        insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddIssue, FddReferredBy) "
               "VALUES (:p, #2025-01-10#, #2024-10-01#)",
               {{"p", patient}});
    const qint64 baby = insert("INSERT INTO TbPatient (FdsId) VALUES ('P-002')");
    insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) VALUES (:g, :b)",
           {{"g", pregnancy}, {"b", baby}});
    const qint64 episode =
        insert("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, "
               "FddTreatmentFrom) VALUES (:p, :r, #2025-02-01#)",
               {{"p", patient}, {"r", code("KREG", 1)}});

    // A detail without its master, and a patient with a TB episode, are refused.
    EXPECT_EQ(refusal("INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) "
                      "VALUES (999999, #2025-03-01#)"),
              9733);
    EXPECT_EQ(refusal("DELETE FROM TbPatient WHERE FdxReference = :p", {{"p", patient}}), 9734);
    // A code-list entry in use cannot be deleted.
    EXPECT_EQ(refusal("DELETE FROM TbReference WHERE FdxReference = :d", {{"d", code("KDRG", 10)}}),
              9734);

    // The TB episode must go first: while it exists, the patient's delete is refused, as checked
    // above.
    db->execute("DELETE FROM TbFollowUpTb WHERE FdxReference = :e", {{"e", episode}});
    db->execute("DELETE FROM TbPatient WHERE FdxReference = :p", {{"p", patient}});
    // Deleting the patient cascades to its visits, their drug lines and diagnoses, its pregnancy
    // and that pregnancy's babies.
    EXPECT_EQ(count("TbFollowUp"), 0);
    EXPECT_EQ(count("TbFollowUpDrug"), 0);
    EXPECT_EQ(count("TbFollowUpDiagnosis"), 0);
    EXPECT_EQ(count("TbPregnancy"), 0);
    EXPECT_EQ(count("TbBabies"), 0);
    EXPECT_EQ(count("TbPatient"), 1); // the baby keeps its own patient record
}

TEST_P(ClinicalSchemaRules, RefusalsNameTheTableOrField)
{
    const qint64 patient = insert("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    insert("INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) VALUES (:p, #2025-03-01#)",
           {{"p", patient}});
    insert("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, FddTreatmentFrom) "
           "VALUES (:p, :r, #2025-02-01#)",
           {{"p", patient}, {"r", code("KREG", 1)}});
    // A second patient gives the update a row to change and makes the unfiltered delete touch more
    // than one row.
    insert("INSERT INTO TbPatient (FdsId) VALUES ('P-002')");
    // Each case holds a name, a statement, the expected code and the expected message text.
    test::expectRefusals(
        *db,
        {
            {"required cohort number", "INSERT INTO TbPatient (FdsIdOther) VALUES ('X')", 9732,
             "The field 'TbPatient.FdsId' cannot contain a Null value because the Required "
             "property for this field is set to True."},
            {"visit of no patient",
             "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) VALUES (999999, #2025-03-01#)",
             9733,
             "You cannot add or change a record because a related record is required in table "
             "'TbPatient'."},
            {"patient with a TB episode", "DELETE FROM TbPatient", 9734,
             "The record cannot be deleted or changed because table 'TbFollowUpTb' includes "
             "related "
             "records."},
            {"cohort number taken", "UPDATE TbPatient SET FdsId = 'p-001' WHERE FdsId = 'P-002'",
             9729,
             "would create duplicate values in the index, primary key, or relationship "
             "(TbPatient.FdsId)."},
        });
    // The refused delete without a WHERE would have hit both patients; none is gone, so the
    // refusal undoes the whole statement.
    EXPECT_EQ(count("TbPatient"), 2); // the refused delete took none of them
}

TEST_P(ClinicalSchemaRules, UniqueIndexesAndValidationRules)
{
    // Rows that the duplicates below repeat, each against a unique index.
    const qint64 patient = insert("INSERT INTO TbPatient (FdsId) VALUES ('P-001')");
    const qint64 visit = insert("INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) "
                                "VALUES (:p, #2025-03-01#)",
                                {{"p", patient}});
    insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
           "VALUES (:v, :d, 0)",
           {{"v", visit}, {"d", code("KDRG", 10)}});
    insert("INSERT INTO TbFollowUpDiagnosis (FdxReferenceFollowUp, FdxReferenceDiagnosis) "
           "VALUES (:v, :d)",
           {{"v", visit}, {"d", code("KDIA", 12)}});
    insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddIssue, FddReferredBy) VALUES (:p, "
           "#2025-01-10#, #2024-10-01#)",
           {{"p", patient}});

    struct Case
    {
        const char* what;
        QString sql;
        EngineParams params;
    };
    const Case duplicates[] = {
        {"cohort number (any case)", "INSERT INTO TbPatient (FdsId) VALUES ('p-001')", {}},
        {"drug of a visit",
         "INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
         "VALUES (:v, :d, 0)",
         {{"v", visit}, {"d", code("KDRG", 10)}}},
        {"diagnosis of a visit",
         "INSERT INTO TbFollowUpDiagnosis (FdxReferenceFollowUp, FdxReferenceDiagnosis) "
         "VALUES (:v, :d)",
         {{"v", visit}, {"d", code("KDIA", 12)}}},
        {"pregnancy per delivery date",
         "INSERT INTO TbPregnancy (FdxReferencePatient, FddIssue, FddReferredBy) VALUES (:p, "
         "#2025-01-10#, #2024-10-01#)",
         {{"p", patient}}},
        {"code text within a group",
         "INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
         "VALUES ('GENDER', 50, 'XX', 'Female')",
         {}},
    };
    // Every duplicate must be refused with the duplicate-index code 9729.
    for (const Case& c : duplicates)
        EXPECT_EQ(refusal(c.sql, c.params), 9729) << c.what;

    // For each validated column, one value out of its range and one within it, set on the visit
    // made above.
    const struct
    {
        const char* column;
        const char* value;
        int expected;
    } rules[] = {
        {"FdrLymphocyteCD4TLC", "4", 9732}, {"FdrLymphocyteCD4TLC", "100", 0},
        {"FdnHIVLoad", "10000001", 9732},   {"FdnHIVLoad", "0", 0},
        {"FdrWeight", "0.5", 9732},         {"FdrWeight", "200", 0},
    };
    for (const auto& r : rules) {
        // The value is spliced into the SQL as text, not bound, so it reaches the rule as a
        // literal.
        const int got =
            refusal(QStringLiteral("UPDATE TbFollowUp SET %1 = %2 WHERE FdxReference = :v")
                        .arg(r.column, r.value),
                    {{"v", visit}});
        // A refused value is only checked for a nonzero code; the 9732 in the table is not
        // compared.
        if (r.expected == 0)
            EXPECT_EQ(got, 0) << r.column << " = " << r.value;
        else
            EXPECT_NE(got, 0) << r.column << " = " << r.value;
    }

    QString text;
    // A gender of 5 breaks the field's rule; the message must carry the rule's own validation
    // text.
    EXPECT_NE(refusal("UPDATE TbPatient SET FdnGender = 5 WHERE FdxReference = :p",
                      {{"p", patient}}, &text),
              0);
    EXPECT_TRUE(text.contains("Gender is a Small Integer Field Mandatory.")) << text.toStdString();
}

// backendName names each instance after its backend, so a failure shows whether it came from the
// file or the server.
INSTANTIATE_TEST_SUITE_P(Backends, ClinicalSchemaRules,
                         ::testing::Values(test::Backend::File, test::Backend::Server),
                         test::backendName);
