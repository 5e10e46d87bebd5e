// DataGridDelegate: cell painting and in-place editors of the grid.
#include "ui/datagriddelegate.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/domainfields.h"
#include "ui/dataeditors.h"
#include "ui/datagrid.h"
#include "ui/datagridmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace tenrod {

using namespace grid;

namespace {

// Colour of the cell grid lines; kFooterBack fills footer rows.
const QColor kGridLine(0xd4, 0xd9, 0xe0);
const QColor kFooterBack(0xee, 0xf1, 0xf5);

// The arrow sits 9 pixels in from the cell's right edge. The painter is saved and restored, so the
// caller's pen and brush are left as they were.
void drawDropArrow(QPainter* p, const QRect& cell)
{
    const int w = 9;
    const QPoint c(cell.right() - w, cell.center().y());
    QPolygon tri;
    tri << QPoint(c.x() - 4, c.y() - 2) << QPoint(c.x() + 4, c.y() - 2) << QPoint(c.x(), c.y() + 2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x70, 0x70, 0x70));
    p->drawPolygon(tri);
    p->restore();
}

} // namespace

DataGridDelegate::DataGridDelegate(DataGrid* grid, DataGridModel* model)
    : QStyledItemDelegate(grid), m_grid(grid), m_model(model)
{
}

// The height of one cell line; updateEditorGeometry also uses it for the editor's height.
int DataGridDelegate::baseRowHeight() const
{
    return m_grid->fontMetrics().height() + 8;
}

// The preview line exists only when the grid shows previews and the model has a preview field;
// otherwise rows keep the base height.
int DataGridDelegate::previewHeight() const
{
    if (!m_grid->ShowPreview() || !m_model->previewField())
        return 0;
    return m_grid->fontMetrics().height() + 4;
}

// With a 16-pixel line height, a row is 24 pixels high, or 24 + 20 = 44 when the preview line is
// shown.
QSize DataGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Rows have one height (the view uses uniform row heights).
    s.setHeight(baseRowHeight() + previewHeight());
    return s;
}

// Footer rows are painted entirely here, with their display text cut to fit and aligned by the
// model's alignment role. Other rows are painted by the style, with a data cell shrunk by the
// preview height.
void DataGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const auto kind = RowKind(index.data(RowKindRole).toInt());
    QStyleOptionViewItem opt = option;
    if (kind == RowKind::Footer) {
        painter->fillRect(opt.rect, kFooterBack);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        painter->setPen(QColor(0x30, 0x30, 0x30));
        const QRect r = opt.rect.adjusted(4, 0, -4, 0);
        painter->drawText(r, int(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt())),
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
        painter->restore();
    } else {
        // The cell takes the top of the row; the preview line runs below it.
        if (kind == RowKind::Data)
            opt.rect.setHeight(opt.rect.height() - previewHeight());
        QStyledItemDelegate::paint(painter, opt, index);
        const GridColumn* c = m_model->column(index.column());
        // The arrow marks data cells that are not read-only in lookup and pick columns, and in
        // image columns only when buttons are always shown.
        if (kind == RowKind::Data && c &&
            (c->kind == ColumnKind::Lookup || c->pick ||
             (m_grid->ShowButtonsAlways() && c->kind == ColumnKind::Image)) &&
            !c->readOnly)
            drawDropArrow(painter, opt.rect);
    }
    // The lines use the full row rectangle, so the bottom line runs below the preview line as
    // well.
    if (m_grid->ShowGrid()) {
        painter->save();
        painter->setPen(kGridLine);
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
}

