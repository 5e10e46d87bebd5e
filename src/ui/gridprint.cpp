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

namespace tenrod {

namespace print {

namespace {

const QColor kRule(0x9a, 0xa4, 0xb0);
const QColor kGroupFill(0xe8, 0xee, 0xf5);
const QColor kHeaderFill(0xdc, 0xe4, 0xee);

QString printText(const QString& key, const QString& english)
{
    const QString t =
        TranslationStore::instance().text(QStringLiteral("GridPrint.") + key, activeLanguage());
    return t.isEmpty() ? english : t;
}

// The running parts of every page: the title and date above, the page number below.
class PageWriter
{
public:
    PageWriter(QPagedPaintDevice& device, const QString& title)
        : m_device(device), m_painter(&device), m_title(title)
    {
        m_body = QFont(QStringLiteral("Sans Serif"), 8);
        m_small = QFont(QStringLiteral("Sans Serif"), 7);
        m_heading = QFont(QStringLiteral("Sans Serif"), 11, QFont::Bold);
        m_width = device.width();
        m_height = device.height();
        startPage();
    }

    QPainter& painter() { return m_painter; }
    int width() const { return m_width; }
    int bottom() const { return m_height - footerHeight(); }
    int y() const { return m_y; }
    void advance(int dy) { m_y += dy; }
    int pages() const { return m_pages; }
    const QFont& body() const { return m_body; }

    int lineHeight(const QFont& font) const
    {
        return int(std::ceil(QFontMetricsF(font, &m_device).height() * 1.35));
    }

    // A new page when `height` does not fit below; true when one was started.
    bool ensureRoom(int height)
    {
        if (m_y + height <= bottom() || m_y <= m_top)
            return false;
        finishPage();
        m_device.newPage();
        startPage();
        return true;
    }

    void finish() { finishPage(); }
    int top() const { return m_top; }

private:
    int footerHeight() const { return lineHeight(m_small) + 4; }

    void startPage()
    {
        ++m_pages;
        m_painter.setFont(m_heading);
        m_painter.setPen(Qt::black);
        const int h = lineHeight(m_heading);
        m_painter.drawText(QRect(0, 0, m_width, h), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        m_painter.setFont(m_small);
        m_painter.drawText(QRect(0, 0, m_width, h), Qt::AlignRight | Qt::AlignVCenter,
                           QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
        m_painter.setPen(kRule);
        m_painter.drawLine(0, h + 2, m_width, h + 2);
        m_top = h + 6;
        m_y = m_top;
    }

    void finishPage()
    {
        m_painter.setFont(m_small);
        m_painter.setPen(Qt::darkGray);
        const int h = lineHeight(m_small);
        m_painter.drawText(
            QRect(0, m_height - h, m_width, h), Qt::AlignCenter,
            printText(QStringLiteral("SPage"), QStringLiteral("Page %1")).arg(m_pages));
    }

    QPagedPaintDevice& m_device;
    QPainter m_painter;
    QString m_title;
    QFont m_body, m_small, m_heading;
    int m_width = 0;
    int m_height = 0;
    int m_top = 0;
    int m_y = 0;
    int m_pages = 0;
};

struct PrintColumn
{
    int logical = 0;
    int x = 0;
    int width = 0;
    Qt::Alignment alignment;
};

} // namespace

int printGrid(DataGrid& grid, QPagedPaintDevice& device, const QString& title)
{
    DataGridModel* model = grid.model();
    // Rows the grid has not read yet are printed too.
    while (model->moreRows())
        model->fetchRows();

    PageWriter out(device, title);
    QPainter& p = out.painter();

    // The shown columns in their order, their widths in proportion to the screen's.
    QHeaderView* header = grid.header();
    QList<PrintColumn> columns;
    int screenWidth = 0;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (header->isSectionHidden(logical) || logical >= model->columnCount())
            continue;
        columns.append({logical, 0, std::max(header->sectionSize(logical), 20),
                        model->column(logical)->alignment});
        screenWidth += columns.last().width;
    }
    if (columns.isEmpty()) {
        out.finish();
        return out.pages();
    }
    const int groupIndent = out.lineHeight(out.body());
    const int levels = int(model->groupColumns().size());
    const int usable = out.width() - levels * groupIndent;
    const double scale = double(usable) / screenWidth;
    int x = levels * groupIndent;
    for (PrintColumn& c : columns) {
        c.x = x;
        c.width = int(c.width * scale);
        x += c.width;
    }
    const int lh = out.lineHeight(out.body());
    const int pad = std::max(2, lh / 6);

