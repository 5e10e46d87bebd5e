// Jet's functions on dates that take an interval (DateAdd, DateDiff, DatePart), Format,
// and the text Jet writes for a date. Named formats and the text of a date follow one
// fixed set of regional settings: day/month/year (the order CDate reads typed dates in),
// 24-hour time, English month and day names, "." for decimals and "," for thousands.
#include "database/jetfunctions_p.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tenrod {

namespace detail {

namespace {

// Day zero of the OLE date serial that momentOf, oleOf and Moment::totalSeconds count from, so the
// value 1.5 is 1899-12-31 at 12:00.
const QDate kEpoch(1899, 12, 30);

enum class Interval
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Weekday,
    Week,
    Hour,
    Minute,
    Second
};

// The lookup ignores case, so "YYYY" and "yyyy" both give Year. "m" is Month and "n" is Minute,
// and "y" gives the day of the year, not the year. Null-free text that matches no code yields
// nullopt.
std::optional<Interval> intervalOf(const QString& text)
{
    static const QHash<QString, Interval> names = {
        {"yyyy", Interval::Year},   {"q", Interval::Quarter}, {"m", Interval::Month},
        {"y", Interval::DayOfYear}, {"d", Interval::Day},     {"w", Interval::Weekday},
        {"ww", Interval::Week},     {"h", Interval::Hour},    {"n", Interval::Minute},
        {"s", Interval::Second}};
    const auto it = names.find(text.toLower());
    if (it == names.end())
        return std::nullopt;
    return *it;
}

// Sets an SQLite error result. Each caller returns straight after it and sets no other result.
void invalidCall(sqlite3_context* ctx)
{
    sqlite3_result_error(ctx, "Invalid procedure call or argument.", -1);
}

// Rounds the quotient toward negative infinity, where C++ division truncates. For example,
// floorDiv(-1, 86400): -1 / 86400 is 0, the remainder is non-zero and the signs differ, so the
// result is -1, which puts one second before midnight on the previous day. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// A date and a time of day to the second, on either side of 1899-12-30 (an OLE date's
// fraction counts forward from midnight even below zero).
struct Moment
{
    QDate date;
    // Seconds since midnight, kept in 0..86399 by momentOf and by DateAdd's carry.
    int seconds = 0;

    // Linear seconds from the epoch's midnight. For 1899-12-29 at 06:00 this is -86400 + 21600 =
    // -64800, whereas the OLE value is -1.25.
    qint64 totalSeconds() const { return kEpoch.daysTo(date) * 86400 + seconds; }
    int hour() const { return seconds / 3600; }
    int minute() const { return seconds / 60 % 60; }
    int second() const { return seconds % 60; }
};

Moment momentOf(double ole)
{
    // Whole days and the absolute fraction are taken apart because a negative OLE value's fraction
    // still counts forward from midnight. For example, -1.25 gives whole -1 and 21600 seconds,
    // which is 1899-12-29 06:00.
    double whole = std::trunc(ole);
    qint64 seconds = std::llround(std::fabs(ole - whole) * 86400.0);
    // Rounding to the nearest second can reach a full day. For example, 0.9999999 gives 86400
    // seconds and becomes 1899-12-31 with seconds 0.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += ole >= 0 ? 1 : -1;
    }
    return {kEpoch.addDays(static_cast<qint64>(whole)), static_cast<int>(seconds)};
}

double oleOf(const Moment& m)
{
    // This is the inverse of momentOf. Before the epoch the time is subtracted, so 1899-12-29
    // 06:00 gives -1 - 0.25 = -1.25. The epoch day itself counts as non-negative.
    const double days = static_cast<double>(kEpoch.daysTo(m.date));
    const double time = m.seconds / 86400.0;
    return days >= 0 ? days + time : days - time;
}

// Sunday 1 ... Saturday 7.
int sundayBased(const QDate& d)
{
    // QDate::dayOfWeek gives Monday 1 to Sunday 7. Taking % 7 turns Sunday into 0, and the + 1
    // makes Sunday 1 and Saturday 7.
    return d.dayOfWeek() % 7 + 1;
}

// An optional whole-number argument: fallback when absent or Null, nullopt when it is no
// number.
std::optional<qint64> optionalWhole(int argc, sqlite3_value** argv, int index, qint64 fallback)
{
    // An index past argc and a Null argument both take the fallback. Any other number is rounded
    // to a whole one by jetRound.
    if (index >= argc || isNull(argv[index]))
        return fallback;
    const auto n = numberOf(argv[index]);
    return n ? std::optional<qint64>(jetRound(*n)) : std::nullopt;
}

// Steps back 0 to 6 days to the nearest firstDay on or before d. For example, a Wednesday (4) with
// firstDay Monday (2) gives (4 - 2 + 7) % 7 = 2 days back.
QDate weekStart(const QDate& d, int firstDay)
{
    return d.addDays(-((sundayBased(d) - firstDay + 7) % 7));
}

