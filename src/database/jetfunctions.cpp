// Jet's value semantics on SQLite: OLE dates, integer conversion, the case-insensitive
// collation, LIKE with Jet's wildcards, and the SQL functions Jet offers.
#include "database/jetfunctions_p.h"

#include <QRegularExpression>

#include <cfenv>
#include <cmath>

namespace tenrod {

namespace {
// Milliseconds in a day; a time of day's milliseconds divided by it gives the day fraction, e.g.
// 12:00 gives 43200000 / 86400000 = 0.5.
constexpr double kMsPerDay = 86400000.0;
} // namespace

// Rounds to the nearest whole number with ties to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
qint64 jetRound(double value)
{
    // nearbyint rounds halves to even in the default rounding mode.
    const int saved = std::fegetround();
    // nearbyint follows the current rounding mode, so the mode is forced to nearest in case the
    // caller had set another.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    // The caller's rounding mode comes back before returning, so floating-point code outside this
    // function is unaffected.
    std::fesetround(saved);
    return static_cast<qint64>(r);
}

namespace detail {

// sqlite3_value_text turns numbers into text first, and sqlite3_value_bytes is read after it so
// the length matches that converted text.
QString textOf(sqlite3_value* v)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                             sqlite3_value_bytes(v));
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    // The UTF-8 bytes live only in this local array; SQLITE_TRANSIENT makes SQLite take its own
    // copy before u is destroyed.
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), u.size(), SQLITE_TRANSIENT);
}

// The number a value stands for, as Jet reads it; nullopt for Null or non-numeric text.
std::optional<double> numberOf(sqlite3_value* v)
{
    // Integers and floats pass through as doubles; blobs and Null fall to the default branch.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT: {
        // Surrounding blanks are ignored, so " 12 " reads as 12, and "True" or "FALSE" read as 1
        // and 0 in any letter case.
        const QString t = textOf(v).trimmed();
        if (t.compare("true", Qt::CaseInsensitive) == 0)
            return 1.0;
        if (t.compare("false", Qt::CaseInsensitive) == 0)
            return 0.0;
        bool ok = false;
        // Any other text must be entirely a number in the C locale form, e.g. "1.5e3" gives 1500,
        // while "12abc" fails and gives nullopt.
        double d = t.toDouble(&ok);
        if (ok)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Jet's truth of a value: Null stays unknown.
std::optional<bool> truthOf(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return std::nullopt;
    // Numbers and numeric text decide by zero: "0" and "false" are false, "2" and "-0.5" are true.
    if (auto n = numberOf(v))
        return *n != 0;
    // Text with no numeric reading, such as "abc", counts as true; blobs also end here because
    // numberOf gives nullopt for them.
    return true;
}

bool isNull(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void mismatch(sqlite3_context* ctx)
{
    // Jet's message for a value of the wrong kind; -1 lets SQLite take the length up to the
    // terminating zero.
    sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
}

// Text of a value as Jet's string conversion writes it.
QString stringOf(sqlite3_value* v)
{
    // Integers print in full; floats print with up to 15 significant digits in the shortest form,
    // e.g. 0.1 gives "0.1" and 1e20 gives "1e+20"; text goes through textOf.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_value_double(v), 'g', 15);
    default:
        return textOf(v);
    }
}

// Numbers are already day counts and pass unchanged; text is parsed with the day before the month
// when the order is ambiguous, e.g. "04/03/2020" is 4 March.
std::optional<double> dateOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        return parseJetDate(textOf(v), true);
    default:
        return std::nullopt;
    }
}

namespace {

// Shared front of the typed argument readers: on Null it sets a Null result, on a failed read the
// mismatch error, and in both cases it returns nullopt, so a caller only has to return when the
// optional is empty.
std::optional<double> argumentAs(sqlite3_context* ctx, sqlite3_value* v,
                                 std::optional<double> (*read)(sqlite3_value*))
{
    if (isNull(v)) {
        sqlite3_result_null(ctx);
        return std::nullopt;
    }
    const auto r = read(v);
    if (!r)
        mismatch(ctx);
    return r;
}

} // namespace

// Number argument for functions whose result follows Null: Null gives Null, text that is no number
// gives the mismatch error.
std::optional<double> numberArgument(sqlite3_context* ctx, sqlite3_value* v)
{
    return argumentAs(ctx, v, numberOf);
}

// Date argument with the same Null and mismatch handling, reading through dateOf.
std::optional<double> dateArgument(sqlite3_context* ctx, sqlite3_value* v)
{
    return argumentAs(ctx, v, dateOf);
}

namespace {

void fnIif(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A Null condition is not true: Jet takes the false branch.
    const auto t = truthOf(argv[0]);
    // The chosen argument is passed on unchanged, type included: IIF(1, 2, 'x') gives the integer
    // 2.
    sqlite3_result_value(ctx, t.value_or(false) ? argv[1] : argv[2]);
}

// SWITCH(cond1, val1, cond2, val2, ...): the first pair whose condition is true gives its value;
// Null conditions count as false; no true condition gives Null.
void fnSwitch(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // An odd count would leave a condition without a value, so it is refused before any condition
    // is tested; zero arguments pass this check and give Null.
    if (argc % 2 != 0) {
        sqlite3_result_error(ctx, "SWITCH needs pairs of condition and value.", -1);
        return;
    }
    for (int i = 0; i + 1 < argc; i += 2) {
        if (truthOf(argv[i]).value_or(false)) {
            sqlite3_result_value(ctx, argv[i + 1]);
            return;
        }
    }
    sqlite3_result_null(ctx);
}

void fnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Gives 1 or 0, never Null, so it can stand where a truth value is needed.
    sqlite3_result_int(ctx, isNull(argv[0]) ? 1 : 0);
}

// Nz(value[, default]): the value unless it is Null, else the default, or 0 when no default is
// given.
void fnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!isNull(argv[0]))
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_int(ctx, 0);
}

// MID(text, start[, length]) with a 1-based start; Null in any given argument gives Null.
void fnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[0]) || isNull(argv[1]) || (argc > 2 && isNull(argv[2]))) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = stringOf(argv[0]);
    // Start is rounded half to even, so 2.5 becomes 2; text that is no number reads as 0 and is
    // refused just below.
    const qint64 start = jetRound(numberOf(argv[1]).value_or(0));
    if (start < 1) {
        sqlite3_result_error(ctx, "Invalid procedure call.", -1);
        return;
    }
    // Without a length the rest of the text is taken; a length is clipped to the text size before
    // the int cast, and QString::mid stops at the end, e.g. MID("abcdef", 5, 10) gives "ef".
    qint64 len = argc > 2 ? jetRound(numberOf(argv[2]).value_or(0)) : s.size();
    if (len < 0) {
        sqlite3_result_error(ctx, "Invalid procedure call.", -1);
        return;
    }
    resultText(
        ctx, s.mid(static_cast<int>(start - 1), static_cast<int>(std::min<qint64>(len, s.size()))));
}

