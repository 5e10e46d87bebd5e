// DataGrid: the grid widget, its header, group panel, band, indicator and footer.
#include "ui/datagrid.h"
#include "ui/datagrid_p.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/datagriddelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tenrod {

// --- View ------------------------------------------------------------------------------------

DataGridView::DataGridView(DataGrid* grid) : QTreeView(grid), m_grid(grid)
{
    // Uniform heights let the view measure one row for all rows. setShowPreview relies on this
    // when preview lines change the height.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setExpandsOnDoubleClick(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAlternatingRowColors(false);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(false);
}

void DataGridView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    // Group rows skip the normal cell painting and are drawn as one band across the full viewport
    // width.
    const auto kind = RowKind(index.data(RowKindRole).toInt());
    if (kind == RowKind::Group) {
        // One band across the width: the expand mark, then "Column : value (N=…)".
        const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
        // The band is highlighted when the current index is anywhere on this group row, whichever
        // column holds it.
        const bool current = currentIndex().isValid() &&
                             currentIndex().siblingAtColumn(0) == index.siblingAtColumn(0);
        painter->fillRect(row, current ? QColor(0xcf, 0xdd, 0xef) : QColor(0xe8, 0xed, 0xf3));
        const int level = index.data(GroupLevelRole).toInt();
        const int first = header()->logicalIndex(0);
        const int x0 = first >= 0 ? columnViewportPosition(first) : 0;
        // The branch area starts at the first visual column and widens by one indentation per
        // group level, so nested groups step right.
        const QRect branches(x0, row.top(), indentation() * (level + 1), row.height());
        drawBranches(painter, branches, index);
        painter->save();
        QFont f = painter->font();
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(QColor(0x1f, 0x2a, 0x38));
        painter->drawText(QRect(branches.right() + 4, row.top(), row.width(), row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          index.siblingAtColumn(0).data().toString());
        painter->setPen(QColor(0xc4, 0xcc, 0xd6));
        painter->drawLine(row.bottomLeft(), row.bottomRight());
        painter->restore();
        return;
    }
    QTreeView::drawRow(painter, option, index);
    // Only data rows get a preview line. Group and footer rows keep the standard painting.
    if (kind != RowKind::Data)
        return;
    auto* delegate = static_cast<DataGridDelegate*>(itemDelegate());
    // A preview height of zero or less means previews are off and the row holds only cells.
    const int ph = delegate->previewHeight();
    if (ph <= 0)
        return;
    const QString text = index.siblingAtColumn(0).data(PreviewRole).toString();
    if (text.isEmpty())
        return;
    const int first = header()->logicalIndex(0);
    // The preview is indented past the tree's indentation: one step for top-level rows and two for
    // rows inside a group, and none without root decoration.
    const int x0 = (first >= 0 ? columnViewportPosition(first) : 0) +
                   (rootIsDecorated() ? indentation() * (index.parent().isValid() ? 2 : 1) : 0);
    // The preview takes the bottom ph pixels of the row, inset 12 pixels on the left and with a
    // margin on the right and 1 pixel top and bottom.
    const QRect r(x0 + 12, option.rect.bottom() - ph + 1, viewport()->width() - x0 - 16, ph - 2);
    painter->save();
    QFont f = painter->font();
    f.setItalic(true);
    painter->setFont(f);
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : QColor(0x3a, 0x6a, 0xa8));
    // One line: the whole comment is the row's tooltip.
    QString line = text;
    // Line breaks become spaces and the text is elided, so a long multi-line comment fits on one
    // line.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(line, Qt::ElideRight, r.width()));
    painter->restore();
}

// A list cell is an editable data cell whose column is a lookup, an image or a pick column; these
// cells open a drop-down list.
bool DataGridView::isListCell(const QModelIndex& index) const
{
    const GridColumn* c = m_grid->model()->column(index.column());
    return c && !c->readOnly && m_grid->model()->rowKind(index) == RowKind::Data &&
           (c->kind == ColumnKind::Lookup || c->kind == ColumnKind::Image || c->pick);
}

// The cell is made current and its editor opened if none is active. The popup opens only when that
// editor is a QComboBox.
void DataGridView::openList(const QModelIndex& index)
{
    setCurrentIndex(index);
    // Opening the editor is skipped if one is already active.
    if (!isEditing())
        edit(index);
    if (auto* combo = qobject_cast<QComboBox*>(indexWidget(index)))
        combo->showPopup();
}

// Walks the columns in visual order, wrapping to the next or previous data row, and returns the
// first visible editable cell. It returns an invalid index when the grid runs out of rows.
QModelIndex DataGridView::stepCell(const QModelIndex& from, bool forward) const
{
    QHeaderView* h = header();
    QModelIndex row = from;
    int visual = h->visualIndex(from.column());
    // The guard bounds the walk, so a grid with no editable cell cannot loop forever.
    for (int guard = 0; guard < 100000; ++guard) {
        visual += forward ? 1 : -1;
        // Past either end of the columns, the walk moves to the adjacent row, skipping group and
        // footer rows.
        if (visual < 0 || visual >= h->count()) {
            do
                row = forward ? indexBelow(row) : indexAbove(row);
            while (row.isValid() && m_grid->model()->rowKind(row) != RowKind::Data);
            if (!row.isValid())
                return {};
            // Setting visual to -1 or to count makes the next increment land on the first or last
            // visual column of the new row.
            visual = forward ? -1 : h->count();
            continue;
        }
        const int logical = h->logicalIndex(visual);
        // Hidden columns, grouped ones included, are skipped.
        if (h->isSectionHidden(logical))
            continue;
        const QModelIndex candidate = row.siblingAtColumn(logical);
        if (model()->flags(candidate) & Qt::ItemIsEditable)
            return candidate;
    }
    return {};
}

// Only Tab-style moves on a data row use stepCell. Every other cursor action keeps QTreeView's
// behaviour.
QModelIndex DataGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    // On a group or footer row, Tab keeps the default behaviour.
    if ((action != MoveNext && action != MovePrevious) || !current.isValid() ||
        m_grid->model()->rowKind(current) != RowKind::Data)
        return QTreeView::moveCursor(action, modifiers);
    const QModelIndex next = stepCell(current, action == MoveNext);
    // The append is queued so that it runs after the closing editor has committed, not while
    // moveCursor is still running.
    if (!next.isValid() && action == MoveNext && m_grid->RowEditing)
        // After the editor has closed: the finished row is saved and a new one follows.
        QMetaObject::invokeMethod(
            this, [this] { appendRowAndEdit(); }, Qt::QueuedConnection);
    return next;
}