QDate firstWeekStart(int year, int firstDay, int firstWeek)
{
    const QDate jan1(year, 1, 1);
    const QDate start = weekStart(jan1, firstDay);
    // Counts how many days of the week holding January 1 fall in the year. If January 1 is a
    // Thursday and weeks start on Sunday, start is four days earlier, so 3 days fall in the year.
    // Rule 2 then needs at least 4 and moves on a week.
    const qint64 daysInYear = 7 - start.daysTo(jan1);
    if ((firstWeek == 2 && daysInYear < 4) || (firstWeek == 3 && daysInYear < 7))
        return start.addDays(7);
    return start;
}

int weekOfYear(const QDate& d, int firstDay, int firstWeek)
{
    QDate first = firstWeekStart(d.year(), firstDay, firstWeek);
    // Under rule 1 the first week starts on or before January 1, so only rules 2 and 3 can put
    // early January into the previous year's last week.
    if (d < first) {
        first = firstWeekStart(d.year() - 1, firstDay, firstWeek);
    } else if (firstWeek != 1) {
        // The last days of December may open the next year's first week.
        const QDate next = firstWeekStart(d.year() + 1, firstDay, firstWeek);
        if (d >= next)
            first = next;
    }
    // Both dates are week starts, so the gap is a multiple of 7.
    return static_cast<int>(first.daysTo(weekStart(d, firstDay)) / 7) + 1;
}

// Reads the interval and the date arguments; false once the context holds the result.
bool readInterval(sqlite3_context* ctx, sqlite3_value* v, Interval& interval)
{
    // A Null interval reaches the same error as unknown text.
    const auto i = isNull(v) ? std::nullopt : intervalOf(stringOf(v));
    if (!i) {
        invalidCall(ctx);
        return false;
    }
    interval = *i;
    return true;
}

bool readMoment(sqlite3_context* ctx, sqlite3_value* v, Moment& m)
{
    // m is left untouched when dateArgument yields no value.
    const auto d = dateArgument(ctx, v);
    if (d)
        m = momentOf(*d);
    return d.has_value();
}

// The optional first day of the week (1 Sunday to 7 Saturday, 0 the system's; Sunday
// when absent) and first week of the year (1 the week of January 1, also for 0, the
// system's; 2 the first with four days in the year; 3 the first full week) from index on.
bool readWeekRules(sqlite3_context* ctx, int argc, sqlite3_value** argv, int index, int& firstDay,
                   int& firstWeek)
{
    const auto day = optionalWhole(argc, argv, index, 1);
    const auto week = optionalWhole(argc, argv, index + 1, 1);
    // The checks run after rounding, so anything outside 0..7 or 0..3, and any non-number, is an
    // error even when a later argument is valid.
    if (!day || !week || *day < 0 || *day > 7 || *week < 0 || *week > 3) {
        invalidCall(ctx);
        return false;
    }
    // Qt::DayOfWeek numbers Monday 1 to Sunday 7. Taking % 7 + 1 gives this file's Sunday 1
    // numbering.
    firstDay =
        *day == 0 ? static_cast<int>(QLocale().firstDayOfWeek()) % 7 + 1 : static_cast<int>(*day);
    firstWeek = *week == 0 ? 1 : static_cast<int>(*week);
    return true;
}

// 1 for the first day of the week.
int weekdayFrom(const QDate& d, int firstDay)
{
    // For example, a Sunday (1) with firstDay Monday (2) gives (1 - 2 + 7) % 7 + 1 = 7.
    return (sundayBased(d) - firstDay + 7) % 7 + 1;
}

// kMonthNames is indexed by month - 1, and kDayNames by sundayBased - 1.
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

QString pad2(int n)
{
    // Pads to at least two digits and keeps longer numbers whole: 5 gives "05" and 123 stays
    // "123".
    return QString::number(n).rightJustified(2, '0');
}

QString shortDate(const QDate& d)
{
    // The epoch gives "30/12/1899". The year is not padded.
    return pad2(d.day()) + '/' + pad2(d.month()) + '/' + QString::number(d.year());
}

QString longDate(const QDate& d)
{
    // The epoch gives "Saturday 30 December 1899". The day number is not padded.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(kDayNames[sundayBased(d) - 1]))
        .arg(d.day())
        .arg(QLatin1String(kMonthNames[d.month() - 1]))
        .arg(d.year());
}

QString longTime(const Moment& m)
{
    return pad2(m.hour()) + ':' + pad2(m.minute()) + ':' + pad2(m.second());
}

// Jet's text of a date: the date, the time, or both, as the value holds them.
QString generalDate(double ole)
{
    const Moment m = momentOf(ole);
    // The raw value's whole part decides, so 0.0 shows "00:00:00" and 0.5 shows "12:00:00". 1.0
    // gives "31/12/1899", and 1.5 gives "31/12/1899 12:00:00".
    if (std::trunc(ole) == 0)
        return longTime(m);
    if (m.seconds == 0)
        return shortDate(m.date);
    return shortDate(m.date) + ' ' + longTime(m);
}