// LEFT(text, n): n is rounded half to even; an n at or beyond the length, or below zero, gives the
// whole text through QString::left.
void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx,
               stringOf(argv[0]).left(static_cast<int>(jetRound(numberOf(argv[1]).value_or(0)))));
}

// RIGHT works like LEFT but takes characters from the end, with the same rounding and whole-text
// cases.
void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx,
               stringOf(argv[0]).right(static_cast<int>(jetRound(numberOf(argv[1]).value_or(0)))));
}

// Counts UTF-16 units of the text Jet's conversion writes, so LEN(12.5) is 4 and LEN(100) is 3.
void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, stringOf(argv[0]).size());
}

// INSTR([start,] text, find): 1-based position, 0 when absent; letter case ignored.
void fnInstr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // Without the optional first argument the search starts at character 1 and the text is
    // argv[0]; with it, argv[1] and argv[2] are the text and the text to find.
    int start = 1;
    int first = 0;
    if (argc == 3) {
        if (isNull(argv[0])) {
            sqlite3_result_null(ctx);
            return;
        }
        // Start is rounded half to even; a start that is not a number reads as 1.
        start = static_cast<int>(jetRound(numberOf(argv[0]).value_or(1)));
        first = 1;
    }
    if (isNull(argv[first]) || isNull(argv[first + 1])) {
        sqlite3_result_null(ctx);
        return;
    }
    if (start < 1) {
        sqlite3_result_error(ctx, "Invalid procedure call.", -1);
        return;
    }
    const QString s = stringOf(argv[first]);
    const QString f = stringOf(argv[first + 1]);
    // A start beyond the end of a non-empty text finds nothing, e.g. INSTR(9, "abc", "c") gives 0
    // without searching.
    if (start > s.size() + 1 && !s.isEmpty()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // The search begins at the 0-based index start - 1 and ignores letter case; the found index is
    // turned back to 1-based, e.g. INSTR("Banana", "AN") gives 2.
    const int at = s.indexOf(f, start - 1, Qt::CaseInsensitive);
    sqlite3_result_int(ctx, at < 0 ? 0 : at + 1);
}

// Case mapping of the text Jet's conversion writes, so UCASE(12) gives "12"; Null stays Null.
void fnUcase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, stringOf(argv[0]).toUpper());
}

void fnLcase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, stringOf(argv[0]).toLower());
}

// The & operator: Null counts as an empty text unless both sides are Null.
void fnConcat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]) && isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Numbers join in their written form, e.g. 1 & 2.5 gives "12.5", and 5 & Null gives "5".
    resultText(ctx, stringOf(argv[0]) + stringOf(argv[1]));
}

// CINT, CLNG, CBYTE: rounded, halves to even; range checked.
template <qint64 Lo, qint64 Hi> void fnCInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Null gives Null and text that is no number the mismatch error; the result is already set in
    // both cases.
    const auto n = numberArgument(ctx, argv[0]);
    if (!n)
        return;
    // Rounding comes before the range test, so CINT(32767.5) rounds to the even 32768 and
    // overflows, CBYTE(255.5) gives 256 and overflows, and CBYTE(-0.5) gives 0.
    const qint64 r = jetRound(*n);
    if (r < Lo || r > Hi) {
        sqlite3_result_error(ctx, "Overflow.", -1);
        return;
    }
    sqlite3_result_int64(ctx, r);
}

// Gives the double read by numberOf; registered for CDBL, CSNG and CCUR alike, so all three give
// the same double here.
void fnCDbl(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (const auto n = numberArgument(ctx, argv[0]))
        sqlite3_result_double(ctx, *n);
}

void fnCStr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, stringOf(argv[0]));
}

// Null stays Null; non-zero numbers give 1 and zero gives 0; text that is no number gives 1
// through truthOf rather than an error.
void fnCBool(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto t = truthOf(argv[0]);
    if (!t)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, *t ? 1 : 0);
}

// Registered for CDATE and DATEVALUE: numbers pass as day counts and text is parsed day first.
void fnCDate(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (const auto d = dateArgument(ctx, argv[0]))
        sqlite3_result_double(ctx, *d);
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    // The local clock is read; the date and the truncated time are joined before conversion.
    const QDateTime now = QDateTime::currentDateTime();
    // Whole seconds, as Jet's clock gives them.
    sqlite3_result_double(
        ctx, toOleDate(calendarDateTime(
                 now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()))));
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Today's local date with no time fraction.
    sqlite3_result_double(ctx, toOleDate(QDate::currentDate()));
}

// Local time of day as a day fraction in whole seconds: 18:00:00 gives 64800000 / 86400000 = 0.75.
void fnTime(sqlite3_context* ctx, int, sqlite3_value**)
{
    const QTime t = QTime::currentTime();
    sqlite3_result_double(ctx, QTime(t.hour(), t.minute(), t.second()).msecsSinceStartOfDay() /
                                   kMsPerDay);
}

// Which field fnDatePart reads; each value has its own registered instantiation.
enum class DatePart
{
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    Weekday
};

// Null gives Null and text that is no date the mismatch error; otherwise the day count becomes a
// QDateTime and one field of it is returned.
template <DatePart P> void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto d = dateArgument(ctx, argv[0]);
    if (!d)
        return;
    const QDateTime dt = fromOleDate(*d);
    int r = 0;
    // P is a template constant, so each instantiation takes a single fixed case.
    switch (P) {
    case DatePart::Year:
        r = dt.date().year();
        break;
    case DatePart::Month:
        r = dt.date().month();
        break;
    case DatePart::Day:
        r = dt.date().day();
        break;
    case DatePart::Hour:
        r = dt.time().hour();
        break;
    case DatePart::Minute:
        r = dt.time().minute();
        break;
    case DatePart::Second:
        r = dt.time().second();
        break;
    case DatePart::Weekday:
        // Qt numbers Monday 1 to Sunday 7; the modulo maps Sunday to 0, so adding 1 gives Sunday
        // 1, Monday 2, up to Saturday 7.
        r = dt.date().dayOfWeek() % 7 + 1;
        break; // Sunday is 1
    }
    sqlite3_result_int(ctx, r);
}

void fnDateSerial(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Null in any of the three parts gives Null.
    for (int i = 0; i < 3; ++i) {
        if (isNull(argv[i])) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    // Each part is rounded half to even before building the date.
    const int y = static_cast<int>(jetRound(numberOf(argv[0]).value_or(0)));
    const int m = static_cast<int>(jetRound(numberOf(argv[1]).value_or(1)));
    const int d = static_cast<int>(jetRound(numberOf(argv[2]).value_or(1)));
    // Month and day overflow roll into the next unit, as Jet does.
    QDate base(y, 1, 1);
    // Starting at 1 January and adding months then days lets out-of-range parts carry over:
    // DateSerial(2020, 14, 1) adds 13 months, giving 1 Feb 2021; DateSerial(2020, 3, 0) adds -1
    // day to 1 March, giving 29 Feb 2020.
    base = base.addMonths(m - 1).addDays(d - 1);
    sqlite3_result_double(ctx, toOleDate(base));
}

// INT rounds toward minus infinity and FIX toward zero: INT(-2.5) is -3, FIX(-2.5) is -2; they
// agree on positive values.
void fnInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (const auto n = numberArgument(ctx, argv[0]))
        sqlite3_result_int64(ctx, static_cast<qint64>(std::floor(*n)));
}