// Appends a dataset row and focuses its first cell. It does nothing without an active dataset.
void DataGridView::appendRowAndEdit()
{
    QueryDataset* ds = m_grid->DataSet();
    if (!ds || !ds->Active())
        return;
    guarded([ds] { ds->Append(); });
    // If the dataset refused the append and did not enter insert mode, focus stays where it was.
    if (ds->State() != DatasetState::Insert)
        return;
    const QModelIndex row = m_grid->model()->indexOfDatasetRow(ds->CurrentRow());
    if (row.isValid())
        setCurrentIndex(firstCell(row));
}

// Prefers the first visible editable column, then the first visible column, and finally column 0.
QModelIndex DataGridView::firstCell(const QModelIndex& row) const
{
    QModelIndex shown;
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        if (header()->isSectionHidden(logical))
            continue;
        const QModelIndex cell = row.siblingAtColumn(logical);
        if (model()->flags(cell) & Qt::ItemIsEditable)
            return cell;
        if (!shown.isValid())
            shown = cell;
    }
    return shown.isValid() ? shown : row.siblingAtColumn(0);
}

// Accepting a ShortcutOverride makes the key arrive as a normal key press instead of firing a
// window shortcut.
bool DataGridView::event(QEvent* event)
{
    // F4 and Alt+Down belong to a list cell, not to the page's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Only key events carry this event type.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool listKey = (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier) ||
                             (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier);
        if (listKey && isListCell(currentIndex())) {
            event->accept();
            return true;
        }
        // F2 edits the focused cell rather than going to the Home page.
        if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier && !isEditing() &&
            (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

// A left click in the last 18 pixels of a list cell opens its list.
void DataGridView::mousePressEvent(QMouseEvent* event)
{
    // One click on a list cell's arrow opens its list.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The position is tested against the cell's own rectangle, so the arrow zone is per cell.
    if (event->button() == Qt::LeftButton && index.isValid() && isListCell(index) &&
        event->position().x() >= visualRect(index).right() - 18) {
        // The base handler runs first so that selection and focus move as usual.
        QTreeView::mousePressEvent(event);
        // The list opens only if the press really made this cell current.
        if (currentIndex() == index)
            openList(index);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void DataGridView::keyPressEvent(QKeyEvent* event)
{
    const bool editing = state() == QAbstractItemView::EditingState;
    // Outside editing, Enter steps to the next cell like Tab. If there is none, focus stays put
    // and the key is consumed.
    if (!editing && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter moves through the cells as Tab does.
        const QModelIndex next = moveCursor(QAbstractItemView::MoveNext, event->modifiers());
        if (next.isValid())
            setCurrentIndex(next);
        return;
    }
    if (!editing && isListCell(currentIndex()) &&
        ((event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier) ||
         (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier))) {
        openList(currentIndex());
        return;
    }
    // In row-editing mode and outside a cell editor, Insert inserts a row, Ctrl+Delete deletes the
    // current one, and Down appends. Each dataset call runs through guarded.
    if (m_grid->RowEditing && !editing) {
        QueryDataset* ds = m_grid->DataSet();
        auto run = [](const std::function<void()>& f) { guarded(f); };
        if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier && ds) {
            run([ds] { ds->Insert(); });
            return;
        }
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier && ds) {
            run([ds] { ds->Delete(); });
            return;
        }
        // Down appends only on the last data row once every row has been fetched, so on a partly
        // loaded list it still scrolls into unfetched rows.
        if (event->key() == Qt::Key_Down && ds && ds->Active() && !ds->CanFetchMore() &&
            m_grid->FocusedDatasetRow() == m_grid->model()->lastDataRow()) {
            run([ds] { ds->Append(); });
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

// Runs the base focus-out handling first. It does nothing outside row-editing mode or while a cell
// editor is open.
void DataGridView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    if (!m_grid->RowEditing || state() == QAbstractItemView::EditingState)
        return;
    // Leaving the grid drops a new row nobody filled in.
    QueryDataset* ds = m_grid->DataSet();
    QWidget* focus = QApplication::focusWidget();
    // An insert that nobody filled in is cancelled when focus leaves for something outside the
    // view, including when no widget has focus. An editor inside the view keeps the new row.
    if (ds && ds->State() == DatasetState::Insert && !ds->Modified() &&
        !(focus && isAncestorOf(focus)))
        guarded([ds] { ds->Cancel(); });
}

// After a resize, columns are refitted when auto width is on, and a fetch is scheduled because
// more rows may now be in view.
void DataGridView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    if (m_grid->AutoWidth())
        m_grid->fitColumns();
    // Scheduling a fetch coalesces with scroll-bar range changes into a single fetch.
    m_grid->scheduleFetch();
}

// The indicator follows vertical scrolling. The footer repaints only on horizontal scrolling,
// because its cells line up with the columns.
void DataGridView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    m_grid->m_indicator->update();
    if (dx)
        m_grid->m_footer->update();
}

// Every change of the current cell is passed to the grid, which moves the dataset to match.
void DataGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    m_grid->m_indicator->update();
    m_grid->onCurrentChanged(current);
}

// --- Grid ---------------------------------------------------------------------------------------

DataGrid::DataGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DbTree"));
    m_model = new DataGridModel(this);
    // The layout runs from top to bottom: group panel, band, then the indicator beside the view,
    // then the footer row.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_groupPanel = new GroupByPanel(this);
    m_groupPanel->setObjectName(QStringLiteral("GroupPanel"));
    layout->addWidget(m_groupPanel);
    m_band = new GridBand(this);
    m_band->setObjectName(QStringLiteral("Band"));
    layout->addWidget(m_band);

    // Placing the indicator and the view side by side keeps the indicator's row marks level with
    // the view's rows.
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    m_indicator = new GridIndicator(this);
    m_indicator->setObjectName(QStringLiteral("Indicator"));
    middle->addWidget(m_indicator);
    m_view = new DataGridView(this);
    m_view->setObjectName(QStringLiteral("DbTreeView"));
    m_header = new DataGridHeader(this);
    m_header->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background: #f3f5f8; color: #1f2a38; padding: 3px 14px 3px 6px;"
        " border: none; border-right: 1px solid #d4d9e0; border-bottom: 1px solid #b8c2cf; }"));
    m_view->setHeader(m_header);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new DataGridDelegate(this, m_model));
    middle->addWidget(m_view, 1);
    layout->addLayout(middle, 1);

    // The footer row starts with a gap as wide as the indicator, so that footer cells line up with
    // the view's columns.
    m_footerRow = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(m_footerRow);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    auto* footerGap = new QWidget(m_footerRow);
    footerGap->setObjectName(QStringLiteral("FooterGap"));
    footerGap->setFixedWidth(kIndicatorWidth);
    footerGap->setAutoFillBackground(true);
    QPalette gp = footerGap->palette();
    gp.setColor(QPalette::Window, kHeaderBack);
    footerGap->setPalette(gp);
    footerLayout->addWidget(footerGap);
    m_footer = new GridFooter(this);
    m_footer->setObjectName(QStringLiteral("Footer"));
    footerLayout->addWidget(m_footer, 1);
    layout->addWidget(m_footerRow);
    // The footer stays hidden until updateFooterVisibility shows it in load-all mode.
    m_footerRow->hide();

    // Every part of the grid is filtered by eventFilter, which turns context-menu events into
    // contextMenuRequested with a hit-test result.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_header->installEventFilter(this);
    m_groupPanel->installEventFilter(this);
    m_band->installEventFilter(this);
    m_footer->installEventFilter(this);

    // Double clicks on group or footer rows only expand or collapse them. A data row also emits
    // rowDoubleClicked.
    connect(m_view, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_model->rowKind(index) == RowKind::Data)
            emit rowDoubleClicked();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::onModelReset);
    // Scrolling or a change of scroll range may bring the end of the loaded rows into view, so
    // each one schedules a fetch check.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { scheduleFetch(); });
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { scheduleFetch(); });
    connect(m_model, &DataGridModel::orderRebuilt, this, [this] { syncFromDataset(); });
    connect(m_model, &DataGridModel::datasetCurrentChanged, this, [this] { syncFromDataset(); });
    // Queued, so that the layout is rebuilt after the model has finished emitting fieldsReplaced.
    connect(
        m_model, &DataGridModel::fieldsReplaced, this, [this] { RefreshLayout(); },
        Qt::QueuedConnection);
    // Footer summaries depend on the rows, so any data or row change repaints the footer.
    connect(m_model, &QAbstractItemModel::dataChanged, m_footer, [this] { m_footer->update(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, m_footer, [this] { m_footer->update(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, m_footer, [this] { m_footer->update(); });
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        m_footer->update();
        m_indicator->update();
    });
    connect(m_header, &QHeaderView::sectionMoved, m_footer, [this] { m_footer->update(); });
    connect(m_header, &QHeaderView::geometriesChanged, m_indicator,
            [this] { m_indicator->update(); });

    RefreshLanguage();
    updateFooterVisibility();
}

// The selector is a tool window parented to the top-level window rather than to the grid, so the
// grid deletes it explicitly.
DataGrid::~DataGrid()
{
    delete m_selector;
}

QTreeView* DataGrid::view() const
{
    return m_view;
}

QHeaderView* DataGrid::header() const
{
    return m_header;
}

Datasource* DataGrid::DataSource() const
{
    return m_model->DataSource();
}

QueryDataset* DataGrid::DataSet() const
{
    return m_model->DataSet();
}

// Switching sources disconnects the old source from this grid and resets the grid to partial
// loading before the new layout.
void DataGrid::setDataSource(Datasource* source)
{
    // Only connections from the old source to this grid are removed.
    if (Datasource* old = m_model->DataSource())
        disconnect(old, nullptr, this, nullptr);
    m_loadAll = false;
    m_model->setPartialLoad(m_partialLoad);
    m_model->setGroupFooters(false);
    m_model->setDataSource(source);
    if (source) {
        // A new dataset on the same source gets the same reset as a new source.
        connect(source, &Datasource::dataSetChanged, this, [this] {
            // Another dataset: back to partial loading, then a fresh layout.
            m_loadAll = false;
            m_model->setPartialLoad(m_partialLoad);
            m_model->setGroupFooters(false);
            RefreshLayout();
            emit loadModeChanged();
        });
        connect(source, &Datasource::stateChanged, m_indicator, [this] { m_indicator->update(); });
    }
    RefreshLayout();
    emit loadModeChanged();
}

QString DataGrid::BandCaption() const
{
    return m_bandCaption;
}

void DataGrid::setBandCaption(const QString& caption)
{
    m_bandCaption = caption;
    m_band->update();
}

void DataGrid::RefreshLanguage()
{
    m_groupPanel->emptyText = SDbGridGroup;
    m_groupPanel->update();
    if (m_selector)
        m_selector->setWindowTitle(SFormSelectField);
    m_footer->update();
}

// The confirmation shown before loading more than 1000 records, through gridText with this key and
// its default English text.
QString DataGrid::loadAllQuestion()
{
    return gridText(QStringLiteral("SConfirmLoadAll"),
                    QStringLiteral("Warning, to implement this feature, the program should load "
                                   "the records in memory.\n\nKnowing that there are more than "
                                   "1000 records in the list and that the operation can be long, "
                                   "it is better to select a subset of the data, using a filter. "
                                   "Do want you to continue?"));
}

// --- Layout ------------------------------------------------------------------------------------

int DataGrid::defaultWidth(int column) const
{
    // Falls back to 80 pixels for an unknown column.
    const GridColumn* c = m_model->column(column);
    if (!c)
        return 80;
    const QFontMetrics fm = fontMetrics();
    // The width is counted in characters: the field's display width, else up to 24 for strings and
    // 10 for other types. Date, date-time, check and image columns override this.
    int chars = c->field->DisplayWidth();
    if (chars <= 0)
        chars = c->field->DataType() == FieldType::String ? std::min(c->field->Size(), 24) : 10;
    if (c->kind == ColumnKind::Date)
        chars = 11;
    if (c->kind == ColumnKind::DateTime)
        chars = 17;
    if (c->kind == ColumnKind::Check)
        chars = 5;
    // An image column is as wide as its longest code label, between 6 and 28 characters.
    if (c->kind == ColumnKind::Image) {
        chars = 6;
        for (const QString& l : c->codeLabels)
            chars = std::max<int>(chars, int(l.size()));
        chars = std::min(chars, 28);
    }
    // Example: a string field of size 50 with no display width gives 24 characters. With a 7-pixel
    // zero digit that is 7·24 + 16 = 184 pixels, which beats a short caption such as 30 + 28 = 58.
    chars = std::clamp(chars, 4, 40);
    const int text = fm.horizontalAdvance(QLatin1Char('0')) * chars + 16;
    const int caption = fm.horizontalAdvance(c->caption) + 28;
    return std::max(text, caption);
}

// Rebuilds columns from the fields and recomputes widths, visibility, fitting, selector and
// footer. It then runs the hook, emits layoutRefreshed and refocuses the dataset's current row.
void DataGrid::RefreshLayout()
{
    // Repaints are suspended while sections are resized one by one, and the grid paints once at
    // the end.
    setUpdatesEnabled(false);
    m_model->rebuildColumns();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_header->resizeSection(c, defaultWidth(c));
    applyColumnVisibility();
    m_view->setRootIsDecorated(false);
    if (m_autoWidth)
        fitColumns();
    rebuildSelector();
    updateFooterVisibility();
    m_groupPanel->update();
    setUpdatesEnabled(true);
    // The hook runs after the columns exist, so it can adjust them before listeners hear
    // layoutRefreshed.
    if (AfterRefreshLayout)
        AfterRefreshLayout(this);
    emit layoutRefreshed();
    syncFromDataset();
}

// A column is hidden when a pick column replaces it, when its field is marked invisible, or when
// it is grouped.
void DataGrid::applyColumnVisibility()
{
    const QList<int> groups = m_model->groupColumns();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn* col = m_model->column(c);
        // A grouped column shows in the group panel instead of the header.
        m_header->setSectionHidden(c, col->replaced || !FieldColumnVisible(col->field) ||
                                          groups.contains(c));
    }
}

