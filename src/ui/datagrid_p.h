// The parts of the grid widget that only the grid creates: its column header, the group
// panel, the band, the row indicator and the footer. Private to datagrid.cpp.
#pragma once

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/datagrid.h"
#include "ui/datagriddelegate.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tenrod {

namespace grid {

// Both formats carry one logical column index as decimal text, written by columnMime and read back
// by mimeColumn; the first marks a header dragged out of the header row, the second a box dragged
// from the group panel.
inline const char* const kColumnMime = "application/x-tenrod-grid-column";
inline const char* const kGroupMime = "application/x-tenrod-grid-group";
// The band button uses the same width, so it lines up above the indicator strip in the grid's left
// margin.
inline constexpr int kIndicatorWidth = 14;
inline const QColor kBorder(0xb8, 0xc2, 0xcf);
inline const QColor kPanelBack(0xe4, 0xe9, 0xf0);
inline const QColor kHeaderBack(0xf3, 0xf5, 0xf8);

// The key gets a fixed prefix before the lookup in the active language; if the store returns an
// empty string, the English text given by the caller is shown instead.
inline QString gridText(const QString& key, const QString& english)
{
    const QString full = QStringLiteral("RxDbTreeList.") + key;
    const QString t = TranslationStore::instance().text(full, activeLanguage());
    return t.isEmpty() ? english : t;
}

// The index is stored as decimal text, so column 7 becomes the bytes "7". The caller hands the
// object to QDrag, which takes ownership of it.
inline QMimeData* columnMime(const char* format, int column)
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(format), QByteArray::number(column));
    return mime;
}

// Returns -1 when the mime data is null, lacks the format, or does not parse as an integer, so
// every caller only needs to test for a result of at least 0.
inline int mimeColumn(const QMimeData* mime, const char* format)
{
    if (!mime || !mime->hasFormat(QLatin1String(format)))
        return -1;
    bool ok = false;
    const int c = mime->data(QLatin1String(format)).toInt(&ok);
    return ok ? c : -1;
}

} // namespace grid

// Only datagrid.cpp includes this header; its parts use the grid's names as it does.
using namespace grid;

// --- Header ------------------------------------------------------------------------

// Column headers: a header dragged out of the header row becomes a group column,
// a group column dropped on the header is ungrouped; several sort marks are drawn.
class DataGridHeader : public QHeaderView
{
public:
    // Sections can be moved and clicked. Qt's own sort indicator is off because paintSection draws
    // the multi-key marks itself. Drops are accepted so that group boxes can come back from the
    // panel.
    explicit DataGridHeader(DataGrid* grid) : QHeaderView(Qt::Horizontal, nullptr), m_grid(grid)
    {
        setSectionsMovable(true);
        setSectionsClickable(true);
        setHighlightSections(false);
        setSortIndicatorShown(false);
        setStretchLastSection(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setAcceptDrops(true);
    }

protected:
    // A press is tracked only for the left button and only off a section border, where the split
    // cursor means a resize. A resize therefore never turns into a group drag or a sort click.
    void mousePressEvent(QMouseEvent* e) override
    {
        m_pressSection = e->button() == Qt::LeftButton && cursor().shape() != Qt::SplitHCursor
                             ? logicalIndexAt(e->position().toPoint())
                             : -1;
        m_pressPos = e->position().toPoint();
        m_dragged = false;
        QHeaderView::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        // The drag starts once a tracked left-button press moves more than 4 pixels above or below
        // the header row; a move along the row stays an ordinary section move.
        if (m_pressSection >= 0 && (e->buttons() & Qt::LeftButton) &&
            (p.y() < -4 || p.y() > height() + 4)) {
            // Leaving the header row: end the header's own move where it started.
            const int column = m_pressSection;
            // Cleared first, and m_dragged set, so that neither the synthetic release below nor
            // the real release afterwards counts as a click.
            m_pressSection = -1;
            m_dragged = true;
            {
                // The release is sent at the press point, so QHeaderView ends its section move
                // where it began and the column order stays as it was. The blocker keeps the
                // header from emitting signals for this release.
                const QSignalBlocker block(this);
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos),
                                    e->globalPosition(), Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                QHeaderView::mouseReleaseEvent(&release);
            }
            // exec blocks until the drop ends; if the column lands on the group panel, that
            // panel's dropEvent groups the rows by it.
            auto* drag = new QDrag(this);
            drag->setMimeData(columnMime(kColumnMime, column));
            drag->setPixmap(sectionPixmap(column));
            drag->exec(Qt::MoveAction);
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const int pressed = m_pressSection;
        const QPoint p = e->position().toPoint();
        // A release counts as a click only if the press was on a section, no group drag happened,
        // the pointer is over the same section and it moved less than the start-drag distance.
        // With a distance of 10, a 12-pixel move is a section move and not a sort.
        const bool click = pressed >= 0 && !m_dragged && logicalIndexAt(p) == pressed &&
                           (p - m_pressPos).manhattanLength() < QApplication::startDragDistance();
        m_pressSection = -1;
        QHeaderView::mouseReleaseEvent(e);
        // headerClicked runs inside guarded, only after the base release has finished its own
        // press and move handling.
        if (click) {
            const Qt::KeyboardModifiers mods = e->modifiers();
            guarded([&] { m_grid->headerClicked(pressed, mods); });
        }
    }

    // Only group boxes are accepted here. A header's own column MIME is refused, so dragging a
    // header out and back onto the row does nothing.
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (mimeColumn(e->mimeData(), kGroupMime) >= 0)
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (mimeColumn(e->mimeData(), kGroupMime) >= 0)
            e->acceptProposedAction();
    }
    // A group box dropped anywhere on the header ungroups its column; where it lands in the row
    // does not matter.
    void dropEvent(QDropEvent* e) override
    {
        const int column = mimeColumn(e->mimeData(), kGroupMime);
        if (column < 0)
            return;
        e->acceptProposedAction();
        guarded([&] { m_grid->Ungroup(column); });
    }

