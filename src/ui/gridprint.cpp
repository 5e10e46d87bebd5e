// Printing of the grid as displayed and of a form, on paged devices.
#include "ui/gridprint.h"

#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/datagrid.h"
#include "ui/datagridmodel.h"

#include <QDate>
#include <QHeaderView>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>

namespace tenrod {

namespace print {

namespace {

// Colours of the row rules, group bands and header/totals fill.
const QColor kRule(0x9a, 0xa4, 0xb0);
const QColor kGroupFill(0xe8, 0xee, 0xf5);
const QColor kHeaderFill(0xdc, 0xe4, 0xee);

QString printText(const QString& key, const QString& english)
{
    // The text is looked up under "GridPrint." plus the key in the active language, with the
    // English text used when the lookup is empty.
    const QString t =
        TranslationStore::instance().text(QStringLiteral("GridPrint.") + key, activeLanguage());
    return t.isEmpty() ? english : t;
}

// The running parts of every page: the title and date above, "Page N of M" below. Without
// a painter it only counts: the grid is laid out once to know M, then printed.
class PageWriter
{
public:
    PageWriter(QPagedPaintDevice& device, const QString& title, bool paint = true)
        : m_device(device), m_title(title)
    {
        // Without paint no painter exists, so the writer only lays out and counts pages.
        if (paint)
            m_painter.emplace(&device);
        m_body = QFont(QStringLiteral("Sans Serif"), 8);
        m_small = QFont(QStringLiteral("Sans Serif"), 7);
        m_heading = QFont(QStringLiteral("Sans Serif"), 11, QFont::Bold);
        m_width = device.width();
        m_height = device.height();
        // The first page is counted at construction, so pages() is at least 1 even if nothing is
        // printed.
        startPage();
    }

    // Null while counting.
    QPainter* painter() { return m_painter ? &*m_painter : nullptr; }
    QPagedPaintDevice& device() { return m_device; }
    int width() const { return m_width; }
    int bottom() const { return m_height - footerHeight(); }
    int y() const { return m_y; }
    void advance(int dy) { m_y += dy; }
    int pages() const { return m_pages; }
    const QFont& body() const { return m_body; }
    void setTotalPages(int total) { m_total = total; }

    int lineHeight(const QFont& font) const
    {
        // The line height is 1.35 times the font height in the device's metrics, rounded up: a
        // height of 20.0 gives 27.
        return int(std::ceil(QFontMetricsF(font, &m_device).height() * 1.35));
    }

    // A new page when `height` does not fit below; true when one was started.
    bool ensureRoom(int height)
    {
        // A break happens only when the height overflows the body and the page already holds
        // something. On a fresh page (y at top) a too-tall row overflows instead of breaking
        // forever.
        if (m_y + height <= bottom() || m_y <= m_top)
            return false;
        newPage();
        return true;
    }

    void newPage()
    {
        // The current page's footer is drawn first; the device only advances when painting, while
        // counting just increments the page count.
        finishPage();
        if (m_painter)
            m_device.newPage();
        startPage();
    }

    void finish() { finishPage(); }
    int top() const { return m_top; }

private:
    // The footer reserves one small-font line plus 4 units at the bottom.
    int footerHeight() const { return lineHeight(m_small) + 4; }

    void startPage()
    {
        ++m_pages;
        const int h = lineHeight(m_heading);
        // The body starts 6 units below the heading line, and the rule sits at heading height + 2.
        m_top = h + 6;
        m_y = m_top;
        // While counting, only the layout values are set.
        if (!m_painter)
            return;
        QPainter& p = *m_painter;
        p.setFont(m_heading);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, m_width, h), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setFont(m_small);
        p.drawText(QRect(0, 0, m_width, h), Qt::AlignRight | Qt::AlignVCenter,
                   QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
        p.setPen(kRule);
        p.drawLine(0, h + 2, m_width, h + 2);
    }

