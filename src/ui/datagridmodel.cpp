// DataGridModel: columns from fields, flat lazy rows, ordered rows with groups.
#include "ui/datagridmodel.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/action.h"
#include "ui/dataeditors.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tenrod {

using namespace grid;

namespace {

// "1","2","99" → 1, 2, 99 (the code lists are written as quoted comma lists).
QStringList splitQuoted(const QString& list)
{
    // Walks the text once, flipping a quoted flag at each double quote and cutting at commas only
    // outside quotes; the quote marks are dropped. Example: "1","2" collects 1, cuts at the comma,
    // then appends 2 after the loop, giving [1, 2].
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : list) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            out.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // An empty list gives no items rather than one empty item, while a trailing comma gives a last
    // empty item.
    if (!list.isEmpty())
        out.append(current);
    return out;
}

bool isNullValue(const QVariant& v)
{
    // An invalid QVariant and a valid but null one count alike as no value, so every caller treats
    // both the same way.
    return !v.isValid() || v.isNull();
}

double toNumber(const QVariant& v)
{
    // Dates order by their calendar value: no time-zone conversion is needed for that.
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        return double(d.date().toJulianDay()) * 86400000.0 + d.time().msecsSinceStartOfDay();
    }
    // A plain date counts as midnight of its day, so it orders on the same scale as the date-times
    // above.
    if (v.typeId() == QMetaType::QDate)
        return double(v.toDate().toJulianDay()) * 86400000.0;
    // Booleans order false (0) before true (1).
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // Anything else goes through QVariant's double conversion, so text that is not a number gives
    // 0.
    return v.toDouble();
}

ColumnKind kindOf(const Field* field)
{
    // The lookup test comes before the type switch: a lookup field is a lookup column whatever its
    // data type.
    if (field->Lookup())
        return ColumnKind::Lookup;
    switch (field->DataType()) {
    case FieldType::String:
        return ColumnKind::Mask;
    case FieldType::Smallint:
        // A small integer with a code list becomes an Image column, whose cells rebuildColumns and
        // cellText show as the list's labels. Without a list it is an ordinary number column.
        return HasCodeList(field) ? ColumnKind::Image : ColumnKind::Calc;
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return ColumnKind::Calc;
    case FieldType::Boolean:
        return ColumnKind::Check;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return ColumnKind::Calc;
    case FieldType::Date:
        return ColumnKind::Date;
    case FieldType::DateTime:
        // A date-time field keeping no time of day shows as a date.
        return dynamic_cast<const DomainDateTimeField*>(field) && !FieldSaveTime(field)
                   ? ColumnKind::Date
                   : ColumnKind::DateTime;
    // Any data type not named above falls back to a text (Mask) column.
    default:
        return ColumnKind::Mask;
    }
}

