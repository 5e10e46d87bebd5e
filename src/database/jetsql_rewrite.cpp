// Jet expressions rewritten for SQLite from a parse of each statement. Operators take
// their operands from the structure of the expression, and every value carries the type
// Jet gives it, which decides what "+" means (numbers add, texts join), which results
// compare as Jet compares text, and which result columns are dates.
//
//   a & b              -> jet_concat(a, b)        (Null counts as empty; a date as its text)
//   a + b              -> a + b, or jet_add(a, b) when a side may be text
//   a / b              -> a * 1.0 / b             (Jet always divides in floating point)
//   a \ b, a MOD b     -> jet_idiv, jet_mod       (operands rounded to whole numbers first)
//   a ^ b              -> jet_pow(a, b)
//   XOR, EQV, IMP      -> jet_xor, jet_eqv, jet_imp
//   Yes / No, On / Off -> 1 / 0                   (as True / False)
//   x <> NULL          -> x IS NOT NULL           (the sound meaning of the condition)
//   IIF, MID, FIRST... -> jet_iif, jet_mid, ...   (registered functions)
//   a text result      -> (... COLLATE JETTEXT)   (grouped and compared ignoring case)
// Each operation is written in parentheses, so SQLite's own precedence never applies.
#include "database/jetsql_p.h"

#include <QSet>

namespace tenrod {

namespace detail {

namespace {

// Stored queries read to type the columns of a query used as a table, at most this deep.
constexpr int kMaxDepth = 8;
// Parentheses, NOT and signs nested deeper than this are refused: each level is a few
// stack frames, and a pasted or generated statement must not exhaust the stack.
constexpr int kMaxNesting = 256;

// The type a rewritten expression is known to have while it is translated. Unknown means the code
// cannot tell, as for an unresolved column or an unlisted function. Null is the literal NULL and
// what only it can give. The type decides whether "+" adds or goes through jet_add, whether a
// result gets the text collation, and which casts PostgreSQL receives.
enum class VType
{
    Unknown,
    Null,
    Bool,
    Number,
    Date,
    Text,
    Binary
};

// Every numeric storage type, whatever its width, collapses to Number. Any column type not listed
// falls to Unknown, so such a column's expressions are left for the engine to resolve.
VType typeOfColumn(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean:
        return VType::Bool;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        return VType::Number;
    case ColumnType::Date:
        return VType::Date;
    case ColumnType::Text:
    case ColumnType::Memo:
        return VType::Text;
    case ColumnType::LongBinary:
        return VType::Binary;
    default:
        return VType::Unknown;
    }
}

// Reports an expression's type as a result column type. Number always reports as Double, because
// VType keeps no width. Null and Unknown both report ColumnType::Unknown.
ColumnType columnTypeOf(VType t)
{
    switch (t) {
    case VType::Bool:
        return ColumnType::Boolean;
    case VType::Number:
        return ColumnType::Double;
    case VType::Date:
        return ColumnType::Date;
    case VType::Text:
        return ColumnType::Text;
    case VType::Binary:
        return ColumnType::LongBinary;
    default:
        return ColumnType::Unknown;
    }
}

// The type of a value that is one of two: the type they share, or Unknown.
VType unify(VType a, VType b)
{
    // Null yields to the other side, so IIF(c, NULL, 'x') is Text. Two different known types give
    // Unknown, so unify(Date, Text) is Unknown, while unify(Null, Date) is Date.
    if (a == b || b == VType::Null)
        return a;
    if (a == VType::Null)
        return b;
    return VType::Unknown;
}

// Null counts as numeric so that a Null operand never forces the jet_add path in add(). Dates and
// Yes/No values take part in plain arithmetic.
bool isNumeric(VType t)
{
    return t == VType::Number || t == VType::Date || t == VType::Bool || t == VType::Null;
}

// One rewritten expression: its tokens and its type. name is set only for a column reference, and
// selectList uses it as the result column's name. star and qualifier are set for "*" and "q.*", so
// the select list can expand them into columns.
struct Expr
{
    Expr() = default;
    Expr(QList<Token> tokens, VType t = VType::Unknown) : toks(std::move(tokens)), type(t) {}

    QList<Token> toks;
    VType type = VType::Unknown;
    QString name;      // a plain column reference: the column's name
    bool star = false; // "*" or "q.*"
    QString qualifier; // the q of "q.*"
};

// A table, stored query or derived subquery named in FROM. An empty columns list means "unknown",
// not "no columns".
struct Source
{
    QString name;
    QString alias;
    QList<ResultColumn> columns; // every column in order, or empty when they are not known