// --- Format ------------------------------------------------------------------------------

// A format's sections, split at the ";" outside quotes and "\x" escapes.
QStringList sectionsOf(const QString& f)
{
    // There is always at least one section, and an empty format gives one empty section. Escapes
    // and quoted text are copied with their backslash and quotes, so the parsers that run later
    // still see them. A quote with no closing quote runs to the end. For example, "0;(0)" gives
    // "0" and "(0)", while "0\;0" stays one section.
    QStringList out{QString()};
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == '\\' && i + 1 < f.size()) {
            out.last() += f.mid(i, 2);
            ++i;
        } else if (c == '"') {
            int close = f.indexOf('"', i + 1);
            if (close < 0)
                close = static_cast<int>(f.size()) - 1;
            out.last() += f.mid(i, close - i + 1);
            i = close;
        } else if (c == ';') {
            out.append(QString());
        } else {
            out.last() += c;
        }
    }
    return out;
}

// The characters of a format that are not quoted or escaped, lower-cased.
QString bareOf(const QString& f)
{
    // An escape drops itself and the character after it. Quoted text is dropped through its
    // closing quote, or to the end if there is none. For example, "\"day\" d\\m" gives " d". This
    // lets callers look for format letters without matching literal text.
    QString out;
    for (int i = 0; i < f.size(); ++i) {
        if (f[i] == '\\') {
            ++i;
        } else if (f[i] == '"') {
            const int close = f.indexOf('"', i + 1);
            i = close < 0 ? static_cast<int>(f.size()) : close;
        } else {
            out += f[i].toLower();
        }
    }
    return out;
}

bool hasAny(const QString& bare, const char* chars)
{
    for (const char* c = chars; *c; ++c) {
        if (bare.contains(QLatin1Char(*c)))
            return true;
    }
    return false;
}

// A parsed placeholder or literal, shared by numeric and text formats. The text field is used only
// by Literal items.
struct Item
{
    enum Kind
    {
        Zero, // "0", or "@" in a text format: a digit or character, else a filler
        Hash, // "#", or "&": a digit or character, else nothing
        Literal
    } kind;
    QString text;
};

int placeholders(const QList<Item>& items)
{
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const Item& i) { return i.kind != Item::Literal; }));
}