Qt::Alignment alignmentOf(Alignment a)
{
    // Every result is centred vertically; any value other than right or centre aligns left.
    switch (a) {
    case Alignment::RightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Alignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

QString gridText(const char* key, const char* english)
{
    // The key is looked up under the "RxDbTreeList." prefix in the active language, and the
    // English text is used when the store has no translation.
    const QString full = QStringLiteral("RxDbTreeList.") + QLatin1String(key);
    const QString t = TranslationStore::instance().text(full, activeLanguage());
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

// Keys of one column for every row, read once for a sort or a grouping.
struct KeyVector
{
    // Chooses which vector holds the keys: string for text columns, number for the rest. Only the
    // chosen one is sized.
    bool text = false;
    std::vector<double> number;
    std::vector<QString> string;
    // One flag per dataset row; a flagged row has no key stored in the other vectors.
    std::vector<char> null;

    int compare(int a, int b) const
    {
        // Nulls order before any value: a null against a value gives 0 - 1 = -1, a value against a
        // null gives 1, and two nulls are equal.
        if (null[size_t(a)] || null[size_t(b)])
            return int(!null[size_t(a)]) - int(!null[size_t(b)]);
        // The strings were case folded when read, so this plain compare ignores case.
        if (text)
            return string[size_t(a)].compare(string[size_t(b)]);
        const double x = number[size_t(a)], y = number[size_t(b)];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

} // namespace

DataGridModel::DataGridModel(QObject* parent) : QAbstractItemModel(parent) {}

DataGridModel::~DataGridModel()
{
    // Drops the dataset connections made by attach before the model goes away.
    detach();
}

QueryDataset* DataGridModel::DataSet() const
{
    // The dataset taken at the last attach, which can differ from the source's present one until
    // rebuildColumns runs again.
    return m_dataset.data();
}

void DataGridModel::setDataSource(Datasource* source)
{
    // Every connection from the old source to this model is removed. The new source's
    // dataSetChanged then rebuilds the columns, and the columns are rebuilt at once as well.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &Datasource::dataSetChanged, this, [this] { rebuildColumns(); });
    rebuildColumns();
}

void DataGridModel::detach()
{
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
}

void DataGridModel::attach()
{
    // Dropping the earlier connections first keeps a second attach from connecting every handler
    // twice.
    detach();
    m_dataset = m_source ? m_source->DataSet() : nullptr;
    QueryDataset* ds = m_dataset;
    // Without a source or dataset the model keeps no connections and m_dataset stays null.
    if (!ds)
        return;
    // Each dataset notification has a handler, and the about-to and done signals come in pairs, so
    // the model can open and close a matching reset, insert or remove.
    m_connections = {
        connect(ds, &QueryDataset::datasetAboutToReset, this, &DataGridModel::onAboutToReset),
        connect(ds, &QueryDataset::datasetReset, this, &DataGridModel::onReset),
        connect(ds, &QueryDataset::rowsAboutToBeInserted, this, &DataGridModel::onAboutToInsert),
        connect(ds, &QueryDataset::rowsInserted, this, &DataGridModel::onInserted),
        connect(ds, &QueryDataset::rowsAboutToBeRemoved, this, &DataGridModel::onAboutToRemove),
        connect(ds, &QueryDataset::rowsRemoved, this, &DataGridModel::onRemoved),
        connect(ds, &QueryDataset::rowsChanged, this, &DataGridModel::onChanged),
        connect(ds, &QueryDataset::stateChanged, this, &DataGridModel::onStateChanged),
        connect(ds, &QueryDataset::currentRowChanged, this, &DataGridModel::datasetCurrentChanged),
        connect(ds, &QObject::destroyed, this,
                [this] {
                    // When the dataset is destroyed, everything that points at its fields or rows
                    // is dropped inside one model reset. Views are then never left with columns
                    // naming a field that is gone.
                    beginResetModel();
                    m_columns.clear();
                    m_preview = nullptr;
                    m_groups.clear();
                    m_sort.clear();
                    m_root = Node();
                    m_where.clear();
                    endResetModel();
                }),
    };
}

void DataGridModel::rebuildColumns()
{
    // The whole rebuild sits inside one reset. Grouping, sorting, the order tree and all cached
    // summaries are lost, and attach runs first so m_dataset is the source's present dataset.
    beginResetModel();
    m_summaryCache.clear();
    attach();
    m_columns.clear();
    m_preview = nullptr;
    m_groups.clear();
    m_sort.clear();
    m_root = Node();
    m_where.clear();
    m_fields.clear();
    if (QueryDataset* ds = m_dataset) {
        // The field list is kept so onReset can later tell whether a re-read dataset brought
        // different field objects.
        m_fields = ds->FieldList();
        for (Field* f : ds->FieldList()) {
            // The preview field is picked before the visibility test, so a hidden FdsComment field
            // still feeds the preview line and tooltips.
            if (f->FieldName().compare(QLatin1String("FdsComment"), Qt::CaseInsensitive) == 0)
                m_preview = f;
            // Hidden fields get no column, so column indexes count visible fields only.
            if (!f->Visible())
                continue;
            GridColumn c;
            c.field = f;
            c.kind = kindOf(f);
            c.caption = f->DisplayName();
            c.readOnly = f->ReadOnly();
            c.required = f->Required();
            c.alignment = alignmentOf(f->alignment());
            if (c.kind == ColumnKind::Image) {
                // Codes and labels pair up by position. With values "1","2" and labels "Yes","No",
                // a cell holding 2 shows No. A code that is not a number becomes 0 through toInt.
                for (const QString& v : splitQuoted(CodeValueList(f)))
                    c.codeValues.append(v.toInt());
                c.codeLabels = splitQuoted(CodeLabelList(f));
                c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            }
            if (c.kind == ColumnKind::Check) {
                // The display values are "checked;unchecked", with True;False by default. A
                // boolean field's own DisplayValues, such as Yes;No, replaces them.
                QString values = QStringLiteral("True;False");
                if (auto* b = dynamic_cast<BooleanField*>(f))
                    values = b->DisplayValues();
                c.checkedText = values.section(u';', 0, 0);
                c.uncheckedText = values.section(u';', 1, 1);
                c.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
            }
            // Only numeric domain fields get a starting summary, taken from their columnCalc.
            if (auto* n = dynamic_cast<IDomainNumericField*>(f))
                c.summary = n->columnCalc();
            c.numeric = c.kind == ColumnKind::Calc;
            m_columns.push_back(std::move(c));
        }
    }
    endResetModel();
}

GridColumn* DataGridModel::column(int index)
{
    // Out-of-range indexes give null rather than throwing, so callers must check the result.
    if (index < 0 || index >= int(m_columns.size()))
        return nullptr;
    return &m_columns[size_t(index)];
}

int DataGridModel::insertColumn(int position, GridColumn column)
{
    // Out-of-range positions are clamped: -3 inserts at 0, and any position past the end appends.
    position = std::clamp(position, 0, int(m_columns.size()));
    beginInsertColumns(QModelIndex(), position, position);
    m_columns.insert(m_columns.begin() + position, std::move(column));
    // Group and sort indexes at or after the new column shift by one, so they keep naming the same
    // fields.
    for (int& g : m_groups)
        if (g >= position)
            ++g;
    for (auto& k : m_sort)
        if (k.column >= position)
            ++k.column;
    // Cached summaries are keyed by column index, which the insert has just shifted.
    m_summaryCache.clear();
    endInsertColumns();
    return position;
}

int DataGridModel::columnOfField(const Field* field) const
{
    // Linear search by field pointer; -1 when no column shows the field.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field)
            return int(i);
    return -1;
}

// --- Shape ---------------------------------------------------------------------

void DataGridModel::setGrouping(const QList<int>& columns)
{
    // An unchanged list does nothing. Otherwise the order is rebuilt inside a reset, and
    // orderRebuilt is emitted only after the views have the new shape.
    if (columns == m_groups)
        return;
    beginResetModel();
    m_groups = columns;
    rebuildOrder();
    endResetModel();
    emit orderRebuilt();
}

void DataGridModel::setSorting(const QList<SortKey>& keys)
{
    // Same pattern as setGrouping: no work for equal keys, otherwise a rebuild inside a reset and
    // then orderRebuilt.
    if (keys == m_sort)
        return;
    beginResetModel();
    m_sort = keys;
    rebuildOrder();
    endResetModel();
    emit orderRebuilt();
}

Qt::SortOrder DataGridModel::sortOrderOf(int column, bool* sorted) const
{
    // The first sort key naming the column decides. An unsorted column reports ascending with
    // *sorted false, and the out pointer may be null.
    for (const SortKey& k : m_sort)
        if (k.column == column) {
            if (sorted)
                *sorted = true;
            return k.order;
        }
    if (sorted)
        *sorted = false;
    return Qt::AscendingOrder;
}

void DataGridModel::setGroupFooters(bool show)
{
    if (show == m_groupFooters)
        return;
    // Footer rows are added to or taken from every leaf group by childCount, so the change needs a
    // full reset.
    beginResetModel();
    m_groupFooters = show;
    endResetModel();
}

bool DataGridModel::hasSummaries() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const GridColumn& c) { return c.summary != ColumnCalc::None; });
}

void DataGridModel::setSummary(int column, Summary summary)
{
    GridColumn* c = this->column(column);
    // An unknown column, or a summary equal to the current one, changes nothing.
    if (!c || c->summary == summary)
        return;
    // Group footer rows appear or go with the first or last summary.
    const bool before = hasSummaries();
    c->summary = summary;
    m_summaryCache.clear();
    // Rows change only when the number of summarised columns goes from zero to one or back,
    // footers are on and rows are grouped. Example: the first summary switched on under one group
    // level gives every leaf group a footer row.
    if (before != hasSummaries() && m_groupFooters && !m_groups.isEmpty()) {
        beginResetModel();
        endResetModel();
    } else {
        // Otherwise the layout stays, and only the header and, when grouped, the shown cells are
        // signalled to repaint their summaries.
        emit headerDataChanged(Qt::Horizontal, column, column);
        if (!m_groups.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void DataGridModel::rebuildOrder()
{
    // A new order keeps the totals of every row; the groups' summaries go.
    for (auto it = m_summaryCache.begin(); it != m_summaryCache.end();)
        it = it.key().first == &m_root ? std::next(it) : m_summaryCache.erase(it);
    // The order built here is current, so a pending rebuild and rows left dirty during an edit are
    // both settled.
    m_rebuildPending = false;
    m_dirtyWhileEditing = false;
    m_root = Node();
    m_where.clear();
    QueryDataset* ds = m_dataset;
    // The flat shape keeps an empty tree: childCount, datasetRow and indexOfDatasetRow then map
    // rows one to one onto dataset rows.
    if (!ds || isFlat())
        return;
    const int n = ds->RecordCount();

    // The keys: group columns first (their sort order), then the other sort columns.
    QList<SortKey> keys;
    // Group columns come first, each taking its order from the sort keys or ascending. Sort
    // columns that are also groups are not repeated. Example: groups [2] with sort
    // [{5,desc},{2,desc}] give keys [{2,desc},{5,desc}].
    for (int g : m_groups)
        keys.append(SortKey{g, sortOrderOf(g)});
    for (const SortKey& k : m_sort)
        if (!m_groups.contains(k.column))
            keys.append(k);
    std::vector<KeyVector> vectors(size_t(keys.size()));
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const GridColumn& c = m_columns[size_t(keys[k].column)];
        KeyVector& kv = vectors[size_t(k)];
        // Text and lookup columns compare as case-folded text; every other kind compares by
        // toNumber.
        kv.text = c.kind == ColumnKind::Mask || c.kind == ColumnKind::Lookup;
        kv.null.resize(size_t(n));
        if (kv.text)
            kv.string.resize(size_t(n));
        else
            kv.number.resize(size_t(n));
        // A lookup column is looked up once per key, not once per row.
        Field* key = c.kind == ColumnKind::Lookup && !c.field->KeyFields().contains(u';')
                         ? ds->FindField(c.field->KeyFields())
                         : nullptr;
        QHash<QString, QVariant> looked;
        for (int row = 0; row < n; ++row) {
            QVariant v;
            if (key) {
                const QVariant k = key->ValueAt(row);
                const QString text = isNullValue(k) ? QString() : k.toString();
                auto it = looked.find(text);
                if (it == looked.end())
                    it = looked.insert(text, isNullValue(k) ? QVariant() : c.field->ValueAt(row));
                v = it.value();
            } else {
                v = c.field->ValueAt(row);
            }
            const bool null = isNullValue(v);
            kv.null[size_t(row)] = null;
            if (null)
                continue;
            if (kv.text)
                kv.string[size_t(row)] = v.toString().toCaseFolded();
            else
                kv.number[size_t(row)] = toNumber(v);
        }
    }
    // The order starts as the dataset order, so the stable sort keeps that order among rows equal
    // on every key.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    // The first key that tells two rows apart decides, and descending keys invert it. Rows equal
    // on all keys give false, so neither goes before the other.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            int c = vectors[size_t(k)].compare(a, b);
            if (c == 0)
                continue;
            return keys[k].order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        return false;
    });

    // Maps each dataset row to its leaf node and its position there; build fills it as each leaf
    // is made.
    m_where.assign(size_t(n), {nullptr, -1});
    // Only the first levels keys split rows into groups; the remaining sort keys only order rows
    // inside each leaf.
    const int levels = int(m_groups.size());
    // Splits order[begin, end) into the groups of `level` under `node`.
    std::function<void(Node*, int, size_t, size_t)> build = [&](Node* node, int level, size_t begin,
                                                                size_t end) {
        // count covers every row below the node, through all deeper levels, and is what groupText
        // and groupRowCount show.
        node->count = qsizetype(end - begin);
        if (level == levels) {
            node->rows.assign(order.begin() + qsizetype(begin), order.begin() + qsizetype(end));
            for (size_t i = 0; i < node->rows.size(); ++i)
                m_where[size_t(node->rows[i])] = {node, int(i)};
            return;
        }
        const KeyVector& kv = vectors[size_t(level)];
        size_t i = begin;
        while (i < end) {
            size_t j = i + 1;
            // Each row is compared with the run's first row, which also becomes the child's keyRow
            // for its caption text.
            while (j < end && kv.compare(order[i], order[j]) == 0)
                ++j;
            auto child = std::make_unique<Node>();
            child->parent = node;
            child->indexInParent = int(node->groups.size());
            child->level = level;
            child->keyRow = order[i];
            build(child.get(), level + 1, i, j);
            node->groups.push_back(std::move(child));
            i = j;
        }
    };
    // With sorting but no grouping, levels is 0, so the root itself becomes the only leaf and
    // holds every row in sorted order.
    build(&m_root, 0, 0, size_t(n));
}

void DataGridModel::scheduleRebuild()
{
    // Rebuilds at once inside a reset, then signals the new order.
    beginResetModel();
    rebuildOrder();
    endResetModel();
    emit orderRebuilt();
}

// --- Tree ----------------------------------------------------------------------

bool DataGridModel::hasFooterRow(const Node* node) const
{
    // Only leaf group nodes (no subgroups, not the root) get a footer, and only while footers are
    // on and some column has a summary.
    return node != &m_root && m_groupFooters && hasSummaries() && node->groups.empty();
}

int DataGridModel::childCount(const Node* node) const
{
    // The flat root holds every loaded dataset row. A group node holds its subgroups, and a leaf
    // holds its rows plus an optional footer as the last row.
    if (node == &m_root && isFlat())
        return m_dataset ? m_dataset->RecordCount() : 0;
    if (!node->groups.empty())
        return int(node->groups.size());
    return int(node->rows.size()) + (hasFooterRow(node) ? 1 : 0);
}

const DataGridModel::Node* DataGridModel::groupAt(const QModelIndex& index) const
{
    // Each index stores the node that holds it, and its row picks a subgroup of that node. Rows
    // past the subgroups are data or footer rows, which have no group, so null is returned.
    if (!index.isValid())
        return &m_root;
    const auto* holder = static_cast<const Node*>(index.internalPointer());
    if (!holder || index.row() >= int(holder->groups.size()))
        return nullptr;
    return holder->groups[size_t(index.row())].get();
}

RowKind DataGridModel::rowKind(const QModelIndex& index) const
{
    // Within a holder, subgroups come first, then data rows, then the footer; a node has either
    // subgroups or rows. Example: a leaf with 3 rows and a footer gives Data for rows 0 to 2 and
    // Footer for row 3.
    if (!index.isValid())
        return RowKind::Data;
    const auto* holder = static_cast<const Node*>(index.internalPointer());
    if (holder == &m_root && isFlat())
        return RowKind::Data;
    if (index.row() < int(holder->groups.size()))
        return RowKind::Group;
    if (index.row() < int(holder->rows.size()))
        return RowKind::Data;
    return RowKind::Footer;
}

int DataGridModel::datasetRow(const QModelIndex& index) const
{
    // Group and footer rows have no dataset row, so they give -1.
    if (!index.isValid() || rowKind(index) != RowKind::Data)
        return -1;
    const auto* holder = static_cast<const Node*>(index.internalPointer());
    if (holder == &m_root && isFlat())
        return index.row();
    return holder->rows[size_t(index.row())];
}

QModelIndex DataGridModel::indexOfDatasetRow(int row) const
{
    // Indexes are made at column 0, so a model with no columns returns an invalid index for every
    // row.
    if (!m_dataset || m_columns.empty() || row < 0 || row >= m_dataset->RecordCount())
        return {};
    if (isFlat())
        return createIndex(row, 0, const_cast<Node*>(&m_root));
    // A row with no entry in the placement map gives an invalid index rather than reading past it.
    if (size_t(row) >= m_where.size() || !m_where[size_t(row)].first)
        return {};
    const auto& [node, pos] = m_where[size_t(row)];
    return createIndex(pos, 0, const_cast<Node*>(node));
}

int DataGridModel::firstRowOf(const Node* node) const
{
    // Follows the first subgroup down to a leaf; an empty leaf gives -1.
    while (!node->groups.empty())
        node = node->groups.front().get();
    return node->rows.empty() ? -1 : node->rows.front();
}

int DataGridModel::lastRowOf(const Node* node) const
{
    // Mirror of firstRowOf, following the last subgroup at each level.
    while (!node->groups.empty())
        node = node->groups.back().get();
    return node->rows.empty() ? -1 : node->rows.back();
}

int DataGridModel::firstDataRow() const
{
    if (!m_dataset || m_dataset->RecordCount() == 0)
        return -1;
    return isFlat() ? 0 : firstRowOf(&m_root);
}

int DataGridModel::lastDataRow() const
{
    if (!m_dataset || m_dataset->RecordCount() == 0)
        return -1;
    return isFlat() ? m_dataset->RecordCount() - 1 : lastRowOf(&m_root);
}

int DataGridModel::nextDataRow(int row) const
{
    // Rows are dataset numbers, but next follows the shown order; -1 means there is no next row.
    if (!m_dataset || row < 0 || row >= m_dataset->RecordCount())
        return -1;
    if (isFlat())
        return row + 1 < m_dataset->RecordCount() ? row + 1 : -1;
    auto [node, pos] = m_where[size_t(row)];
    // The next row inside the same leaf comes first.
    if (size_t(pos + 1) < node->rows.size())
        return node->rows[size_t(pos + 1)];
    // Leave the group: the first row of the next group at the nearest level.
    for (const Node* n = node; n->parent; n = n->parent) {
        const Node* p = n->parent;
        for (size_t i = size_t(n->indexInParent) + 1; i < p->groups.size(); ++i) {
            const int r = firstRowOf(p->groups[i].get());
            if (r >= 0)
                return r;
        }
    }
    return -1;
}

int DataGridModel::priorDataRow(int row) const
{
    if (!m_dataset || row < 0 || row >= m_dataset->RecordCount())
        return -1;
    // In the flat shape row 0 gives -1, which marks that there is no prior row.
    if (isFlat())
        return row - 1;
    auto [node, pos] = m_where[size_t(row)];
    if (pos > 0)
        return node->rows[size_t(pos - 1)];
    for (const Node* n = node; n->parent; n = n->parent) {
        const Node* p = n->parent;
        // Mirror of nextDataRow: scans the earlier siblings backward at each level for their last
        // row.
        for (int i = n->indexInParent - 1; i >= 0; --i) {
            const int r = lastRowOf(p->groups[size_t(i)].get());
            if (r >= 0)
                return r;
        }
    }
    return -1;
}

void DataGridModel::collectRows(const Node* node, std::vector<int>& out) const
{
    // The flat root lists every loaded row in dataset order, since it has no tree to walk.
    if (node == &m_root && isFlat()) {
        const int n = m_dataset ? m_dataset->RecordCount() : 0;
        out.reserve(out.size() + size_t(n));
        for (int i = 0; i < n; ++i)
            out.push_back(i);
        return;
    }
    // Appends in shown order: a node's subgroups first, then its own rows; only leaves hold rows.
    for (const auto& g : node->groups)
        collectRows(g.get(), out);
    out.insert(out.end(), node->rows.begin(), node->rows.end());
}

std::vector<int> DataGridModel::rowsUnder(const QModelIndex& index) const
{
    std::vector<int> out;
    // An invalid index stands for the whole grid, so every row is returned.
    if (!index.isValid()) {
        collectRows(&m_root, out);
        return out;
    }
    switch (rowKind(index)) {
    case RowKind::Data:
        out.push_back(datasetRow(index));
        break;
    case RowKind::Group:
        collectRows(groupAt(index.siblingAtColumn(0)), out);
        break;
    case RowKind::Footer:
        // A footer's holder is the leaf group it closes, so it collects that group's rows.
        collectRows(static_cast<const Node*>(index.internalPointer()), out);
        break;
    }
    return out;
}

int DataGridModel::groupRowCount(const QModelIndex& index) const
{
    // Any row that is not a group resolves to no node and gives 0.
    const Node* n = groupAt(index.siblingAtColumn(0));
    return n ? int(n->count) : 0;
}

// --- Summaries -------------------------------------------------------------------

QString DataGridModel::countText(qsizetype count)
{
    // Digit grouping and no decimals, the same for every count.
    return data::formatFloat(QStringLiteral("#,##0"), double(count));
}

QString DataGridModel::summaryText(int column, const std::vector<int>& rows) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return QString();
    const GridColumn& c = m_columns[size_t(column)];
    if (c.summary == ColumnCalc::None)
        return QString();
    // The prefix depends on the summary: Avg and Sum use fixed message texts, while Min and Max
    // are translated through gridText.
    QString prefix;
    switch (c.summary) {
    case ColumnCalc::Avg:
        prefix = SDbGridCalcAvg;
        break;
    case ColumnCalc::Sum:
        prefix = SDbGridCalcSum;
        break;
    case ColumnCalc::Min:
        prefix = gridText("SCalcMin", "Min =");
        break;
    case ColumnCalc::Max:
        prefix = gridText("SCalcMax", "Max =");
        break;
    default:
        break;
    }
    // Nulls are skipped everywhere. Avg and Sum add each value as a number. Min and Max keep the
    // best value, comparing case-insensitively for text columns and by toNumber otherwise.
    bool any = false;
    double sum = 0;
    qsizetype counted = 0;
    QVariant best;
    double bestNumber = 0;
    QString bestText;
    const bool text = c.kind == ColumnKind::Mask || c.kind == ColumnKind::Lookup;
    for (int row : rows) {
        const QVariant v = c.field->ValueAt(row);
        if (isNullValue(v))
            continue;
        if (c.summary == ColumnCalc::Avg || c.summary == ColumnCalc::Sum) {
            sum += toNumber(v);
            ++counted;
            any = true;
            continue;
        }
        // The first non-null value always becomes the best; later ones replace it only when
        // strictly smaller or larger, so ties keep the earliest row.
        bool better = !any;
        if (!better) {
            if (text) {
                const QString s = v.toString();
                const int cmp = s.compare(bestText, Qt::CaseInsensitive);
                better = c.summary == ColumnCalc::Min ? cmp < 0 : cmp > 0;
            } else {
                const double x = toNumber(v);
                better = c.summary == ColumnCalc::Min ? x < bestNumber : x > bestNumber;
            }
        }
        if (better) {
            best = v;
            bestNumber = text ? 0 : toNumber(v);
            bestText = text ? v.toString() : QString();
            any = true;
        }
    }
    // With no non-null value the prefix stands alone, such as "Max =" with nothing after it.
    if (!any)
        return prefix;
    QString value;
    if (c.summary == ColumnCalc::Avg || c.summary == ColumnCalc::Sum) {
        // The average divides by the non-null values only: 10, null and 20 give 30 / 2 = 15. The
        // display format defaults to "#,##0.##".
        const double x = c.summary == ColumnCalc::Avg ? sum / double(counted) : sum;
        QString format = c.field->DisplayFormat();
        if (format.isEmpty())
            format = QStringLiteral("#,##0.##");
        value = data::formatFloat(format, x);
    } else if (c.kind == ColumnKind::Image) {
        const qsizetype i = c.codeValues.indexOf(best.toInt());
        value = i >= 0 ? c.codeLabels.value(i) : c.field->textOf(best, true);
    } else {
        value = c.field->textOf(best, true);
    }
    return prefix + u' ' + value;
}

