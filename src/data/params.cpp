// Query parameters and the parameter markers of SQL texts.
#include "data/params.h"

#include "app/errors.h"
#include "database/engine.h"

#include <QLocale>

namespace tenrod {

// --- Param ------------------------------------------------------------------

void Param::setValue(const QVariant& value)
{
    // The parameter is marked as given before the null check. Any call, even one with an invalid
    // or null variant, therefore makes Bound() true; only Unbind() clears it.
    m_bound = true;
    if (!value.isValid() || value.isNull()) {
        m_value = QVariant();
        return;
    }
    // The conversion is chosen by the parameter's declared data type, not by the variant's own
    // type. Unknown and any type not listed keep the variant exactly as given.
    switch (m_dataType) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: {
        bool ok = false;
        const int v = value.toInt(&ok);
        // A value that does not convert is stored unchanged rather than as 0. For example, the
        // text "abc" set on an Integer parameter stays "abc". The Float cases below keep
        // unconvertible values the same way.
        m_value = ok ? QVariant(v) : value;
        break;
    }
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        m_value = ok ? QVariant(v) : value;
        break;
    }
    case FieldType::Boolean:
        // QVariant::toBool on a text is false only for an empty string, "0" or "false", so "no"
        // becomes true.
        m_value = value.toBool();
        break;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        // Three inputs are handled: a bare QTime, a QDate or QDateTime, and anything else, which
        // is read through its text as ISO.
        if (value.typeId() == QMetaType::QTime) // a time of day lies on day 0
            m_value = calendarDateTime(QDate(1899, 12, 30), value.toTime());
        else if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
            m_value = calendarValue(value);
        else
            m_value = calendarFromIso(value.toString());
        break;
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::FmtMemo:
        m_value = value.toString();
        break;
    default:
        m_value = value;
        break;
    }
}

// Unlike Unbind(), this leaves the parameter marked as given, so IsExplicitNull() becomes true
// afterwards.
void Param::Clear()
{
    m_bound = true;
    m_value = QVariant();
}

// AssignValues() copies this unbound state to a same-named parameter instead of a null value.
void Param::Unbind()
{
    m_bound = false;
    m_value = QVariant();
}

QString Param::AsString() const
{
    if (IsNull())
        return QString();
    // A default-constructed QLocale, i.e. the application's default locale at the moment of the
    // call.
    const QLocale locale;
    auto dateText = [&locale](const QDate& date) {
        // Four-digit years, as the date fields show them.
        QString format = locale.dateFormat(QLocale::ShortFormat);
        // A short format without "yyyy" has each "yy" widened, e.g. "dd/MM/yy" becomes
        // "dd/MM/yyyy". A format that already has four-digit years is left as it is.
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        return locale.toString(date, format);
    };
    auto timeText = [&locale](const QTime& time) {
        return locale.toString(time, QStringLiteral("hh:mm:ss"));
    };
    switch (m_value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime: {
        // A bare time is placed on the same base day that setValue() uses, so both paths format
        // alike.
        const QDateTime dt = m_value.typeId() == QMetaType::QTime
                                 ? calendarDateTime(QDate(1899, 12, 30), m_value.toTime())
                                 : calendarValue(m_value);
        // Rules are checked in order: a Time parameter or a bare time gives only the time; a Date
        // parameter or a value at 00:00 gives only the date. A DateTime at 14:30 gives the date, a
        // space and "14:30:00".
        if (m_dataType == FieldType::Time || m_value.typeId() == QMetaType::QTime)
            return timeText(dt.time());
        if (m_dataType == FieldType::Date || dt.time() == QTime(0, 0))
            return dateText(dt.date());
        return dateText(dt.date()) + u' ' + timeText(dt.time());
    }
    case QMetaType::Bool:
        // These words are fixed English whatever the locale.
        return m_value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        // Up to 15 significant digits in the locale's decimal sign without grouping: 1234567.5
        // gives "1234567.5" in an English locale and "1234567,5" in a French one. Whole numbers
        // stored as int take the default branch and give "12".
        return plain.toString(m_value.toDouble(), 'g', 15);
    }
    default:
        return m_value.toString();
    }
}

// All five members are copied, including the bound flag, so an unbound parameter stays unbound in
// the copy.
void Param::Assign(const Param& other)
{
    m_name = other.m_name;
    m_dataType = other.m_dataType;
    m_paramType = other.m_paramType;
    m_value = other.m_value;
    m_bound = other.m_bound;
}

// --- Params -----------------------------------------------------------------