// Opens the field's lookup dataset if needed, fetches every record and pairs each key with its
// display text. Only the first of several semicolon-separated key fields is used. The list is
// empty when there is no field, no lookup dataset, or no key or result field.
QList<std::pair<QVariant, QString>> DataGridDelegate::lookupList(
    const Field* field, const std::function<bool(QueryDataset*, int)>& filter, const QVariant& keep)
{
    QList<std::pair<QVariant, QString>> out;
    QueryDataset* list = field ? field->LookupDataset() : nullptr;
    if (!list)
        return out;
    if (!list->Active())
        list->Open();
    list->FetchAll();
    Field* key = list->FindField(field->LookupKeyFields().section(u';', 0, 0));
    Field* result = list->FindField(field->LookupResultField());
    if (!key || !result)
        return out;
    // A row is kept when there is no filter, when the filter accepts it, or when its key equals
    // keep. The cell's current value therefore stays listed even where the filter would hide it.
    for (int row = 0; row < list->RecordCount(); ++row)
        if (!filter || filter(list, row) ||
            (keep.isValid() && !keep.isNull() && key->ValueAt(row) == keep))
            out.append({key->ValueAt(row), result->DisplayTextAt(row)});
    // The sort is stable, so items with equal texts keep their order from the dataset.
    if (field->LookupSorted())
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return naturalCompare(a.second, b.second) < 0;
        });
    return out;
}

// No editor is made for unknown columns, non-data rows or read-only columns. Pick columns get an
// editable combo box, image and lookup columns a fixed one, check columns none, and every other
// kind a frameless line edit.
QWidget* DataGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const
{
    const GridColumn* c = m_model->column(index.column());
    if (!c || RowKind(index.data(RowKindRole).toInt()) != RowKind::Data || c->readOnly)
        return nullptr;
    QWidget* editor = nullptr;
    if (c->pick) {
        // The list may be refilled as the drop-down opens; the text stays free.
        const int column = index.column();
        // The handler runs before the combo box copies pickList, so it can refill the list for
        // this cell.
        if (m_grid->OnPickButton)
            guarded([&] { m_grid->OnPickButton(column); });
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(m_model->column(column)->pickList);
        combo->setMaxVisibleItems(10);
        if (c->field->Size() > 0)
            combo->lineEdit()->setMaxLength(c->field->Size());
        // Pick combo boxes return early, so they get their event filter and CellEdited connections
        // here rather than at the end.
        combo->installEventFilter(const_cast<DataGridDelegate*>(this));
        connect(combo->lineEdit(), &QLineEdit::textEdited, m_grid, &DataGrid::CellEdited);
        connect(combo, &QComboBox::activated, m_grid, &DataGrid::CellEdited);
        return combo;
    }
    switch (c->kind) {
    case ColumnKind::Check:
        return nullptr; // toggled through its check box
    case ColumnKind::Image: {
        auto* combo = new QComboBox(parent);
        // Unless the column is required, the first item carries no data and stands for an empty
        // value.
        if (!c->required)
            combo->addItem(QString(), QVariant());
        for (qsizetype i = 0; i < c->codeValues.size(); ++i)
            combo->addItem(c->codeLabels.value(i), c->codeValues[i]);
        // At most ten rows in the drop-down.
        combo->setMaxVisibleItems(std::min<int>(int(c->codeValues.size()), 10));
        editor = combo;
        break;
    }
    case ColumnKind::Lookup: {
        auto* combo = new QComboBox(parent);
        if (!c->required)
            combo->addItem(QString(), QVariant());
        // The cell's current value is passed as keep, so it stays selectable even if
        // LookupRowFilter rejects its row.
        guarded([&] {
            std::function<bool(QueryDataset*, int)> filter;
            if (m_grid->LookupRowFilter)
                filter = [this, c](QueryDataset* list, int row) {
                    return m_grid->LookupRowFilter(c->field, list, row);
                };
            for (const auto& [key, text] : lookupList(c->field, filter, index.data(Qt::EditRole)))
                combo->addItem(text, key);
        });
        combo->setMaxVisibleItems(10);
        // When the field has a column width, the drop-down list is made at least that wide.
        if (const int w = FieldColumnWidth(c->field); w > 0)
            combo->view()->setMinimumWidth(w);
        editor = combo;
        break;
    }
    default: {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        line->setAlignment(c->alignment);
        // A length limit is set only for string fields with a positive size.
        if (c->field->DataType() == FieldType::String && c->field->Size() > 0)
            line->setMaxLength(c->field->Size());
        editor = line;
        break;
    }
    }
    editor->installEventFilter(const_cast<DataGridDelegate*>(this));
    // What the user types or picks is a pending change from the first key.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        connect(line, &QLineEdit::textEdited, m_grid, &DataGrid::CellEdited);
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        connect(combo, &QComboBox::activated, m_grid, &DataGrid::CellEdited);
    return editor;
}

