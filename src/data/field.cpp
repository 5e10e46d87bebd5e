// Plain field classes: values of the current record, conversions, formats, lookups.
#include "data/field.h"

#include "app/errors.h"
#include "data/querydataset.h"
#include "database/engine.h"
#include "language/interfacelocale.h"

#include <QLocale>

#include <cmath>

namespace tenrod {

namespace {

// Uses the current default locale without grouping, so 1234.5 becomes "1234.5", or "1234,5" where
// the locale uses a decimal comma.
QLocale plainLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The locale's short date with a four-digit year, so that texts read back unchanged.
QString shortDateFormat()
{
    // Example: "dd/MM/yy" becomes "dd/MM/yyyy". A format that already has "yyyy" is left alone.
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString dateTimeText(const QDateTime& dt)
{
    const QLocale locale;
    const QString date = locale.toString(dt.date(), shortDateFormat());
    // A date-time exactly at midnight prints as a bare date, the same text as a date value.
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(dt.time(), QStringLiteral("hh:mm:ss"));
}

// Doubles are printed with 15 significant digits, so 0.1 + 0.2 prints "0.3". Booleans print "True"
// or "False". Null and invalid values print "".
QString plainText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return plainLocale().toString(v.toDouble(), 'g', 15);
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return dateTimeText(tenrod::calendarDateTime(v.toDate()));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Only these types count as text; the setValue overrides send them to setAsString for parsing.
bool isTextType(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
           v.typeId() == QMetaType::QChar;
}

} // namespace

namespace data {

// Only the part before the first ';' is used. Example: "$#,##0.00" with 1234.5 gives prefix "$",
// intPart "#,##0" (grouping on), two required decimals and one required integer digit. In an
// English locale that yields "$1,234.50".
QString formatFloat(const QString& pattern, double value)
{
    QString section = pattern.section(u';', 0, 0);
    if (section.isEmpty())
        return plainLocale().toString(value, 'g', 15);
    int first = -1;
    int last = -1;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // A section with no placeholder characters, such as "N/A", is returned as it stands.
    if (first < 0)
        return section;
    const QString prefix = section.left(first);
    const QString suffix = section.mid(last + 1);
    const QString number = section.mid(first, last - first + 1);
    const int dot = int(number.indexOf(u'.'));
    const QString intPart = dot < 0 ? number : number.left(dot);
    const QString fracPart = dot < 0 ? QString() : number.mid(dot + 1);
    const bool grouping = intPart.contains(u',');
    const int maxDecimals = int(fracPart.count(u'0') + fracPart.count(u'#'));
    const int minDecimals = int(fracPart.count(u'0'));
    const int minIntDigits = int(intPart.count(u'0'));

    QLocale locale;
    locale.setNumberOptions(grouping ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', maxDecimals);
    // Optional '#' decimals drop trailing zeros. With "0.##", 2.5 gives "2.50", which becomes
    // "2.5". For 3, "3.00" becomes "3.", and the bare point is removed too, giving "3".
    if (maxDecimals > minDecimals) {
        const QString point = locale.decimalPoint();
        const int p = int(text.lastIndexOf(point));
        if (p >= 0) {
            int end = int(text.size());
            while (end > p + 1 + minDecimals && text[end - 1] == u'0')
                --end;
            if (end == p + 1)
                end = p;
            text.truncate(end);
        }
    }
    // With no '0' before the point, the leading zero goes: with "#.##", 0.5 gives ".5", -0.5 gives
    // "-.5", and 0 gives "".
    if (minIntDigits == 0) {
        const QString zero = locale.zeroDigit();
        if (text == zero)
            text.clear();
        else if (text.startsWith(zero + locale.decimalPoint()))
            text.remove(0, zero.size());
        else if (text.startsWith(u'-' + zero + locale.decimalPoint()))
            text.remove(1, zero.size());
    }
    return prefix + text + suffix;
}

// Reads the format letter by letter, taking runs of the same letter case-insensitively. An "m" run
// means minutes right after an "h" run and months otherwise, and "n" always means minutes.
// Example: "dd/mm/yyyy hh:nn" gives "dd/MM/yyyy hh:mm"; "hh:mm" gives "hh:mm".
QString qtDateFormat(const QString& delphiFormat)
{
    QString out;
    bool afterHour = false;
    int i = 0;
    const int n = int(delphiFormat.size());
    while (i < n) {
        const QChar c = delphiFormat[i];
        // A quoted literal becomes a single-quoted Qt literal with its apostrophes doubled. An
        // unclosed quote runs to the end of the format.
        if (c == u'"' || c == u'\'') {
            const int j = int(delphiFormat.indexOf(c, i + 1));
            const QString literal = delphiFormat.mid(i + 1, (j < 0 ? n : j) - i - 1);
            out += u'\'' + QString(literal).replace(u'\'', QLatin1String("''")) + u'\'';
            i = j < 0 ? n : j + 1;
            continue;
        }
        int run = 1;
        while (i + run < n && delphiFormat[i + run].toLower() == c.toLower())
            ++run;
        const QChar lc = c.toLower();
        if (lc == u'm') {
            out += QString(run, afterHour ? u'm' : u'M');
            afterHour = false;
        } else if (lc == u'n') {
            out += QString(run, u'm');
        } else if (lc == u'h') {
            out += QString(run, u'h');
            afterHour = true;
        } else if (lc == u'd' || lc == u'y' || lc == u's' || lc == u'z') {
            out += QString(run, lc);
            if (lc != u's' && lc != u'z')
                afterHour = false;
        } else if (delphiFormat.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) ==
                   0) {
            out += QStringLiteral("AP");
            i += 5;
            continue;
        } else if (c.isLetter()) {
            out += u'\'' + QString(run, c) + u'\'';
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    return out;
}

// Builds one string per key tuple for the lookup cache, joining the parts with U+001F. Integers,
// whole doubles and booleans all print as plain digits, so Int 3, double 3.0 and "3" as LongLong
// give the same part, and true gives "1".
QString lookupKey(const QVariantList& values)
{
    QString key;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            key += QChar(0x1f);
        const QVariant& v = values[i];
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            key += QString::number(v.toLongLong());
            break;
        case QMetaType::Bool:
            key += v.toBool() ? u'1' : u'0';
            break;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // Below 9e15 a double holds every integer exactly, so a whole value can be printed as
            // a qint64 without a fraction.
            key += d == std::trunc(d) && std::fabs(d) < 9e15 ? QString::number(qint64(d))
                                                             : QString::number(d, 'g', 17);
            break;
        }
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            // Dates and date-times both become a day number through calendarValue and toOleDate,
            // printed with 17 significant digits.
            key += QString::number(tenrod::toOleDate(tenrod::calendarValue(v)), 'g', 17);
            break;
        default:
            // Text compares as the engine does: ignoring case.
            key += v.toString().toCaseFolded();
            break;
        }
    }
    return key;
}

} // namespace data

// --- Field ------------------------------------------------------------------

Field::Field(FieldType dataType) : m_dataType(dataType) {}

Field::~Field() = default;

int Field::Index() const
{
    if (!m_dataSet)
        return -1;
    // Returns the position in the dataset's field list, or -1 when the field has no dataset or is
    // not in the list.
    return int(m_dataSet->FieldList().indexOf(const_cast<Field*>(this)));
}

void Field::setDisplayLabel(const QString& value)
{
    m_displayLabel = value;
}

void Field::setVisible(bool value)
{
    m_visible = value;
}

void Field::setDisplayFormat(const QString& value)
{
    m_displayFormat = value;
    // The translated format is cached for DateTimeField::textOf, so it is not rebuilt for each
    // displayed value.
    m_displayFormatQt = tenrod::data::qtDateFormat(value);
}

void Field::setFieldName(const QString& value)
{
    m_fieldName = value;
    // The dataset is told so that it can refresh whatever depends on field names.
    if (m_dataSet)
        m_dataSet->fieldListChanged();
}

void Field::setKeyFields(const QString& value)
{
    m_keyFields = value;
    // The key list is cached against the dataset's m_fieldsVersion; zeroing the stored version
    // marks the cache stale.
    m_keyFieldListVersion = 0;
    invalidateLookup();
}

QueryDataset* Field::LookupDataset() const
{
    return m_lookupDataset.data();
}

void Field::setLookupDataset(QueryDataset* value)
{
    m_lookupDataset = value;
    invalidateLookup();
    if (m_dataSet)
        m_dataSet->lookupSourceChanged();
}

void Field::setLookupKeyFields(const QString& value)
{
    m_lookupKeyFields = value;
    invalidateLookup();
}

void Field::setLookupResultField(const QString& value)
{
    m_lookupResultField = value;
    invalidateLookup();
}

void Field::setLookupCache(bool value)
{
    m_lookupCache = value;
    invalidateLookup();
}

void Field::invalidateLookup()
{
    m_lookupListLoaded = false;
    m_lookupList.clear();
}

// Loads every row of the source (FetchAll) into a map from lookup key to result value. Key field
// names that the source lacks are skipped, and on a duplicate key the first row wins.
void Field::RefreshLookupList()
{
    invalidateLookup();
    // Returning here leaves m_lookupListLoaded false, so each cached lookupValueAt call tries to
    // load again.
    if (!m_lookupCache || !m_lookupDataset || !m_lookupDataset->Active())
        return;
    QueryDataset* source = m_lookupDataset.data();
    source->FetchAll();
    QList<Field*> keys;
    for (const QString& name : m_lookupKeyFields.split(u';', Qt::SkipEmptyParts))
        if (Field* f = source->FindField(name.trimmed()))
            keys.append(f);
    Field* result = source->FindField(m_lookupResultField);
    // With no usable key fields or no result field, the map stays empty and unloaded.
    if (keys.isEmpty() || !result)
        return;
    for (int row = 0; row < source->RecordCount(); ++row) {
        QVariantList values;
        for (Field* k : keys)
            values.append(k->ValueAt(row));
        const QString key = tenrod::data::lookupKey(values);
        if (!m_lookupList.contains(key))
            m_lookupList.insert(key, result->ValueAt(row));
    }
    m_lookupListLoaded = true;
}

// Requires m_dataSet; lookupValueAt checks it before calling. The list is rebuilt only when the
// dataset's field version changes.
const QList<Field*>& Field::keyFieldList() const
{
    if (m_keyFieldListVersion != m_dataSet->m_fieldsVersion) {
        m_keyFieldList.clear();
        for (const QString& name : m_keyFields.split(u';', Qt::SkipEmptyParts)) {
            Field* k = m_dataSet->FindField(name.trimmed());
            // A missing name or a reference to the field itself empties the whole list, so the
            // lookup yields null.
            if (!k || k == this) {
                m_keyFieldList.clear();
                break;
            }
            m_keyFieldList.append(k);
        }
        m_keyFieldListVersion = m_dataSet->m_fieldsVersion;
    }
    return m_keyFieldList;
}

// A lookup field's value is computed from the key fields of the same row. Any null key, or no key
// at all, gives null.
QVariant Field::lookupValueAt(int row) const
{
    if (!m_dataSet || !m_lookupDataset)
        return QVariant();
    QVariantList keys;
    for (Field* k : keyFieldList()) {
        const QVariant v = k->ValueAt(row);
        if (isNullValue(v))
            return QVariant();
        keys.append(v);
    }
    if (keys.isEmpty())
        return QVariant();
    // With caching on, the map is filled on first use; a key not in it converts to null. Without
    // caching, the source is queried on each call and must be active.
    if (m_lookupCache) {
        if (!m_lookupListLoaded)
            const_cast<Field*>(this)->RefreshLookupList();
        return convert(m_lookupList.value(tenrod::data::lookupKey(keys)));
    }
    if (!m_lookupDataset->Active())
        return QVariant();
    return convert(m_lookupDataset->Lookup(m_lookupKeyFields, keys, m_lookupResultField));
}

// Works in reverse: it finds the source row whose result field equals the given value and copies
// that row's key values into this dataset's key fields. Unlike keyFieldList, missing key names are
// skipped here rather than emptying the list.
void Field::setLookupFromResult(const QVariant& result)
{
    QList<Field*> keys;
    for (const QString& name : m_keyFields.split(u';', Qt::SkipEmptyParts))
        if (Field* k = m_dataSet->FindField(name.trimmed()))
            keys.append(k);
    if (keys.isEmpty())
        return;
    // A null result clears every key field.
    if (isNullValue(result)) {
        for (Field* k : keys)
            k->Clear();
        return;
    }
    QueryDataset* source = m_lookupDataset.data();
    // An inactive or missing source leaves the keys unchanged, without an error.
    if (!source || !source->Active())
        return;
    const QVariant found = source->Lookup(m_lookupResultField, {result}, m_lookupKeyFields);
    if (isNullValue(found))
        throw tenrod::Error(QStringLiteral("'%1' is not a valid value for field '%2'")
                                .arg(plainText(result), DisplayName()));
    // With one key field, the found value is used as is. With several, it is read as a list and
    // paired by position, stopping at the shorter of the two.
    const QVariantList values = keys.size() == 1 ? QVariantList{found} : found.toList();
    for (int i = 0; i < keys.size() && i < values.size(); ++i)
        keys[i]->setValue(values[i]);
}

void Field::Change()
{
    if (OnChange)
        OnChange(this);
}

QVariant Field::ValueAt(int row) const
{
    if (!m_dataSet || row < 0)
        return QVariant();
    // Only Data and Lookup kinds have values; any other kind reads as null, as does a negative
    // row.
    switch (m_fieldKind) {
    case FieldKind::Lookup:
        return lookupValueAt(row);
    case FieldKind::Data:
        return convert(m_dataSet->fieldDataAt(this, row));
    default:
        return QVariant();
    }
}

QVariant Field::Value() const
{
    // An inactive dataset reads as null rather than as row data.
    if (!m_dataSet || !m_dataSet->Active())
        return QVariant();
    return ValueAt(m_dataSet->CurrentRow());
}

bool Field::IsNull() const
{
    return isNullValue(Value());
}

void Field::Clear()
{
    storeValue(QVariant());
}

void Field::setValue(const QVariant& value)
{
    // Subclasses override convert and setValue. The base convert only turns invalid values into
    // null.
    storeValue(convert(value));
}

void Field::storeValue(const QVariant& value)
{
    if (!m_dataSet)
        throw tenrod::Error(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    // A lookup field has no storage of its own: writing it writes its key fields. checkEditing
    // runs before the read-only check, so a dataset not in edit mode reports that first.
    if (m_fieldKind == FieldKind::Lookup) {
        m_dataSet->checkEditing();
        if (m_readOnly)
            throw tenrod::Error(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
        setLookupFromResult(value);
        Change();
        return;
    }
    m_dataSet->setFieldData(this, value);
}

QString Field::AsString() const
{
    // Uses plainText, not textOf, so display formats and display values do not apply.
    return plainText(Value());
}

void Field::setAsString(const QString& value)
{
    setValue(value);
}

qint64 Field::AsInteger() const
{
    const QVariant v = Value();
    // Doubles are rounded with jetRound. Other types go through toLongLong, which gives 0 for null
    // or non-numeric values.
    if (v.typeId() == QMetaType::Double)
        return tenrod::jetRound(v.toDouble());
    return v.toLongLong();
}

void Field::setAsInteger(qint64 value)
{
    setValue(value);
}

double Field::AsFloat() const
{
    const QVariant v = Value();
    // Dates become day numbers through toOleDate, so AsFloat and AsDateTime round-trip through a
    // double.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return tenrod::toOleDate(tenrod::calendarValue(v));
    return v.toDouble();
}

void Field::setAsFloat(double value)
{
    setValue(value);
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        // Only "true" in any case or "1" counts as true for a string; every other text, "yes"
        // included, is false.
        return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == u"1";
    }
    return v.toBool();
}

void Field::setAsBoolean(bool value)
{
    setValue(value);
}

QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    // A double is read as a day number, the reverse of AsFloat.
    if (v.typeId() == QMetaType::Double)
        return tenrod::fromOleDate(v.toDouble());
    return tenrod::calendarValue(v);
}

void Field::setAsDateTime(const QDateTime& value)
{
    setValue(value);
}

QVariant Field::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    return value;
}

