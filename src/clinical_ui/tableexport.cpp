// exportTable, printTable and previewTable.
#include "clinical_ui/tableexport.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "data/export.h"

#include <QDir>
#include <QPagedPaintDevice>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace tenrod {

namespace {

// Prefers the typed value stored under TableValueRole. Without one, the shown text is used, and an
// empty text gives an invalid QVariant so the cell counts as empty. A missing item is also empty.
QVariant valueAt(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    if (!item)
        return {};
    const QVariant v = item->data(TableValueRole);
    if (v.isValid())
        return v;
    return item->text().isEmpty() ? QVariant() : QVariant(item->text());
}

// One kind per column: the kind all its non-empty values share, text otherwise.
ExportKind kindOf(const QTableWidget& table, int column)
{
    std::optional<ExportKind> kind;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QVariant v = valueAt(table, r, column);
        // Empty, null and invalid-date cells are skipped, so blanks never change a column's kind;
        // a column with no filled cell ends as String.
        if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QDate && !v.toDate().isValid()))
            continue;
        // Any type not listed below, QString included, counts as String.
        ExportKind k = ExportKind::String;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            k = ExportKind::Integer;
            break;
        case QMetaType::Double:
            k = ExportKind::Float;
            break;
        case QMetaType::Bool:
            k = ExportKind::Boolean;
            break;
        case QMetaType::QDate:
            k = ExportKind::Date;
            break;
        case QMetaType::QDateTime:
            k = ExportKind::DateTime;
            break;
        default:
            break;
        }
        // The first disagreement makes the whole column String; mixed kinds are never widened.
        // Example: values 3, 7, 2.5 give Integer, Integer, then Float at the third row, which
        // returns String.
        if (kind && *kind != k)
            return ExportKind::String;
        kind = k;
    }
    return kind.value_or(ExportKind::String);
}

// Converts a cell to its column's kind. A String column writes the cell's shown text, not its
// stored value, so a formatted number keeps its display form.
QVariant typed(const QVariant& v, ExportKind kind, const QString& text)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (kind) {
    case ExportKind::Integer:
        return v.toLongLong();
    case ExportKind::Float:
        return v.toDouble();
    case ExportKind::Boolean:
        return v.toBool();
    case ExportKind::Date:
        // An invalid date becomes an empty value, just as kindOf skipped it when choosing the
        // kind.
        return v.toDate().isValid() ? QVariant(v.toDate()) : QVariant();
    case ExportKind::DateTime:
        return v.toDateTime();
    case ExportKind::String:
        break;
    }
    return text;
}

QString headerText(const QTableWidget& table, int column)
{
    const QTableWidgetItem* h = table.horizontalHeaderItem(column);
    return h ? h->text() : QString();
}

} // namespace

void exportTable(const QTableWidget& table, const QString& title)
{
    // Nothing is built or written when the save dialog is cancelled.
    if (!PromptSaveFile(SExport, SUntitledFileExport, exportFileFilters()))
        return;
    // The dialog's filter index is clamped to the range from ExportFormat::Excel to
    // ExportFormat::Xml before the cast, so an index outside that range picks the nearer end.
    const int index =
        std::clamp(ChosenFileName.filterIndex, int(ExportFormat::Excel), int(ExportFormat::Xml));
    const QString fileName = ChosenFileName.fileName;
    QList<ExportColumn> columns;
    for (int c = 0; c < table.columnCount(); ++c) {
        ExportColumn column;
        column.Label = headerText(table, c);
        // dBase names are at most 10 characters, unique.
        column.Name = QStringLiteral("C%1").arg(c + 1);
        column.NameDBase = column.Name;
        column.Kind = kindOf(table, c);
        if (column.Kind == ExportKind::String) {
            // The width of a text column is its longest shown text, at least 1 and capped at 254.
            // Example: the longest cell has 300 characters, so the width is 254; a column of empty
            // cells gets width 1.
            int width = 1;
            for (int r = 0; r < table.rowCount(); ++r)
                if (const QTableWidgetItem* item = table.item(r, c))
                    width = std::max(width, int(item->text().size()));
            column.Width = std::min(width, 254);
        }
        columns.append(column);
    }
    QList<QVariantList> rows;
    rows.reserve(table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            // A missing item gives an invalid value, which typed turns into an empty value
            // whatever the column's kind.
            row.append(typed(valueAt(table, r, c), columns[c].Kind, item ? item->text() : QString()));
        }
        rows.append(row);
    }
    exportRowsToFile(columns, rows, title, ExportFormat(index), fileName);
    // The count reported is the table's row count, which is also the number of rows passed to the
    // exporter.
    showMessage(MsgKind::Information, Format(SExportDone, {QString::number(rows.size()),
                                                           QDir::toNativeSeparators(fileName)}));
}

int printTable(const QTableWidget& table, QPagedPaintDevice& device, const QString& title)
{
    QString html = QStringLiteral("<h3>%1</h3><table border=1 cellspacing=0 cellpadding=3><tr>")
                       .arg(title.toHtmlEscaped());
    for (int c = 0; c < table.columnCount(); ++c)
        html += QStringLiteral("<th>%1</th>").arg(headerText(table, c).toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int r = 0; r < table.rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            // A printed cell is right-aligned only when its item's alignment includes AlignRight;
            // missing items print as empty left-aligned cells.
            const bool right = item && (item->textAlignment() & Qt::AlignRight);
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(right ? QStringLiteral(" align=right") : QString(),
                             item ? item->text().toHtmlEscaped() : QString());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // Seven or more columns print in landscape. Example: 7 columns give landscape and 6 give
    // portrait.
    device.setPageOrientation(table.columnCount() > 6 ? QPageLayout::Landscape
                                                       : QPageLayout::Portrait);
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&device);
    return doc.pageCount();
}

void previewTable(QWidget* parent, const QTableWidget& table, const QString& title)
{
    // The dialog deletes itself when closed. The lambda holds the table by reference, so the table
    // must outlive the dialog.
    auto* preview = new QPrintPreviewDialog(parent);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // Each paintRequested renders the whole table again on the preview's printer, and the page
    // count is ignored. The connection uses the dialog as its context, so it ends when the dialog
    // is deleted.
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [&table, title](QPrinter* printer) { printTable(table, *printer, title); });
    // open shows the dialog window-modal and returns at once; it does not wait for the user.
    preview->open();
}

} // namespace tenrod
