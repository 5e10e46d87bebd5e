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
#include "data/export.h"
#include "data/querydataset.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "clinical_ui/cohortwindow.h"
#include "tools/cohort.h"
#include "ui/action.h"
#include "ui/databasepage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

using namespace tenrod;

namespace {

// Runs on the cohort window, with one visit broken so that its next appointment falls three days
// before the visit itself.
class DataQualityPageTest : public CohortWindowTest
{
protected:
    void SetUp() override
    {
        CohortWindowTest::SetUp();
        // One visit whose next appointment comes before it.
        EngineStatement visit = db->prepare("SELECT Min(FdxReference) FROM TbFollowUp");
        ASSERT_TRUE(visit.next());
        broken = visit.value(0).toLongLong();
        db->execute("UPDATE TbFollowUp SET FddVisitNext = FddVisit - 3 WHERE FdxReference = :k",
                    {{"k", broken}});
    }

    // Goes to the query root and then to the data-quality page, processes events so the page gets
    // built, and returns null if the active page is of some other type.
    DataQualityPage* showQualityPage()
    {
        window->SelectPageRoot(window->ActPageRootQuery);
        window->SelectPage(window->ActPageDataQuality);
        QCoreApplication::processEvents();
        return qobject_cast<DataQualityPage*>(window->ActivePage());
    }
    // Gives the position of a check in qualityChecks, which matches the row in the tree; returns
    // -1 for an unknown id.
    static int row(const QString& id)
    {
        const QList<clinical::QualityCheck>& checks = clinical::qualityChecks();
        for (int i = 0; i < checks.size(); ++i)
            if (checks[i].id == id)
                return i;
        return -1;
    }

    qint64 broken = 0;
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
    // Column 1 holds the number of records for the check; it is at least 1 because of the broken
    // visit.
    const int before = item->text(1).toInt();
    EXPECT_GE(before, 1);

    // Selecting a check fills Findings with one row per record it counts.
    page->Checks->setCurrentItem(item);
    ASSERT_EQ(page->Findings->rowCount(), before);
    EXPECT_EQ(page->Findings->horizontalHeaderItem(1)->text(), "Date of visit");
    int brokenRow = -1;
    // Looks up the patient number of the broken visit, to find its row by column 0 of Findings.
    EngineStatement number = db->prepare(
        "SELECT p.FdsId FROM TbPatient p INNER JOIN TbFollowUp v ON v.FdxReferencePatient = "
        "p.FdxReference WHERE v.FdxReference = :k");
    number.bind("k", broken);
    ASSERT_TRUE(number.next());
    for (int r = 0; r < page->Findings->rowCount(); ++r)
        if (page->Findings->item(r, 0)->text() == number.value(0).toString())
            brokenRow = r;
    ASSERT_GE(brokenRow, 0);

    // Opening a finding makes the follow-up form the active page, positioned on that visit.
    ASSERT_TRUE(page->OpenFinding(brokenRow));
    auto* form = qobject_cast<DatabasePage*>(window->ActivePage());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window->ActivePage()->objectName(), "FrmVevuDatabaseFollowUp");
    QueryDataset* visits = form->DataSource->DataSet();
    EXPECT_EQ(visits->FieldByName("FdxReference")->Value().toLongLong(), broken);

    // The correction, then back to the page: one record fewer.
    db->execute("UPDATE TbFollowUp SET FddVisitNext = FddVisit + 30 WHERE FdxReference = :k",
                {{"k", broken}});
    // Showing the page again runs the checks afresh, so the corrected visit is no longer counted.
    page = showQualityPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Checks->topLevelItem(check)->text(1).toInt(), before - 1);
}

TEST_F(DataQualityPageTest, TheRecordsOfACheckExportLikeAnyList)
{
    DataQualityPage* page = showQualityPage();
    ASSERT_NE(page, nullptr);
    page->Checks->setCurrentItem(page->Checks->topLevelItem(row("NextBeforeVisit")));
    ASSERT_GE(page->Findings->rowCount(), 1);
    const QString csv = test::freshFolder() + "/findings.csv";
    // This answers the save dialog. The export then shows exactly one message.
    dialogs.queueFile(csv, int(ExportFormat::Csv));
    page->BtnExport->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), page->Findings->rowCount() + 1);
    QStringList heads;
    for (int c = 0; c < page->Findings->columnCount(); ++c)
        heads << page->Findings->horizontalHeaderItem(c)->text();
    // The heading line must end with the table's own headers joined by ';'.
    EXPECT_TRUE(lines[0].endsWith(heads.join(';'))) << lines[0].toStdString();
    // Dates are written as dates, the patient's number as it is shown.
    const QStringList first = lines[1].split(';');
    // The first data line splits into exactly one field per column, and each field matches the
    // text shown in the cell.
    ASSERT_EQ(first.size(), page->Findings->columnCount());
    for (int c = 0; c < first.size(); ++c)
        EXPECT_EQ(first[c], page->Findings->item(0, c)->text()) << c;
}

TEST_F(DataQualityPageTest, APairOfDuplicatesIsMergedAfterTheConfirmation)
{
    // The first patient entered again with one character typed wrong, and a visit.
    EngineStatement first = db->prepare(
        "SELECT FdxReference, FdsId, FdnGender, FddBirth FROM TbPatient WHERE FddBirth IS NOT "
        "NULL ORDER BY FdsId");
    // Takes the first patient by number among those with a birth date, so the copy has the same
    // sex and birth date.
    ASSERT_TRUE(first.next());
    const qint64 original = first.value(0).toLongLong();
    const QString number = first.value(1).toString();
    // The copy differs only in its last character, which becomes 'x': a number "abc" becomes
    // "abx".
    const QString typo = number.left(number.size() - 1) + "x";
    db->execute("INSERT INTO TbPatient (FdsId, FdnGender, FddBirth) VALUES (:i, :g, :b)",
                {{"i", typo}, {"g", first.value(2)}, {"b", first.value(3)}});
    // The copy gets one visit of its own, so the merge has a visit to carry over.
    const qint64 copy = db->lastInsertId();
    db->execute("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) VALUES (:p, 0, "
                "44000)",
                {{"p", copy}});
    // This is the total number of visits before the merge; it must be unchanged afterwards.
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
    // Sets are compared so the pair is found whichever column each number appears in.
    for (int r = 0; r < page->Pairs->rowCount(); ++r)
        if (QSet<QString>{page->Pairs->item(r, 0)->text(), page->Pairs->item(r, 1)->text()} ==
            QSet<QString>{number, typo})
            row = r;
    ASSERT_GE(row, 0) << "the pair is listed";

    // No: nothing changes.
    dialogs.clear();
    // After No, MergePair returns false. Its single message shows both numbers.
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_FALSE(page->MergePair(row));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(number));
    EXPECT_TRUE(dialogs.messages[0].text.contains(typo));
    // The sex by its name, as the form shows it, not by its code.
    EXPECT_TRUE(dialogs.messages[0].text.contains(
        first.value(2).toInt() == 0 ? "<td>Male</td>" : "<td>Female</td>"))
        << dialogs.messages[0].text.toStdString();

    // After Yes, only one of the two patient rows remains, the number of visits is unchanged, and
    // cohort.bak is written beside the test's copy of the cohort.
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