QString Field::textOf(const QVariant& value, bool /*display*/) const
{
    return plainText(value);
}

// --- StringField ------------------------------------------------------------

StringField::StringField() : Field(FieldType::String)
{
    // A new string field holds at most 20 characters until setSize changes it.
    setSize(20);
}

void StringField::setAsString(const QString& value)
{
    // Texts longer than Size are cut to the first Size characters; a Size of 0 or less disables
    // the cut.
    storeValue(Size() > 0 && value.size() > Size() ? value.left(Size()) : value);
}

void StringField::setValue(const QVariant& value)
{
    // Any non-null value is turned into its plainText form first, so 2.5 becomes "2.5" in the
    // locale's form and true becomes "True", and that text is then cut to Size.
    if (isNullValue(value))
        storeValue(QVariant());
    else
        setAsString(plainText(value));
}

QVariant StringField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    return value.typeId() == QMetaType::QString ? value : QVariant(plainText(value));
}

// --- MemoField --------------------------------------------------------------

MemoField::MemoField() : Field(FieldType::Memo) {}

QVariant MemoField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    return value.typeId() == QMetaType::QString ? value : QVariant(plainText(value));
}

// --- NumericField -----------------------------------------------------------

QString NumericField::textOf(const QVariant& value, bool display) const
{
    if (isNullValue(value))
        return QString();
    // The display format is used for display, the edit format otherwise, and both go through
    // formatFloat. With no format, the plain text is used.
    const QString format = display ? DisplayFormat() : EditFormat();
    if (!format.isEmpty())
        return tenrod::data::formatFloat(format, value.toDouble());
    return plainText(value);
}

