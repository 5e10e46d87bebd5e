// The export driver: which columns, which values, and the rows fed to a writer.
#include "data/export.h"

#include "app/errors.h"
#include "app/messages.h"
#include "data/domainfields.h"
#include "data/exportwriters_p.h"
#include "data/filterfields.h"
#include "data/sqldataset.h"
#include "database/engine.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringConverter>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace tenrod {

// The writer classes are destroyed through std::unique_ptr<ExportWriter>, as createExportWriter
// returns them.
ExportWriter::~ExportWriter() = default;

namespace exporting {

// An invalid or null value gives an empty string, so a missing value is a blank cell rather than
// "0". A double keeps 15 significant digits, so 0.1+0.2 prints "0.3" instead of
// "0.30000000000000004", and 1e20 prints "1e+20". Dates are written day first.
QString cellText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return calendarText(value.toDate(), u"dd/MM/yyyy");
    case QMetaType::QDateTime:
        return calendarText(value.toDateTime(), u"dd/MM/yyyy HH:mm:ss");
    default:
        return value.toString();
    }
}

// Every write failure is raised from here, so a short write, an unreadable copy source and a
// failed read all report the same message.
void writeFailed()
{
    throw tenrod::Error(SErrorExport5);
}

// A short write counts as a failure. So does a write returning -1, since it never equals a size.
// An empty array writes 0 bytes and passes.
void writeAll(QIODevice& device, const QByteArray& bytes)
{
    if (device.write(bytes) != bytes.size())
        writeFailed();
}

namespace {

// Whether Qt can convert windows-1252 depends on how it was built. The answer is computed once per
// process and then reused.
bool hasCp1252()
{
    static const bool has = QStringEncoder("windows-1252").isValid();
    return has;
}

// It decodes with whichever legacy code page is in use, Latin-1 when windows-1252 is unavailable.
// legacyMissing relies on it decoding the same way legacyBytes encodes.
QString legacyText(const QByteArray& bytes)
{
    if (!hasCp1252())
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("windows-1252", QStringConverter::Flag::Default);
    return decoder.decode(bytes);
}

} // namespace

// Characters the code page lacks come out as a substitute byte instead of raising an error.
// legacyMissing detects them afterwards.
QByteArray legacyBytes(const QString& text)
{
    if (!hasCp1252())
        return text.toLatin1();
    QStringEncoder encoder("windows-1252", QStringConverter::Flag::Default);
    return encoder.encode(text);
}

// It names the code page legacyBytes actually uses, so the message states the encoding the file
// would have had.
QString legacyCodePage()
{
    return hasCp1252() ? QStringLiteral("Windows-1252") : QStringLiteral("ISO-8859-1");
}

// Each character is tested alone, after the whole-text round trip fails. toUcs4 keeps a surrogate
// pair as one character, and every missing character is listed once. For example, "Café – x"
// returns an empty string under windows-1252, which holds both é and the en dash. Under the
// Latin-1 fallback it returns "–".
QString legacyMissing(const QString& text)
{
    // A character the code page holds comes back from its byte; any other was
    // substituted.
    if (legacyText(legacyBytes(text)) == text)
        return QString();
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!missing.contains(one) && legacyText(legacyBytes(one)) != one)
            missing += one;
    }
    return missing;
}

// The field is named "Label (Name)" when the label differs, for example "Sex (FdnGender)". It is
// named by its bare name when the label is empty or the same. The row number is passed through as
// given.
void refuseCodePage(const QString& format, const ExportColumn& column, qint64 row,
                    const QString& missing)
{
    const QString field = column.Label.isEmpty() || column.Label == column.Name
                              ? column.Name
                              : column.Label + QStringLiteral(" (") + column.Name + u')';
    throw tenrod::Error(Format(SErrorExportCodePage,
                               {field, QString::number(row), format, legacyCodePage(), missing}));
}

namespace {

// The fullwidth forms (U+FF01 to U+FF5E mirror "!" to "~") count too: a spreadsheet
// may fold them to ASCII before it parses a cell.
bool isFormulaStart(QChar c)
{
    // A fullwidth character is mapped onto its ASCII counterpart by offset. For example, U+FF1D
    // becomes 0xFF1D - 0xFF01 + 0x21 = 0x3D, which is "=".
    char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        u = char16_t(u - 0xFF01 + u'!');
    return u == u'=' || u == u'+' || u == u'-' || u == u'@';
}

} // namespace