    bool matches(const QString& qualifier) const
    {
        // After "FROM Orders AS o" only "o" qualifies: the alias hides the name, so "Orders.x"
        // finds nothing in this source. The comparison ignores letter case, as Jet names do.
        return (alias.isEmpty() ? name : alias).compare(qualifier, Qt::CaseInsensitive) == 0;
    }
};

// The sources of one SELECT and the scope of the statement around it. resolve() walks from the
// innermost scope outward, so a correlated subquery can name the outer query's columns.
struct Scope
{
    QList<Source> sources;
    const Scope* parent = nullptr;
};

Token opToken(const char* o)
{
    return {Tk::Op, QString::fromLatin1(o)};
}

Token wordToken(const char* w)
{
    return {Tk::Word, QString::fromLatin1(w)};
}

bool isJoinWord(const Token& k)
{
    // Words that may stand before JOIN. tableList looks past a run of them and consumes them only
    // when JOIN follows.
    return k.isWord("INNER") || k.isWord("LEFT") || k.isWord("RIGHT") || k.isWord("OUTER") ||
           k.isWord("FULL") || k.isWord("CROSS") || k.isWord("NATURAL");
}

bool endsSelectList(const Token& k)
{
    // A select list ends at the first of these at parenthesis depth 0.
    return k.isWord("FROM") || k.isWord("INTO") || k.isWord("WHERE") || k.isWord("GROUP") ||
           k.isWord("ORDER") || k.isWord("HAVING") || k.isWord("UNION") || k.isWord("LIMIT") ||
           k.isWord("EXCEPT") || k.isWord("INTERSECT");
}

// A name standing right after an expression or a table without AS.
bool isBareAlias(const Token& k)
{
    // An Ident always counts as a bare alias. A Word counts only when it is not reserved, not a
    // join word and not WITH, so in "FROM a LEFT JOIN b" the word LEFT is not read as a's alias.
    return k.kind == Tk::Ident ||
           (k.kind == Tk::Word && !isReserved(k) && !isJoinWord(k) && !k.isWord("WITH"));
}

// Token lists are built in place from the operand moved in: Qt's lists grow at both ends
// in amortised constant time, so a chain of n operators translates in O(n), where copying
// the left side at each step took O(n²) (minutes for a pasted 20,000-term expression).
void wrapInParentheses(QList<Token>& t)
{
    // Prepends and appends in place. Every operator's output is fully parenthesised, so the
    // target's precedence never regroups the operands.
    t.prepend(opToken("("));
    t.append(opToken(")"));
}

// Text results compare, sort and group as Jet's text does, whatever their source.
QList<Token> collated(QList<Token> toks, VType type, const char* collation = kCollation)
{
    // Only Text results are changed. Example: jet_ucase(x), typed Text, becomes "( jet_ucase ( x )
    // COLLATE <collation> )". Every other type comes back as it was given.
    if (type != VType::Text)
        return toks;
    toks.append(wordToken("COLLATE"));
    toks.append({Tk::Word, QString::fromLatin1(collation)});
    wrapInParentheses(toks);
    return toks;
}

Expr binary(Expr a, const QList<Token>& op, const Expr& b, VType type)
{
    // Reuses a's token list and copies only b's, giving "( a op b )". op may hold several tokens,
    // such as IS NOT or "* 1.0 /".
    QList<Token> t = std::move(a.toks);
    t.prepend(opToken("("));
    t += op;
    t += b.toks;
    t.append(opToken(")"));
    return {std::move(t), type};
}

Expr unary(const Token& op, Expr a, VType type)
{
    // Gives "( op a )", e.g. "( - x )" or "( NOT c )".
    QList<Token> t = std::move(a.toks);
    t.prepend(op);
    wrapInParentheses(t);
    return {std::move(t), type};
}

QList<Expr> pair(Expr a, Expr b)
{
    // Builds the two-argument list for calls such as jet_concat and jet_pow, moving both operands
    // in.
    QList<Expr> args;
    args.reserve(2);
    args.append(std::move(a));
    args.append(std::move(b));
    return args;
}

QList<Token> callTokens(const QString& name, QList<Expr> args)
{
    // The first argument's tokens become the head of the call, so they are not copied. Example:
    // args x and y give "name ( x , y )". An empty list gives "name ( )".
    QList<Token> call;
    if (!args.isEmpty())
        call = std::move(args[0].toks);
    call.prepend(opToken("("));
    call.prepend({Tk::Word, name});
    for (int k = 1; k < args.size(); ++k) {
        call.append(opToken(","));
        call += args[k].toks;
    }
    call.append(opToken(")"));
    return call;
}

Expr function(const QString& name, QList<Expr> args, VType type,
              const char* collation = kCollation)
{
    // A call typed as given. It is wrapped in COLLATE only when that type is Text.
    return {collated(callTokens(name, std::move(args)), type, collation), type};
}

// "CAST(e AS type)", for PostgreSQL.
Expr castTo(Expr e, const char* sqlType, VType type)
{
    // CAST is self-delimiting, so no extra parentheses are added around it.
    QList<Token> t = std::move(e.toks);
    t.prepend(opToken("("));
    t.prepend(wordToken("CAST"));
    t.append(wordToken("AS"));
    t.append({Tk::Word, QString::fromLatin1(sqlType)});
    t.append(opToken(")"));
    return {std::move(t), type};
}

Expr pgNull(const char* sqlType)
{
    // A NULL cast to a SQL type, so PostgreSQL can resolve an operator, a function or a CASE that
    // has a NULL operand. The Expr keeps type Null, so callers can still tell it is a Null.
    return castTo(Expr{{wordToken("NULL")}}, sqlType, VType::Null);
}

// PostgreSQL: a Jet value read as a condition (Jet takes any non-zero number as true).
Expr pgCondition(Expr e)
{
    // A Bool passes unchanged. A Null becomes a NULL cast to boolean. A Number n becomes "( n <> 0
    // )", so 5 reads as true. Text, Date, Binary and Unknown values go through jet_truth.
    switch (e.type) {
    case VType::Bool:
        return e;
    case VType::Null:
        return castTo(Expr{{wordToken("NULL")}}, "boolean", VType::Bool);
    case VType::Number:
        return binary(std::move(e), {opToken("<>")}, Expr{{{Tk::Number, "0"}}}, VType::Bool);
    default:
        return {callTokens("jet_truth", {std::move(e)}), VType::Bool};
    }
}

// PostgreSQL: a Jet value converted as Jet converts it where an operation needs a number,
// a text or a date. A value of unknown type is left to the server's own resolution.
Expr pgNumber(Expr e)
{
    // Number, Unknown and Binary values pass unchanged. A Yes/No value becomes an integer cast, a
    // date its day number through jet_datenum, and a text jet_cdbl of it.
    switch (e.type) {
    case VType::Bool:
        return castTo(std::move(e), "integer", VType::Number);
    case VType::Date:
        return {callTokens("jet_datenum", {std::move(e)}), VType::Number};
    case VType::Text:
        return {callTokens("jet_cdbl", {std::move(e)}), VType::Number};
    case VType::Null:
        return pgNull("double precision");
    default:
        return e;
    }
}

// Text passes unchanged. A Date goes through jet_datetext, and every other kind except Null goes
// through jet_str.
Expr pgText(Expr e)
{
    switch (e.type) {
    case VType::Text:
        return e;
    case VType::Date:
        return {callTokens("jet_datetext", {std::move(e)}), VType::Text};
    case VType::Null:
        return pgNull("text");
    default:
        return {callTokens("jet_str", {std::move(e)}), VType::Text};
    }
}

// Only Text and Number are converted, through jet_cdate. Dates, Yes/No, Binary and Unknown pass
// unchanged.
Expr pgDate(Expr e)
{
    switch (e.type) {
    case VType::Text:
    case VType::Number:
        return {callTokens("jet_cdate", {std::move(e)}), VType::Date};
    case VType::Null:
        return pgNull("timestamp");
    default:
        return e;
    }
}

// The PostgreSQL type of a declared parameter.
const char* pgTypeOf(VType t)
{
    // Returns nullptr for Null and Unknown. operand() checks for that and leaves such a parameter
    // uncast.
    switch (t) {
    case VType::Bool:
        return "boolean";
    case VType::Number:
        return "double precision";
    case VType::Date:
        return "timestamp";
    case VType::Text:
        return "text";
    case VType::Binary:
        return "bytea";
    default:
        return nullptr;
    }
}

// A date taking part in a text operation reads as Jet writes a date.
Expr asText(Expr e)
{
    // The SQLite counterpart of pgText, used only by "&": only a date changes.
    if (e.type != VType::Date)
        return e;
    QList<Expr> args;
    args.append(std::move(e));
    return {callTokens("jet_datetext", std::move(args)), VType::Text};
}

// Jet adds numbers and dates and joins two texts; a side that may be text leaves the
// choice to the values.
Expr add(Expr a, const Expr& b)
{
    // Both numeric means plain "+". The result is Null if either side is Null, else Date if either
    // side is a Date (a date moved by days), else Number. Otherwise jet_add decides at run time:
    // Text + Text is typed Text and so collated, while Number + Text stays Unknown.
    if (isNumeric(a.type) && isNumeric(b.type)) {
        VType type = VType::Number;
        if (a.type == VType::Null || b.type == VType::Null)
            type = VType::Null;
        else if (a.type == VType::Date || b.type == VType::Date)
            type = VType::Date;
        return binary(std::move(a), {opToken("+")}, b, type);
    }
    const bool texts = a.type == VType::Text && b.type == VType::Text;
    return function("jet_add", pair(std::move(a), b), texts ? VType::Text : VType::Unknown);
}

Expr subtract(Expr a, const Expr& b)
{
    // Null comes first, so NULL - #d# is Null. Then a non-numeric side gives Unknown. Then exactly
    // one Date side gives Date. Two dates, or two plain numbers, fall through to Number. Example:
    // d - 7 is Date, and d1 - d2 is Number.
    VType type = VType::Number;
    if (a.type == VType::Null || b.type == VType::Null)
        type = VType::Null;
    else if (!isNumeric(a.type) || !isNumeric(b.type))
        type = VType::Unknown;
    else if ((a.type == VType::Date) != (b.type == VType::Date))
        type = VType::Date; // a date moved by days; two dates give the days between
    return binary(std::move(a), {opToken("-")}, b, type);
}

// What a Jet function becomes and the type of its result.
enum class Gives
{
    // How call() types a SQLite function's result. The first four kinds are fixed types; the last
    // four derive the type from the arguments.
    Text,
    Date,
    Number,
    Bool,
    FirstArgument, // MIN, MAX, FIRST, LAST
    Branches,      // IIF
    Values,        // SWITCH
    Either         // NZ
};

// The SQLite name a Jet function is written as, and the rule that types its result.
struct FunctionInfo
{
    const char* sqlName;
    Gives gives;
};

const QHash<QString, FunctionInfo>& functions()
{
    // Keyed by the upper-case Jet name and built once. A function absent from this table is
    // written as called, with an Unknown type. UPPER and LOWER map to the same functions as UCASE
    // and LCASE.
    static const QHash<QString, FunctionInfo> map = {
        {"IIF", {"jet_iif", Gives::Branches}},
        {"SWITCH", {"jet_switch", Gives::Values}},
        {"ISNULL", {"jet_isnull", Gives::Bool}},
        {"NZ", {"jet_nz", Gives::Either}},
        {"MID", {"jet_mid", Gives::Text}},
        {"LEFT", {"jet_left", Gives::Text}},
        {"RIGHT", {"jet_right", Gives::Text}},
        {"LEN", {"jet_len", Gives::Number}},
        {"INSTR", {"jet_instr", Gives::Number}},
        {"UCASE", {"jet_ucase", Gives::Text}},
        {"LCASE", {"jet_lcase", Gives::Text}},
        {"UPPER", {"jet_ucase", Gives::Text}},
        {"LOWER", {"jet_lcase", Gives::Text}},
        {"TRIM", {"trim", Gives::Text}},
        {"LTRIM", {"ltrim", Gives::Text}},
        {"RTRIM", {"rtrim", Gives::Text}},
        {"REPLACE", {"replace", Gives::Text}},
        {"CINT", {"jet_cint", Gives::Number}},
        {"CLNG", {"jet_clng", Gives::Number}},
        {"CBYTE", {"jet_cbyte", Gives::Number}},
        {"CDBL", {"jet_cdbl", Gives::Number}},
        {"CSNG", {"jet_csng", Gives::Number}},
        {"CCUR", {"jet_ccur", Gives::Number}},
        {"CSTR", {"jet_cstr", Gives::Text}},
        {"CBOOL", {"jet_cbool", Gives::Bool}},
        {"CDATE", {"jet_cdate", Gives::Date}},
        {"CVDATE", {"jet_cdate", Gives::Date}},
        {"DATEVALUE", {"jet_datevalue", Gives::Date}},
        {"NOW", {"jet_now", Gives::Date}},
        {"DATE", {"jet_date", Gives::Date}},
        {"TIME", {"jet_time", Gives::Date}},
        {"YEAR", {"jet_year", Gives::Number}},
        {"MONTH", {"jet_month", Gives::Number}},
        {"DAY", {"jet_day", Gives::Number}},
        {"HOUR", {"jet_hour", Gives::Number}},
        {"MINUTE", {"jet_minute", Gives::Number}},
        {"SECOND", {"jet_second", Gives::Number}},
        {"WEEKDAY", {"jet_weekday", Gives::Number}},
        {"DATESERIAL", {"jet_dateserial", Gives::Date}},
        {"DATEADD", {"jet_dateadd", Gives::Date}},
        {"DATEDIFF", {"jet_datediff", Gives::Number}},
        {"DATEPART", {"jet_datepart", Gives::Number}},
        {"FORMAT", {"jet_format", Gives::Text}},
        {"INT", {"jet_int", Gives::Number}},
        {"FIX", {"jet_fix", Gives::Number}},
        {"ROUND", {"jet_round", Gives::Number}},
        {"VAL", {"jet_val", Gives::Number}},
        {"SGN", {"jet_sgn", Gives::Number}},
        {"ABS", {"abs", Gives::Number}},
        {"CHR", {"jet_chr", Gives::Text}},
        {"ASC", {"jet_asc", Gives::Number}},
        {"COUNT", {"count", Gives::Number}},
        {"SUM", {"sum", Gives::Number}},
        {"AVG", {"avg", Gives::Number}},
        {"MIN", {"min", Gives::FirstArgument}},
        {"MAX", {"max", Gives::FirstArgument}},
        {"FIRST", {"jet_first", Gives::FirstArgument}},
        {"LAST", {"jet_last", Gives::FirstArgument}},
        {"STDEV", {"jet_stdev", Gives::Number}},
        {"STDEVP", {"jet_stdevp", Gives::Number}},
        {"VAR", {"jet_var", Gives::Number}},
        {"VARP", {"jet_varp", Gives::Number}},
    };
    return map;
}

// Recursive descent over one statement's tokens. m_i is the only cursor: each parse method
// consumes the tokens it reads and returns their rewritten form. The Rewriter keeps a reference to
// the token list, so the list must outlive it.
class Rewriter
{
public:
    Rewriter(const QList<Token>& t, const Catalogue& cat, const QList<EngineParameter>& declared,
             int depth, SqlDialect dialect)
        : m_t(t), m_cat(cat), m_depth(depth), m_dialect(dialect),
          m_pg(dialect == SqlDialect::Postgres), m_collation(collationName(dialect))
    {
        // Keyed in upper case because operand() looks each parameter up by its upper-cased text. A
        // name declared twice keeps the later type, since QHash::insert replaces.
        for (const EngineParameter& p : declared)
            m_params.insert(p.name.toUpper(), typeOfColumn(p.type));
    }