// --- IntegerField -----------------------------------------------------------

IntegerField::IntegerField() : IntegerField(FieldType::Integer) {}

IntegerField::IntegerField(FieldType dataType) : NumericField(dataType)
{
    setAlignment(Alignment::RightJustify);
}

qint64 IntegerField::typeMin() const
{
    return std::numeric_limits<qint32>::min();
}

qint64 IntegerField::typeMax() const
{
    return std::numeric_limits<qint32>::max();
}

qint64 IntegerField::CheckedMin() const
{
    // A range counts as set only when a bound is nonzero. With both bounds at 0, the type's own
    // range applies, for example min 0 and max 100 gives 0..100.
    return m_minValue != 0 || m_maxValue != 0 ? m_minValue : typeMin();
}

qint64 IntegerField::CheckedMax() const
{
    return m_minValue != 0 || m_maxValue != 0 ? m_maxValue : typeMax();
}

void IntegerField::rangeError(qint64 value, qint64 min, qint64 max)
{
    throw tenrod::Error(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range "
                                       "is %3 to %4")
                            .arg(value)
                            .arg(DisplayName())
                            .arg(min)
                            .arg(max));
}

void IntegerField::conversionError(const QString& text)
{
    throw tenrod::Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void IntegerField::setAsInteger(qint64 value)
{
    const qint64 min = CheckedMin();
    const qint64 max = CheckedMax();
    if (value < min || value > max) {
        rangeError(value, min, max);
        return;
    }
    // Accepted values are stored as int, the type that convert passes through unchanged.
    storeValue(static_cast<int>(value));
}

void IntegerField::setAsFloat(double value)
{
    // NaN and infinities are refused as conversion errors.
    if (!std::isfinite(value)) {
        conversionError(plainText(value));
        return;
    }
    // Clamping keeps the rounding within qint64, and the range check then refuses the value. For
    // example, 3e20 is reported as 4000000000000000000.
    const double clamped = std::clamp(value, -4e18, 4e18);
    setAsInteger(tenrod::jetRound(clamped));
}

void IntegerField::setAsString(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        storeValue(QVariant());
        return;
    }
    bool ok = false;
    // Only plain base-10 digits with an optional sign are accepted, so "12.5" or "1,000" is a
    // conversion error.
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok) {
        conversionError(value);
        return;
    }
    setAsInteger(v);
}