// One numeric section applied to a value that is not negative.
QString formatSection(double x, const QString& s)
{
    // The first pass splits the section into integer, fraction and exponent item lists and
    // collects the thousands flag, scaling commas and percent signs. The value is then scaled,
    // rounded to the fraction's places and spread over the placeholders.
    QList<Item> intItems, fracItems, expItems;
    QList<Item>* cur = &intItems;
    bool point = false, thousands = false, seenDigit = false;
    QString expMark;
    int scale = 0, percent = 0, pendingCommas = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            // An escaped character becomes a one-character literal, even when it is a digit
            // placeholder.
            cur->append({Item::Literal, QString(s[++i])});
        } else if (c == '"') {
            int close = s.indexOf('"', i + 1);
            if (close < 0)
                close = static_cast<int>(s.size());
            // The literal keeps the quoted text without its quotes. A quote with no closing quote
            // takes the rest of the section.
            cur->append({Item::Literal, s.mid(i + 1, close - i - 1)});
            i = close;
        } else if (c == '0' || c == '#') {
            // A comma between digits groups thousands; commas ending the integer part scale.
            if (cur == &intItems && pendingCommas > 0 && seenDigit)
                thousands = true;
            pendingCommas = 0;
            seenDigit = true;
            cur->append({c == '0' ? Item::Zero : Item::Hash, QString()});
        } else if (c == ',' && cur == &intItems) {
            // pendingCommas counts the integer-part commas since the last digit. A comma in the
            // fraction or exponent falls through to a literal.
            ++pendingCommas;
        } else if (c == '.' && !point && expMark.isEmpty()) {
            scale += pendingCommas;
            pendingCommas = 0;
            point = true;
            cur = &fracItems;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-') && expMark.isEmpty()) {
            if (cur == &intItems)
                scale += std::exchange(pendingCommas, 0);
            expMark = s.mid(i, 2);
            ++i;
            cur = &expItems;
        } else {
            // Each "%" multiplies by 100 and still shows as a literal. For example, 0.125 with
            // "0.0%" becomes 12.5 and then "12.5%".
            if (c == '%')
                ++percent;
            cur->append({Item::Literal, QString(c)});
        }
    }
    scale += pendingCommas;
    double v = x * std::pow(100.0, percent) / std::pow(1000.0, scale);
    const int decimals = placeholders(fracItems);
    int exponent = 0;
    if (!expMark.isEmpty() && v != 0) {
        // The exponent is chosen so that the mantissa has as many integer digits as the integer
        // placeholders, with at least 1. For example, 1234.5 with "0.00E+00" gives exponent 3 and
        // mantissa 1.2345.
        const int intPlaces = std::max(1, placeholders(intItems));
        exponent = static_cast<int>(std::floor(std::log10(v))) - (intPlaces - 1);
        v /= std::pow(10.0, exponent);
        // Rounding may carry into one more integer digit.
        if (std::round(v * std::pow(10.0, decimals)) >= std::pow(10.0, intPlaces + decimals)) {
            v /= 10;
            ++exponent;
        }
    }
    // Halves round away from zero, as Format does.
    QString digits = QString::number(std::round(v * std::pow(10.0, decimals)), 'f', 0)
                         .rightJustified(decimals + 1, '0');
    // The rounded number was padded to decimals + 1 characters, so the fraction always has every
    // digit. For example, 0.05 with two places gives "005", that is, integer "0" and fraction
    // "05".
    QString intDigits = digits.left(digits.size() - decimals);
    const QString fracDigits = digits.right(decimals);
    // Leading zeros are stripped, so a value below 1 has no integer digits. Only "0" placeholders
    // bring a zero back.
    while (intDigits.startsWith('0'))
        intDigits.remove(0, 1);

    QString out;
    // The index of the leftmost integer placeholder. It equals the list's size when there is none.
    const int firstPlace =
        static_cast<int>(std::find_if(intItems.begin(), intItems.end(),
                                      [](const Item& i) { return i.kind != Item::Literal; }) -
                         intItems.begin());
    if (thousands) {
        // With grouping, the digits are padded to the number of "0" placeholders, comma-grouped
        // from the right, and written in full at the first placeholder. Later placeholders add
        // nothing, and literals keep their places. For example, 1234567 with "#,##0" gives
        // "1,234,567", and 0.5 with "#,##0.00" gives "0.50".
        const int zeros = static_cast<int>(std::count_if(
            intItems.begin(), intItems.end(), [](const Item& i) { return i.kind == Item::Zero; }));
        QString grouped = intDigits.rightJustified(zeros, '0');
        for (int k = static_cast<int>(grouped.size()) - 3; k > 0; k -= 3)
            grouped.insert(k, ',');
        bool placed = false;
        for (const Item& item : intItems) {
            if (item.kind == Item::Literal)
                out += item.text;
            else if (!std::exchange(placed, true))
                out += grouped;
        }
    } else {
        // Digits fill the placeholders from the right; the leftmost takes what remains.
        QStringList pieces;
        // For example, 12345 with "00-00" gives "123-45", and 7 with the same format gives
        // "00-07".
        int left = static_cast<int>(intDigits.size());
        for (int j = static_cast<int>(intItems.size()) - 1; j >= 0; --j) {
            const Item& item = intItems[j];
            QString piece;
            if (item.kind == Item::Literal) {
                piece = item.text;
            } else if (j == firstPlace) {
                piece = intDigits.left(left);
                left = 0;
                if (piece.isEmpty() && item.kind == Item::Zero)
                    piece = QStringLiteral("0");
            } else if (left > 0) {
                piece = intDigits.mid(--left, 1);
            } else if (item.kind == Item::Zero) {
                piece = QStringLiteral("0");
            }
            pieces.prepend(piece);
        }
        out = pieces.join(QString());
        // A format such as ".00" has no integer placeholders, so the digits go before the point:
        // 12.5 gives "12.50" and 0.5 gives ".50". Without a point the integer digits are not
        // shown, so a section of literals alone, such as "\"none\"", shows just "none".
        if (firstPlace == intItems.size() && point)
            out += intDigits;
    }
    if (point) {
        out += '.';
        // Trailing zeros under "#" are left out.
        int keep = decimals;
        // Trailing digits are dropped only while their placeholder is "#" and the digit is zero.
        // For example, 1.5 with "0.0#" gives "1.5". The point itself is always written, so 3 with
        // "#.##" gives "3.".
        QList<Item::Kind> kinds;
        for (const Item& item : fracItems) {
            if (item.kind != Item::Literal)
                kinds.append(item.kind);
        }
        while (keep > 0 && kinds[keep - 1] == Item::Hash && fracDigits[keep - 1] == '0')
            --keep;
        int k = 0;
        for (const Item& item : fracItems) {
            if (item.kind == Item::Literal)
                out += item.text;
            else if (k++ < keep)
                out += fracDigits[k - 1];
        }
    }
    // The mark keeps the case it was written in. "-" shows for a negative exponent, and "+" only
    // for "E+". The digits are padded to the number of "0" placeholders in the exponent, so
    // exponent -3 with "E+00" gives "E-03". Exponent literals are written after the digits.
    if (!expMark.isEmpty()) {
        out += expMark[0];
        if (exponent < 0)
            out += '-';
        else if (expMark[1] == '+')
            out += '+';
        const int zeros = static_cast<int>(std::count_if(
            expItems.begin(), expItems.end(), [](const Item& i) { return i.kind == Item::Zero; }));
        out += QString::number(std::abs(exponent)).rightJustified(zeros, '0');
        for (const Item& item : expItems) {
            if (item.kind == Item::Literal)
                out += item.text;
        }
    }
    return out;
}

