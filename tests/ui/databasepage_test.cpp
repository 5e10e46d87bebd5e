// The database page: tabs and view actions, record action enabling, the question
// asked before leaving, display-order moves, the memory question, list-form
// variants, panning, copying and the texts in both languages.
#include "ui/databasepage_fixture.h"

#include <QClipboard>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolBar>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class DatabasePageTest : public PageTest
{
protected:
    DatabasePageTest() : page(Form::create<DatabasePage>()) {}

    // Binds the dataset to the page and refreshes action enabling, as a page opened on it would
    // be.
    void show(SqlDataset& q)
    {
        page->SetPageDataset(&q);
        page->ActionsUpdate();
    }

    std::unique_ptr<DatabasePage> page;
};

// Builds a mouse event at a point local to w, with its global position mapped from it. The pressed
// button is always the left one; the held buttons are given. The event is sent synchronously, so
// its effect is visible on return.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The action of the current view is off and the other is on. Each view has its own tab, title
// label and navigation bar.
TEST_F(DatabasePageTest, ANewPageShowsTheFormWithTheListActionEnabled)
{
    EXPECT_EQ(page->PageControl->currentPage(), page->TabDatamaster);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);
    fillCoded(3, 2);
    auto q = measures();
    show(*q);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);
    EXPECT_TRUE(page->ActViewList->isEnabled());
    EXPECT_FALSE(page->ActViewForm->isEnabled());
    EXPECT_EQ(page->windowTitle(), "Form - Measure");
    EXPECT_EQ(page->PageTitle(), "Display or modify an existing Measure");
    EXPECT_TRUE(page->BarNavigationDatamaster->isVisibleTo(page.get()));
    EXPECT_FALSE(page->BarNavigationDatasheet->isVisibleTo(page.get()));

    page->ActViewList->trigger();
    EXPECT_EQ(page->PageControl->currentPage(), page->TabDatasheet);
    EXPECT_EQ(page->PageTitle(), "Display or modify the list of the Measures");
    EXPECT_FALSE(page->ActViewList->isEnabled());
    EXPECT_TRUE(page->ActViewForm->isEnabled());
    EXPECT_TRUE(page->BarNavigationDatasheet->isVisibleTo(page.get()));
    EXPECT_FALSE(page->BarNavigationDatamaster->isVisibleTo(page.get()));

    // A click on a tab shows it without changing the view mode; the bar follows.
    page->PageControl->tabBar()->setCurrentIndex(0);
    page->ActionsUpdate();
    EXPECT_EQ(page->PageControl->currentPage(), page->TabDatamaster);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);
    EXPECT_TRUE(page->BarNavigationDatamaster->isVisibleTo(page.get()));

    // The query is split at its ORDER BY. The head keeps the trailing space, so head plus tail
    // rebuilds the statement.
    EXPECT_EQ(page->SqlHead, "SELECT * FROM TbMeasure ");
    EXPECT_EQ(page->SqlTail, "ORDER BY FdxReference");
}