void IntegerField::setValue(const QVariant& value)
{
    if (isNullValue(value)) {
        storeValue(QVariant());
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        setAsFloat(value.toDouble());
        break;
    case QMetaType::Bool:
        setAsInteger(value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        setAsInteger(value.toLongLong());
        break;
    // Text is parsed by setAsString; any other type, such as a date, is refused.
    default:
        if (isTextType(value))
            setAsString(value.toString());
        else
            conversionError(plainText(value));
        break;
    }
}

// Reading a value: ints pass as they are, doubles are rounded, and booleans become 1 or 0. Text
// parses as an integer or becomes null, so "12" gives 12 and "abc" gives null. A value outside the
// int range stays a qint64.
QVariant IntegerField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    if (value.typeId() == QMetaType::Int)
        return value; // as read from a row: nothing to convert
    qint64 v = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        v = tenrod::jetRound(value.toDouble());
    else if (value.typeId() == QMetaType::Bool)
        v = value.toBool() ? 1 : 0;
    else {
        bool ok = false;
        v = value.toLongLong(&ok);
        if (!ok)
            return QVariant();
    }
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return static_cast<int>(v);
    return v;
}

// --- SmallintField ----------------------------------------------------------

SmallintField::SmallintField() : IntegerField(FieldType::Smallint) {}

