// Reading the dataset files into the dataset declarations.
#include "clinical/datasetdecl.h"

#include "app/errors.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace tenrod {

namespace clinical {

// --- look-ups ---------------------------------------------------------------------------

bool DatasetFieldDecl::isNumeric() const
{
    // Only small int, integer and float count as numeric, and footer and range notes are accepted
    // only on these classes.
    return fieldClass == FieldClass::DomainSmallintField ||
           fieldClass == FieldClass::DomainIntegerField ||
           fieldClass == FieldClass::DomainFloatField;
}

const DatasetFieldDecl* DatasetDecl::field(const QString& fieldName) const
{
    // Field names are compared case-insensitively, unlike dataset names, which must match exactly.
    for (const DatasetFieldDecl& f : fields)
        if (f.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const DatasetDecl* DatasetDeclarations::dataset(const QString& name) const
{
    // Case-sensitive match; with duplicate names the first one declared wins.
    for (const DatasetDecl& d : datasets)
        if (d.name == name)
            return &d;
    return nullptr;
}

const DatasourceDecl* DatasetDeclarations::datasource(const QString& name) const
{
    for (const DatasourceDecl& d : datasources)
        if (d.name == name)
            return &d;
    return nullptr;
}

// The master is found in two steps: masterSource names a datasource, and that datasource names the
// master dataset. The result is null if either name is unknown.
const DatasetDecl* DatasetDeclarations::master(const DatasetDecl& detail) const
{
    if (detail.masterSource.isEmpty())
        return nullptr;
    const DatasourceDecl* source = datasource(detail.masterSource);
    return source ? dataset(source->dataset) : nullptr;
}

// Collects the datasets whose master is this exact object, compared by address, in declaration
// order.
QList<const DatasetDecl*> DatasetDeclarations::details(const DatasetDecl& masterDataset) const
{
    QList<const DatasetDecl*> result;
    for (const DatasetDecl& d : datasets)
        if (master(d) == &masterDataset)
            result.append(&d);
    return result;
}

// --- file reading ----------------------------------------------------------------------

namespace {

// A cell reading exactly "(none)" stands for an empty value.
const QString None = QStringLiteral("(none)");
// The em dash marks an empty master-link or handler cell.
const QString Dash = QStringLiteral("\u2014");
// The lists of result fields that lookups show; a lookup's result index points into one of these
// lists.
const QString CodeListResultFields = QStringLiteral("FdnValue;FdsLookupShort;FdsLookup");
const QString PatientResultFields = QStringLiteral("FdsId;FdsIdOther");

// A line split into cells, kept with its line number so errors can point back to the file.
struct Line
{
    int number = 0;
    QStringList cells; // trimmed
};

// A line kept unsplit until a reader says how many cells it needs.
struct RawLine
{
    int number = 0;
    QString text;
};

// Sections with the same header may repeat; rows() reads all of them.
struct Section
{
    QString header; // text between the brackets; empty before the first header
    QList<RawLine> lines;
};

// One dataset file: comment lines ("#") and blank lines are skipped, "[...]" lines open
// sections, the other lines are split at "|" into the number of cells the reader asks
// for, the last cell taking the rest of the line.
class DatasetFile
{
public:
    // When the file cannot be opened, a single error is recorded and no sections exist, so every
    // rows() call returns nothing.
    DatasetFile(const QString& folder, const QString& name, QStringList& errors)
        : m_name(name), m_errors(errors)
    {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) {
            errors.append(name + QStringLiteral(": cannot be read"));
            return;
        }
        // An unnamed first section collects the lines that come before any header; calling rows()
        // with no header reads it.
        m_sections.append(Section{});
        int number = 0;
        for (QString raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
            ++number;
            // The split is on "\n" only, so a trailing "\r" from a CRLF line end is removed here.
            if (raw.endsWith(u'\r'))
                raw.chop(1);
            const QString trimmed = raw.trimmed();
            // Only whole-line comments are skipped; a "#" later in a line stays part of its text.
            if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
                continue;
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                // The header is everything inside the brackets, untrimmed, so "[ fields ]" gives "
                // fields " and does not match a request for "fields".
                m_sections.append(Section{trimmed.mid(1, trimmed.size() - 2), {}});
                continue;
            }
            m_sections.last().lines.append(RawLine{number, raw});
        }
    }

    // The lines of the section named `header`, each split into `count` cells; a line
    // with fewer cells is reported and left out.
    QList<Line> rows(int count, const QString& header = QString()) const
    {
        QList<Line> result;
        // Every section carrying the requested header is read, in file order.
        for (const Section& s : m_sections) {
            if (s.header != header)
                continue;
            for (const RawLine& raw : s.lines) {
                const QStringList parts = raw.text.split(u'|');
                if (parts.size() < count) {
                    error(
                        raw.number,
                        QStringLiteral("%1 cells expected, %2 found").arg(count).arg(parts.size()));
                    continue;
                }
                Line line{raw.number, {}};
                for (int i = 0; i < count - 1; ++i)
                    line.cells.append(parts[i].trimmed());
                // Cells beyond count-1 are joined back with "|", so the last cell may contain
                // bars. For example, with count 2, "QrA | SELECT a|b" gives "QrA" and "SELECT
                // a|b".
                line.cells.append(parts.mid(count - 1).join(u'|').trimmed());
                result.append(line);
            }
        }
        return result;
    }

    void error(int line, const QString& problem) const
    {
        m_errors.append(QStringLiteral("%1:%2: %3").arg(m_name).arg(line).arg(problem));
    }

private:
    QString m_name;
    // Refers to the caller's list, so this object must not outlive that list.
    QStringList& m_errors;
    QList<Section> m_sections;
};

// A mutable lookup used while the declarations are still being filled in.
DatasetDecl* findDataset(DatasetDeclarations& decl, const QString& name)
{
    for (DatasetDecl& d : decl.datasets)
        if (d.name == name)
            return &d;
    return nullptr;
}

DatasetFieldDecl* findField(DatasetDeclarations& decl, const QString& dataset, const QString& field)
{
    if (DatasetDecl* d = findDataset(decl, dataset))
        for (DatasetFieldDecl& f : d->fields)
            if (f.fieldName.compare(field, Qt::CaseInsensitive) == 0)
                return &f;
    return nullptr;
}

QString orEmpty(const QString& cell)
{
    return cell == None ? QString() : cell;
}

std::optional<int> integer(const QString& text)
{
    // toInt accepts only text that is entirely an integer; anything else gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "Patient / PT" into the alias and its dBase code; "(none)" gives two empty texts.
bool readAlias(const QString& cell, DatasetDecl& dataset)
{
    if (cell == None)
        return true;
    // The separator is " / " with its spaces, so "Patient/PT" written without them is rejected.
    const QStringList parts = cell.split(QStringLiteral(" / "));
    // Both parts must be non-empty. A "(none)" cell has already returned true above and leaves
    // alias and aliasDBase as they were.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    dataset.alias = parts[0];
    dataset.aliasDBase = parts[1];
    return true;
}

void setLabels(DatasetDecl& dataset, const QString& text)
{
    // One text fills all five edit and insert labels.
    dataset.labelEditBtn = text;
    dataset.labelEditPageForm = text;
    dataset.labelEditPageList = text;
    dataset.labelInsertBtn = text;
    dataset.labelInsertPageForm = text;
}

// The ":Name" parameters of an SQL text, in order of first use; quoted texts are skipped.
QList<DatasetParamDecl> sqlParams(const QString& sql)
{
    QList<DatasetParamDecl> params;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Inside quotes nothing counts until the same quote character closes it, so ':x' written
        // inside quotes is not taken as a parameter.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        // A parameter is ":" followed by a letter; "::", ": " and ":1" are all skipped.
        if (c != u':' || i + 1 >= sql.size() || !sql[i + 1].isLetter())
            continue;
        qsizetype end = i + 1;
        // The name runs over letters, digits and underscores. For example, "a=:Px_1 OR b=:Px_1"
        // yields a single parameter named Px_1.
        while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == u'_'))
            ++end;
        const QString name = sql.mid(i + 1, end - i - 1);
        bool known = false;
        for (const DatasetParamDecl& p : params)
            known = known || p.name == name;
        // Every parameter is declared Integer. A name already seen is not added again, so each
        // name appears once, at its first position.
        if (!known)
            params.append(DatasetParamDecl{name, FieldType::Integer});
        // Moves to the name's last character, so the loop's increment resumes right after the
        // name.
        i = end - 1;
    }
    return params;
}