    QList<Token> statement(QList<ResultColumn>* columns)
    {
        QList<Token> out;
        // Only a SELECT fills columns. INSERT, UPDATE and DELETE have their expressions rewritten.
        // TRANSFORM is refused outright. The loop that follows copies anything left, such as the
        // rest of an unrecognised statement or a ")" at which clauses() stopped.
        if (isWord("SELECT"))
            out = select(nullptr, columns);
        else if (isWord("INSERT"))
            out = insert();
        else if (isWord("UPDATE"))
            out = update();
        else if (isWord("DELETE"))
            out = remove();
        else if (isWord("TRANSFORM"))
            syntaxError("crosstab queries (TRANSFORM ... PIVOT) are not supported");
        // Any other statement, and what follows one, goes as written.
        while (!atEnd())
            out += raw();
        return out;
    }

private:
    const QList<Token>& m_t;
    const Catalogue& m_cat;
    QHash<QString, VType> m_params;
    // Compared with kMaxDepth in source() before another stored query is translated to learn its
    // columns.
    int m_depth;
    SqlDialect m_dialect;
    bool m_pg; // writing PostgreSQL
    // Passed to every fn() call. function() called directly uses kCollation instead.
    const char* m_collation;
    int m_i = 0;
    // The current expression nesting depth, kept by Nested guards.
    int m_nesting = 0;
    // Numbers the generated names jet_derived1, jet_derived2 and so on, so they stay unique within
    // the statement.
    int m_derived = 0; // PostgreSQL: subqueries in FROM named so far

    Expr fn(const QString& name, QList<Expr> args, VType type) const
    {
        return function(name, std::move(args), type, m_collation);
    }

    struct Nested
    {
        // Counts one level for the lifetime of the guard and raises a syntax error past
        // kMaxNesting. Copying is deleted because a copy would decrement the counter twice.
        explicit Nested(int& n) : level(n)
        {
            if (++level > kMaxNesting)
                syntaxError(QStringLiteral("the expression is nested more than %1 levels deep")
                                .arg(kMaxNesting));
        }
        ~Nested() { --level; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        int& level;
    };

    bool atEnd() const { return m_i >= m_t.size(); }
    bool isWord(const char* w, int ahead = 0) const
    {
        // Looks ahead without consuming and is false past the end, so callers can test beyond the
        // last token.
        return m_i + ahead < m_t.size() && m_t[m_i + ahead].isWord(w);
    }
    bool isOp(const char* o, int ahead = 0) const
    {
        return m_i + ahead < m_t.size() && m_t[m_i + ahead].isOp(o);
    }
    // Has no bounds check: every caller tests atEnd, isWord or isOp first.
    Token take() { return m_t[m_i++]; }
    void expectClose(QList<Token>& out, const char* what)
    {
        // Appends the ")" it expects, or raises a syntax error naming the place.
        if (!isOp(")"))
            syntaxError(QStringLiteral("missing ) %1").arg(QLatin1String(what)));
        out.append(take());
    }

    // One token, or a whole parenthesised group, as written.
    QList<Token> raw()
    {
        // A "(" makes the whole group up to its matching ")" be copied unparsed. Example: "(a, b)"
        // is copied as five tokens.
        if (!isOp("("))
            return {take()};
        const int close = matchingClose(m_t, m_i);
        if (close < 0)
            syntaxError("missing )");
        const QList<Token> group = m_t.mid(m_i, close - m_i + 1);
        m_i = close + 1;
        return group;
    }

    // --- Statements ----------------------------------------------------------------------

    QList<Token> select(const Scope* parent, QList<ResultColumn>* columns)
    {
        // Two passes. The select list is first only scanned, to find where it ends. Then FROM is
        // parsed, so the scope holds every source. Then the cursor goes back to parse the list
        // against that scope, and finally it jumps to the end of FROM.
        QList<Token> head{take()};
        while (isWord("DISTINCT") || isWord("ALL"))
            head.append(take());
        const int listBegin = m_i;
        int listEnd = m_i;
        // Tracks parenthesis depth, so a comma or FROM inside a call or subquery does not end the
        // list. A ")" at depth 0 ends it too, as in "(SELECT x)" used inside an outer statement.
        for (int depth = 0; listEnd < m_t.size(); ++listEnd) {
            const Token& k = m_t[listEnd];
            if (k.isOp("(")) {
                ++depth;
            } else if (k.isOp(")")) {
                if (depth == 0)
                    break;
                --depth;
            } else if (depth == 0 && endsSelectList(k)) {
                break;
            }
        }
        // The tables first: the select list's names resolve against them.
        Scope scope;
        scope.parent = parent;
        m_i = listEnd;
        QList<Token> from;
        if (isWord("FROM")) {
            from.append(take());
            bool joined = false;
            tableList(scope, from, joined);
        }
        const int afterFrom = m_i;
        m_i = listBegin;
        const QList<Token> list = selectList(scope, listEnd, columns);
        m_i = afterFrom;
        // The parts are reassembled in their written order: keyword, list, FROM, then the
        // remaining clauses.
        return head + list + from + clauses(scope);
    }

    QList<Token> selectList(const Scope& scope, int end, QList<ResultColumn>* columns)
    {
        QList<Token> out;
        // listed becomes false once a "*" cannot be expanded. From then on nothing more is
        // appended, so the caller receives an empty list, which means the columns are unknown.
        bool listed = columns != nullptr;
        while (m_i < end) {
            Expr e = expression(scope);
            // A computed condition reads as a number, as it does on the file.
            if (m_pg && e.type == VType::Bool && e.name.isEmpty())
                e = castTo(std::move(e), "integer", VType::Number);
            out += e.toks;
            QString name = e.name;
            // An AS alias renames the result column. When AS is the last token of the list, the
            // name stays the expression's own.
            if (m_i < end && isWord("AS")) {
                out.append(take());
                if (m_i < end) {
                    name = m_t[m_i].text;
                    out.append(aliasToken(take()));
                }
            } else if (m_i < end && isBareAlias(m_t[m_i])) {
                name = m_t[m_i].text;
                out.append(aliasToken(take()));
            }
            // Each column is typed from its expression, so an expression of Unknown type reports
            // ColumnType::Unknown.
            if (listed) {
                if (e.star)
                    listed = expandStar(scope, e.qualifier, *columns);
                else
                    columns->append({name, columnTypeOf(e.type)});
            }
            // Tokens between an expression and the next comma, which the expression parser did not
            // take, are copied as written.
            while (m_i < end && !isOp(","))
                out += raw();
            if (m_i < end)
                out.append(take());
        }
        return out;
    }

    // Appends the columns "*" or "q.*" stands for; false, with the list emptied, when a
    // source's columns are unknown.
    static bool expandStar(const Scope& scope, const QString& qualifier,
                           QList<ResultColumn>& columns)
    {
        // With no qualifier every source contributes, in order: "SELECT * FROM a, b" lists a's
        // columns, then b's. A matching source with unknown columns makes the whole expansion
        // unknown. A qualifier that matches no source also gives false.
        QList<ResultColumn> expanded;
        for (const Source& s : scope.sources) {
            if (!qualifier.isEmpty() && !s.matches(qualifier))
                continue;
            if (s.columns.isEmpty()) {
                expanded.clear();
                break;
            }
            expanded += s.columns;
        }
        if (expanded.isEmpty()) {
            columns.clear();
            return false;
        }
        columns += expanded;
        return true;
    }

    QList<Token> clauses(Scope& scope)
    {
        QList<Token> out;
        // Runs until the end or a ")", which closes an enclosing subquery or derived table. Tokens
        // this loop does not recognise are copied raw.
        while (!atEnd() && !isOp(")")) {
            if (isWord("WHERE") || isWord("HAVING")) {
                out.append(take());
                // WHERE, HAVING and (in tableList) ON conditions go through condition(), so
                // PostgreSQL receives a boolean even for a Jet number.
                out += condition(expression(scope)).toks;
            } else if (isWord("LIMIT") || isWord("OFFSET")) {
                out.append(take());
                out += expression(scope).toks;
            } else if (isWord("GROUP") || isWord("ORDER")) {
                const bool order = isWord("ORDER");
                out.append(take());
                if (isWord("BY"))
                    out.append(take());
                out += orderList(scope, order);
            } else if (isWord("UNION") || isWord("EXCEPT") || isWord("INTERSECT")) {
                out.append(take());
                if (isWord("ALL"))
                    out.append(take());
                // The SELECT after UNION, EXCEPT or INTERSECT gets the enclosing scope rather than
                // this SELECT's tables. Its columns are not collected.
                if (isWord("SELECT"))
                    out += select(scope.parent, nullptr);
            } else if (isOp(",")) { // LIMIT n, m
                out.append(take());
                out += expression(scope).toks;
            } else {
                out += raw();
            }
        }
        return out;
    }