// As OWASP advises against formula injection, a text a spreadsheet could take for a
// formula gets an apostrophe: one starting with a tab or a carriage return, or whose
// first character after any blanks is "=", "+", "-" or "@" (or their fullwidth forms),
// since spreadsheets skip leading blanks before they look for a formula.
// A text that is only a number ("-5", " +1.5") runs nothing and stays as it is, as do
// values of the number, date and boolean kinds.
QString spreadsheetText(const QVariant& value)
{
    // Only values whose QVariant type is QString are examined. A qlonglong -5 or a date returns
    // its cellText unchanged, and an empty text has nothing to protect.
    QString text = cellText(value);
    if (value.typeId() != QMetaType::QString || text.isEmpty())
        return text;
    // A leading tab or carriage return gets the apostrophe without further checks. Otherwise
    // blanks are skipped, and a text that is all blanks stays as it is.
    if (text.front() != u'\t' && text.front() != u'\r') {
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i == text.size() || !isFormulaStart(text[i]))
            return text;
        // The pattern is compiled once. Being anchored, it must cover the whole rest of the text:
        // "-5", "+1.5" and "-1,5" match, while "-5 kg", "-1e5" and "=1" do not and get the
        // apostrophe. The apostrophe goes before the whole text, so " =A1" becomes "' =A1".
        static const QRegularExpression number(QRegularExpression::anchoredPattern(
            QStringLiteral("[-+\\x{FF0B}\\x{FF0D}][0-9]+([.,][0-9]+)?")));
        if (number.match(text.mid(i)).hasMatch())
            return text;
    }
    return u'\'' + text;
}

// It copies in 1 MiB chunks. read returns an empty array both at end of file and on error, so the
// error state is checked after the loop to tell the two apart.
void copyFile(const QString& path, QIODevice& device)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        writeFailed();
    QByteArray chunk;
    while (!(chunk = file.read(1 << 20)).isEmpty())
        writeAll(device, chunk);
    if (file.error() != QFileDevice::NoError)
        writeFailed();
}

} // namespace exporting

using namespace tenrod::exporting;

// Every enumerator returns a writer. The throw is reached only by a value outside the enumeration,
// for example one cast from a bad int.
std::unique_ptr<ExportWriter> createExportWriter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Excel:
        return newExcelWriter();
    case ExportFormat::DBase:
        return newDBaseWriter();
    case ExportFormat::Text:
        return newTextWriter();
    case ExportFormat::Csv:
        return newCsvWriter();
    case ExportFormat::Dif:
        return newDifWriter();
    case ExportFormat::Sylk:
        return newSylkWriter();
    case ExportFormat::Html:
        return newHtmlWriter();
    case ExportFormat::Xml:
        return newXmlWriter();
    }
    throw tenrod::Error(SErrorExport6);
}

QStringList exportFileFilters()
{
    // The filters are listed in the same format order as the extension table below.
    return {SFilterXls, SFilterDbf, SFilterTxt,  SFilterCsv,
            SFilterDif, SFilterSlk, SFilterHtml, SFilterXml};
}

// The table is indexed by the distance from ExportFormat::Excel, so it relies on the enumerators
// being consecutive in the table's order. Excel gives index 0 and ".xlsx", and Csv, the fourth,
// gives ".csv".
QString exportExtension(ExportFormat format)
{
    static const char* const extensions[] = {".xlsx", ".dbf", ".txt",  ".csv",
                                             ".dif",  ".slk", ".html", ".xml"};
    return QString::fromLatin1(
        extensions[static_cast<int>(format) - static_cast<int>(ExportFormat::Excel)]);
}