// With no dataset every record action is off. An open but empty dataset allows only insert and
// refresh, since there is nothing to move to, edit or delete.
TEST_F(DatabasePageTest, RecordActionsFollowTheDatasetPredicates)
{
    page->ActionsUpdate();
    for (DatasetAction* a : {page->ActDataSetEdit, page->ActDataSetInsert, page->ActDataSetFirst,
                             page->ActDataSetRefresh})
        EXPECT_FALSE(a->isEnabled()) << "no dataset: " << qPrintable(a->objectName());

    auto q = measures();
    show(*q);
    EXPECT_FALSE(page->ActDataSetEdit->isEnabled());
    EXPECT_FALSE(page->ActDataSetEditForm->isEnabled());
    EXPECT_FALSE(page->ActDataSetDelete->isEnabled());
    EXPECT_FALSE(page->ActDataSetFirst->isEnabled());
    EXPECT_FALSE(page->ActDataSetPrior->isEnabled());
    EXPECT_FALSE(page->ActDataSetPost->isEnabled());
    EXPECT_TRUE(page->ActDataSetInsert->isEnabled());
    EXPECT_TRUE(page->ActDataSetRefresh->isEnabled());

    // Tags and shortcuts as the record actions are numbered.
    const std::pair<DatasetAction*, int> tags[] = {
        {page->ActDataSetEdit, 0},       {page->ActDataSetEditForm, 1},
        {page->ActDataSetPost, 2},       {page->ActDataSetPostForm, 3},
        {page->ActDataSetCancel, 4},     {page->ActDataSetCancelForm, 5},
        {page->ActDataSetFirst, 6},      {page->ActDataSetPrior, 7},
        {page->ActDataSetNext, 8},       {page->ActDataSetLast, 9},
        {page->ActDataSetDelete, 10},    {page->ActDataSetInsert, 12},
        {page->ActDataSetInsertForm, 13}};
    for (const auto& [action, tag] : tags)
        EXPECT_EQ(action->Tag, tag) << qPrintable(action->objectName());
    EXPECT_EQ(page->ActDataSetPost->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(page->ActDataSetCancel->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));
    EXPECT_EQ(page->ActDataSetDelete->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    EXPECT_EQ(page->ActViewForm->shortcut(), QKeySequence(Qt::Key_F12));

    // A record in the middle: every move and modify are possible.
    fillCoded(3, 1);
    q->Refresh();
    q->MoveTo(1);
    page->ActionsUpdate();
    for (DatasetAction* a : {page->ActDataSetEdit, page->ActDataSetDelete, page->ActDataSetFirst,
                             page->ActDataSetPrior, page->ActDataSetNext, page->ActDataSetLast})
        EXPECT_TRUE(a->isEnabled()) << qPrintable(a->objectName());
    page->ActDataSetEdit->trigger();
    EXPECT_TRUE(page->ActDataSetPost->isEnabled());
    EXPECT_TRUE(page->ActDataSetCancel->isEnabled());
    // Once editing starts, post and cancel turn on and refresh turns off.
    EXPECT_FALSE(page->ActDataSetRefresh->isEnabled()) << "no refresh over a record being edited";
}

// CanLeavePage asks only when the current record has unsaved changes. Yes saves, No discards, and
// Cancel keeps the page. A save the dataset then refuses also keeps the page.
TEST_F(DatabasePageTest, LeavingAModifiedRecordAsksToSaveIt)
{
    fillCoded(2, 1);
    auto q = measures();
    show(*q);
    EXPECT_TRUE(page->CanLeavePage()) << "nothing to save: no question";
    EXPECT_TRUE(dialogs.messages.isEmpty());

    q->Edit();
    q->FieldByName(S("FdsName"))->setAsString(S("Changed"));
    dialogs.queueAnswer(MsgButton::Cancel);
    EXPECT_FALSE(page->CanLeavePage());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(YesNoCancel));
    EXPECT_EQ(dialogs.messages[0].text, SConfirmExitData);
    EXPECT_TRUE(SConfirmExitData.startsWith("You should save this record because it has been "
                                            "modified. \n\n Click \"Yes\" to save"));
    EXPECT_EQ(q->State(), DatasetState::Edit) << "Cancel keeps the record for checking";

    dialogs.queueAnswer(MsgButton::No);
    EXPECT_TRUE(page->CanLeavePage());
    EXPECT_EQ(q->State(), DatasetState::Browse);
    // No cancels the edit, so the name reads back as the stored Row 0000.
    EXPECT_EQ(q->FieldByName(S("FdsName"))->AsString(), "Row 0000") << "No discards";

    // Yes saves (the dataset confirms the save of changes too).
    q->Edit();
    q->FieldByName(S("FdsName"))->setAsString(S("Saved"));
    dialogs.clear();
    // Two answers are queued: the first for the page's question, the second for the dataset's own
    // confirmation of the edit.
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_TRUE(page->CanLeavePage());
    EXPECT_EQ(q->State(), DatasetState::Browse);
    q->Refresh();
    EXPECT_EQ(q->FieldByName(S("FdsName"))->AsString(), "Saved");

    // A save refused by the dataset keeps the page.
    q->Edit();
    q->FieldByName(S("FdsName"))->setAsString(S("Refused"));
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::Cancel); // the dataset's own confirmation
    EXPECT_FALSE(page->CanLeavePage());
    EXPECT_EQ(q->State(), DatasetState::Edit);
}