    // Serves both GROUP BY and ORDER BY. Nulls placement is added only when order is true.
    QList<Token> orderList(const Scope& scope, bool order = false)
    {
        QList<Token> out;
        for (;;) {
            out += expression(scope).toks;
            bool descending = false, nulls = false;
            // A FIRST or LAST followed by "(" is the aggregate function, not a nulls placement, so
            // it is left to the next item.
            while (isWord("ASC") || isWord("DESC") || isWord("NULLS") ||
                   ((isWord("FIRST") || isWord("LAST")) && !isOp("(", 1))) {
                descending = descending || isWord("DESC");
                nulls = nulls || isWord("NULLS");
                out.append(take());
            }
            // Jet sorts Null before any value, PostgreSQL after.
            if (m_pg && order && !nulls) {
                out.append(wordToken("NULLS"));
                out.append(wordToken(descending ? "LAST" : "FIRST"));
            }
            if (!isOp(","))
                return out;
            out.append(take());
        }
    }

    // Tables and joins; joined tells whether a JOIN appeared.
    void tableList(Scope& scope, QList<Token>& out, bool& joined)
    {
        // A comma-separated list of table references, each followed by any number of joins. j
        // looks past join words without consuming them. When no JOIN follows, nothing is consumed,
        // so a word like LEFT remains for the clauses.
        for (;;) {
            tableRef(scope, out, joined);
            for (;;) {
                int j = m_i;
                while (j < m_t.size() && isJoinWord(m_t[j]))
                    ++j;
                if (j >= m_t.size() || !m_t[j].isWord("JOIN"))
                    break;
                // Copies the join words and JOIN itself.
                while (m_i <= j)
                    out.append(take());
                joined = true;
                tableRef(scope, out, joined);
                if (isWord("ON")) {
                    out.append(take());
                    // The ON condition resolves against every source registered so far, including
                    // the table just joined.
                    out += condition(expression(scope)).toks;
                }
            }
            if (!isOp(","))
                return;
            out.append(take());
        }
    }

    void tableRef(Scope& scope, QList<Token>& out, bool& joined)
    {
        Source src;
        // A "(" not followed by SELECT is a parenthesised join group; its sources go into the same
        // scope.
        if (isOp("(") && !isWord("SELECT", 1)) {
            // (a INNER JOIN b ON ...)
            out.append(take());
            tableList(scope, out, joined);
            expectClose(out, "in FROM");
            return;
        }
        const bool derived = isOp("(");
        if (derived) {
            out.append(take());
            // A derived table gets scope.parent, not this scope, so it cannot see sibling tables.
            // Its result columns become the source's columns.
            out += select(scope.parent, &src.columns);
            expectClose(out, "after a subquery");
        } else if (!atEnd() && (m_t[m_i].kind == Tk::Ident || m_t[m_i].kind == Tk::Word) &&
                   !isReserved(m_t[m_i])) {
            src = source(m_t[m_i].text);
            const Token name = take();
            // PostgreSQL receives the name as the catalogue spells it, quoted, since quoted names
            // there keep their letter case.
            out.append(m_pg ? Token{Tk::Ident, src.name} : name);
        } else {
            syntaxError("a table is missing");
        }
        if (isWord("AS")) {
            out.append(take());
            if (!atEnd()) {
                src.alias = m_t[m_i].text;
                out.append(aliasToken(take()));
            }
        } else if (!atEnd() && isBareAlias(m_t[m_i])) {
            src.alias = m_t[m_i].text;
            out.append(aliasToken(take()));
        } else if (m_pg && derived) {
            // PostgreSQL names every subquery in FROM; Jet does not need to.
            src.alias = QStringLiteral("jet_derived%1").arg(++m_derived);
            out.append(wordToken("AS"));
            out.append({Tk::Ident, src.alias});
        }
        // Registered even when its columns are unknown, so qualifiers naming it still match.
        scope.sources.append(src);
    }

    Source source(const QString& name) const
    {
        // A name found in neither the table list nor the query list gives a source with the name
        // as written and unknown columns.
        Source src;
        src.name = name;
        if (const TableInfo* table = m_cat.table(name)) {
            src.name = table->name; // PostgreSQL's names are as the catalogue spells them
            for (const EngineFieldSpec& f : table->fields)
                src.columns.append({f.name, f.type});
        } else if (const QString* sql = m_cat.query(name); sql && m_depth < kMaxDepth) {
            // A stored query read as a table: its columns as its own translation types
            // them. One that does not translate leaves them unknown; running the
            // statement reports the fault.
            try {
                // Translates the stored query one level deeper. Beyond kMaxDepth the columns stay
                // unknown, which bounds queries that read one another.
                src.columns = translateNested(*sql, m_cat, m_depth + 1, m_dialect).columns;
                // Takes the stored query's own spelling of its name, matched without letter case.
                // If several match, the last one found wins.
                for (const auto& [queryName, text] : m_cat.queries) {
                    if (queryName.compare(name, Qt::CaseInsensitive) == 0)
                        src.name = queryName;
                }
            } catch (const EngineError&) {
                src.columns.clear();
            }
        }
        return src;
    }

    QList<Token> insert()
    {
        QList<Token> out{take()};
        // Only for PostgreSQL, and only when a token follows INTO. The table name and the listed
        // columns are respelled as the catalogue spells them. That loop stops at ")" without
        // taking it, and the raw loop below copies it.
        if (m_pg && isWord("INTO") && m_i + 1 < m_t.size()) {
            // INSERT INTO t (a, b): the names as the catalogue spells them.
            out.append(take());
            const TableInfo* table = m_cat.table(m_t[m_i].text);
            out.append({Tk::Ident, table ? table->name : m_t[m_i].text});
            ++m_i;
            if (isOp("(")) {
                out.append(take());
                while (!atEnd() && !isOp(")")) {
                    const Token k = take();
                    out.append(k.kind == Tk::Word || k.kind == Tk::Ident ? columnToken(table, k) : k);
                }
            }
        }
        while (!atEnd() && !isWord("VALUES") && !isWord("SELECT"))
            out += raw();
        const Scope none;
        // VALUES rows are parsed against an empty scope, so names in them resolve to Unknown. Each
        // row goes through parenthesis().
        if (isWord("VALUES")) {
            out.append(take());
            while (isOp("(")) {
                out += parenthesis(none).toks;
                if (!isOp(","))
                    break;
                out.append(take());
            }
        } else if (isWord("SELECT")) {
            // INSERT ... SELECT is parsed as a top-level SELECT whose columns are not collected.
            out += select(nullptr, nullptr);
        }
        return out;
    }

    QList<Token> update()
    {
        QList<Token> out{take()};
        Scope scope;
        bool joined = false;
        tableList(scope, out, joined);
        // tableList reports whether a JOIN appeared; such an UPDATE is refused.
        if (joined)
            syntaxError("UPDATE over a JOIN is not supported; choose the rows with a subquery");
        if (isWord("SET")) {
            out.append(take());
            // Column names are respelled only when exactly one source is listed. Otherwise table
            // is null, and columnToken quotes each name as written.
            const TableInfo* table =
                scope.sources.size() == 1 ? m_cat.table(scope.sources[0].name) : nullptr;
            for (;;) {
                // Copies the target column up to "=". Then the value expression is parsed against
                // the scope. The loop ends at the first assignment not followed by a comma.
                while (!atEnd() && !isOp("=")) {
                    if (m_pg && (m_t[m_i].kind == Tk::Word || m_t[m_i].kind == Tk::Ident))
                        out.append(columnToken(table, take()));
                    else
                        out += raw(); // the column
                }
                if (atEnd())
                    break;
                out.append(take());
                out += expression(scope).toks;
                if (!isOp(","))
                    break;
                out.append(take());
            }
        }
        return out + clauses(scope);
    }

    QList<Token> remove()
    {
        QList<Token> out{take()};
        Scope scope;
        // The table list is parsed only when FROM directly follows DELETE. When something stands
        // between them, clauses() copies it and the FROM part as written, and WHERE then resolves
        // against an empty scope.
        if (isWord("FROM")) {
            out.append(take());
            bool joined = false;
            tableList(scope, out, joined);
            if (joined)
                syntaxError("DELETE over a JOIN is not supported; choose the rows with a subquery");
        }
        return out + clauses(scope);
    }

    // --- PostgreSQL names ----------------------------------------------------------------

    // An alias as written; PostgreSQL keeps its spelling when it is quoted.
    Token aliasToken(const Token& k) const
    {
        // In PostgreSQL every alias is written quoted, so it keeps its spelling.
        return m_pg ? Token{Tk::Ident, k.text} : k;
    }

    static Token columnToken(const TableInfo* table, const Token& k)
    {
        // The field is looked up in the table. Without a table or a match, the name is kept as
        // written, but still quoted.
        const EngineFieldSpec* f = table ? table->field(k.text) : nullptr;
        return {Tk::Ident, f ? f->name : k.text};
    }

    // Only PostgreSQL needs conditions converted. SQLite takes any value as a condition.
    Expr condition(Expr e) const { return m_pg ? pgCondition(std::move(e)) : e; }

    // --- Expressions, loosest first: Imp, Eqv, Xor, Or, And, Not, comparisons, &, + -,
    // Mod, \, * /, unary -, ^ --------------------------------------------------------------

