// Token scan of the dataset SQL, literals and date macros of the filter box.
#include "data/filtersql.h"

#include <QList>
#include <QLocale>
#include <QStringList>

#include <algorithm>

#include <cmath>

namespace tenrod {

namespace filter {

namespace {

// A keyword or name outside texts and brackets, with its parenthesis depth.
struct Word
{
    QString text;
    int begin = 0;
    int end = 0;
    // Parenthesis depth at the word's start; callers look only at depth 0, so keywords inside
    // subqueries or function calls are ignored.
    int depth = 0;

    bool is(const char* keyword) const
    {
        return text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }
};

// The words of a Jet SQL text; texts ('…', "…"), bracketed names ([…], `…`) and
// date literals (#…#) are skipped whole, so that a keyword inside them never counts.
QList<Word> scanWords(const QString& s)
{
    QList<Word> words;
    int depth = 0;
    const int n = int(s.size());
    // Returns the index just past the closing character. With doubled set, a doubled close such as
    // '' is an escaped quote and does not end the text: for 'it''s' starting at 0, j=3 sees a
    // quote at 4, skips it, and j=6 returns 7. An unclosed text runs to n, so the rest of the SQL
    // yields no words.
    auto skipTo = [&](int i, QChar close, bool doubled) {
        for (int j = i + 1; j < n; ++j) {
            if (s[j] != close)
                continue;
            if (doubled && j + 1 < n && s[j + 1] == close) {
                ++j;
                continue;
            }
            return j + 1;
        }
        return n;
    };
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"') {
            i = skipTo(i, c, true);
        } else if (c == u'[') {
            i = skipTo(i, u']', false);
        } else if (c == u'`') {
            i = skipTo(i, u'`', false);
        } else if (c == u'#') {
            i = skipTo(i, u'#', false);
        } else if (c == u'(') {
            ++depth;
            ++i;
        } else if (c == u')') {
            // Clamped so that a stray closing parenthesis cannot push later words below depth 0,
            // where callers would never see them.
            depth = std::max(0, depth - 1);
            ++i;
        } else if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            // A parameter's or a qualified name's part is not a keyword.
            const bool marked = i > 0 && (s[i - 1] == u':' || s[i - 1] == u'.');
            if (!marked)
                words.append({s.mid(i, j - i), i, j, depth});
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

// Position of the first depth-0 "a b" pair (or single word when b is null).
int findClause(const QList<Word>& words, const char* a, const char* b, bool last)
{
    int found = -1;
    for (int k = 0; k < words.size(); ++k) {
        if (words[k].depth != 0 || !words[k].is(a))
            continue;
        // The second keyword must be the very next scanned word; texts and bracketed names between
        // the two are not words, so they do not separate them.
        if (b && !(k + 1 < words.size() && words[k + 1].is(b)))
            continue;
        found = words[k].begin;
        // With last set, the loop keeps going and the final depth-0 match wins; otherwise the
        // first one is returned.
        if (!last)
            break;
    }
    return found;
}

} // namespace

SqlSplit splitOrderBy(const QString& sql)
{
    // Takes the last top-level ORDER BY: "SELECT * FROM T ORDER BY Name" gives the head "SELECT *
    // FROM T " and the tail "ORDER BY Name".
    const int at = findClause(scanWords(sql), "ORDER", "BY", true);
    if (at < 0)
        return {sql, QString()};
    return {sql.left(at), sql.mid(at)};
}

bool hasWhere(const QString& sql)
{
    return findClause(scanWords(sql), "WHERE", nullptr, false) >= 0;
}

QString addConditions(const QString& head, const QString& expression)
{
    const QList<Word> words = scanWords(head);
    // The conditions must go before a top-level GROUP BY or HAVING; without either, the whole head
    // is the main part.
    int restAt = int(head.size());
    for (const Word& w : words) {
        if (w.depth == 0 && (w.is("GROUP") || w.is("HAVING"))) {
            restAt = w.begin;
            break;
        }
    }
    QString main = head.left(restAt);
    const QString rest = head.mid(restAt).trimmed();

    QString clause;
    const auto where = std::find_if(words.begin(), words.end(), [&](const Word& w) {
        return w.depth == 0 && w.begin < restAt && w.is("WHERE");
    });
    if (where == words.end()) {
        clause = QStringLiteral("WHERE ") + expression;
    } else {
        // An existing WHERE that contains OR is wrapped in parentheses, because AND binds tighter
        // than OR: "WHERE a=1 OR b=2" becomes "WHERE (a=1 OR b=2)" followed by "and (expr)".
        const bool hasOr = std::any_of(where, words.end(), [&](const Word& w) {
            return w.depth == 0 && w.begin < restAt && w.is("OR");
        });
        if (hasOr)
            main = main.left(where->end) + QStringLiteral(" (") + main.mid(where->end).trimmed() +
                   u')';
        clause = QStringLiteral("and (") + expression + u')';
    }
    // Main part, clause and any GROUP/HAVING rest are each put on their own line.
    QStringList parts{main.trimmed(), clause};
    if (!rest.isEmpty())
        parts.append(rest);
    return parts.join(u'\n');
}

QString textLiteral(const QString& text)
{
    QString body = text;
    // NUL characters are removed and each single quote is doubled, so the value cannot end the Jet
    // text early.
    body.remove(QChar(u'\0'));
    body.replace(u'\'', QStringLiteral("''"));
    return u'\'' + body + u'\'';
}

QString likeLiteral(const QString& value, const QString& prefix, const QString& suffix)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (const QChar c : value) {
        // Jet LIKE wildcards are put in brackets so they match literally; the prefix and suffix
        // are not escaped. With prefix "*" and suffix "*", the value 50% becomes '*50[%]*'.
        if (c == u'*' || c == u'%' || c == u'?' || c == u'#' || c == u'[')
            escaped += u'[' + QString(c) + u']';
        else
            escaped += c;
    }
    return textLiteral(prefix + escaped + suffix);
}

QString dateLiteral(const QDate& date)
{
    return u'#' + date.toString(QStringLiteral("yyyy-MM-dd")) + u'#';
}

QString dateTimeLiteral(const QDateTime& dateTime)
{
    return u'#' + dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'#';
}

QString numberLiteral(double value)
{
    // Whole finite values below 1e15 are written without a fraction (3.0 gives "3"). Other values
    // use the shortest text that reads back to the same double.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QHash<QString, QDate> dateMacros(const QDate& today)
{
    // dayOfWeek runs from 1 (Monday) to 7, so a Wednesday (3) moves back 2 days.
    const QDate thisWeek1 = today.addDays(1 - today.dayOfWeek()); // Monday
    const QDate thisMon1(today.year(), today.month(), 1);
    // Ranges are half-open: NextWeek8 is the Monday two weeks on and NextMon32 is the first of the
    // month after next, each just past the end of the following week or month.
    return {
        {QStringLiteral("SYSTODAY"), today},
        {QStringLiteral("SYSYESTERDAY"), today.addDays(-1)},
        {QStringLiteral("SYSTOMORROW"), today.addDays(1)},
        {QStringLiteral("SYSTODP2"), today.addDays(2)},
        {QStringLiteral("SYSTODM7"), today.addDays(-7)},
        {QStringLiteral("SYSTODP8"), today.addDays(8)},
        {QStringLiteral("SYSThisWeek1"), thisWeek1},
        {QStringLiteral("SYSLastWeek1"), thisWeek1.addDays(-7)},
        {QStringLiteral("SYSNextWeek1"), thisWeek1.addDays(7)},
        {QStringLiteral("SYSNextWeek8"), thisWeek1.addDays(14)},
        {QStringLiteral("SYSThisMon1"), thisMon1},
        {QStringLiteral("SYSLastMon1"), thisMon1.addMonths(-1)},
        {QStringLiteral("SYSNextMon1"), thisMon1.addMonths(1)},
        {QStringLiteral("SYSNextMon32"), thisMon1.addMonths(2)},
    };
}

} // namespace filter

} // namespace tenrod
