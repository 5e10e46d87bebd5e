// TRxDbTreeDelegate: paints the grid's cells (grid lines, drop-down buttons, footer
// rows, the room of the preview line) and gives each column kind its in-place
// editor: text, number, date, code list or lookup list.
#pragma once

#include "ui/rxdbtreemodel.h"

#include <QStyledItemDelegate>

class TRxDbTreeList;

class TRxDbTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TRxDbTreeDelegate(TRxDbTreeList* grid, TRxDbTreeModel* model);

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
    static QList<std::pair<QVariant, QString>> lookupList(const TField* field);

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    TRxDbTreeList* m_grid;
    TRxDbTreeModel* m_model;
};