TEST_F(DatabasePageTest, NextFollowsTheDisplayOrderOfAGroupedGrid)
{
    // Counts are 0 to 9 with code 1 + count % 3. Grouped, the shown order is 0 3 6 9, then 1 4 7,
    // then 2 5 8. So First gives 0 and Next gives 3. Three more Nexts give 6, 9 and then 1, and
    // Prior returns to 9. Last is 8, the end of group 3.
    fillCoded(10, 3); // code 1: counts 0 3 6 9; code 2: 1 4 7; code 3: 2 5 8
    auto q = measures();
    show(*q);
    page->SetViewMode(DatabasePage::ViewMode::List);
    ASSERT_TRUE(page->DbTree->GroupBy(columnOf(page->DbTree, "FdnCode")));
    page->ActDataSetFirst->trigger();
    EXPECT_EQ(currentCount(*q), 0);
    page->ActDataSetNext->trigger();
    EXPECT_EQ(currentCount(*q), 3) << "the next row shown, not the next of the dataset";
    for (int i = 0; i < 3; ++i) {
        page->ActionsUpdate();
        ASSERT_TRUE(page->ActDataSetNext->isEnabled()) << "a next row is shown";
        page->ActDataSetNext->trigger();
    }
    EXPECT_EQ(currentCount(*q), 1) << "the first row of the following group";
    page->ActDataSetPrior->trigger();
    EXPECT_EQ(currentCount(*q), 9);
    page->ActDataSetLast->trigger();
    EXPECT_EQ(currentCount(*q), 8);

    // Without grouping the dataset moves itself.
    page->SwitchToPartialLoad();
    page->ActDataSetFirst->trigger();
    page->ActDataSetNext->trigger();
    EXPECT_EQ(currentCount(*q), 1);
}

TEST_F(DatabasePageTest, SortingAThousandAndOneRecordsAsksAndNoKeepsTheOrder)
{
    fillMeasures(1001);
    auto q = measures();
    show(*q);
    page->SetViewMode(DatabasePage::ViewMode::List);
    // LastHit stands for a right-click on the FdnCount header, which the sort and calculation
    // actions act on.
    page->LastHit = {DataGrid::Hit::Header, columnOf(page->DbTree, "FdnCount")};
    page->ActionsUpdate();
    ASSERT_TRUE(page->ActTreeSortD->isEnabled());
    // Sorting 1001 records first asks the load-all question. No leaves the grid unsorted and in
    // partial load, and footers need load all, so their action is off.
    dialogs.queueAnswer(MsgButton::No);
    page->ActTreeSortD->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, DataGrid::loadAllQuestion());
    EXPECT_FALSE(page->DbTree->HasSortedOrGroupedColumns());
    page->ActDataSetFirst->trigger();
    EXPECT_EQ(currentCount(*q), 0);
    page->ActionsUpdate();
    EXPECT_FALSE(page->ActTreeLoadAll->isChecked());
    EXPECT_FALSE(page->ActTreeShowSummaryFooter->isEnabled()) << "footers need load all";

    // Yes loads everything and sorts by count descending. The first record is then the one with
    // count 1000, and the summary footer comes on.
    dialogs.queueAnswer(MsgButton::Yes);
    page->ActTreeSortD->trigger();
    page->ActionsUpdate();
    page->ActDataSetFirst->trigger();
    EXPECT_EQ(currentCount(*q), 1000);
    page->ActionsUpdate();
    EXPECT_TRUE(page->ActTreeLoadAll->isChecked());
    EXPECT_TRUE(page->ActTreeShowSummaryFooter->isChecked());

    // "Sum" on the clicked column sets its footer; again takes it away.
    page->LastHit.column = columnOf(page->DbTree, "FdrValue");
    page->ActionsUpdate();
    EXPECT_TRUE(page->ActTreeChangeCalcInAvg->isChecked());
    page->ActTreeChangeCalcInSum->trigger();
    EXPECT_EQ(page->DbTree->ColumnSummary(page->LastHit.column), ColumnCalc::Sum);
    page->ActTreeChangeCalcInSum->trigger();
    EXPECT_EQ(page->DbTree->ColumnSummary(page->LastHit.column), ColumnCalc::None);
    page->LastHit.column = columnOf(page->DbTree, "FdsName");
    page->ActionsUpdate();
    // A text column cannot be summed, though Max still applies to it.
    EXPECT_FALSE(page->ActTreeChangeCalcInSum->isEnabled()) << "no sum of texts";
    EXPECT_TRUE(page->ActTreeChangeCalcInMax->isEnabled());
}

