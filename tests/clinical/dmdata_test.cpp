// The clinical data module on a new file: what OnNew builds. The code lists and the
// interface language: codelabels_test.cpp.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tenrod;

TEST(DmData, NewFileCarriesSchemaCodeListsAndVersion)
{
    // The dialog service and language module are declared before the data module, so they outlive
    // it and are destroyed after it.
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString path = test::freshFolder() + "/site.tenrod";
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(path));
    ASSERT_TRUE(data.DAODatabase()->Connected());
    // Creating the file must not have shown any message through the scripted dialog service.
    EXPECT_TRUE(dialogs.messages.isEmpty());

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // A plain SQLite file starts with this header in its first 16 bytes, so its absence means the
    // file is not stored as plain SQLite.
    EXPECT_FALSE(raw.read(16).startsWith("SQLite format 3")); // encrypted on disk

    EngineDatabase* db = data.DAODatabase()->EngineDatabase();
    QStringList tables;
    // System objects are left out, and the comparison below is order-sensitive, so tableDefs must
    // yield the tables in exactly this order.
    for (const EngineTableDef& t : db->tableDefs())
        if (!t.isSystemObject())
            tables << t.name();
    EXPECT_EQ(tables,
              (QStringList{"TbBabies", "TbCohort", "TbFollowUp", "TbFollowUpDiagnosis",
                           "TbFollowUpDrug", "TbFollowUpTb", "TbPatient", "TbPatientDiagnosis",
                           "TbPatientDrug", "TbPregnancy", "TbReference"}));
    EXPECT_EQ(db->relations().size(), 23);
    EXPECT_EQ(db->queryDefs().size(), 2);
    EXPECT_EQ(db->tableDef("TbReference")->recordCount(), 368);
    EXPECT_EQ(db->properties().find("Version Korvalden")->value.toString(), "v1.7.1.1661");

    // Short texts split as declared.
    EngineStatement st = db->prepare("SELECT FdsLookupShort, FdsCode FROM TbReference "
                                     "WHERE FdsGroup = 'KDRG' AND FdnValue = 10");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), "FDC1");
    // FdsCode holds the whole structured code; the TbDrug query below returns its parts as
    // separate columns.
    EXPECT_EQ(st.value(1).toString(), "FDC1:A3:D4T30-3TC-NVP");

    // "TbDrug" splits the structured codes, also of a user drug without a code.
    db->execute("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup, "
                "FdbEditable, FdbDeletable) VALUES ('KDRG', 900, 'MYDRUGX', "
                "'My drug', True, True)");
    // Ordering by FdnValue puts the stock drug 10 first and the inserted drug 900 second.
    EngineStatement drugs = db->prepare("SELECT Code, Type, RegimenShort, Regimen, Count FROM "
                                        "TbDrug WHERE FdnValue IN (10, 900) ORDER BY FdnValue");
    ASSERT_TRUE(drugs.next());
    // From the code FDC1:A3:D4T30-3TC-NVP, the part A3 gives Type A and Count 3, and the last part
    // gives Regimen.
    EXPECT_EQ(drugs.value("Type").toString(), "A");
    EXPECT_EQ(drugs.value("RegimenShort").toString(), "FDC1");
    EXPECT_EQ(drugs.value("Regimen").toString(), "D4T30-3TC-NVP");
    EXPECT_EQ(drugs.value("Count").toInt(), 3);
    ASSERT_TRUE(drugs.next());
    // The user drug has no FdsCode, yet TbDrug still yields a code built from its short text, with
    // Type F and Count 1.
    EXPECT_EQ(drugs.value("Code").toString(), "MYDRUG:F1:MYDRUGX");
    EXPECT_EQ(drugs.value("Type").toString(), "F");
    EXPECT_EQ(drugs.value("Count").toInt(), 1);
}