// --- FloatField -------------------------------------------------------------

FloatField::FloatField() : NumericField(FieldType::Float)
{
    setAlignment(Alignment::RightJustify);
}

void FloatField::rangeError(double value, double min, double max)
{
    // Values and bounds are printed with 15 significant digits and no grouping.
    const QLocale locale = plainLocale();
    throw tenrod::Error(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range "
                                       "is %3 to %4")
                            .arg(locale.toString(value, 'g', 15), DisplayName(),
                                 locale.toString(min, 'g', 15), locale.toString(max, 'g', 15)));
}

void FloatField::conversionError(const QString& text)
{
    throw tenrod::Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

void FloatField::setAsFloat(double value)
{
    if (!std::isfinite(value)) {
        conversionError(plainText(value));
        return;
    }
    // As for integers, a range applies only when a bound is nonzero; otherwise any finite value is
    // stored.
    if ((m_minValue != 0 || m_maxValue != 0) && (value < m_minValue || value > m_maxValue)) {
        rangeError(value, m_minValue, m_maxValue);
        return;
    }
    storeValue(value);
}

void FloatField::setAsString(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        storeValue(QVariant());
        return;
    }
    // Text is parsed with parseInterfaceNumber; blank text stores null.
    const auto v = parseInterfaceNumber(text);
    if (!v) {
        conversionError(value);
        return;
    }
    setAsFloat(*v);
}