    // The section is drawn normally first. Then each sort key on this column gets a triangle 9
    // pixels in from the right edge, pointing up for ascending and down for descending.
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        const auto& keys = m_grid->model()->sortKeys();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys[i].column != logical)
                continue;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QPoint c(rect.right() - 9, rect.center().y());
            QPolygon tri;
            if (keys[i].order == Qt::AscendingOrder)
                tri << QPoint(c.x() - 4, c.y() + 2) << QPoint(c.x() + 4, c.y() + 2)
                    << QPoint(c.x(), c.y() - 3);
            else
                tri << QPoint(c.x() - 4, c.y() - 2) << QPoint(c.x() + 4, c.y() - 2)
                    << QPoint(c.x(), c.y() + 3);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x2a, 0x6d, 0xb5));
            painter->drawPolygon(tri);
            // With more than one sort key, the key's 1-based position is written at three quarters
            // of the font size, left of the triangle; the second key shows "2".
            if (keys.size() > 1) {
                QFont f = painter->font();
                f.setPointSizeF(f.pointSizeF() * 0.75);
                painter->setFont(f);
                painter->setPen(QColor(0x2a, 0x6d, 0xb5));
                painter->drawText(QRect(c.x() - 22, rect.top(), 12, rect.height()),
                                  Qt::AlignRight | Qt::AlignVCenter, QString::number(i + 1));
            }
            painter->restore();
        }
    }

private:
    // The drag image shows the section at its current width and the header's height, framed and
    // captioned like the header.
    QPixmap sectionPixmap(int logical)
    {
        QPixmap pm(sectionSize(logical), height());
        pm.fill(kHeaderBack);
        QPainter p(&pm);
        p.setPen(kBorder);
        p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(pm.rect().adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   model()->headerData(logical, Qt::Horizontal).toString());
        return pm;
    }

    // The sort keys are read from this grid's model, and clicks and drops are passed back to it.
    DataGrid* m_grid;
    // Logical index of the section under the last left press, or -1 when no press is being
    // tracked.
    int m_pressSection = -1;
    // Used as the point of the synthetic release and as the origin for the click distance.
    QPoint m_pressPos;
    // Set once the press has become a group drag, so the release that follows is not taken as a
    // click.
    bool m_dragged = false;
};

// --- Group panel ----------------------------------------------------------------------