    Expr expression(const Scope& s)
    {
        // Each entry counts one nesting level, so deeply nested parentheses and subqueries reach
        // kMaxNesting.
        const Nested guard(m_nesting);
        return logical(s, 0);
    }

    Expr logical(const Scope& s, int level)
    {
        // Levels 0 to 4 are IMP, EQV, XOR, OR and AND, loosest first, and level 5 passes to
        // negation. The first three become jet_ calls; OR and AND stay SQL operators. Example: "a
        // OR b AND c" gives "( a OR ( b AND c ) )".
        static const char* const words[] = {"IMP", "EQV", "XOR", "OR", "AND"};
        static const char* const calls[] = {"jet_imp", "jet_eqv", "jet_xor"};
        if (level == 5)
            return negation(s);
        Expr left = logical(s, level + 1);
        // The loop makes each level left-associative: "a XOR b XOR c" gives jet_xor(jet_xor(a, b),
        // c).
        while (isWord(words[level])) {
            ++m_i;
            Expr right = logical(s, level + 1);
            if (m_pg) {
                left = pgCondition(std::move(left));
                right = pgCondition(std::move(right));
            }
            left = level < 3 ? fn(calls[level], pair(std::move(left), right), VType::Bool)
                             : binary(std::move(left), {wordToken(words[level])}, right, VType::Bool);
        }
        return left;
    }

    Expr negation(const Scope& s)
    {
        // NOT binds looser than comparisons, so "NOT a = b" gives "( NOT ( a = b ) )". A chain of
        // NOTs recurses, and each NOT counts one nesting level.
        if (!isWord("NOT"))
            return comparison(s);
        ++m_i;
        const Nested guard(m_nesting);
        return unary(wordToken("NOT"), condition(negation(s)), VType::Bool);
    }

    Expr comparison(const Scope& s)
    {
        // Comparisons chain left to right. "==" and "!=" are passed through with the rest.
        static const QSet<QString> ops = {"=", "<>", "<", ">", "<=", ">=", "!=", "=="};
        Expr left = concatenation(s);
        for (;;) {
            if (!atEnd() && m_t[m_i].kind == Tk::Op && ops.contains(m_t[m_i].text)) {
                const Token o = take();
                Expr right = concatenation(s);
                // Only the bare NULL literal counts, as one token. Then "x <> NULL" becomes "( x
                // IS NOT NULL )", while "x = NULL" keeps its "=". In PostgreSQL the literal is
                // also kept out of pgComparable, so it stays uncast.
                const bool null = right.type == VType::Null && right.toks.size() == 1;
                if (m_pg && !null)
                    pgComparable(left, right);
                if ((o.text == "<>" || o.text == "!=") && null)
                    left = binary(std::move(left), {wordToken("IS"), wordToken("NOT")}, right,
                                  VType::Bool);
                else
                    left = binary(std::move(left), {o}, right, VType::Bool);
                continue;
            }
            // NOT here must be followed by LIKE, IN or BETWEEN. A NOT followed by anything else
            // ends the comparison.
            const bool negated =
                isWord("NOT") && (isWord("LIKE", 1) || isWord("IN", 1) || isWord("BETWEEN", 1));
            const int at = negated ? 1 : 0;
            QList<Token> o;
            if (negated)
                o.append(wordToken("NOT"));
            // jet_like receives both sides as text. A negated LIKE wraps the call in NOT. ESCAPE
            // is refused in this dialect.
            if (m_pg && isWord("LIKE", at)) {
                // PostgreSQL's LIKE knows neither Jet's wildcards nor its letter case.
                m_i += at + 1;
                Expr like = function("jet_like", pair(pgText(std::move(left)), pgText(concatenation(s))),
                                     VType::Bool);
                if (isWord("ESCAPE"))
                    syntaxError("LIKE ... ESCAPE is not Jet SQL");
                left = negated ? unary(wordToken("NOT"), std::move(like), VType::Bool) : std::move(like);
            } else if (isWord("LIKE", at)) {
                m_i += at;
                o.append(take());
                Expr pattern = concatenation(s);
                // In SQLite an ESCAPE clause is appended to the pattern tokens as written.
                if (isWord("ESCAPE")) {
                    pattern.toks.append(take());
                    pattern.toks += concatenation(s).toks;
                }
                left = binary(std::move(left), o, pattern, VType::Bool);
            } else if (isWord("BETWEEN", at)) {
                m_i += at;
                o.append(take());
                // BETWEEN takes its own AND, so the logical level never reads it as a conjunction.
                // Example: "x BETWEEN 1 AND 5 AND y" gives "( x BETWEEN 1 AND 5 ) AND y".
                Expr range = concatenation(s);
                if (!isWord("AND"))
                    syntaxError("BETWEEN without AND");
                range.toks.append(take());
                range.toks += concatenation(s).toks;
                left = binary(std::move(left), o, range, VType::Bool);
            } else if (isWord("IN", at)) {
                m_i += at;
                o.append(take());
                if (!isOp("("))
                    syntaxError("IN without a list");
                // The list or subquery after IN goes through parenthesis(), against the current
                // scope.
                left = binary(std::move(left), o, parenthesis(s), VType::Bool);
            } else if (isWord("IS")) {
                o.append(take());
                if (isWord("NOT"))
                    o.append(take());
                left = binary(std::move(left), o, concatenation(s), VType::Bool);
            } else {
                return left;
            }
        }
    }

    Expr concatenation(const Scope& s)
    {
        // "&" binds looser than "+" and "-", so "a & b + c" joins a with (b + c). In SQLite only
        // dates are converted first, through jet_datetext. In PostgreSQL every operand is
        // converted to text. "||" passes through, typed Text.
        Expr left = additive(s);
        for (;;) {
            if (isOp("&")) {
                ++m_i;
                const Expr right = additive(s);
                left = m_pg ? fn("jet_concat", pair(pgText(std::move(left)), pgText(right)), VType::Text)
                            : function("jet_concat", pair(asText(std::move(left)), asText(right)),
                                       VType::Text);
            } else if (isOp("||")) {
                ++m_i;
                left = binary(std::move(left), {opToken("||")}, additive(s), VType::Text);
            } else {
                return left;
            }
        }
    }

    Expr additive(const Scope& s)
    {
        // Each "+" or "-" goes to the dialect's helper, which picks the operation from the operand
        // types.
        Expr left = modulo(s);
        while (isOp("+") || isOp("-")) {
            const bool plus = take().isOp("+");
            const Expr right = modulo(s);
            if (m_pg)
                left = plus ? pgAdd(std::move(left), right) : pgSubtract(std::move(left), right);
            else
                left = plus ? add(std::move(left), right) : subtract(std::move(left), right);
        }
        return left;
    }

    Expr modulo(const Scope& s)
    {
        Expr left = integerDivision(s);
        while (isWord("MOD")) {
            ++m_i;
            left = fn("jet_mod", numbers(std::move(left), integerDivision(s)), VType::Number);
        }
        return left;
    }

    Expr integerDivision(const Scope& s)
    {
        Expr left = multiplicative(s);
        while (isOp("\\")) {
            ++m_i;
            left = fn("jet_idiv", numbers(std::move(left), multiplicative(s)), VType::Number);
        }
        return left;
    }

    Expr multiplicative(const Scope& s)
    {
        // In SQLite, 7 / 2 becomes "( 7 * 1.0 / 2 )", i.e. 3.5 rather than the integer 3. In
        // PostgreSQL the left operand is cast to double precision instead.
        Expr left = negative(s);
        while (isOp("*") || isOp("/")) {
            const bool times = take().isOp("*");
            const Expr right = negative(s);
            if (m_pg) {
                // Jet always divides in floating point.
                QList<Expr> ab = numbers(std::move(left), right);
                left = times ? binary(std::move(ab[0]), {opToken("*")}, ab[1], VType::Number)
                             : binary(castTo(std::move(ab[0]), "double precision", VType::Number),
                                      {opToken("/")}, ab[1], VType::Number);
                continue;
            }
            left = times ? binary(std::move(left), {opToken("*")}, right, VType::Number)
                         : binary(std::move(left), {opToken("*"), {Tk::Number, "1.0"}, opToken("/")}, right,
                                  VType::Number);
        }
        return left;
    }

    Expr negative(const Scope& s)
    {
        // A run of signs recurses, and each sign counts one nesting level. A leading "+" is
        // dropped. A negated Null stays typed Null and, in PostgreSQL, unconverted.
        if (isOp("-")) {
            ++m_i;
            const Nested guard(m_nesting);
            const Expr e = negative(s);
            if (m_pg && e.type != VType::Null)
                return unary(opToken("-"), pgNumber(e), VType::Number);
            return unary(opToken("-"), e, e.type == VType::Null ? VType::Null : VType::Number);
        }
        if (isOp("+")) {
            ++m_i;
            const Nested guard(m_nesting);
            return negative(s);
        }
        return power(s);
    }

    // "^" binds tighter than a sign in front of it (-2^2 is -4) and reads left to right.
    Expr power(const Scope& s)
    {
        // Example: "-2^2" first takes "-" in negative(), which then calls power() on "2^2", giving
        // -(4). A sign after "^" applies to the next operand only: "2^-1" is jet_pow(2, (-1)).
        // "2^3^2" is jet_pow(jet_pow(2, 3), 2), which is 64.
        Expr left = primary(s);
        while (isOp("^")) {
            ++m_i;
            Expr right;
            if (isOp("-") || isOp("+")) {
                const bool minus = take().isOp("-");
                right = primary(s);
                if (minus)
                    right = unary(opToken("-"), std::move(right), VType::Number);
            } else {
                right = primary(s);
            }
            left = fn("jet_pow", numbers(std::move(left), right), VType::Number);
        }
        return left;
    }

