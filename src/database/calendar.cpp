// Calendar values: OLE automation dates and date-times that carry no time zone.
#include "database/engine.h"

#include <QRegularExpression>

#include <cmath>

namespace tenrod {

namespace {
const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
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
