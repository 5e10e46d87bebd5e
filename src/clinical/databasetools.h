// Command-line tools on a database file: a readable description of its schema (for
// review and support) and an export of every table as CSV (for the R package).
#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

namespace tenrod {

class EngineDatabase;

namespace clinical {

// Tables (columns with type, size, required, default, rule and text, properties),
// indexes, relations, stored queries and database properties, in catalogue order.
void describeDatabase(tenrod::EngineDatabase& db, QTextStream& out);

// One "<table>.csv" per user table into an existing folder (files mode 0600):
// UTF-8, "\n" line ends, a header of column names, "," between values; text in double
// quotes with inner quotes doubled; numbers bare with "."; yes/no as 1/0; dates as
// "yyyy-mm-dd hh:mm:ss"; null as NA. Rows in FdxReference order when the table has it.
void exportTablesCsv(tenrod::EngineDatabase& db, const QString& folder);

// The command-line entry points; return the process exit code. Errors go to stderr.
int describeCommand(const QString& path);
int exportCsvCommand(const QString& path, const QString& folder);
// The backup and restore of the maintenance menu, for scheduled runs. An older archive
// of the name given is replaced only with force.
int backupCommand(const QString& path, const QString& archive, bool force);
int restoreCommand(const QString& archive, const QString& path);
// The integrity check of a database file: one line on standard output saying whether it
// is sound (exit 0) or what is wrong (exit 1); the percentage done on a terminal.
int checkCommand(const QString& path);
// The password of a server asked on the terminal, not echoed; none without a terminal.
std::optional<QString> terminalPassword(const QString& user, const QString& server);
// Copies a database file to an empty server database (postgresql://...) or a server
// database to a new file made as the application makes one; the rows of every table,
// keys kept and counted. Nothing changes at the destination when the copy fails.
int copyCommand(const QString& source, const QString& destination);

} // namespace clinical

} // namespace tenrod
