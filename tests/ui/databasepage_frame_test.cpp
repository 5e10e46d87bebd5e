// The detail frame: the notice on a new or missing master record and its borders,
// the click that saves the master, the actions' predicates, and binding once.
#include "ui/databasepage_fixture.h"

#include "ui/detailframe.h"

#include <QLabel>
#include <QMouseEvent>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class FrameTest : public PageTest
{
protected:
    FrameTest()
    {
        master = patients();
        // Clearing ConfirmInsert and ConfirmEdit means posting the master raises no confirmation
        // question. This lets a click on the notice save the master without queuing answers, and
        // keeps the dialog count at 188 down to the required-field warning alone.
        master->setOptions(master->Options() &
                           ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
        // The source points at the master before drugs() builds the detail on it, so the detail
        // follows the master's current record from the start.
        masterSource.setDataSet(master.get());
        detail = drugs(&masterSource);
    }

    // A left press followed by a release at (5, 5) on LblWarning, sent synchronously, is the click
    // the tests expect to post the master.
    void clickNotice()
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(frame.LblWarning, &press);
        QApplication::sendEvent(frame.LblWarning, &release);
    }

    // Three sides are the frame's border while only the grid shows. The fourth, top edge is added
    // while the notice sits above the grid, as the checks at 164 and 172 show.
    static constexpr Qt::Edges kThreeSides = Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
    static constexpr Qt::Edges kFourSides = kThreeSides | Qt::TopEdge;

    // Members are destroyed in reverse order: the frame first, then the detail, the master and
    // finally the source.
    Datasource masterSource;
    std::unique_ptr<SqlDataset> master;
    std::unique_ptr<SqlDataset> detail;
    DetailFrame frame;
};

} // namespace

// Only while the master is being inserted does the frame show the notice and ask for the master to
// be saved. A master in browse gives back the plain grid.
TEST_F(FrameTest, ANewMasterRecordShowsTheNoticeUntilItIsSaved)
{
    insertPatients({S("P1")});
    master->Open();
    frame.setDataset(detail.get());
    frame.ActionsUpdate();
    EXPECT_FALSE(frame.NoticeShown());
    EXPECT_EQ(frame.BorderSides(), kThreeSides);
    EXPECT_EQ(frame.LblWarning->text(), "Save the master record before adding details");
    EXPECT_TRUE(frame.ActDataSetAppend->isEnabled());
    EXPECT_FALSE(frame.ActDataSetDelete->isEnabled()) << "an empty detail list";

    master->Insert();
    frame.ActionsUpdate();
    EXPECT_TRUE(frame.NoticeShown());
    EXPECT_EQ(frame.BorderSides(), kFourSides);
    EXPECT_TRUE(frame.ActDataSetPostMaster->isEnabled());

    // A click on the notice saves the master; the grid returns without its top border.
    master->FieldByName(S("FdsId"))->setAsString(S("P2"));
    clickNotice();
    EXPECT_EQ(master->State(), DatasetState::Browse);
    // A key above zero shows that P2 really reached the table, not just that the dataset left
    // Insert.
    EXPECT_GT(patientKey(S("P2")), 0);
    EXPECT_FALSE(frame.NoticeShown());
    EXPECT_EQ(frame.BorderSides(), kThreeSides);

    // A master that cannot be saved keeps the notice (and says why).
    master->Insert();
    // Clearing the recorded dialogs first means the count at 188 holds only what this click
    // raised. Here that is the warning about the unset FdsId.
    dialogs.clear();
    clickNotice();
    EXPECT_EQ(master->State(), DatasetState::Insert);
    EXPECT_EQ(dialogs.messages.size(), 1) << "the required-field warning";
    EXPECT_TRUE(frame.NoticeShown());
}

// With no patient rows the master has no record to attach details to, so the notice and its four
// borders appear even in browse.
TEST_F(FrameTest, AnEmptyMasterShowsTheNoticeToo)
{
    master->Open();
    frame.setDataset(detail.get());
    frame.ActionsUpdate();
    EXPECT_TRUE(frame.NoticeShown());
    EXPECT_EQ(frame.BorderSides(), kFourSides);
}

TEST_F(FrameTest, ActionsFollowTheDetailPredicates)
{
    insertPatients({S("P1")});
    master->Open();
    // Removing AllowInsert turns Append off. Post stays off because the detail is not being
    // edited. Go only needs records to move through.
    detail->setOptions(detail->Options() & ~SqlDatasetOptions(SqlDatasetOption::AllowInsert));
    frame.setDataset(detail.get());
    frame.ActionsUpdate();
    EXPECT_FALSE(frame.ActDataSetAppend->isEnabled()) << "the detail does not allow inserting";
    EXPECT_FALSE(frame.ActDataSetPost->isEnabled());
    EXPECT_TRUE(frame.ActDataSetGo->isEnabled());

    // A frame without a dataset leaves every action off.
    DetailFrame empty;
    empty.ActionsUpdate();
    EXPECT_FALSE(empty.ActDataSetAppend->isEnabled());
    EXPECT_FALSE(empty.ActDataSetEdit->isEnabled());
}

TEST_F(FrameTest, NewAndPostAddARowToTheCurrentMaster)
{
    master->Open();
    master->Insert();
    master->FieldByName(S("FdsId"))->setAsString(S("P9"));
    frame.setDataset(detail.get());
    // The detail's confirmations are cleared too, so the post at 233 raises no question to answer.
    detail->setOptions(detail->Options() &
                       ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
    master->Post();
    frame.ActionsUpdate();
    ASSERT_FALSE(frame.NoticeShown());
    frame.ActDataSetAppend->trigger();
    EXPECT_EQ(detail->State(), DatasetState::Insert);
    detail->FieldByName(S("FdnPrescription"))->setAsInteger(1);
    frame.ActDataSetPost->trigger();
    EXPECT_EQ(detail->State(), DatasetState::Browse);
    // The new drug line takes its FdxReferencePatient from the master's current record, P9, which
    // was posted just before.
    EXPECT_EQ(detail->FieldByName(S("FdxReferencePatient"))->AsInteger(), patientKey(S("P9")));
    EXPECT_EQ(countRows(S("TbPatientDrug")), 1);
}

TEST_F(FrameTest, SettingTheSameDatasetAgainKeepsTheGridAndTheRow)
{
    insertPatients({S("P1")});
    master->Open();
    const qint64 key = patientKey(S("P1"));
    for (int i = 0; i < 3; ++i)
        engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdnPrescription) "
                           "VALUES (:p, :n)"),
                         {{S("p"), key}, {S("n"), i}});
    // The rows were written straight through the engine, so a refresh is needed before the master
    // and its detail see the three drug lines.
    master->Refresh();
    frame.setDataset(detail.get());
    detail->MoveTo(2);
    int layouts = 0;
    // Counting layoutRefreshed signals shows whether the second setDataset with the same pointer
    // rebuilds the grid. It must not, and must keep row 2 current.
    QObject::connect(frame.DbTree, &DataGrid::layoutRefreshed, [&] { ++layouts; });
    frame.setDataset(detail.get());
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(detail->CurrentRow(), 2);
    EXPECT_EQ(frame.DbTree->model()->rowCount(), 3);
}