void FloatField::setValue(const QVariant& value)
{
    if (isNullValue(value)) {
        storeValue(QVariant());
        return;
    }
    if (isTextType(value)) {
        setAsString(value.toString());
        return;
    }
    bool ok = false;
    // Non-text values must convert to double, so a date or a list is refused.
    const double v = value.toDouble(&ok);
    if (!ok) {
        conversionError(plainText(value));
        return;
    }
    setAsFloat(v);
}

QVariant FloatField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    bool ok = false;
    const double v = value.toDouble(&ok);
    // A value that does not convert to double reads as null.
    return ok ? QVariant(v) : QVariant();
}

// --- BooleanField -----------------------------------------------------------

BooleanField::BooleanField() : Field(FieldType::Boolean) {}

void BooleanField::setAsString(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        storeValue(QVariant());
        return;
    }
    // m_displayValues is "true text;false text"; an empty side falls back to "True" or "False".
    const QStringList parts = m_displayValues.split(u';');
    const QString trueText = parts.value(0).isEmpty() ? QStringLiteral("True") : parts.value(0);
    const QString falseText = parts.value(1).isEmpty() ? QStringLiteral("False") : parts.value(1);
    // A beginning of either text is enough, the false text first.
    if (falseText.left(text.size()).compare(text, Qt::CaseInsensitive) == 0)
        storeValue(false);
    else if (trueText.left(text.size()).compare(text, Qt::CaseInsensitive) == 0)
        storeValue(true);
    else
        throw tenrod::Error(QStringLiteral("'%1' is not a valid boolean value for field '%2'")
                                .arg(value, DisplayName()));
}