    Expr primary(const Scope& s)
    {
        Expr e = operand(s);
        // A COLLATE clause and its name are appended as written, but only when a name follows.
        while (isWord("COLLATE") && m_i + 1 < m_t.size()) {
            e.toks.append(take());
            e.toks.append(take());
        }
        return e;
    }

    Expr operand(const Scope& s)
    {
        if (atEnd())
            syntaxError("an expression ends too early");
        const Token& k = m_t[m_i];
        switch (k.kind) {
        case Tk::Number:
            ++m_i;
            return {{k}, VType::Number};
        case Tk::Date:
            ++m_i;
            if (m_pg)
                return {{{Tk::Word, pgTimestampLiteral(k.text.toDouble())}}, VType::Date};
            return {{k}, VType::Date};
        case Tk::String:
            ++m_i;
            return {{k}, VType::Text};
        case Tk::Param: {
            ++m_i;
            // An undeclared parameter is Unknown and is left uncast.
            const VType type = m_params.value(k.text.toUpper(), VType::Unknown);
            // A declared parameter has its type whatever value is bound.
            if (m_pg && pgTypeOf(type))
                return castTo({{k}}, pgTypeOf(type), type);
            return {{k}, type};
        }
        case Tk::Ident:
            return reference(s);
        case Tk::Op:
            if (k.isOp("("))
                return parenthesis(s);
            // A bare "*", as in the select list or COUNT(*).
            if (k.isOp("*")) {
                Expr star{{take()}};
                star.star = true;
                return star;
            }
            syntaxError(QStringLiteral("unexpected %1").arg(k.text));
        case Tk::Word:
            break;
        }
        // The remaining cases are words. Any word directly followed by "(" is a function call,
        // which includes LEFT and RIGHT. EXISTS is handled first so its subquery is parsed and the
        // result typed Bool.
        if (k.isWord("EXISTS") && isOp("(", 1)) {
            const Token exists = take();
            Expr e = parenthesis(s);
            e.toks.prepend(exists);
            e.type = VType::Bool;
            return e;
        }
        if (isOp("(", 1))
            return call(s);
        if (k.isWord("NULL")) {
            ++m_i;
            return {{k}, VType::Null};
        }
        // A word followed by "." or "!" is a qualifier, not a Yes/No constant.
        if (!isOp(".", 1) && !isOp("!", 1)) {
            if (k.isWord("YES") || k.isWord("ON") || k.isWord("NO") || k.isWord("OFF")) {
                const bool yes = k.isWord("YES") || k.isWord("ON");
                ++m_i;
                if (m_pg)
                    return {{wordToken(yes ? "true" : "false")}, VType::Bool};
                // In SQLite, Yes and On give 1, No and Off give 0, all typed Bool.
                return {{{Tk::Number, yes ? "1" : "0"}}, VType::Bool};
            }
        }
        if (k.isWord("CASE"))
            return caseWhen(s);
        // A NOT in operand position, as in "a = NOT b", binds only to the operand that follows it.
        if (k.isWord("NOT")) {
            ++m_i;
            return unary(wordToken("NOT"), condition(negative(s)), VType::Bool);
        }
        // A reserved word here means an operand is missing.
        if (isReserved(k))
            syntaxError(QStringLiteral("an expression is missing before %1").arg(k.text.toUpper()));
        return reference(s);
    }

    // name, q.name, q!name, q.*
    Expr reference(const Scope& s)
    {
        // Collects the name parts across "." and "!" and writes each separator as ".":
        // "Orders!Total" gives "Orders . Total". It stops when the token after a separator is not
        // a name.
        Expr e;
        QStringList parts;
        for (;;) {
            const Token k = take();
            e.toks.append(k);
            parts.append(k.text);
            if (!(isOp(".") || isOp("!")) || m_i + 1 >= m_t.size())
                break;
            const Token& next = m_t[m_i + 1];
            // For "q.*" the qualifier token sits three from the end (q, ".", "*"). In PostgreSQL
            // it is replaced with the source's own spelling. Passing an empty column name makes
            // resolve match no column, so only its qualifier branch fills from.
            if (next.isOp("*")) {
                m_i += 2;
                e.toks.append(opToken("."));
                e.toks.append(next);
                e.star = true;
                e.qualifier = parts.last();
                if (m_pg) {
                    const Source* from = nullptr;
                    resolve(s, parts + QStringList{QString()}, nullptr, &from);
                    e.toks[e.toks.size() - 3] = {
                        Tk::Ident, from ? (from->alias.isEmpty() ? from->name : from->alias)
                                        : parts.last()};
                }
                return e;
            }
            if (next.kind != Tk::Word && next.kind != Tk::Ident)
                break;
            ++m_i;
            e.toks.append(opToken("."));
        }
        // The name defaults to the last part as written; resolve replaces it with the source's
        // spelling when the column is found.
        e.name = parts.last();
        const Source* from = nullptr;
        e.type = resolve(s, parts, &e.name, &from);
        if (m_pg) {
            // Quoted as the catalogue (or the alias) spells them: PostgreSQL's quoted names
            // keep their letter case, Jet's names ignore it.
            e.toks.clear();
            // Each part except the one just before the column is quoted as written. That one takes
            // the source's alias, or its name, when a source was found. Example: "orders.total"
            // over a catalogue table Orders with field Total gives "Orders"."Total".
            for (int k = 0; k + 1 < parts.size(); ++k) {
                const bool qualifier = k + 2 == parts.size() && from;
                e.toks.append({Tk::Ident, qualifier ? (from->alias.isEmpty() ? from->name : from->alias)
                                                    : parts[k]});
                e.toks.append(opToken("."));
            }
            e.toks.append({Tk::Ident, e.name});
        }
        return e;
    }

    // The type of a column reference; spelling and from receive the column's name as its
    // source spells it and that source, when found.
    VType resolve(const Scope& s, const QStringList& parts, QString* spelling = nullptr,
                  const Source** from = nullptr) const
    {
        // The innermost scope is searched first, and sources in order. The first case-insensitive
        // match wins. An unqualified name found nowhere is Unknown, and from is left unset.
        const QString& column = parts.last();
        const QString qualifier = parts.size() > 1 ? parts[parts.size() - 2] : QString();
        for (const Scope* sc = &s; sc; sc = sc->parent) {
            for (const Source& src : sc->sources) {
                if (!qualifier.isEmpty() && !src.matches(qualifier))
                    continue;
                for (const ResultColumn& c : src.columns) {
                    if (c.name.compare(column, Qt::CaseInsensitive) == 0) {
                        if (spelling)
                            *spelling = c.name;
                        if (from)
                            *from = &src;
                        return typeOfColumn(c.type);
                    }
                }
                // A source that matches the qualifier but has no such column still sets from, so
                // the qualifier is respelled even when the column's type stays Unknown.
                if (!qualifier.isEmpty() && from)
                    *from = &src;
            }
        }
        return VType::Unknown;
    }

    // (expression), (a, b, ...) or (SELECT ...)
    Expr parenthesis(const Scope& s)
    {
        // The nested SELECT's scope has s as its parent, so correlated names resolve. A scalar
        // subquery is typed only when it has exactly one known column. A single parenthesised
        // expression keeps its type, while a list "(a, b)" is Unknown.
        Expr e{{take()}};
        if (isWord("SELECT")) {
            QList<ResultColumn> columns;
            e.toks += select(&s, &columns);
            e.type = columns.size() == 1 ? typeOfColumn(columns[0].type) : VType::Unknown;
        } else {
            const Expr first = expression(s);
            e.toks += first.toks;
            e.type = first.type;
            while (isOp(",")) {
                e.toks.append(take());
                e.toks += expression(s).toks;
                e.type = VType::Unknown;
            }
        }
        expectClose(e.toks, "after an expression");
        return e;
    }

    Expr call(const Scope& s)
    {
        const Token name = take();
        ++m_i; // "("
        QList<Expr> args;
        if (isOp(")")) {
            ++m_i;
        } else {
            for (;;) {
                Expr a;
                // DISTINCT or ALL before an argument, as in COUNT(DISTINCT x), is kept as written.
                if (isWord("DISTINCT") || isWord("ALL"))
                    a.toks.append(take());
                const Expr value = expression(s);
                a.toks += value.toks;
                a.type = value.type;
                // SQLite's CAST(x AS type) and the like keep the rest as written.
                while (!atEnd() && !isOp(",") && !isOp(")"))
                    a.toks += raw();
                args.append(a);
                if (atEnd())
                    syntaxError(
                        QStringLiteral("missing ) after the arguments of %1").arg(name.text));
                if (take().isOp(")"))
                    break;
            }
        }
        const QString upper = name.text.toUpper();
        if (m_pg)
            return pgCall(name.text, std::move(args));
        // In SQLite an unlisted function is written as called, typed Unknown, so it is not
        // collated.
        const auto it = functions().find(upper);
        if (it == functions().end())
            return function(name.text, args, VType::Unknown);
        QString sqlName = QString::fromLatin1(it->sqlName);
        const auto arg = [&](int k) { return k < args.size() ? args[k].type : VType::Unknown; };
        VType type = VType::Unknown;
        switch (it->gives) {
        case Gives::Text:
            type = VType::Text;
            break;
        case Gives::Date:
            type = VType::Date;
            break;
        case Gives::Number:
            type = VType::Number;
            break;
        case Gives::Bool:
            type = VType::Bool;
            break;
        case Gives::FirstArgument:
            // MIN(x) and the like take x's type; with several arguments the type is Unknown.
            type = args.size() == 1 ? arg(0) : VType::Unknown;
            break;
        case Gives::Branches:
            // IIF is typed by its two branches: IIF(c, 'a', NULL) is Text.
            type = unify(arg(1), arg(2));
            break;
        case Gives::Values:
            // The values stand at indexes 1, 3, 5 and so on. Starting from Null keeps an all-NULL
            // SWITCH typed Null. Example: SWITCH(c1, 1, c2, 2) is Number.
            type = VType::Null;
            for (int k = 1; k < args.size(); k += 2)
                type = unify(type, args[k].type);
            break;
        case Gives::Either:
            type = args.size() > 1 ? unify(arg(0), arg(1)) : arg(0);
            break;
        }
        // Jet writes a date as text, and formats it as a date, by its type; SQLite only
        // sees its number.
        if (upper == "CSTR" && arg(0) == VType::Date)
            sqlName = QStringLiteral("jet_datetext");
        else if (upper == "FORMAT" && arg(0) == VType::Date)
            sqlName = QStringLiteral("jet_formatdate");
        // An interval is checked only when it is written as a single string literal; a parameter
        // or an expression passes unchecked.
        if ((upper == "DATEADD" || upper == "DATEDIFF" || upper == "DATEPART") && !args.isEmpty() &&
            args[0].toks.size() == 1 && args[0].toks[0].kind == Tk::String &&
            !isDateInterval(args[0].toks[0].text))
            syntaxError(QStringLiteral("%1 has no interval '%2' (yyyy, q, m, y, d, w, ww, h, n, s)")
                            .arg(name.text, args[0].toks[0].text));
        return function(sqlName, args, type);
    }