QString DataGridModel::footerText(int column) const
{
    // The footer covers every row and is cached under the root's address and the column. Row
    // changes clear the cache, and rebuildOrder keeps it.
    if (column < 0 || column >= int(m_columns.size()) || !m_dataset)
        return QString();
    if (m_columns[size_t(column)].summary == ColumnCalc::None)
        return QString();
    // Summaries over every row are worked out once per change of the rows.
    const auto key = std::make_pair(static_cast<const void*>(&m_root), column);
    if (auto it = m_summaryCache.constFind(key); it != m_summaryCache.constEnd())
        return it.value();
    std::vector<int> rows;
    collectRows(&m_root, rows);
    const QString text = summaryText(column, rows);
    m_summaryCache.insert(key, text);
    return text;
}

void DataGridModel::warmSummaries() const
{
    // Fills the cache for every column, so later footer paints read cached text.
    for (int c = 0; c < int(m_columns.size()); ++c)
        footerText(c);
}

QString DataGridModel::groupText(const Node* node) const
{
    // Builds "Caption : value (N=count)" from the group column's text for the group's first row,
    // with count over all rows below the node.
    const GridColumn& c = m_columns[size_t(m_groups[node->level])];
    QString value = cellText(node->keyRow, m_groups[node->level]);
    if (c.kind == ColumnKind::Check && isNullValue(c.field->ValueAt(node->keyRow)))
        value.clear();
    return c.caption + QStringLiteral(" : ") + value + QStringLiteral(" (N=") +
           data::formatFloat(QStringLiteral("#,###"), double(node->count)) + u')';
}