    void finishPage()
    {
        if (!m_painter)
            return;
        QPainter& p = *m_painter;
        p.setFont(m_small);
        p.setPen(Qt::darkGray);
        const int h = lineHeight(m_small);
        // Once the total is known the footer reads e.g. "Page 3 of 5"; without a total it is "Page
        // 3". The counting pass never draws a footer.
        const QString number =
            m_total > 0
                ? printText(QStringLiteral("SPageOf"), QStringLiteral("Page %1 of %2"))
                      .arg(m_pages)
                      .arg(m_total)
                : printText(QStringLiteral("SPage"), QStringLiteral("Page %1")).arg(m_pages);
        p.drawText(QRect(0, m_height - h, m_width, h), Qt::AlignCenter, number);
    }

    QPagedPaintDevice& m_device;
    std::optional<QPainter> m_painter;
    QString m_title;
    QFont m_body, m_small, m_heading;
    int m_width = 0;
    int m_height = 0;
    int m_top = 0;
    int m_y = 0;
    int m_pages = 0;
    int m_total = 0;
};

struct PrintColumn
{
    // The model's logical column; x and width are device units within the column's band.
    int logical = 0;
    int x = 0;
    int width = 0;
    Qt::Alignment alignment;
};

// The grid's rows in display order, read once for measuring and for every band.
struct PrintRow
{
    grid::RowKind kind = grid::RowKind::Data;
    int level = 0;     // group rows: their depth
    QString groupText; // group rows
    QStringList cells; // data and footer rows: one text per printed column
};

// Prints the rows over pages, one band of columns after the other (down, then over, as
// spreadsheets print), the captions at the top of every page.
void printBands(PageWriter& out, const QList<QList<PrintColumn>>& bands, const QList<int>& columnOf,
                const QStringList& captions, const QList<PrintRow>& rows, const QStringList& totals,
                int groupIndent)
{
    // The painter is null during counting: drawing is skipped, but advances and page breaks run
    // identically, so both passes produce the same number of pages.
    QPainter* p = out.painter();
    const int lh = out.lineHeight(out.body());
    // The padding is a sixth of a line, but at least 2: a line of 27 gives 4.
    const int pad = std::max(2, lh / 6);
    for (int b = 0; b < bands.size(); ++b) {
        const QList<PrintColumn>& columns = bands[b];
        const int right = columns.last().x + columns.last().width;
        // Each band after the first starts on a new page.
        if (b > 0)
            out.newPage();
        // Texts are indexed through columnOf, since every text list holds all printed columns
        // while a band holds only some of them, possibly with the first column repeated.
        auto drawCells = [&](const QStringList& texts, bool bold, const QColor& fill) {
            if (p) {
                QFont f = out.body();
                f.setBold(bold);
                p->setFont(f);
                const QFontMetrics fm(f, &out.device());
                if (fill.isValid())
                    p->fillRect(QRect(columns.first().x, out.y(), right - columns.first().x, lh),
                                fill);
                // Each text is shortened with an ellipsis to its cell width minus the padding on
                // both sides, and a rule is drawn under every row.
                for (const PrintColumn& c : columns) {
                    const QRect cell(c.x + pad, out.y(), c.width - 2 * pad, lh);
                    p->setPen(Qt::black);
                    p->drawText(cell,
                                int(c.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                                fm.elidedText(texts.value(columnOf[c.logical]), Qt::ElideRight,
                                              cell.width()));
                }
                p->setPen(kRule);
                p->drawLine(columns.first().x, out.y() + lh, right, out.y() + lh);
            }
            out.advance(lh);
        };
        // Whenever a row forces a page break, the captions are repeated at the top of the new
        // page.
        auto startRow = [&] {
            if (out.ensureRoom(lh))
                drawCells(captions, true, kHeaderFill);
        };
        drawCells(captions, true, kHeaderFill);
        for (const PrintRow& row : rows) {
            startRow();
            switch (row.kind) {
            case grid::RowKind::Group:
                if (p) {
                    QFont f = out.body();
                    f.setBold(true);
                    p->setFont(f);
                    // Group bands are indented by level × groupIndent and reach the band's right
                    // edge.
                    const QRect band(row.level * groupIndent, out.y(),
                                     right - row.level * groupIndent, lh);
                    p->fillRect(band, kGroupFill);
                    p->setPen(Qt::black);
                    p->drawText(band.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                row.groupText);
                }
                out.advance(lh);
                break;
            case grid::RowKind::Footer:
                drawCells(row.cells, false, QColor(0xf4, 0xf6, 0xf8));
                break;
            case grid::RowKind::Data:
                drawCells(row.cells, false, QColor());
                break;
            }
        }
        // Totals exist only when the grid shows its footer; they, too, move to a new page with
        // captions if needed.
        if (!totals.isEmpty()) {
            startRow();
            drawCells(totals, true, kHeaderFill);
        }
    }
}

} // namespace

int printGrid(DataGrid& grid, QPagedPaintDevice& device, const QString& title)
{
    DataGridModel* model = grid.model();
    // Rows the grid has not read yet are printed too.
    while (model->moreRows())
        model->fetchRows();

    // The shown columns in their order.
    QHeaderView* header = grid.header();
    QList<PrintColumn> columns;
    // Columns that are not printed keep -1.
    QList<int> columnOf(model->columnCount(), -1); // logical column -> text position
    QStringList captions;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        // Hidden sections are skipped, as are header sections beyond the model's columns; the
        // visual order is kept.
        if (header->isSectionHidden(logical) || logical >= model->columnCount())
            continue;
        columnOf[logical] = int(columns.size());
        columns.append({logical, 0, 0, model->column(logical)->alignment});
        captions.append(model->column(logical)->caption);
    }
    // With no printable column a single page with title and footer is produced, and 1 is returned.
    if (columns.isEmpty()) {
        PageWriter out(device, title);
        out.finish();
        return out.pages();
    }