void fnFix(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (const auto n = numberArgument(ctx, argv[0]))
        sqlite3_result_int64(ctx, static_cast<qint64>(std::trunc(*n)));
}

// ROUND(x[, decimals]) with halves to even.
void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto n = numberArgument(ctx, argv[0]);
    if (!n)
        return;
    // The decimal places are cut to a whole number, not rounded; places that are not a number
    // count as 0.
    const int places = argc > 1 ? static_cast<int>(numberOf(argv[1]).value_or(0)) : 0;
    const double scale = std::pow(10.0, places);
    // Scales, rounds half to even, and scales back: ROUND(0.125, 2) rounds 12.5 to 12 and gives
    // 0.12.
    const double r = static_cast<double>(jetRound(*n * scale)) / scale;
    // With no decimal places the result is an integer, so ROUND(2.5) is the integer 2 rather than
    // 2.0.
    if (places == 0)
        sqlite3_result_int64(ctx, static_cast<qint64>(r));
    else
        sqlite3_result_double(ctx, r);
}

// Val: the number a text starts with, blanks, tabs and line breaks anywhere ignored;
// "&H" and "&O" read hexadecimal and octal, signed in 16 bits when they fit, else in 32.
void fnVal(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]"));
    // Blanks are removed everywhere before reading, so " 1 2 3" reads as 123 and "1 .5" as 1.5.
    const QString s = stringOf(argv[0]).remove(blanks);
    // The prefix is "&H" or "&O" in either letter case.
    if (s.size() > 1 && s[0] == '&' && QStringLiteral("HhOo").contains(s[1])) {
        const int base = s[1].toUpper() == 'H' ? 16 : 8;
        // Digits valid for the base are scanned: 0 to 9 and a to f for hexadecimal, 0 to 7 for
        // octal; the first other character ends the number, so "&H1FZ" reads "1F"; the code check
        // keeps out non-ASCII digits.
        int j = 2;
        while (j < s.size() && s[j].isLetterOrNumber() && s[j].unicode() < 128 &&
               QStringLiteral("0123456789abcdef").left(base).contains(s[j].toLower()))
            ++j;
        bool ok = true;
        // A prefix with no digits after it reads as 0.
        const quint64 v = j > 2 ? s.mid(2, j - 2).toULongLong(&ok, base) : 0;
        // toULongLong fails when the digits do not fit in 64 bits; anything above 32 bits is
        // refused as well.
        if (!ok || v > 0xFFFFFFFFULL) {
            sqlite3_result_error(ctx, "Overflow.", -1);
            return;
        }
        // Up to 16 bits the value is read as signed 16-bit, else as signed 32-bit: "&HFFFF" gives
        // -1, "&H8000" gives -32768, "&H10000" gives 65536, "&HFFFFFFFF" gives -1.
        sqlite3_result_int64(ctx, v <= 0xFFFF ? static_cast<qint16>(v) : static_cast<qint32>(v));
        return;
    }
    static const QRegularExpression lead(
        QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eEdD][-+]?\\d+)?"));
    const auto m = lead.match(s);
    QString number = m.hasMatch() ? m.captured(0) : QStringLiteral("0");
    number.replace('d', 'e').replace('D', 'e');
    sqlite3_result_double(ctx, number.toDouble());
}

// Both operands as numbers; false once the context holds the result (Null or an error).
bool numbersOf(sqlite3_context* ctx, sqlite3_value** argv, double& a, double& b)
{
    // Null on either side gives Null before anything is read.
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return false;
    }
    const auto x = numberArgument(ctx, argv[0]);
    // The second operand is read only when the first succeeded, so a mismatch error set for the
    // first is not overwritten.
    const auto y = x ? numberArgument(ctx, argv[1]) : std::nullopt;
    if (!y)
        return false;
    a = *x;
    b = *y;
    return true;
}

// + where a side may be text: two texts join, anything else adds; Null gives Null.
void fnAdd(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Two texts join even when both hold digits: "1" + "2" gives "12".
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
        resultText(ctx, textOf(argv[0]) + textOf(argv[1]));
        return;
    }
    double a = 0, b = 0;
    if (!numbersOf(ctx, argv, a, b))
        return;
    // Two integers stay integral through 64-bit addition; a float or numeric text on either side
    // makes a double sum, e.g. 1 + "2" gives 3.0.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_type(argv[1]) == SQLITE_INTEGER)
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) + sqlite3_value_int64(argv[1]));
    else
        sqlite3_result_double(ctx, a + b);
}

// \ and MOD round both operands to whole numbers first.
template <bool Remainder> void fnIntegerDivision(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    double a = 0, b = 0;
    if (!numbersOf(ctx, argv, a, b))
        return;
    const qint64 x = jetRound(a);
    const qint64 y = jetRound(b);
    // The divisor is tested after rounding, so a divisor of 0.4 rounds to 0 and is refused.
    if (y == 0) {
        sqlite3_result_error(ctx, "Division by zero.", -1);
        return;
    }
    sqlite3_result_int64(ctx, Remainder ? x % y : x / y);
}

void fnPow(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    double a = 0, b = 0;
    if (!numbersOf(ctx, argv, a, b))
        return;
    // Results that are not finite, such as (-8) ^ 0.5 or 10 ^ 400, become an error instead of a
    // value.
    const double r = std::pow(a, b);
    if (std::isnan(r) || std::isinf(r)) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument.", -1);
        return;
    }
    sqlite3_result_double(ctx, r);
}

// Xor, Eqv and Imp on truth values, Null unknown as in Jet's truth tables; Yes/No
// values are 1 and 0 here, so they are logical like AND and OR.
enum class Logic
{
    Xor,
    Eqv,
    Imp
};

// Truth values come from truthOf, so Null is unknown and text that is no number is true.
template <Logic L> void fnLogic(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto a = truthOf(argv[0]);
    const auto b = truthOf(argv[1]);
    std::optional<bool> r;
    // Worked cases: Null Imp True is True and False Imp Null is True, True Imp False is False, and
    // True Imp Null or Null Imp False stay Null.
    if (L == Logic::Imp) {
        // False implies anything, anything implies True.
        if ((a && !*a) || (b && *b))
            r = true;
        else if (a && b)
            r = false;
    } else if (a && b) {
        // Xor and Eqv need both sides known; any Null side gives Null.
        r = L == Logic::Xor ? *a != *b : *a == *b;
    }
    if (r)
        sqlite3_result_int(ctx, *r ? 1 : 0);
    else
        sqlite3_result_null(ctx);
}