QVariant DataGridModel::cellValue(int row, int column) const
{
    // No bounds check: the column must be a valid index.
    return m_columns[size_t(column)].field->ValueAt(row);
}

QString DataGridModel::cellText(int row, int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return QString();
    const GridColumn& c = m_columns[size_t(column)];
    // Code-list cells show the label of their code, or the field's own text for a code not in the
    // list. Check cells show the checked or unchecked text, and a null shows nothing.
    switch (c.kind) {
    case ColumnKind::Image: {
        const QVariant v = c.field->ValueAt(row);
        if (isNullValue(v))
            return QString();
        const qsizetype i = c.codeValues.indexOf(v.toInt());
        return i >= 0 ? c.codeLabels.value(i) : c.field->textOf(v, true);
    }
    case ColumnKind::Check: {
        const QVariant v = c.field->ValueAt(row);
        if (isNullValue(v))
            return QString();
        return v.toBool() ? c.checkedText : c.uncheckedText;
    }
    default:
        return c.field->DisplayTextAt(row);
    }
}

// --- QAbstractItemModel ----------------------------------------------------------

QModelIndex DataGridModel::index(int row, int column, const QModelIndex& parent) const
{
    // The holder is taken from the parent's column-0 sibling, and the row must lie within its
    // child count. The new index stores that holder as its internal pointer.
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    const Node* holder = groupAt(parent.siblingAtColumn(0));
    if (!holder || row >= childCount(holder))
        return {};
    return createIndex(row, column, const_cast<Node*>(holder));
}