namespace {

// Where the values of one exported column come from.
struct Source
{
    // This points at the dataset's own field, which the Source does not own.
    Field* field = nullptr;
    ExportColumn column;
    // When set, valueOf writes a label in place of the stored code, from codeLabels or from
    // lookupDataset.
    bool labelled = false;
    // Maps each code to its label. A code missing from the list is written as its number.
    QHash<qint64, QString> codeLabels; // a coded field's labels
    // A lookup key's description: looked up in this dataset, kept once found.
    QPointer<QueryDataset> lookupDataset;
    QString lookupKey;
    QString lookupResult;
    // Caches text by key for both the lookup-field path and the key-description path, so each
    // distinct key is resolved once per export.
    QHash<QString, QString> descriptions;
    // A lookup field: its key fields; what it shows is kept per key.
    QList<const Field*> keys;
};

// A lookup field qualifies only when it has a lookup dataset, and other non-data fields never
// qualify. Binary and unknown data types are left out because they have no cell text.
bool exportable(const Field* field)
{
    if (field->Lookup())
        return field->LookupDataset() != nullptr;
    if (!field->IsDataField())
        return false;
    switch (field->DataType()) {
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Graphic:
    case FieldType::TypedBinary:
    case FieldType::ParadoxOle:
    case FieldType::DBaseOle:
    case FieldType::Unknown:
        return false;
    default:
        return true;
    }
}

// Counts the 0 and # characters that directly follow the first dot. "#,##0.00" gives 2, "0.00 kg"
// gives 2, "#.##0" gives 3, and a format without a dot gives 0.
int formatDecimals(const QString& format)
{
    const int dot = int(format.indexOf(u'.'));
    if (dot < 0)
        return 0;
    int n = 0;
    for (int i = dot + 1; i < format.size() && (format[i] == u'0' || format[i] == u'#'); ++i)
        ++n;
    return n;
}

// Word and AutoInc export as integers, and Currency and BCD as floats. Any type not listed becomes
// a string.
ExportKind kindOf(const Field* field)
{
    switch (field->DataType()) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return ExportKind::Integer;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return ExportKind::Float;
    case FieldType::Boolean:
        return ExportKind::Boolean;
    case FieldType::Date:
        return ExportKind::Date;
    case FieldType::DateTime:
    case FieldType::Time: {
        // As the list shows it: a date without time of day is a day.
        const QString format = field->DisplayFormat();
        // Any h, in either case, makes the column a date-time: "dd/mm/yyyy HH:nn" gives DateTime,
        // while "dd/mm/yyyy" gives Date.
        if (!format.isEmpty())
            return format.contains(u'h', Qt::CaseInsensitive) ? ExportKind::DateTime
                                                              : ExportKind::Date;
        if (dynamic_cast<const DomainDateTimeField*>(field))
            return FieldSaveTime(field) ? ExportKind::DateTime : ExportKind::Date;
        // A plain date-time or Time field without a display format keeps its time of day.
        return ExportKind::DateTime;
    }
    default:
        return ExportKind::String;
    }
}