// Returns -1 for a null field. Otherwise it returns the new column's index.
int DataGrid::AddPickColumn(Field* field, const QString& caption, int position)
{
    if (!field)
        return -1;
    GridColumn pick;
    // Every non-pick column showing this field is marked replaced, and so hidden. The last one
    // found supplies the base settings for the pick column.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        GridColumn* col = m_model->column(c);
        if (col->field != field || col->pick)
            continue;
        col->replaced = true;
        pick = *col;
    }
    // These settings override the copied ones: a pick column is a masked text column with no
    // summary, and its read-only and required flags come from the field.
    pick.field = field;
    pick.kind = ColumnKind::Mask;
    pick.caption = caption;
    pick.readOnly = field->ReadOnly();
    pick.required = field->Required();
    pick.pick = true;
    pick.replaced = false;
    pick.summary = ColumnCalc::None;
    pick.numeric = false;
    const int column = m_model->insertColumn(position, std::move(pick));
    m_header->resizeSection(column, defaultWidth(column));
    applyColumnVisibility();
    if (m_autoWidth)
        fitColumns();
    rebuildSelector();
    return column;
}

// Items are only set on pick columns. Any other or unknown column index is ignored.
void DataGrid::SetPickList(int column, const QStringList& items)
{
    if (GridColumn* c = m_model->column(column); c && c->pick)
        c->pickList = items;
}