    // SQLite's CASE [x] WHEN ... THEN ... [ELSE ...] END
    Expr caseWhen(const Scope& s)
    {
        // A simple CASE "CASE x WHEN v" and a searched CASE "CASE WHEN c" are both accepted; only
        // a searched CASE's conditions pass through condition(). The result type unifies every
        // THEN and ELSE value: CASE WHEN c THEN 'a' ELSE 'b' END is Text and gets collated.
        QList<Token> toks{take()};
        const bool searched = isWord("WHEN");
        if (!searched)
            toks += expression(s).toks;
        VType type = VType::Null;
        while (isWord("WHEN") || isWord("ELSE")) {
            const bool otherwise = isWord("ELSE");
            toks.append(take());
            if (!otherwise) {
                toks += searched ? condition(expression(s)).toks : expression(s).toks;
                if (!isWord("THEN"))
                    syntaxError("CASE ... WHEN without THEN");
                toks.append(take());
            }
            const Expr result = expression(s);
            toks += result.toks;
            type = unify(type, result.type);
        }
        if (!isWord("END"))
            syntaxError("CASE without END");
        toks.append(take());
        return {collated(toks, type, m_collation), type};
    }

    // --- PostgreSQL operators and functions ------------------------------------------------

    static QList<Expr> numbers(Expr a, Expr b) { return pair(pgNumber(std::move(a)), pgNumber(std::move(b))); }

    // The two sides of a comparison brought to one type: a Yes/No value against a number
    // compares as a number, a text against a date as a date.
    static void pgComparable(Expr& a, Expr& b)
    {
        // Conversion depends on the other side. A Yes/No value against a known non-Yes/No value
        // becomes a number: "flag = 1" gives "( CAST ( flag AS integer ) = 1 )". A text against a
        // date goes through jet_cdate, as does a lone parameter of Unknown type against a date.
        // The lambda is applied in both directions.
        const auto bring = [](Expr& x, const Expr& other) {
            if (x.type == VType::Bool && other.type != VType::Bool && other.type != VType::Null &&
                other.type != VType::Unknown)
                x = pgNumber(std::move(x));
            else if (x.type == VType::Text && other.type == VType::Date)
                x = pgDate(std::move(x));
            else if (x.type == VType::Unknown && other.type == VType::Date &&
                     x.toks.size() == 1 && x.toks[0].kind == Tk::Param)
                // A value bound for a date: a day number as the file takes it, a date as
                // it is (the server picks the function by the bound type).
                x = {callTokens("jet_cdate", {std::move(x)}), VType::Date};
        };
        bring(a, b);
        bring(b, a);
    }

    // Jet adds numbers, moves a date by days and joins two texts; a text beside a number
    // reads as a number. Null gives Null.
    Expr pgAdd(Expr a, Expr b) const
    {
        // Checks run in order. Any Null side gives a NULL cast to double precision. Two texts join
        // with "||". An Unknown side goes to jet_add. A date on the right is swapped to the left,
        // so "7 + d" gives jet_adddays(d, 7). Otherwise both sides go through numbers(), so a text
        // beside a number becomes jet_cdbl of it.
        if (a.type == VType::Null || b.type == VType::Null)
            return pgNull("double precision");
        if (a.type == VType::Text && b.type == VType::Text)
            return binary(std::move(a), {opToken("||")}, b, VType::Text);
        if (a.type == VType::Unknown || b.type == VType::Unknown)
            return function("jet_add", pair(std::move(a), std::move(b)), VType::Unknown);
        if (b.type == VType::Date && a.type != VType::Date)
            std::swap(a, b);
        if (a.type == VType::Date)
            return function("jet_adddays", pair(std::move(a), pgNumber(std::move(b))), VType::Date);
        QList<Expr> ab = numbers(std::move(a), std::move(b));
        return binary(std::move(ab[0]), {opToken("+")}, ab[1], VType::Number);
    }

    Expr pgSubtract(Expr a, Expr b) const
    {
        // Two dates give jet_daysbetween, a Number. A date minus n gives jet_adddays(d, (-n)). A
        // number minus a date reaches numbers(), which takes the date's day number. An Unknown
        // side goes to jet_subtract.
        if (a.type == VType::Null || b.type == VType::Null)
            return pgNull("double precision");
        if (a.type == VType::Unknown || b.type == VType::Unknown)
            return function("jet_subtract", pair(std::move(a), std::move(b)), VType::Unknown);
        if (a.type == VType::Date && b.type == VType::Date)
            return function("jet_daysbetween", pair(std::move(a), std::move(b)), VType::Number);
        if (a.type == VType::Date)
            return function("jet_adddays",
                            pair(std::move(a), unary(opToken("-"), pgNumber(std::move(b)), VType::Number)),
                            VType::Date);
        QList<Expr> ab = numbers(std::move(a), std::move(b));
        return binary(std::move(ab[0]), {opToken("-")}, ab[1], VType::Number);
    }