// The grouped columns as boxes, in grouping order; headers dropped here group the
// rows, boxes dragged back to the header ungroup them, a click on a box reverses
// its order.
class GroupByPanel : public QWidget
{
public:
    // The fixed height of 38 fits the deepest box: 7 + 3 * 3 = 16 from the top, plus 22 of box
    // height.
    explicit GroupByPanel(DataGrid* grid) : QWidget(grid), m_grid(grid)
    {
        setAcceptDrops(true);
        setFixedHeight(38);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kPanelBack);
        p.setColor(QPalette::WindowText, QColor(0x5a, 0x66, 0x75));
        setPalette(p);
    }

    // Drawn in place of the boxes when no column is grouped.
    QString emptyText;

    // Boxes are laid out left to right from x = 8, with 10 pixels between them. Each is as wide as
    // its caption plus 28, and each box sits 3 pixels lower than the one before, up to the fourth.
    // Captions 40 and 60 pixels wide give (8, 7, 68, 22) and (86, 10, 88, 22).
    QList<QRect> boxes() const
    {
        QList<QRect> out;
        int x = 8;
        const QFontMetrics fm(font());
        for (int i = 0; i < m_grid->GroupColumns().size(); ++i) {
            const int c = m_grid->GroupColumns()[i];
            const int w = fm.horizontalAdvance(caption(c)) + 28;
            out.append(QRect(x, 7 + std::min(i, 3) * 3, w, 22));
            x += w + 10;
        }
        return out;
    }

protected:
    // Empty when the model has no column at that index.
    QString caption(int column) const
    {
        const GridColumn* c = m_grid->model()->column(column);
        return c ? c->caption : QString();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QList<int> groups = m_grid->GroupColumns();
        if (groups.isEmpty()) {
            // The invitation text, 10 pixels from the left, centred vertically.
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QRect(10, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       emptyText);
            return;
        }
        const QList<QRect> rects = boxes();
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < groups.size(); ++i) {
            const QRect r = rects[i];
            // From the second box on, an elbow runs from the bottom centre of the previous box
            // down to this box's middle and then across to its left edge, which shows the nesting.
            if (i > 0) {
                p.setPen(QColor(0x8a, 0x96, 0xa5));
                const QRect prev = rects[i - 1];
                p.drawLine(prev.center().x(), prev.bottom(), prev.center().x(), r.center().y());
                p.drawLine(prev.center().x(), r.center().y(), r.left(), r.center().y());
            }
            p.setPen(kBorder);
            p.setBrush(kHeaderBack);
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            p.setPen(Qt::black);
            p.drawText(r.adjusted(8, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       caption(groups[i]));
            // Only a descending order points the arrow down; any other order from the model draws
            // it pointing up.
            const bool desc = m_grid->model()->sortOrderOf(groups[i]) == Qt::DescendingOrder;
            const QPoint c(r.right() - 10, r.center().y());
            QPolygon tri;
            if (desc)
                tri << QPoint(c.x() - 4, c.y() - 2) << QPoint(c.x() + 4, c.y() - 2)
                    << QPoint(c.x(), c.y() + 3);
            else
                tri << QPoint(c.x() - 4, c.y() + 2) << QPoint(c.x() + 4, c.y() + 2)
                    << QPoint(c.x(), c.y() - 3);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2a, 0x6d, 0xb5));
            p.drawPolygon(tri);
            p.setBrush(Qt::NoBrush);
        }
    }

    // The index returned is a position in GroupColumns order, not a column; -1 means the point is
    // not on a box.
    int boxAt(const QPoint& pos) const
    {
        const QList<QRect> rects = boxes();
        for (int i = 0; i < rects.size(); ++i)
            if (rects[i].contains(pos))
                return i;
        return -1;
    }

    // Only the press is recorded; mouseMoveEvent and mouseReleaseEvent later decide between a drag
    // and a click.
    void mousePressEvent(QMouseEvent* e) override
    {
        m_pressBox = e->button() == Qt::LeftButton ? boxAt(e->position().toPoint()) : -1;
        m_pressPos = e->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A drag starts only after a press on a box has moved at least the start-drag distance.
        if (m_pressBox < 0 || !(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_pressPos).manhattanLength() <
                QApplication::startDragDistance())
            return;
        const int column = m_grid->GroupColumns().value(m_pressBox, -1);
        // Cleared before the drag, so the release that ends it does not also reverse the order.
        m_pressBox = -1;
        if (column < 0)
            return;
        // The box's column travels as group MIME: dropped on the header it is ungrouped, dropped
        // back on this panel it is regrouped at the new position.
        auto* drag = new QDrag(this);
        drag->setMimeData(columnMime(kGroupMime, column));
        drag->exec(Qt::MoveAction);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const int box = m_pressBox;
        m_pressBox = -1;
        // Only a release over the same box that was pressed counts as a click; it reverses that
        // column's sort order.
        if (box < 0 || boxAt(e->position().toPoint()) != box)
            return;
        const int column = m_grid->GroupColumns().value(box, -1);
        guarded([&] {
            const Qt::SortOrder now = m_grid->model()->sortOrderOf(column);
            // An ascending column becomes descending; any other order becomes ascending.
            m_grid->SortBy(
                column, now == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder, true);
        });
    }

    // QWidget's default handler treats a double click as one more press. The empty override means
    // a double click reverses the order once rather than twice.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

    // A drop goes before the first box whose centre lies to the right of the pointer, or after the
    // last box otherwise. With box centres at x = 41 and x = 129, a drop at x = 100 gives position
    // 1.
    int dropPosition(const QPoint& pos) const
    {
        const QList<QRect> rects = boxes();
        for (int i = 0; i < rects.size(); ++i)
            if (pos.x() < rects[i].center().x())
                return i;
        return int(rects.size());
    }

    // Group boxes are accepted as well as headers, so a box can be moved to another place in the
    // grouping order.
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (mimeColumn(e->mimeData(), kColumnMime) >= 0 ||
            mimeColumn(e->mimeData(), kGroupMime) >= 0)
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        // The header format is tried first, then the group format; either way GroupBy receives the
        // column and the insertion position.
        int column = mimeColumn(e->mimeData(), kColumnMime);
        if (column < 0)
            column = mimeColumn(e->mimeData(), kGroupMime);
        if (column < 0)
            return;
        e->acceptProposedAction();
        const int position = dropPosition(e->position().toPoint());
        guarded([&] { m_grid->GroupBy(column, position); });
    }

