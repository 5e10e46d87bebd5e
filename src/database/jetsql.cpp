// Jet-dialect SQL rewritten into SQLite's: token passes for what is plain spelling, then
// a parse of each statement (jetsql_rewrite.cpp) for what depends on the expressions.
//
// What differs, and where it is handled:
//   "text"            -> 'text'                     (literals)
//   #2020-01-31#      -> 43861.0                    (OLE date number, typed as a date)
//   [name]            -> "name", or :name when declared by PARAMETERS
//   True / False      -> 1 / 0                      (Yes/No columns hold 1 and 0)
//   TOP n             -> LIMIT n at the end of that SELECT
//   DELETE * FROM     -> DELETE FROM
//   DISTINCTROW       -> (dropped)
//   PARAMETERS ...;   -> (dropped, the declarations are kept with the translation)
//   SELECT a AS x, x+1 -> the alias replaced by its expression in the same select list
//   SELECT ... INTO t -> reported to the caller, which creates t and inserts the rows
//   operators, constants and functions        -> see jetsql_rewrite.cpp
//   INSERT / UPDATE   -> values written into typed columns pass through jet_cv(value, type)
//   'text'            -> 'text' COLLATE JETTEXT    (comparisons ignore letter case)
#include "database/jetsql_p.h"

#include <QDateTime>
#include <QSet>

namespace tenrod {

namespace detail {

// Throws rather than returning, so every tokenizer and parser step that finds bad input abandons
// the whole translation at once; the error carries dao::errSyntax and the source "DAO.Database".
[[noreturn]] void syntaxError(const QString& what)
{
    throw EngineError(dao::errSyntax,
                      QStringLiteral("Syntax error in SQL statement: %1.").arg(what),
                      QStringLiteral("DAO.Database"));
}

namespace {

// Any letter in any script, or underscore; a digit cannot start a name, so "1a" becomes the Number
// "1" followed by the Word "a".
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == '_';
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_';
}

} // namespace

// One left-to-right pass that drops whitespace and sorts each piece into a token kind. Bracketed
// and backticked names become Ident tokens with their text kept exactly as written. Text in either
// quote becomes a String, where the quote doubled stands for one: 'it''s' gives it's. Each
// malformed piece throws through syntaxError.
QList<Token> tokenize(const QString& s)
{
    QList<Token> out;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == '[') {
            // The first ] after the opening one closes the name, so a name cannot contain ].
            const int close = s.indexOf(']', i + 1);
            if (close < 0)
                syntaxError("missing ]");
            out.append({Tk::Ident, s.mid(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        if (c == '`') {
            const int close = s.indexOf('`', i + 1);
            if (close < 0)
                syntaxError("missing `");
            out.append({Tk::Ident, s.mid(i + 1, close - i - 1)});
            i = close + 1;
            continue;
        }
        // The closing quote must match the opening one, so "it's" holds an apostrophe with no
        // doubling needed.
        if (c == '"' || c == '\'') {
            QString text;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    syntaxError("unterminated text");
                // A doubled quote is appended once and scanning goes on; a single one ends the
                // literal, and i skips past it below.
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        text.append(c);
                        j += 2;
                        continue;
                    }
                    break;
                }
                text.append(s[j]);
                ++j;
            }
            out.append({Tk::String, text});
            i = j + 1;
            continue;
        }
        // A date literal becomes a Date token holding its OLE day number as text. The 17
        // significant digits let the double survive the round trip through text. "##" and a # with
        // no partner both reach the lone-# error.
        if (c == '#') {
            const int close = s.indexOf('#', i + 1);
            if (close > i + 1) {
                const QString body = s.mid(i + 1, close - i - 1);
                const auto d = parseJetDate(body, false);
                if (!d)
                    syntaxError(QStringLiteral("invalid date #%1#").arg(body));
                out.append({Tk::Date, QString::number(*d, 'g', 17)});
                i = close + 1;
                continue;
            }
            syntaxError("lone #");
        }
        // A number may start with a dot when a digit follows, as in ".5"; digits and dots are
        // taken as one run.
        if (c.isDigit() || (c == '.' && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == '.'))
                ++j;
            // The exponent is taken only when a digit, or a sign and then a digit, follows the e,
            // so "2e" stays the Number "2" followed by the Word "e", and "1e+5" is one token.
            if (j < n && (s[j] == 'e' || s[j] == 'E') && j + 1 < n &&
                (s[j + 1].isDigit() ||
                 ((s[j + 1] == '+' || s[j + 1] == '-') && j + 2 < n && s[j + 2].isDigit()))) {
                j += 2;
                while (j < n && s[j].isDigit())
                    ++j;
            }
            out.append({Tk::Number, s.mid(i, j - i)});
            i = j;
            continue;
        }
        // A named parameter keeps its name without the colon; a colon not followed by a name start
        // falls through to the one-character operator below.
        if (c == ':' && i + 1 < n && isIdentStart(s[i + 1])) {
            int j = i + 1;
            while (j < n && isIdentChar(s[j]))
                ++j;
            out.append({Tk::Param, s.mid(i + 1, j - i - 1)});
            i = j;
            continue;
        }
        // An unnamed parameter has empty text, which emitSql writes back as ? or as a fresh $n of
        // its own.
        if (c == '?') {
            out.append({Tk::Param, QString()});
            ++i;
            continue;
        }
        if (isIdentStart(c)) {
            int j = i;
            while (j < n && isIdentChar(s[j]))
                ++j;
            out.append({Tk::Word, s.mid(i, j - i)});
            i = j;
            continue;
        }
        // Two-character operators are tried before single characters, so "<>" is one Op while "=<"
        // is "=" then "<".
        static const char* const twoChar[] = {"<>", "<=", ">=", "!=", "||", "=="};
        bool matched = false;
        for (const char* op : twoChar) {
            if (s.mid(i, 2) == QLatin1String(op)) {
                out.append({Tk::Op, QString::fromLatin1(op)});
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        // Any other character, such as ( ) , ; * or ., is an Op of its own.
        out.append({Tk::Op, QString(c)});
        ++i;
    }
    return out;
}

// Index of the token closing the parenthesis opened at open; -1 when unbalanced.
int matchingClose(const QList<Token>& t, int open)
{
    // The token at open is expected to be "(", which brings depth to 1; the first ")" that brings
    // it back to 0 is the match. For "f ( a ( b ) )" from the first "(", the inner pair nests and
    // the last token is returned.
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i].isOp("("))
            ++depth;
        else if (t[i].isOp(")") && --depth == 0)
            return i;
    }
    return -1;
}