QModelIndex DataGridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const auto* holder = static_cast<const Node*>(child.internalPointer());
    // Indexes held by the root are top-level. Any other holder is itself a group row of its parent
    // node, at indexInParent, column 0.
    if (!holder || holder == &m_root)
        return {};
    return createIndex(holder->indexInParent, 0, const_cast<Node*>(holder->parent));
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 of a group row has children; data and footer rows have none.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    if (parent.isValid() && rowKind(parent) != RowKind::Group)
        return 0;
    const Node* node = groupAt(parent);
    return node ? childCount(node) : 0;
}

int DataGridModel::columnCount(const QModelIndex&) const
{
    return int(m_columns.size());
}

bool DataGridModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    return rowKind(parent) == RowKind::Group && parent.column() == 0;
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_dataset || index.column() >= int(m_columns.size()))
        return {};
    const int col = index.column();
    const GridColumn& c = m_columns[size_t(col)];
    switch (rowKind(index)) {
    case RowKind::Group: {
        const Node* node = groupAt(index.siblingAtColumn(0));
        // A group row shows its text in column 0 only, in bold, and reports its nesting level
        // through GroupLevelRole.
        switch (role) {
        case Qt::DisplayRole:
            return col == 0 ? groupText(node) : QVariant();
        case RowKindRole:
            return int(RowKind::Group);
        case DatasetRowRole:
            return -1;
        case GroupLevelRole:
            return node->level;
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        default:
            return {};
        }
    }
    case RowKind::Footer:
        switch (role) {
        case Qt::DisplayRole: {
            // Footer text is the summary of the leaf's rows, cached under the node's address and
            // the column until the next rebuild or row change.
            const auto* node = static_cast<const Node*>(index.internalPointer());
            const auto key = std::make_pair(static_cast<const void*>(node), col);
            if (auto it = m_summaryCache.constFind(key); it != m_summaryCache.constEnd())
                return it.value();
            std::vector<int> rows;
            collectRows(node, rows);
            const QString text = summaryText(col, rows);
            m_summaryCache.insert(key, text);
            return text;
        }
        case RowKindRole:
            return int(RowKind::Footer);
        case DatasetRowRole:
            return -1;
        case Qt::TextAlignmentRole:
            return int(c.alignment);
        default:
            return {};
        }
    case RowKind::Data:
        break;
    }
    const int row = datasetRow(index);
    if (row < 0 || row >= m_dataset->RecordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Check cells show no text; their state comes through CheckStateRole.
        return c.kind == ColumnKind::Check ? QVariant() : QVariant(cellText(row, col));
    case Qt::EditRole:
        // Text, number and date kinds are edited as the field's text of the value, got with textOf
        // and a false argument, whereas the summary and code-list paths pass true.
        if (c.kind == ColumnKind::Mask || c.kind == ColumnKind::Calc ||
            c.kind == ColumnKind::Date || c.kind == ColumnKind::DateTime)
            return c.field->textOf(c.field->ValueAt(row), false);
        // A lookup cell is edited by its key: the drop-down shows the key's row.
        if (c.kind == ColumnKind::Lookup && m_dataset)
            if (Field* key = m_dataset->FindField(c.field->KeyFields()))
                return key->ValueAt(row);
        return c.field->ValueAt(row);
    case Qt::CheckStateRole: {
        if (c.kind != ColumnKind::Check)
            return {};
        const QVariant v = c.field->ValueAt(row);
        // A null boolean shows as partially checked, and setData turns that state back into a
        // cleared field.
        if (isNullValue(v))
            return int(Qt::PartiallyChecked);
        return int(v.toBool() ? Qt::Checked : Qt::Unchecked);
    }
    case Qt::TextAlignmentRole:
        return int(c.alignment);
    case Qt::ForegroundRole:
        // Read-only columns draw in mid grey (0x80 in each channel).
        if (c.readOnly)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case Qt::ToolTipRole:
        // The tooltip is the preview text, given only when that text is not empty.
        if (m_preview) {
            const QString p = m_preview->DisplayTextAt(row);
            if (!p.isEmpty())
                return p;
        }
        return {};
    case PreviewRole:
        return m_preview ? m_preview->DisplayTextAt(row) : QString();
    case DatasetRowRole:
        return row;
    case RowKindRole:
        return int(RowKind::Data);
    default:
        return {};
    }
}