// Options every dataset declares: all but qoAutoLabel, so that the stored labels stay.
DatasetOptions commonOptions()
{
    return DatasetOption::AllowEdit | DatasetOption::AllowInsert | DatasetOption::AllowDelete |
           DatasetOption::AutoActive | DatasetOption::AutoRefresh | DatasetOption::ConfirmEdit |
           DatasetOption::ConfirmDelete | DatasetOption::ConfirmInsert;
}

// A new drug line is saved without asking.
const QSet<QString> WithoutConfirmInsert = {QStringLiteral("QrFollowUpDrug"),
                                            QStringLiteral("QrFollowUpDrugs")};

void setCommonDeclarations(DatasetDecl& dataset)
{
    dataset.options = commonOptions();
    // For the two drug datasets named above, ConfirmInsert is removed from the common options.
    if (WithoutConfirmInsert.contains(dataset.name))
        dataset.options &= ~DatasetOptions(DatasetOption::ConfirmInsert);
    // Every dataset gets the same names for its reference, creation and modification fields.
    dataset.autoField.recordReference = QStringLiteral("FdxReference");
    dataset.autoField.recordDateCreated = QStringLiteral("FddCreated");
    dataset.autoField.recordDateModified = QStringLiteral("FddModified");
}

// --- datasets -------------------------------------------------------------------------

