// The Excel export: an .xlsx workbook written by libxlsxwriter in its constant-memory
// mode (each row goes to a temporary file as soon as it is complete), then copied into
// the device. Numbers and booleans (1 or 0) are numbers, dates are Excel dates shown
// "dd/mm/yyyy" or "dd/mm/yyyy hh:mm:ss"; a sheet holds at most 1,048,576 rows, so a
// longer list continues on further sheets, each with its headings.
#include "data/exportwriters_p.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <xlsxwriter.h>

namespace tenrod {

namespace exporting {

namespace {

// Row indexes run from 0 to LXW_ROW_MAX - 1, and newSheet puts the headings in row 0, so each
// sheet takes LXW_ROW_MAX - 1 data rows before row() starts another.
constexpr lxw_row_t kRowsPerSheet = LXW_ROW_MAX;
// writeText cuts longer texts to this many UTF-16 units.
constexpr int kMaxText = 32767; // characters a cell holds

class ExcelWriter : public ExportWriter
{
public:
    // end() clears m_book before closing it, so only a writer dropped before end() frees the
    // workbook here. The members, including m_dir and its files, are destroyed after this body
    // runs.
    ~ExcelWriter() override
    {
        if (m_book)
            lxw_workbook_free(m_book); // an abandoned export: nothing to assemble
    }

    // The order matters: the temporary directory must exist before the workbook is created inside
    // it. options.tmpdir points into m_tmp, a member, so the pointer stays valid while the writer
    // lives.
    void begin(QIODevice& device, const QList<ExportColumn>& columns,
               const ExportHeader& header) override
    {
        m_device = &device;
        m_columns = columns;
        if (!m_dir.isValid())
            writeFailed();
        m_path = m_dir.filePath(QStringLiteral("export.xlsx"));
        m_tmp = QFile::encodeName(m_dir.path());
        lxw_workbook_options options{};
        // In constant-memory mode rows must be written in increasing order. That is why newSheet
        // writes the heading row before any data row.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmp.data();
        m_book = workbook_new_opt(QFile::encodeName(m_path).constData(), &options);
        if (!m_book)
            writeFailed();
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "dd/mm/yyyy");
        m_dateTime = workbook_add_format(m_book);
        format_set_num_format(m_dateTime, "dd/mm/yyyy hh:mm:ss");
        // The cleaned title is kept so that newSheet can name the later sheets from it.
        m_title = sheetName(header.Title);
        newSheet();
    }

    void row(const QVariantList& values) override
    {
        // For example, after 1,048,575 data rows m_row is 1,048,576, so the next row opens sheet
        // "(2)", starting with its headings.
        if (m_row >= kRowsPerSheet)
            newSheet();
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            // Each value goes to the column at its own position in the list.
            const auto col = lxw_col_t(i);
            lxw_error error = LXW_NO_ERROR;
            switch (v.typeId()) {
            // A null value leaves its cell empty.
            case QMetaType::UnknownType:
                break;
            // Integers are written as doubles too, so values beyond 2^53 lose their lowest digits.
            case QMetaType::LongLong:
            case QMetaType::Double:
                error = worksheet_write_number(m_sheet, m_row, col, v.toDouble(), nullptr);
                break;
            case QMetaType::Bool:
                error = worksheet_write_number(m_sheet, m_row, col, v.toBool() ? 1 : 0, nullptr);
                break;
            case QMetaType::QDate: {
                const QDate d = v.toDate();
                // A date is written with a zero time and shown with the date-only format.
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                error = worksheet_write_datetime(m_sheet, m_row, col, &dt, m_date);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime t = v.toDateTime();
                // Only whole seconds reach the cell; milliseconds are dropped.
                lxw_datetime dt{t.date().year(), t.date().month(),  t.date().day(),
                                t.time().hour(), t.time().minute(), double(t.time().second())};
                error = worksheet_write_datetime(m_sheet, m_row, col, &dt, m_dateTime);
                break;
            }
            // Every other type is written as text, cut to kMaxText.
            default:
                error = writeText(col, v.toString(), nullptr);
                break;
            }
            if (error != LXW_NO_ERROR)
                writeFailed();
        }
        // m_row advances once per call, even when the row has no values.
        ++m_row;
    }

    // workbook_close assembles the file and frees the workbook, even when it fails. Clearing
    // m_book first keeps the destructor from freeing it a second time.
    void end() override
    {
        lxw_workbook* book = m_book;
        m_book = nullptr;
        if (workbook_close(book) != LXW_NO_ERROR)
            writeFailed();
        // The .xlsx file is complete only after workbook_close, so it is copied only now.
        copyFile(m_path, *m_device);
    }

private:
    // Sheet names: at most 31 characters, none of []:*?/\.
    static QString sheetName(const QString& title)
    {
        // Example: "Costs: A/B" becomes "Costs AB". The cap of 24 leaves room for a " (nn)" suffix
        // within the 31-character limit.
        QString name = title;
        name.remove(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")));
        name = name.trimmed().left(24);
        return name.isEmpty() ? QStringLiteral("Export") : name;
    }

    lxw_error writeText(lxw_col_t col, const QString& text, lxw_format* format)
    {
        // left counts UTF-16 units, so a surrogate pair at the cut can be split.
        const QByteArray utf8 = text.left(kMaxText).toUtf8();
        return worksheet_write_string(m_sheet, m_row, col, utf8.constData(), format);
    }

    // Called once from begin and again for each full sheet. It increments m_sheets and names each
    // sheet after the first "title (n)".
    void newSheet()
    {
        ++m_sheets;
        const QString name =
            m_sheets == 1 ? m_title : QStringLiteral("%1 (%2)").arg(m_title).arg(m_sheets);
        m_sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
        if (!m_sheet)
            writeFailed();
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            const ExportColumn& c = m_columns[i];
            // Example: label "Name" with Width 60 gives max(4, min(60, 40)) = 40, clamped to
            // 6..50, plus 2, so 42. A Date column labelled "Due" with Width 5 gives max(3, 5) = 5,
            // raised to 10, so 12.
            int width = std::max(int(c.Label.size()), std::min(c.Width, 40));
            if (c.Kind == ExportKind::Date)
                width = std::max(width, 10);
            else if (c.Kind == ExportKind::DateTime)
                width = std::max(width, 19);
            worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), std::clamp(width, 6, 50) + 2,
                                 nullptr);
        }
        // Freezing keeps row 0, the headings, in view while scrolling.
        worksheet_freeze_panes(m_sheet, 1, 0);
        // The headings go to row 0; data then resumes at row 1.
        m_row = 0;
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            if (writeText(lxw_col_t(i), m_columns[i].Label, m_bold) != LXW_NO_ERROR)
                writeFailed();
        m_row = 1;
    }

    // Not owned: begin stores the caller's device, and end copies into it.
    QIODevice* m_device = nullptr;
    QList<ExportColumn> m_columns;
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_tmp;
    QString m_title;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_row_t m_row = 0;
    // Counts the sheets created so far; it is used only for naming.
    int m_sheets = 0;
};

} // namespace

std::unique_ptr<ExportWriter> newExcelWriter()
{
    return std::make_unique<ExcelWriter>();
}

} // namespace exporting

} // namespace tenrod