bool DataGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QueryDataset* ds = m_dataset;
    const int row = datasetRow(index);
    // Only data rows of an attached dataset with a source can be written; anything else returns
    // false.
    if (!ds || row < 0 || !m_source || index.column() >= int(m_columns.size()))
        return false;
    GridColumn& c = m_columns[size_t(index.column())];
    if (c.readOnly)
        return false;
    try {
        // The dataset edits its current record, so it moves to the edited row first. It then
        // enters edit mode through the source, and a refusal returns false.
        if (row != ds->CurrentRow())
            ds->MoveTo(row);
        if (!ds->IsEditing() && !m_source->Edit())
            return false;
        Field* f = c.field;
        switch (c.kind) {
        case ColumnKind::Check:
            if (role != Qt::CheckStateRole && role != Qt::EditRole)
                return false;
            // The three click states map as data reports them: partially checked clears the field,
            // and checked or unchecked sets the boolean.
            if (role == Qt::CheckStateRole) {
                const auto state = Qt::CheckState(value.toInt());
                if (state == Qt::PartiallyChecked)
                    f->Clear();
                else
                    f->setAsBoolean(state == Qt::Checked);
            } else if (isNullValue(value)) {
                f->Clear();
            } else {
                f->setAsBoolean(value.toBool());
            }
            break;
        case ColumnKind::Image:
            // Code-list cells store the chosen code as an integer, and a null clears the field.
            if (isNullValue(value))
                f->Clear();
            else
                f->setAsInteger(value.toLongLong());
            break;
        case ColumnKind::Lookup: {
            // The value chosen is a key of the lookup list: it goes to the key field.
            Field* key = ds->FindField(f->KeyFields());
            if (!key)
                return false;
            if (isNullValue(value))
                key->Clear();
            else
                key->setValue(value);
            break;
        }
        case ColumnKind::Date:
        case ColumnKind::DateTime: {
            // A QDateTime value is first turned into "dd/MM/yyyy hh:mm" text, so typed text and
            // date values go through the same parser. Blank text clears the field.
            const QString text =
                value.typeId() == QMetaType::QDateTime
                    ? value.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"))
                    : value.toString();
            if (text.trimmed().isEmpty()) {
                f->Clear();
                break;
            }
            std::optional<QDateTime> date = DateEdit::parse(text);
            // Text that does not parse raises an error message naming the field and the text,
            // returns false and leaves the field unchanged.
            if (!date) {
                showMessage(MsgKind::Error,
                            Format(SInvalidDate, QStringList{f->DisplayName(), text}));
                return false;
            }
            // Date-only columns drop the time of day: a parsed 15:30 becomes 00:00.
            if (c.kind == ColumnKind::Date)
                date->setTime(QTime(0, 0));
            f->setAsDateTime(*date);
            break;
        }
        default: {
            const QString text = value.toString();
            // Text of spaces only clears the field rather than storing the spaces.
            if (text.trimmed().isEmpty())
                f->Clear();
            else
                f->setAsString(text);
            break;
        }
        }
    } catch (const SilentAbort&) {
        // A silent abort returns false without any message, while other standard exceptions go to
        // the application's error handler first.
        return false;
    } catch (const std::exception& e) {
        handleUnhandledError(e);
        return false;
    }
    return true;
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() >= int(m_columns.size()))
        return Qt::NoItemFlags;
    switch (rowKind(index)) {
    case RowKind::Group:
        // Group rows can be selected but not edited; footer rows are only enabled.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case RowKind::Footer:
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case RowKind::Data:
        break;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const GridColumn& c = m_columns[size_t(index.column())];
    // Writing needs a column that is not read-only on a dataset that allows changes. Check columns
    // then become checkable, and they are tristate unless required, so clicking a required box
    // never reaches the null state.
    const bool writable = !c.readOnly && m_dataset && m_dataset->CanModify();
    if (writable) {
        if (c.kind == ColumnKind::Check)
            f |= Qt::ItemIsUserCheckable | (c.required ? Qt::NoItemFlags : Qt::ItemIsUserTristate);
        else
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers have data.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    const GridColumn& c = m_columns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        return c.caption;
    case Qt::ToolTipRole:
        return hintShort(FieldHint(c.field));
    case Qt::TextAlignmentRole:
        // Code-list headers align left, as their cells do.
        return int(c.kind == ColumnKind::Image ? (Qt::AlignLeft | Qt::AlignVCenter) : c.alignment);
    default:
        return {};
    }
}