void readDatasets(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    // Each row of datasets.txt has six cells: name, role, live, alias, master link and handlers.
    const DatasetFile file(folder, QStringLiteral("datasets.txt"), errors);
    // A master link "DsX, FdxY" gives the master datasource and the detail's key field, and the
    // master side is always FdxReference.
    static const QRegularExpression master(QStringLiteral("^(Ds\\w+), (Fdx\\w+)$"));
    static const QRegularExpression handler(QStringLiteral("^(AfterOpen|BeforePost) (\\w+)$"));
    for (const Line& line : file.rows(6)) {
        DatasetDecl d;
        d.name = line.cells[0];
        d.role = line.cells[1];
        setCommonDeclarations(d);
        // Any value other than "yes" or "no" is reported, and requestLive keeps its default.
        if (line.cells[2] == u"yes")
            d.requestLive = true;
        else if (line.cells[2] != u"no")
            file.error(line.number, QStringLiteral("Live must be yes or no"));
        if (!readAlias(line.cells[3], d))
            file.error(line.number, QStringLiteral("bad alias \"%1\"").arg(line.cells[3]));
        const QString& link = line.cells[4];
        // A link that neither matches the pattern nor starts with the em dash is reported, and the
        // dataset keeps no master.
        if (const auto m = master.match(link); m.hasMatch()) {
            d.masterSource = m.captured(1);
            d.fieldNameDetail = m.captured(2);
            d.fieldMaster = QStringLiteral("FdxReference");
        } else if (!link.startsWith(Dash)) {
            file.error(line.number, QStringLiteral("bad master link \"%1\"").arg(link));
        }
        if (line.cells[5] != Dash) {
            // Handlers are separated by ";". Each must be "AfterOpen X" or "BeforePost X", and a
            // second handler of the same kind replaces the first.
            for (const QString& part : line.cells[5].split(u';')) {
                const auto m = handler.match(part.trimmed());
                if (!m.hasMatch())
                    file.error(line.number, QStringLiteral("bad handler \"%1\"").arg(part));
                else if (m.captured(1) == u"AfterOpen")
                    d.afterOpen = m.captured(2);
                else
                    d.beforePost = m.captured(2);
            }
        }
        // The first declaration of a name wins; a later duplicate is reported and dropped.
        if (decl.dataset(d.name))
            file.error(line.number, QStringLiteral("dataset %1 declared twice").arg(d.name));
        else
            decl.datasets.append(d);
    }
}

void readSql(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    const DatasetFile file(folder, QStringLiteral("sql.txt"), errors);
    QSet<QString> seen;
    // Two cells per row; the SQL cell may contain "|".
    for (const Line& line : file.rows(2)) {
        DatasetDecl* d = findDataset(decl, line.cells[0]);
        // Each dataset takes SQL once. A row for an unknown or already-seen dataset is reported
        // and skipped.
        if (!d || seen.contains(d->name)) {
            file.error(line.number,
                       QStringLiteral("unknown or repeated dataset %1").arg(line.cells[0]));
            continue;
        }
        seen.insert(d->name);
        d->sql = line.cells[1];
        d->params = sqlParams(d->sql);
    }
    // Every dataset from datasets.txt must have SQL. Code lists are read later, so they are not in
    // the list yet and are not checked here.
    for (const DatasetDecl& d : decl.datasets)
        if (!seen.contains(d.name))
            file.error(0, QStringLiteral("no SQL for %1").arg(d.name));
}

void readMainTexts(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    const DatasetFile file(folder, QStringLiteral("main-texts.txt"), errors);
    for (const Line& line : file.rows(3)) {
        DatasetDecl* d = findDataset(decl, line.cells[0]);
        if (!d) {
            file.error(line.number, QStringLiteral("unknown dataset %1").arg(line.cells[0]));
            continue;
        }
        setLabels(*d, line.cells[1]);
        // These datasets take one user parameter, PxPatient, of string type; the third cell gives
        // its template.
        d->paramsType = ParamsType::ptUsers;
        d->paramsUsers = {DatasetParamDecl{QStringLiteral("PxPatient"), FieldType::String}};
        d->paramTemplate = line.cells[2];
    }
}

