// The grid: columns from fields, lazy and complete loading, grouping with counts,
// sorting, display-order moves, summaries and hidden columns that persist.
#include "ui/databasepage_fixture.h"

#include "ui/datagriddelegate.h"

#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>
#include <QStyleOptionViewItem>

using namespace tenrod;
using namespace tenrod::test;
using namespace tenrod::grid;

namespace {

// The grid gets its data through a Datasource. bind() opens the dataset before attaching it, so
// the fields, and with them the columns, already exist when the grid is given the source.
class GridTest : public PageTest
{
protected:
    void bind(SqlDataset& q)
    {
        q.Open();
        source.setDataSet(&q);
        grid.setDataSource(&source);
    }

    // FdnCount of the dataset rows in display order, walking the model.
    QList<int> displayedCounts()
    {
        QList<int> out;
        DataGridModel* m = grid.model();
        // std::function is used because the lambda has to call itself for nested groups, and a
        // plain lambda cannot name itself.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < m->rowCount(parent); ++r) {
                const QModelIndex i = m->index(r, 0, parent);
                if (m->rowKind(i) == RowKind::Group)
                    walk(i);
                else if (m->rowKind(i) == RowKind::Data)
                    out.append(int(source.DataSet()
                                       ->FieldByName(S("FdnCount"))
                                       ->ValueAt(m->datasetRow(i))
                                       .toInt()));
            }
        };
        walk(QModelIndex());
        return out;
    }

    Datasource source;
    DataGrid grid;
};

} // namespace

TEST_F(GridTest, ColumnsTakeTheirKindCaptionAndVisibilityFromTheFields)
{
    auto q = measures();
    // This field is added with Visible false, so the dataset's six other fields give the six
    // columns below, not seven.
    addField<DomainIntegerField>(*q, "FdnBig", "Never a column")->setVisible(false);
    bind(*q);
    DataGridModel* m = grid.model();
    ASSERT_EQ(m->columnCount(), 6) << "a field with Visible false never becomes a column";
    const struct
    {
        const char* field;
        ColumnKind kind;
        const char* caption;
    } expected[] = {
        {"FdxReference", ColumnKind::Calc, "Primary Key"}, {"FdsName", ColumnKind::Mask, "Name"},
        {"FdnCount", ColumnKind::Calc, "Count"},           {"FdnCode", ColumnKind::Image, "Code"},
        {"FdrValue", ColumnKind::Calc, "Value"},           {"FddTaken", ColumnKind::Date, "Taken"}};
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(expected[c].field);
        EXPECT_EQ(m->column(c)->field->FieldName(), S(expected[c].field));
        EXPECT_EQ(m->column(c)->kind, expected[c].kind);
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), S(expected[c].caption));
    }
    // The key's ColumnVisible is false: a hidden column that the selector can show.
    EXPECT_FALSE(grid.isColumnShown(0));
    EXPECT_EQ(shownCaptions(&grid), QStringList({"Name", "Count", "Code", "Value", "Taken"}));

    // The coded column shows descriptions and offers at most ten rows.
    fillCoded(1, 12);
    // Refresh re-reads the dataset so that the row written by fillCoded is row 0, with code 1.
    q->Refresh();
    EXPECT_EQ(m->data(m->index(0, 3)).toString(), "Code 1");
    auto* delegate = static_cast<DataGridDelegate*>(grid.view()->itemDelegate());
    QWidget parent;
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(&parent, QStyleOptionViewItem(), m->index(0, 3)));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->maxVisibleItems(), 10) << "12 codes open a drop-down of 10 rows";
    // A read-only field gives no editor and grey text.
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(delegate->createEditor(&parent, QStyleOptionViewItem(), m->index(0, 0)), nullptr);
    // A valid foreground colour on the read-only key column is the grey text mentioned above.
    EXPECT_TRUE(m->data(m->index(0, 0), Qt::ForegroundRole).isValid());
}

