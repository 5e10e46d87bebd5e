// The generated follow-up table the export and engine benchmarks read: 16 columns of
// keys, codes, dates, measures, flags and texts, as the visit list of a clinic holds
// them (a tenth of the measures and some texts empty, a text with ";" and quotes).
#pragma once

#include <QString>

#include <memory>

namespace tenrod {
class Database;
class EngineDatabase;
class SqlDataset;
} // namespace tenrod

namespace bench {

// Runs trusted SQL straight on the file's connection (rows made by SQLite itself are
// quick to generate); a failure ends the program.
void execRaw(tenrod::EngineDatabase& db, const QString& sql);

// Creates TbFollowUp in the file and fills it with `rows` visits of 50,000 patients in
// one transaction.
void writeVisitTable(tenrod::EngineDatabase& db, int rows);

// The visit list as a page shows it: every column declared as a grid column with its
// display format, read by "SELECT * FROM TbFollowUp ORDER BY <orderBy>".
std::unique_ptr<tenrod::SqlDataset> visitList(tenrod::Database* database, const QString& orderBy);

} // namespace bench
