// Independent readers of the eight export formats for the export tests. Each turns a
// file into a table of texts (the first row being the headings) in one notation, so
// that the formats can be compared with the same expected table: "" for null or empty,
// numbers as the shortest decimal text ("72.25", "80"), booleans 1 and 0, dates
// "dd/MM/yyyy", date-times "dd/MM/yyyy HH:mm:ss". The workbook is unzipped with the
// unzip program and its sheet XML read here; the dBase table is read with shapelib's
// reading functions.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <shapefil.h>

#include <optional>

using namespace tenrod;

namespace tenrod::test::readers {

using Table = QList<QStringList>;

// Formats with up to 15 significant digits in 'g' mode, which drops trailing zeros: 72.25 gives
// "72.25", 80.0 gives "80", and 0.1 + 0.2 rounds to "0.3" instead of showing the last binary
// digit.
inline QString number(double value)
{
    return QString::number(value, 'g', 15);
}

// Falls back to Latin-1 when Qt offers no windows-1252 decoder; the two agree everywhere except
// bytes 0x80 to 0x9F, such as the euro sign at 0x80.
inline QString fromCp1252(const QByteArray& bytes)
{
    QStringDecoder decoder("windows-1252");
    return decoder.isValid() ? QString(decoder.decode(bytes)) : QString::fromLatin1(bytes);
}

inline QByteArray withoutBom(QByteArray bytes)
{
    // Drops a UTF-8 byte order mark so that the first heading does not begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

// RFC 4180 with ";" between values.
inline Table readCsv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(withoutBom(bytes));
    Table table;
    QStringList row;
    QString cell;
    // Inside quotes, separators and line breaks are kept as part of the cell.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            // A quote opens quoted mode wherever it appears, not only at the start of a cell, and
            // the quote marks themselves are never kept.
            quoted = true;
        } else if (c == u';') {
            row.append(cell);
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row.append(cell);
            table.append(row);
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // A row is stored only when its CR LF is reached, so a last line without one is not returned.
    return table;
}

inline Table readText(const QByteArray& bytes)
{
    Table table;
    // Splitting on CR LF leaves an empty piece after the final line break; skipping empty lines
    // drops it, and also drops any row that would be one empty cell. Tabs separate cells, with no
    // quoting.
    const QStringList lines = QString::fromUtf8(withoutBom(bytes)).split(QStringLiteral("\r\n"));
    for (const QString& line : lines)
        if (!line.isEmpty())
            table.append(line.split(u'\t'));
    return table;
}

// Header items, then tuples "-1,0 BOT" of (type,number / value) pairs, then EOD.
inline Table readDif(const QByteArray& bytes, int* vectors = nullptr, int* tuples = nullptr)
{
    const QStringList lines = fromCp1252(bytes).split(QStringLiteral("\r\n"));
    Table table;
    qsizetype i = 0;
    // Past the end this yields an empty string, so a truncated file ends the loops instead of
    // indexing out of range.
    auto next = [&]() { return i < lines.size() ? lines[i++] : QString(); };
    // Each header item is three lines: topic, "n,value" numbers, and a quoted string. For VECTORS
    // with numbers "0,3", section 1 gives 3.
    for (;;) {
        const QString topic = next();
        const QString numbers = next();
        next(); // string value of the header item
        if (topic == u"VECTORS" && vectors)
            *vectors = numbers.section(u',', 1).toInt();
        if (topic == u"TUPLES" && tuples)
            *tuples = numbers.section(u',', 1).toInt();
        // Stops at the DATA item, or at the end of input when DATA never comes.
        if (topic == u"DATA" || i >= lines.size())
            break;
    }
    QStringList row;
    while (i < lines.size()) {
        const QString head = next();
        const QString value = next();
        // Each data value is a "type,number" line and a value line: -1 with BOT or EOD marks rows,
        // 0 is numeric, and 1 is a string.
        const int type = head.section(u',', 0, 0).toInt();
        if (type == -1) {
            // A row is stored when the next BOT or EOD arrives, so the cells read since the
            // previous directive form it.
            if (!row.isEmpty())
                table.append(row);
            row.clear();
            if (value == u"EOD")
                break;
        } else if (type == 0) {
            // Only the value indicator V carries a number; any other indicator becomes an empty
            // cell. For example, "0,72.25" and "V" give "72.25".
            row.append(value == u"V" ? number(head.section(u',', 1).toDouble()) : QString());
        } else {
            // Strips the surrounding quotes and undoes doubled quotes: "a""b" in quotes gives a"b.
            QString text = value.mid(1, value.size() - 2);
            row.append(text.replace(QStringLiteral("\"\""), QStringLiteral("\"")));
        }
    }
    return table;
}

// Records are fields separated by ";" (";;" stands for a semicolon in a value); a "C"
// record places its "K" value at row Y, column X.
inline Table readSylk(const QByteArray& bytes, int columns)
{
    Table table;
    for (const QString& line : fromCp1252(bytes).split(QStringLiteral("\r\n"))) {
        QStringList fields;
        QString field;
        // ";;" is a literal semicolon, and a single ";" ends a field. For example, C;Y2;X1;K"a;;b"
        // gives C, Y2, X1, K"a;b".
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == u';' && i + 1 < line.size() && line[i + 1] == u';') {
                field += u';';
                ++i;
            } else if (line[i] == u';') {
                fields.append(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        fields.append(field);
        // Only cell records carry values; ID, F, E and other records are skipped.
        if (fields.value(0) != u"C")
            continue;
        int y = 0, x = 0;
        QString value;
        bool hasValue = false;
        for (const QString& f : fields.mid(1)) {
            if (f.startsWith(u'Y'))
                y = f.mid(1).toInt();
            else if (f.startsWith(u'X'))
                x = f.mid(1).toInt();
            else if (f.startsWith(u'K')) {
                value = f.mid(1);
                hasValue = true;
            }
        }
        // One unusable cell record empties the whole result, so a comparison with the expected
        // table fails visibly.
        if (y < 1 || x < 1 || x > columns || !hasValue)
            return {}; // not a sound record
        // Rows are created up to Y, each filled with `columns` empty cells, so unmentioned cells
        // read as "".
        while (table.size() < y)
            table.append(QStringList(columns, QString()));
        // A quoted K value is text, taken without its quotes; any other value is read as a number,
        // so K80.0 gives "80".
        if (value.startsWith(u'"') && value.endsWith(u'"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        else
            value = number(value.toDouble());
        table[y - 1][x - 1] = value;
    }
    return table;
}

// Parses the markup as XML, so the page must be well-formed. Each tr starts a new row, and td and
// th texts are appended in order.
inline Table readHtml(const QByteArray& bytes, QString* error = nullptr)
{
    Table table;
    QXmlStreamReader xml(bytes);
    QStringList row;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"tr")
            row.clear();
        else if (xml.isStartElement() && (xml.name() == u"td" || xml.name() == u"th"))
            row.append(xml.readElementText());
        else if (xml.isEndElement() && xml.name() == u"tr")
            table.append(row);
    }
    // The message is left empty when parsing succeeded.
    if (error)
        *error = xml.hasError() ? xml.errorString() : QString();
    return table;
}

// The column types of <Columns> give the notation of each value.
inline Table readXml(const QByteArray& bytes, QString* error = nullptr)
{
    Table table;
    QXmlStreamReader xml(bytes);
    // names, labels and types are parallel lists filled from Column elements in document order.
    QStringList names, labels, types;
    QHash<QString, QString> record;
    while (!xml.atEnd()) {
        xml.readNext();
        // Only start elements and the end of a Record matter; text, comments and other end tags
        // are skipped.
        if (!xml.isStartElement() && !(xml.isEndElement() && xml.name() == u"Record"))
            continue;
        if (xml.isEndElement()) {
            QStringList row;
            for (qsizetype c = 0; c < names.size(); ++c) {
                const QString v = record.value(names[c]);
                // Values are placed in column order, and a column missing from the record gives
                // "". For example, date "2024-05-15" gives "15/05/2024", and integer "80" gives
                // "80".
                if (types[c] == u"date" && !v.isEmpty())
                    row.append(QDate::fromString(v, Qt::ISODate).toString(u"dd/MM/yyyy"));
                else if (types[c] == u"datetime" && !v.isEmpty())
                    row.append(
                        QDateTime::fromString(v, Qt::ISODate).toString(u"dd/MM/yyyy HH:mm:ss"));
                else if ((types[c] == u"float" || types[c] == u"integer") && !v.isEmpty())
                    row.append(number(v.toDouble()));
                else
                    row.append(v);
            }
            table.append(row);
        } else if (xml.name() == u"Column") {
            names.append(xml.attributes().value(QLatin1String("name")).toString());
            labels.append(xml.attributes().value(QLatin1String("label")).toString());
            types.append(xml.attributes().value(QLatin1String("type")).toString());
        } else if (xml.name() == u"Records") {
            // The labels become the heading row when Records begins, so the Columns must come
            // before it.
            table.append(labels);
        } else if (xml.name() == u"Record") {
            record.clear();
        } else if (names.contains(xml.name().toString())) {
            const QString name = xml.name().toString();
            record.insert(name, xml.readElementText());
        }
    }
    if (error)
        *error = xml.hasError() ? xml.errorString() : QString();
    return table;
}

inline std::optional<QByteArray> unzipped(const QString& archive, const QString& member)
{
    QProcess unzip;
    // With -p, unzip writes the member's bytes to standard output, which is read back after the
    // process ends.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    // Waits up to a minute. A timeout or nonzero exit, as for a missing member, yields nullopt.
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return std::nullopt;
    return unzip.readAllStandardOutput();
}

// "B12" -> (11, 1)
inline std::pair<int, int> cellPosition(QStringView ref)
{
    // Letters count in bijective base 26 and expect uppercase: "AB12" gives col 1*26+2 = 28, so
    // the pair is (11, 27).
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        col = col * 26 + (ref[i].unicode() - u'A' + 1);
    return {ref.mid(i).toInt() - 1, col - 1};
}

// The first sheet of a workbook; sheetNames gets the names of all sheets.
inline std::optional<Table> readXlsx(const QString& path, QStringList* sheetNames = nullptr)
{
    // The sheet, styles and workbook parts are required. Shared strings are optional, and without
    // them every shared index reads as "".
    const auto sheet = unzipped(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    const auto styles = unzipped(path, QStringLiteral("xl/styles.xml"));
    const auto book = unzipped(path, QStringLiteral("xl/workbook.xml"));
    if (!sheet || !styles || !book)
        return std::nullopt;
    const QByteArray shared =
        unzipped(path, QStringLiteral("xl/sharedStrings.xml")).value_or(QByteArray());

    // Collects the sheet names in workbook order.
    if (sheetNames) {
        QXmlStreamReader xml(*book);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet")
                sheetNames->append(xml.attributes().value(QLatin1String("name")).toString());
        }
    }
    // Number formats of the cell styles: a format with d, m, y is a date.
    QHash<int, QString> formats{{14, QStringLiteral("mm-dd-yy")},
                                {22, QStringLiteral("m/d/yy h:mm")}};
    // Indexed by a cell's s attribute, holding the numFmtId of the matching xf in cellXfs order.
    QList<int> styleFormat;
    {
        QXmlStreamReader xml(*styles);
        // Only xf elements inside cellXfs count, because cellStyleXfs holds xf elements too and
        // would shift the indexes.
        bool inXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"numFmt")
                formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                               xml.attributes().value(QLatin1String("formatCode")).toString());
            else if (xml.isStartElement() && xml.name() == u"cellXfs")
                inXfs = true;
            else if (xml.isEndElement() && xml.name() == u"cellXfs")
                inXfs = false;
            else if (inXfs && xml.isStartElement() && xml.name() == u"xf")
                styleFormat.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
        }
    }
    QStringList strings;
    {
        QXmlStreamReader xml(shared);
        QString current;
        while (!xml.atEnd()) {
            xml.readNext();
            // A shared string may be split into several t runs, and these are joined into one
            // text.
            if (xml.isStartElement() && xml.name() == u"si")
                current.clear();
            else if (xml.isStartElement() && xml.name() == u"t")
                current += xml.readElementText();
            else if (xml.isEndElement() && xml.name() == u"si")
                strings.append(current);
        }
    }
    Table table;
    QXmlStreamReader xml(*sheet);
    // Position, type and style come from the latest c element and apply to the v or t elements
    // that follow it.
    int row = 0, col = 0, style = 0;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"c") {
            std::tie(row, col) = cellPosition(xml.attributes().value(QLatin1String("r")));
            type = xml.attributes().value(QLatin1String("t")).toString();
            style = xml.attributes().value(QLatin1String("s")).toInt();
            // Rows and cells are padded so that a sparse sheet still indexes safely; a skipped
            // cell reads as "".
            while (table.size() <= row)
                table.append(QStringList());
            while (table[row].size() <= col)
                table[row].append(QString());
        } else if (xml.name() == u"v" || xml.name() == u"t") {
            const QString v = xml.readElementText();
            QString& cell = table[row][col];
            // s is an index into the shared strings, and an index out of range gives "".
            if (type == u"s") {
                cell = strings.value(v.toInt());
            } else if (type == u"inlineStr" || type == u"str") {
                cell += v;
            } else if (type == u"b") {
                cell = v;
            } else {
                // A style id with no xf, or a format id with no known code, gives an empty format,
                // so the value reads as a number. A format with only m or h, such as "h:mm", also
                // stays numeric.
                const QString format = formats.value(styleFormat.value(style));
                const bool isDate = format.contains(u'y', Qt::CaseInsensitive) ||
                                    format.contains(u'd', Qt::CaseInsensitive);
                if (isDate) {
                    // Serials count days from 30/12/1899, and seconds are rounded so that float
                    // error does not give 05:59:59. For example, 45427.25 gives 15/05/2024
                    // 06:00:00 under format 22.
                    const double serial = v.toDouble();
                    const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                             .addSecs(qRound64(serial * 86400.0));
                    cell =
                        at.toString(format.contains(u'h') ? u"dd/MM/yyyy HH:mm:ss" : u"dd/MM/yyyy");
                } else {
                    cell = number(v.toDouble());
                }
            }
        }
    }
    return table;
}

