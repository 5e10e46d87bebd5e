// DataGrid: the data grid of the database pages and detail frames. It builds
// its columns from the fields of the dataset its datasource shows (RefreshLayout),
// reads rows lazily (partial load) or all of them (load all), groups rows by the
// columns dragged onto its group panel, sorts by header clicks (Shift adds a column,
// Ctrl removes one), shows row counts on group rows and summaries in footers, edits
// in place, and keeps the dataset's current record and its focused row together.
//
//   ┌ group panel ("Drag and drop header column here ...", or the grouped columns) ┐
//   ├ band header ("Variables")                                                    ┤
//   ├ header ───────────────────────────────────────────────────────────────────── ┤
//   │▶ rows (a preview line under each row)                                        │
//   ├ page footer (record count, summaries; load-all mode only) ────────────────── ┤
//   └ the indicator strip runs down the left side                                  ┘
#pragma once

#include "ui/datagridmodel.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>

class QHeaderView;
class QListWidget;

namespace tenrod {

class Datasource;
class DataGridHeader;
class DataGridView;
class GroupByPanel;
class GridFooter;
class GridIndicator;
class GridBand;

class DataGrid : public QWidget
{
    Q_OBJECT
public:
    // What lies under a point of the grid (right clicks, Part of the page popups).
    struct Hit
    {
        enum Kind
        {
            None,
            Header,     // a column header
            Cell,       // a cell of a data row
            GroupRow,   // a group row
            FooterRow,  // a group footer row
            Empty,      // the area below the rows
            GroupPanel, // the group panel
            Band,       // the band header
            Footer,     // the page footer
        };
        Kind kind = None;
        int column = -1; // model column, -1 when none
    };

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    Datasource* DataSource() const;
    // Attaching rebuilds the layout; the grid goes back to partial loading.
    void setDataSource(Datasource* source);
    QueryDataset* DataSet() const;
    DataGridModel* model() const { return m_model; }
    QTreeView* view() const;
    QHeaderView* header() const;

    // Rebuilds every column from the dataset's fields, then AfterRefreshLayout.
    void RefreshLayout();
    std::function<void(DataGrid*)> AfterRefreshLayout;
    QString KeyFieldName = QStringLiteral("FdxReference");
    QString BandCaption() const;
    void setBandCaption(const QString& caption);

    // --- Load modes --------------------------------------------------------------
    bool LoadAll() const { return m_loadAll; }
    // Reads every row (asking first past 1000 rows) and shows the footers; true
    // when the grid is then in load-all mode.
    bool SwitchToLoadAll();
    // Back to reading rows as needed: grouping and sorting are dropped.
    void SwitchToPartialLoad();
    // When cleared outside load-all mode, the grid still reads every row at once.
    bool PartialLoad() const { return m_partialLoad; }
    void setPartialLoad(bool value);
    // The question asked before loading more than 1000 rows.
    static QString loadAllQuestion();

    // --- Order ---------------------------------------------------------------------
    bool HasSortedOrGroupedColumns() const;
    bool SortBy(int column, Qt::SortOrder order, bool append = false);
    void RemoveSort(int column);
    void ClearSort();
    // Groups by a column (appended, or at `position` among the group columns); the
    // drop is refused when the rows could not all be loaded.
    bool GroupBy(int column, int position = -1);
    void Ungroup(int column);
    QList<int> GroupColumns() const;

    // Moves in display order for the record actions; false when not done (the grid
    // does not hold every row, or has no focused row).
    bool MoveFirst();
    bool MovePrior();
    bool MoveNext();
    bool MoveLast();
    // Whether a data row is shown before / after the focused one (ordered shape).
    bool CanMovePrior() const;
    bool CanMoveNext() const;

    // --- Display options -------------------------------------------------------------
    bool ShowPreview() const { return m_showPreview; }
    void setShowPreview(bool value);
    bool ShowGroupPanel() const;
    void setShowGroupPanel(bool value);
    bool ShowHeader() const;
    void setShowHeader(bool value);
    bool ShowBands() const;
    void setShowBands(bool value);
    bool ShowIndicator() const;
    void setShowIndicator(bool value);
    // The page footer and the group footers together.
    bool ShowFooter() const { return m_showFooter; }
    void setShowFooter(bool value);
    bool ShowGrid() const { return m_showGrid; }
    void setShowGrid(bool value);
    bool ShowButtonsAlways() const { return m_showButtons; }
    void setShowButtonsAlways(bool value);
    bool AutoWidth() const { return m_autoWidth; }
    void setAutoWidth(bool value);
    // Fitting off, every column sized to its content / one column.
    void AutoWidthContent();
    void AutoWidthColumn(int column);

