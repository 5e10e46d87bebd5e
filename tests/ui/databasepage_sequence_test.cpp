// A seeded random walk through the database page's actions: moves by the toolbar and by
// clicks in the list, sorts, groupings, filters, inserts, edits, saves, cancels and
// deletes. After
// every step the list highlights the dataset's current record, and the file holds exactly
// what a plain map of the accepted operations predicts.
#include "ui/databasepage_fixture.h"

#include "data/filtermodel.h"
#include "ui/filterbox.h"

#include <QRandomGenerator>
#include <QTreeView>

#include <map>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// The part of a TbMeasure row the walk tracks. The defaulted equality lets two maps of rows be
// compared as a whole.
struct Row
{
    QString name;
    qint64 count = 0;
    bool operator==(const Row&) const = default;
};

class PageSequenceTest : public PageTest
{
protected:
    PageSequenceTest() : page(Form::create<DatabasePage>()) {}

    // Reads every TbMeasure row keyed by FdxReference. Comparing this with the expected map after
    // each step checks the whole table, not just the visible rows.
    std::map<qint64, Row> stored()
    {
        std::map<qint64, Row> out;
        EngineStatement st =
            engine().prepare(S("SELECT FdxReference, FdsName, FdnCount FROM TbMeasure"));
        while (st.next())
            out[st.value(0).toLongLong()] = {st.value(1).toString(), st.value(2).toLongLong()};
        return out;
    }
    // Runs an action as the toolbar does; false when it was not offered.
    bool run(DatasetAction* action)
    {
        // Enabling is refreshed first so isEnabled reflects the current state, as the toolbar
        // would. A single queued Yes answers any confirmation the action asks. The second update
        // leaves the actions ready for the next step.
        page->ActionsUpdate();
        if (!action->isEnabled())
            return false;
        dialogs.clear();
        dialogs.queueAnswer(MsgButton::Yes);
        action->trigger();
        page->ActionsUpdate();
        return true;
    }

    std::unique_ptr<DatabasePage> page;
};

} // namespace

