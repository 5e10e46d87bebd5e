// DataGridModel: the Qt item model of the data grid over a dataset shown by a
// datasource. Columns come from the dataset's fields (see GridColumn); rows are
// the dataset's rows.
//
// Two shapes:
//   flat     no grouping and no sorting: model row i is dataset row i, rows are read
//            lazily as the grid asks (moreRows/fetchRows: partial load);
//   ordered  grouped and/or sorted: needs every row loaded; the model keeps an order
//            of the dataset rows and a tree of group nodes built from it.
//
//     root ─┬─ group "Patient : P1 (N=3)" ─┬─ data rows (dataset rows 4, 0, 7)
//           │                              └─ footer row (when group footers show)
//           └─ group "Patient : P2 (N=1)" ─── data row (dataset row 2)
//
// An index's internal pointer is the node holding it; a node holds either child
// groups or data rows (plus its footer row), never both.
#pragma once

#include "data/datasource.h"
#include "data/querydataset.h"
#include "schema/fieldtype.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace tenrod {

namespace grid {

// How a column shows and edits its field.
enum class ColumnKind
{
    Mask,     // text with the field's edit mask
    Lookup,   // a lookup field: drop-down of the lookup dataset's rows
    Image,    // a small integer with a code list: the code's description
    Calc,     // a number
    Check,    // a boolean
    Date,     // a date without time
    DateTime, // a date with time
};

enum class RowKind
{
    Data,
    Group,
    Footer
};

enum Role
{
    DatasetRowRole = Qt::UserRole + 1, // int, -1 for group and footer rows
    RowKindRole,                       // int(RowKind)
    PreviewRole,                       // the preview text of a data row
    GroupLevelRole,                    // level of a group row (0 outermost)
};

// The summary under a column, as the field's ColumnCalc.
using Summary = ColumnCalc;

struct SortKey
{
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const SortKey&) const = default;
};

} // namespace grid

struct GridColumn
{
    Field* field = nullptr;
    tenrod::grid::ColumnKind kind = tenrod::grid::ColumnKind::Mask;
    QString caption;
    bool readOnly = false;
    bool required = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Image columns: codes and their descriptions, in list order.
    QList<QVariant> codeValues;
    QStringList codeLabels;
    // Check columns: texts of true and false (the field's display values).
    QString checkedText;
    QString uncheckedText;
    tenrod::grid::Summary summary = ColumnCalc::None;
    // Numeric columns only offer Avg and Sum; Min and Max also dates and texts.
    bool numeric = false;
    // Pick columns edit their text field with a drop-down of suggested values.
    bool pick = false;
    QStringList pickList;
    // A column replaced by a pick column on the same field stays hidden.
    bool replaced = false;
};

class DataGridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit DataGridModel(QObject* parent = nullptr);
    ~DataGridModel() override;

    Datasource* DataSource() const { return m_source; }
    void setDataSource(Datasource* source);
    QueryDataset* DataSet() const;

    // Columns: one per field of the dataset whose Visible is true, in field order.
    // Rebuilds from the fields (captions, kinds, summaries) and resets the model.
    void rebuildColumns();
    const std::vector<GridColumn>& columns() const { return m_columns; }
    GridColumn* column(int index);
    int columnOfField(const Field* field) const;
    // Inserts a column built by the caller at `position` (clamped); later group and
    // sort columns shift with it. Returns its index.
    int insertColumn(int position, GridColumn column);
    // The field named "FdsComment", shown under each row.
    Field* previewField() const { return m_preview; }

    // --- Shape ---------------------------------------------------------------
    bool isFlat() const { return m_groups.isEmpty() && m_sort.isEmpty(); }
    const QList<int>& groupColumns() const { return m_groups; }
    const QList<tenrod::grid::SortKey>& sortKeys() const { return m_sort; }
    // Grouping and sorting need every row: the caller loads them first.
    void setGrouping(const QList<int>& columns);
    void setSorting(const QList<tenrod::grid::SortKey>& keys);
    // Rows sorted by a grouped column follow its sort order too.
    Qt::SortOrder sortOrderOf(int column, bool* sorted = nullptr) const;

    // Footer rows under each group, showing the summaries of their columns.
    bool groupFooters() const { return m_groupFooters; }
    void setGroupFooters(bool show);
    // True when some column has a summary (group footers are then worth a row).
    bool hasSummaries() const;
    void setSummary(int column, tenrod::grid::Summary summary);

    // When set, fetchRows reads a batch; otherwise it reads every row.
    bool partialLoad() const { return m_partialLoad; }
    void setPartialLoad(bool value) { m_partialLoad = value; }

    // --- Rows ------------------------------------------------------------------
    tenrod::grid::RowKind rowKind(const QModelIndex& index) const;
    int datasetRow(const QModelIndex& index) const;
    // The index of a dataset row (column 0), invalid when the row is not shown.
    QModelIndex indexOfDatasetRow(int row) const;
    // Data rows in display order; -1 when there is none (or no such neighbour).
    int firstDataRow() const;
    int lastDataRow() const;
    int nextDataRow(int row) const;
    int priorDataRow(int row) const;
    // Dataset rows under an index (a group: every row of the group), display order.
    std::vector<int> rowsUnder(const QModelIndex& index) const;
    int groupRowCount(const QModelIndex& index) const;

    // --- Summaries ---------------------------------------------------------------
    // The page footer text of a column: its summary over every row ("" when none).
    QString footerText(int column) const;
    // Works out the page footer's summaries now (they are kept until rows change).
    void warmSummaries() const;
    // Summary of a column over a set of rows, formatted with its prefix.
    QString summaryText(int column, const std::vector<int>& rows) const;
    static QString countText(qsizetype count);

    // --- QAbstractItemModel --------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The grid decides when to read on (QTreeView would read a batch at every
    // layout), through moreRows and fetchRows.
    bool canFetchMore(const QModelIndex&) const override { return false; }

    // Rows are left to read (flat shape only).
    bool moreRows() const;
    // Reads the next rows: a batch in partial load, else every row.
    void fetchRows();
    // Rows read by one fetchRows.
    static constexpr int kFetchRows = 200;

    // The text of a cell of a data row (what the grid shows and copies).
    QString cellText(int row, int column) const;

    // True while rows the dataset inserted, removed or re-read are being applied: a
    // current index the view moves meanwhile is not a user's choice of record.
    bool applyingDatasetChange() const { return m_applying > 0; }

signals:
    // The dataset made another row current (a move, a save, a delete, a refresh).
    void datasetCurrentChanged(int row);
    // The ordered shape was rebuilt (after a sort, a grouping or a change of rows).
    void orderRebuilt();
    // The dataset now has other field objects (it created its own on opening): the
    // columns need laying out again.
    void fieldsReplaced();

private:
    struct Node
    {
        Node* parent = nullptr;
        int indexInParent = 0;
        int level = -1;  // -1 for the root
        int keyRow = -1; // a dataset row of the group, for its value text
        std::vector<std::unique_ptr<Node>> groups;
        std::vector<int> rows;
        qsizetype count = 0; // data rows under the node
    };

    void attach();
    void detach();
    void rebuildOrder();
    void scheduleRebuild();
    bool hasFooterRow(const Node* node) const;
    int childCount(const Node* node) const;
    const Node* groupAt(const QModelIndex& index) const;
    void collectRows(const Node* node, std::vector<int>& out) const;
    int firstRowOf(const Node* node) const;
    int lastRowOf(const Node* node) const;
    QString groupText(const Node* node) const;
    QVariant cellValue(int row, int column) const;

    void onAboutToReset();
    void onReset();
    void onAboutToInsert(int first, int last);
    void onInserted(int first, int last);
    void onAboutToRemove(int first, int last);
    void onRemoved(int first, int last);
    void onChanged(int first, int last);
    void onStateChanged(DatasetState state);

    QPointer<Datasource> m_source;
    QPointer<QueryDataset> m_dataset;
    QList<QMetaObject::Connection> m_connections;
    std::vector<GridColumn> m_columns;
    QList<Field*> m_fields; // the dataset's fields when the columns were built
    Field* m_preview = nullptr;

    QList<int> m_groups;
    QList<tenrod::grid::SortKey> m_sort;
    bool m_groupFooters = false;
    bool m_partialLoad = true;

    Node m_root;
    // Ordered shape: where each dataset row sits (its node and position).
    std::vector<std::pair<const Node*, int>> m_where;
    // Summary texts by (node or the root, column); cleared whenever rows change.
    mutable QHash<std::pair<const void*, int>, QString> m_summaryCache;
    bool m_resetting = false;
    int m_applying = 0;
    bool m_rebuildPending = false;
    bool m_dirtyWhileEditing = false;
};

} // namespace tenrod