// Reading ignores m_displayValues: only "true", "1" or "yes" in text is true, so "Open" reads
// false. Non-text values use QVariant::toBool.
QVariant BooleanField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    if (isTextType(value)) {
        const QString t = value.toString().trimmed();
        return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == u"1" ||
               t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    }
    return value.toBool();
}

QString BooleanField::textOf(const QVariant& value, bool /*display*/) const
{
    if (isNullValue(value))
        return QString();
    const QStringList parts = m_displayValues.split(u';');
    const bool v = convert(value).toBool();
    // Each side falls back on its own, so "Yes;" shows "Yes" for true and "False" for false.
    const QString text = parts.value(v ? 0 : 1);
    if (!text.isEmpty())
        return text;
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

// --- DateTimeField ----------------------------------------------------------

DateTimeField::DateTimeField() : Field(FieldType::DateTime) {}

// Formats are tried in order: the locale's short date with a four-digit year, with seconds, with
// minutes, then alone; then the same three with "dd/MM/yyyy"; then ISO. The first that parses is
// stored.
void DateTimeField::setAsString(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        storeValue(QVariant());
        return;
    }
    const QLocale locale;
    const QString date = shortDateFormat();
    const QStringList formats{date + QStringLiteral(" hh:mm:ss"),
                              date + QStringLiteral(" hh:mm"),
                              date,
                              QStringLiteral("dd/MM/yyyy hh:mm:ss"),
                              QStringLiteral("dd/MM/yyyy hh:mm"),
                              QStringLiteral("dd/MM/yyyy")};
    for (const QString& f : formats) {
        const QDateTime dt = tenrod::calendarFromString(text, f, locale);
        if (dt.isValid()) {
            storeValue(dt);
            return;
        }
    }
    const QDateTime iso = tenrod::calendarFromIso(text);
    if (iso.isValid()) {
        storeValue(iso);
        return;
    }
    throw tenrod::Error(QStringLiteral("'%1' is not a valid date and time").arg(value));
}

QVariant DateTimeField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return tenrod::calendarValue(value);
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Numbers are read as day numbers; text is read only as ISO, and anything else gives null.
        return tenrod::fromOleDate(value.toDouble());
    default: {
        const QDateTime dt = tenrod::calendarFromIso(value.toString());
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    }
}

QString DateTimeField::textOf(const QVariant& value, bool display) const
{
    if (isNullValue(value))
        return QString();
    const QDateTime dt = convert(value).toDateTime();
    // A display format uses the Qt translation cached by setDisplayFormat; otherwise the
    // short-date text of dateTimeText is used.
    if (display && !DisplayFormat().isEmpty())
        return QLocale().toString(dt, m_displayFormatQt);
    return dateTimeText(dt);
}

// --- BlobField --------------------------------------------------------------

BlobField::BlobField() : Field(FieldType::Blob) {}

QVariant BlobField::convert(const QVariant& value) const
{
    if (isNullValue(value))
        return QVariant();
    // Every non-null value is stored as bytes.
    return value.toByteArray();
}

QString BlobField::textOf(const QVariant& value, bool /*display*/) const
{
    // A non-null blob shows a fixed placeholder rather than its bytes.
    return isNullValue(value) ? QString() : QStringLiteral("(BLOB)");
}

} // namespace tenrod