// Scales the visible columns so that together they fill the viewport. m_fitting stops the resizes
// made here from starting another fit.
void DataGrid::fitColumns()
{
    if (m_fitting)
        return;
    m_fitting = true;
    const int available = m_view->viewport()->width();
    QList<int> shown;
    int total = 0;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(logical))
            continue;
        shown.append(logical);
        total += std::max(1, m_header->sectionSize(logical));
    }
    if (!shown.isEmpty() && available > 0 && total > 0) {
        // Widths keep their proportions, but no column gets narrower than its caption: such
        // columns keep that width and the others share what is left (a scroll bar shows
        // when even the captions do not fit).
        QList<int> floor;
        for (int logical : shown)
            floor.append(m_header->fontMetrics().horizontalAdvance(m_model->column(logical)->caption) +
                         28);
        // Columns whose proportional share would fall below their caption floor are fixed at that
        // floor. Their width leaves the room and their size leaves the share, and the pass repeats
        // until nothing changes.
        QList<bool> fixed(shown.size(), false);
        int room = available;
        int share = total;
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 0; i < shown.size(); ++i) {
                if (fixed[i] || share <= 0)
                    continue;
                const int size = std::max(1, m_header->sectionSize(shown[i]));
                // Example: 300 pixels, sizes 100 and 200, floors 120 and 50. Column 0 would get
                // 100·300/300 = 100 < 120, so it is fixed at 120, leaving room 180 and share 200.
                // Column 1 gets 200·180/200 = 180.
                if (double(size) * room / share < floor[i]) {
                    fixed[i] = true;
                    room -= floor[i];
                    share -= size;
                    changed = true;
                }
            }
        }
        // The last unfixed column takes what the others left, so rounding leaves no gap at the
        // right edge.
        int used = 0;
        int last = -1;
        for (int i = 0; i < shown.size(); ++i)
            if (!fixed[i])
                last = i;
        for (int i = 0; i < shown.size(); ++i) {
            const int logical = shown[i];
            int w = floor[i];
            // No unfixed column gets less than 24 pixels, even when fixed columns used up the
            // room.
            if (!fixed[i])
                w = i == last ? std::max(room - used, 24)
                              : std::max(int(double(m_header->sectionSize(logical)) * room / share), 24);
            if (!fixed[i])
                used += w;
            m_header->resizeSection(logical, w);
        }
    }
    m_fitting = false;
}