void fnSgn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Null gives Null and text that is no number the mismatch error; otherwise -1, 0 or 1 by sign.
    if (const auto n = numberArgument(ctx, argv[0]))
        sqlite3_result_int(ctx, *n > 0 ? 1 : (*n < 0 ? -1 : 0));
}

// Characters 128 to 159 of the Western Windows code page, which Chr and Asc use.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void fnChr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Unlike most functions here, CHR of Null is an error, not Null.
    if (isNull(argv[0])) {
        sqlite3_result_error(ctx, "Invalid use of Null.", -1);
        return;
    }
    const auto n = numberOf(argv[0]);
    if (!n) {
        mismatch(ctx);
        return;
    }
    // The code is rounded half to even and must lie in 0 to 255.
    const qint64 code = jetRound(*n);
    if (code < 0 || code > 255) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument.", -1);
        return;
    }
    // Codes 128 to 159 are looked up in the table; every other code maps to the Unicode character
    // with the same number.
    const char16_t c =
        code >= 128 && code < 160 ? kCp1252High[code - 128] : static_cast<char16_t>(code);
    resultText(ctx, QString(QChar(c)));
}

void fnAsc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // As with CHR, Null is an error rather than Null.
    if (isNull(argv[0])) {
        sqlite3_result_error(ctx, "Invalid use of Null.", -1);
        return;
    }
    const QString s = stringOf(argv[0]);
    // Empty text has no first character and is refused.
    if (s.isEmpty()) {
        sqlite3_result_error(ctx, "Invalid procedure call or argument.", -1);
        return;
    }
    // Only the first UTF-16 unit of the text counts.
    const char16_t c = s[0].unicode();
    int code = '?'; // what the code page cannot hold reads as a question mark
    // ASCII and 160 to 255 keep their own number; the loop then gives a character found in the
    // table 128 plus its index, and anything else stays a question mark.
    if (c < 128 || (c >= 160 && c < 256))
        code = c;
    for (int k = 0; k < 32; ++k) {
        if (kCp1252High[k] == c)
            code = 128 + k;
    }
    sqlite3_result_int(ctx, code);
}

// First and Last: the value of the group's first or last row, Null included.
template <bool Last> void stepFirstLast(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The aggregate context holds a single pointer to a copied value; SQLite zero-fills it on
    // first allocation, so the group's first row sees a null pointer.
    auto* kept =
        static_cast<sqlite3_value**>(sqlite3_aggregate_context(ctx, sizeof(sqlite3_value*)));
    // A null context means the allocation failed, and this row is skipped.
    if (!kept)
        return;
    // First keeps the earliest copy and ignores later rows; Last frees the old copy and takes each
    // new row, and sqlite3_value_free accepts the null pointer on the first row.
    if (*kept && !Last)
        return;
    sqlite3_value_free(*kept);
    *kept = sqlite3_value_dup(argv[0]);
}

void finalFirstLast(sqlite3_context* ctx)
{
    // Size 0 does not allocate, so a group with no rows gets a null context and a Null result.
    auto* kept = static_cast<sqlite3_value**>(sqlite3_aggregate_context(ctx, 0));
    if (kept && *kept) {
        // sqlite3_result_value copies the value, so the kept copy can be freed right after.
        sqlite3_result_value(ctx, *kept);
        sqlite3_value_free(*kept);
        *kept = nullptr;
    } else {
        sqlite3_result_null(ctx);
    }
}

// StDev, StDevP, Var, VarP over the values that are not Null.
struct Spread
{
    // Number of non-Null values read so far.
    qint64 count;
    // Running mean of the values read so far.
    double mean;
    double squares; // sum of squared distances to the mean
    // Set by a value that is not a number; later rows are skipped and the final step reports a
    // mismatch.
    bool failed;
};

// Updates mean and squared distances per value without keeping the values: for 2 then 4, after 2
// count is 1, mean 2, squares 0; after 4 delta is 2, mean 3, squares 2 * (4 - 3) = 2.
void stepSpread(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Zero-filled on the first call, so count, mean and squares start at 0 and failed starts
    // false.
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
    if (!s || isNull(argv[0]) || s->failed)
        return;
    const auto n = numberOf(argv[0]);
    if (!n) {
        s->failed = true;
        return;
    }
    ++s->count;
    const double delta = *n - s->mean;
    s->mean += delta / static_cast<double>(s->count);
    s->squares += delta * (*n - s->mean);
}

template <bool Sample, bool Root> void finalSpread(sqlite3_context* ctx)
{
    const auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, 0));
    if (s && s->failed) {
        mismatch(ctx);
        return;
    }
    // Sample forms divide by count - 1, population forms by count; no rows, or a single row for
    // the sample forms, gives a divisor of 0 and a Null result. For 2 and 4: Var 2 / 1 = 2, VarP 2
    // / 2 = 1, StDevP 1.
    const qint64 divisor = s ? (Sample ? s->count - 1 : s->count) : 0;
    if (divisor <= 0) {
        sqlite3_result_null(ctx);
        return;
    }
    const double variance = s->squares / static_cast<double>(divisor);
    sqlite3_result_double(ctx, Root ? std::sqrt(variance) : variance);
}

// Assignment conversion into a column: jet_cv(value, engine type).
void fnConvert(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // jet_cv(value, type): the second argument is the ColumnType as an integer.
    sqlite3_value* v = argv[0];
    if (isNull(v)) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (static_cast<ColumnType>(sqlite3_value_int(argv[1]))) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        // Integers stay untouched; floats and numeric text round half to even, e.g. 2.5 gives 2.
        if (sqlite3_value_type(v) == SQLITE_INTEGER) {
            sqlite3_result_value(ctx, v);
            return;
        }
        if (const auto n = numberOf(v)) {
            sqlite3_result_int64(ctx, jetRound(*n));
            return;
        }
        break;
    }
    case ColumnType::Boolean: {
        // Non-zero numbers and numeric text give 1; "true" and "false" text read as 1 and 0
        // through numberOf.
        if (const auto n = numberOf(v)) {
            sqlite3_result_int(ctx, *n != 0 ? 1 : 0);
            return;
        }
        break;
    }
    case ColumnType::Currency: {
        if (const auto n = numberOf(v)) {
            // Scales by 10000, rounds half to even and scales back, so at most four decimal places
            // remain.
            sqlite3_result_double(ctx, static_cast<double>(jetRound(*n * 10000.0)) / 10000.0);
            return;
        }
        break;
    }
    case ColumnType::Single:
    case ColumnType::Double: {
        if (const auto n = numberOf(v)) {
            sqlite3_result_double(ctx, *n);
            return;
        }
        break;
    }
    case ColumnType::Date: {
        // Numbers are day counts; text is parsed day first, and text that is no date falls through
        // unchanged.
        if (const auto d = dateOf(v)) {
            sqlite3_result_double(ctx, *d);
            return;
        }
        break;
    }
    case ColumnType::Text:
    case ColumnType::Memo:
        // Any non-blob value takes Jet's written form, e.g. 2.5 becomes "2.5" and 7 becomes "7".
        if (sqlite3_value_type(v) != SQLITE_BLOB) {
            resultText(ctx, stringOf(v));
            return;
        }
        break;
    default:
        break;
    }
    // Left as is: the column's type check refuses it with a clear error.
    sqlite3_result_value(ctx, v);
}