// Sections: positive (or all), negative, zero; Null's is read by the caller.
QString formatNumber(double value, const QString& format)
{
    const QStringList sections = sectionsOf(format);
    // A negative value with a non-empty second section uses that section on its magnitude with no
    // minus sign, so -5 with "0;(0)" gives "(5)". An empty second section falls back to the first
    // section with a leading "-".
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty())
        return formatSection(-value, sections[1]);
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return formatSection(0, sections[2]);
    return (value < 0 ? QStringLiteral("-") : QString()) +
           formatSection(std::fabs(value), sections[0]);
}

QString formatDate(double ole, const QString& f, int firstDay, int firstWeek)
{
    const Moment m = momentOf(ole);
    const QDate& d = m.date;
    const QString lower = f.toLower();
    const QString bare = bareOf(f);
    // This is decided once from the whole unquoted format, so an AM/PM marker anywhere makes every
    // "h" use the 12-hour clock, even one that comes before it.
    const bool twelve = bare.contains(QLatin1String("am/pm")) ||
                        bare.contains(QLatin1String("a/p")) || bare.contains(QLatin1String("ampm"));
    QString out;
    bool afterHour = false; // "m" right after an hour means minutes
    // Escapes, quotes, AM/PM markers and other characters leave afterHour as it is, so the "mm" in
    // "hh:mm" reads minutes. Other letter tokens clear it.
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        // Counts the characters from i that match ch, ignoring case.
        const auto run = [&](char ch) {
            int j = i;
            while (j < f.size() && f[j].toLower() == QLatin1Char(ch))
                ++j;
            return j - i;
        };
        if (c == '\\') {
            // A trailing backslash writes nothing and steps past the end.
            if (i + 1 < f.size())
                out += f[i + 1];
            i += 2;
            continue;
        }
        if (c == '"') {
            int close = f.indexOf('"', i + 1);
            if (close < 0)
                close = static_cast<int>(f.size());
            out += f.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        const bool pm = m.hour() >= 12;
        if (lower.mid(i, 5) == QLatin1String("am/pm") || lower.mid(i, 3) == QLatin1String("a/p")) {
            const bool full = lower.mid(i, 5) == QLatin1String("am/pm");
            QString mark = full ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
            // The marker's case follows its first letter, so "am/pm" gives "pm" and "A/P" gives
            // "P". "AMPM" is always upper case.
            out += c.isLower() ? mark.toLower() : mark;
            i += full ? 5 : 3;
            continue;
        }
        if (lower.mid(i, 4) == QLatin1String("ampm")) {
            out += pm ? "PM" : "AM";
            i += 4;
            continue;
        }
        if (lower.mid(i, 5) == QLatin1String("ttttt")) {
            out += longTime(m);
            i += 5;
            afterHour = false;
            continue;
        }
        int k = 0;
        switch (c.toLower().unicode()) {
        case 'c':
            out += generalDate(ole);
            k = 1;
            break;
        case 'd':
            // Runs longer than six are split. For example, seven "d"s give the long date followed
            // by the day number.
            k = std::min(run('d'), 6);
            if (k <= 2)
                out += k == 1 ? QString::number(d.day()) : pad2(d.day());
            else if (k <= 4)
                out += QString::fromLatin1(kDayNames[sundayBased(d) - 1]).left(k == 3 ? 3 : 16);
            else
                out += k == 5 ? shortDate(d) : longDate(d);
            break;
        case 'w':
            // "w" gives the weekday counted from firstDay, and "ww" gives the week of the year.
            // "www" is read as "ww" followed by "w".
            k = std::min(run('w'), 2);
            out += QString::number(k == 1 ? weekdayFrom(d, firstDay)
                                          : weekOfYear(d, firstDay, firstWeek));
            break;
        case 'm':
            // Only "m" and "mm" can mean minutes; "mmm" and "mmmm" are always month names.
            k = std::min(run('m'), 4);
            if (afterHour && k <= 2)
                out += k == 1 ? QString::number(m.minute()) : pad2(m.minute());
            else if (k <= 2)
                out += k == 1 ? QString::number(d.month()) : pad2(d.month());
            else
                out += QString::fromLatin1(kMonthNames[d.month() - 1]).left(k == 3 ? 3 : 16);
            break;
        case 'q':
            k = 1;
            out += QString::number((d.month() - 1) / 3 + 1);
            break;
        case 'y':
            k = run('y');
            // Runs are cut to 4, 2 or 1 and only that many letters are used. "yyy" therefore gives
            // a two-digit year followed by the day of the year.
            k = k >= 4 ? 4 : (k >= 2 ? 2 : 1);
            out += k == 4 ? QString::number(d.year())
                          : (k == 2 ? pad2(d.year() % 100) : QString::number(d.dayOfYear()));
            break;
        case 'h': {
            k = std::min(run('h'), 2);
            // On the 12-hour clock, hours 0 and 12 both show as 12. This branch advances i itself
            // and returns to the loop, so the flag set here survives.
            const int h = twelve ? (m.hour() % 12 == 0 ? 12 : m.hour() % 12) : m.hour();
            out += k == 1 ? QString::number(h) : pad2(h);
            i += k;
            afterHour = true;
            continue;
        }
        case 'n':
            k = std::min(run('n'), 2);
            out += k == 1 ? QString::number(m.minute()) : pad2(m.minute());
            break;
        case 's':
            k = std::min(run('s'), 2);
            out += k == 1 ? QString::number(m.second()) : pad2(m.second());
            break;
        default:
            // Any other character, such as ":" or a lone "t" or "a", is copied as written.
            out += c;
            ++i;
            continue;
        }
        i += k;
        afterHour = false;
    }
    return out;
}

