// The engine enforcing the clinical schema of a new file: relations, unique indexes,
// validation rules and their texts.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tenrod;

namespace {

class ClinicalSchemaRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(test::freshFolder() + "/s.tenrod"));
        db = data.DAODatabase()->EngineDatabase();
    }

    qint64 code(const QString& group, int value)
    {
        EngineStatement st = db->prepare(
            "SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v");
        st.bind("g", group);
        st.bind("v", value);
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        return db->lastInsertId();
    }

    // The engine error code of a statement, 0 when it succeeds.
    int refusal(const QString& sql, const EngineParams& params = {}, QString* text = nullptr)
    {
        try {
            db->execute(sql, params);
        } catch (const EngineError& e) {
            if (text) {
                for (const EngineErrorItem& item : e.errors())
                    *text += item.description + u'\n';
            }
            return e.code();
        }
        return 0;
    }

    qint64 count(const QString& table) { return db->tableDef(table)->recordCount(); }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
};

} // namespace

TEST_F(ClinicalSchemaRules, RelationsRefuseAndCascadeAsDeclared)
{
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

    db->execute("DELETE FROM TbFollowUpTb WHERE FdxReference = :e", {{"e", episode}});
    db->execute("DELETE FROM TbPatient WHERE FdxReference = :p", {{"p", patient}});
    EXPECT_EQ(count("TbFollowUp"), 0);
    EXPECT_EQ(count("TbFollowUpDrug"), 0);
    EXPECT_EQ(count("TbFollowUpDiagnosis"), 0);
    EXPECT_EQ(count("TbPregnancy"), 0);
    EXPECT_EQ(count("TbBabies"), 0);
    EXPECT_EQ(count("TbPatient"), 1); // the baby keeps its own patient record
}

TEST_F(ClinicalSchemaRules, UniqueIndexesAndValidationRules)
{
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
    for (const Case& c : duplicates)
        EXPECT_EQ(refusal(c.sql, c.params), 9729) << c.what;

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
        const int got =
            refusal(QStringLiteral("UPDATE TbFollowUp SET %1 = %2 WHERE FdxReference = :v")
                        .arg(r.column, r.value),
                    {{"v", visit}});
        if (r.expected == 0)
            EXPECT_EQ(got, 0) << r.column << " = " << r.value;
        else
            EXPECT_NE(got, 0) << r.column << " = " << r.value;
    }

    QString text;
    EXPECT_NE(refusal("UPDATE TbPatient SET FdnGender = 5 WHERE FdxReference = :p",
                      {{"p", patient}}, &text),
              0);
    EXPECT_TRUE(text.contains("Gender is a Small Integer Field Mandatory.")) << text.toStdString();
}