void DataGrid::setAutoWidth(bool value)
{
    m_autoWidth = value;
    if (value)
        fitColumns();
}

void DataGrid::AutoWidthContent()
{
    // Auto width is switched off, so that later fits do not undo the content-based widths.
    m_autoWidth = false;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!m_header->isSectionHidden(c))
            AutoWidthColumn(c);
}

// Ignores indices out of range. The column gets its content width plus 8, or its caption width
// plus 28 if that is larger.
void DataGrid::AutoWidthColumn(int column)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    const int content = m_view->contentWidth(column);
    const int caption = fontMetrics().horizontalAdvance(m_model->column(column)->caption) + 28;
    m_header->resizeSection(column, std::max(content + 8, caption));
}

// --- Options ------------------------------------------------------------------------------------

void DataGrid::setShowPreview(bool value)
{
    // Turning uniform heights off and on makes the view measure the row height again, now with or
    // without the preview strip.
    m_showPreview = value;
    // Uniform heights are measured again from the delegate.
    m_view->setUniformRowHeights(false);
    m_view->setUniformRowHeights(true);
    m_view->doItemsLayout();
    m_indicator->update();
}

bool DataGrid::ShowGroupPanel() const
{
    return !m_groupPanel->isHidden();
}

void DataGrid::setShowGroupPanel(bool value)
{
    m_groupPanel->setVisible(value);
}

bool DataGrid::ShowHeader() const
{
    return !m_header->isHidden();
}

void DataGrid::setShowHeader(bool value)
{
    m_header->setVisible(value);
    m_indicator->update();
}

bool DataGrid::ShowBands() const
{
    return !m_band->isHidden();
}

void DataGrid::setShowBands(bool value)
{
    m_band->setVisible(value);
}

bool DataGrid::ShowIndicator() const
{
    return !m_indicator->isHidden();
}

void DataGrid::setShowIndicator(bool value)
{
    m_indicator->setVisible(value);
    // The footer's gap follows the indicator, keeping footer cells aligned with the columns.
    m_footerRow->findChild<QWidget*>(QStringLiteral("FooterGap"))->setVisible(value);
}

void DataGrid::setShowFooter(bool value)
{
    m_showFooter = value;
    updateFooterVisibility();
}

// Footers need every row for their summaries, so they show only when requested and in load-all
// mode. Group footers follow the same rule.
void DataGrid::updateFooterVisibility()
{
    const bool show = m_showFooter && m_loadAll;
    m_footerRow->setVisible(show);
    m_model->setGroupFooters(show);
    m_footer->update();
}

void DataGrid::setShowGrid(bool value)
{
    m_showGrid = value;
    m_view->viewport()->update();
}

void DataGrid::setShowButtonsAlways(bool value)
{
    m_showButtons = value;
    m_view->viewport()->update();
}

// --- Load modes -------------------------------------------------------------------------------

void DataGrid::withBusyCursor(const std::function<void()>& work)
{
    // The override cursor is restored on both normal exit and exception, and the exception is
    // rethrown. Set and restore stay paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        work();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Returns whether the grid ends up in load-all mode. Without a dataset it reports the current mode
// unchanged.
bool DataGrid::SwitchToLoadAll()
{
    QueryDataset* ds = DataSet();
    if (!ds || m_loadAll)
        return m_loadAll;
    // Fetches just enough to hold 1001 records, so the check below can tell whether the count
    // exceeds 1000. For example, with 200 loaded it fetches 801 more.
    if (ds->Active() && ds->CanFetchMore() && ds->RecordCount() <= 1000)
        ds->FetchMore(1001 - ds->RecordCount());
    // Above 1000 records the user must confirm. Any answer but Yes leaves partial loading in place
    // and returns false.
    if (ds->RecordCount() > 1000 && showMessage(MsgKind::Confirmation, loadAllQuestion(), YesNo,
                                                MsgButton::No) != MsgButton::Yes)
        return false;
    withBusyCursor([&] {
        m_model->setPartialLoad(false);
        if (ds->Active())
            ds->FetchAll();
        // The footers' summaries read every row: now, under the busy cursor.
        m_model->warmSummaries();
    });
    // Load-all mode turns the footer on as well.
    m_loadAll = true;
    m_showFooter = true;
    updateFooterVisibility();
    emit loadModeChanged();
    return true;
}

// Leaves load-all mode. Sorting and grouping need every row, so both are dropped and grouped
// columns show again.
void DataGrid::SwitchToPartialLoad()
{
    const bool wasOrdered = HasSortedOrGroupedColumns();
    m_loadAll = false;
    m_showFooter = false;
    if (wasOrdered) {
        m_model->setSorting({});
        m_model->setGrouping({});
        m_view->setRootIsDecorated(false);
        applyColumnVisibility();
        m_groupPanel->update();
        m_header->viewport()->update();
    }
    m_model->setPartialLoad(m_partialLoad);
    updateFooterVisibility();
    emit loadModeChanged();
}

// In load-all mode the setting is only stored, and it takes effect when the grid returns to
// partial loading.
void DataGrid::setPartialLoad(bool value)
{
    m_partialLoad = value;
    if (m_loadAll)
        return;
    m_model->setPartialLoad(value);
    QueryDataset* ds = DataSet();
    // Turning partial loading off fetches the remaining rows at once.
    if (!value && ds && ds->Active() && ds->CanFetchMore())
        withBusyCursor([ds] { ds->FetchAll(); });
}

// --- Order -----------------------------------------------------------------------------------

bool DataGrid::HasSortedOrGroupedColumns() const
{
    return !m_model->isFlat();
}

QList<int> DataGrid::GroupColumns() const
{
    return m_model->groupColumns();
}

// Sorting needs every row, so it fails when the user declines load-all mode.
bool DataGrid::SortBy(int column, Qt::SortOrder order, bool append)
{
    if (column < 0 || column >= m_model->columnCount() || !SwitchToLoadAll())
        return false;
    // With append, the existing keys stay and the new column becomes the last key. Without it, the
    // new column is the only key.
    QList<SortKey> keys = append ? m_model->sortKeys() : QList<SortKey>();
    bool replaced = false;
    // A column already among the keys keeps its priority and only changes direction.
    for (SortKey& k : keys)
        if (k.column == column) {
            k.order = order;
            replaced = true;
        }
    if (!replaced)
        keys.append(SortKey{column, order});
    withBusyCursor([&] { m_model->setSorting(keys); });
    m_header->viewport()->update();
    m_groupPanel->update();
    return true;
}

void DataGrid::RemoveSort(int column)
{
    QList<SortKey> keys = m_model->sortKeys();
    keys.removeIf([column](const SortKey& k) { return k.column == column; });
    withBusyCursor([&] { m_model->setSorting(keys); });
    m_header->viewport()->update();
    m_groupPanel->update();
}

void DataGrid::ClearSort()
{
    withBusyCursor([&] { m_model->setSorting({}); });
    m_header->viewport()->update();
}

// Ctrl+click removes the column from the sort. Otherwise an ascending column turns descending and
// any other turns ascending. Shift adds the column to the existing keys.
void DataGrid::headerClicked(int logical, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        RemoveSort(logical);
        return;
    }
    bool sorted = false;
    const Qt::SortOrder now = m_model->sortOrderOf(logical, &sorted);
    const Qt::SortOrder next =
        sorted && now == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortBy(logical, next, modifiers & Qt::ShiftModifier);
}

