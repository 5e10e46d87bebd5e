// The data-quality and duplicates pages on a generated cohort: each check with its count,
// a check's records, a double click that opens the record on its form, counts that follow
// a correction when the page is shown again; a pair of duplicates merged after a
// confirmation showing both records and a safety copy.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/dataqualitypage.h"
#include "clinical_ui/duplicatespage.h"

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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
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
        file = test::freshFolder() + "/cohort.tenrod";
        ASSERT_TRUE(QFile::copy(cohortPath, file));
        data.DAODatabase()->setPath(file);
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
    QString file;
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

TEST_F(DataQualityPageTest, APairOfDuplicatesIsMergedAfterTheConfirmation)
{
    // The first patient entered again with one character typed wrong, and a visit.
    EngineStatement first = db->prepare(
        "SELECT FdxReference, FdsId, FdnGender, FddBirth FROM TbPatient WHERE FddBirth IS NOT "
        "NULL ORDER BY FdsId");
    ASSERT_TRUE(first.next());
    const qint64 original = first.value(0).toLongLong();
    const QString number = first.value(1).toString();
    const QString typo = number.left(number.size() - 1) + "x";
    db->execute("INSERT INTO TbPatient (FdsId, FdnGender, FddBirth) VALUES (:i, :g, :b)",
                {{"i", typo}, {"g", first.value(2)}, {"b", first.value(3)}});
    const qint64 copy = db->lastInsertId();
    db->execute("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) VALUES (:p, 0, "
                "44000)",
                {{"p", copy}});
    const qint64 visits = [&] {
        EngineStatement c = db->prepare("SELECT Count(*) FROM TbFollowUp");
        c.next();
        return c.value(0).toLongLong();
    }();

    window->SelectPageRoot(window->ActPageRootQuery);
    window->SelectPage(window->ActPageDuplicates);
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DuplicatesPage*>(window->ActivePage());
    ASSERT_NE(page, nullptr);
    int row = -1;
    for (int r = 0; r < page->Pairs->rowCount(); ++r)
        if (QStringList{page->Pairs->item(r, 0)->text(), page->Pairs->item(r, 1)->text()}.contains(
                typo))
            row = r;
    ASSERT_GE(row, 0) << "the pair is listed";

    // No: nothing changes.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_FALSE(page->MergePair(row));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(number));
    EXPECT_TRUE(dialogs.messages[0].text.contains(typo));

    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_TRUE(page->MergePair(row));
    EngineStatement left = db->prepare("SELECT Count(*) FROM TbPatient WHERE FdxReference IN "
                                       "(:a, :b)");
    left.bind("a", original);
    left.bind("b", copy);
    ASSERT_TRUE(left.next());
    EXPECT_EQ(left.value(0).toInt(), 1);
    EngineStatement after = db->prepare("SELECT Count(*) FROM TbFollowUp");
    ASSERT_TRUE(after.next());
    EXPECT_EQ(after.value(0).toLongLong(), visits) << "no visit lost";
    EXPECT_TRUE(QFile::exists(QFileInfo(file).dir().filePath("cohort.bak")))
        << "a safety copy is made first";
}