// "@" shows a character or a blank, "&" a character or nothing; "<" and ">" change the
// case; "!" fills from the left instead of the right.
QString formatText(const QString& value, const QString& format)
{
    const QStringList sections = sectionsOf(format);
    // The second section is used only for an empty string. For example, "" with "@;\"empty\""
    // gives "empty".
    const QString& f = value.isEmpty() && sections.size() > 1 ? sections[1] : sections[0];
    QString text = value;
    bool fromLeft = false;
    QList<Item> items;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == '\\' && i + 1 < f.size()) {
            items.append({Item::Literal, QString(f[++i])});
        } else if (c == '"') {
            int close = f.indexOf('"', i + 1);
            if (close < 0)
                close = static_cast<int>(f.size());
            items.append({Item::Literal, f.mid(i + 1, close - i - 1)});
            i = close;
        } else if (c == '<') {
            // "<" and ">" change the whole text at once, so the last one in the format wins.
            text = text.toLower();
        } else if (c == '>') {
            text = text.toUpper();
        } else if (c == '!') {
            fromLeft = true;
        } else if (c == '@' || c == '&') {
            items.append({c == '@' ? Item::Zero : Item::Hash, QString()});
        } else {
            items.append({Item::Literal, QString(c)});
        }
    }
    const int places = placeholders(items);
    QStringList pieces;
    for (const Item& item : items)
        pieces.append(item.text);
    // With no placeholders, the literals come first and the text follows.
    if (places == 0)
        return pieces.join(QString()) + text;
    // The last placeholder filled takes whatever text remains.
    int next = fromLeft ? 0 : static_cast<int>(text.size());
    int seen = 0;
    for (int n = 0; n < items.size(); ++n) {
        const int j = fromLeft ? n : static_cast<int>(items.size()) - 1 - n;
        if (items[j].kind == Item::Literal)
            continue;
        const bool last = ++seen == places;
        QString piece;
        if (fromLeft) {
            piece = last ? text.mid(next) : text.mid(next, 1);
            next = static_cast<int>(std::min<qsizetype>(next + piece.size(), text.size()));
        } else {
            piece = last ? text.left(next) : (next > 0 ? text.mid(next - 1, 1) : QString());
            next = std::max(0, next - static_cast<int>(piece.size()));
        }
        if (piece.isEmpty() && items[j].kind == Item::Zero)
            piece = QStringLiteral(" ");
        pieces[j] = piece;
    }
    return pieces.join(QString());
}

