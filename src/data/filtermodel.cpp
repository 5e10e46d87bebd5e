// The filter box's conditions, their SQL, files and memory slots.
#include "data/filtermodel.h"

#include "app/errors.h"
#include "data/filtersql.h"
#include "data/querydataset.h"
#include "language/interfacelocale.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace tenrod {

using namespace filter;

namespace {

// The marker of our filter files and the version of their layout.
const QString kFormatKey = QStringLiteral("tenrodFilter");
// parseJson refuses any file whose marker value is higher than this number.
constexpr int kFormatVersion = 1;

// Fixed texts: these errors have no entry in the message catalogue.
QString unreadableText(const QString& source, const QString& reason)
{
    return QStringLiteral("The filter file \"%1\" cannot be read: %2").arg(source, reason);
}

QString unwritableText(const QString& source, const QString& reason)
{
    return QStringLiteral("The filter file \"%1\" cannot be written: %2").arg(source, reason);
}

bool isIntegral(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A number from a typed value or a text: the C notation without thousands separators
// first, then the interface language's.
std::optional<double> numberOf(const QVariant& v)
{
    // Integral values pass through double, so they are exact only up to 2^53.
    if (isIntegral(v))
        return double(v.toLongLong());
    // NaN and infinities are not numbers here.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return std::isfinite(v.toDouble()) ? std::optional(v.toDouble()) : std::nullopt;
    // Any type that is neither numeric nor text, such as a Bool or a QDate, gives no number.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString s = v.toString().trimmed();
    QLocale c = QLocale::c();
    // Group separators are refused in the C notation, so "1,234" goes on to parseInterfaceNumber.
    // "1.5" is always read as 1.5 before the interface language is tried.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = c.toDouble(s, &ok);
    if (ok)
        return std::isfinite(d) ? std::optional(d) : std::nullopt;
    return parseInterfaceNumber(s);
}

QVariant numberValue(double d)
{
    // A whole number below 1e15 in magnitude becomes a qint64, so its literal has no decimals: 3.0
    // gives 3, while 2.5 stays a double.
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QVariant(qint64(d));
    return QVariant(d);
}

std::optional<qint64> integerOf(const QVariant& v)
{
    const auto d = numberOf(v);
    // Only whole numbers below 1e15 in magnitude count: "3.0" gives 3, while "3.5" gives no value.
    if (!d || *d != std::trunc(*d) || std::fabs(*d) >= 1e15)
        return std::nullopt;
    return qint64(*d);
}

// Dates reach the SQL as #yyyy-MM-dd#, which the engine reads with a four-digit year:
// a year outside 1..9999 (Qt also reads "-4713-01-01") could be neither queried nor
// saved and read back.
QDate inWritableRange(const QDate& d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999 ? d : QDate();
}

QDate dateOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return inWritableRange(v.toDate());
    if (v.typeId() == QMetaType::QDateTime)
        return inWritableRange(v.toDateTime().date());
    if (v.typeId() != QMetaType::QString)
        return {};
    const QString s = v.toString().trimmed();
    // The formats are tried in order, and the first valid reading wins.
    for (const char* format : {"yyyy-MM-dd", "dd/MM/yyyy", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime dt = calendarFromString(s, QString::fromLatin1(format), QLocale::c());
        if (dt.isValid())
            return inWritableRange(dt.date());
    }
    return {};
}

QString joinWord(FilterJoin join)
{
    // Every join other than Or is written as "and".
    return join == FilterJoin::Or ? QStringLiteral("or") : QStringLiteral("and");
}

QJsonValue jsonOf(const QVariant& v)
{
    // A value not (or not yet) valid for its field is saved as null, which reads back as
    // a value still to fill in; as text it would make the file unreadable.
    if (!v.isValid())
        return QJsonValue::Null;
    // Normalized numbers arrive as LongLong or Double. Types not listed here, such as text, are
    // saved as their string.
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return v.toDouble();
    default:
        return v.toString();
    }
}

} // namespace

FilterModel::FilterModel(QObject* parent) : QObject(parent) {}

FilterModel::~FilterModel() = default;

// --- Fields ------------------------------------------------------------------------

void FilterModel::RefreshFilterFields(QueryDataset* dataset)
{
    // The old conditions are dropped because they may name fields that the new list no longer has.
    m_dataSet = dataset;
    m_fields = buildFilterFields(dataset);
    m_conditions.clear();
    emit fieldsChanged();
    emit conditionsChanged();
}

