// Reading the schema files into the clinical declarations.
#include "clinical/declarations.h"

#include "app/errors.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace tenrod {

namespace clinical {

// --- look-ups ---------------------------------------------------------------------------

const FieldDecl* TableDecl::field(const QString& fieldName) const
{
    // Linear scan with an exact, case-sensitive comparison of fieldName. The first match wins when
    // a name occurs twice. The pointer refers to the element inside fields, so any change to that
    // list can invalidate it.
    for (const FieldDecl& f : fields)
        if (f.fieldName == fieldName)
            return &f;
    return nullptr;
}

// Same scan as field(), over indexes and by exact name. It returns nullptr when no index has that
// name.
const IndexDecl* TableDecl::index(const QString& indexName) const
{
    for (const IndexDecl& i : indexes)
        if (i.name == indexName)
            return &i;
    return nullptr;
}

// Unlike field and index names, table names are compared without regard to case. readTables relies
// on this for its duplicate check, so "Patient" and "PATIENT" count as the same table.
const TableDecl* ClinicalDeclarations::table(const QString& name) const
{
    for (const TableDecl& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Case-insensitive search shared by the four domain lists. The element type of List must convert
// to const DomainDecl*, and the result points into the list itself.
template <typename List> static const DomainDecl* findIn(const List& list, const QString& name)
{
    for (const auto& d : list)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// The four lists are searched in a fixed order: booleans, date-times, numerics, strings. If two
// lists hold the same name, the earlier list decides which declaration is returned.
const DomainDecl* ClinicalDeclarations::findDomain(const QString& name) const
{
    if (const DomainDecl* d = findIn(booleans, name))
        return d;
    if (const DomainDecl* d = findIn(dateTimes, name))
        return d;
    if (const DomainDecl* d = findIn(numerics, name))
        return d;
    return findIn(strings, name);
}

const NumericDomainDecl* ClinicalDeclarations::numeric(const QString& name) const
{
    // findIn searched only numerics here, so a non-null result is an element of that list and the
    // downcast is to its real type. A null result stays null.
    return static_cast<const NumericDomainDecl*>(findIn(numerics, name));
}

// Total number of codes over all numeric domains. For example, domains with 3 and 5 codes give 8.
int ClinicalDeclarations::codeCount() const
{
    int n = 0;
    for (const NumericDomainDecl& d : numerics)
        n += int(d.values.size());
    return n;
}

// Cuts lookupShort at the first "::", or failing that at the first single ':'. For example,
// "AB::Foo" gives "AB", "X:Y" gives "X", and a text without a colon is returned whole.
QString CodeDecl::storedLookupShort() const
{
    const qsizetype pair = lookupShort.indexOf(QStringLiteral("::"));
    if (pair >= 0)
        return lookupShort.left(pair);
    const qsizetype colon = lookupShort.indexOf(u':');
    return colon >= 0 ? lookupShort.left(colon) : lookupShort;
}

// Takes at most 25 characters after the first "::", so "AB::Foo" gives "Foo". Without "::" the
// whole text is returned, even when it has a single colon, which storedLookupShort would have cut
// at.
QString CodeDecl::storedCode() const
{
    const qsizetype pair = lookupShort.indexOf(QStringLiteral("::"));
    if (pair >= 0)
        return lookupShort.mid(pair + 2, 25);
    return lookupShort;
}

QString CodeDecl::storedLookup() const
{
    // The long text is limited to its first 100 characters.
    return lookup.left(100);
}

QString codeTranslationKey(const QString& group, int value)
{
    // For example, group "ABC" and value 7 give "SRC_ABC_C7".
    return QStringLiteral("SRC_%1_C%2").arg(group).arg(value);
}

// --- generated texts ------------------------------------------------------------------

QString domainKindText(const DomainDecl& domain)
{
    // Only String, Smallint, Integer, Boolean, Float and DateTime have a text. Every other field
    // type falls to the default and yields an empty string. The character size is added only when
    // the kind is String, because that is the only case in which the cast to StringDomainDecl is
    // made.
    switch (domain.fieldType) {
    case FieldType::String:
        if (domain.kind == DomainKind::String)
            return QStringLiteral("String Field of %1 char")
                .arg(static_cast<const StringDomainDecl&>(domain).size);
        return QStringLiteral("String Field");
    case FieldType::Smallint:
        return QStringLiteral("Small Integer Field");
    case FieldType::Integer:
        return QStringLiteral("Integer Field");
    case FieldType::Boolean:
        return QStringLiteral("Yes/No Field");
    case FieldType::Float:
        return QStringLiteral("Float Field");
    case FieldType::DateTime:
        return QStringLiteral("Datetime Field");
    default:
        return QString();
    }
}

QString domainQualifier(const DomainDecl& domain)
{
    // The combined case must be tested first. Otherwise a required, read-only domain would stop at
    // "Mandatory".
    if (domain.required && domain.readOnly)
        return QStringLiteral("Mandatory and Read-Only");
    if (domain.required)
        return QStringLiteral("Mandatory");
    if (domain.readOnly)
        return QStringLiteral("Read-Only");
    return QString();
}

// The text is two parts joined by '|', with the kind and qualifier in reverse order in the second
// part. For example, a mandatory integer domain gives "%SD: Integer Field Mandatory%LD.|This field
// is a Mandatory Integer Field."
QString generatedHint(const DomainDecl& domain)
{
    const QString kind = domainKindText(domain);
    const QString qualifier = domainQualifier(domain);
    if (qualifier.isEmpty())
        return QStringLiteral("%SD: ") + kind + QStringLiteral("%LD.|This field is a  ") + kind +
               u'.';
    return QStringLiteral("%SD: ") + kind + u' ' + qualifier +
           QStringLiteral("%LD.|This field is a ") + qualifier + u' ' + kind + u'.';
}

// "%CA" is left in place; expandWithLabel later puts a column's label there. For example, a
// read-only boolean domain gives "%CA is a Yes/No Field Read-Only."
QString generatedValidationText(const DomainDecl& domain)
{
    const QString kind = domainKindText(domain);
    const QString qualifier = domainQualifier(domain);
    if (qualifier.isEmpty())
        return QStringLiteral("%CA is a ") + kind + u'.';
    return QStringLiteral("%CA is a ") + kind + u' ' + qualifier + u'.';
}

// --- file reading ----------------------------------------------------------------------

namespace {

// Cell text that orEmpty turns into an empty string, used for the optional name columns.
const QString None = QStringLiteral("(none)");
// An em dash in a column's Reference cell means the column has no reference.
const QString NoReference = QStringLiteral("\u2014");

// One data line. number is the 1-based line in the file, used in error messages. raw is the text
// without a trailing carriage return, and readExceptions re-splits it itself.
struct Line
{
    int number = 0;
    QString raw;
    QStringList cells; // trimmed
};

// A run of lines under one "[...]" header. number is the header's own line, which readCodes uses
// to report a whole section.
struct Section
{
    QString header; // text between the brackets; empty before the first header
    int number = 0;
    QList<Line> lines;
};

// One schema file: comment lines ("#") and blank lines are skipped; "[...]" lines
// open sections; the other lines are split at "|".
class SchemaFile
{
public:
    // If the file cannot be opened, one error is recorded and sections stays empty. Every reader
    // then finds no lines and adds nothing.
    SchemaFile(const QString& folder, const QString& name, QStringList& errors)
        : m_name(name), m_errors(errors)
    {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) {
            errors.append(name + QStringLiteral(": cannot be read"));
            return;
        }
        const QString text = QString::fromUtf8(file.readAll());
        // The unnamed section comes first so that lines before any header still have a place.
        // Readers of headerless files ask for it with an empty header.
        sections.append(Section{});
        int number = 0;
        // Splitting at '\n' and dropping a trailing '\r' makes files with CRLF endings give the
        // same cells as LF files.
        for (QString raw : text.split(u'\n')) {
            ++number;
            if (raw.endsWith(u'\r'))
                raw.chop(1);
            const QString trimmed = raw.trimmed();
            // A line is a comment only when '#' is its first non-blank character. A '#' later in a
            // line, such as a display format in a cell, is kept.
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                // Only the brackets are removed; the inner text is not trimmed. So "[fields]"
                // gives "fields", and "[Dose|4|UNIT]" keeps its '|' for readCodes.
                sections.append(Section{trimmed.mid(1, trimmed.size() - 2), number, {}});
                continue;
            }
            Line line{number, raw, {}};
            // Empty cells are kept, so "a||b" gives three cells. This keeps the cell count equal
            // to the number of columns for expect().
            for (const QString& c : raw.split(u'|'))
                line.cells.append(c.trimmed());
            sections.last().lines.append(line);
        }
    }

    // The lines of the section named `header` (the unnamed one for an empty header).
    QList<Line> section(const QString& header) const
    {
        // Returns a copy of the first section with that header. A later section with the same
        // header is never returned.
        for (const Section& s : sections)
            if (s.header == header)
                return s.lines;
        return {};
    }

    void error(int line, const QString& problem) const
    {
        // Messages read "file:line: problem" and go into the caller's list. This lets every file
        // report into one list.
        m_errors.append(QStringLiteral("%1:%2: %3").arg(m_name).arg(line).arg(problem));
    }

    // Checks the cell count of a line; reports and returns false when it differs.
    bool expect(const Line& line, int count) const
    {
        // Wrong lines are reported here, and each caller then skips them without adding a
        // declaration.
        if (line.cells.size() == count)
            return true;
        error(line.number,
              QStringLiteral("%1 cells expected, %2 found").arg(count).arg(line.cells.size()));
        return false;
    }

    QList<Section> sections;

private:
    QString m_name;
    // A reference to the caller's list, so a SchemaFile must not outlive that list.
    QStringList& m_errors;
};

QString orEmpty(const QString& cell)
{
    // Only the exact text "(none)" maps to empty; any other cell is returned as it is.
    return cell == None ? QString() : cell;
}

// Only lowercase "yes" means true and an empty cell means false. "no", "Yes" or any other text
// gives nullopt, which callers report as an error.
std::optional<bool> yesOrEmpty(const QString& cell)
{
    if (cell == u"yes")
        return true;
    if (cell.isEmpty())
        return false;
    return std::nullopt;
}

std::optional<int> integer(const QString& cell)
{
    // Base-10 conversion; an empty or non-numeric cell gives nullopt. Cells are already trimmed by
    // SchemaFile.
    bool ok = false;
    const int v = cell.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<FieldType> fieldType(const QString& name)
{
    // Built once on first use. The names are matched case-sensitively, and a name that is not
    // listed gives nullopt.
    static const QHash<QString, FieldType> types = {
        {QStringLiteral("ftString"), FieldType::String},
        {QStringLiteral("ftSmallint"), FieldType::Smallint},
        {QStringLiteral("ftInteger"), FieldType::Integer},
        {QStringLiteral("ftWord"), FieldType::Word},
        {QStringLiteral("ftBoolean"), FieldType::Boolean},
        {QStringLiteral("ftFloat"), FieldType::Float},
        {QStringLiteral("ftCurrency"), FieldType::Currency},
        {QStringLiteral("ftDateTime"), FieldType::DateTime},
        {QStringLiteral("ftDate"), FieldType::Date},
        {QStringLiteral("ftTime"), FieldType::Time},
        {QStringLiteral("ftAutoInc"), FieldType::AutoInc},
        {QStringLiteral("ftMemo"), FieldType::Memo},
        {QStringLiteral("ftBlob"), FieldType::Blob},
    };
    const auto it = types.constFind(name);
    return it == types.constEnd() ? std::nullopt : std::optional<FieldType>(*it);
}

std::optional<DomainOption> domainOption(const QString& name)
{
    // Same pattern as fieldType: a case-sensitive table built once, with nullopt for an unknown
    // option name.
    static const QHash<QString, DomainOption> options = {
        {QStringLiteral("doAutoDescription"), DomainOption::AutoDescription},
        {QStringLiteral("doAutoHint"), DomainOption::AutoHint},
        {QStringLiteral("doAutoValidateRule"), DomainOption::AutoValidateRule},
        {QStringLiteral("doAutoValidateText"), DomainOption::AutoValidateText},
        {QStringLiteral("doAutoMin"), DomainOption::AutoMin},
        {QStringLiteral("doAutoMax"), DomainOption::AutoMax},
        {QStringLiteral("doAutoDisplayFormat"), DomainOption::AutoDisplayFormat},
        {QStringLiteral("doAutoDisplayEdit"), DomainOption::AutoDisplayEdit},
        {QStringLiteral("doAutoDisplayLabel"), DomainOption::AutoDisplayLabel},
        {QStringLiteral("doAutoOrigin"), DomainOption::AutoOrigin},
    };
    const auto it = options.constFind(name);
    return it == options.constEnd() ? std::nullopt : std::optional<DomainOption>(*it);
}

std::optional<Alignment> alignment(const QString& cell)
{
    // Only these three lowercase words are accepted; anything else, including an empty cell, gives
    // nullopt.
    if (cell == u"left")
        return Alignment::Left;
    if (cell == u"right")
        return Alignment::Right;
    if (cell == u"center")
        return Alignment::Center;
    return std::nullopt;
}

// Splits "a, b, "x,y", c" at the commas outside double quotes; quotes are dropped.
QStringList splitList(const QString& text)
{
    // For example, `a, "x,y", c` gives "a", "x,y" and "c". Each quote toggles quoting, so an
    // unmatched quote leaves the rest of the text unsplit.
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (c == u',' && !quoted) {
            parts.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // An empty or all-blank text gives an empty list. A trailing comma still adds an empty last
    // item, so "a," gives "a" and "".
    if (!current.trimmed().isEmpty() || !parts.isEmpty())
        parts.append(current.trimmed());
    return parts;
}

// --- domains ---------------------------------------------------------------------------

void readBooleans(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // Domain|Field name|dBase|Required|Read-only|Visible|Grid column|Default|Display values
    for (const Line& line : file.section(QString())) {
        // A line without exactly nine cells is reported once and dropped.
        if (!file.expect(line, 9))
            continue;
        const QStringList& c = line.cells;
        BooleanDomainDecl d;
        d.kind = DomainKind::Boolean;
        d.name = c[0];
        // Field type and centered alignment are fixed for every boolean domain rather than read
        // from the file.
        d.fieldType = FieldType::Boolean;
        d.alignment = Alignment::Center;
        d.fieldName = c[1];
        d.fieldNameDBase = c[2];
        const auto required = yesOrEmpty(c[3]);
        const auto readOnly = yesOrEmpty(c[4]);
        const auto visible = yesOrEmpty(c[5]);
        const auto grid = yesOrEmpty(c[6]);
        // All four flags are checked before any is stored, so a line with one bad flag adds no
        // declaration at all.
        if (!required || !readOnly || !visible || !grid) {
            file.error(line.number, QStringLiteral("flags must be \"yes\" or empty"));
            continue;
        }
        d.required = *required;
        d.readOnly = *readOnly;
        d.visible = *visible;
        d.columnVisible = *grid;
        // An unknown default is reported, but the line is still added with the defaultValue the
        // declaration was created with. An empty cell counts the same as "dvNull".
        if (c[7] == u"dvFalse")
            d.defaultValue = DefaultBoolean::dvFalse;
        else if (c[7] == u"dvTrue")
            d.defaultValue = DefaultBoolean::dvTrue;
        else if (c[7] == u"dvNull" || c[7].isEmpty())
            d.defaultValue = DefaultBoolean::dvNull;
        else
            file.error(line.number, QStringLiteral("unknown default ") + c[7]);
        d.displayValues = c[8];
        decl.booleans.append(d);
    }
}

void readDateTimes(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // Domain|Field name|dBase|Required|Read-only|Grid column|Default|Display format
    for (const Line& line : file.section(QString())) {
        // Eight cells. There is no Visible column here, so visible is never set by this reader.
        if (!file.expect(line, 8))
            continue;
        const QStringList& c = line.cells;
        DateTimeDomainDecl d;
        d.kind = DomainKind::DateTime;
        d.name = c[0];
        d.fieldType = FieldType::DateTime;
        // Right alignment is fixed for every date-time domain. The default and display format are
        // stored verbatim, without checks.
        d.alignment = Alignment::Right;
        d.fieldName = c[1];
        d.fieldNameDBase = c[2];
        const auto required = yesOrEmpty(c[3]);
        const auto readOnly = yesOrEmpty(c[4]);
        const auto grid = yesOrEmpty(c[5]);
        if (!required || !readOnly || !grid) {
            file.error(line.number, QStringLiteral("flags must be \"yes\" or empty"));
            continue;
        }
        d.required = *required;
        d.readOnly = *readOnly;
        d.columnVisible = *grid;
        d.defaultValue = c[6];
        d.displayFormat = c[7];
        decl.dateTimes.append(d);
    }
}

// counts receives each domain's declared number of codes under its name. readCodes later compares
// the codes it finds with these numbers.
void readNumerics(const SchemaFile& file, ClinicalDeclarations& decl, QHash<QString, int>& counts)
{
    // #|Domain|Group|Type|Req.|Default|Min, Max|Validation rule|Presentation|Codes
    int expected = 0; // positions follow the lines, so one bad line is reported once
    for (const Line& line : file.section(QString())) {
        // The expected position is taken before any check, so it equals the line's index among
        // data lines, starting at 0. If the third line says 5, only that line is reported, and the
        // fourth still expects 3.
        const int expectedPosition = expected++;
        if (!file.expect(line, 10))
            continue;
        const QStringList& c = line.cells;
        NumericDomainDecl d;
        d.kind = DomainKind::Numeric;
        const auto position = integer(c[0]);
        if (!position || *position != expectedPosition) {
            file.error(line.number, QStringLiteral("position %1 out of sequence").arg(c[0]));
            continue;
        }
        d.position = *position;
        d.name = c[1];
        d.domainName = c[2];

        // The first item names the field type and the rest are options. For example, "ftInteger,
        // doEditable, 2 dec." gives Integer, editable and precision 2.
        const QStringList type = splitList(c[3]);
        const auto ft = type.isEmpty() ? std::nullopt : fieldType(type.first());
        if (!ft) {
            file.error(line.number, QStringLiteral("unknown type ") + c[3]);
            continue;
        }
        d.fieldType = *ft;
        // Accepts only digits followed by exactly " dec.", such as "2 dec.". An unknown option is
        // reported, but the line is kept.
        static const QRegularExpression decimals(QStringLiteral("^(\\d+) dec\\.$"));
        for (const QString& option : type.mid(1)) {
            if (option == u"doEditable")
                d.editable = true;
            else if (option == u"doLookupShort")
                d.lookupShort = true;
            else if (option == u"doAutoInc")
                d.autoInc = true;
            else if (const auto m = decimals.match(option); m.hasMatch())
                d.precision = m.captured(1).toInt();
            else
                file.error(line.number, QStringLiteral("unknown type option ") + option);
        }

        const auto required = yesOrEmpty(c[4]);
        if (!required) {
            file.error(line.number, QStringLiteral("Req. must be \"yes\" or empty"));
            continue;
        }
        d.required = *required;
        d.defaultValue = c[5];

        // The bounds cell must hold exactly "min, max". A bad cell is reported, but the line is
        // kept. A number that fails to parse is stored as 0, and with the wrong item count the
        // bounds are left untouched.
        if (!c[6].isEmpty()) {
            const QStringList bounds = splitList(c[6]);
            bool okMin = false, okMax = false;
            if (bounds.size() == 2) {
                d.minValue = bounds[0].toDouble(&okMin);
                d.maxValue = bounds[1].toDouble(&okMax);
            }
            if (!okMin || !okMax)
                file.error(line.number, QStringLiteral("bad bounds ") + c[6]);
        }
        d.validationRule = c[7];

        // alignment, visible/hidden, grid column shown/hidden, optional format, summary
        const QStringList presentation = splitList(c[8]);
        const auto align = presentation.isEmpty() ? std::nullopt : alignment(presentation[0]);
        if (!align || presentation.size() < 3 ||
            (presentation[1] != u"visible" && presentation[1] != u"hidden") ||
            (presentation[2] != u"grid column shown" && presentation[2] != u"grid column hidden")) {
            file.error(line.number, QStringLiteral("bad presentation ") + c[8]);
            continue;
        }
        d.alignment = *align;
        d.visible = presentation[1] == u"visible";
        d.columnVisible = presentation[2] == u"grid column shown";
        // Items after the first three may repeat; the last summary or '#' format wins. Any other
        // item is reported, but the line is kept.
        for (const QString& item : presentation.mid(3)) {
            if (item == u"ccAvg")
                d.columnCalc = ColumnCalc::Avg;
            else if (item == u"ccSum")
                d.columnCalc = ColumnCalc::Sum;
            else if (item == u"ccMin")
                d.columnCalc = ColumnCalc::Min;
            else if (item == u"ccMax")
                d.columnCalc = ColumnCalc::Max;
            else if (item.startsWith(u'#'))
                d.displayFormat = item;
            else
                file.error(line.number, QStringLiteral("bad presentation item ") + item);
        }

        // An empty Codes cell puts nothing into counts. readCodes then expects zero codes for that
        // domain.
        if (!c[9].isEmpty()) {
            const auto n = integer(c[9]);
            if (!n)
                file.error(line.number, QStringLiteral("bad code count ") + c[9]);
            else
                counts.insert(d.name, *n);
        }
        decl.numerics.append(d);
    }
}

// Adds names to numeric domains already read by readNumerics, so that reader must run first.
void readNumericNames(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // Domain|Field name|dBase name
    for (const Line& line : file.section(QString())) {
        if (!file.expect(line, 3))
            continue;
        // The domain name is matched exactly, including case. If the same domain appears on
        // several lines, the last line's names remain.
        auto it = std::find_if(decl.numerics.begin(), decl.numerics.end(),
                               [&](const NumericDomainDecl& d) { return d.name == line.cells[0]; });
        if (it == decl.numerics.end()) {
            file.error(line.number, QStringLiteral("unknown numeric domain ") + line.cells[0]);
            continue;
        }
        // "(none)" in either cell leaves that name empty.
        it->fieldName = orEmpty(line.cells[1]);
        it->fieldNameDBase = orEmpty(line.cells[2]);
    }
}

void readStrings(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // Domain|Field name|dBase|Size|Required|Grid column|Width|Align|Lookup
    static const QRegularExpression lookup(QStringLiteral(
        "^(\\w+) \u2192 (\\w+)\\.(\\w+), shows (\\w+); list ([\\w;]+) \\(index (\\d+)\\)$"));
    for (const Line& line : file.section(QString())) {
        if (!file.expect(line, 9))
            continue;
        const QStringList& c = line.cells;
        StringDomainDecl d;
        d.kind = DomainKind::String;
        d.name = c[0];
        d.fieldType = FieldType::String;
        d.fieldName = c[1];
        d.fieldNameDBase = c[2];
        const auto size = integer(c[3]);
        const auto required = yesOrEmpty(c[4]);
        const auto grid = yesOrEmpty(c[5]);
        // An empty Width cell means width 0. Non-empty text must be an integer.
        const auto width = c[6].isEmpty() ? std::optional<int>(0) : integer(c[6]);
        const auto align = alignment(c[7]);
        // All five values are checked before any is stored, and one bad value drops the line.
        if (!size || !required || !grid || !width || !align) {
            file.error(line.number, QStringLiteral("bad size, flag, width or alignment"));
            continue;
        }
        d.size = *size;
        d.required = *required;
        d.columnVisible = *grid;
        d.columnWidth = *width;
        d.alignment = *align;
        if (!c[8].isEmpty()) {
            const auto m = lookup.match(c[8]);
            // A lookup that does not fit the pattern drops the whole line. A valid lookup also
            // makes the domain visible; without a lookup, visible keeps its initial value.
            if (!m.hasMatch()) {
                file.error(line.number, QStringLiteral("bad lookup ") + c[8]);
                continue;
            }
            d.keyFields = m.captured(1);
            d.lookupDataset = m.captured(2);
            d.lookupKeyFields = m.captured(3);
            d.lookupResultField = m.captured(4);
            d.lookupResultFields = m.captured(5);
            d.lookupResultIndex = m.captured(6).toInt();
            d.visible = true;
        }
        decl.strings.append(d);
    }
}

// Writable counterpart of findDomain, searching the lists in the same order. Names here are
// compared exactly, including case, while findDomain ignores case.
DomainDecl* findMutable(ClinicalDeclarations& decl, const QString& name)
{
    for (auto& d : decl.booleans)
        if (d.name == name)
            return &d;
    for (auto& d : decl.dateTimes)
        if (d.name == name)
            return &d;
    for (auto& d : decl.numerics)
        if (d.name == name)
            return &d;
    for (auto& d : decl.strings)
        if (d.name == name)
            return &d;
    return nullptr;
}

// Applies the exceptions to the shared values, then generates the hint and validation
// text of every domain that has no text of its own.
void readExceptions(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // Text properties are collected first and applied only after generation below. This way the
    // generated hint and validation text cannot overwrite a text given in this file.
    struct TextOverride
    {
        DomainDecl* domain;
        QString property;
        QString value;
    };
    QList<TextOverride> texts;
    for (const Line& line : file.section(QString())) {
        // Domain|Property|Value; the value is the raw rest of the line.
        const qsizetype first = line.raw.indexOf(u'|');
        const qsizetype second = first < 0 ? -1 : line.raw.indexOf(u'|', first + 1);
        if (second < 0) {
            file.error(line.number, QStringLiteral("Domain|Property|Value expected"));
            continue;
        }
        const QString name = line.raw.left(first).trimmed();
        const QString property = line.raw.mid(first + 1, second - first - 1).trimmed();
        const QString value = line.raw.mid(second + 1);
        DomainDecl* d = findMutable(decl, name);
        if (!d) {
            file.error(line.number, QStringLiteral("unknown domain ") + name);
            continue;
        }
        // "Options" replaces the whole set, while "Without options" clears the listed bits from
        // the current set. Because "none" lists nothing, "Options|none" clears every option and
        // "Without options|none" changes nothing. Unknown options are reported, and the rest still
        // apply.
        if (property == u"Options" || property == u"Without options") {
            DomainOptions listed;
            if (value.trimmed() != u"none") {
                for (const QString& o : splitList(value)) {
                    const auto option = domainOption(o);
                    if (!option)
                        file.error(line.number, QStringLiteral("unknown option ") + o);
                    else
                        listed |= *option;
                }
            }
            if (property == u"Options")
                d->options = listed;
            else
                d->options &= ~listed;
        } else if (property == u"ReadOnly") {
            // The value is trimmed before the check, so an empty or blank value sets readOnly to
            // false.
            const auto flag = yesOrEmpty(value.trimmed());
            if (!flag)
                file.error(line.number, QStringLiteral("ReadOnly must be \"yes\" or empty"));
            else
                d->readOnly = *flag;
        } else if (property == u"Description" || property == u"DescriptionShort" ||
                   property == u"DisplayLabel" || property == u"Origin" || property == u"Hint" ||
                   property == u"ValidationText") {
            texts.append({d, property, value});
        } else {
            file.error(line.number, QStringLiteral("unknown property ") + property);
        }
    }

    // Every domain in all four lists gets generated texts, including domains that have overrides.
    // This runs after all ReadOnly changes, so the qualifier in the text reflects them.
    auto generate = [](DomainDecl& d) {
        d.hint = generatedHint(d);
        d.validationText = generatedValidationText(d);
    };
    for (auto& d : decl.booleans)
        generate(d);
    for (auto& d : decl.dateTimes)
        generate(d);
    for (auto& d : decl.numerics)
        generate(d);
    for (auto& d : decl.strings)
        generate(d);

    // Overrides apply in file order, so a later line for the same domain and property wins. Only
    // the six listed property names were collected, so the final else handles ValidationText
    // alone.
    for (const TextOverride& t : texts) {
        if (t.property == u"Description")
            t.domain->description = t.value;
        else if (t.property == u"DescriptionShort")
            t.domain->descriptionShort = t.value;
        else if (t.property == u"DisplayLabel")
            t.domain->displayLabel = t.value;
        else if (t.property == u"Origin")
            t.domain->origin = t.value;
        else if (t.property == u"Hint")
            t.domain->hint = t.value;
        else
            t.domain->validationText = t.value;
    }
}

// Each section header has the form "[Domain|position|group]", for example "[Dose|4|UNIT]". All
// three parts must equal a numeric domain's name, position and group.
void readCodes(const SchemaFile& file, ClinicalDeclarations& decl,
               const QHash<QString, int>& counts)
{
    QHash<QString, int> headerLine; // domain -> line of its section header
    for (const Section& section : file.sections) {
        // Every line before the first header is reported on its own.
        if (section.header.isEmpty()) {
            for (const Line& line : section.lines)
                file.error(line.number, QStringLiteral("code outside a domain section"));
            continue;
        }
        // [Domain|position|group]
        const QStringList head = section.header.split(u'|');
        NumericDomainDecl* d = nullptr;
        // The header parts are not trimmed, so spaces around '|' make the match fail. The loop
        // does not stop at the first hit, so the last numeric domain with that name is the one
        // used.
        if (head.size() == 3)
            for (auto& n : decl.numerics)
                if (n.name == head[0])
                    d = &n;
        if (!d || QString::number(d->position) != head[1] || d->domainName != head[2]) {
            file.error(section.number,
                       QStringLiteral("[%1] does not match a numeric domain, its position "
                                      "and group")
                           .arg(section.header));
            continue;
        }
        // A second section for the same domain is reported once at its header, and all of its
        // lines are ignored.
        if (headerLine.contains(d->name)) {
            file.error(section.number, QStringLiteral("domain listed twice: ") + d->name);
            continue;
        }
        headerLine.insert(d->name, section.number);
        // Code numbers must be unique within a section; a repeated number drops that line.
        QSet<int> values;
        for (const Line& line : section.lines) {
            // Code|Short text as declared|Long text|Options
            if (!file.expect(line, 4))
                continue;
            CodeDecl code;
            const auto value = integer(line.cells[0]);
            if (!value || values.contains(*value)) {
                file.error(line.number, QStringLiteral("bad or repeated code ") + line.cells[0]);
                continue;
            }
            values.insert(*value);
            code.value = *value;
            code.lookupShort = line.cells[1];
            code.lookup = line.cells[2];
            // An empty text is reported, but the code is still added.
            if (code.lookupShort.isEmpty() || code.lookup.isEmpty())
                file.error(line.number, QStringLiteral("empty text"));
            for (const QString& option : splitList(line.cells[3])) {
                if (option == u"default")
                    code.isDefault = true;
                else if (option == u"editable")
                    code.editable = true;
                else if (option == u"deletable")
                    code.deletable = true;
                else
                    file.error(line.number, QStringLiteral("unknown option ") + option);
            }
            d->values.append(code);
        }
    }
    for (const NumericDomainDecl& d : decl.numerics) {
        const int expected = counts.value(d.name, 0);
        if (d.values.size() != expected)
            file.error(headerLine.value(d.name), QStringLiteral("%1 has %2 codes, %3 declared")
                                                     .arg(d.name)
                                                     .arg(d.values.size())
                                                     .arg(expected));
    }
}

// --- tables and relations ----------------------------------------------------------------

QString expandWithLabel(const QString& templ, const QString& label)
{
    // Every "%CA" is replaced by the label. If the result contains "%EMPTY" anywhere, the whole
    // text becomes empty. For example, "%CA is a Yes/No Field." with label "Active" gives "Active
    // is a Yes/No Field."
    QString text = templ;
    text.replace(QStringLiteral("%CA"), label);
    return text.contains(QStringLiteral("%EMPTY")) ? QString() : text;
}

void readFields(const SchemaFile& file, const ClinicalDeclarations& decl, TableDecl& table)
{
    // #|Field|dBase|Type|Req.|Default|Validation rule|Domain|Label|Reference
    static const QRegularExpression type(
        QStringLiteral("^(ft\\w+)(?:\\((\\d+)\\))?(?:, precision (\\d+))?$"));
    static const QRegularExpression reference(QStringLiteral("^(\\d+) \\((value|lookup)\\)$"));
    // Column numbers start at 1, while numeric domain positions start at 0.
    int expected = 1; // numbers follow the lines, so one bad line is reported once
    for (const Line& line : file.section(QStringLiteral("fields"))) {
        const int expectedNumber = expected++;
        if (!file.expect(line, 10))
            continue;
        const QStringList& c = line.cells;
        FieldDecl f;
        const auto number = integer(c[0]);
        if (!number || *number != expectedNumber) {
            file.error(line.number, QStringLiteral("column number %1 out of sequence").arg(c[0]));
            continue;
        }
        f.number = *number;
        f.fieldName = c[1];
        // A repeated column name is reported, but the column is kept. field() will still find the
        // first column with that name.
        if (table.field(f.fieldName))
            file.error(line.number, QStringLiteral("column listed twice: ") + f.fieldName);
        f.fieldNameDBase = orEmpty(c[2]);
        // "(none)" becomes an empty name, which passes this check. A name that is too long or not
        // upper case is reported, but the column is kept.
        if (f.fieldNameDBase.size() > 7 || f.fieldNameDBase != f.fieldNameDBase.toUpper())
            file.error(line.number, QStringLiteral("dBase name must be upper case, at most 7 "
                                                   "characters: ") +
                                        f.fieldNameDBase);
        const auto t = type.match(c[3]);
        const auto ft = t.hasMatch() ? fieldType(t.captured(1)) : std::nullopt;
        if (!ft) {
            file.error(line.number, QStringLiteral("unknown type ") + c[3]);
            continue;
        }
        f.fieldType = *ft;
        f.size = t.captured(2).toInt();
        f.precision = t.captured(3).toInt();
        const auto required = yesOrEmpty(c[4]);
        if (!required) {
            file.error(line.number, QStringLiteral("Req. must be \"yes\" or empty"));
            continue;
        }
        f.required = *required;
        f.defaultValue = c[5];
        f.validationRule = c[6];
        f.nameDomain = c[7];
        f.displayLabel = orEmpty(c[8]);
        // A reference has the form "12 (lookup)" or "12 (value)". Any text other than the em dash
        // must fit this pattern, or the column is dropped.
        if (c[9] != NoReference) {
            const auto r = reference.match(c[9]);
            if (!r.hasMatch()) {
                file.error(line.number, QStringLiteral("bad reference ") + c[9]);
                continue;
            }
            f.reference = r.captured(1).toInt();
            f.referenceType =
                r.captured(2) == u"lookup" ? ReferenceType::Lookup : ReferenceType::Value;
        }
        // The domain's description and validation text, expanded with the label. A
        // column with an unknown domain is kept so that the lines after it still count.
        if (const DomainDecl* domain = decl.findDomain(f.nameDomain)) {
            // Texts come from the domain as readExceptions left it. An empty domain text leaves
            // the column's text as it was.
            if (!domain->description.isEmpty())
                f.description = expandWithLabel(domain->description, f.displayLabel);
            if (!domain->validationText.isEmpty())
                f.validationText = expandWithLabel(domain->validationText, f.displayLabel);
        } else {
            file.error(line.number, QStringLiteral("unknown domain ") + f.nameDomain);
        }
        table.fields.append(f);
    }
}

// Index columns are checked against the fields already read for this table, so readFields must run
// first.
void readIndexes(const SchemaFile& file, TableDecl& table)
{
    // Index|Columns|Options
    for (const Line& line : file.section(QStringLiteral("indexes"))) {
        if (!file.expect(line, 3))
            continue;
        IndexDecl index;
        index.name = line.cells[0];
        index.fields = splitList(line.cells[1]);
        for (const QString& column : index.fields)
            if (!table.field(column))
                file.error(line.number, QStringLiteral("unknown column ") + column);
        // "none" means no options. An unknown option is reported, but the index is kept.
        if (line.cells[2] != u"none") {
            for (const QString& option : splitList(line.cells[2])) {
                if (option == u"ixPrimary")
                    index.primary = true;
                else if (option == u"ixUnique")
                    index.unique = true;
                else
                    file.error(line.number, QStringLiteral("unknown option ") + option);
            }
        }
        // A repeated index name is reported, but the index is still added after the first one.
        if (table.index(index.name))
            file.error(line.number, QStringLiteral("index listed twice: ") + index.name);
        table.indexes.append(index);
    }
}

void readTables(const QString& folder, QStringList& errors, ClinicalDeclarations& decl)
{
    // Each line names a table, and its columns and indexes are read from "tables/<name>.txt". If
    // that file is missing, one error is recorded and the table is added with no columns or
    // indexes.
    const SchemaFile list(folder, QStringLiteral("tables.txt"), errors);
    // Table|Alias|dBase code
    for (const Line& line : list.section(QString())) {
        if (!list.expect(line, 3))
            continue;
        TableDecl table;
        table.name = line.cells[0];
        table.alias = line.cells[1];
        table.aliasDBase = line.cells[2];
        // Through table(), this duplicate check ignores case. A repeated table is dropped before
        // its file is read.
        if (decl.table(table.name)) {
            list.error(line.number, QStringLiteral("table listed twice: ") + table.name);
            continue;
        }
        const SchemaFile file(folder, QStringLiteral("tables/%1.txt").arg(table.name), errors);
        readFields(file, decl, table);
        readIndexes(file, table);
        decl.tables.append(table);
    }
}

// Both ends of a relation are checked against tables that are already read, so readTables must
// come first.
void readRelations(const SchemaFile& file, ClinicalDeclarations& decl)
{
    // #|Relation|Primary table and column|Foreign table and column|Attributes
    int expected = 1;
    for (const Line& line : file.section(QString())) {
        // Relation numbers start at 1 and follow the data lines, as column numbers do.
        const int expectedNumber = expected++;
        if (!file.expect(line, 5))
            continue;
        const QStringList& c = line.cells;
        RelationDecl r;
        const auto number = integer(c[0]);
        if (!number || *number != expectedNumber) {
            file.error(line.number, QStringLiteral("relation number %1 out of sequence").arg(c[0]));
            continue;
        }
        r.number = *number;
        r.name = c[1];
        // Each end must contain exactly one '.'. "Visit.PatientId" gives table "Visit" and column
        // "PatientId".
        const QStringList from = c[2].split(u'.');
        const QStringList to = c[3].split(u'.');
        if (from.size() != 2 || to.size() != 2) {
            file.error(line.number, QStringLiteral("Table.Column expected"));
            continue;
        }
        r.tableFrom = from[0];
        r.fieldFrom = from[1];
        r.tableTo = to[0];
        r.fieldTo = to[1];
        // The table is found without regard to case, but the column name must match exactly. An
        // unknown end is reported, but the relation is kept.
        for (const auto& [t, f] : {std::pair{r.tableFrom, r.fieldFrom}, {r.tableTo, r.fieldTo}}) {
            const TableDecl* table = decl.table(t);
            if (!table || !table->field(f))
                file.error(line.number, QStringLiteral("unknown column %1.%2").arg(t, f));
        }
        // "none" means no attributes. Unknown attributes are reported, but the rest still apply.
        if (c[4] != u"none") {
            for (const QString& a : splitList(c[4])) {
                if (a == u"raAutoDelete")
                    r.autoDelete = true;
                else if (a == u"raAutoUpdate")
                    r.autoUpdate = true;
                else if (a == u"raLeftJoin")
                    r.leftJoin = true;
                else if (a == u"raRightJoin")
                    r.rightJoin = true;
                else
                    file.error(line.number, QStringLiteral("unknown attribute ") + a);
            }
        }
        decl.relations.append(r);
    }
}

} // namespace

// Each temporary SchemaFile lives until its reader call returns, which keeps its reference to
// errors valid. Every reader adds its problems to errors, and reading continues after failures.
ClinicalDeclarations readDeclarations(QStringList& errors, const QString& folder)
{
    ClinicalDeclarations decl;
    QHash<QString, int> codeCounts;
    readBooleans(SchemaFile(folder, QStringLiteral("domains-boolean.txt"), errors), decl);
    readDateTimes(SchemaFile(folder, QStringLiteral("domains-datetime.txt"), errors), decl);
    readNumerics(SchemaFile(folder, QStringLiteral("domains-numeric.txt"), errors), decl,
                 codeCounts);
    // Names can only be attached to numeric domains that readNumerics has already added.
    readNumericNames(SchemaFile(folder, QStringLiteral("domains-numeric-names.txt"), errors), decl);
    readStrings(SchemaFile(folder, QStringLiteral("domains-string.txt"), errors), decl);
    // Exceptions can name a domain from any of the four lists only after all of them are read.
    readExceptions(SchemaFile(folder, QStringLiteral("domains-exceptions.txt"), errors), decl);
    // Codes need the numeric domains and the counts that readNumerics collected.
    readCodes(SchemaFile(folder, QStringLiteral("codes.txt"), errors), decl, codeCounts);
    // Tables last: their texts are expanded from the completed domains.
    readTables(folder, errors, decl);
    // Relations are checked against the columns of the tables read just before.
    readRelations(SchemaFile(folder, QStringLiteral("relations.txt"), errors), decl);
    return decl;
}

const ClinicalDeclarations& clinicalDeclarations()
{
    // A function-local static is initialized once, even when several threads call at the same
    // time. If the lambda throws, initialization is not complete, and the next call tries again.
    static const ClinicalDeclarations decl = [] {
        QStringList errors;
        ClinicalDeclarations read = readDeclarations(errors);
        // Any error at all rejects the whole schema, including errors on lines that were still
        // kept in the declarations.
        if (!errors.isEmpty())
            throw tenrod::Error(QStringLiteral("The clinical schema declarations are damaged:\n") +
                                errors.join(u'\n'));
        return read;
    }();
    return decl;
}

} // namespace clinical

} // namespace tenrod