// LIKE(pattern, text[, escape]) with Jet's wildcards, letter case ignored.
void fnLike(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // SQLite calls like(pattern, text) for "text LIKE pattern", so argv[0] is the pattern; Null on
    // either side gives Null.
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int(ctx, jetLike(stringOf(argv[1]), stringOf(argv[0])) ? 1 : 0);
}

// Collation callback giving negative, zero or positive: compares bytes while both strings are
// ASCII, folding A to Z into a to z, and hands any string with a non-ASCII byte to jetCompare on
// the decoded text.
int collate(void*, int n1, const void* p1, int n2, const void* p2)
{
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    // ASCII fast path: compare with letters folded, no allocation.
    bool ascii = true;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        unsigned char ca = a[i], cb = b[i];
        // A high-bit byte in either string ends the fast path; the bytes already compared were
        // equal, so restarting in jetCompare loses nothing.
        if ((ca | cb) & 0x80) {
            ascii = false;
            break;
        }
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        // The first differing folded byte decides, e.g. "Apple" against "apricot": a and p match,
        // then p before r gives -1.
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (ascii) {
        // The common prefix is equal; when both tails are ASCII the shorter string sorts first,
        // e.g. "ab" before "ABC"; a non-ASCII tail goes to jetCompare.
        bool restAscii = true;
        for (int i = n; i < n1 && restAscii; ++i)
            restAscii = !(a[i] & 0x80);
        for (int i = n; i < n2 && restAscii; ++i)
            restAscii = !(b[i] & 0x80);
        if (restAscii)
            return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
    }
    return jetCompare(QString::fromUtf8(reinterpret_cast<const char*>(a), n1),
                      QString::fromUtf8(reinterpret_cast<const char*>(b), n2));
}

QString stripMarks(const QString& s)
{
    // Canonical decomposition splits an accented letter into its base letter and combining marks,
    // e.g. "é" into "e" plus an acute mark; dropping the non-spacing marks leaves "e".
    QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar ch : d) {
        if (ch.category() != QChar::Mark_NonSpacing)
            out.append(ch);
    }
    return out;
}

// One scalar function to register: SQL name, argument count (-1 for any count), callback, and
// whether equal inputs always give equal results.
struct Fn
{
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

// One aggregate to register: SQL name with its per-row and final callbacks, always taking one
// argument.
struct Aggregate
{
    const char* name;
    void (*step)(sqlite3_context*, int, sqlite3_value**);
    void (*final)(sqlite3_context*);
};

} // namespace

// Always gives -1, 0 or 1, whatever QString::compare returns.
int jetCompare(const QString& a, const QString& b)
{
    // Letters first without accents, then with them; letter case never counts.
    const int primary = QString::compare(stripMarks(a), stripMarks(b), Qt::CaseInsensitive);
    if (primary != 0)
        return primary < 0 ? -1 : 1;
    // Only texts equal once accents are removed reach this step, so "resume" sorts before
    // "Résumé", while "Résumé" still sorts after "rest" because the first step already decided.
    const int secondary = QString::compare(a, b, Qt::CaseInsensitive);
    return secondary == 0 ? 0 : (secondary < 0 ? -1 : 1);
}