private:
    DataGrid* m_grid;
    // Position of the pressed box in GroupColumns, or -1 when no drag or click is pending.
    int m_pressBox = -1;
    QPoint m_pressPos;
};

// --- Band header, indicator strip and footer --------------------------------------------

// The band header above the column headers, with the band button on its left that
// collapses every group.
class GridBand : public QWidget
{
public:
    explicit GridBand(DataGrid* grid) : QWidget(grid), m_grid(grid)
    {
        // One text line plus 8 pixels, so the caption fits with some padding.
        setFixedHeight(fontMetrics().height() + 8);
    }

protected:
    // The left square as wide as the indicator strip; paintEvent draws the collapse sign in it,
    // and a press there collapses every group.
    QRect button() const { return QRect(0, 0, kIndicatorWidth, height()); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kHeaderBack);
        p.setPen(kBorder);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawLine(button().right(), 0, button().right(), height());
        p.setPen(QColor(0x40, 0x48, 0x55));
        p.drawText(rect().adjusted(kIndicatorWidth, 0, 0, 0), Qt::AlignCenter,
                   m_grid->BandCaption());
        p.drawText(button(), Qt::AlignCenter, QStringLiteral("−"));
    }
    // A left press elsewhere on the band does nothing.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && button().contains(e->position().toPoint()))
            m_grid->FullCollapse();
    }

private:
    DataGrid* m_grid;
};