void readCodeLists(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    const DatasetFile file(folder, QStringLiteral("code-lists.txt"), errors);
    // Each row of code-lists.txt has six cells: name, group, alias, labels, datasource and
    // optional SQL.
    for (const Line& line : file.rows(6)) {
        DatasetDecl d;
        d.name = line.cells[0];
        d.role = QStringLiteral("code list of the group %1").arg(line.cells[1]);
        d.requestLive = true;
        d.isCodeList = true;
        setCommonDeclarations(d);
        d.categorie = line.cells[1];
        // A code list needs a non-empty alias, so "(none)" is reported as a bad alias.
        if (!readAlias(line.cells[2], d) || d.alias.isEmpty())
            file.error(line.number, QStringLiteral("bad alias \"%1\"").arg(line.cells[2]));
        setLabels(d, line.cells[3]);
        // An empty SQL cell selects the group's rows from TbReference. For group "Drug", that is
        // SELECT * FROM TbReference WHERE FdsGroup="Drug".
        d.sql =
            line.cells[5].isEmpty()
                ? QStringLiteral("SELECT * FROM TbReference WHERE FdsGroup=\"%1\"").arg(d.categorie)
                : line.cells[5];
        d.params = sqlParams(d.sql);
        // For code lists, the auto fields are mapped to the column names of the reference table.
        AutoFieldDecl& a = d.autoField;
        a.categorie = QStringLiteral("FdsGroup");
        a.lookup = QStringLiteral("FdsLookup");
        a.lookupShort = QStringLiteral("FdsLookupShort");
        a.recordIsDefault = QStringLiteral("FdbDefault");
        a.recordIsDeletable = QStringLiteral("FdbDeletable");
        a.recordIsEditable = QStringLiteral("FdbEditable");
        a.value = QStringLiteral("FdnValue");
        // The duplicate check comes after the dataset is built; a duplicate adds neither a dataset
        // nor a datasource.
        if (decl.dataset(d.name)) {
            file.error(line.number, QStringLiteral("dataset %1 declared twice").arg(d.name));
            continue;
        }
        decl.datasets.append(d);
        // Each code list brings its own datasource, named by the fifth cell.
        decl.datasources.append(DatasourceDecl{line.cells[4], d.name});
    }
}

void readDatasources(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    const DatasetFile file(folder, QStringLiteral("datasources.txt"), errors);
    QList<DatasourceDecl> main;
    for (const Line& line : file.rows(2)) {
        // A datasource that names an unknown dataset is reported but still added.
        if (!decl.dataset(line.cells[1]))
            file.error(line.number, QStringLiteral("unknown dataset %1").arg(line.cells[1]));
        main.append(DatasourceDecl{line.cells[0], line.cells[1]});
    }
    // The datasources from this file are placed before those added by the code lists.
    decl.datasources = main + decl.datasources;
    QSet<QString> names;
    for (const DatasourceDecl& s : decl.datasources) {
        if (names.contains(s.name))
            file.error(0, QStringLiteral("datasource %1 declared twice").arg(s.name));
        names.insert(s.name);
    }
}

// --- fields ---------------------------------------------------------------------------

std::optional<FieldClass> fieldClass(const QString& cell)
{
    static const QHash<QString, FieldClass> classes = {
        {QStringLiteral("string"), FieldClass::DomainStringField},
        {QStringLiteral("small int"), FieldClass::DomainSmallintField},
        {QStringLiteral("integer"), FieldClass::DomainIntegerField},
        {QStringLiteral("float"), FieldClass::DomainFloatField},
        {QStringLiteral("date"), FieldClass::DomainDateTimeField},
        {QStringLiteral("yes/no"), FieldClass::DomainBooleanField},
        {QStringLiteral("memo"), FieldClass::DomainMemoField},
    };
    // Classes are matched exactly and case-sensitively, so "Integer" is unknown.
    const auto it = classes.find(cell);
    return it == classes.end() ? std::nullopt : std::optional<FieldClass>(*it);
}

// What every field of a class takes unless its notes say otherwise.
void setClassDefaults(DatasetFieldDecl& f)
{
    // These defaults are set before the notes are applied, so a note such as "size 40" or
    // "left-aligned" overrides them.
    switch (f.fieldClass) {
    case FieldClass::DomainStringField:
    case FieldClass::DomainMemoField:
        f.size = 25;
        f.alignment = Alignment::Left;
        break;
    case FieldClass::DomainSmallintField:
    case FieldClass::DomainIntegerField:
        f.displayFormat = QStringLiteral("#,##0");
        f.alignment = Alignment::Right;
        break;
    case FieldClass::DomainFloatField:
        f.alignment = Alignment::Right;
        break;
    case FieldClass::DomainDateTimeField:
        f.displayFormat = QStringLiteral("dd/mm/yyyy");
        f.alignment = Alignment::Right;
        f.saveTime = false;
        break;
    case FieldClass::DomainBooleanField:
        f.displayValues = QStringLiteral("Yes;No");
        f.alignment = Alignment::Center;
        break;
    }
}

// Splits the notes cell at ";" outside double quotes.
QStringList splitNotes(const QString& cell)
{
    QStringList notes;
    QString current;
    bool quoted = false;
    // A double quote toggles quoting and is kept in the note, which lets the format pattern see
    // it. For example, `format "0;0"; required` gives `format "0;0"` and `required`.
    for (const QChar c : cell) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u';' && !quoted) {
            notes.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    // An empty cell gives no notes. A trailing ";" after other notes adds an empty note, which
    // applyNote then reports as unknown.
    if (!current.trimmed().isEmpty() || !notes.isEmpty())
        notes.append(current.trimmed());
    return notes;
}