Param* Params::FindParam(const QString& name) const
{
    // A linear scan; the first match in list order is returned.
    for (const auto& p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Param& Params::ParamByName(const QString& name) const
{
    if (Param* p = FindParam(name))
        return *p;
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

// Appends without looking for an existing name. The Param lives on the heap behind a shared_ptr,
// so the returned reference stays valid when the list grows.
Param& Params::CreateParam(FieldType dataType, const QString& name, ParamType paramType)
{
    m_items.append(std::make_shared<Param>(name, dataType, paramType));
    return *m_items.last();
}

// Copies are new Param objects, so after a copy construction or assignment the two lists never
// share a Param; a value set in one is not seen in the other.
void Params::Assign(const Params& other)
{
    m_items.clear();
    for (const auto& p : other.m_items) {
        auto copy = std::make_shared<Param>();
        copy->Assign(*p);
        m_items.append(copy);
    }
}

// Names present in only one of the lists are ignored. A bound value goes through setValue(), so it
// is converted to this side's data type: the text "12" copied onto an Integer parameter arrives as
// the number 12.
void Params::AssignValues(const Params& other)
{
    for (const auto& p : other.m_items)
        if (Param* mine = FindParam(p->Name())) {
            if (p->Bound())
                mine->setValue(p->Value());
            else
                mine->Unbind();
        }
}

// A single pass that skips quoted literals and bracketed names and collects each ":Name" once, in
// order of first appearance.
QStringList Params::ParameterNames(const QString& sql)
{
    QStringList names;
    const int n = int(sql.size());
    int i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        const QChar c = sql[i];
        // Both quote kinds are skipped to their matching close. An unterminated literal leaves j
        // at n, so i becomes n + 1 and the scan ends.
        if (c == u'\'' || c == u'"') {
            // A doubled quote stays inside the literal.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (c == u'[') {
            // An unclosed bracket swallows the rest of the text.
            const int j = int(sql.indexOf(u']', i + 1));
            i = j < 0 ? n : j + 1;
            continue;
        }
        if (c == u':') {
            // Both colons are consumed as a pair, so "a::b" yields no parameter "b".
            if (i + 1 < n && sql[i + 1] == u':') {
                i += 2;
                continue;
            }
            // A name starts with a letter: "#12:30#" holds no parameter.
            int j = i + 1;
            // When no letter or underscore follows the colon, j stays at i + 1: no name is taken
            // and the scan resumes right after the colon, so ":1" yields nothing.
            if (j < n && (sql[j].isLetter() || sql[j] == u'_'))
                while (j < n && isNameChar(sql[j]))
                    ++j;
            if (j > i + 1) {
                const QString name = sql.mid(i + 1, j - i - 1);
                // Duplicates are detected ignoring case and the first spelling is kept: ":Patient
                // … :PATIENT" gives the single name "Patient".
                bool seen = false;
                for (const QString& s : names)
                    seen = seen || s.compare(name, Qt::CaseInsensitive) == 0;
                if (!seen)
                    names.append(name);
            }
            i = j;
            continue;
        }
        ++i;
    }
    return names;
}

// The list is rebuilt from the SQL's names. A parameter that already existed keeps its object, so
// references handed out earlier by ParamByName() still reach it, along with its type, value and
// old spelling. Parameters the new text no longer names are dropped.
void Params::ParseSQL(const QString& sql)
{
    QList<std::shared_ptr<Param>> items;
    for (const QString& name : ParameterNames(sql)) {
        std::shared_ptr<Param> p;
        for (const auto& old : m_items)
            if (old->Name().compare(name, Qt::CaseInsensitive) == 0)
                p = old;
        if (!p)
            p = std::make_shared<Param>(name);
        items.append(p);
    }
    m_items = items;
}

// Each step copies the text up to and including the next colon, then looks for the longest
// parameter name that starts right after it. A colon followed by no name, as in "12:30", stays in
// place.
QString Params::ReplaceNames(const QString& text) const
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype colon = text.indexOf(u':', i);
        if (colon < 0)
            break;
        out += QStringView(text).mid(i, colon - i + 1);
        i = colon + 1;
        const Param* best = nullptr;
        for (const auto& p : m_items) {
            const QString& name = p->Name();
            if (!name.isEmpty() && (!best || name.size() > best->Name().size()) &&
                QStringView(text).mid(i).startsWith(name, Qt::CaseSensitive))
                best = p.get();
        }
        if (best) {
            // The colon was already copied, so it is chopped before the value is appended.
            out.chop(1);
            out += best->AsString();
            // The scan resumes after the name in the source text, not in the output, which is why
            // an inserted value is never searched again.
            i += best->Name().size();
        }
    }
    // Appends the rest after the last colon, or the whole text when it has no colon.
    out += QStringView(text).mid(i);
    return out;
}

} // namespace tenrod