    // --- Columns ------------------------------------------------------------------------
    // Hiding writes the field's ColumnVisible, so later layouts keep the choice.
    void setColumnShown(int column, bool shown);
    // Replaces the column(s) of `field` by a pick column captioned `caption` at
    // `position`: a text cell with a drop-down of suggested values (SetPickList).
    // Returns the new column's index. Call it again after each RefreshLayout.
    int AddPickColumn(Field* field, const QString& caption, int position);
    void SetPickList(int column, const QStringList& items);
    // Runs when the drop-down of a pick cell is about to open (its button pressed).
    std::function<void(int column)> OnPickButton;
    bool isColumnShown(int column) const;
    bool ColumnSelectorVisible() const;
    void setColumnSelectorVisible(bool visible);
    void SetColumnSummary(int column, grid::Summary summary);
    grid::Summary ColumnSummary(int column) const;

    // --- Groups ---------------------------------------------------------------------------
    void FullExpand();
    void FullCollapse();
    void ExpandFocused();
    void CollapseFocused();

    // --- Rows -----------------------------------------------------------------------------
    // The dataset row of the focused data row, -1 when none.
    int FocusedDatasetRow() const;
    // Selected data rows (the focused one when none is selected) as text: captions
    // of the shown columns, then one line per row, cells separated by tabs.
    QString SelectedRowsText() const;
    void CopySelectionToClipboard() const;
    // Writes the text of an open in-place editor into its field.
    void PostEditor();
    // Whether an in-place editor is open.
    bool IsEditingCell() const;
    // The user changed the text or choice of an open editor: the record goes into
    // edit at once, so the change is pending (Save offered, leaving asks).
    void CellEdited();
    Hit HitTest(const QPoint& globalPos) const;

    // Detail frames: Insert, Ctrl+Del and Down on the last row insert, delete and
    // append rows, and an unchanged new row is cancelled when the grid loses focus.
    bool RowEditing = false;
    // The rows of a lookup column's list that its drop-down offers (all without it).
    std::function<bool(const Field* field, QueryDataset* list, int row)> LookupRowFilter;

    void RefreshLanguage();

signals:
    // A double click on a data row.
    void rowDoubleClicked();
    // A right click: what is under the mouse and where (global position).
    void contextMenuRequested(const DataGrid::Hit& hit, const QPoint& globalPos);
    void layoutRefreshed();
    void loadModeChanged();
    // An open editor's record went into edit (the page's actions change).
    void cellEditStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DataGridView;
    friend class DataGridHeader;
    friend class GroupByPanel;
    friend class GridFooter;
    friend class GridIndicator;
    friend class GridBand;

    void syncFromDataset();
    // Reads more rows while the end of the list shows (partial load).
    void fetchIfNeeded();
    void scheduleFetch();
    void onCurrentChanged(const QModelIndex& current);
    void onModelReset();
    void applyColumnVisibility();
    void fitColumns();
    void headerClicked(int logical, Qt::KeyboardModifiers modifiers);
    void updateFooterVisibility();
    int defaultWidth(int column) const;
    bool moveToDatasetRow(int row);
    void rebuildSelector();
    void withBusyCursor(const std::function<void()>& work);

    DataGridModel* m_model = nullptr;
    DataGridView* m_view = nullptr;
    DataGridHeader* m_header = nullptr;
    GroupByPanel* m_groupPanel = nullptr;
    GridBand* m_band = nullptr;
    GridIndicator* m_indicator = nullptr;
    GridFooter* m_footer = nullptr;
    QWidget* m_footerRow = nullptr;
    QWidget* m_selector = nullptr;
    QListWidget* m_selectorList = nullptr;

    bool m_loadAll = false;
    bool m_partialLoad = true;
    bool m_showPreview = false; // a line under every row: on demand only
    bool m_showFooter = false;
    bool m_showGrid = true;
    bool m_showButtons = false;
    bool m_autoWidth = false;
    bool m_syncing = false;
    bool m_fitting = false;
    bool m_fetchPending = false;
    QString m_bandCaption;
};

// The tree view inside the grid: draws group rows across the width, the preview
// line under data rows and the grid lines. Enter and Tab move to the next editable
// cell (then to the next row; past the last row of a detail grid, to a new row),
// Shift+Tab back; F4 or Alt+Down, or one click on a cell's arrow, opens a list.
class DataGridView : public QTreeView
{
    Q_OBJECT
public:
    explicit DataGridView(DataGrid* grid);
    int contentWidth(int column) const { return sizeHintForColumn(column); }
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // The first shown editable cell of a row (the first shown one when none is editable).
    QModelIndex firstCell(const QModelIndex& row) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The next (previous) editable cell in display order, the following rows included;
    // invalid past the last one.
    QModelIndex stepCell(const QModelIndex& from, bool forward) const;
    bool isListCell(const QModelIndex& index) const;
    // Opens the editor of a list cell with its list shown.
    void openList(const QModelIndex& index);
    void appendRowAndEdit();

    DataGrid* m_grid;
};

} // namespace tenrod