void setLookup(DatasetFieldDecl& f, const QString& key, const QString& dataset,
               const QString& result, const QString& list, int index)
{
    // Every lookup matches on FdxReference in the lookup dataset and is not cached.
    f.fieldKind = FieldKind::fkLookup;
    f.keyFields = key;
    f.lookupDataset = dataset;
    f.lookupKeyFields = QStringLiteral("FdxReference");
    f.lookupResultField = result;
    f.lookupResultFields = list;
    f.lookupResultIndex = index;
    f.lookupCache = false;
}

// Applies one note to a field; returns a problem, or an empty text.
QString applyNote(DatasetFieldDecl& f, const QString& note)
{
    static const QRegularExpression footer(
        QStringLiteral("^footer (ccNone|ccAvg|ccSum|ccMin|ccMax)$"));
    static const QRegularExpression number(QStringLiteral("^(width|size|precision) (\\d+)$"));
    static const QRegularExpression range(QStringLiteral("^range (-?\\d+)\u2013(-?\\d+)$"));
    static const QRegularExpression format(QStringLiteral("^format \"([^\"]*)\"$"));
    static const QRegularExpression change(QStringLiteral("^on change: (\\w+)$"));
    static const QRegularExpression codeLookup(
        QStringLiteral("^code lookup \\((short|long)\\) of (\\w+) in (\\w+)$"));
    static const QRegularExpression patientLookup(
        QStringLiteral("^patient lookup \\((number|other ID)\\) of (\\w+)$"));
    static const QRegularExpression lookup(
        QStringLiteral("^lookup of (\\w+) in (\\w+) giving (\\w+), list \"([^\"]*)\" (only|shown "
                       "at index (\\d+))$"));

    const bool string = f.fieldClass == FieldClass::DomainStringField;
    QRegularExpressionMatch m;
    // Flag notes must match their text exactly, with no extra words.
    if (note == u"hidden") {
        f.visible = false;
    } else if (note == u"no grid column") {
        f.columnVisible = false;
    } else if (note == u"required") {
        f.required = true;
    } else if (note == u"read-only") {
        f.readOnly = true;
    } else if (note == u"left-aligned") {
        f.alignment = Alignment::Left;
    } else if (note == u"centred") {
        f.alignment = Alignment::Center;
    } else if ((m = footer.match(note)).hasMatch()) {
        if (!f.isNumeric())
            return QStringLiteral("footer on a field that is not numeric");
        // After the footer pattern has matched, every captured name is one of these keys.
        static const QHash<QString, ColumnCalc> calcs = {
            {QStringLiteral("ccNone"), ColumnCalc::None},
            {QStringLiteral("ccAvg"), ColumnCalc::Avg},
            {QStringLiteral("ccSum"), ColumnCalc::Sum},
            {QStringLiteral("ccMin"), ColumnCalc::Min},
            {QStringLiteral("ccMax"), ColumnCalc::Max}};
        f.columnCalc = calcs.value(m.captured(1));
    } else if ((m = number.match(note)).hasMatch()) {
        const int value = m.captured(2).toInt();
        if (m.captured(1) == u"width") {
            f.columnWidth = value;
        } else if (m.captured(1) == u"size") {
            // A size is accepted on string and memo fields only.
            if (!string && f.fieldClass != FieldClass::DomainMemoField)
                return QStringLiteral("size on a field that is not a text");
            f.size = value;
        } else {
            // A precision is accepted on float fields only.
            if (f.fieldClass != FieldClass::DomainFloatField)
                return QStringLiteral("precision on a field that is not a float");
            f.precision = value;
        }
    } else if ((m = range.match(note)).hasMatch()) {
        if (!f.isNumeric())
            return QStringLiteral("range on a field that is not numeric");
        // The bounds are separated by an en dash, so "range -5–120" gives a minimum of -5 and a
        // maximum of 120.
        f.minValue = m.captured(1).toInt();
        f.maxValue = m.captured(2).toInt();
    } else if ((m = format.match(note)).hasMatch()) {
        f.displayFormat = m.captured(1);
    } else if ((m = change.match(note)).hasMatch()) {
        f.onChange = m.captured(1);
    } else if ((m = codeLookup.match(note)).hasMatch()) {
        // A short lookup shows FdsLookupShort, index 1 of the code-list result fields; a long one
        // shows FdsLookup, index 2.
        const bool isShort = m.captured(1) == u"short";
        setLookup(f, m.captured(2), m.captured(3),
                  isShort ? QStringLiteral("FdsLookupShort") : QStringLiteral("FdsLookup"),
                  CodeListResultFields, isShort ? 1 : 2);
    } else if ((m = patientLookup.match(note)).hasMatch()) {
        // Patient lookups read QrPatient and are sorted: "number" shows FdsId at index 0, and
        // "other ID" shows FdsIdOther at index 1.
        const bool isNumber = m.captured(1) == u"number";
        setLookup(f, m.captured(2), QStringLiteral("QrPatient"),
                  isNumber ? QStringLiteral("FdsId") : QStringLiteral("FdsIdOther"),
                  PatientResultFields, isNumber ? 0 : 1);
        f.lookupSorted = true;
    } else if ((m = lookup.match(note)).hasMatch()) {
        const QStringList list = m.captured(4).split(u';');
        // "only" takes the result field's own position in the list, and "shown at index n" takes
        // n. For example, list "A;B;C" giving B with "only" gives index 1.
        const int index =
            m.captured(6).isEmpty() ? int(list.indexOf(m.captured(3))) : m.captured(6).toInt();
        if (index < 0 || index >= list.size())
            return QStringLiteral("lookup index outside its list");
        setLookup(f, m.captured(1), m.captured(2), m.captured(3), m.captured(4), index);
    } else {
        return QStringLiteral("unknown note \"%1\"").arg(note);
    }
    // This check runs after the lookup has been set, so a non-string field keeps the lookup
    // settings even though the note is reported.
    if (f.isLookup() && !string)
        return QStringLiteral("lookup on a field that is not a string");
    return {};
}

