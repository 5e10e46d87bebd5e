// The markup export formats: an HTML table and an XML document, both well-formed XML
// in UTF-8.
#include "data/exportwriters_p.h"

#include "database/engine.h"

#include <QDateTime>
#include <QXmlStreamWriter>

namespace tenrod {

namespace exporting {

namespace {

// XML 1.0 cannot hold most control characters, even escaped.
QString xmlSafe(const QString& text)
{
    // Builds a copy holding only the characters XML 1.0 allows; any other character is dropped
    // without a replacement, so the result can be shorter than the input.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A well-formed surrogate pair is copied whole and the index steps over its low half, so a
        // character such as U+1F600 (D83D DE00) survives; a lone surrogate falls through to the
        // range test below, which rejects it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        // Allowed are tab, line feed, carriage return, 0x20 up to the surrogates and 0xE000 to
        // 0xFFFD, so for example 0x01 or 0xFFFE is removed.
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) ||
                             (u >= 0xE000 && u <= 0xFFFD);
        if (allowed)
            out += c;
    }
    return out;
}

// Only the two numeric value types count; booleans, dates and texts are treated as text cells and
// stay left-aligned.
bool isNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
}

// A table a spreadsheet also opens, parsing each cell as if typed: texts it could run
// are defused as in the CSV file. The XML document's values are typed data, and stay.
class HtmlWriter : public ExportWriter
{
public:
    void begin(QIODevice& device, const QList<ExportColumn>& columns,
               const ExportHeader& header) override
    {
        m_xml.setDevice(&device);
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
        // The stream writer is used for HTML too, so the page is XML-shaped: the meta element is
        // written empty and every element is closed.
        m_xml.writeDTD(QStringLiteral("<!DOCTYPE html>"));
        m_xml.writeStartElement(QStringLiteral("html"));
        m_xml.writeStartElement(QStringLiteral("head"));
        m_xml.writeEmptyElement(QStringLiteral("meta"));
        m_xml.writeAttribute(QStringLiteral("charset"), QStringLiteral("utf-8"));
        m_xml.writeTextElement(QStringLiteral("title"), xmlSafe(header.Title));
        m_xml.writeTextElement(
            QStringLiteral("style"),
            QStringLiteral("body { font-family: sans-serif; font-size: 10pt; color: #1f2d1f; }\n"
                           "h1 { font-size: 14pt; color: #2e5e2e; }\n"
                           "table { border-collapse: collapse; }\n"
                           "th { background: #2e5e2e; color: white; text-align: left; }\n"
                           "th, td { border: 1px solid #9fbf9f; padding: 2px 6px; }\n"
                           "tr:nth-child(even) td { background: #eef5ee; }\n"
                           "td.n { text-align: right; }"));
        m_xml.writeEndElement(); // head
        m_xml.writeStartElement(QStringLiteral("body"));
        m_xml.writeTextElement(QStringLiteral("h1"), xmlSafe(header.Title));
        // The table and its tbody stay open for row(); end() closes tbody, table, body and html,
        // four levels, so begin, the rows and end must come in that order, end once.
        m_xml.writeStartElement(QStringLiteral("table"));
        m_xml.writeStartElement(QStringLiteral("thead"));
        m_xml.writeStartElement(QStringLiteral("tr"));
        for (const ExportColumn& c : columns)
            m_xml.writeTextElement(QStringLiteral("th"), xmlSafe(spreadsheetText(c.Label)));
        m_xml.writeEndElement(); // tr
        m_xml.writeEndElement(); // thead
        m_xml.writeStartElement(QStringLiteral("tbody"));
        // QXmlStreamWriter only records a device failure in hasError, so each step checks it and
        // turns it into writeFailed.
        check();
    }