TEST_F(GridTest, RowsAreReadAsNeededUntilLoadAll)
{
    fillMeasures(600);
    auto q = measures();
    bind(*q);
    DataGridModel* m = grid.model();
    // Binding reads only the dataset's first batch. One fetchRows() call then adds exactly
    // kFetchRows more.
    EXPECT_EQ(m->rowCount(), QueryDataset::kFetchBatch) << "a hidden grid reads nothing more";
    ASSERT_TRUE(m->moreRows());
    m->fetchRows();
    EXPECT_EQ(m->rowCount(), QueryDataset::kFetchBatch + DataGridModel::kFetchRows);

    // A grid on screen reads what fills it, then more as it is scrolled to the end.
    grid.resize(500, 300);
    grid.show();
    QApplication::processEvents();
    // Showing the grid reads nothing more, because the rows already read are expected to fill its
    // 300-pixel height.
    EXPECT_EQ(m->rowCount(), QueryDataset::kFetchBatch + DataGridModel::kFetchRows);
    QScrollBar* bar = grid.view()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // Scrolling to the bottom triggers exactly one more fetch of kFetchRows.
    EXPECT_EQ(m->rowCount(), QueryDataset::kFetchBatch + 2 * DataGridModel::kFetchRows);
    grid.hide();
    EXPECT_FALSE(grid.LoadAll());

    // 600 rows: no question, every row read, footers shown.
    EXPECT_TRUE(grid.SwitchToLoadAll());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(m->rowCount(), 600);
    EXPECT_FALSE(m->moreRows());
    EXPECT_TRUE(grid.ShowFooter());
    // The sum format groups thousands with a comma. The expected value is 179,700 = 0 + 1 + … +
    // 599 = 599 × 600 / 2, assuming each of the 600 rows carries a count equal to its number.
    EXPECT_EQ(m->footerText(columnOf(&grid, "FdnCount")), "Sum = 179,700");

    // Going back to partial loading also turns the footers off, which undoes what
    // SwitchToLoadAll() turned on.
    grid.SwitchToPartialLoad();
    EXPECT_FALSE(grid.LoadAll());
    EXPECT_FALSE(grid.ShowFooter());
}