// One field row; a row numbered "36–45" over "FdsVar1…FdsVar10" gives ten fields.
QList<DatasetFieldDecl> readFieldRow(const DatasetFile& file, const Line& line)
{
    static const QRegularExpression span(QStringLiteral("^(\\d+)\u2013(\\d+)$"));
    static const QRegularExpression names(QStringLiteral("^([A-Za-z]+)(\\d+)\u2026\\1(\\d+)$"));
    static const QString numbered = QStringLiteral(" and the number");

    DatasetFieldDecl f;
    const std::optional<FieldClass> cls = fieldClass(line.cells[2]);
    if (!cls) {
        file.error(line.number, QStringLiteral("unknown class \"%1\"").arg(line.cells[2]));
        return {};
    }
    f.fieldClass = *cls;
    setClassDefaults(f);
    f.fieldName = line.cells[1];
    f.displayLabel = line.cells[3];
    f.nameDomain = orEmpty(line.cells[4]);
    f.fieldNameDBase = orEmpty(line.cells[5]);
    // Each problem is reported with the field name in front, and the remaining notes are still
    // applied.
    for (const QString& note : splitNotes(line.cells[6])) {
        const QString problem = applyNote(f, note);
        if (!problem.isEmpty())
            file.error(line.number, f.fieldName + QStringLiteral(": ") + problem);
    }

    // In a numbered row, the span and the name range must cover the same count, and both label and
    // dBase name must end with " and the number". For "36–45" over "FdsVar1…FdsVar10", 10−1 equals
    // 45−36, giving FdsVar1 numbered 36 through FdsVar10 numbered 45.
    if (const auto s = span.match(line.cells[0]); s.hasMatch()) {
        const auto n = names.match(f.fieldName);
        const int first = s.captured(1).toInt();
        const int last = s.captured(2).toInt();
        if (!n.hasMatch() || n.captured(3).toInt() - n.captured(2).toInt() != last - first ||
            !f.displayLabel.endsWith(numbered) || !f.fieldNameDBase.endsWith(numbered)) {
            file.error(line.number, QStringLiteral("bad numbered row"));
            return {};
        }
        // The suffix is removed and the index is appended with no space, so "Var and the number"
        // becomes "Var1", "Var2" and so on.
        const QString label = f.displayLabel.chopped(numbered.size());
        const QString dbase = f.fieldNameDBase.chopped(numbered.size());
        QList<DatasetFieldDecl> fields;
        // k follows the numbers in the names, while pos follows the field numbering.
        for (int k = n.captured(2).toInt(), pos = first; pos <= last; ++k, ++pos) {
            DatasetFieldDecl g = f;
            g.number = pos;
            g.fieldName = n.captured(1) + QString::number(k);
            g.displayLabel = label + QString::number(k);
            g.fieldNameDBase = dbase + QString::number(k);
            fields.append(g);
        }
        return fields;
    }
    const std::optional<int> number = integer(line.cells[0]);
    if (!number) {
        file.error(line.number, QStringLiteral("bad field number \"%1\"").arg(line.cells[0]));
        return {};
    }
    f.number = *number;
    return {f};
}

// Appends fields to a dataset, checking that the numbers run on and names are unique.
void appendFields(const DatasetFile& file, const Line& line, DatasetDecl& d,
                  const QList<DatasetFieldDecl>& fields)
{
    for (const DatasetFieldDecl& f : fields) {
        // Numbers must run 1, 2, 3 and so on. A wrong number is reported, but the field is still
        // added and renumbered to its actual position, so later fields are checked against the
        // true count.
        if (f.number != d.fields.size() + 1)
            file.error(line.number, QStringLiteral("field %1 numbered %2, %3 expected")
                                        .arg(f.fieldName)
                                        .arg(f.number)
                                        .arg(d.fields.size() + 1));
        // A duplicate name is reported but still appended.
        if (d.field(f.fieldName))
            file.error(line.number, QStringLiteral("field %1 declared twice").arg(f.fieldName));
        d.fields.append(f);
        d.fields.last().number = int(d.fields.size());
    }
}

