// DataGridDelegate: paints the grid's cells (grid lines, drop-down buttons, footer
// rows, the room of the preview line) and gives each column kind its in-place
// editor: text, number, date, code list or lookup list.
#pragma once

#include "ui/datagridmodel.h"

#include <QStyledItemDelegate>

namespace tenrod {

class DataGrid;

class DataGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    DataGridDelegate(DataGrid* grid, DataGridModel* model);

    // Height of the preview line under data rows (0 while it is hidden).
    int previewHeight() const;
    int baseRowHeight() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Writes an editor's text into the model and closes it, as leaving the cell does.
    void commitAndClose(QWidget* editor);

    // The pairs (key, text) of a lookup field's list, read from its lookup dataset.
    // Rows the filter refuses are left out, except the one whose key is `keep`; a
    // sorted lookup comes in the order of its texts.
    static QList<std::pair<QVariant, QString>>
    lookupList(const Field* field, const std::function<bool(QueryDataset*, int)>& filter = {},
               const QVariant& keep = {});

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    DataGrid* m_grid;
    DataGridModel* m_model;
};

} // namespace tenrod
