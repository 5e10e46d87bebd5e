// Calendar values: OLE automation dates and date-times that carry no time zone.
#include "database/engine.h"

#include <QRegularExpression>

#include <cmath>

namespace tenrod {

namespace {
const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kOleEpochToUnixDays = 25569; // 1899-12-30 to 1970-01-01
} // namespace

double toOleDate(const QDate& value)
{
    return static_cast<double>(kOleEpoch.daysTo(value));
}

double toOleDate(const QDateTime& value)
{
    const double days = static_cast<double>(kOleEpoch.daysTo(value.date()));
    const double time = value.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + time : days - time;
}

QDateTime fromOleDate(double value)
{
    double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += value >= 0 ? 1 : -1;
    }
    // Within millions of years, the same value made from its milliseconds since 1970
    // without the separate conversions of its date and time: a scan reads many dates.
    if (std::fabs(whole) < 1e9)
        return QDateTime::fromMSecsSinceEpoch(
            (static_cast<qint64>(whole) - kOleEpochToUnixDays) * 86400000 + ms, Qt::UTC);
    return calendarDateTime(kOleEpoch.addDays(static_cast<qint64>(whole)),
                            QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDateTime calendarDateTime(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime calendarNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return calendarDateTime(now.date(), now.time());
}

QDateTime calendarFromString(const QString& text, const QString& format,
                             const QLocale& locale)
{
    // The zone token makes the parser build the value in UTC instead of local time.
    return locale.toDateTime(text + QStringLiteral(" UTC"), format + QStringLiteral(" t"));
}

QDateTime calendarFromIso(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    const bool hasTime = t.contains(u'T') || t.contains(u' ');
    QDateTime d = QDateTime::fromString(hasTime && !zoned.match(t).hasMatch() ? t + u'Z' : t,
                                        Qt::ISODate);
    if (!hasTime && !d.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        return day.isValid() ? calendarDateTime(day) : QDateTime();
    }
    return d.isValid() ? calendarValue(d) : d;
}

namespace {

// Writes the pattern's fields into out; false when the pattern holds anything but the
// numeric fields (and the time fields only with a time) and separators.
bool numericText(const QDate& date, const QTime* time, QStringView pattern, char16_t* out,
                 qsizetype capacity, qsizetype* size)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day); // one conversion from the Julian day, not three
    if (year < 1 || year > 9999)
        return false; // Qt signs or widens these
    qsizetype n = 0;
    auto put = [&](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[n + i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
        n += width;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const char16_t c = pattern[i].unicode();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (n + run > capacity)
            return false;
        if (c == u'd' && run == 2)
            put(day, 2);
        else if (c == u'M' && run == 2)
            put(month, 2);
        else if (c == u'y' && run == 4)
            put(year, 4);
        else if (c == u'H' && run == 2 && time)
            put(time->hour(), 2);
        else if (c == u'm' && run == 2 && time)
            put(time->minute(), 2);
        else if (c == u's' && run == 2 && time)
            put(time->second(), 2);
        else if (c == u'/' || c == u'-' || c == u':' || c == u' ' || c == u'.' || c == u'T')
            for (qsizetype k = 0; k < run; ++k)
                out[n++] = c;
        else
            return false;
        i += run;
    }
    *size = n;
    return true;
}

} // namespace

QString calendarText(const QDateTime& value, QStringView pattern)
{
    if (value.isValid()) {
        const QDate date = value.date();
        const QTime time = value.time();
        char16_t text[64];
        qsizetype size = 0;
        if (numericText(date, &time, pattern, text, 64, &size))
            return QString(reinterpret_cast<const QChar*>(text), size);
    }
    return value.toString(pattern);
}

QString calendarText(const QDate& value, QStringView pattern)
{
    if (value.isValid()) {
        char16_t text[64];
        qsizetype size = 0;
        if (numericText(value, nullptr, pattern, text, 64, &size))
            return QString(reinterpret_cast<const QChar*>(text), size);
    }
    return value.toString(pattern);
}

QDateTime calendarValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime d = value.toDateTime();
        return d.timeSpec() == Qt::UTC ? d : calendarDateTime(d.date(), d.time());
    }
    case QMetaType::QDate:
        return calendarDateTime(value.toDate());
    default:
        return QDateTime();
    }
}

} // namespace tenrod