const FilterField* FilterModel::FindField(const QString& dataField) const
{
    // Matches case-insensitively and returns the first hit. The pointer points into m_fields and
    // stays valid only until the next RefreshFilterFields.
    for (const FilterField& f : m_fields)
        if (f.DataField.compare(dataField, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QList<const FilterTemplate*> FilterModel::TemplatesFor(const QString& dataField) const
{
    const FilterField* f = FindField(dataField);
    return f ? templatesOf(f->Category) : QList<const FilterTemplate*>();
}

void FilterModel::SplitSql(const QString& sql)
{
    // ApplyFilter builds on the head and tail stored here. While FilterSql is empty, ApplyFilter
    // does nothing and returns false.
    const SqlSplit split = splitOrderBy(sql);
    m_head = split.head;
    m_tail = split.tail;
}

void FilterModel::setFiltered(bool value)
{
    // No signal when the value is unchanged.
    if (m_filtered == value)
        return;
    m_filtered = value;
    emit conditionsChanged();
}

// --- Condition lines -------------------------------------------------------------------

FilterCondition FilterModel::normalized(const FilterCondition& condition) const
{
    // Negative levels become 0. A known field's name takes the list's spelling, and each value
    // that normalizes is stored in its typed form. Values that fail to normalize are kept as typed
    // so the line can still be edited, and IsComplete then rejects them.
    FilterCondition c = condition;
    c.Level = std::max(0, c.Level);
    if (const FilterField* f = FindField(c.Field)) {
        c.Field = f->DataField;
        for (QVariant& v : c.Values) {
            const QVariant n = NormalizeValue(*f, v);
            if (n.isValid())
                v = n;
        }
    }
    return c;
}

int FilterModel::Add(const FilterCondition& condition)
{
    m_conditions.append(normalized(condition));
    const int index = Count() - 1;
    emit conditionAdded(index);
    emit conditionsChanged();
    return index;
}

void FilterModel::setCondition(int index, const FilterCondition& condition)
{
    // index must be in 0..Count()-1.
    m_conditions[index] = normalized(condition);
    emit conditionsChanged();
}

void FilterModel::Delete(int index)
{
    // The following lines keep their levels, so one may end up several steps deeper than its new
    // neighbour.
    m_conditions.removeAt(index);
    emit conditionsChanged();
}

void FilterModel::Clear()
{
    // Clearing an already empty list emits no signal.
    if (m_conditions.isEmpty())
        return;
    m_conditions.clear();
    emit conditionsChanged();
}

void FilterModel::setConditions(const QList<FilterCondition>& conditions)
{
    m_conditions.clear();
    for (const FilterCondition& c : conditions)
        m_conditions.append(normalized(c));
    emit conditionsChanged();
}

bool FilterModel::CanIndent(int index) const
{
    // A line may go at most one level deeper than the line above it, and the first line never can.
    // If the line above is at level 1, this line can go from 1 to 2, but not from 2 to 3.
    return index > 0 && index < Count() &&
           m_conditions[index].Level <= m_conditions[index - 1].Level;
}

bool FilterModel::CanOutdent(int index) const
{
    return index >= 0 && index < Count() && m_conditions[index].Level > 0;
}

void FilterModel::Indent(int index)
{
    if (!CanIndent(index))
        return;
    ++m_conditions[index].Level;
    emit conditionsChanged();
}

void FilterModel::Outdent(int index)
{
    if (!CanOutdent(index))
        return;
    --m_conditions[index].Level;
    emit conditionsChanged();
}

bool FilterModel::IsComplete(const FilterCondition& condition) const
{
    const FilterField* f = FindField(condition.Field);
    // A condition is incomplete when its field is unknown, the field has category None, or the
    // template is unknown. It is also incomplete when it has fewer values than the template needs
    // or any of those values fails to normalize. Extra values are ignored.
    if (!f || f->Category == FilterCategory::None)
        return false;
    const FilterTemplate* t = findTemplate(f->Category, condition.Template);
    if (!t || condition.Values.size() < t->ValueCount)
        return false;
    for (int i = 0; i < t->ValueCount; ++i)
        if (!NormalizeValue(*f, condition.Values[i]).isValid())
            return false;
    return true;
}

// --- Values ----------------------------------------------------------------------------

QVariant FilterModel::NormalizeValue(const FilterField& field, const QVariant& value)
{
    // An invalid QVariant returned here means "not a value"; null input always gives one.
    if (!value.isValid() || value.isNull())
        return {};
    switch (field.Category) {
    case FilterCategory::Text:
    case FilterCategory::Memo: {
        const QString s = value.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FilterCategory::Number: {
        const auto d = numberOf(value);
        // "12" gives the qint64 12, and "1.5" gives the double 1.5.
        return d ? numberValue(*d) : QVariant();
    }
    case FilterCategory::Code: {
        // A pick-list entry ("Female=0") gives its code.
        QVariant v = value;
        // The code is taken after the last "=": "Female=0" gives "0" and then 0.
        if (v.typeId() == QMetaType::QString && v.toString().contains(u'='))
            v = v.toString().section(u'=', -1);
        const auto n = integerOf(v);
        return n ? QVariant(*n) : QVariant();
    }
    case FilterCategory::Lookup: {
        if (field.KeyIsText) {
            const QString s = value.toString();
            return s.isEmpty() ? QVariant() : QVariant(s);
        }
        const auto n = integerOf(value);
        return n ? QVariant(*n) : QVariant();
    }
    case FilterCategory::Boolean: {
        // Integral values count as true when non-zero. Texts are matched case-insensitively
        // against true/1/yes and false/0/no, and anything else gives no value.
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        if (isIntegral(value))
            return value.toLongLong() != 0;
        const QString s = value.toString().trimmed().toLower();
        if (s == u"true" || s == u"1" || s == u"yes")
            return true;
        if (s == u"false" || s == u"0" || s == u"no")
            return false;
        return {};
    }
    case FilterCategory::Date: {
        const QDate d = dateOf(value);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FilterCategory::Time: {
        if (value.typeId() == QMetaType::QTime)
            return value;
        if (value.typeId() == QMetaType::QDateTime)
            return calendarValue(value);
        const QString s = value.toString().trimmed();
        const QDateTime dt = calendarFromIso(s);
        if (dt.isValid())
            return dt;
        const QTime t = QTime::fromString(s, Qt::ISODate);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    default:
        return {};
    }
}

QString FilterModel::valueLiteral(const FilterField& field, const FilterTemplate& t,
                                  const QVariant& value) const
{
    switch (field.Category) {
    case FilterCategory::Text:
    case FilterCategory::Memo:
        // Templates whose pattern uses LIKE get their own prefix and suffix around the text. Every
        // other text template compares the plain literal.
        if (t.Pattern.contains(QLatin1String("LIKE")))
            return likeLiteral(value.toString(), t.Prefix, t.Suffix);
        return textLiteral(value.toString());
    case FilterCategory::Number:
        // The literal follows the type that NormalizeValue chose, so whole numbers are printed as
        // integers.
        return value.typeId() == QMetaType::Double ? numberLiteral(value.toDouble())
                                                   : QString::number(value.toLongLong());
    case FilterCategory::Code:
        return QString::number(value.toLongLong());
    case FilterCategory::Lookup:
        return field.KeyIsText ? textLiteral(value.toString())
                               : QString::number(value.toLongLong());
    case FilterCategory::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FilterCategory::Date:
        return dateLiteral(value.toDate());
    case FilterCategory::Time:
        if (value.typeId() == QMetaType::QTime)
            return u'#' + value.toTime().toString(QStringLiteral("HH:mm:ss")) + u'#';
        return dateTimeLiteral(calendarValue(value));
    default:
        return QString();
    }
}

QString FilterModel::valueText(const FilterField& field, const QVariant& value) const
{
    // The default locale is used for what the user reads, unlike the SQL literals.
    const QLocale locale;
    switch (field.Category) {
    case FilterCategory::Number:
        return value.typeId() == QMetaType::Double ? locale.toString(value.toDouble(), 'g', 15)
                                                   : locale.toString(value.toLongLong());
    case FilterCategory::Code:
        // A code with no label in the pick list is shown as its number.
        for (const FilterPickItem& item : field.PickList)
            if (item.Value == value.toLongLong())
                return item.Label;
        return QString::number(value.toLongLong());
    case FilterCategory::Lookup:
        // The shown field is looked up only while the lookup dataset exists and is open. A null
        // result or a std::exception falls back to showing the key itself.
        if (field.LookupDataset && field.LookupDataset->Active()) {
            try {
                const QVariant shown = field.LookupDataset->Lookup(field.LookupKeyField, {value},
                                                                   field.LookupDisplayField);
                if (shown.isValid() && !shown.isNull())
                    return shown.toString();
            } catch (const std::exception&) {
                // Shown by its key instead.
            }
        }
        return value.toString();
    case FilterCategory::Boolean: {
        // "Yes;No" shows true as "Yes". With only one text, false shows as an empty string.
        const QStringList texts =
            (field.BooleanTexts.isEmpty() ? QStringLiteral("True;False") : field.BooleanTexts)
                .split(u';');
        return value.toBool() ? texts.value(0) : texts.value(1);
    }
    case FilterCategory::Date:
        return locale.toString(value.toDate(), field.DateDisplay);
    case FilterCategory::Time:
        return value.typeId() == QMetaType::QTime ? locale.toString(value.toTime())
                                                  : locale.toString(calendarValue(value));
    default:
        return value.toString();
    }
}

// --- Text and SQL ------------------------------------------------------------------------

QString FilterModel::DisplayText(const FilterCondition& condition) const
{
    // A line without a known field is the placeholder prompt.
    const FilterField* f = FindField(condition.Field);
    if (!f)
        return boxText(QStringLiteral("SAddCondition"),
                       QStringLiteral("< Click here to add a condition >"));
    QString text = f->DisplayLabel;
    const FilterTemplate* t = findTemplate(f->Category, condition.Template);
    if (!t)
        return text;
    text += u' ' + t->PlainCaption();
    QStringList values;
    for (int i = 0; i < t->ValueCount; ++i) {
        // Missing or invalid values show as "...", so an unfinished line still reads as a
        // sentence.
        const QVariant v =
            i < condition.Values.size() ? NormalizeValue(*f, condition.Values[i]) : QVariant();
        values.append(v.isValid() ? valueText(*f, v) : QStringLiteral("..."));
    }
    const QString andWord = boxText(QStringLiteral("SAnd"), QStringLiteral("and"));
    // With two values this gives, for example, "1 and 5"; a template with no values adds nothing.
    if (!values.isEmpty())
        text += u' ' + values.join(u' ' + andWord + u' ');
    return text;
}

QDate FilterModel::Today() const
{
    // A date set in m_today replaces the current date for the date macros.
    return m_today.isValid() ? m_today : QDate::currentDate();
}

QString FilterModel::ConditionSql(const FilterCondition& condition) const
{
    // Incomplete lines give empty SQL, and WhereExpression skips them.
    if (!IsComplete(condition))
        return QString();
    // IsComplete has already found both the field and the template, so neither pointer is null
    // here.
    const FilterField& f = *FindField(condition.Field);
    const FilterTemplate& t = *findTemplate(f.Category, condition.Template);
    QHash<QString, QString> replacements;
    replacements.insert(QStringLiteral("Field"), f.SqlName());
    // A single value is named Value. Several values are named Value1, Value2 and so on.
    if (t.ValueCount == 1) {
        replacements.insert(QStringLiteral("Value"),
                            valueLiteral(f, t, NormalizeValue(f, condition.Values[0])));
    } else {
        for (int i = 0; i < t.ValueCount; ++i)
            replacements.insert(QStringLiteral("Value%1").arg(i + 1),
                                valueLiteral(f, t, NormalizeValue(f, condition.Values[i])));
    }
    const QHash<QString, QDate> macros = dateMacros(Today());
    for (auto it = macros.begin(); it != macros.end(); ++it)
        replacements.insert(it.key(), dateLiteral(it.value()));

    // One pass over the pattern, so that nothing inserted is read as a macro again.
    static const QRegularExpression macro(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QString out;
    qsizetype last = 0;
    // Only known names are replaced; any other ":Name" stays as written. For a pattern ":Field >=
    // :Value1 AND :Field <= :Value2" with values 1 and 5, the result is "[Age] >= 1 AND [Age] <=
    // 5".
    for (auto it = macro.globalMatch(t.Pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto found = replacements.constFind(m.captured(1));
        if (found == replacements.constEnd())
            continue;
        out += t.Pattern.mid(last, m.capturedStart() - last);
        out += *found;
        last = m.capturedEnd();
    }
    out += t.Pattern.mid(last);
    return out;
}

QString FilterModel::WhereExpression() const
{
    // Levels become parentheses, and each line's join links it to the line before it. Levels
    // 0,1,1,0 with joins and/or/and give "A and (B or C) and D": depth rises to 1 before B and
    // falls back to 0 before " and D". The first line's join is never written.
    QString out;
    int depth = 0;
    bool first = true;
    for (const FilterCondition& c : m_conditions) {
        const QString sql = ConditionSql(c);
        // A skipped line writes no join, so the next line's join attaches to the last line that
        // was written.
        if (sql.isEmpty())
            continue;
        if (!first) {
            for (; depth > c.Level; --depth)
                out += u')';
            out += u' ' + joinWord(c.Join) + u' ';
        }
        for (; depth < c.Level; ++depth)
            out += u'(';
        out += sql;
        first = false;
    }
    // Any parentheses still open are closed at the end.
    for (; depth > 0; --depth)
        out += u')';
    return out;
}

QString FilterModel::FilterSql() const
{
    // When unfiltered, or when no line is complete, the dataset's SQL is rebuilt unchanged from
    // the head and tail.
    const QString expression = m_filtered ? WhereExpression() : QString();
    if (expression.isEmpty())
        return m_head + m_tail;
    // The trimmed tail follows on its own line.
    QString sql = addConditions(m_head, expression);
    if (!m_tail.trimmed().isEmpty())
        sql += u'\n' + m_tail.trimmed();
    return sql;
}

// --- Applying ----------------------------------------------------------------------------

bool FilterModel::ApplyFilter()
{
    QueryDataset* ds = m_dataSet.data();
    if (!ds)
        return false;
    const QString sql = FilterSql();
    // An open dataset already running this SQL is not reopened. A closed dataset is opened even
    // when its SQL is unchanged.
    if (sql.trimmed().isEmpty() || (ds->Active() && ds->SQL() == sql))
        return false; // no head yet, or nothing changed
    // Controls are re-enabled on both paths. An exception from Close, setSQL or Open reaches the
    // caller.
    ds->DisableControls();
    try {
        ds->Close();
        ds->setSQL(sql);
        ds->Open();
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    return true;
}

// --- Files and memory slots --------------------------------------------------------------

QByteArray FilterModel::SaveToJson() const
{
    // Values of known fields are saved in normalized form; a line whose field is unknown keeps its
    // raw values and gets no category.
    QJsonArray lines;
    for (const FilterCondition& c : m_conditions) {
        QJsonObject line;
        line.insert(QStringLiteral("connector"), joinWord(c.Join));
        line.insert(QStringLiteral("level"), c.Level);
        line.insert(QStringLiteral("field"), c.Field);
        const FilterField* f = FindField(c.Field);
        if (f)
            line.insert(QStringLiteral("category"), categoryName(f->Category));
        line.insert(QStringLiteral("template"), c.Template);
        QJsonArray values;
        for (const QVariant& v : c.Values)
            values.append(jsonOf(f ? NormalizeValue(*f, v) : v));
        line.insert(QStringLiteral("values"), values);
        lines.append(line);
    }
    QJsonObject root;
    root.insert(kFormatKey, kFormatVersion);
    if (m_dataSet)
        root.insert(QStringLiteral("dataset"), m_dataSet->objectName());
    root.insert(QStringLiteral("conditions"), lines);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QList<FilterCondition> FilterModel::parseJson(const QByteArray& json, const QString& source) const
{
    // fail always throws, so no code after a fail call runs for that input.
    auto fail = [&](const QString& reason) { throw Error(unreadableText(source, reason)); };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        fail(error.errorString());
    // A root that is not an object, such as an array, reads as an empty object and fails as "not a
    // filter file".
    const QJsonObject root = doc.object();
    if (!root.contains(kFormatKey) || !root.value(QStringLiteral("conditions")).isArray())
        fail(QStringLiteral("it is not a filter file"));
    // A version that is not a number reads as 0 and is accepted.
    if (root.value(kFormatKey).toInt() > kFormatVersion)
        fail(QStringLiteral("it was written by a newer version"));

    // A filter is a few lines; their indents become nested parentheses, so a hostile
    // file could otherwise ask for billions of them.
    constexpr qsizetype kMaxConditions = 500;
    constexpr int kMaxLevel = 32;
    QList<FilterCondition> out;
    const QJsonArray lines = root.value(QStringLiteral("conditions")).toArray();
    if (lines.size() > kMaxConditions)
        fail(QStringLiteral("it has more than %1 conditions").arg(kMaxConditions));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = lines[i].toObject();
        const QString where = QStringLiteral("condition %1: ").arg(i + 1);
        FilterCondition c;
        // A missing connector means "and". The comparison is case-sensitive, so "OR" is refused.
        const QString join =
            line.value(QStringLiteral("connector")).toString(QStringLiteral("and"));
        if (join != u"and" && join != u"or")
            fail(where + QStringLiteral("unknown connector \"%1\"").arg(join));
        c.Join = join == u"or" ? FilterJoin::Or : FilterJoin::And;
        // The level is read as a double so that fractions and huge values are caught before the
        // cast to int. A missing level is 0.
        const double level = line.value(QStringLiteral("level")).toDouble(0);
        if (level < 0)
            fail(where + QStringLiteral("negative level"));
        // Outdenting or deleting a line can leave the next one several steps deeper than
        // its neighbour, so such steps are read; only an absurd depth is refused.
        if (level > kMaxLevel || level != std::floor(level))
            fail(where + QStringLiteral("indent level %1 (at most %2)").arg(level).arg(kMaxLevel));
        c.Level = int(level);
        c.Field = line.value(QStringLiteral("field")).toString();
        c.Template = line.value(QStringLiteral("template")).toString();
        const QJsonArray values = line.value(QStringLiteral("values")).toArray();
        // Blank lines are kept without checking their template or values.
        if (c.Field.isEmpty()) {
            out.append(c); // a line not filled in yet
            continue;
        }
        // A file saved for another dataset fails here on the first field that this list does not
        // have.
        const FilterField* f = FindField(c.Field);
        if (!f || f->Category == FilterCategory::None)
            fail(where + QStringLiteral("the field \"%1\" is not in this list").arg(c.Field));
        c.Field = f->DataField;
        // An empty template is allowed, so a line with only a field chosen can be read.
        if (!c.Template.isEmpty() && !findTemplate(f->Category, c.Template))
            fail(where + QStringLiteral("the condition \"%1\" does not apply to \"%2\"")
                             .arg(c.Template, f->DisplayLabel));
        for (const QJsonValue& v : values) {
            const QVariant n = NormalizeValue(*f, v.toVariant());
            // A null JSON value is stored as a value still to fill in, while any other unreadable
            // value fails the whole file.
            if (!n.isValid() && !v.isNull())
                fail(where + QStringLiteral("\"%1\" is not a value for \"%2\"")
                                 .arg(v.toVariant().toString(), f->DisplayLabel));
            c.Values.append(n);
        }
        out.append(c);
    }
    return out;
}

void FilterModel::LoadFromJson(const QByteArray& json, const QString& source)
{
    // Everything is parsed before anything is replaced, so a file that fails leaves the current
    // conditions as they were.
    setConditions(parseJson(json, source));
}

void FilterModel::SaveToFile(const QString& fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the existing file intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(unwritableText(fileName, file.errorString()));
    file.write(SaveToJson());
    if (!file.commit())
        throw Error(unwritableText(fileName, file.errorString()));
}

void FilterModel::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(unreadableText(fileName, file.errorString()));
    // Filter files are a few lines; anything much bigger is not one.
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    // The size is checked before anything is read; the limit is 4 MiB.
    if (file.size() > kLimit)
        throw Error(unreadableText(fileName, QStringLiteral("it is not a filter file")));
    const QByteArray json = file.readAll();
    LoadFromJson(json, fileName);
}

void FilterModel::SaveToMemory(const QString& name)
{
    // Saving under an existing name overwrites that slot.
    m_slots.insert(name, m_conditions);
}

void FilterModel::LoadFromMemory(const QString& name)
{
    // An unknown slot name does nothing.
    const auto it = m_slots.constFind(name);
    if (it == m_slots.constEnd())
        return;
    // The dataset may have been re-bound since: the slot is checked like a file.
    QList<FilterCondition> kept;
    for (const FilterCondition& c : *it) {
        // Blank lines pass. Any line naming a field that this list no longer has aborts the load,
        // leaving the current conditions unchanged.
        if (!c.Field.isEmpty() && !FindField(c.Field))
            throw Error(QStringLiteral("The condition on \"%1\" does not apply to this list.")
                            .arg(c.Field));
        kept.append(c);
    }
    setConditions(kept);
}

void FilterModel::DeleteMemorySlot(const QString& name)
{
    // Removing a name that has no slot has no effect.
    m_slots.remove(name);
}

} // namespace tenrod