    QList<PrintRow> rows;
    // Depth-first walk: a group row is added before its children, then `continue` skips the append
    // at the end of the loop.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            PrintRow row;
            row.kind = model->rowKind(index);
            switch (row.kind) {
            case grid::RowKind::Group:
                row.level = index.data(grid::GroupLevelRole).toInt();
                row.groupText = index.data(Qt::DisplayRole).toString();
                rows.append(row);
                walk(index);
                continue;
            case grid::RowKind::Footer:
                for (const PrintColumn& c : columns)
                    row.cells.append(model->index(r, c.logical, parent).data().toString());
                break;
            case grid::RowKind::Data: {
                const int datasetRow = model->datasetRow(index);
                for (const PrintColumn& c : columns)
                    row.cells.append(model->cellText(datasetRow, c.logical));
                break;
            }
            }
            rows.append(std::move(row));
        }
    };
    walk(QModelIndex());

    // The page footer: the summaries, the row count under the first column without one.
    QStringList totals;
    if (grid.ShowFooter()) {
        // first is the first printed column without a summary. With columns A(sum), B(none),
        // C(none) it is B, and B shows "Count = n" when its footer text is empty.
        int first = -1;
        for (int i = 0; i < columns.size(); ++i)
            if (first < 0 && model->column(columns[i].logical)->summary == ColumnCalc::None)
                first = i;
        for (int i = 0; i < columns.size(); ++i) {
            QString text = model->footerText(columns[i].logical);
            if (i == first && text.isEmpty()) {
                const QueryDataset* ds = model->DataSet();
                const QString t = TranslationStore::instance().text(
                    QStringLiteral("RxDbTreeList.SCalcCount"), activeLanguage());
                // The label comes from the RxDbTreeList translation or "Count ="; the count is the
                // dataset's RecordCount, or 0 without a dataset.
                text = (t.isEmpty() ? QStringLiteral("Count =") : t) + u' ' +
                       DataGridModel::countText(ds ? ds->RecordCount() : 0);
            }
            totals.append(text);
        }
    }