// Groups by the column at the given position in the group list, or moves it there if it is already
// grouped. Only a new grouping requires load-all mode.
bool DataGrid::GroupBy(int column, int position)
{
    if (column < 0 || column >= m_model->columnCount())
        return false;
    QList<int> groups = m_model->groupColumns();
    const qsizetype existing = groups.indexOf(column);
    if (existing < 0 && !SwitchToLoadAll())
        return false;
    // Removing the column first shifts later positions down by one. Moving column 3 of [3, 5, 7]
    // to position 2 becomes position 1 and gives [5, 3, 7].
    if (existing >= 0) {
        groups.removeAt(existing);
        if (position > existing)
            --position;
    }
    // An out-of-range position appends the column as the innermost group.
    if (position < 0 || position > groups.size())
        position = int(groups.size());
    groups.insert(position, column);
    withBusyCursor([&] { m_model->setGrouping(groups); });
    m_view->setRootIsDecorated(true);
    applyColumnVisibility();
    m_groupPanel->update();
    return true;
}

// Does nothing for a column that is not grouped. The tree decoration goes away with the last
// group.
void DataGrid::Ungroup(int column)
{
    QList<int> groups = m_model->groupColumns();
    if (!groups.removeOne(column))
        return;
    withBusyCursor([&] { m_model->setGrouping(groups); });
    m_view->setRootIsDecorated(!groups.isEmpty());
    applyColumnVisibility();
    m_groupPanel->update();
}

// Many scroll, resize and reset signals in one event-loop turn lead to a single fetchIfNeeded
// call.
void DataGrid::scheduleFetch()
{
    if (m_fetchPending)
        return;
    m_fetchPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fetchPending = false;
            fetchIfNeeded();
        },
        Qt::QueuedConnection);
}

// Fetches more rows only while the view is visible, the model has more, and the bottom is near.
void DataGrid::fetchIfNeeded()
{
    if (!m_view->isVisible() || !m_model->moreRows())
        return;
    // The end of the list is in sight: within half a page of the bottom.
    QScrollBar* bar = m_view->verticalScrollBar();
    // Example: maximum 1000 and page step 200 fetch once the value reaches 900. A maximum of 0
    // means everything fits, so rows are fetched to fill the view.
    if (bar->maximum() > 0 && bar->value() < bar->maximum() - bar->pageStep() / 2)
        return;
    guarded([this] { m_model->fetchRows(); });
}

bool DataGrid::CanMoveNext() const
{
    const int row = FocusedDatasetRow();
    return row >= 0 && m_model->nextDataRow(row) >= 0;
}

bool DataGrid::CanMovePrior() const
{
    const int row = FocusedDatasetRow();
    return row >= 0 && m_model->priorDataRow(row) >= 0;
}

// Moves the dataset and then focuses the matching grid row. It fails without a dataset or for a
// negative row.
bool DataGrid::moveToDatasetRow(int row)
{
    QueryDataset* ds = DataSet();
    if (!ds || row < 0)
        return false;
    ds->MoveTo(row);
    syncFromDataset();
    return true;
}

// The grid handles these moves only in load-all mode with a current cell. False tells the caller
// the grid did not take the move.
bool DataGrid::MoveFirst()
{
    if (!m_loadAll || !m_view->currentIndex().isValid())
        return false;
    const int row = m_model->firstDataRow();
    return row >= 0 && moveToDatasetRow(row);
}

bool DataGrid::MoveLast()
{
    if (!m_loadAll || !m_view->currentIndex().isValid())
        return false;
    const int row = m_model->lastDataRow();
    return row >= 0 && moveToDatasetRow(row);
}

bool DataGrid::MoveNext()
{
    if (!m_loadAll || !m_view->currentIndex().isValid())
        return false;
    // Starts from the focused data row, or from the dataset's current row when a group row has
    // focus, and moves in display order, which follows sorting and grouping.
    const int from = FocusedDatasetRow() >= 0 ? FocusedDatasetRow() : DataSet()->CurrentRow();
    const int row = m_model->nextDataRow(from);
    if (row < 0)
        return true; // at the end already: nothing to do, but the grid decided
    return moveToDatasetRow(row);
}

bool DataGrid::MovePrior()
{
    if (!m_loadAll || !m_view->currentIndex().isValid())
        return false;
    const int from = FocusedDatasetRow() >= 0 ? FocusedDatasetRow() : DataSet()->CurrentRow();
    const int row = m_model->priorDataRow(from);
    if (row < 0)
        return true;
    return moveToDatasetRow(row);
}

// --- Columns ---------------------------------------------------------------------------------

bool DataGrid::isColumnShown(int column) const
{
    return column >= 0 && column < m_model->columnCount() && !m_header->isSectionHidden(column);
}