namespace {

// End (exclusive) of the scope that starts at index start: the ")" closing the
// parenthesis around it, or the end of the list.
int scopeEnd(const QList<Token>& t, int start)
{
    // A ")" met at depth 0 belongs to an enclosing parenthesis, so for the SELECT in "(SELECT a
    // FROM (x)) y" the scan passes over "(x)" and stops at the ")" before y.
    int depth = 0;
    for (int i = start; i < t.size(); ++i) {
        if (t[i].isOp("("))
            ++depth;
        else if (t[i].isOp(")")) {
            if (depth == 0)
                return i;
            --depth;
        }
    }
    return t.size();
}

// Positions of the depth-0 tokens in [from, to) that satisfy pred.
template <typename P> QList<int> atDepth0(const QList<Token>& t, int from, int to, P pred)
{
    // Parenthesis tokens themselves are never reported. Depth is counted from `from`, so a stray
    // ")" makes it negative and nothing matches until a "(" brings it back.
    QList<int> out;
    int depth = 0;
    for (int i = from; i < to; ++i) {
        if (t[i].isOp("("))
            ++depth;
        else if (t[i].isOp(")"))
            --depth;
        else if (depth == 0 && pred(t[i]))
            out.append(i);
    }
    return out;
}

// Where one SELECT's list of output expressions lies in the token list, all as token indexes.
struct SelectList
{
    int select; // the SELECT token
    int first;  // first token of the list (after DISTINCT / TOP n)
    int end;    // exclusive: FROM / INTO at depth 0, or the scope's end
    int scope;  // exclusive end of the SELECT's scope
};

SelectList selectListAt(const QList<Token>& t, int select)
{
    // end is set after the scan below; the scope is looked for from the first token after SELECT,
    // so a subquery stops at its own closing parenthesis.
    SelectList s{select, select + 1, 0, scopeEnd(t, select + 1)};
    // Only the DISTINCT, ALL and DISTINCTROW keywords are stepped over here.
    while (s.first < s.scope && (t[s.first].isWord("DISTINCT") || t[s.first].isWord("ALL") ||
                                 t[s.first].isWord("DISTINCTROW")))
        ++s.first;
    // The first depth-0 word that ends the list; looking no further keeps a statement of
    // many SELECTs linear.
    s.end = s.scope;
    int depth = 0;
    // A SELECT with none of these words at depth 0, such as "SELECT 1+2", has its list run to the
    // end of its scope.
    for (int i = s.first; i < s.scope; ++i) {
        const Token& k = t[i];
        if (k.isOp("("))
            ++depth;
        else if (k.isOp(")"))
            --depth;
        else if (depth == 0 && k.kind == Tk::Word &&
                 (k.isWord("FROM") || k.isWord("INTO") || k.isWord("WHERE") || k.isWord("UNION") ||
                  k.isWord("ORDER") || k.isWord("GROUP"))) {
            s.end = i;
            break;
        }
    }
    return s;
}

// Splits [from, to) at depth-0 commas into [begin, end) pairs.
QList<std::pair<int, int>> splitCommas(const QList<Token>& t, int from, int to)
{
    // "a, f(b, c), d" gives three pairs, because the comma inside f(...) is not at depth 0. An
    // empty range gives no pairs, and a trailing comma adds no empty pair.
    QList<std::pair<int, int>> items;
    int begin = from;
    for (int c : atDepth0(t, from, to, [](const Token& k) { return k.isOp(","); })) {
        items.append({begin, c});
        begin = c + 1;
    }
    if (begin < to)
        items.append({begin, to});
    return items;
}

// Replaces, in each select list, a later use of an alias by its expression.
void substituteAliases(QList<Token>& t)
{
    // An alias may use earlier ones, so each substitution can double the list: "SELECT 1
    // AS a, a+a AS b, b+b AS c, ..." grows exponentially. The substitutions may add as
    // many words as the statement has (at least 1000), far more than real ones need.
    const qsizetype limit = t.size() + std::max<qsizetype>(t.size(), 1000);
    // Every SELECT is visited, subqueries included. A splice only replaces tokens after position
    // i, so the SELECT at i stays where it is while the list grows or shrinks.
    for (int i = 0; i < t.size(); ++i) {
        if (!t[i].isWord("SELECT"))
            continue;
        const SelectList sl = selectListAt(t, i);
        // Keys are upper-case alias names, so a later use matches whatever its case; values are
        // the alias's expression with substitutions already made.
        QHash<QString, QList<Token>> aliases;
        // The list is rebuilt item by item and put back in one splice.
        QList<Token> list;
        bool changed = false;
        const auto items = splitCommas(t, sl.first, sl.end);
        // Items are visited in order, so a use can refer only to aliases defined in items before
        // it, never to later ones.
        for (int k = 0; k < items.size(); ++k) {
            const auto [b, e] = items[k];
            if (k > 0)
                list.append(t[b - 1]); // the comma
            // Substitute inside this item first (it may use earlier aliases).
            const qsizetype itemStart = list.size();
            for (int j = b; j < e; ++j) {
                const Token& tok = t[j];
                // Only words and bracketed names can be alias uses; other tokens get an empty key
                // and are never looked up.
                const QString key =
                    tok.kind == Tk::Word || tok.kind == Tk::Ident ? tok.text.toUpper() : QString();
                const auto alias = key.isEmpty() ? aliases.constEnd() : aliases.constFind(key);
                // A name is left alone when it follows "." (a column of a table), comes before "("
                // or "." (a function or a table name), or follows AS (a new alias being declared).
                if (alias == aliases.constEnd() || (j > b && t[j - 1].isOp(".")) ||
                    (j + 1 < e && (t[j + 1].isOp("(") || t[j + 1].isOp("."))) ||
                    (j > b && t[j - 1].isWord("AS"))) {
                    list.append(tok);
                    continue;
                }
                // Projects the whole statement's size after this insertion: the tokens outside the
                // list, plus the list built so far, plus the expression and its two parentheses.
                // With 20 tokens the limit is 1020 tokens; with 3000 it is 6000.
                if (t.size() - (sl.end - sl.first) + list.size() + alias->size() + 2 > limit)
                    syntaxError("the aliases of the select list expand beyond " +
                                QString::number(limit) + " words");
                // The parentheses keep the expression's own precedence: "p+1 AS x, x*2 AS y" makes
                // the second item "(p+1)*2 AS y", not p+1*2.
                list.append({Tk::Op, "("});
                list.append(*alias);
                list.append({Tk::Op, ")"});
                changed = true;
            }
            const qsizetype n = list.size() - itemStart;
            // An item ending in "AS name" with at least one expression token before it declares an
            // alias. The expression stored is the rebuilt one, so an alias built on earlier
            // aliases carries their expansion with it.
            if (n >= 3 && list[list.size() - 2].isWord("AS") &&
                (list.last().kind == Tk::Word || list.last().kind == Tk::Ident)) {
                const QList<Token> expr = list.mid(itemStart, n - 2);
                const QString alias = list.last().text;
                // "x AS x" names the column itself; nothing to substitute.
                const bool self =
                    expr.size() == 1 && expr[0].text.compare(alias, Qt::CaseInsensitive) == 0;
                // A later item with the same alias name replaces the earlier entry.
                if (!self)
                    aliases.insert(alias.toUpper(), expr);
            }
        }
        // Lists with no use of an alias are left untouched, which avoids rebuilding the statement
        // for each SELECT.
        if (changed) {
            // A trailing comma (an empty last item) is kept as it was written.
            if (!items.isEmpty() && items.last().second < sl.end)
                list.append(t.mid(items.last().second, sl.end - items.last().second));
            // The rebuilt list replaces exactly [first, end), so the FROM and everything after it
            // keep their places.
            t = t.first(sl.first) + list + t.sliced(sl.end);
        }
    }
}

// For each position, the end (exclusive) of the scope around it as scopeEnd gives it:
// the ) closing the innermost parenthesis open there, or the end of the list. One pass,
// so that many SELECTs do not each walk to the end.
QList<int> scopeEnds(const QList<Token>& t)
{
    // waiting is a stack with one list per open parenthesis above the outermost level. Each token
    // waits in the innermost list open at it; a "(" waits in the list around it, since it belongs
    // to the outer scope. For "a ( b ) c", ends is [5, 5, 3, 3, 5], the same as scopeEnd gives for
    // each start.
    const int n = int(t.size());
    QList<int> ends(n, n);
    QList<QList<int>> waiting(1); // positions waiting for each open parenthesis
    for (int i = 0; i < n; ++i) {
        if (t[i].isOp("(")) {
            waiting.last().append(i);
            waiting.append(QList<int>());
        } else if (t[i].isOp(")")) {
            // A ) ends its own scope; an unmatched one ends the outermost scope too.
            for (int p : waiting.last())
                ends[p] = i;
            // A ")" is its own scope end, just as scopeEnd returns at once when it starts on one.
            ends[i] = i;
            // The outermost list is never popped: an unmatched ")" at the top level sets the end
            // of the tokens before it and leaves the list empty for those after it.
            if (waiting.size() > 1)
                waiting.removeLast();
            else
                waiting.last().clear();
        } else {
            waiting.last().append(i);
        }
    }
    return ends;
}

// SELECT [DISTINCT|ALL] TOP n ... -> SELECT ... LIMIT n at the end of that SELECT's scope.
// Written into a new list: a LIMIT follows any put at the same place by an earlier SELECT.
void rewriteTop(QList<Token>& t)
{
    // Scope ends are worked out only once a TOP is found, and then once for all SELECTs.
    QList<int> ends;
    // Keyed by the index the LIMIT goes before; t.size() stands for the end of the statement.
    QHash<int, QList<Token>> limits; // position -> LIMIT clauses to put before it
    QSet<int> dropped;
    for (int i = 0; i < t.size(); ++i) {
        if (!t[i].isWord("SELECT"))
            continue;
        int k = i + 1;
        // Only DISTINCT and ALL are stepped over before TOP; DISTINCTROW has been removed already.
        while (k < t.size() && (t[k].isWord("DISTINCT") || t[k].isWord("ALL")))
            ++k;
        // Only TOP followed by a number literal is rewritten; TOP followed by anything else is
        // left in the tokens.
        if (k + 1 < t.size() && t[k].isWord("TOP") && t[k + 1].kind == Tk::Number) {
            if (k + 2 < t.size() && t[k + 2].isWord("PERCENT"))
                syntaxError("TOP ... PERCENT is not supported");
            if (ends.isEmpty())
                ends = scopeEnds(t);
            dropped.insert(k);
            dropped.insert(k + 1);
            // The scope end of the first token after SELECT is the ")" closing a subquery, or the
            // end of the statement. For "SELECT * FROM (SELECT TOP 3 a FROM x) y", "LIMIT 3" is
            // placed before the ")" in front of y.
            auto& before = limits[ends[i + 1]]; // i + 1 <= k: inside the list
            before.append({Tk::Word, "LIMIT"});
            before.append(t[k + 1]);
        }
    }
    if (limits.isEmpty())
        return;
    QList<Token> out;
    out.reserve(t.size());
    // Runs to t.size() inclusive so a LIMIT that belongs at the end of the statement is still
    // emitted. Several LIMITs bound for one position come out in the order of their SELECTs.
    for (int i = 0; i <= t.size(); ++i) {
        if (const auto it = limits.constFind(i); it != limits.constEnd())
            out.append(*it);
        if (i < t.size() && !dropped.contains(i))
            out.append(t[i]);
    }
    t.swap(out);
}

// The PostgreSQL function converting a value written into a column of the type, as Jet
// converts it; null for none.
const char* pgConversion(ColumnType type)
{
    // Types not listed, such as LongBinary, give null, and wrapValue then leaves the value as
    // written.
    switch (type) {
    case ColumnType::Boolean:
        return "jet_cbool";
    case ColumnType::Byte:
        return "jet_cbyte";
    case ColumnType::Integer:
        return "jet_cint";
    case ColumnType::Long:
        return "jet_clng";
    case ColumnType::Currency:
        return "jet_ccur";
    case ColumnType::Single:
        return "jet_csng";
    case ColumnType::Double:
        return "jet_cdbl";
    case ColumnType::Date:
        return "jet_cdate";
    case ColumnType::Text:
    case ColumnType::Memo:
        return "jet_cstr";
    default:
        return nullptr;
    }
}

// Wraps a value written into a typed column (field: "Table|Field").
void wrapValue(QList<Token>& t, int begin, int end, ColumnType type, SqlDialect dialect,
               const QString& field)
{
    // On the server the value becomes conversion(value), and for Byte, Integer and Long
    // conversion(value, 'Table|Field'). The end is filled first, and its insertions come out in
    // reverse: ")" first, then the name, then ",", which reads ", name )". Because everything at
    // end goes in before anything at begin, begin keeps pointing at the value's first token.
    if (dialect == SqlDialect::Postgres) {
        const char* conversion = pgConversion(type);
        if (!conversion || begin >= end)
            return;
        t.insert(end, {Tk::Op, ")"});
        // A whole number out of its field's range is refused naming the field.
        if (type == ColumnType::Byte || type == ColumnType::Integer || type == ColumnType::Long) {
            // The field name is held as a Word whose text is already quoted, so emitSql writes it
            // unchanged, and the COLLATE pass, which only follows String tokens, leaves it alone.
            t.insert(end, {Tk::Word, quoteText(field)});
            t.insert(end, {Tk::Op, ","});
        }
        t.insert(begin, {Tk::Op, "("});
        t.insert(begin, {Tk::Word, QString::fromLatin1(conversion)});
        return;
    }
    // On SQLite every other type becomes jet_cv(value, n), where n is the ColumnType's numeric
    // value. LongBinary and Memo values, and empty value ranges, are not wrapped.
    if (type == ColumnType::LongBinary || type == ColumnType::Memo || begin >= end)
        return;
    t.insert(end, {Tk::Op, ")"});
    t.insert(end, {Tk::Number, QString::number(static_cast<int>(type))});
    t.insert(end, {Tk::Op, ","});
    t.insert(begin, {Tk::Op, "("});
    t.insert(begin, {Tk::Word, "jet_cv"});
}

// Returns an empty string when position i is past the end or does not hold a name.
QString tableNameAt(const QList<Token>& t, int i)
{
    if (i < t.size() && (t[i].kind == Tk::Word || t[i].kind == Tk::Ident))
        return t[i].text;
    return QString();
}

// Wraps the value of each assignment or inserted column whose catalogue field is known. Statements
// on tables the catalogue lacks pass through unchanged.
void rewriteWrites(QList<Token>& t, const Catalogue& cat, SqlDialect dialect)
{
    if (t.isEmpty())
        return;
    if (t[0].isWord("UPDATE")) {
        const TableInfo* table = cat.table(tableNameAt(t, 1));
        if (!table)
            return;
        // The first depth-0 SET starts the assignments, which run to the first depth-0 WHERE after
        // it or to the end.
        const auto sets = atDepth0(t, 0, t.size(), [](const Token& k) { return k.isWord("SET"); });
        if (sets.isEmpty())
            return;
        const int from = sets.first() + 1;
        const auto wheres =
            atDepth0(t, from, t.size(), [](const Token& k) { return k.isWord("WHERE"); });
        const int to = wheres.isEmpty() ? t.size() : wheres.first();
        auto items = splitCommas(t, from, to);
        // Items are wrapped from the last to the first, since each wrap inserts tokens and would
        // shift the indexes of any later pair.
        for (int k = items.size() - 1; k >= 0; --k) {
            auto [b, e] = items[k];
            int eq = -1;
            // The first "=" of the item separates column from value; an item without one is
            // skipped.
            for (int j = b; j < e; ++j) {
                if (t[j].isOp("=")) {
                    eq = j;
                    break;
                }
            }
            if (eq < 0)
                continue;
            // The token just before "=" names the column, so "t.qty = 5" looks up qty.
            const QString column = t[eq - 1].text;
            if (const EngineFieldSpec* f = table->field(column))
                wrapValue(t, eq + 1, e, f->type, dialect, table->name + u'|' + f->name);
        }
        return;
    }
    if (t[0].isWord("INSERT") && t.size() > 2 && t[1].isWord("INTO")) {
        const TableInfo* table = cat.table(tableNameAt(t, 2));
        if (!table)
            return;
        int pos = 3;
        QList<ColumnType> types;
        QStringList names;
        // An explicit column list is matched item by item. Any item longer than one token, or not
        // a known field, is recorded as Unknown, which keeps the positions aligned with the
        // values.
        if (pos < t.size() && t[pos].isOp("(")) {
            const int close = matchingClose(t, pos);
            if (close < 0)
                return;
            for (auto [b, e] : splitCommas(t, pos + 1, close)) {
                const EngineFieldSpec* f = e - b == 1 ? table->field(t[b].text) : nullptr;
                types.append(f ? f->type : ColumnType::Unknown);
                names.append(f ? f->name : QString());
            }
            pos = close + 1;
        } else {
            // Without a column list, values match the table's fields in catalogue order.
            for (const EngineFieldSpec& f : table->fields) {
                types.append(f.type);
                names.append(f.name);
            }
        }
        if (pos >= t.size())
            return;
        int listBegin = -1, listEnd = -1;
        // Only the parenthesis right after VALUES is matched against the columns.
        if (t[pos].isWord("VALUES") && pos + 1 < t.size() && t[pos + 1].isOp("(")) {
            listBegin = pos + 2;
            listEnd = matchingClose(t, pos + 1);
        } else if (t[pos].isWord("SELECT")) {
            const SelectList sl = selectListAt(t, pos);
            listBegin = sl.first;
            listEnd = sl.end;
        }
        if (listBegin < 0 || listEnd < 0)
            return;
        auto items = splitCommas(t, listBegin, listEnd);
        // "SELECT *" cannot be paired with columns, so nothing is wrapped.
        if (items.size() == 1 && items[0].second - items[0].first == 1 &&
            t[items[0].first].isOp("*"))
            return;
        // Only as many pairs as both lists have are wrapped, again from the last so earlier
        // indexes stay valid.
        for (int k = std::min<int>(items.size(), types.size()) - 1; k >= 0; --k) {
            if (types[k] != ColumnType::Unknown)
                wrapValue(t, items[k].first, items[k].second, types[k], dialect,
                          table->name + u'|' + names[k]);
        }
    }
}

// positional, when given, receives the Jet name of each parameter written as PostgreSQL's
// $n; a name used twice is bound once.
QString emitSql(const QList<Token>& t, const QHash<QString, QString>& paramAlias,
                QStringList* positional = nullptr)
{
    // Tokens are joined by single spaces except where the tight rule below joins them directly.
    QString out;
    for (int i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        QString piece;
        switch (k.kind) {
        case Tk::Word:
        case Tk::Number:
        case Tk::Date:
        case Tk::Op:
            piece = k.text;
            break;
        case Tk::Ident:
            // Idents go through quoteId and Strings through quoteText, because the tokenizer
            // stripped their brackets and quotes.
            piece = quoteId(k.text);
            break;
        case Tk::String:
            piece = quoteText(k.text);
            break;
        case Tk::Param:
            // The list is searched case-insensitively for the name, so ":a + :b + :A" becomes "$1
            // + $2 + $1" and positional holds [a, b]. An unnamed ? never matches and always takes
            // a new number.
            if (positional) {
                qsizetype at = -1;
                for (qsizetype p = 0; !k.text.isEmpty() && p < positional->size(); ++p) {
                    if (positional->at(p).compare(k.text, Qt::CaseInsensitive) == 0)
                        at = p;
                }
                if (at < 0) {
                    positional->append(k.text);
                    at = positional->size() - 1;
                }
                piece = '$' + QString::number(at + 1);
            } else {
                // On SQLite a name with no alias keeps its own spelling after the colon; an
                // aliased one is written as :tenrod_pN.
                piece = k.text.isEmpty() ? QStringLiteral("?")
                                         : ":" + paramAlias.value(k.text, k.text);
            }
            break;
        }
        // No space goes around ".", before "," or ")", after "(", or before a "(" that follows a
        // non-reserved word, as in a call. So "f ( x , y )" prints as "f(x, y)", while "IN ( 1 )"
        // keeps its space after IN.
        const bool tight =
            k.isOp(".") || (i > 0 && t[i - 1].isOp(".")) || k.isOp(",") || k.isOp(")") ||
            (i > 0 && t[i - 1].isOp("(")) ||
            (k.isOp("(") && i > 0 && t[i - 1].kind == Tk::Word && !isReserved(t[i - 1]));
        if (!out.isEmpty() && !tight)
            out.append(' ');
        out.append(piece);
    }
    return out;
}

// Only ASCII letters, digits and underscore, not starting with a digit. isIdentStart alone would
// let a non-ASCII first letter through, but the loop rejects it. Names failing this test get a
// tenrod_pN alias for binding.
bool plainParamName(const QString& name)
{
    if (name.isEmpty() || !isIdentStart(name[0]))
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == '_') || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

QList<EngineParameter> parseParameters(const QString& jet)
{
    QList<EngineParameter> out;
    const QList<Token> t = tokenize(jet);
    // Text that does not begin with PARAMETERS declares nothing and gives an empty list.
    if (t.isEmpty() || !t[0].isWord("PARAMETERS"))
        return out;
    int i = 1;
    // Reads "name type" pairs up to the first ";" or the end of the text.
    while (i < t.size() && !t[i].isOp(";")) {
        if (t[i].kind != Tk::Word && t[i].kind != Tk::Ident)
            syntaxError("PARAMETERS declaration");
        EngineParameter p;
        p.name = t[i].text;
        ++i;
        QString typeText;
        // The type's tokens are joined without spaces, so "Text (50)" is read as "Text(50)"; a
        // bracketed name such as [b c] keeps its space.
        while (i < t.size() && !t[i].isOp(",") && !t[i].isOp(";")) {
            typeText += t[i].text;
            ++i;
        }
        const ColumnType type = typeFromName(typeText, nullptr, nullptr);
        // A type that typeFromName cannot place is declared as Text.
        p.type = type == ColumnType::Unknown ? ColumnType::Text : type;
        out.append(p);
        if (i < t.size() && t[i].isOp(","))
            ++i;
    }
    return out;
}

namespace {

// The passes after PARAMETERS: tr carries the declarations in and the translation out.
void translateTokens(QList<Token> t, Translation& tr, const Catalogue& cat, int depth,
                     SqlDialect dialect)
{
    // Trailing semicolons are dropped so a statement ending in ";" translates the same as one
    // without it.
    while (!t.isEmpty() && t.last().isOp(";"))
        t.removeLast();
    // DISTINCTROW is dropped before anything looks at the statement: "DISTINCTROW" alone
    // is as empty as ";".
    t.removeIf([](const Token& k) { return k.isWord("DISTINCTROW"); });
    if (t.isEmpty())
        syntaxError("empty statement");

    // Upper-cased so a use matches the declaration whatever its case.
    QSet<QString> declared;
    for (const EngineParameter& p : tr.declared)
        declared.insert(p.name.toUpper());

    QHash<QString, QString> paramAlias;
    for (int i = 0; i < t.size(); ++i) {
        Token& k = t[i];
        // Only bracketed or backticked names become declared parameters; a bare word with the same
        // name stays a word.
        if (k.kind == Tk::Ident && declared.contains(k.text.toUpper()))
            k.kind = Tk::Param;
        // Each distinct name that is not plain gets one alias, numbered in order of first use:
        // tenrod_p1, tenrod_p2, ...
        if (k.kind == Tk::Param && !k.text.isEmpty() && !plainParamName(k.text) &&
            !paramAlias.contains(k.text))
            paramAlias.insert(k.text, QStringLiteral("tenrod_p%1").arg(paramAlias.size() + 1));
        if (k.kind != Tk::Word)
            continue;
        // True and False stay words when called as a function or written after a ".", as in a
        // qualified column.
        const bool call = i + 1 < t.size() && t[i + 1].isOp("(");
        const bool member = i > 0 && t[i - 1].isOp(".");
        if (!call && !member && (k.isWord("TRUE") || k.isWord("FALSE")))
            k = {Tk::Number, k.isWord("TRUE") ? "1" : "0"};
        else if (k.isWord("DISTINCTROW"))
            t.remove(i--);
    }
    // DELETE * FROM / DELETE t.* FROM
    if (t[0].isWord("DELETE") && t.size() > 1 && !t[1].isWord("FROM")) {
        int from = 1;
        while (from < t.size() && !t[from].isWord("FROM"))
            ++from;
        t.remove(1, from - 1);
    }

    // The trail is the database's own record of the changes: no statement writes it.
    {
        QString target;
        if (t[0].isWord("UPDATE"))
            target = tableNameAt(t, 1);
        else if ((t[0].isWord("INSERT") && t.size() > 1 && t[1].isWord("INTO")) ||
                 t[0].isWord("DELETE"))
            target = tableNameAt(t, 2);
        // Any UPDATE, INSERT or DELETE naming the trail table is refused before any translation
        // happens.
        if (isTrailTable(target))
            throw EngineError(dao::errReadOnly,
                              QStringLiteral("The audit trail is read only: the database writes "
                                             "it as the records change."),
                              QStringLiteral("DAO.Database"));
    }

    // SELECT ... INTO t FROM ...
    if (t[0].isWord("SELECT")) {
        // Only the outermost SELECT is checked. Both INTO and the table name are removed, so the
        // SQL produced is the plain SELECT whose rows the caller inserts.
        const SelectList sl = selectListAt(t, 0);
        if (sl.end < t.size() && t[sl.end].isWord("INTO")) {
            if (sl.end + 1 >= t.size())
                syntaxError("INTO without a table");
            tr.intoTable = t[sl.end + 1].text;
            t.remove(sl.end, 2);
        }
    }

    substituteAliases(t);
    rewriteTop(t);
    // rewriteStatement receives the declared parameters and fills tr.columns, and its result
    // replaces the token list.
    t = rewriteStatement(t, cat, tr.declared, &tr.columns, depth, dialect);
    rewriteWrites(t, cat, dialect);
    // Text literals compare as Jet compares text, whatever the other side is.
    if (!t[0].isWord("PRAGMA")) {
        QList<Token> out;
        out.reserve(t.size());
        for (int i = 0; i < t.size(); ++i) {
            out.append(t[i]);
            // A string right after AS names a column rather than being a value, so it gets no
            // collation. For "x = 'abc'" the output reads x = 'abc' COLLATE followed by the
            // dialect's collation name.
            if (t[i].kind == Tk::String && !(i > 0 && t[i - 1].isWord("AS"))) {
                out.append({Tk::Word, "COLLATE"});
                out.append({Tk::Word, QString::fromLatin1(collationName(dialect))});
            }
        }
        t.swap(out);
    }

    // Only the server form numbers its parameters, and tr.positional records the order in which to
    // bind them.
    if (dialect == SqlDialect::Postgres) {
        tr.sql = emitSql(t, paramAlias, &tr.positional);
    } else {
        tr.sql = emitSql(t, paramAlias);
    }
    // The INTO clause was removed earlier, so the SQL produced is exactly the SELECT that feeds
    // the new table.
    if (!tr.intoTable.isEmpty())
        tr.intoSelect = tr.sql;
    // Declared names and aliases travel with the translation for binding.
    for (auto it = paramAlias.begin(); it != paramAlias.end(); ++it)
        tr.paramAlias.insert(it.value(), it.key());
}

} // namespace

Translation translateNested(const QString& jet, const Catalogue& cat, int depth,
                            SqlDialect dialect)
{
    // Tokenizes the text once here; translateTokens then works on that token list.
    Translation tr;
    QList<Token> t = tokenize(jet);

    // PARAMETERS a Long, [b c] DateTime;
    if (!t.isEmpty() && t[0].isWord("PARAMETERS")) {
        // parseParameters tokenizes the text again on its own; here the tokens up to and including
        // the first ";" are then cut off.
        tr.declared = parseParameters(jet);
        int semi = 0;
        while (semi < t.size() && !t[semi].isOp(";"))
            ++semi;
        // A PARAMETERS clause without a closing ";" is an error here, though parseParameters alone
        // accepts it.
        if (semi >= t.size())
            syntaxError("PARAMETERS without ;");
        t.remove(0, semi + 1);
    }
    translateTokens(t, tr, cat, depth, dialect);
    return tr;
}

Translation translateJet(const QString& jet, const Catalogue& cat, SqlDialect dialect)
{
    // Depth 0 marks a top-level statement; translateNested passes its depth on to
    // rewriteStatement.
    return translateNested(jet, cat, 0, dialect);
}

const char* collationName(SqlDialect dialect)
{
    // jet_text is created with the server database (resources/server/jetfunctions.sql).
    return dialect == SqlDialect::Postgres ? "jet_text" : kCollation;
}

QString pgTimestampLiteral(double ole)
{
    // OLE day 0 is 1899-12-30; the fraction is the time of day, to the second.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // OLE days are scaled to seconds and rounded to whole seconds before the milliseconds are
    // added. For 1.5, that is 129600 seconds, which prints as TIMESTAMP '1899-12-31 12:00:00'.
    const QDateTime at = epoch.addMSecs(qRound64(ole * 86400.0) * 1000);
    return QStringLiteral("TIMESTAMP '%1'").arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

namespace {

QList<Token> ruleTerm(const QList<Token>& t, int b, int e, const Token& column);

// The rule with each term completed by the column: "NULL OR BETWEEN 1 AND 99" reads
// "column IS NULL OR column BETWEEN 1 AND 99".
QList<Token> ruleExpression(const QList<Token>& t, int b, int e, const Token& column)
{
    // Splits the rule at depth-0 AND and OR and completes each term with the column. The AND that
    // follows BETWEEN belongs to its range and does not split. "> 0 AND < 10" becomes "col > 0 AND
    // col < 10".
    QList<Token> out;
    int termBegin = b;
    int depth = 0;
    bool inBetween = false;
    // The loop runs to e inclusive so the last term is completed when i reaches e.
    for (int i = b; i <= e; ++i) {
        const bool atEnd = i == e;
        if (!atEnd) {
            if (t[i].isOp("("))
                ++depth;
            else if (t[i].isOp(")"))
                --depth;
            if (depth != 0)
                continue;
            if (t[i].isWord("BETWEEN")) {
                inBetween = true;
                continue;
            }
            if (t[i].isWord("AND") && inBetween) {
                inBetween = false;
                continue;
            }
        }
        if (atEnd || t[i].isWord("OR") || t[i].isWord("AND")) {
            // A connective with nothing before it, as in "OR 1", or a rule ending in one, as in ">
            // 1 OR", leaves an empty term.
            if (termBegin >= i)
                syntaxError("empty term in validation rule");
            out += ruleTerm(t, termBegin, i, column);
            if (!atEnd)
                out.append(t[i]);
            termBegin = i + 1;
        }
    }
    return out;
}

// One term of a field rule: "0", "> 5", "BETWEEN 1 AND 9", "NULL", "IS NULL", "(...)".
QList<Token> ruleTerm(const QList<Token>& t, int b, int e, const Token& column)
{
    const QList<Token> term = t.mid(b, e - b);
    const Token& first = t[b];
    // A term wrapped whole in parentheses is treated as a rule of its own and rebuilt inside new
    // parentheses.
    if (first.isOp("(") && matchingClose(t, b) == e - 1)
        return QList<Token>{{Tk::Op, "("}} + ruleExpression(t, b + 1, e - 1, column) +
               QList<Token>{{Tk::Op, ")"}};
    static const QStringList comparisons = {"=", "<>", "<", ">", "<=", ">=", "!="};
    // A term that starts with a comparison only lacks its left side: "> 5" becomes "col > 5".
    if (first.kind == Tk::Op && comparisons.contains(first.text))
        return QList<Token>{column} + term;
    if (first.isWord("BETWEEN") || first.isWord("IN") || first.isWord("LIKE") || first.isWord("IS"))
        return QList<Token>{column} + term;
    // "NOT NULL" becomes "col IS NOT NULL" and "NOT LIKE 'a*'" becomes "col NOT LIKE 'a*'". Any
    // other negation is completed inside: "NOT 5" becomes "NOT (col = 5)".
    if (first.isWord("NOT") && b + 1 < e) {
        const Token& second = t[b + 1];
        if (second.isWord("NULL") && e - b == 2)
            return {column, {Tk::Word, "IS"}, {Tk::Word, "NOT"}, {Tk::Word, "NULL"}};
        if (second.isWord("BETWEEN") || second.isWord("IN") || second.isWord("LIKE"))
            return QList<Token>{column} + term;
        return QList<Token>{{Tk::Word, "NOT"}, {Tk::Op, "("}} + ruleTerm(t, b + 1, e, column) +
               QList<Token>{{Tk::Op, ")"}};
    }
    if (first.isWord("NULL") && e - b == 1)
        return {column, {Tk::Word, "IS"}, {Tk::Word, "NULL"}};
    // A full expression with its own comparison stays as written.
    const auto cmp = atDepth0(t, b, e, [](const Token& k) {
        return (k.kind == Tk::Op && comparisons.contains(k.text)) || k.isWord("LIKE") ||
               k.isWord("BETWEEN") || k.isWord("IS") || k.isWord("IN");
    });
    if (!cmp.isEmpty())
        return term;
    // A bare value is an equality: "0" becomes "col = 0".
    return QList<Token>{column, {Tk::Op, "="}} + term;
}

} // namespace

QString validationSql(const QString& rule, const QString& column, SqlDialect dialect)
{
    // A blank rule gives an empty string, which means there is no check.
    if (rule.trimmed().isEmpty())
        return QString();
    const QList<Token> t = tokenize(rule);
    if (t.isEmpty())
        return QString();
    // Complete each term with the column first, then translate the whole condition.
    Translation tr;
    // Prefixing SELECT lets the rule go through the same passes as a query. The empty catalogue
    // means no table is looked up.
    translateTokens(QList<Token>{{Tk::Word, "SELECT"}} +
                        ruleExpression(t, 0, t.size(), {Tk::Ident, column}),
                    tr, Catalogue(), 0, dialect);
    // Cuts off the seven characters of "SELECT " to keep only the condition.
    return tr.sql.mid(7);
}

QString defaultSql(const QString& expression, ColumnType type, SqlDialect dialect)
{
    // A default written as "=Now()" loses its "=" and is read as "Now()".
    QString e = expression.trimmed();
    if (e.startsWith('='))
        e = e.mid(1).trimmed();
    if (e.isEmpty())
        return QString();
    const bool pg = dialect == SqlDialect::Postgres;
    // The server keeps dates as timestamps and Yes/No as booleans, the file as numbers.
    const auto date = [&](double ole) {
        return pg ? pgTimestampLiteral(ole) : QString::number(ole, 'g', 17);
    };
    const auto truth = [&](bool yes) {
        if (pg && type == ColumnType::Boolean)
            return QString::fromLatin1(yes ? "true" : "false");
        return QString::fromLatin1(yes ? "1" : "0");
    };
    // Upper-cased with spaces removed, so "now ( )" and "NOW()" compare alike.
    const QString u = e.toUpper().remove(' ');
    // julianday of midnight 1899-12-30 is 2415018.5, so the difference is the OLE day number: noon
    // of 1899-12-31 has julianday 2415020.0 and gives 1.5.
    if (u == "NOW()")
        return pg ? QStringLiteral("LOCALTIMESTAMP(0)")
                  : QStringLiteral("(julianday('now','localtime') - 2415018.5)");
    if (u == "DATE()")
        return pg ? QStringLiteral("CAST(CURRENT_DATE AS timestamp)")
                  : QStringLiteral("(julianday('now','localtime','start of day') - 2415018.5)");
    // The time alone is the fraction of today; on the server it is that time of day placed on OLE
    // day 0.
    if (u == "TIME()")
        return pg ? QStringLiteral("(TIMESTAMP '1899-12-30' + LOCALTIME(0))")
                  : QStringLiteral("(julianday('now','localtime') - "
                                   "julianday('now','localtime','start of day'))");
    if (u == "YES" || u == "TRUE" || u == "ON")
        return truth(true);
    if (u == "NO" || u == "FALSE" || u == "OFF")
        return truth(false);
    if (u == "NULL")
        return QStringLiteral("NULL");
    const QList<Token> t = tokenize(e);
    // A #date# literal is already an OLE number in its token; the server takes it as a timestamp
    // literal instead.
    if (t.size() == 1 && t[0].kind == Tk::Date)
        return date(t[0].text.toDouble());
    // On the server a number written into a Yes/No column becomes a boolean by whether it is
    // nonzero, so 0 gives false and -1 gives true.
    if (t.size() == 1 && t[0].kind == Tk::Number)
        return pg && type == ColumnType::Boolean ? truth(t[0].text.toDouble() != 0) : t[0].text;
    if (t.size() == 2 && t[0].isOp("-") && t[1].kind == Tk::Number)
        return pg && type == ColumnType::Boolean ? truth(t[1].text.toDouble() != 0)
                                                 : "-" + t[1].text;
    // For a Date column, text that parseJetDate reads as a date becomes a date value; other text
    // stays a quoted literal.
    if (t.size() == 1 && t[0].kind == Tk::String) {
        if (type == ColumnType::Date) {
            if (auto d = parseJetDate(t[0].text, true))
                return date(*d);
        }
        return quoteText(t[0].text);
    }
    // A bare word as the default of a Text or Memo column is taken as text: Unknown becomes
    // 'Unknown'.
    if ((type == ColumnType::Text || type == ColumnType::Memo) && t.size() == 1 &&
        t[0].kind == Tk::Word)
        return quoteText(t[0].text);
    const Catalogue none;
    // Anything else is translated as an expression and parenthesized, with an empty catalogue so
    // no table is consulted.
    return "(" + translateJet("SELECT " + e, none, dialect).sql.mid(7) + ")";
}

// ---------------------------------------------------------------------------------------
// DDL statements, run on the catalogue.

namespace {

// A cursor over a token list that moves forward only when a match is made. word and op report
// whether they consumed a token; the expect and name methods throw instead. t is a reference, so
// the tokens must outlive the parser.
struct DdlParser
{
    const QList<Token>& t;
    int i = 0;

    bool atEnd() const { return i >= t.size(); }
    bool word(const char* w)
    {
        if (!atEnd() && t[i].isWord(w)) {
            ++i;
            return true;
        }
        return false;
    }
    bool op(const char* o)
    {
        if (!atEnd() && t[i].isOp(o)) {
            ++i;
            return true;
        }
        return false;
    }
    void expectOp(const char* o)
    {
        if (!op(o))
            syntaxError(QStringLiteral("expected %1").arg(QLatin1String(o)));
    }
    QString name()
    {
        if (atEnd() || (t[i].kind != Tk::Word && t[i].kind != Tk::Ident))
            syntaxError("expected a name");
        return t[i++].text;
    }
    // "TEXT(25)", "SMALLINT", "COUNTER"
    EngineFieldSpec fieldType(const QString& fieldName)
    {
        EngineFieldSpec f;
        f.name = fieldName;
        QString typeText = name();
        if (op("(")) {
            if (atEnd() || t[i].kind != Tk::Number)
                syntaxError("expected a size");
            typeText += "(" + t[i++].text + ")";
            expectOp(")");
        }
        int size = 0;
        bool counter = false;
        const ColumnType type = typeFromName(typeText, &size, &counter);
        if (type == ColumnType::Unknown)
            syntaxError(QStringLiteral("unknown data type %1").arg(typeText));
        f.type = type;
        f.size = size;
        if (counter)
            f.attributes |= dao::dbAutoIncrField;
        return f;
    }
    // Reads "(a ASC, b DESC)" as [a, b]: ASC and DESC are accepted and not recorded.
    QStringList nameList()
    {
        QStringList names;
        expectOp("(");
        do {
            names.append(name());
            word("ASC") || word("DESC");
        } while (op(","));
        expectOp(")");
        return names;
    }
};

// A constraint read while a table is being defined and applied once the table exists.
struct PendingConstraint
{
    QString name;
    enum Kind
    {
        Primary,
        Unique,
        Foreign
    } kind;
    QStringList fields;
    QString refTable;
    QStringList refFields;
};

// "CONSTRAINT name PRIMARY KEY (a, b)", "UNIQUE (a)", "FOREIGN KEY (a) REFERENCES t (b)",
// or the column forms without a list.
std::optional<PendingConstraint> parseConstraint(DdlParser& p, const QString& column)
{
    // An empty column means the table-level form, which needs a parenthesized field list; a column
    // form applies to that column alone.
    PendingConstraint c;
    if (p.word("CONSTRAINT"))
        c.name = p.name();
    if (p.word("PRIMARY")) {
        if (!p.word("KEY"))
            syntaxError("expected KEY");
        c.kind = PendingConstraint::Primary;
        c.fields = column.isEmpty() ? p.nameList() : QStringList{column};
        // Unnamed keys are called PrimaryKey, and unnamed unique constraints Index_ plus their
        // fields joined by underscores, as in Index_a_b.
        if (c.name.isEmpty())
            c.name = QStringLiteral("PrimaryKey");
    } else if (p.word("UNIQUE")) {
        c.kind = PendingConstraint::Unique;
        c.fields = column.isEmpty() ? p.nameList() : QStringList{column};
        if (c.name.isEmpty())
            c.name = "Index_" + c.fields.join('_');
    } else if (p.word("FOREIGN") || p.word("REFERENCES")) {
        c.kind = PendingConstraint::Foreign;
        if (column.isEmpty()) {
            if (!p.word("KEY"))
                syntaxError("expected KEY");
            c.fields = p.nameList();
            if (!p.word("REFERENCES"))
                syntaxError("expected REFERENCES");
        } else {
            c.fields = {column};
            // The token consumed just before tells which word matched. After FOREIGN, KEY and
            // REFERENCES are both optional, so "FOREIGN REFERENCES t" and "FOREIGN KEY REFERENCES
            // t" both read.
            if (p.t[p.i - 1].isWord("FOREIGN")) {
                p.word("KEY");
                p.word("REFERENCES");
            }
        }
        c.refTable = p.name();
        if (!p.atEnd() && p.t[p.i].isOp("("))
            c.refFields = p.nameList();
    } else {
        // With no name, nothing has been consumed, and nullopt lets parseColumn stop cleanly. A
        // name followed by no known kind is an error.
        if (!c.name.isEmpty())
            syntaxError("constraint kind expected");
        return std::nullopt;
    }
    return c;
}

void applyConstraint(Connection* c, const QString& table, const PendingConstraint& k)
{
    // The referenced table is the relation's table and the one being defined is its foreign table.
    // An unnamed constraint on Orders referencing Customers is named CustomersOrders.
    if (k.kind == PendingConstraint::Foreign) {
        EngineRelationSpec r;
        r.name = k.name.isEmpty() ? k.refTable + table : k.name;
        r.table = k.refTable;
        r.foreignTable = table;
        QStringList refs = k.refFields;
        // Without a REFERENCES list, the fields of the referenced table's primary index are used;
        // if more than one index is marked primary, the last one wins.
        if (refs.isEmpty()) {
            const TableInfo* p = c->catalogue().table(k.refTable);
            if (p) {
                for (const EngineIndexSpec& i : p->indexes) {
                    if (i.primary)
                        refs = i.fields;
                }
            }
        }
        // This also rejects a reference with no list to a table that has no primary index, since
        // refs is then empty.
        if (refs.size() != k.fields.size())
            syntaxError("FOREIGN KEY and REFERENCES lists differ");
        // Each pair is read as (referenced field, foreign field), matched by position.
        for (int i = 0; i < refs.size(); ++i)
            r.fields.append({refs[i], k.fields[i]});
        catCreateRelation(c, r);
        return;
    }
    // The index takes the constraint's name and fields, and is primary only for PRIMARY KEY.
    catAppendIndex(c, table, {k.name, k.fields, k.kind == PendingConstraint::Primary, true});
}

// Column definition: name type [NOT NULL] [constraint]
EngineFieldSpec parseColumn(DdlParser& p, QList<PendingConstraint>& constraints)
{
    const QString name = p.name();
    EngineFieldSpec f = p.fieldType(name);
    // NOT NULL, NULL and constraints may follow the type in any order and may repeat; the first
    // token that is none of them ends the column.
    for (;;) {
        if (p.word("NOT")) {
            if (!p.word("NULL"))
                syntaxError("expected NULL");
            f.required = true;
            continue;
        }
        if (p.word("NULL"))
            continue;
        if (auto k = parseConstraint(p, f.name)) {
            constraints.append(*k);
            continue;
        }
        break;
    }
    return f;
}

} // namespace

bool executeDdl(Connection* c, const QString& jet)
{
    // Returns false at once for anything that cannot be DDL, so the caller can translate it as a
    // query instead.
    const QString head = jet.trimmed().left(6).toUpper();
    if (head != "CREATE" && head != "ALTER " && head != "DROP  " && !head.startsWith("DROP") &&
        !head.startsWith("ALTER"))
        return false;
    QList<Token> t = tokenize(jet);
    while (!t.isEmpty() && t.last().isOp(";"))
        t.removeLast();
    DdlParser p{t};
    if (p.word("CREATE")) {
        // UNIQUE is read before INDEX; "CREATE UNIQUE" followed by anything else is a syntax
        // error.
        const bool unique = p.word("UNIQUE");
        if (p.word("INDEX")) {
            EngineIndexSpec idx;
            idx.name = p.name();
            idx.unique = unique;
            if (!p.word("ON"))
                syntaxError("expected ON");
            const QString table = p.name();
            idx.fields = p.nameList();
            // Only PRIMARY changes the index; DISALLOW NULL and IGNORE NULL are accepted and not
            // recorded.
            if (p.word("WITH")) {
                while (!p.atEnd()) {
                    if (p.word("PRIMARY"))
                        idx.primary = true;
                    else if (p.word("DISALLOW") || p.word("IGNORE"))
                        p.word("NULL");
                    else
                        syntaxError("unknown index option");
                }
            }
            if (!p.atEnd())
                syntaxError("unexpected text after the index");
            catAppendIndex(c, table, idx);
            return true;
        }
        if (unique)
            syntaxError("expected INDEX");
        // A CREATE of anything other than a table or an index is not handled here and returns
        // false.
        if (!p.word("TABLE"))
            return false;
        EngineTableSpec spec;
        spec.name = p.name();
        QList<PendingConstraint> constraints;
        p.expectOp("(");
        // Each comma-separated entry is a table-level constraint when it starts with one of these
        // words, and a column definition otherwise.
        do {
            if (!p.atEnd() && (t[p.i].isWord("CONSTRAINT") || t[p.i].isWord("PRIMARY") ||
                               t[p.i].isWord("UNIQUE") || t[p.i].isWord("FOREIGN"))) {
                auto k = parseConstraint(p, QString());
                if (k)
                    constraints.append(*k);
            } else {
                spec.fields.append(parseColumn(p, constraints));
            }
        } while (p.op(","));
        p.expectOp(")");
        if (!p.atEnd())
            syntaxError("unexpected text after the table");
        // The table is created first, because each index or relation names it, and all of it runs
        // through atomically.
        c->atomically([&] {
            catCreateTable(c, spec);
            for (const PendingConstraint& k : constraints)
                applyConstraint(c, spec.name, k);
        });
        return true;
    }
    if (p.word("DROP")) {
        if (p.word("TABLE")) {
            const QString table = p.name();
            if (!p.atEnd())
                syntaxError("unexpected text after the table");
            catDeleteTable(c, table);
            return true;
        }
        if (p.word("INDEX")) {
            const QString index = p.name();
            // DROP INDEX requires the table as well: "DROP INDEX name ON table".
            if (!p.word("ON"))
                syntaxError("DROP INDEX needs ON and the table");
            const QString table = p.name();
            catDeleteIndex(c, table, index);
            return true;
        }
        // Other DROP forms are left to the caller.
        return false;
    }
    if (p.word("ALTER")) {
        if (!p.word("TABLE"))
            return false;
        const QString table = p.name();
        if (p.word("ADD")) {
            // ADD followed by a constraint keyword adds only that constraint; anything else is a
            // column, with the COLUMN keyword optional.
            if (!p.atEnd() && (t[p.i].isWord("CONSTRAINT") || t[p.i].isWord("PRIMARY") ||
                               t[p.i].isWord("UNIQUE") || t[p.i].isWord("FOREIGN"))) {
                auto k = parseConstraint(p, QString());
                if (k)
                    applyConstraint(c, table, *k);
                return true;
            }
            p.word("COLUMN");
            QList<PendingConstraint> constraints;
            const EngineFieldSpec f = parseColumn(p, constraints);
            c->atomically([&] {
                // A change carrying only .spec adds the field; its constraints follow in the same
                // atomically call.
                catAlterFields(c, table, {{.spec = f}});
                for (const PendingConstraint& k : constraints)
                    applyConstraint(c, table, k);
            });
            return true;
        }
        if (p.word("DROP")) {
            // The name is looked up among relations first; if none matches, it is taken to be an
            // index on the table.
            if (p.word("CONSTRAINT")) {
                const QString name = p.name();
                if (c->catalogue().relation(name))
                    catDeleteRelation(c, name);
                else
                    catDeleteIndex(c, table, name);
                return true;
            }
            p.word("COLUMN");
            // A change carrying only .field removes the named field.
            catAlterFields(c, table, {{.field = p.name()}});
            return true;
        }
        if (p.word("ALTER")) {
            p.word("COLUMN");
            const QString column = p.name();
            const EngineFieldSpec typed = p.fieldType(column);
            const TableInfo* info = c->catalogue().table(table);
            const EngineFieldSpec* old = info ? info->field(column) : nullptr;
            if (!old)
                throw EngineError(dao::errItemNotFound,
                                  QStringLiteral("Item not found in this collection: '%1.%2'.")
                                      .arg(table, column),
                                  "DAO.Fields");
            // The type and size change; the other properties stay.
            EngineFieldSpec next = *old;
            next.type = typed.type;
            next.size = typed.size;
            // The auto-increment flag follows the new type, so changing COUNTER to LONG clears it;
            // all other attributes are kept.
            next.attributes = (old->attributes & ~dao::dbAutoIncrField) | typed.attributes;
            catAlterFields(c, table, {{.field = column, .spec = next}});
            return true;
        }
        // Unlike an unknown CREATE or DROP, an unknown ALTER TABLE form is an error rather than
        // false.
        syntaxError("unknown ALTER TABLE form");
    }
    return false;
}

} // namespace detail

} // namespace tenrod
