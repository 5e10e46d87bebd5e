// The tokens of Jet-dialect SQL, shared by the translator's token passes (jetsql.cpp) and
// the rewriter that parses each statement's expressions (jetsql_rewrite.cpp).
#pragma once

#include "database/engine_p.h"

namespace tenrod {

namespace detail {

enum class Tk
{
    Word,
    Ident,
    String,
    Number,
    Date, // a #...# literal, kept apart from numbers so that its type is known
    Param,
    Op
};

struct Token
{
    Tk kind;
    QString text; // Word/Op/Number: as written; Date: the OLE number; Ident/String/Param: the bare
                  // content

    bool isWord(const char* w) const
    {
        return kind == Tk::Word && text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool isOp(const char* o) const { return kind == Tk::Op && text == QLatin1String(o); }
};

[[noreturn]] void syntaxError(const QString& what);
QList<Token> tokenize(const QString& s);
// Index of the token closing the parenthesis opened at open; -1 when unbalanced.
int matchingClose(const QList<Token>& t, int open);
// Words that cannot name a column: they end an expression or a table reference.
bool isReserved(const Token& k);

// The statement with every expression rewritten for the dialect. columns receives the
// result columns of a SELECT as far as they can be told; depth limits the stored queries
// read to type the columns of a query used as a table.
QList<Token> rewriteStatement(const QList<Token>& t, const Catalogue& cat,
                              const QList<EngineParameter>& declared, QList<ResultColumn>* columns,
                              int depth, SqlDialect dialect);
// The translation of a statement read as a stored query used inside another one.
Translation translateNested(const QString& jet, const Catalogue& cat, int depth,
                            SqlDialect dialect);
// A Jet date (its OLE day number) as a PostgreSQL timestamp literal.
QString pgTimestampLiteral(double ole);
// The collation of text compared as Jet compares it, in the dialect.
const char* collationName(SqlDialect dialect);

} // namespace detail

} // namespace tenrod