    // Each column as wide as its caption and its widest text in the print font, so that
    // nothing is cut; only a text wider than the whole page is shortened.
    PageWriter counter(device, title, false);
    const QFont& body = counter.body();
    QFont bold = body;
    bold.setBold(true);
    const QFontMetrics fm(body, &device);
    const QFontMetrics fmBold(bold, &device);
    const int lh = counter.lineHeight(body);
    const int pad = std::max(2, lh / 6);
    // One line height of indent per group level; the left margin reserves every level, so columns
    // start right of the deepest group band.
    const int groupIndent = lh;
    const int levels = int(model->groupColumns().size());
    const int left = levels * groupIndent;
    // usable is at least 1, so the width cap and band test never see zero or less.
    const int usable = std::max(1, counter.width() - left);
    for (int i = 0; i < columns.size(); ++i) {
        int w = std::max(fmBold.horizontalAdvance(captions[i]),
                         fmBold.horizontalAdvance(totals.value(i)));
        for (const PrintRow& row : std::as_const(rows))
            if (!row.cells.isEmpty())
                w = std::max(w, fm.horizontalAdvance(row.cells[i]));
        // The width is the widest text plus padding on both sides plus 2, capped at the usable
        // width: widest 100 with pad 4 gives 110.
        columns[i].width = std::min(w + 2 * pad + 2, usable);
    }

    // Columns that do not fit on the page continue on the following pages; each band
    // repeats the first column when it is narrow, so that a row can be followed across.
    QList<QList<PrintColumn>> bands;
    const PrintColumn& firstColumn = columns.first();
    // The first column repeats in every band only if it is at most a quarter of the usable width.
    const bool repeatFirst = firstColumn.width <= usable / 4;
    int x = left;
    for (const PrintColumn& c : std::as_const(columns)) {
        // A new band starts when the column would pass the right edge and the band is not empty;
        // since widths are capped at usable, a column at the left edge always fits.
        if (!bands.isEmpty() && x + c.width > left + usable && x > left) {
            bands.append(QList<PrintColumn>());
            x = left;
            // Example with usable 1000, left 0 and widths 200, 500, 400: band 1 holds 0–200 and
            // 200–700; band 2 holds the first column at 0 and the 400 column at 200.
            if (repeatFirst && c.logical != firstColumn.logical) {
                bands.last().append(
                    {firstColumn.logical, x, firstColumn.width, firstColumn.alignment});
                x += firstColumn.width;
            }
        }
        if (bands.isEmpty())
            bands.append(QList<PrintColumn>());
        bands.last().append({c.logical, x, c.width, c.alignment});
        x += c.width;
    }

    // The counting pass over the same bands gives the total for "Page N of M", then the painting
    // pass prints; the painted page count is returned.
    printBands(counter, bands, columnOf, captions, rows, totals, groupIndent);
    const int total = counter.pages();
    PageWriter out(device, title);
    out.setTotalPages(total);
    printBands(out, bands, columnOf, captions, rows, totals, groupIndent);
    out.finish();
    return out.pages();
}

int printWidget(QWidget& widget, QPagedPaintDevice& device, const QString& title)
{
    PageWriter out(device, title);
    // The writer paints by default, so the painter is present here.
    QPainter& p = *out.painter();
    // Twice the screen's pixels, so that the text stays sharp on paper.
    const QSize size = widget.size().expandedTo(widget.minimumSizeHint()).expandedTo(QSize(1, 1));
    QPixmap image(size * 2);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // The scale fits the page width but never exceeds the device's dpi over 96: page width 4800,
    // 600 dpi and a widget 800 wide give min(6, 6.25) = 6.
    const double scale =
        std::min(double(out.width()) / size.width(), 1.0 * device.logicalDpiX() / 96);
    // The slice is the page body height in widget pixels: a body of 6000 at scale 6 gives 1000
    // pixels per page.
    const int sliceHeight = std::max(1, int((out.bottom() - out.top()) / scale));
    for (int y = 0; y < size.height(); y += sliceHeight) {
        if (y > 0) {
            // Advancing past the bottom makes ensureRoom(1) break, since the page is no longer
            // empty; this starts the next page.
            out.advance(out.bottom());
            out.ensureRoom(1);
        }
        const int h = std::min(sliceHeight, size.height() - y);
        const QRectF target(0, out.top(), size.width() * scale, h * scale);
        // The source rectangle is doubled to match the pixmap's twice-sized pixels; the target
        // starts at the body top of each page.
        p.drawPixmap(target, image, QRectF(0, y * 2, size.width() * 2, h * 2));
    }
    out.finish();
    return out.pages();
}

} // namespace print

} // namespace tenrod