// Shows or hides a column and records the choice on fields that support it.
void DataGrid::setColumnShown(int column, bool shown)
{
    GridColumn* c = m_model->column(column);
    if (!c)
        return;
    // A domain field keeps its visibility, so applyColumnVisibility and the selector later agree
    // with this choice.
    if (auto* rx = dynamic_cast<IDomainField*>(c->field))
        rx->setColumnVisible(shown);
    // A grouped column stays hidden even when it is switched on.
    m_header->setSectionHidden(column, !shown || m_model->groupColumns().contains(column));
    // A column shown again at under 8 pixels gets its default width back.
    if (shown && m_header->sectionSize(column) < 8)
        m_header->resizeSection(column, defaultWidth(column));
    if (m_autoWidth)
        fitColumns();
    rebuildSelector();
    m_footer->update();
}

void DataGrid::rebuildSelector()
{
    if (!m_selectorList)
        return;
    // Signals are blocked so that filling the check boxes does not call setColumnShown through
    // itemChanged.
    const QSignalBlocker block(m_selectorList);
    m_selectorList->clear();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        auto* item = new QListWidgetItem(m_model->column(c)->caption, m_selectorList);
        item->setData(Qt::UserRole, c);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Checks follow the field's visibility, not the header. A grouped column therefore shows
        // as checked while it is hidden.
        item->setCheckState(FieldColumnVisible(m_model->column(c)->field) ? Qt::Checked
                                                                          : Qt::Unchecked);
    }
}

bool DataGrid::ColumnSelectorVisible() const
{
    return m_selector && m_selector->isVisible();
}

// The selector window is created on first show. A request to hide it before it exists does
// nothing.
void DataGrid::setColumnSelectorVisible(bool visible)
{
    if (!m_selector) {
        if (!visible)
            return;
        m_selector = new QWidget(window(), Qt::Tool);
        m_selector->setObjectName(QStringLiteral("ColumnSelector"));
        m_selector->setWindowTitle(SFormSelectField);
        auto* layout = new QVBoxLayout(m_selector);
        layout->setContentsMargins(6, 6, 6, 6);
        m_selectorList = new QListWidget(m_selector);
        layout->addWidget(m_selectorList);
        m_selector->resize(220, 320);
        connect(m_selectorList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            setColumnShown(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
        });
        rebuildSelector();
    }
    if (visible) {
        // Placed near the grid's top-right corner, 20 pixels in from the edge and 40 pixels down.
        m_selector->move(mapToGlobal(QPoint(width() - m_selector->width() - 20, 40)));
        m_selector->show();
        m_selector->raise();
    } else {
        m_selector->hide();
    }
}

// Sets or clears a column's footer summary and computes it under the busy cursor.
void DataGrid::SetColumnSummary(int column, Summary summary)
{
    if (!m_model->column(column))
        return;
    // Clearing a summary always works. Any other summary needs load-all mode and is dropped if the
    // user declines.
    if (summary != ColumnCalc::None && !SwitchToLoadAll())
        return;
    withBusyCursor([&] {
        m_model->setSummary(column, summary);
        m_model->warmSummaries();
    });
    m_footer->update();
    m_view->viewport()->update();
}

Summary DataGrid::ColumnSummary(int column) const
{
    const GridColumn* c = m_model->column(column);
    return c ? c->summary : ColumnCalc::None;
}

// --- Groups ----------------------------------------------------------------------------------

void DataGrid::FullExpand()
{
    withBusyCursor([this] { m_view->expandAll(); });
}

// Collapses every group. syncFromDataset then focuses the dataset's current row and expands its
// groups again if focus has left that row.
void DataGrid::FullCollapse()
{
    m_view->collapseAll();
    syncFromDataset();
}

void DataGrid::ExpandFocused()
{
    const QModelIndex i = m_view->currentIndex().siblingAtColumn(0);
    if (m_model->rowKind(i) == RowKind::Group)
        m_view->expand(i);
}

// On a data row, the row's own group is collapsed and becomes the focused row.
void DataGrid::CollapseFocused()
{
    QModelIndex i = m_view->currentIndex().siblingAtColumn(0);
    if (m_model->rowKind(i) != RowKind::Group)
        i = i.parent();
    if (i.isValid()) {
        m_view->collapse(i);
        m_view->setCurrentIndex(i);
    }
}

// --- Rows --------------------------------------------------------------------------------------

int DataGrid::FocusedDatasetRow() const
{
    return m_model->datasetRow(m_view->currentIndex());
}

// Moves the grid's focus to the dataset's current row, expanding its groups and scrolling it into
// view.
void DataGrid::syncFromDataset()
{
    QueryDataset* ds = DataSet();
    // m_syncing also ends any nested call that setCurrentIndex triggers below.
    if (!ds || !ds->Active() || m_syncing)
        return;
    const int row = ds->CurrentRow();
    const QModelIndex target = m_model->indexOfDatasetRow(row);
    if (!target.isValid())
        return;
    if (FocusedDatasetRow() == row)
        return;
    // While m_syncing is set, onCurrentChanged ignores the focus change, so it does not move the
    // dataset back in a loop.
    m_syncing = true;
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    // The focused column stays; without one (or a hidden one), the row's first cell,
    // so that typing goes into a cell of the row.
    const int column = m_view->currentIndex().column();
    const QModelIndex cell = column < 0 || m_header->isSectionHidden(column)
                                 ? m_view->firstCell(target)
                                 : target.siblingAtColumn(column);
    m_view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    m_view->scrollTo(target);
    m_syncing = false;
    m_indicator->update();
}

// Moves the dataset to the row the user focused. It skips changes made by syncFromDataset and by
// the model itself.
void DataGrid::onCurrentChanged(const QModelIndex& current)
{
    if (m_syncing || m_model->applyingDatasetChange())
        return;
    QueryDataset* ds = DataSet();
    const int row = m_model->datasetRow(current);
    if (!ds || row < 0 || row == ds->CurrentRow())
        return;
    guarded([&] { ds->MoveTo(row); });
    // A move the dataset refused (a record that cannot be saved) keeps its row.
    if (ds->CurrentRow() != row)
        QMetaObject::invokeMethod(
            this, [this] { syncFromDataset(); }, Qt::QueuedConnection);
}

// Syncs at once, and once more after pending events, when the reset view has finished its layout.
void DataGrid::onModelReset()
{
    scheduleFetch();
    m_indicator->update();
    m_footer->update();
    QMetaObject::invokeMethod(
        this, [this] { syncFromDataset(); }, Qt::QueuedConnection);
    syncFromDataset();
}