void formatValue(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool isDate)
{
    const QString format = argc > 1 && !isNull(argv[1]) ? stringOf(argv[1]) : QString();
    int firstDay = 1, firstWeek = 1;
    // The week arguments are checked before the value, so a bad one is an error even when the
    // value is Null.
    if (!readWeekRules(ctx, argc, argv, 2, firstDay, firstWeek))
        return;
    sqlite3_value* v = argv[0];
    if (isNull(v)) {
        // Only a numeric format's fourth section says what Null shows.
        const QStringList sections = sectionsOf(format);
        if (sections.size() >= 4)
            resultText(ctx, formatSection(0, sections[3]));
        else
            sqlite3_result_null(ctx);
        return;
    }
    if (sqlite3_value_type(v) == SQLITE_BLOB) {
        mismatch(ctx);
        return;
    }
    const bool isText = sqlite3_value_type(v) == SQLITE_TEXT;
    const QString text = stringOf(v);
    // Text values are parsed by numberOf and dateOf. Other values are read as a double that serves
    // as both number and date.
    const std::optional<double> number =
        isText ? numberOf(v) : std::optional<double>(sqlite3_value_double(v));
    const std::optional<double> date = isText ? dateOf(v) : number;
    if (format.isEmpty()) {
        resultText(ctx, isDate && date ? generalDate(*date) : text);
        return;
    }

    static const QHash<QString, QString> numberFormats = {{"currency", "$#,##0.00;($#,##0.00)"},
                                                          {"fixed", "0.00"},
                                                          {"standard", "#,##0.00"},
                                                          {"percent", "0.00%"},
                                                          {"scientific", "0.00E+00"}};
    static const QHash<QString, QString> dateFormats = {
        {"general date", "c"},   {"long date", "dddddd"}, {"medium date", "dd-mmm-yy"},
        {"short date", "ddddd"}, {"long time", "ttttt"},  {"medium time", "hh:nn AM/PM"},
        {"short time", "hh:nn"}};
    static const QHash<QString, std::pair<const char*, const char*>> truthFormats = {
        {"yes/no", {"Yes", "No"}}, {"true/false", {"True", "False"}}, {"on/off", {"On", "Off"}}};
    // Named formats are matched after trimming and ignoring case. A value that cannot be converted
    // is shown as its own text.
    const QString named = format.trimmed().toLower();
    if (named == QLatin1String("general number")) {
        // "General Number" shows up to 15 significant digits.
        resultText(ctx, number ? QString::number(*number, 'g', 15) : text);
        return;
    }
    if (const auto t = truthFormats.find(named); t != truthFormats.end()) {
        resultText(ctx, number ? QString::fromLatin1(*number != 0 ? t->first : t->second) : text);
        return;
    }
    enum class Kind
    {
        Number,
        Date,
        Text
    } kind;
    QString pattern = format;
    if (const auto n = numberFormats.find(named); n != numberFormats.end()) {
        pattern = *n;
        kind = number ? Kind::Number : Kind::Text;
    } else if (const auto d = dateFormats.find(named); d != dateFormats.end()) {
        pattern = *d;
        kind = date ? Kind::Date : Kind::Text;
    } else {
        // A number formats as a date when the format has date parts and no digits.
        const QString bare = bareOf(format);
        const bool digits = hasAny(bare, "0#");
        const bool dateParts = hasAny(bare, "dmyhnswqct");
        if (isDate && date)
            kind = Kind::Date;
        else if (!isText)
            kind = digits || !dateParts ? Kind::Number : Kind::Date;
        else if (hasAny(bare, "@&<>"))
            kind = Kind::Text;
        else if (number && digits)
            kind = Kind::Number;
        else if (date && dateParts)
            kind = Kind::Date;
        else
            kind = Kind::Text;
    }
    switch (kind) {
    case Kind::Number:
        resultText(ctx, formatNumber(*number, pattern));
        break;
    case Kind::Date:
        resultText(ctx, formatDate(*date, pattern, firstDay, firstWeek));
        break;
    case Kind::Text:
        resultText(ctx, formatText(text, pattern));
        break;
    }
}

} // namespace

// Lets other code check an interval code, ignoring case.
bool isDateInterval(const QString& text)
{
    return intervalOf(text).has_value();
}

// DateAdd(interval, number, date): months keep the day when the month has it, else end
// on the month's last day; the number is rounded to a whole one.
void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Interval interval;
    if (!readInterval(ctx, argv[0], interval))
        return;
    // The interval, number and date are checked in that order. Each check sets the result on
    // failure.
    const auto n = numberArgument(ctx, argv[1]);
    Moment m;
    if (!n || !readMoment(ctx, argv[2], m))
        return;
    const qint64 count = jetRound(*n);
    // Carries whole days by floor division so the seconds stay in 0..86399. For example, 01:00
    // plus -7200 seconds gives total -3600, which is one day back at 82800 seconds (23:00).
    const auto addSeconds = [&](qint64 seconds) {
        const qint64 total = m.seconds + seconds;
        m.date = m.date.addDays(floorDiv(total, 86400));
        m.seconds = static_cast<int>(total - floorDiv(total, 86400) * 86400);
    };
    switch (interval) {
    case Interval::Year:
        m.date = m.date.addMonths(static_cast<int>(count * 12));
        break;
    case Interval::Quarter:
        m.date = m.date.addMonths(static_cast<int>(count * 3));
        break;
    case Interval::Month:
        m.date = m.date.addMonths(static_cast<int>(count));
        break;
    case Interval::DayOfYear:
    // Date intervals leave the time of day as it was.
    case Interval::Day:
    case Interval::Weekday: // every day counts, not working days only
        m.date = m.date.addDays(count);
        break;
    case Interval::Week:
        m.date = m.date.addDays(count * 7);
        break;
    case Interval::Hour:
        addSeconds(count * 3600);
        break;
    case Interval::Minute:
        addSeconds(count * 60);
        break;
    case Interval::Second:
        addSeconds(count);
        break;
    }
    // An invalid date, or one outside years 100 to 9999, is an error rather than a result.
    if (!m.date.isValid() || m.date.year() < 100 || m.date.year() > 9999) {
        invalidCall(ctx);
        return;
    }
    sqlite3_result_double(ctx, oleOf(m));
}