void readDatasetFields(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    for (DatasetDecl& d : decl.datasets) {
        // Code lists take their fields from code-list.txt instead.
        if (d.isCodeList)
            continue;
        const QString name = QStringLiteral("fields/%1.txt").arg(d.name);
        // A dataset without a field file declares no field objects.
        if (!QFile::exists(folder + u'/' + name))
            continue;
        const DatasetFile file(folder, name, errors);
        // Seven cells per row: number, name, class, label, domain, dBase name and notes.
        for (const Line& line : file.rows(7))
            appendFields(file, line, d, readFieldRow(file, line));
    }
}

void readCodeListFields(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    static const QString aliasSuffix = QStringLiteral(" and AliasDBase");
    const DatasetFile file(folder, QStringLiteral("fields/code-list.txt"), errors);
    // Templates are keyed by row number. A repeated number is reported, and the later row replaces
    // the earlier one.
    QHash<int, DatasetFieldDecl> templates;
    for (const Line& line : file.rows(7, QStringLiteral("fields"))) {
        for (const DatasetFieldDecl& f : readFieldRow(file, line)) {
            if (templates.contains(f.number))
                file.error(line.number, QStringLiteral("row %1 declared twice").arg(f.number));
            templates.insert(f.number, f);
        }
    }
    QSet<QString> laidOut;
    // Each layout row names the code list, the alias text and the template row numbers, separated
    // by spaces.
    for (const Line& line : file.rows(3, QStringLiteral("layout"))) {
        DatasetDecl* d = findDataset(decl, line.cells[0]);
        if (!d || !d->isCodeList || laidOut.contains(d->name)) {
            file.error(line.number,
                       QStringLiteral("unknown or repeated code list %1").arg(line.cells[0]));
            continue;
        }
        laidOut.insert(d->name);
        for (const QString& item : line.cells[2].split(u' ', Qt::SkipEmptyParts)) {
            const std::optional<int> row = integer(item);
            if (!row || !templates.contains(*row)) {
                file.error(line.number, QStringLiteral("unknown row \"%1\"").arg(item));
                continue;
            }
            DatasetFieldDecl f = templates.value(*row);
            // A dBase name ending in " and AliasDBase" has that suffix replaced by the layout's
            // second cell.
            if (f.fieldNameDBase.endsWith(aliasSuffix))
                f.fieldNameDBase = f.fieldNameDBase.chopped(aliasSuffix.size()) + line.cells[1];
            // Renumbered to the next position, so the numbering check in appendFields passes for
            // each template.
            f.number = int(d->fields.size()) + 1;
            appendFields(file, line, *d, {f});
        }
    }
    for (const DatasetDecl& d : decl.datasets)
        if (d.isCodeList && !laidOut.contains(d.name))
            file.error(0, QStringLiteral("no fields for %1").arg(d.name));
}

void applyHints(DatasetDeclarations& decl, const QString& folder,
                const DomainHintLookup& domainHint, QStringList& errors)
{
    // Domain hints are applied first, and field-hints.txt then overrides the fields it lists.
    // Without a domainHint function, domain hints are skipped.
    if (domainHint) {
        for (DatasetDecl& d : decl.datasets) {
            for (DatasetFieldDecl& f : d.fields) {
                if (f.nameDomain.isEmpty())
                    continue;
                // An unknown domain is reported as dataset.field with no file or line number.
                if (const std::optional<QString> hint = domainHint(f.nameDomain))
                    f.hint = *hint;
                else
                    errors.append(QStringLiteral("%1.%2: unknown domain \"%3\"")
                                      .arg(d.name, f.fieldName, f.nameDomain));
            }
        }
    }
    const DatasetFile file(folder, QStringLiteral("field-hints.txt"), errors);
    for (const Line& line : file.rows(3)) {
        if (DatasetFieldDecl* f = findField(decl, line.cells[0], line.cells[1]))
            f->hint = line.cells[2];
        else
            file.error(line.number,
                       QStringLiteral("unknown field %1.%2").arg(line.cells[0], line.cells[1]));
    }
}