// The lookup field showing a description of this key field, if any.
const Field* lookupOf(const Field* key)
{
    // Returns the first lookup field in the key's dataset whose whole KeyFields equals this name,
    // ignoring case and surrounding blanks. A lookup keyed on several fields, such as "A;B", never
    // matches a single key.
    const QueryDataset* ds = key->DataSet();
    for (const Field* f : ds->FieldList())
        if (f->Lookup() && f->LookupDataset() &&
            f->KeyFields().trimmed().compare(key->FieldName(), Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

// Builds one Source per exported field, in dataset field order. exportColumns and exportDataset
// both call it, so the listed columns and the written rows always match.
QList<Source> sourcesOf(const QueryDataset& dataset, const ExportOptions& options)
{
    QList<Source> out;
    for (Field* field : dataset.FieldList()) {
        if (!exportable(field) || !(options.ExportHidden || FieldColumnVisible(field)))
            continue;
        Source s;
        s.field = field;
        ExportColumn& c = s.column;
        c.Name = field->FieldName();
        c.Label = field->DisplayName();
        const auto* rx = dynamic_cast<const IDomainField*>(field);
        c.NameDBase = rx && !rx->FieldNameDBase().isEmpty() ? rx->FieldNameDBase() : c.Name;
        c.Kind = kindOf(field);
        // Only string columns take a width from the field size, and only float columns take
        // decimals from the display format.
        c.Width = c.Kind == ExportKind::String ? field->Size() : 0;
        c.Decimals = c.Kind == ExportKind::Float ? formatDecimals(field->DisplayFormat()) : 0;

        // Key names that find no field, or that name the lookup field itself, are dropped. With no
        // key left, the field is skipped and gets no column at all.
        if (field->Lookup()) {
            for (const QString& name : field->KeyFields().split(u';', Qt::SkipEmptyParts))
                if (const Field* key = dataset.FindField(name.trimmed()); key && key != field)
                    s.keys.append(key);
            if (s.keys.isEmpty())
                continue;
            c.Kind = ExportKind::String;
            // 254 is used whenever the lookup field has no positive size.
            c.Width = field->Size() > 0 ? field->Size() : 254;
        } else if (options.ExportWithLabels &&
                   (c.Kind == ExportKind::Integer || c.Kind == ExportKind::String)) {
            if (HasCodeList(field)) {
                s.labelled = true;
                // The width starts at 1 and grows to the longest label: labels "M" and "Female"
                // give 6.
                int width = 1;
                for (const FilterPickItem& item : tenrod::filter::codeListOf(field)) {
                    s.codeLabels.insert(item.Value, item.Label);
                    width = std::max(width, int(item.Label.size()));
                }
                c.Kind = ExportKind::String;
                c.Width = width;
            } else if (const Field* lookup = lookupOf(field)) {
                // The code list's long label when the list has one, else what the
                // lookup shows.
                s.labelled = true;
                s.lookupDataset = lookup->LookupDataset();
                s.lookupKey = lookup->LookupKeyFields();
                s.lookupResult = lookup->LookupResultField();
                // When the list is a SqlDataset and RoleField accepts its autoField().Lookup, that
                // field's text is used in place of the lookup's own result field.
                if (const auto* list = qobject_cast<const SqlDataset*>(lookup->LookupDataset()))
                    if (list->RoleField(list->autoField().Lookup))
                        s.lookupResult = list->autoField().Lookup;
                const Field* result = s.lookupDataset->FindField(s.lookupResult);
                c.Kind = ExportKind::String;
                c.Width = result && result->Size() > 0 ? result->Size() : 254;
            }
        }
        out.append(s);
    }
    return out;
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// There are three paths: a lookup field, a code or described key, and a plain value normalised by
// column kind. Any null input gives an invalid QVariant, which cellText writes as a blank.
QVariant valueOf(Source& s, int row)
{
    if (!s.keys.isEmpty()) {
        // One look-up per distinct key: a visit list names few patients many times.
        QString key;
        for (const Field* k : std::as_const(s.keys)) {
            const QVariant v = k->ValueAt(row);
            if (isNull(v))
                return QVariant();
            // Each key part is followed by 0x1f, so the keys ("1","23") and ("12","3") give
            // "1\x1f23\x1f" and "12\x1f3\x1f" and never collide.
            key += v.toString();
            key += QChar(0x1f);
        }
        auto found = s.descriptions.constFind(key);
        if (found == s.descriptions.constEnd()) {
            const QVariant shown = s.field->ValueAt(row);
            found = s.descriptions.insert(key, isNull(shown) ? QString() : shown.toString());
        }
        // An empty description is cached too, and it is written as a blank cell rather than an
        // empty string.
        if (found->isEmpty())
            return QVariant();
        return *found;
    }
    const QVariant v = s.field->ValueAt(row);
    if (isNull(v))
        return QVariant();
    if (s.labelled) {
        if (!s.lookupDataset)
            return s.codeLabels.value(v.toLongLong(), QString::number(v.toLongLong()));
        const QString key = v.toString();
        auto found = s.descriptions.constFind(key);
        if (found == s.descriptions.constEnd()) {
            QString text = key;
            // An inactive dataset, a failed look-up or a null result all leave the key itself as
            // the text. That text is cached as well, so a failing key is not looked up again on
            // later rows.
            if (s.lookupDataset->Active()) {
                try {
                    const QVariant d = s.lookupDataset->Lookup(s.lookupKey, {v}, s.lookupResult);
                    if (!isNull(d))
                        text = d.toString();
                } catch (const tenrod::Error&) {
                    // The key is written instead.
                }
            }
            found = s.descriptions.insert(key, text);
        }
        return *found;
    }
    // Each value is converted to the type its column kind announces, so writers see QString,
    // qlonglong, double, bool or QDate.
    switch (s.column.Kind) {
    case ExportKind::String:
        return v.toString();
    case ExportKind::Integer:
        return v.toLongLong();
    case ExportKind::Float:
        return v.toDouble();
    case ExportKind::Boolean:
        return v.toBool();
    case ExportKind::Date:
        // A date-time value in a Date column loses its time of day.
        return v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
    case ExportKind::DateTime:
        return calendarValue(v);
    }
    // This is reached only by a kind outside the enumeration.
    return QVariant();
}

} // namespace

// Gives the columns exportDataset would write, without reading any rows.
QList<ExportColumn> exportColumns(const QueryDataset& dataset, const ExportOptions& options)
{
    QList<ExportColumn> out;
    for (const Source& s : sourcesOf(dataset, options))
        out.append(s.column);
    return out;
}

bool exportDataset(QueryDataset& dataset, ExportWriter& writer, QIODevice& device,
                   const ExportOptions& options, const ExportProgress& progress)
{
    if (!dataset.Active())
        throw tenrod::Error(SErrorExport2);
    QList<Source> sources = sourcesOf(dataset, options);
    if (sources.isEmpty())
        throw tenrod::Error(SErrorExport3);
    // Fetching every row first lets the header carry the real count. Otherwise RowCount is -1
    // while the dataset is still partly loaded.
    if (writer.needsRowCount())
        dataset.FetchAll();

    ExportHeader header;
    if (const auto* q = qobject_cast<const SqlDataset*>(&dataset))
        header.Title = q->Alias();
    if (header.Title.isEmpty())
        header.Title = dataset.objectName();
    auto total = [&]() -> qint64 { return dataset.IsFullyLoaded() ? dataset.RecordCount() : -1; };
    header.RowCount = total();
    QList<ExportColumn> columns;
    for (const Source& s : sources)
        columns.append(s.column);
    writer.begin(device, columns, header);

    constexpr int kBatch = 2000;
    constexpr int kProgressEvery = 1000;
    QVariantList values;
    int row = 0;
    // Rows are read while loaded, fetching 2000 more when the loaded ones run out. For 4500 rows
    // with 2000 loaded, fetches happen at rows 2000 and 4000. At 4500 CanFetchMore is false and
    // the loop ends with row = 4500.
    for (;; ++row) {
        if (row >= dataset.RecordCount() &&
            (!dataset.CanFetchMore() || dataset.FetchMore(kBatch) == 0 ||
             row >= dataset.RecordCount()))
            break;
        values.clear();
        for (Source& s : sources)
            values.append(valueOf(s, row));
        writer.row(values);
        // The callback gets rows done and the total, or -1 while the count is unknown. Returning
        // false cancels without calling writer.end(), and writePrivateFile then discards the
        // partial file.
        if (progress && (row + 1) % kProgressEvery == 0 && !progress(row + 1, total()))
            return false;
    }
    writer.end();
    // The final call reports completion as equal numbers, such as (4500, 4500), or (0, 0) for an
    // empty dataset.
    if (progress)
        progress(row, row);
    return true;
}

// The rows are health data: they go to a temporary file beside the target that is its
// owner's only from its creation (QTemporaryFile creates it 0600, where QSaveFile would
// follow the umask or copy the mode of the file it replaces), and that file replaces the
// target once complete. On Linux it has no name until then (O_TMPFILE); an error or a
// cancel removes it. A symbolic link keeps pointing at the file it names, which is the
// one replaced.
bool writePrivateFile(const QString& fileName, const std::function<bool(QIODevice&)>& write)
{
    if (fileName.trimmed().isEmpty())
        throw tenrod::Error(SErrorExport1);
    QFileInfo target(fileName);
    // Links are followed for at most 32 hops.
    for (int depth = 0; target.isSymLink() && depth < 32; ++depth)
        target.setFile(target.symLinkTarget());
    const QString finalName = target.absoluteFilePath();
    // The temporary file sits in the target's directory, so the rename below stays within one file
    // system. rename cannot move a file across file systems.
    QTemporaryFile file(finalName + QStringLiteral(".XXXXXX"));
    if (!file.open() || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw tenrod::Error(SErrorExport4);
    // On cancel the temporary file is still auto-removed, so the target keeps its old content.
    if (!write(file))
        return false;
    // The data is forced to disk before the rename, so the target never names a file whose
    // contents are still buffered.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        throw tenrod::Error(SErrorExport5);
    const QString written = file.fileName(); // gives an unnamed file its name
    file.close();
    // rename replaces finalName in one step. A reader sees either the old file or the complete new
    // one.
    if (written.isEmpty() || file.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(written).constData(),
                 QFile::encodeName(finalName).constData()) != 0)
        throw tenrod::Error(SErrorExport5);
    // Auto-removal is turned off only once the file lives under finalName, so an earlier throw
    // still discards it.
    file.setAutoRemove(false);
    return true;
}

bool exportToFile(QueryDataset& dataset, ExportFormat format, const QString& fileName,
                  const ExportOptions& options, const ExportProgress& progress)
{
    // The writer is created first, so an unknown format throws before any file is touched.
    const std::unique_ptr<ExportWriter> writer = createExportWriter(format);
    return writePrivateFile(fileName, [&](QIODevice& file) {
        return exportDataset(dataset, *writer, file, options, progress);
    });
}

// All rows are already in memory, so the header's row count is exact and there is no progress or
// cancel. Each row must list its values in the order of columns.
void exportRowsToFile(const QList<ExportColumn>& columns, const QList<QVariantList>& rows,
                      const QString& title, ExportFormat format, const QString& fileName)
{
    if (columns.isEmpty())
        throw tenrod::Error(SErrorExport3);
    const std::unique_ptr<ExportWriter> writer = createExportWriter(format);
    writePrivateFile(fileName, [&](QIODevice& file) {
        writer->begin(file, columns, ExportHeader{title, qint64(rows.size())});
        for (const QVariantList& row : rows)
            writer->row(row);
        writer->end();
        return true;
    });
}

} // namespace tenrod