    // A Jet function in PostgreSQL: the functions of resources/server/jetfunctions.sql,
    // the server's own, or a CASE. Each argument is converted as Jet converts it.
    Expr pgCall(const QString& name, QList<Expr> args) const
    {
        // Functions needing special handling come first: IIF, SWITCH, ISNULL, NZ, and INT or FIX
        // of a date. The rest are driven by the table below. need() raises an error when the
        // argument count falls outside its bounds.
        const QString upper = name.toUpper();
        const auto arg = [&](int k) { return k < args.size() ? args[k].type : VType::Unknown; };
        const auto need = [&](int least, int most) {
            if (args.size() < least || args.size() > most)
                syntaxError(QStringLiteral("wrong number of arguments to %1").arg(name));
        };
        if (upper == "IIF") {
            need(3, 3);
            // IIF(c, a, b) becomes a CASE with one condition and an ELSE.
            return pgCase({pgCondition(std::move(args[0]))}, {std::move(args[1]), std::move(args[2])});
        }
        if (upper == "SWITCH") {
            // SWITCH needs a non-empty, even number of arguments. It has no ELSE, so when no
            // condition holds the result is NULL.
            if (args.size() % 2 != 0 || args.isEmpty())
                syntaxError("SWITCH takes pairs of a condition and a value");
            QList<Expr> conditions, values;
            for (int k = 0; k < args.size(); k += 2) {
                conditions.append(pgCondition(std::move(args[k])));
                values.append(std::move(args[k + 1]));
            }
            return pgCase(std::move(conditions), std::move(values));
        }
        if (upper == "ISNULL") {
            need(1, 1);
            // ISNULL(x) gives "( x IS NULL )"; the empty Expr appends nothing after the operator.
            return binary(std::move(args[0]), {wordToken("IS"), wordToken("NULL")}, Expr(),
                          VType::Bool);
        }
        if (upper == "NZ") {
            need(1, 2);
            const VType type = args.size() > 1 ? unify(arg(0), arg(1)) : arg(0);
            // Without a default, Nz uses '' for a text and 0 for a number or Yes/No value; any
            // other kind is returned unchanged. Example: Nz(name) with name a Text gives
            // COALESCE(name, '').
            if (args.size() == 1) {
                // Nz without a default gives an empty value of the value's kind.
                if (arg(0) == VType::Text)
                    args.append(Expr{{{Tk::String, QString()}}, VType::Text});
                else if (arg(0) == VType::Number || arg(0) == VType::Bool)
                    args.append(Expr{{{Tk::Number, "0"}}, VType::Number});
                else
                    return args[0];
            } else if (type == VType::Unknown && (arg(0) == VType::Text || arg(1) == VType::Text)) {
                args[0] = pgText(std::move(args[0]));
                args[1] = pgText(std::move(args[1]));
            }
            return fn("COALESCE", std::move(args), args.size() > 1 ? unify(arg(0), arg(1)) : arg(0));
        }
        // Example: Int(d) gives jet_cdate(floor(jet_datenum(d))), which stays a date.
        if ((upper == "INT" || upper == "FIX") && args.size() == 1 && arg(0) == VType::Date) {
            // Int of a date is a date: its day, compared with other dates.
            Expr day = fn(upper == "INT" ? "floor" : "trunc", {pgNumber(std::move(args[0]))},
                          VType::Number);
            return fn("jet_cdate", {std::move(day)}, VType::Date);
        }
        // Per argument: N a number, T a text, D a date, A as it is.
        struct PgFunction
        {
            // Each letter of arguments is the conversion applied at that argument position.
            const char* sqlName;
            const char* arguments;
            // Unknown here gives the single argument's type, or Unknown when there are several
            // arguments.
            VType gives; // Unknown: the first argument's type
        };
        static const QHash<QString, PgFunction> map = {
            {"MID", {"jet_mid", "TNN", VType::Text}},
            {"LEFT", {"jet_left", "TN", VType::Text}},
            {"RIGHT", {"jet_right", "TN", VType::Text}},
            {"LEN", {"jet_len", "T", VType::Number}},
            {"UCASE", {"upper", "T", VType::Text}},
            {"LCASE", {"lower", "T", VType::Text}},
            {"UPPER", {"upper", "T", VType::Text}},
            {"LOWER", {"lower", "T", VType::Text}},
            {"TRIM", {"btrim", "T", VType::Text}},
            {"LTRIM", {"ltrim", "T", VType::Text}},
            {"RTRIM", {"rtrim", "T", VType::Text}},
            {"REPLACE", {"jet_replace", "TTT", VType::Text}},
            {"CINT", {"jet_cint", "A", VType::Number}},
            {"CLNG", {"jet_clng", "A", VType::Number}},
            {"CBYTE", {"jet_cbyte", "A", VType::Number}},
            {"CDBL", {"jet_cdbl", "A", VType::Number}},
            {"CSNG", {"jet_csng", "A", VType::Number}},
            {"CCUR", {"jet_ccur", "A", VType::Number}},
            {"CSTR", {"jet_cstr", "A", VType::Text}},
            {"CBOOL", {"jet_cbool", "A", VType::Bool}},
            {"CDATE", {"jet_cdate", "A", VType::Date}},
            {"CVDATE", {"jet_cdate", "A", VType::Date}},
            {"DATEVALUE", {"jet_datevalue", "D", VType::Date}},
            {"NOW", {"jet_now", "", VType::Date}},
            {"DATE", {"jet_date", "", VType::Date}},
            {"TIME", {"jet_time", "", VType::Date}},
            {"YEAR", {"jet_year", "D", VType::Number}},
            {"MONTH", {"jet_month", "D", VType::Number}},
            {"DAY", {"jet_day", "D", VType::Number}},
            {"HOUR", {"jet_hour", "D", VType::Number}},
            {"MINUTE", {"jet_minute", "D", VType::Number}},
            {"SECOND", {"jet_second", "D", VType::Number}},
            {"WEEKDAY", {"jet_weekday", "DN", VType::Number}},
            {"DATESERIAL", {"jet_dateserial", "NNN", VType::Date}},
            {"DATEADD", {"jet_dateadd", "TND", VType::Date}},
            {"DATEDIFF", {"jet_datediff", "TDDNN", VType::Number}},
            {"DATEPART", {"jet_datepart", "TDNN", VType::Number}},
            {"FORMAT", {"jet_format", "AT", VType::Text}},
            {"INT", {"floor", "N", VType::Number}},
            {"FIX", {"trunc", "N", VType::Number}},
            {"ROUND", {"jet_round", "NN", VType::Number}},
            {"VAL", {"jet_val", "T", VType::Number}},
            {"SGN", {"jet_sgn", "N", VType::Number}},
            {"ABS", {"abs", "N", VType::Number}},
            {"CHR", {"jet_chr", "N", VType::Text}},
            {"ASC", {"jet_asc", "T", VType::Number}},
            {"COUNT", {"count", "A", VType::Number}},
            {"SUM", {"sum", "A", VType::Number}},
            {"AVG", {"avg", "A", VType::Number}},
            {"MIN", {"min", "A", VType::Unknown}},
            {"MAX", {"max", "A", VType::Unknown}},
            {"FIRST", {"jet_first", "A", VType::Unknown}},
            {"LAST", {"jet_last", "A", VType::Unknown}},
            {"STDEV", {"stddev_samp", "A", VType::Number}},
            {"STDEVP", {"stddev_pop", "A", VType::Number}},
            {"VAR", {"var_samp", "A", VType::Number}},
            {"VARP", {"var_pop", "A", VType::Number}},
        };
        QString sqlName;
        QByteArray kinds;
        VType type = VType::Unknown;
        // With two arguments they are text and sought ("TT"). With three or four, a start position
        // comes first ("NTTN"), and only the letters that have an argument are used.
        if (upper == "INSTR") {
            // InStr([start,] text, sought [, compare])
            need(2, 4);
            sqlName = "jet_instr";
            kinds = args.size() == 2 ? "TT" : "NTTN";
            type = VType::Number;
        } else {
            const auto it = map.find(upper);
            // Unlike the SQLite path, an unlisted function is refused here, with a Jet-style error
            // message.
            if (it == map.end())
                throw EngineError(dao::errSyntax,
                                  QStringLiteral("Undefined function '%1' in expression.").arg(name),
                                  QStringLiteral("DAO.Database"));
            sqlName = QString::fromLatin1(it->sqlName);
            kinds = it->arguments;
            type = it->gives == VType::Unknown ? (args.size() == 1 ? arg(0) : VType::Unknown)
                                               : it->gives;
            if ((upper == "CSTR" || upper == "FORMAT") && arg(0) == VType::Date)
                sqlName = upper == "CSTR" ? QStringLiteral("jet_datetext")
                                          : QStringLiteral("jet_formatdate");
            if ((upper == "DATEADD" || upper == "DATEDIFF" || upper == "DATEPART") &&
                !args.isEmpty() && args[0].toks.size() == 1 && args[0].toks[0].kind == Tk::String &&
                !isDateInterval(args[0].toks[0].text))
                syntaxError(
                    QStringLiteral("%1 has no interval '%2' (yyyy, q, m, y, d, w, ww, h, n, s)")
                        .arg(name, args[0].toks[0].text));
        }
        // More arguments than letters is refused, except that a function described by a single 'A'
        // accepts any count. Fewer arguments are allowed: DATEDIFF with three uses "TDD".
        if (args.size() > kinds.size() && !(kinds.size() == 1 && kinds[0] == 'A'))
            syntaxError(QStringLiteral("too many arguments to %1").arg(name));
        // N, T and D convert their argument; A leaves it as written.
        for (int k = 0; k < args.size() && k < kinds.size(); ++k) {
            switch (kinds[k]) {
            case 'N':
                args[k] = pgNumber(std::move(args[k]));
                break;
            case 'T':
                args[k] = pgText(std::move(args[k]));
                break;
            case 'D':
                args[k] = pgDate(std::move(args[k]));
                break;
            default:
                break;
            }
        }
        return fn(sqlName, std::move(args), type);
    }

    // CASE WHEN c1 THEN v1 ... [ELSE last] END; one value more than conditions is the ELSE.
    Expr pgCase(QList<Expr> conditions, QList<Expr> values) const
    {
        // The type unifies every value, starting from Null. When the values are mixed and one of
        // them is text, all are converted to text, so CASE has a single type.
        VType type = VType::Null;
        for (const Expr& v : values)
            type = unify(type, v.type);
        // PostgreSQL's CASE needs one type; texts mixed with others are all written as text.
        bool text = false;
        for (const Expr& v : values)
            text = text || v.type == VType::Text;
        if (type == VType::Unknown && text) {
            for (Expr& v : values)
                v = pgText(std::move(v));
            type = VType::Text;
        }
        QList<Token> toks{wordToken("CASE")};
        for (int k = 0; k < conditions.size(); ++k) {
            toks.append(wordToken("WHEN"));
            toks += conditions[k].toks;
            toks.append(wordToken("THEN"));
            toks += values[k].toks;
        }
        // One value more than conditions supplies the ELSE.
        if (values.size() > conditions.size()) {
            toks.append(wordToken("ELSE"));
            toks += values.last().toks;
        }
        toks.append(wordToken("END"));
        wrapInParentheses(toks);
        // An all-NULL CASE is reported as Unknown rather than Null.
        return {collated(toks, type, m_collation), type == VType::Null ? VType::Unknown : type};
    }
};

} // namespace

bool isReserved(const Token& k)
{
    // Only Word tokens are compared, in upper case, so a bracketed name such as [Order] is an
    // Ident and is never reserved. NOT, NULL, CASE, LEFT and RIGHT are outside this set and are
    // handled by operand() and tableList.
    static const QSet<QString> words = {
        "SELECT", "FROM",      "WHERE", "GROUP",   "ORDER", "BY",      "HAVING", "UNION",
        "EXCEPT", "INTERSECT", "INTO",  "VALUES",  "SET",   "AS",      "ON",     "JOIN",
        "INNER",  "OUTER",     "LIMIT", "OFFSET",  "ASC",   "DESC",    "AND",    "OR",
        "XOR",    "EQV",       "IMP",   "BETWEEN", "LIKE",  "IN",      "IS",     "THEN",
        "ELSE",   "END",       "WHEN",  "ESCAPE",  "MOD",   "DISTINCT"};
    return k.kind == Tk::Word && words.contains(k.text.toUpper());
}

QList<Token> rewriteStatement(const QList<Token>& t, const Catalogue& cat,
                              const QList<EngineParameter>& declared, QList<ResultColumn>* columns,
                              int depth, SqlDialect dialect)
{
    // Each call uses one fresh Rewriter. Errors raised during the rewrite propagate to the caller.
    return Rewriter(t, cat, declared, depth, dialect).statement(columns);
}

} // namespace detail

} // namespace tenrod