TEST_F(PageSequenceTest, ListAndFileFollowARandomDay)
{
    // 24 rows with codes 1 to 3 give three groups of eight and counts 0 to 23.
    fillCoded(24, 3);
    auto q = measures();
    page->SetPageDataset(q.get());
    page->SetViewMode(DatabasePage::ViewMode::List);
    DataGrid* grid = page->DbTree;
    // The walk starts with every row loaded; the assertion stops it at once if the grid refuses.
    ASSERT_TRUE(grid->SwitchToLoadAll());
    QTreeView* view = grid->view();
    Field* key = q->FieldByName(S("FdxReference"));
    std::map<qint64, Row> model = stored();
    // A fixed seed makes every run take the same 300 steps, so a failing step can be repeated.
    QRandomGenerator random(20261213);
    int created = 0;
    int narrowed = 0; // steps on a filtered list

    // Maps the view's current index to a dataset row and reads that row's key. It gives -1 when
    // the index maps to no dataset row.
    auto highlighted = [&]() -> qint64 {
        const int row = grid->model()->datasetRow(view->currentIndex());
        return row < 0 ? -1 : q->ValueAt(row, key).toLongLong();
    };
    // The key of the dataset's current record, or -1 when the dataset has no records.
    auto current = [&] { return q->IsEmpty() ? qint64(-1) : key->AsInteger(); };

    for (int step = 0; step < 300; ++step) {
        // Values 0 to 11: 6 and 7 both insert and 8 and 9 both edit, so these come twice as often.
        // 10 falls through to the delete default, and 11 filters.
        const int kind = int(random.bounded(12));
        QString what;
        switch (kind) {
        case 0:
            what = S("first");
            run(page->ActDataSetFirst);
            break;
        case 1:
            what = S("next");
            run(page->ActDataSetNext);
            break;
        case 2:
            what = S("prior");
            run(page->ActDataSetPrior);
            break;
        case 3:
            what = S("last");
            run(page->ActDataSetLast);
            break;
        case 4: {
            what = S("click");
            const int rows = grid->model()->rowCount();
            if (rows > 0) {
                QModelIndex i = grid->model()->index(int(random.bounded(rows)), 0);
                // A grouped model nests rows under group rows. The loop keeps picking a random
                // child until it reaches an index with no children.
                while (grid->model()->rowCount(i) > 0) // into a group, down to a row
                    i = grid->model()->index(int(random.bounded(grid->model()->rowCount(i))), 0, i);
                view->setCurrentIndex(i);
            }
            break;
        }
        case 5: {
            what = S("order");
            const int column = columnOf(grid, random.bounded(2) ? "FdnCount" : "FdsName");
            // One of four changes: sort by count or name in a random direction, clear the sort,
            // group by code, or ungroup it.
            switch (random.bounded(4)) {
            case 0:
                grid->SortBy(column, random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
                break;
            case 1:
                grid->ClearSort();
                break;
            case 2:
                grid->GroupBy(columnOf(grid, "FdnCode"));
                break;
            default:
                grid->Ungroup(columnOf(grid, "FdnCode"));
                break;
            }
            break;
        }
        case 6:
        case 7: {
            what = S("insert");
            // created counts every started insert, cancelled or not, so names and counts stay
            // unique. 1 + created % 3 keeps the code within 1 to 3.
            if (run(page->ActDataSetInsert)) {
                ++created;
                q->FieldByName(S("FdsName"))->setAsString(QStringLiteral("New %1").arg(created));
                q->FieldByName(S("FdnCount"))->setAsInteger(1000 + created);
                q->FieldByName(S("FdnCode"))->setAsInteger(1 + created % 3);
                if (random.bounded(4) == 0) {
                    what = S("insert, cancel");
                    run(page->ActDataSetCancel);
                } else if (run(page->ActDataSetPost) && !q->IsEditing()) {
                    // The key is read only after the post has left editing, because the new
                    // record's FdxReference is known only once it is stored.
                    model[current()] = {QStringLiteral("New %1").arg(created), 1000 + created};
                }
            }
            break;
        }
        case 8:
        case 9: {
            what = S("edit");
            // The key is taken before editing, so the expected map updates the record that was
            // actually edited.
            const qint64 k = current();
            if (k >= 0 && run(page->ActDataSetEdit)) {
                const qint64 count = random.bounded(500);
                q->FieldByName(S("FdnCount"))->setAsInteger(count);
                if (random.bounded(3) == 0) {
                    what = S("edit, cancel");
                    run(page->ActDataSetCancel);
                } else if (run(page->ActDataSetPost) && !q->IsEditing()) {
                    model[k].count = count;
                }
            }
            break;
        }
        case 11: {
            // A condition on the code, or none: the grid goes back to partial loading.
            FilterModel* filter = page->FltBox->Model();
            // A Yes is queued for any question the filter change raises.
            dialogs.clear();
            dialogs.queueAnswer(MsgButton::Yes);
            if (filter->Count() == 0) {
                what = S("filter");
                if (!page->FilterActive())
                    page->SetFilterOn(true);
                // One condition, code equal to 1, 2 or 3, leaves out roughly two thirds of the
                // rows.
                filter->Add({.Field = S("FdnCode"),
                             .Template = S("equals"),
                             .Values = {int(1 + random.bounded(3))}});
            } else {
                what = S("no filter");
                filter->Clear();
            }
            break;
        }
        default: {
            what = S("delete");
            // Deletes whatever the list highlights. The expected map drops that key only when the
            // delete was offered and run, with its confirmation answered Yes by run().
            const qint64 doomed = highlighted();
            if (doomed >= 0 && run(page->ActDataSetDelete))
                model.erase(doomed);
            break;
        }
        }
        // Pending events are processed so the grid has caught up with the dataset before the
        // checks.
        QApplication::processEvents();
        // Names the step and its action in any failure that follows.
        SCOPED_TRACE((QStringLiteral("step %1: ").arg(step) + what).toStdString());
        ASSERT_FALSE(q->IsEditing());
        // A group row may be highlighted; then no record action is offered.
        if (!q->IsEmpty() && grid->model()->rowKind(view->currentIndex()) == grid::RowKind::Data) {
            ASSERT_EQ(highlighted(), current()) << "the list shows the form's record";
        } else if (!q->IsEmpty()) {
            page->ActionsUpdate();
            ASSERT_FALSE(page->ActDataSetDelete->isEnabled());
        }
        // After every step the table must match the map of accepted inserts, edits and deletes
        // exactly.
        ASSERT_EQ(stored(), model);
        // Counts the steps on which an active filter hid rows. The check at 462 proves the filters
        // actually took rows out of the list.
        if (page->FilterActive() && q->RecordCount() < int(model.size()))
            ++narrowed;
    }
    EXPECT_GT(narrowed, 10) << "filters left rows out";
    EXPECT_GT(created, 10);
}