// Jet LIKE: "?" is one character, "#" one digit, "[set]" or "[!set]" one character in or out of a
// set with ranges such as "a-c", "*" any run, anything else itself.
bool jetLike(const QString& text, const QString& pattern)
{
    // Iterative matcher with one backtrack point for the last "*".
    const QString t = text.toCaseFolded();
    // Both sides are case-folded, so letters, sets and ranges all ignore case.
    const QString p = pattern.toCaseFolded();
    int ti = 0, pi = 0, starP = -1, starT = 0;
    // Tests the pattern element at pIndex against c and advances pIndex past it; the caller passes
    // a copy, so a failed test leaves pi where it was.
    auto matchOne = [&](int& pIndex, QChar c) -> bool {
        const QChar pc = p[pIndex];
        if (pc == '?') {
            ++pIndex;
            return true;
        }
        if (pc == '#') {
            ++pIndex;
            return c.isDigit();
        }
        if (pc == '[') {
            const int close = p.indexOf(']', pIndex + 1);
            // A "[" with no closing "]" later in the pattern stands for itself.
            if (close < 0) {
                ++pIndex;
                return c == '[';
            }
            QString set = p.mid(pIndex + 1, close - pIndex - 1);
            pIndex = close + 1;
            // "[!]" with nothing after the "!" is a set holding "!" itself, not an empty negation.
            bool negate = set.startsWith('!') && set.size() > 1;
            if (negate)
                set.remove(0, 1);
            bool found = false;
            for (int i = 0; i < set.size(); ++i) {
                // A range needs a character on both sides of "-", so in "[a-c]" any of a to c
                // matches, and a "-" first or last in the set is literal.
                if (i + 2 < set.size() && set[i + 1] == '-') {
                    if (c >= set[i] && c <= set[i + 2])
                        found = true;
                    i += 2;
                } else if (set[i] == c) {
                    found = true;
                }
            }
            return found != negate;
        }
        ++pIndex;
        return pc == c;
    };
    while (ti < t.size()) {
        // On "*" the position after it and the text position are remembered, and the star first
        // matches nothing.
        if (pi < p.size() && p[pi] == '*') {
            starP = ++pi;
            starT = ti;
            continue;
        }
        int next = pi;
        if (pi < p.size() && matchOne(next, t[ti])) {
            pi = next;
            ++ti;
            continue;
        }
        // A mismatch with no earlier star fails; otherwise the last star takes one more character
        // and the rest of the pattern is retried: "a*c" on "abc" fails "c" against "b", then the
        // star takes "b" and "c" matches.
        if (starP < 0)
            return false;
        pi = starP;
        ti = ++starT;
    }
    // Trailing stars match the empty rest of the text; any other leftover pattern fails the match.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

namespace {

// 1 to 12 for an English month name or its abbreviation ("Mar", "Sept"); 0 otherwise.
int monthNumber(const QString& word)
{
    // Full English month names in lower case.
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    const QString w = word.toLower();
    for (int m = 0; m < 12; ++m) {
        const QString name = QLatin1String(names[m]);
        // A word matches the full name or its first three letters; "sept" is the only four-letter
        // form accepted, so "janu" gives 0.
        if (w == name || (w.size() == 3 && name.startsWith(w)) || (m == 8 && w == "sept"))
            return m + 1;
    }
    return 0;
}

int yearOf(const QString& digits)
{
    const int y = digits.toInt();
    // Three or more digits are the year as written.
    if (digits.size() > 2)
        return y;
    // One or two digits from 0 to 29 become 2000 to 2029 and 30 to 99 become 1930 to 1999: "29"
    // gives 2029, "30" gives 1930.
    return y + (y < 30 ? 2000 : 1900); // Jet's two-digit year window
}

} // namespace

// Cuts a time of day from the end, then splits the rest into exactly three date fields; the result
// is a day count plus the day fraction, and dayFirst decides whether "04/03/2020" is 4 March or 3
// April.
std::optional<double> parseJetDate(const QString& input, bool dayFirst)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A "T" between digits becomes a space, so "2020-03-04T13:45" reads like "2020-03-04 13:45".
    static const QRegularExpression isoT(QStringLiteral("(\\d)[Tt](\\d)"));
    text.replace(isoT, QStringLiteral("\\1 \\2"));

    // The time of day at the end: 13:45, 13:45:10, 1:30 PM, 1 PM.
    static const QRegularExpression clock(
        QStringLiteral("(?:^|\\s)(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?(?:\\s*([AaPp])[Mm]?)?$"));
    // Without minutes an AM or PM marker with its "M" is required, so a bare "13" is never read as
    // a time.
    static const QRegularExpression hourOnly(
        QStringLiteral("(?:^|\\s)(\\d{1,2})\\s*([AaPp])[Mm]$"));
    int seconds = 0;
    bool hasTime = false;
    QRegularExpressionMatch t = clock.match(text);
    QString marker;
    int hh = 0, mm = 0, ss = 0;
    if (t.hasMatch()) {
        hh = t.captured(1).toInt();
        mm = t.captured(2).toInt();
        ss = t.captured(3).toInt();
        marker = t.captured(4);
    } else if (t = hourOnly.match(text); t.hasMatch()) {
        hh = t.captured(1).toInt();
        marker = t.captured(2);
    }
    if (t.hasMatch()) {
        if (!marker.isEmpty()) {
            // With a marker the hour must be 1 to 12; 12 AM maps to 0 and 12 PM to 12, and "1:30
            // PM" gives 13:30.
            if (hh < 1 || hh > 12)
                return std::nullopt;
            hh = hh % 12 + (marker.compare("p", Qt::CaseInsensitive) == 0 ? 12 : 0);
        }
        // Parts out of range such as "25:00" or "10:60" fail the whole parse.
        if (hh > 23 || mm > 59 || ss > 59)
            return std::nullopt;
        seconds = hh * 3600 + mm * 60 + ss;
        hasTime = true;
        // The time is cut away; what remains must be empty or a date.
        text = text.left(t.capturedStart(0)).trimmed();
    }
    // A time alone gives just the fraction, e.g. "18:00" gives 0.75.
    if (text.isEmpty())
        return hasTime ? std::optional<double>(seconds / 86400.0) : std::nullopt;

    // The date: three fields of digits or a month name, between blanks, "-", "/", "." or ",".
    static const QRegularExpression field(QStringLiteral("\\d+|[^\\W\\d_]+"));
    // The text between two fields may hold only blanks, "-", "/", "." and ",", at least one of
    // them.
    static const QRegularExpression separator(QStringLiteral("^[\\s\\-/.,]+$"));
    QStringList parts;
    int at = 0;
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString gap = text.mid(at, m.capturedStart() - at);
        // Nothing may stand before the first field and each later gap must be a separator, so
        // "04x" fails, since the empty gap between "04" and "x" is no separator.
        if ((at > 0 && !separator.match(gap).hasMatch()) || (at == 0 && !gap.isEmpty()))
            return std::nullopt;
        parts.append(m.captured());
        at = static_cast<int>(m.capturedEnd());
    }
    // Exactly three fields, with nothing after the last one.
    if (parts.size() != 3 || at != text.size())
        return std::nullopt;
    const auto numeric = [](const QString& p) { return p[0].isDigit(); };
    int y = 0, m = 0, d = 0;
    if (numeric(parts[0]) && numeric(parts[1]) && numeric(parts[2])) {
        // A first field of three or more digits means year, month, day whatever dayFirst says.
        if (parts[0].size() > 2) { // 2020-03-04
            y = parts[0].toInt();
            m = parts[1].toInt();
            d = parts[2].toInt();
        } else {
            // The preferred order first; the other when the first cannot be a date.
            const int a = parts[0].toInt();
            const int b = parts[1].toInt();
            y = yearOf(parts[2]);
            d = dayFirst ? a : b;
            m = dayFirst ? b : a;
            // For "13/05/20" with dayFirst false, month 13 is invalid, so the parts swap and give
            // 13 May 2020; when neither order is valid the QDate check below refuses it.
            if (!QDate::isValid(y, m, d))
                std::swap(d, m);
        }
    } else if (!numeric(parts[0]) && numeric(parts[1]) && numeric(parts[2])) { // March 4, 2020
        // An unknown month word gives 0 and fails the validity check below.
        m = monthNumber(parts[0]);
        d = parts[1].toInt();
        y = yearOf(parts[2]);
    } else if (numeric(parts[0]) && !numeric(parts[1]) && numeric(parts[2])) { // 4-Mar-2020
        m = monthNumber(parts[1]);
        // In "2020-Mar-04" the first field is the year and the last the day; in "4-Mar-20" it is
        // the other way round.
        const bool yearFirst = parts[0].size() > 2;
        y = yearOf(yearFirst ? parts[0] : parts[2]);
        d = (yearFirst ? parts[2] : parts[0]).toInt();
    } else {
        return std::nullopt;
    }
    // QDate refuses impossible dates such as 31 April or 29 February in a non-leap year.
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    const double days = toOleDate(date);
    // For a negative day count the fraction is subtracted: day -1 at 06:00 gives -1 - 0.25 =
    // -1.25.
    const double time = seconds / 86400.0;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + time : days - time;
}