bool DataGridModel::moreRows() const
{
    // Only the flat shape fetches on demand; the ordered shape has already read every row in
    // onReset.
    return isFlat() && m_dataset && m_dataset->CanFetchMore();
}

void DataGridModel::fetchRows()
{
    if (!moreRows())
        return;
    // A partial load fetches kFetchRows rows at a time; otherwise the rest comes in one fetch.
    if (m_partialLoad)
        m_dataset->FetchMore(kFetchRows);
    else
        m_dataset->FetchAll();
}

// --- Dataset notifications ----------------------------------------------------------

void DataGridModel::onAboutToReset()
{
    // A nested about-to-reset is ignored. m_applying rises here and falls again in onReset.
    if (m_resetting)
        return;
    m_resetting = true;
    ++m_applying;
    beginResetModel();
}

void DataGridModel::onReset()
{
    m_summaryCache.clear();
    // When no about-to-reset came first, the reset begins here, so the endResetModel below always
    // has a matching begin.
    if (!m_resetting)
        beginResetModel();
    // A re-read dataset holds its first rows only: the ordered shape and a full
    // load read the rest before the view sees the model again.
    if (m_dataset && (!isFlat() || !m_partialLoad) && m_dataset->CanFetchMore()) {
        guarded([this] { m_dataset->FetchAll(); });
    }
    // The field list is compared with the one kept by rebuildColumns. On a change every column,
    // group, sort key and the preview are cleared, and fieldsReplaced, sent after the reset, lets
    // listeners lay the columns out again.
    const bool replaced = m_dataset && m_dataset->FieldList() != m_fields;
    if (replaced) {
        // Columns of fields that are gone would read freed objects: none until laid out.
        m_columns.clear();
        m_groups.clear();
        m_sort.clear();
        m_preview = nullptr;
    }
    rebuildOrder();
    // The flag is read before it is cleared, so m_applying falls only when onAboutToReset raised
    // it.
    const bool applying = m_resetting;
    m_resetting = false;
    endResetModel();
    if (applying)
        --m_applying;
    if (replaced)
        emit fieldsReplaced();
    else if (!isFlat())
        emit orderRebuilt();
}