// A pick combo box gets the value as text. A fixed combo box selects the item whose data matches:
// the empty item matches a null or missing value, and other values are compared as strings, so key
// 5 matches "5". With no match the index is -1 and nothing is selected.
void DataGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable()) {
        combo->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QVariant v = index.data(Qt::EditRole);
        int found = -1;
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant d = combo->itemData(i);
            if ((!d.isValid() && (!v.isValid() || v.isNull())) ||
                (d.isValid() && v.isValid() && !v.isNull() && d.toString() == v.toString())) {
                found = i;
                break;
            }
        }
        combo->setCurrentIndex(found);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(Qt::EditRole).toString());
        line->selectAll();
    }
}

void DataGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    // The text is written only when it differs from the cell's current value.
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable()) {
        // A pick cell writes its text, like a plain text cell.
        if (combo->currentText() == index.data(Qt::EditRole).toString())
            return;
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The empty item left on a null value, or the same item kept, counts as no change, so just
        // opening and closing the cell writes nothing.
        const QVariant now = combo->currentData();
        const QVariant before = index.data(Qt::EditRole);
        const bool wasNull = !before.isValid() || before.isNull();
        if ((!now.isValid() && wasNull) || (now.isValid() && !wasNull && now == before))
            return;
        model->setData(index, now, Qt::EditRole);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // An unchanged text leaves the record alone (no edit starts).
        if (line->text() == index.data(Qt::EditRole).toString())
            return;
        model->setData(index, line->text(), Qt::EditRole);
    }
}

// The editor covers only the cell part of the row, not the preview line below it.
void DataGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    QRect r = option.rect;
    r.setHeight(baseRowHeight());
    editor->setGeometry(r);
}

// The editor is committed and then closed with no hint, so the view stays on the same cell.
void DataGridDelegate::commitAndClose(QWidget* editor)
{
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool DataGridDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    // In an open cell, F4 and Alt+Down open a list cell's drop-down and F2 stays with the
    // cell: none of them reaches the window's shortcuts (the filter, the Home page).
    if (event->type() == QEvent::ShortcutOverride && editor) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool list = qobject_cast<QComboBox*>(editor) &&
                          ((key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier) ||
                           (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier));
        if (list || (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier)) {
            event->accept();
            return true;
        }
    }
    if (editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An impossible date keeps its cell open for correcting.
        const bool leaves = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                            key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // The cell being edited is taken to be the view's current index.
        if (auto* line = qobject_cast<QLineEdit*>(editor); leaves && line) {
            const QModelIndex index = m_grid->view()->currentIndex();
            const GridColumn* c = m_model->column(index.column());
            if (c && (c->kind == ColumnKind::Date || c->kind == ColumnKind::DateTime) &&
                !line->text().trimmed().isEmpty() && !DateEdit::parse(line->text())) {
                // Said beside the cell: a message box would take the focus and close the
                // editor, and the text would be lost.
                const QString text =
                    Format(SInvalidDate, QStringList{c->field->DisplayName(), line->text()});
                // The editor stays open with the text it had; the tint and the tooltip show what
                // is wrong until the date is corrected.
                line->setStyleSheet(QStringLiteral("background: #fde2e2;"));
                line->setToolTip(text);
                QToolTip::showText(line->mapToGlobal(QPoint(0, line->height())), text, line);
                return true;
            }
        }
        // Enter writes the cell and moves on to the next one, as Tab does.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(qobject_cast<QComboBox*>(editor) &&
              static_cast<QComboBox*>(editor)->view()->isVisible())) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
            return true;
        }
    }
    // All other events go to the base filter, which handles keys such as Escape and Tab in the
    // usual way.
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace tenrod