// DateDiff(interval, date1, date2[, first day of week]): the boundaries of the interval
// crossed from date1 to date2 (one year from December 31 to January 1), except "w",
// which counts whole weeks.
void fnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    Interval interval;
    if (!readInterval(ctx, argv[0], interval))
        return;
    Moment a, b;
    // firstWeek is only checked here; the count does not use it.
    int firstDay = 1, firstWeek = 1;
    if (!readMoment(ctx, argv[1], a) || !readMoment(ctx, argv[2], b) ||
        !readWeekRules(ctx, argc, argv, 3, firstDay, firstWeek))
        return;
    // Whole-day difference of the dates alone, so 23:59 to 00:01 the next day is 1.
    const qint64 days = a.date.daysTo(b.date);
    qint64 r = 0;
    switch (interval) {
    case Interval::Year:
        r = b.date.year() - a.date.year();
        break;
    case Interval::Quarter:
        // Each date is numbered by year * 4 plus its quarter index, and the numbers are
        // subtracted. Months are numbered the same way with 12.
        r = (b.date.year() * 4 + (b.date.month() - 1) / 3) -
            (a.date.year() * 4 + (a.date.month() - 1) / 3);
        break;
    case Interval::Month:
        r = (b.date.year() * 12 + b.date.month()) - (a.date.year() * 12 + a.date.month());
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        r = days;
        break;
    case Interval::Weekday:
        // Division truncates toward zero, so 13 days give 1 and -8 days give -1.
        r = days / 7;
        break;
    case Interval::Week:
        // Aligning both dates to their week starts counts the firstDay boundaries crossed.
        r = weekStart(a.date, firstDay).daysTo(weekStart(b.date, firstDay)) / 7;
        break;
    case Interval::Hour:
        // Floor division on linear seconds counts the hour marks crossed, so 10:59:59 to 11:00:00
        // is 1.
        r = floorDiv(b.totalSeconds(), 3600) - floorDiv(a.totalSeconds(), 3600);
        break;
    case Interval::Minute:
        r = floorDiv(b.totalSeconds(), 60) - floorDiv(a.totalSeconds(), 60);
        break;
    case Interval::Second:
        r = b.totalSeconds() - a.totalSeconds();
        break;
    }
    sqlite3_result_int64(ctx, r);
}

// DatePart(interval, date[, first day of week[, first week of year]]).
void fnDatePartNamed(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    Interval interval;
    if (!readInterval(ctx, argv[0], interval))
        return;
    Moment m;
    int firstDay = 1, firstWeek = 1;
    if (!readMoment(ctx, argv[1], m) || !readWeekRules(ctx, argc, argv, 2, firstDay, firstWeek))
        return;
    int r = 0;
    switch (interval) {
    case Interval::Year:
        r = m.date.year();
        break;
    case Interval::Quarter:
        r = (m.date.month() - 1) / 3 + 1;
        break;
    case Interval::Month:
        r = m.date.month();
        break;
    case Interval::DayOfYear:
        r = m.date.dayOfYear();
        break;
    case Interval::Day:
        r = m.date.day();
        break;
    case Interval::Weekday:
        // "w" is counted from firstDay, while "ww" applies both week rules.
        r = weekdayFrom(m.date, firstDay);
        break;
    case Interval::Week:
        r = weekOfYear(m.date, firstDay, firstWeek);
        break;
    case Interval::Hour:
        r = m.hour();
        break;
    case Interval::Minute:
        r = m.minute();
        break;
    case Interval::Second:
        r = m.second();
        break;
    }
    sqlite3_result_int(ctx, r);
}

// Weekday(date, first day of week).
void fnWeekdayFrom(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    Moment m;
    int firstDay = 1, firstWeek = 1;
    // readWeekRules runs only after the date is read, and it also checks a third argument as the
    // first week of the year.
    if (readMoment(ctx, argv[0], m) && readWeekRules(ctx, argc, argv, 1, firstDay, firstWeek))
        sqlite3_result_int(ctx, weekdayFrom(m.date, firstDay));
}

// Format(value[, format[, first day of week[, first week of year]]]).
void fnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // The value is classed by its type and by the format's letters.
    formatValue(ctx, argc, argv, false);
}

// Format of a value the translator knows to be a date.
void fnFormatDate(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Any value that converts to a date is formatted as a date, and an empty format gives its
    // general date text.
    formatValue(ctx, argc, argv, true);
}

// The text of a date, for & and CStr on a value the translator knows to be a date.
void fnDateText(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Text is returned unchanged. Other values are converted through dateArgument, and if it
    // yields no date, this function sets no result.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
        sqlite3_result_value(ctx, argv[0]);
    else if (const auto d = dateArgument(ctx, argv[0]))
        resultText(ctx, generalDate(*d));
}

} // namespace detail

} // namespace tenrod