    auto drawCells = [&](const QStringList& texts, bool bold, const QColor& fill) {
        QFont f = out.body();
        f.setBold(bold);
        p.setFont(f);
        const QFontMetrics fm(f, &device);
        if (fill.isValid())
            p.fillRect(QRect(columns.first().x, out.y(), x - columns.first().x, lh), fill);
        for (int i = 0; i < columns.size(); ++i) {
            const PrintColumn& c = columns[i];
            const QRect cell(c.x + pad, out.y(), c.width - 2 * pad, lh);
            p.setPen(Qt::black);
            p.drawText(cell, int(c.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                       fm.elidedText(texts.value(i), Qt::ElideRight, cell.width()));
        }
        p.setPen(kRule);
        p.drawLine(columns.first().x, out.y() + lh, x, out.y() + lh);
        out.advance(lh);
    };
    auto drawHeader = [&] {
        QStringList captions;
        for (const PrintColumn& c : columns)
            captions.append(model->column(c.logical)->caption);
        drawCells(captions, true, kHeaderFill);
    };
    auto startRow = [&] {
        if (out.ensureRoom(lh))
            drawHeader();
    };
    drawHeader();

    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            switch (model->rowKind(index)) {
            case grid::RowKind::Group: {
                startRow();
                const int level = index.data(grid::GroupLevelRole).toInt();
                QFont f = out.body();
                f.setBold(true);
                p.setFont(f);
                const QRect band(level * groupIndent, out.y(), x - level * groupIndent, lh);
                p.fillRect(band, kGroupFill);
                p.setPen(Qt::black);
                p.drawText(band.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           index.data(Qt::DisplayRole).toString());
                out.advance(lh);
                walk(index);
                break;
            }
            case grid::RowKind::Footer: {
                startRow();
                QStringList texts;
                for (const PrintColumn& c : columns)
                    texts.append(model->index(r, c.logical, parent).data().toString());
                drawCells(texts, false, QColor(0xf4, 0xf6, 0xf8));
                break;
            }
            case grid::RowKind::Data: {
                startRow();
                const int row = model->datasetRow(index);
                QStringList texts;
                for (const PrintColumn& c : columns)
                    texts.append(model->cellText(row, c.logical));
                drawCells(texts, false, QColor());
                break;
            }
            }
        }
    };
    walk(QModelIndex());

    // The page footer: the summaries, the row count under the first column without one.
    if (grid.ShowFooter()) {
        QStringList texts;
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
                text = (t.isEmpty() ? QStringLiteral("Count =") : t) + u' ' +
                       DataGridModel::countText(ds ? ds->RecordCount() : 0);
            }
            texts.append(text);
        }
        startRow();
        drawCells(texts, true, kHeaderFill);
    }
    out.finish();
    return out.pages();
}

int printWidget(QWidget& widget, QPagedPaintDevice& device, const QString& title)
{
    PageWriter out(device, title);
    QPainter& p = out.painter();
    // Twice the screen's pixels, so that the text stays sharp on paper.
    const QSize size = widget.size().expandedTo(widget.minimumSizeHint()).expandedTo(QSize(1, 1));
    QPixmap image(size * 2);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const double scale =
        std::min(double(out.width()) / size.width(), 1.0 * device.logicalDpiX() / 96);
    const int sliceHeight = std::max(1, int((out.bottom() - out.top()) / scale));
    for (int y = 0; y < size.height(); y += sliceHeight) {
        if (y > 0) {
            out.advance(out.bottom());
            out.ensureRoom(1);
        }
        const int h = std::min(sliceHeight, size.height() - y);
        const QRectF target(0, out.top(), size.width() * scale, h * scale);
        p.drawPixmap(target, image, QRectF(0, y * 2, size.width() * 2, h * 2));
    }
    out.finish();
    return out.pages();
}

} // namespace print

} // namespace tenrod