// Builds a tab-separated table of the visible columns in visual order: a caption line, then one
// line per selected data row, ending with a newline.
QString DataGrid::SelectedRowsText() const
{
    QList<int> columns;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            columns.append(logical);
    }
    // Rows in display order: compare the chain of positions from the root.
    auto path = [](QModelIndex i) {
        QList<int> p;
        for (; i.isValid(); i = i.parent())
            p.prepend(i.row());
        return p;
    };
    QList<QModelIndex> rows;
    // Only data rows are copied. Group and footer rows in the selection are skipped.
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows(0))
        if (m_model->rowKind(i) == RowKind::Data)
            rows.append(i);
    // Without a selected data row, the current data row is copied alone.
    if (rows.isEmpty() && m_model->rowKind(m_view->currentIndex()) == RowKind::Data &&
        m_view->currentIndex().isValid())
        rows.append(m_view->currentIndex().siblingAtColumn(0));
    // Position paths compare lexicographically: [0, 2] (group 0, row 2) comes before [1, 0],
    // matching the on-screen order.
    std::sort(rows.begin(), rows.end(),
              [&](const QModelIndex& a, const QModelIndex& b) { return path(a) < path(b); });
    QStringList lines;
    QStringList captions;
    for (int c : columns)
        captions.append(m_model->column(c)->caption);
    lines.append(captions.join(u'\t'));
    for (const QModelIndex& i : rows) {
        const int row = m_model->datasetRow(i);
        QStringList cells;
        for (int c : columns)
            cells.append(m_model->cellText(row, c).replace(u'\t', u' ').replace(u'\n', u' '));
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}

void DataGrid::CopySelectionToClipboard() const
{
    if (!DataSet())
        return;
    QApplication::clipboard()->setText(SelectedRowsText());
}

// Commits and closes an open cell editor, for example before the record is saved from elsewhere.
void DataGrid::PostEditor()
{
    if (!m_view->isEditing())
        return;
    // The editor of the current cell; else the focused widget (or the one holding it)
    // among the viewport's children. The focus may be on a toolbar or another window.
    QWidget* editor = m_view->indexWidget(m_view->currentIndex());
    if (!editor) {
        editor = QApplication::focusWidget();
        // Climbs from the focused widget to the viewport's direct child, which is the editor that
        // holds the focus.
        while (editor && editor->parentWidget() != m_view->viewport())
            editor = editor->parentWidget();
    }
    if (editor)
        static_cast<DataGridDelegate*>(m_view->itemDelegate())->commitAndClose(editor);
}

bool DataGrid::IsEditingCell() const
{
    return m_view->isEditing();
}

// Puts the dataset into edit mode on the focused row when a cell edit begins, unless it is already
// editing.
void DataGrid::CellEdited()
{
    QueryDataset* ds = DataSet();
    Datasource* source = DataSource();
    if (!ds || !source || !ds->Active() || ds->IsEditing())
        return;
    const int row = FocusedDatasetRow();
    guarded([&] {
        // The dataset moves to the focused row first, so that the edit applies to the row being
        // typed into.
        if (row >= 0 && row != ds->CurrentRow())
            ds->MoveTo(row);
        source->Edit();
    });
    // cellEditStarted is emitted only if the dataset actually entered edit mode.
    if (ds->IsEditing())
        emit cellEditStarted();
}

// Checks the parts in a fixed order: header, group panel, band, footer, then the view's viewport.
// A point in none of them keeps the default hit.
DataGrid::Hit DataGrid::HitTest(const QPoint& globalPos) const
{
    Hit hit;
    auto inside = [&](const QWidget* w) {
        return w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
    };
    if (inside(m_header)) {
        hit.kind = Hit::Header;
        hit.column = m_header->logicalIndexAt(m_header->mapFromGlobal(globalPos));
        return hit;
    }
    if (inside(m_groupPanel)) {
        hit.kind = Hit::GroupPanel;
        return hit;
    }
    if (inside(m_band)) {
        hit.kind = Hit::Band;
        return hit;
    }
    if (inside(m_footer)) {
        hit.kind = Hit::Footer;
        hit.column = m_footer->columnAt(m_footer->mapFromGlobal(globalPos).x());
        return hit;
    }
    if (inside(m_view->viewport())) {
        const QPoint p = m_view->viewport()->mapFromGlobal(globalPos);
        const QModelIndex i = m_view->indexAt(p);
        // The column comes from the x position even over empty space below the rows, where there
        // is no index.
        hit.column = m_header->logicalIndexAt(p.x());
        if (!i.isValid())
            hit.kind = Hit::Empty;
        else if (m_model->rowKind(i) == RowKind::Group)
            hit.kind = Hit::GroupRow;
        else if (m_model->rowKind(i) == RowKind::Footer)
            hit.kind = Hit::FooterRow;
        else
            hit.kind = Hit::Cell;
    }
    return hit;
}

// Handles context menus and repaints for the parts filtered in the constructor, then passes every
// event on.
bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        const Hit hit = HitTest(e->globalPos());
        // Right-clicking an unselected cell makes it current. A cell inside the selection keeps a
        // multi-row selection intact for the menu.
        if (hit.kind == Hit::Cell) {
            // The right-clicked row becomes the focused one.
            const QModelIndex i =
                m_view->indexAt(m_view->viewport()->mapFromGlobal(e->globalPos()));
            if (i.isValid() && !m_view->selectionModel()->isSelected(i))
                m_view->setCurrentIndex(i);
        }
        emit contextMenuRequested(hit, e->globalPos());
        // Context-menu events are consumed here, so no part also shows its own menu.
        return true;
    }
    // Each viewport repaint also repaints the indicator, keeping its marks level with the rows.
    if (watched == m_view->viewport() && event->type() == QEvent::Paint)
        m_indicator->update();
    // The view becoming visible may need rows to fill it, and fetchIfNeeded skips hidden views.
    if (watched == m_view && event->type() == QEvent::Show)
        scheduleFetch();
    return QWidget::eventFilter(watched, event);
}

} // namespace tenrod