// Describes one dBase field as shapelib reports it.
struct DbfField
{
    QString name;
    char type;
    int width;
    int decimals;
};

// Through shapelib's reading functions.
inline std::optional<Table> readDbf(const QString& path, QList<DbfField>* fields = nullptr)
{
    // Opens the file read-only; the path is encoded with the local file-name encoding.
    DBFHandle dbf = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!dbf)
        return std::nullopt;
    const int columns = DBFGetFieldCount(dbf);
    Table table;
    QStringList heads;
    QList<char> types;
    for (int i = 0; i < columns; ++i) {
        // The buffer is zeroed and one byte longer than the longest name, so the name is always
        // terminated.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(dbf, i, name, &width, &decimals);
        heads.append(QString::fromLatin1(name));
        types.append(DBFGetNativeFieldType(dbf, i));
        if (fields)
            fields->append({QString::fromLatin1(name), types.last(), width, decimals});
    }
    table.append(heads);
    for (int r = 0; r < DBFGetRecordCount(dbf); ++r) {
        QStringList row;
        for (int i = 0; i < columns; ++i) {
            // A null value gives an empty cell before any conversion is tried.
            if (DBFIsAttributeNULL(dbf, r, i)) {
                row.append(QString());
                continue;
            }
            const QByteArray raw = DBFReadStringAttribute(dbf, r, i);
            // The switch follows the native type letter, so N and F are read as doubles through
            // number().
            switch (types[i]) {
            case 'N':
            case 'F':
                row.append(number(DBFReadDoubleAttribute(dbf, r, i)));
                break;
            case 'D':
                // An unparsable date gives an invalid QDate, whose text is empty.
                row.append(QDate::fromString(QString::fromLatin1(raw), u"yyyyMMdd")
                               .toString(u"dd/MM/yyyy"));
                break;
            default: {
                // Character fields are padded with blanks to their width, so trailing spaces are
                // cut.
                QString text = fromCp1252(raw);
                while (text.endsWith(u' '))
                    text.chop(1);
                row.append(text);
            }
            }
        }
        table.append(row);
    }
    // Every path after a successful open reaches this close.
    DBFClose(dbf);
    return table;
}

} // namespace tenrod::test::readers
