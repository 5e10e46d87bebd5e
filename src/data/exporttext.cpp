// The line-based export formats: plain text, CSV, DIF and SYLK.
#include "data/exportwriters_p.h"

namespace tenrod {

namespace exporting {

namespace {

const QByteArray kEol = QByteArrayLiteral("\r\n");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A text cell that must stay on its line: line breaks and tabs become blanks.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    return text;
}

// Tab-separated lines under a line of headings, UTF-8 with a byte-order mark so that
// spreadsheet programs take the accents right.
class TextWriter : public ExportWriter
{
public:
    void begin(QIODevice& device, const QList<ExportColumn>& columns, const ExportHeader&) override
    {
        m_device = &device;
        QStringList labels;
        for (const ExportColumn& c : columns)
            labels.append(oneLine(spreadsheetText(c.Label)));
        writeAll(device, kUtf8Bom + labels.join(u'\t').toUtf8() + kEol);
    }

    void row(const QVariantList& values) override
    {
        m_line.resize(0); // keeps its capacity for the next row
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                m_line += u'\t';
            m_line += oneLine(spreadsheetText(values[i]));
        }
        m_line += QLatin1String(kEol);
        writeAll(*m_device, m_line.toUtf8());
    }

    void end() override {}

private:
    QIODevice* m_device = nullptr;
    QString m_line;
};

// Values separated by ";", quoted when they hold a ";", a quote or a line break; the
// headings are the first row.
class CsvWriter : public ExportWriter
{
public:
    void begin(QIODevice& device, const QList<ExportColumn>& columns, const ExportHeader&) override
    {
        m_device = &device;
        QVariantList labels;
        for (const ExportColumn& c : columns)
            labels.append(c.Label);
        writeAll(device, kUtf8Bom);
        row(labels);
    }

    void row(const QVariantList& values) override
    {
        m_line.resize(0); // keeps its capacity for the next row
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                m_line += u';';
            const QString text = spreadsheetText(values[i]);
            if (needsQuotes(text)) {
                m_line += u'"';
                m_line += QString(text).replace(u'"', QStringLiteral("\"\""));
                m_line += u'"';
            } else {
                m_line += text;
            }
        }
        m_line += QLatin1String(kEol);
        writeAll(*m_device, m_line.toUtf8());
    }

    void end() override {}

private:
    static bool needsQuotes(QStringView text)
    {
        for (const QChar c : text)
            if (c == u';' || c == u'"' || c == u'\n' || c == u'\r')
                return true;
        return false;
    }

    QIODevice* m_device = nullptr;
    QString m_line;
};

// Data Interchange Format: a header giving the size of the table, then one tuple per
// row (the headings first) of typed values: numbers as "0,value" over "V", texts as
// "1,0" over the quoted text (quotes doubled, on one line). The format has no formulas.
// As in the dBase file, a value the code page cannot hold is refused rather than
// written with substitute characters.
class DifWriter : public ExportWriter
{
public:
    bool needsRowCount() const override { return true; }

    void begin(QIODevice& device, const QList<ExportColumn>& columns,
               const ExportHeader& header) override
    {
        m_device = &device;
        m_columns = columns;
        m_row = 0;
        const qint64 tuples = std::max<qint64>(header.RowCount, 0) + 1;
        QByteArray head;
        head += "TABLE" + kEol + "0,1" + kEol + quoted(legacyBytes(oneLine(header.Title))) + kEol;
        head += "VECTORS" + kEol + "0," + QByteArray::number(columns.size()) + kEol + "\"\"" + kEol;
        head += "TUPLES" + kEol + "0," + QByteArray::number(tuples) + kEol + "\"\"" + kEol;
        head += "DATA" + kEol + "0,0" + kEol + "\"\"" + kEol;
        writeAll(device, head);
        // Headings, like the dBase field names, are written as the code page allows.
        QByteArray out = "-1,0" + kEol + "BOT" + kEol;
        for (const ExportColumn& c : columns)
            out += "1,0" + kEol + quoted(legacyBytes(oneLine(c.Label))) + kEol;
        writeAll(device, out);
    }

    void row(const QVariantList& values) override
    {
        ++m_row;
        QByteArray out = "-1,0" + kEol + "BOT" + kEol;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Double:
            case QMetaType::Bool:
                out += "0," + cellText(v).toLatin1() + kEol + "V" + kEol;
                break;
            default: {
                const QString text = oneLine(cellText(v));
                if (const QString missing = legacyMissing(text); !missing.isEmpty())
                    refuseCodePage(QStringLiteral("DIF"), m_columns.value(i), m_row, missing);
                out += "1,0" + kEol + quoted(legacyBytes(text)) + kEol;
                break;
            }
            }
        }
        writeAll(*m_device, out);
    }

    void end() override { writeAll(*m_device, "-1,0" + kEol + "EOD" + kEol); }

private:
    static QByteArray quoted(QByteArray bytes) { return '"' + bytes.replace('"', "\"\"") + '"'; }

    QIODevice* m_device = nullptr;
    QList<ExportColumn> m_columns;
    qint64 m_row = 0; // data rows written, the headings not counted
};

// Symbolic Link format: one "C" record per non-empty cell, numbers bare, texts in
// quotes with their semicolons doubled. A formula is a field of its own (";E...") of
// a record; a text, with its semicolons doubled and its line breaks blanked, stays
// inside its "K" value and can never become one.
class SylkWriter : public ExportWriter
{
public:
    void begin(QIODevice& device, const QList<ExportColumn>& columns, const ExportHeader&) override
    {
        m_device = &device;
        m_row = 0;
        writeAll(device, "ID;PTenrod;N;E" + kEol);
        QVariantList labels;
        for (const ExportColumn& c : columns)
            labels.append(c.Label);
        row(labels);
    }

    void row(const QVariantList& values) override
    {
        ++m_row;
        QByteArray out;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (!v.isValid() || v.isNull())
                continue;
            out += "C;Y" + QByteArray::number(m_row) + ";X" + QByteArray::number(i + 1) + ";K";
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Double:
            case QMetaType::Bool:
                out += cellText(v).toLatin1();
                break;
            default:
                out += '"' + legacyBytes(oneLine(cellText(v))).replace(";", ";;") + '"';
                break;
            }
            out += kEol;
        }
        if (!out.isEmpty())
            writeAll(*m_device, out);
    }

    void end() override { writeAll(*m_device, "E" + kEol); }

private:
    QIODevice* m_device = nullptr;
    qint64 m_row = 0;
};

} // namespace

std::unique_ptr<ExportWriter> newTextWriter()
{
    return std::make_unique<TextWriter>();
}

std::unique_ptr<ExportWriter> newCsvWriter()
{
    return std::make_unique<CsvWriter>();
}

std::unique_ptr<ExportWriter> newDifWriter()
{
    return std::make_unique<DifWriter>();
}

std::unique_ptr<ExportWriter> newSylkWriter()
{
    return std::make_unique<SylkWriter>();
}

} // namespace exporting

} // namespace tenrod