TEST_F(DatabasePageTest, ListFormVariantsSwitchTheViewAfterTheirWork)
{
    fillCoded(2, 1);
    auto q = measures();
    // Without confirmations, the form variants post and cancel without asking.
    q->setOptions(q->Options() &
                  ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
    show(*q);
    page->SetViewMode(DatabasePage::ViewMode::List);
    // The form's scroll position is set to 300 so the check at 721 proves an insert scrolls the
    // form back to the top.
    page->ScrollBoxDatamaster->verticalScrollBar()->setRange(0, 500);
    page->ScrollBoxDatamaster->verticalScrollBar()->setValue(300);

    page->ActDataSetInsertForm->trigger();
    EXPECT_EQ(q->State(), DatasetState::Insert);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);
    EXPECT_EQ(page->PageTitle(), "New Measure") << "an insert shows the insert label";
    EXPECT_EQ(page->ScrollBoxDatamaster->verticalScrollBar()->value(), 0);

    page->ActDataSetCancelForm->trigger();
    EXPECT_EQ(q->State(), DatasetState::Browse);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);

    page->ActDataSetEditForm->trigger();
    EXPECT_EQ(q->State(), DatasetState::Edit);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);
    EXPECT_EQ(page->PageTitle(), "Display or modify an existing Measure");
    q->FieldByName(S("FdsName"))->setAsString(S("Edited"));
    page->ActDataSetPostForm->trigger();
    EXPECT_EQ(q->State(), DatasetState::Browse);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);

    // A refused post leaves the view alone.
    page->ActDataSetEditForm->trigger();
    q->FieldByName(S("FdsName"))->setAsString(S("Edited again"));
    q->setOptions(q->Options() | SqlDatasetOption::ConfirmEdit);
    dialogs.queueAnswer(MsgButton::Cancel);
    page->ActDataSetPostForm->trigger();
    EXPECT_EQ(q->State(), DatasetState::Edit);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);
}

TEST_F(DatabasePageTest, DraggingTheFormPansAndADoubleClickShowsTheList)
{
    fillCoded(1, 1);
    auto q = measures();
    show(*q);
    page->resize(700, 500);
    // A control at y 1800 with height 20 ends at 1820. The panel's minimum height becomes 1820 +
    // 25 = 1845.
    auto* far = new QWidget(page->PanEditDatamaster);
    far->setGeometry(1800, 1800, 100, 20);
    page->show();
    QApplication::processEvents();
    QScrollBar* v = page->ScrollBoxDatamaster->verticalScrollBar();
    QScrollBar* h = page->ScrollBoxDatamaster->horizontalScrollBar();
    EXPECT_EQ(page->PanEditDatamaster->minimumHeight(), 1845) << "25 below the lowest control";
    v->setValue(200);
    h->setValue(100);
    QWidget* panel = page->PanEditDatamaster;
    // Mapping to global and back leaves (400, 400) in panel coordinates.
    const QPoint start = panel->mapFromGlobal(panel->mapToGlobal(QPoint(400, 400)));
    sendMouse(panel, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove,
              panel->mapFromGlobal(panel->mapToGlobal(start) + QPoint(-30, 50)), Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, start, Qt::NoButton);
    // The drag moved by (-30, 50). The vertical bar goes from 200 to 200 - 50 = 150, and the
    // horizontal from 100 to 100 + 30 = 130.
    EXPECT_EQ(v->value(), 150) << "moving down scrolls up";
    EXPECT_EQ(h->value(), 130) << "moving left scrolls right";

    sendMouse(panel, QEvent::MouseButtonDblClick, start, Qt::LeftButton);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);
    page->hide();
}

// Rows 2 and 0 are selected in that order. The clipboard lists them in row order under the
// captions of the shown columns, so the hidden key is left out. Codes appear as their lookup text,
// values are count × 0.5, and the unset date is empty.
TEST_F(DatabasePageTest, CopyingPutsTheSelectedRowsOnTheClipboard)
{
    fillCoded(3, 2);
    auto q = measures();
    show(*q);
    DataGrid* grid = page->DbTree;
    QItemSelectionModel* selection = grid->view()->selectionModel();
    selection->select(grid->model()->index(2, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(grid->model()->index(0, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "Name\tCount\tCode\tValue\tTaken\n"
                                                 "Row 0000\t0\tCode 1\t0\t\n"
                                                 "Row 0002\t2\tCode 1\t1\t\n");
}

// Every key the page uses must have a French entry that is not empty, including the three texts
// the grid and the detail frame show.
TEST_F(DatabasePageTest, EveryTextOfThePageHasBothLanguages)
{
    EXPECT_TRUE(page->missingTranslations().isEmpty())
        << qPrintable(page->missingTranslations().join(", "));
    const auto& store = TranslationStore::instance();
    for (const QString& key : page->translationKeys()) {
        const auto t = store.entry(key);
        ASSERT_TRUE(t.has_value()) << qPrintable(key);
        EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
    }
    for (const char* key : {"RxDbTreeList.SConfirmLoadAll", "RxDbTreeList.SCalcCount",
                            "FrameDatabaseLink.LblWarning.Caption"})
        EXPECT_FALSE(store.text(S(key), Language::French).isEmpty()) << key;
}
