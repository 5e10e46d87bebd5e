// Helpers shared by the sources of the SQL functions registered on each connection
// (jetfunctions.cpp; dates and Format in jetfunctions_dates.cpp).
#pragma once

#include "database/engine_p.h"

namespace tenrod {

namespace detail {

QString textOf(sqlite3_value* v);
void resultText(sqlite3_context* ctx, const QString& s);
// The number a value stands for, as Jet reads it; nullopt for Null or non-numeric text.
std::optional<double> numberOf(sqlite3_value* v);
// Jet's truth of a value: Null stays unknown.
std::optional<bool> truthOf(sqlite3_value* v);
bool isNull(sqlite3_value* v);
void mismatch(sqlite3_context* ctx);
// Text of a value as Jet's string conversion writes it.
QString stringOf(sqlite3_value* v);
// The OLE date a value stands for: numbers as they are, texts as CDate reads them.
std::optional<double> dateOf(sqlite3_value* v);
// An argument of a function that gives Null for Null, read as a number or a date;
// nullopt once the context holds that Null or the mismatch error.
std::optional<double> numberArgument(sqlite3_context* ctx, sqlite3_value* v);
std::optional<double> dateArgument(sqlite3_context* ctx, sqlite3_value* v);

// Date functions and Format (jetfunctions_dates.cpp).
void fnDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnDatePartNamed(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnWeekdayFrom(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnFormatDate(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void fnDateText(sqlite3_context* ctx, int argc, sqlite3_value** argv);

} // namespace detail

} // namespace tenrod