void applyDateDescriptions(DatasetDeclarations& decl, const QString& folder, QStringList& errors)
{
    // Every date field first gets descriptions made from its label. The stamps section and then
    // the fields section override these, in that order.
    for (DatasetDecl& d : decl.datasets) {
        for (DatasetFieldDecl& f : d.fields) {
            if (f.fieldClass != FieldClass::DomainDateTimeField)
                continue;
            f.descriptionShort = f.displayLabel;
            f.description = QStringLiteral("Field ") + f.displayLabel;
        }
    }
    const DatasetFile file(folder, QStringLiteral("date-descriptions.txt"), errors);
    // For a stamps row, FddCreated gets " Created" and FddModified gets " Modified". "Visit" gives
    // the short text "Visit Created" and the long text "Field Visit Created".
    for (const Line& line : file.rows(2, QStringLiteral("stamps"))) {
        DatasetDecl* d = findDataset(decl, line.cells[0]);
        if (!d) {
            file.error(line.number, QStringLiteral("unknown dataset %1").arg(line.cells[0]));
            continue;
        }
        bool found = false;
        for (DatasetFieldDecl& f : d->fields) {
            const QString suffix = f.fieldName == u"FddCreated"    ? QStringLiteral(" Created")
                                   : f.fieldName == u"FddModified" ? QStringLiteral(" Modified")
                                                                   : QString();
            if (suffix.isEmpty() || f.fieldClass != FieldClass::DomainDateTimeField)
                continue;
            found = true;
            f.descriptionShort = line.cells[1] + suffix;
            f.description = QStringLiteral("Field ") + f.descriptionShort;
        }
        if (!found)
            file.error(line.number, QStringLiteral("%1 has no stamp fields").arg(d->name));
    }
    for (const Line& line : file.rows(4, QStringLiteral("fields"))) {
        QList<DatasetFieldDecl> none;
        DatasetDecl* d = findDataset(decl, line.cells[0]);
        bool found = false;
        // An unknown dataset loops over an empty list, so it is reported as having no such date
        // field. A field cell of "*" matches every date field, and "(none)" empties a description.
        for (DatasetFieldDecl& f : d ? d->fields : none) {
            if (f.fieldClass != FieldClass::DomainDateTimeField ||
                (line.cells[1] != u"*" &&
                 f.fieldName.compare(line.cells[1], Qt::CaseInsensitive) != 0))
                continue;
            found = true;
            f.descriptionShort = orEmpty(line.cells[2]);
            f.description = orEmpty(line.cells[3]);
        }
        if (!found)
            file.error(line.number,
                       QStringLiteral("no date field %1.%2").arg(line.cells[0], line.cells[1]));
    }
}

// Names that must resolve: master datasources, lookup datasets, their key and result
// fields.
void checkReferences(const DatasetDeclarations& decl, QStringList& errors)
{
    for (const DatasetDecl& d : decl.datasets) {
        // A masterSource must lead through a datasource to a dataset.
        if (!d.masterSource.isEmpty() && !decl.master(d))
            errors.append(
                QStringLiteral("%1: unknown master datasource %2").arg(d.name, d.masterSource));
        for (const DatasetFieldDecl& f : d.fields) {
            if (!f.isLookup())
                continue;
            const QString where = d.name + u'.' + f.fieldName;
            const DatasetFieldDecl* key = d.field(f.keyFields);
            // The key must exist, must not itself be a lookup, and must be numbered no later than
            // the lookup field.
            if (!key || key->isLookup() || key->number > f.number)
                errors.append(where + QStringLiteral(": key field %1 is not a data field "
                                                     "declared before it")
                                          .arg(f.keyFields));
            const DatasetDecl* source = decl.dataset(f.lookupDataset);
            if (!source) {
                errors.append(where +
                              QStringLiteral(": unknown lookup dataset %1").arg(f.lookupDataset));
                continue;
            }
            // The result list, the key field and the result field must all exist in the lookup
            // dataset.
            for (const QString& name : f.lookupResultFields.split(u';') +
                                           QStringList{f.lookupKeyFields, f.lookupResultField})
                if (!source->field(name))
                    errors.append(where +
                                  QStringLiteral(": %1 has no field %2").arg(source->name, name));
        }
    }
}

} // namespace

DatasetDeclarations readDatasetDeclarations(QStringList& errors, const DomainHintLookup& domainHint,
                                            const QString& folder)
{
    // The order matters: datasets come before SQL and texts, code lists before datasources, which
    // are put in front, fields after both, then hints and date descriptions, and reference checks
    // last. Errors collect without stopping the reading.
    DatasetDeclarations decl;
    readDatasets(decl, folder, errors);
    readSql(decl, folder, errors);
    readMainTexts(decl, folder, errors);
    readCodeLists(decl, folder, errors);
    readDatasources(decl, folder, errors);
    readDatasetFields(decl, folder, errors);
    readCodeListFields(decl, folder, errors);
    applyHints(decl, folder, domainHint, errors);
    applyDateDescriptions(decl, folder, errors);
    checkReferences(decl, errors);
    return decl;
}

const DatasetDeclarations& clinicalDatasets()
{
    // Built on the first call, with hints taken from the clinical domain declarations. If any
    // error is found, it throws with all the errors; a throwing static initialiser is attempted
    // again on the next call.
    static const DatasetDeclarations decl = [] {
        const ClinicalDeclarations& domains = clinicalDeclarations();
        const DomainHintLookup hint = [&domains](const QString& name) -> std::optional<QString> {
            const DomainDecl* d = domains.findDomain(name);
            return d ? std::optional<QString>(d->hint) : std::nullopt;
        };
        QStringList errors;
        // The folder argument is left to its default.
        DatasetDeclarations result = readDatasetDeclarations(errors, hint);
        if (!errors.isEmpty())
            throw Error(QStringLiteral("The dataset declarations cannot be read:\n") +
                        errors.join(u'\n'));
        return result;
    }();
    return decl;
}

} // namespace clinical

} // namespace tenrod