void DataGridModel::onAboutToInsert(int first, int last)
{
    // Inserts during a reset are left to onReset. The flat shape reports exact inserted rows,
    // while the ordered shape resets, since new rows can land in any group.
    if (m_resetting)
        return;
    ++m_applying;
    if (isFlat())
        beginInsertRows(QModelIndex(), first, last);
    else
        beginResetModel();
}

void DataGridModel::onInserted(int, int)
{
    // Totals change with any inserted row, so the cache is cleared even during a reset.
    m_summaryCache.clear();
    if (m_resetting)
        return;
    if (isFlat()) {
        endInsertRows();
        --m_applying;
        return;
    }
    rebuildOrder();
    endResetModel();
    --m_applying;
    emit orderRebuilt();
}

void DataGridModel::onAboutToRemove(int first, int last)
{
    // Same split as onAboutToInsert: exact removals when flat, a reset when ordered, nothing
    // during a reset.
    if (m_resetting)
        return;
    ++m_applying;
    if (isFlat())
        beginRemoveRows(QModelIndex(), first, last);
    else
        beginResetModel();
}

void DataGridModel::onRemoved(int, int)
{
    m_summaryCache.clear();
    if (m_resetting)
        return;
    if (isFlat()) {
        endRemoveRows();
        --m_applying;
        return;
    }
    // The ordered shape rebuilds its tree inside the reset opened by onAboutToRemove.
    rebuildOrder();
    endResetModel();
    --m_applying;
    emit orderRebuilt();
}

void DataGridModel::onChanged(int first, int last)
{
    m_summaryCache.clear();
    if (m_resetting || m_columns.empty())
        return;
    if (isFlat()) {
        // Flat rows map straight to dataset rows, so the changed range is signalled over every
        // column.
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        return;
    }
    // While a record is edited its row keeps its place; it moves once saved.
    if (m_dataset && m_dataset->IsEditing()) {
        m_dirtyWhileEditing = true;
        for (int r = first; r <= last; ++r) {
            const QModelIndex i = indexOfDatasetRow(r);
            if (i.isValid())
                emit dataChanged(i, i.siblingAtColumn(columnCount() - 1));
        }
        return;
    }
    // Outside an edit the changed values can move rows between groups, so the order is rebuilt at
    // once.
    scheduleRebuild();
}

void DataGridModel::onStateChanged(DatasetState state)
{
    // The delayed rebuild runs only for the ordered shape and only when rows changed during the
    // edit.
    if (state == DatasetState::Browse && m_dirtyWhileEditing && !isFlat())
        scheduleRebuild();
}

} // namespace tenrod