TEST_F(GridTest, GroupRowsCountTheirRowsAndMovesFollowTheDisplay)
{
    fillCoded(10, 3); // code 1: counts 0 3 6 9; code 2: 1 4 7; code 3: 2 5 8
    auto q = measures();
    bind(*q);
    ASSERT_TRUE(grid.GroupBy(columnOf(&grid, "FdnCode")));
    DataGridModel* m = grid.model();
    ASSERT_EQ(m->rowCount(), 3);
    // A group caption is built as "<caption> : <description> (N=<rows>)". Code 1 holds counts 0,
    // 3, 6 and 9, so N=4.
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "Code : Code 1 (N=4)");
    EXPECT_EQ(m->data(m->index(2, 0)).toString(), "Code : Code 3 (N=3)");
    // Groups come in code order, and within each group the rows keep the dataset order.
    EXPECT_EQ(displayedCounts(), QList<int>({0, 3, 6, 9, 1, 4, 7, 2, 5, 8}));
    EXPECT_FALSE(grid.isColumnShown(columnOf(&grid, "FdnCode")))
        << "a grouped column shows in the group panel, not in the header";

    // Ungrouped, the dataset lists counts 0 to 9 in order, so dataset row r has count r. This lets
    // the next/prior checks read row numbers as counts.
    auto countOf = [&](int row) {
        return int(q->FieldByName(S("FdnCount"))->ValueAt(row).toInt());
    };
    EXPECT_EQ(countOf(m->firstDataRow()), 0);
    EXPECT_EQ(countOf(m->lastDataRow()), 8);
    EXPECT_EQ(countOf(m->nextDataRow(0)), 3);
    // Row 9 is the last row of the code-1 group, so the next row is the first row of the code-2
    // group, which is row 1.
    EXPECT_EQ(countOf(m->nextDataRow(9)), 1) << "leaving a group for the next one";
    EXPECT_EQ(countOf(m->priorDataRow(1)), 9) << "entering the previous group at its end";
    // Row 8 ends the last group, so there is no next data row and the result is -1.
    EXPECT_EQ(m->nextDataRow(8), -1);

    // Group footers carry the summaries of each group.
    grid.setShowFooter(true);
    const QModelIndex group1 = m->index(0, 0);
    ASSERT_EQ(m->rowCount(group1), 5) << "four rows and the footer row";
    const QModelIndex footer = m->index(4, columnOf(&grid, "FdnCount"), group1);
    EXPECT_EQ(m->rowKind(footer), RowKind::Footer);
    // The code-1 group holds counts 0, 3, 6 and 9, and 0 + 3 + 6 + 9 = 18.
    EXPECT_EQ(m->data(footer).toString(), "Sum = 18");
    EXPECT_EQ(m->data(m->index(4, columnOf(&grid, "FdrValue"), group1)).toString(), "Avg = 2.25");

    // Ungrouping brings the dataset order and the column back.
    grid.Ungroup(columnOf(&grid, "FdnCode"));
    EXPECT_EQ(displayedCounts(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(grid.isColumnShown(columnOf(&grid, "FdnCode")));
}

TEST_F(GridTest, SortingByColumnsAndSummariesChosenFromTheHeader)
{
    fillCoded(6, 2); // code 1: 0 2 4; code 2: 1 3 5
    auto q = measures();
    bind(*q);
    const int code = columnOf(&grid, "FdnCode");
    const int count = columnOf(&grid, "FdnCount");
    ASSERT_TRUE(grid.SortBy(code, Qt::DescendingOrder));
    // The true argument adds count as a second sort key under code. Code 2 (1, 3, 5) therefore
    // comes before code 1 (0, 2, 4), and each group is ascending.
    ASSERT_TRUE(grid.SortBy(count, Qt::AscendingOrder, true));
    EXPECT_EQ(displayedCounts(), QList<int>({1, 3, 5, 0, 2, 4}));
    // With the code sort removed, only the ascending count key is left, so the order becomes 0 to
    // 5.
    grid.RemoveSort(code);
    EXPECT_EQ(displayedCounts(), QList<int>({0, 1, 2, 3, 4, 5}));

    // Min, Max, Avg and Sum set the column's footer; a date column takes Min/Max.
    const int value = columnOf(&grid, "FdrValue");
    grid.SetColumnSummary(value, ColumnCalc::Max);
    EXPECT_EQ(grid.model()->footerText(value), "Max = 2.5");
    grid.SetColumnSummary(value, ColumnCalc::Min);
    EXPECT_EQ(grid.model()->footerText(value), "Min = 0");
    grid.SetColumnSummary(code, ColumnCalc::Max);
    // Max on the coded column compares codes but reports the description of the largest one.
    EXPECT_EQ(grid.model()->footerText(code), "Max = Code 2");
    grid.SetColumnSummary(value, ColumnCalc::None);
    EXPECT_EQ(grid.model()->footerText(value), QString());
}

TEST_F(GridTest, LoadingMoreThanAThousandRowsAsksFirst)
{
    fillMeasures(1001);
    auto q = measures();
    bind(*q);
    const int count = columnOf(&grid, "FdnCount");

    // With 1,001 rows, sorting needs every row in memory, so the grid asks first; the queued No
    // refuses it.
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_FALSE(grid.SortBy(count, Qt::DescendingOrder));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(YesNo));
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        "Warning, to implement this feature, the program should load the records in memory."
        "\n\nKnowing that there are more than 1000 records"));
    // After the refusal the model stays flat and partially loaded, and its first displayed row is
    // still count 0.
    EXPECT_TRUE(grid.model()->isFlat()) << "No leaves the order unchanged";
    EXPECT_FALSE(grid.LoadAll());
    EXPECT_EQ(
        q->FieldByName(S("FdnCount"))->ValueAt(grid.model()->datasetRow(grid.model()->index(0, 0))),
        0);

    // Grouping is refused the same way.
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_FALSE(grid.GroupBy(columnOf(&grid, "FdsName")));
    EXPECT_TRUE(grid.GroupColumns().isEmpty());

    // Yes loads all 1,001 rows before sorting, so the descending order starts at the highest
    // count.
    dialogs.queueAnswer(MsgButton::Yes);
    ASSERT_TRUE(grid.SortBy(count, Qt::DescendingOrder));
    EXPECT_EQ(grid.model()->rowCount(), 1001);
    EXPECT_EQ(displayedCounts().first(), 1000);
}

