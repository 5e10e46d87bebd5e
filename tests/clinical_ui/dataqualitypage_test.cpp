// The data-quality page on a generated cohort: each check with its count, a check's
// records, a double click that opens the record on its form, and counts that follow a
// correction when the page is shown again.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/dataqualitypage.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/dataquality.h"
#include "data/datasource.h"
#include "data/querydataset.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"
#include "ui/action.h"
#include "ui/databasepage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

using namespace tenrod;

namespace {

class DataQualityPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        LanguageModule root;
        ClinicalDataModule data;
        cohortPath = test::freshFolder(QStringLiteral("quality")) + "/cohort.tenrod";
        demo::createCohortFile(data, cohortPath,
                               {.patients = 60, .seed = 3, .visitsPerPatient = 4});
        data.DAODatabase()->setConnected(false);
    }

    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        previousPath = data.DAODatabase()->Path();
        data.DAODatabase()->setPath(cohortPath);
        data.DAODatabase()->setConnected(true);
        ASSERT_TRUE(data.DAODatabase()->Connected());
        db = data.DAODatabase()->EngineDatabase();
        // One visit whose next appointment comes before it.
        EngineStatement visit = db->prepare("SELECT Min(FdxReference) FROM TbFollowUp");
        ASSERT_TRUE(visit.next());
        broken = visit.value(0).toLongLong();
        db->execute("UPDATE TbFollowUp SET FddVisitNext = FddVisit - 3 WHERE FdxReference = :k",
                    {{"k", broken}});
        window.reset(Form::create<ClinicalMainWindow>());
        window->show();
        window->FormActivate();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    DataQualityPage* showQualityPage()
    {
        window->SelectPageRoot(window->ActPageRootQuery);
        window->SelectPage(window->ActPageDataQuality);
        QCoreApplication::processEvents();
        return qobject_cast<DataQualityPage*>(window->ActivePage());
    }
    static int row(const QString& id)
    {
        const QList<clinical::QualityCheck>& checks = clinical::qualityChecks();
        for (int i = 0; i < checks.size(); ++i)
            if (checks[i].id == id)
                return i;
        return -1;
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
    std::unique_ptr<ClinicalMainWindow> window;
    qint64 broken = 0;
    QString previousPath;
    static inline QString cohortPath;
};

} // namespace

TEST_F(DataQualityPageTest, CountsOpenTheRecordAndFollowTheCorrection)
{
    DataQualityPage* page = showQualityPage();
    ASSERT_NE(page, nullptr);
    const int check = row("NextBeforeVisit");
    ASSERT_GE(check, 0);
    ASSERT_EQ(page->Checks->topLevelItemCount(), clinical::qualityChecks().size());
    QTreeWidgetItem* item = page->Checks->topLevelItem(check);
    EXPECT_EQ(item->text(0), "Next appointment before its visit");
    const int before = item->text(1).toInt();
    EXPECT_GE(before, 1);

    page->Checks->setCurrentItem(item);
    ASSERT_EQ(page->Findings->rowCount(), before);
    EXPECT_EQ(page->Findings->horizontalHeaderItem(1)->text(), "Date of visit");
    int brokenRow = -1;
    EngineStatement number = db->prepare(
        "SELECT p.FdsId FROM TbPatient p INNER JOIN TbFollowUp v ON v.FdxReferencePatient = "
        "p.FdxReference WHERE v.FdxReference = :k");
    number.bind("k", broken);
    ASSERT_TRUE(number.next());
    for (int r = 0; r < page->Findings->rowCount(); ++r)
        if (page->Findings->item(r, 0)->text() == number.value(0).toString())
            brokenRow = r;
    ASSERT_GE(brokenRow, 0);

    ASSERT_TRUE(page->OpenFinding(brokenRow));
    auto* form = qobject_cast<DatabasePage*>(window->ActivePage());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window->ActivePage()->objectName(), "FrmVevuDatabaseFollowUp");
    QueryDataset* visits = form->DataSource->DataSet();
    EXPECT_EQ(visits->FieldByName("FdxReference")->Value().toLongLong(), broken);

    // The correction, then back to the page: one record fewer.
    db->execute("UPDATE TbFollowUp SET FddVisitNext = FddVisit + 30 WHERE FdxReference = :k",
                {{"k", broken}});
    page = showQualityPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Checks->topLevelItem(check)->text(1).toInt(), before - 1);
}