void registerFunctions(sqlite3* db)
{
    // Several names appear with more than one argument count; SQLite keeps one registration per
    // name and count, and each entry points to a callback that checks argc itself.
    static const Fn fns[] = {
        {"jet_iif", 3, fnIif, true},
        {"jet_switch", -1, fnSwitch, true},
        {"jet_isnull", 1, fnIsNull, true},
        {"jet_nz", 1, fnNz, true},
        {"jet_nz", 2, fnNz, true},
        {"jet_mid", 2, fnMid, true},
        {"jet_mid", 3, fnMid, true},
        {"jet_left", 2, fnLeft, true},
        {"jet_right", 2, fnRight, true},
        {"jet_len", 1, fnLen, true},
        {"jet_instr", 2, fnInstr, true},
        {"jet_instr", 3, fnInstr, true},
        {"jet_ucase", 1, fnUcase, true},
        {"jet_lcase", 1, fnLcase, true},
        {"jet_concat", 2, fnConcat, true},
        {"jet_cint", 1, fnCInt<-32768, 32767>, true},
        {"jet_clng", 1, fnCInt<-2147483648LL, 2147483647LL>, true},
        {"jet_cbyte", 1, fnCInt<0, 255>, true},
        {"jet_cdbl", 1, fnCDbl, true},
        {"jet_csng", 1, fnCDbl, true},
        {"jet_ccur", 1, fnCDbl, true},
        {"jet_cstr", 1, fnCStr, true},
        {"jet_cbool", 1, fnCBool, true},
        {"jet_cdate", 1, fnCDate, true},
        {"jet_datevalue", 1, fnCDate, true},
        {"jet_now", 0, fnNow, false},
        {"jet_date", 0, fnDate, false},
        {"jet_time", 0, fnTime, false},
        {"jet_year", 1, fnDatePart<DatePart::Year>, true},
        {"jet_month", 1, fnDatePart<DatePart::Month>, true},
        {"jet_day", 1, fnDatePart<DatePart::Day>, true},
        {"jet_hour", 1, fnDatePart<DatePart::Hour>, true},
        {"jet_minute", 1, fnDatePart<DatePart::Minute>, true},
        {"jet_second", 1, fnDatePart<DatePart::Second>, true},
        {"jet_weekday", 1, fnDatePart<DatePart::Weekday>, true},
        {"jet_weekday", 2, fnWeekdayFrom, true},
        {"jet_dateserial", 3, fnDateSerial, true},
        {"jet_int", 1, fnInt, true},
        {"jet_fix", 1, fnFix, true},
        {"jet_round", 1, fnRound, true},
        {"jet_round", 2, fnRound, true},
        {"jet_val", 1, fnVal, true},
        {"jet_add", 2, fnAdd, true},
        {"jet_idiv", 2, fnIntegerDivision<false>, true},
        {"jet_mod", 2, fnIntegerDivision<true>, true},
        {"jet_pow", 2, fnPow, true},
        {"jet_xor", 2, fnLogic<Logic::Xor>, true},
        {"jet_eqv", 2, fnLogic<Logic::Eqv>, true},
        {"jet_imp", 2, fnLogic<Logic::Imp>, true},
        {"jet_sgn", 1, fnSgn, true},
        {"jet_chr", 1, fnChr, true},
        {"jet_asc", 1, fnAsc, true},
        {"jet_dateadd", 3, fnDateAdd, true},
        {"jet_datediff", 3, fnDateDiff, true},
        {"jet_datediff", 4, fnDateDiff, true},
        {"jet_datediff", 5, fnDateDiff, true},
        {"jet_datepart", 2, fnDatePartNamed, true},
        {"jet_datepart", 3, fnDatePartNamed, true},
        {"jet_datepart", 4, fnDatePartNamed, true},
        {"jet_format", -1, fnFormat, true},
        {"jet_formatdate", -1, fnFormatDate, true},
        {"jet_datetext", 1, fnDateText, true},
        {"jet_cv", 2, fnConvert, true},
        {"like", 2, fnLike, true},
        {"like", 3, fnLike, true},
    };
    for (const Fn& f : fns) {
        // All functions take UTF-8 text; deterministic ones may be used in indexes and have
        // repeated calls folded, while jet_now, jet_date and jet_time are left out since their
        // result changes.
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        // Registering "like" with 2 and 3 arguments replaces SQLite's built-in LIKE operator on
        // this connection.
        sqlite3_create_function(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr);
    }
    static const Aggregate aggregates[] = {
        {"jet_first", stepFirstLast<false>, finalFirstLast},
        {"jet_last", stepFirstLast<true>, finalFirstLast},
        {"jet_stdev", stepSpread, finalSpread<true, true>},
        {"jet_stdevp", stepSpread, finalSpread<false, true>},
        {"jet_var", stepSpread, finalSpread<true, false>},
        {"jet_varp", stepSpread, finalSpread<false, false>},
    };
    for (const Aggregate& a : aggregates)
        sqlite3_create_function(db, a.name, 1, SQLITE_UTF8, nullptr, nullptr, a.step, a.final);
    // The named collation orders text through collate, and so through jetCompare whenever
    // non-ASCII bytes appear.
    sqlite3_create_collation(db, kCollation, SQLITE_UTF8, nullptr, collate);
}

// ---------------------------------------------------------------------------------------
// Values between Qt and SQLite.

QVariant toSqliteValue(const QVariant& v)
{
    // Invalid or null variants become an invalid QVariant, which bindValue binds as SQL Null.
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        // Dates and times are stored as day counts; a QTime alone becomes a fraction, e.g. 06:00
        // gives 0.25.
        return toOleDate(v.toDateTime());
    case QMetaType::QDate:
        return toOleDate(v.toDate());
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / kMsPerDay;
    case QMetaType::Bool:
        // Booleans become the integers 1 and 0.
        return qint64(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Integer kinds widen to qint64 so that bindValue meets one integer type.
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        // Any other type goes through its string form.
        return v.toString();
    }
}

// Converts a value into what a column of the given type stores, by the same rules as jet_cv; a
// value that cannot be converted comes back in its toSqliteValue form.
QVariant convertForColumn(const QVariant& in, ColumnType type)
{
    const QVariant v = toSqliteValue(in);
    if (!v.isValid())
        return v;
    const bool isText = v.metaType().id() == QMetaType::QString;
    // Like numberOf: non-text values convert directly; text is trimmed, "true" and "false" are 1
    // and 0, and any other text must be a number.
    auto number = [&]() -> std::optional<double> {
        if (!isText)
            return v.toDouble();
        const QString t = v.toString().trimmed();
        if (t.compare("true", Qt::CaseInsensitive) == 0)
            return 1.0;
        if (t.compare("false", Qt::CaseInsensitive) == 0)
            return 0.0;
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    };
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        // Integers from toSqliteValue already have the stored form.
        if (v.metaType().id() == QMetaType::LongLong)
            return v;
        if (auto n = number())
            return jetRound(*n);
        return v;
    case ColumnType::Boolean:
        // The original input is tested, since "yes", "on", "no" and "off" are accepted here as
        // well as numeric and true/false text, e.g. "On" gives 1.
        if (in.metaType().id() == QMetaType::QString) {
            const QString t = in.toString().trimmed();
            if (t.compare("yes", Qt::CaseInsensitive) == 0 ||
                t.compare("on", Qt::CaseInsensitive) == 0)
                return qint64(1);
            if (t.compare("no", Qt::CaseInsensitive) == 0 ||
                t.compare("off", Qt::CaseInsensitive) == 0)
                return qint64(0);
        }
        if (auto n = number())
            return qint64(*n != 0 ? 1 : 0);
        return v;
    case ColumnType::Currency:
        if (auto n = number())
            return static_cast<double>(jetRound(*n * 10000.0)) / 10000.0;
        return v;
    case ColumnType::Single:
    case ColumnType::Double:
        if (auto n = number())
            return *n;
        return v;
    case ColumnType::Date:
        // Text is parsed day first; other values are taken as numbers, including dates already
        // turned into day counts by toSqliteValue.
        if (isText) {
            if (auto d = parseJetDate(v.toString(), true))
                return *d;
            return v;
        }
        return v.toDouble();
    case ColumnType::Text:
    case ColumnType::Memo:
        // Numbers become text the way stringOf writes them.
        if (v.metaType().id() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 15);
        if (v.metaType().id() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return v;
    default:
        return v;
    }
}