// The row indicator on the left: the header button (expands every group) level with
// the header, then a mark on the focused row (an arrow, "I" while editing, "*" while
// inserting).
class GridIndicator : public QWidget
{
public:
    explicit GridIndicator(DataGrid* grid) : QWidget(grid), m_grid(grid)
    {
        setFixedWidth(kIndicatorWidth);
    }

protected:
    // Zero when the header is hidden, which also removes the "+" button and its line from
    // paintEvent.
    int headerHeight() const
    {
        return m_grid->m_header->isVisible() ? m_grid->m_header->height() : 0;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kHeaderBack);
        p.setPen(kBorder);
        p.drawLine(width() - 1, 0, width() - 1, height());
        // Row rectangles are measured from the view's viewport, so the header height and the
        // view's frame are added to put the mark level with the row.
        const int top = headerHeight() + m_grid->m_view->frameWidth();
        if (top > 0) {
            p.drawLine(0, top - 1, width(), top - 1);
            p.setPen(QColor(0x40, 0x48, 0x55));
            p.drawText(QRect(0, 0, width(), top), Qt::AlignCenter, QStringLiteral("+"));
        }
        const QModelIndex current = m_grid->m_view->currentIndex();
        if (!current.isValid())
            return;
        const QRect r = m_grid->m_view->visualRect(current);
        // Nothing is drawn when the current cell lies wholly above or below the viewport.
        if (!r.isValid() || r.bottom() < 0 || r.top() > m_grid->m_view->viewport()->height())
            return;
        // On data rows the mark is centred on the cell part only, leaving out the preview line the
        // delegate draws beneath it. A 40-pixel row with a 16-pixel preview centres 12 pixels
        // below the row top.
        const int rowHeight =
            RowKind(current.data(RowKindRole).toInt()) == RowKind::Data
                ? r.height() - static_cast<DataGridDelegate*>(m_grid->m_view->itemDelegate())
                                   ->previewHeight()
                : r.height();
        const int y = top + r.top() + rowHeight / 2;
        p.setRenderHint(QPainter::Antialiasing);
        const QueryDataset* ds = m_grid->DataSet();
        // The text mark appears only while the dataset is editing the very record the focused row
        // shows.
        if (ds && ds->IsEditing() && ds->CurrentRow() == m_grid->FocusedDatasetRow()) {
            p.setPen(QColor(0x20, 0x20, 0x20));
            p.drawText(QRect(0, y - 8, width(), 16), Qt::AlignCenter,
                       ds->State() == DatasetState::Insert ? QStringLiteral("*")
                                                           : QStringLiteral("I"));
            return;
        }
        // In every other case the mark is a right-pointing arrow.
        QPolygon tri;
        tri << QPoint(4, y - 4) << QPoint(9, y) << QPoint(4, y + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawPolygon(tri);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Only a left press within the header's height expands the groups; presses lower down do
        // nothing.
        if (e->button() == Qt::LeftButton && e->position().y() < headerHeight())
            m_grid->FullExpand();
    }

private:
    DataGrid* m_grid;
};

// The page footer: the record count under the first column and the summaries,
// aligned with the columns and scrolled with them.
class GridFooter : public QWidget
{
public:
    explicit GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid)
    {
        setFixedHeight(fontMetrics().height() + 10);
    }

    // The footer spans the frame the header sits inside, so the frame width is taken off before
    // the lookup; the result is -1 where no section lies.
    int columnAt(int x) const
    {
        const int offset = m_grid->m_view->frameWidth();
        return m_grid->m_header->logicalIndexAt(x - offset);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kHeaderBack);
        p.setPen(kBorder);
        p.drawLine(0, 0, width(), 0);
        QHeaderView* h = m_grid->m_header;
        const int offset = m_grid->m_view->frameWidth();
        DataGridModel* model = m_grid->model();
        // The count goes under the first column shown, or the first one free of a
        // summary when that one has its own.
        int first = -1;
        // Columns are walked in visual order, so the count follows columns that were moved or
        // hidden.
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!h->isSectionHidden(logical) &&
                model->column(logical)->summary == ColumnCalc::None) {
                first = logical;
                break;
            }
        }
        // Each visible column gets a box only when it has text. The box sits at the section's
        // viewport position plus the frame, so it scrolls along with the columns.
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            QString text = model->footerText(logical);
            // The count fills only the chosen column, and only while that column's footer text is
            // empty.
            if (logical == first && text.isEmpty())
                text = countLine();
            if (text.isEmpty())
                continue;
            const QRect cell(offset + h->sectionViewportPosition(logical), 3,
                             h->sectionSize(logical), height() - 6);
            p.setPen(kBorder);
            p.setBrush(Qt::white);
            p.drawRect(cell.adjusted(2, 0, -3, -1));
            p.setPen(QColor(0x20, 0x20, 0x20));
            const QRect inner = cell.adjusted(6, 0, -7, 0);
            const auto align = model->column(logical)->alignment;
            // The text is cut with an ellipsis to fit inside the box and aligned like the column's
            // cells.
            p.drawText(inner, int(align),
                       p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
        }
    }

    QString countLine() const
    {
        DataGridModel* model = m_grid->model();
        const QueryDataset* ds = model->DataSet();
        // With no dataset the count shown is 0.
        return gridText(QStringLiteral("SCalcCount"), QStringLiteral("Count =")) + u' ' +
               DataGridModel::countText(ds ? ds->RecordCount() : 0);
    }

private:
    DataGrid* m_grid;
};

} // namespace tenrod