    void row(const QVariantList& values) override
    {
        m_xml.writeStartElement(QStringLiteral("tr"));
        for (const QVariant& v : values) {
            m_xml.writeStartElement(QStringLiteral("td"));
            // The class "n" matches the "td.n" rule in the style sheet above, which right-aligns
            // numbers.
            if (isNumber(v))
                m_xml.writeAttribute(QStringLiteral("class"), QStringLiteral("n"));
            m_xml.writeCharacters(xmlSafe(spreadsheetText(v)));
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        check();
    }

    void end() override
    {
        m_xml.writeEndElement(); // tbody
        m_xml.writeEndElement(); // table
        m_xml.writeEndElement(); // body
        m_xml.writeEndElement(); // html
        m_xml.writeCharacters(QStringLiteral("\n"));
        check();
    }

private:
    void check()
    {
        if (m_xml.hasError())
            writeFailed();
    }

    QXmlStreamWriter m_xml;
};

// <Export title="…"><Columns><Column name label type/>…</Columns>
// <Records><Record><FdsId>V1</FdsId>…</Record>…</Records></Export>
// A null value has no element; dates are written yyyy-MM-dd, date-times
// yyyy-MM-ddTHH:mm:ss, booleans 1 or 0.
class XmlWriter : public ExportWriter
{
public:
    void begin(QIODevice& device, const QList<ExportColumn>& columns,
               const ExportHeader& header) override
    {
        // Cleared so that names from an earlier begin on the same writer do not shift the column
        // indexes row() looks up.
        m_names.clear();
        m_xml.setDevice(&device);
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("Export"));
        m_xml.writeAttribute(QStringLiteral("title"), xmlSafe(header.Title));
        m_xml.writeStartElement(QStringLiteral("Columns"));
        // Indexed by the ExportKind value, which relies on String to DateTime being 0 to 5 in
        // declaration order; a new kind needs its name added here at the same position.
        static const char* const kinds[] = {"string",  "integer", "float",
                                            "boolean", "date",    "datetime"};
        for (const ExportColumn& c : columns) {
            m_names.append(elementName(c.Name));
            m_xml.writeEmptyElement(QStringLiteral("Column"));
            m_xml.writeAttribute(QStringLiteral("name"), m_names.last());
            m_xml.writeAttribute(QStringLiteral("label"), xmlSafe(c.Label));
            m_xml.writeAttribute(QStringLiteral("type"),
                                 QString::fromLatin1(kinds[static_cast<int>(c.Kind)]));
        }
        m_xml.writeEndElement(); // Columns
        m_xml.writeStartElement(QStringLiteral("Records"));
        check();
    }

    void row(const QVariantList& values) override
    {
        m_xml.writeStartElement(QStringLiteral("Record"));
        // Value i is written under m_names[i], so a row may not hold more values than the columns
        // given to begin.
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            // A null value writes no element at all, so the record simply lacks that column.
            if (!v.isValid() || v.isNull())
                continue;
            m_xml.writeTextElement(m_names[i], xmlSafe(text(v)));
        }
        m_xml.writeEndElement();
        check();
    }

    void end() override
    {
        m_xml.writeEndElement(); // Records
        m_xml.writeEndElement(); // Export
        m_xml.writeEndDocument();
        check();
    }

private:
    static QString text(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate);
        case QMetaType::QDateTime:
            // The pattern carries no time zone, so the date-time is written as it stands, without
            // an offset.
            return calendarText(v.toDateTime(), u"yyyy-MM-ddTHH:mm:ss");
        default:
            return cellText(v);
        }
    }

    // Field names are identifiers already; anything else is made one.
    static QString elementName(const QString& name)
    {
        // For example "visit date" becomes "visit_date", and "2nd" keeps its characters but gets
        // "_" in front because it starts with a digit, giving "_2nd"; an empty name becomes "_".
        QString out;
        for (const QChar c : name)
            out += c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' ? c : u'_';
        if (out.isEmpty() || !(out[0].isLetter() || out[0] == u'_'))
            out.prepend(u'_');
        return out;
    }

    void check()
    {
        if (m_xml.hasError())
            writeFailed();
    }

    QXmlStreamWriter m_xml;
    QStringList m_names;
};

} // namespace

// Each call returns a new writer with its own stream writer and column names.
std::unique_ptr<ExportWriter> newHtmlWriter()
{
    return std::make_unique<HtmlWriter>();
}

std::unique_ptr<ExportWriter> newXmlWriter()
{
    return std::make_unique<XmlWriter>();
}

} // namespace exporting

} // namespace tenrod