// Reads a result column into a QVariant shaped by the declared type; a stored value that does not
// fit the type falls back to its SQLite storage class.
QVariant fromSqlite(sqlite3_stmt* st, int col, ColumnType type)
{
    const int st_type = sqlite3_column_type(st, col);
    if (st_type == SQLITE_NULL)
        return QVariant();
    auto text = [&] {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                 sqlite3_column_bytes(st, col));
    };
    switch (type) {
    case ColumnType::Boolean:
        // The stored value is read as an integer and compared with zero.
        return sqlite3_column_int64(st, col) != 0;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (st_type == SQLITE_INTEGER)
            return static_cast<int>(sqlite3_column_int64(st, col));
        break;
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        if (st_type == SQLITE_INTEGER || st_type == SQLITE_FLOAT)
            return sqlite3_column_double(st, col);
        break;
    case ColumnType::Date:
        if (st_type == SQLITE_INTEGER || st_type == SQLITE_FLOAT)
            return fromOleDate(sqlite3_column_double(st, col));
        break;
    case ColumnType::Text:
    case ColumnType::Memo:
        // Any non-blob value reads as text; SQLite writes numbers as text itself.
        if (st_type != SQLITE_BLOB)
            return text();
        break;
    default:
        break;
    }
    // Fallback by storage class for other types and for values that did not fit.
    switch (st_type) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)),
                          sqlite3_column_bytes(st, col));
    default:
        return text();
    }
}

// Binds one parameter after toSqliteValue has normalised it; integers, doubles and byte arrays
// bind by type, and everything else binds as UTF-8 text.
void bindValue(Connection* c, sqlite3_stmt* st, int index, const QVariant& in)
{
    const QVariant v = toSqliteValue(in);
    int rc = SQLITE_OK;
    if (!v.isValid()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since b and u end with their blocks.
            rc = sqlite3_bind_blob(st, index, b.constData(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, index, u.constData(), u.size(), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    // A failing bind is passed to the connection's fail with the SQLite code.
    if (rc != SQLITE_OK)
        c->fail(rc);
}

// Byte width of the fixed-size types; 0 for every other type.
int typeSize(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean:
        return 1;
    case ColumnType::Byte:
        return 1;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
        return 4;
    case ColumnType::Currency:
        return 8;
    case ColumnType::Single:
        return 4;
    case ColumnType::Double:
        return 8;
    case ColumnType::Date:
        return 8;
    default:
        return 0;
    }
}

// Maps a declared SQL type name with an optional size in parentheses to a ColumnType; size
// receives the text length and counter whether the column numbers itself; unknown names give
// Unknown.
ColumnType typeFromName(const QString& sqlType, int* size, bool* counter)
{
    // "TEXT(25)", "SMALLINT", "COUNTER", "DOUBLE", ...
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?\\s*$"));
    const auto m = re.match(sqlType);
    if (counter)
        *counter = false;
    // counter is cleared before the match test but size only after it, so a name that does not
    // parse leaves *size as it was.
    if (!m.hasMatch())
        return ColumnType::Unknown;
    // Names compare in upper case, so "varchar(50)" matches VARCHAR.
    const QString name = m.captured(1).toUpper();
    const int n = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    if (size)
        *size = 0;
    // Text types take the given size or 255 by default: "TEXT(25)" gives 25, "TEXT" gives 255;
    // every other type reports size 0.
    auto text = [&](int dflt) {
        if (size)
            *size = n > 0 ? n : dflt;
        return ColumnType::Text;
    };
    static const QHash<QString, ColumnType> plain = {
        {"BIT", ColumnType::Boolean},
        {"YESNO", ColumnType::Boolean},
        {"LOGICAL", ColumnType::Boolean},
        {"LOGICAL1", ColumnType::Boolean},
        {"BOOLEAN", ColumnType::Boolean},
        {"BYTE", ColumnType::Byte},
        {"TINYINT", ColumnType::Byte},
        {"INTEGER1", ColumnType::Byte},
        {"SMALLINT", ColumnType::Integer},
        {"SHORT", ColumnType::Integer},
        {"INTEGER2", ColumnType::Integer},
        {"INTEGER", ColumnType::Long},
        {"INT", ColumnType::Long},
        {"LONG", ColumnType::Long},
        {"INTEGER4", ColumnType::Long},
        {"CURRENCY", ColumnType::Currency},
        {"MONEY", ColumnType::Currency},
        {"REAL", ColumnType::Single},
        {"SINGLE", ColumnType::Single},
        {"FLOAT4", ColumnType::Single},
        {"IEEESINGLE", ColumnType::Single},
        {"FLOAT", ColumnType::Double},
        {"DOUBLE", ColumnType::Double},
        {"FLOAT8", ColumnType::Double},
        {"IEEEDOUBLE", ColumnType::Double},
        {"NUMBER", ColumnType::Double},
        {"NUMERIC", ColumnType::Double},
        {"DATETIME", ColumnType::Date},
        {"DATE", ColumnType::Date},
        {"TIME", ColumnType::Date},
        {"TIMESTAMP", ColumnType::Date},
        {"MEMO", ColumnType::Memo},
        {"LONGTEXT", ColumnType::Memo},
        {"LONGCHAR", ColumnType::Memo},
        {"NOTE", ColumnType::Memo},
        {"LONGBINARY", ColumnType::LongBinary},
        {"OLEOBJECT", ColumnType::LongBinary},
        {"GENERAL", ColumnType::LongBinary},
        {"IMAGE", ColumnType::LongBinary},
    };
    if (name == "TEXT" || name == "CHAR" || name == "VARCHAR" || name == "CHARACTER" ||
        name == "STRING" || name == "ALPHANUMERIC" || name == "NCHAR" || name == "NVARCHAR")
        return text(255);
    // Self-numbering names are Long columns with counter set.
    if (name == "COUNTER" || name == "AUTOINCREMENT" || name == "IDENTITY") {
        if (counter)
            *counter = true;
        return ColumnType::Long;
    }
    // Remaining names come from the table; a name not in it gives Unknown.
    return plain.value(name, ColumnType::Unknown);
}

} // namespace detail

} // namespace tenrod
