// The SQL pieces of the filter box: where a dataset's SQL is split around the
// conditions (found by a token scan that skips texts, bracketed names, date literals
// and subqueries), how typed values become Jet literals, and the dates the date
// templates' macros stand for.
//
// Values never reach the SQL text raw: texts are quoted with their quotes doubled,
// wildcard characters a user types into a LIKE value are bracketed so that they match
// themselves, numbers and dates are written from their typed values.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

namespace tenrod {

namespace filter {

struct SqlSplit
{
    QString head; // before ORDER BY (the whole text when there is none)
    QString tail; // "ORDER BY" and what follows; empty when none
};

// Splits at the last ORDER BY outside parentheses, texts and bracketed names.
SqlSplit splitOrderBy(const QString& sql);

// Adds a condition expression to a head: "WHERE expr" on its own line when the head
// has no WHERE of its own, else " and (expr)" after the head's conditions (which are
// put in parentheses when they contain an OR, so that "and" cannot bind into them).
// Conditions go before a GROUP BY or HAVING of the head. Parts are joined with line
// breaks.
QString addConditions(const QString& head, const QString& expression);

// Whether the text has a WHERE keyword outside parentheses, texts and bracketed names.
bool hasWhere(const QString& sql);

// 'O''Brien'. NUL characters are dropped.
QString textLiteral(const QString& text);
// The value with the LIKE wildcards it contains (* % ? # [) bracketed, between the
// template's prefix and suffix, as a text literal: 50% -> '*50[%]*'.
QString likeLiteral(const QString& value, const QString& prefix, const QString& suffix);
// #2024-05-31# and #2024-05-31 14:30:00#: the engine reads the ISO order unambiguously.
QString dateLiteral(const QDate& date);
QString dateTimeLiteral(const QDateTime& dateTime);
// A number as SQL writes it: 12, -3.5 (never with a thousands separator).
QString numberLiteral(double value);

// The date macros for a given today, keyed by name without the colon (SYSTODAY,
// SYSThisWeek1, ...). Weeks start on Monday.
QHash<QString, QDate> dateMacros(const QDate& today);

} // namespace filter

} // namespace tenrod