TEST_F(GridTest, HiddenColumnsStayHiddenAcrossBindings)
{
    auto q = measures();
    auto other = patients();
    q->Open();
    other->Open();
    bind(*q);
    const int count = columnOf(&grid, "FdnCount");
    // Hiding a column writes the choice onto the field itself, and that is what lets it survive
    // the rebinding below.
    grid.setColumnShown(count, false);
    EXPECT_FALSE(FieldColumnVisible(q->FieldByName(S("FdnCount"))));

    // The patients dataset has no FdnCount field, so no column exists for it there.
    source.setDataSet(other.get());
    EXPECT_EQ(columnOf(&grid, "FdnCount"), -1);
    source.setDataSet(q.get());
    EXPECT_FALSE(grid.isColumnShown(columnOf(&grid, "FdnCount")))
        << "the field remembers the choice";

    // The column selector lists it unchecked and shows it again.
    grid.setColumnSelectorVisible(true);
    auto* list = grid.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QListWidgetItem* item = list->findItems(S("Count"), Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    // Checking the item in the selector shows the column again and writes the visibility back onto
    // the field.
    item->setCheckState(Qt::Checked);
    EXPECT_TRUE(grid.isColumnShown(columnOf(&grid, "FdnCount")));
    EXPECT_TRUE(FieldColumnVisible(q->FieldByName(S("FdnCount"))));
    grid.setColumnSelectorVisible(false);
}

TEST_F(GridTest, EditingACellWritesTheFieldAndTheGroupFollowsOnSave)
{
    fillCoded(4, 2);
    auto q = measures();
    // ConfirmEdit is turned off so that Post() below saves without asking a question.
    q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmEdit));
    bind(*q);
    DataGridModel* m = grid.model();
    const int name = columnOf(&grid, "FdsName");
    // setData() puts the dataset into Edit on the cell's row, and the model then shows the new
    // value before it is posted.
    ASSERT_TRUE(m->setData(m->index(1, name), S("Renamed")));
    EXPECT_EQ(q->State(), DatasetState::Edit);
    EXPECT_EQ(q->CurrentRow(), 1);
    EXPECT_EQ(m->data(m->index(1, name)).toString(), "Renamed");
    q->Post();
    EXPECT_EQ(q->FieldByName(S("FdsName"))->AsString(), "Renamed");

    // A grouped grid puts a saved record into its new group.
    ASSERT_TRUE(grid.GroupBy(columnOf(&grid, "FdnCode")));
    q->MoveTo(0); // code 1
    q->Edit();
    q->FieldByName(S("FdnCode"))->setAsInteger(2);
    q->Post();
    // fillCoded(4, 2) starts with counts 0 and 2 under code 1 and counts 1 and 3 under code 2.
    // Moving row 0 to code 2 leaves 1 row in the first group and 3 in the second.
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "Code : Code 1 (N=1)");
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), "Code : Code 2 (N=3)");
}

TEST_F(GridTest, NoDatasetMeansNoColumnsAndTheGroupPanelInvitation)
{
    // With no data source the model is empty, the group panel shows its invitation text, and
    // loading everything is refused.
    EXPECT_EQ(grid.model()->columnCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_TRUE(grid.ShowGroupPanel());
    EXPECT_EQ(SDbGridGroup, "Drag and drop header column here to group by this column.");
    EXPECT_FALSE(grid.SwitchToLoadAll());
}

TEST_F(GridTest, FieldsMadeOnOpeningBecomeColumns)
{
    fillMeasures(3);
    // This dataset has no predefined fields. They exist only after Open(), and the grid has to
    // pick them up then.
    SqlDataset plain;
    plain.setDatabase(&db);
    plain.setSQL(S("SELECT FdsName, FdnCount FROM TbMeasure ORDER BY FdnCount"));
    source.setDataSet(&plain);
    grid.setDataSource(&source);
    EXPECT_EQ(grid.model()->columnCount(), 0) << "closed: no fields yet";
    plain.Open();
    // Processing events gives the grid the chance to react to the dataset opening and to build its
    // two columns.
    QApplication::processEvents();
    ASSERT_EQ(grid.model()->columnCount(), 2);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->data(grid.model()->index(2, 0)).toString(), "Row 0002");
}

TEST_F(GridTest, FittedColumnsNeverCutTheirCaptions)
{
    auto q = measures();
    q->FieldByName(S("FddTaken"))->setDisplayLabel(S("Breastfeeding stopped (date of the end)"));
    bind(*q);
    grid.setAutoWidth(true);
    grid.show();
    const QFontMetrics fm = grid.header()->fontMetrics();
    for (int width : {300, 520, 900}) {
        grid.resize(width, 200); // a shown grid fits its columns as it is resized
        QCoreApplication::processEvents();
        int total = 0;
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            if (grid.header()->isSectionHidden(c))
                continue;
            const QString caption = grid.model()->headerData(c, Qt::Horizontal).toString();
            // At each of the three widths, every shown section must be at least as wide as its
            // caption in the header font, including the long caption given to FddTaken.
            EXPECT_GE(grid.header()->sectionSize(c), fm.horizontalAdvance(caption))
                << width << " " << caption.toStdString();
            total += grid.header()->sectionSize(c);
        }
        // The columns fill the grid when their captions fit in it.
        if (width >= 900) {
            // At 900 pixels all captions fit, so the fitted sections together span exactly the
            // viewport width.
            EXPECT_EQ(total, grid.view()->viewport()->width());
        }
    }
}
