// The generated follow-up table of the benchmarks.
#include "visittable.h"

#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "database/engine_bench.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace tenrod;

namespace bench {

// The statement text is run through SQLite's exec with no row callback, so any rows a statement
// returns are dropped; on failure SQLite allocates the message, which is printed and freed before
// the exit.
void execRaw(EngineDatabase& db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(BenchAccess::rawHandle(db), sql.toUtf8().constData(), nullptr, nullptr,
                     &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", error);
        sqlite3_free(error);
        std::exit(1);
    }
}

namespace {

// Other members of the spec keep their defaults; size is left at 0 except for the two text
// columns.
EngineFieldSpec field(const char* name, ColumnType type, int size = 0)
{
    return {.name = QString::fromLatin1(name), .type = type, .size = size};
}

// The display label is the field name without its first three letters, e.g. "FdnType" gives "Type"
// and "FdxReferencePatient" gives "ReferencePatient".
template <typename F> F* add(SqlDataset& q, const char* name)
{
    F* f = q.CreateField<F>(QString::fromLatin1(name));
    f->setDisplayLabel(QString::fromLatin1(name).mid(3));
    f->setColumnVisible(true);
    return f;
}

} // namespace

void writeVisitTable(EngineDatabase& db, int rows)
{
    // FdxReference is the only column with attributes: it is the auto-increment key and the one
    // field of the primary, unique index, so the insert below leaves it out.
    db.createTableDef(
        {.name = "TbFollowUp",
         .fields = {{.name = "FdxReference",
                     .type = ColumnType::Long,
                     .attributes = dao::dbAutoIncrField},
                    field("FdxReferencePatient", ColumnType::Long),
                    field("FdnType", ColumnType::Integer),
                    field("FdnVisit", ColumnType::Integer),
                    field("FddVisit", ColumnType::Date),
                    field("FddVisitNext", ColumnType::Date),
                    field("FdnWho", ColumnType::Integer),
                    field("FdnLymphocyteCD4", ColumnType::Integer),
                    field("FdrWeight", ColumnType::Double),
                    field("FdrHemoglobinemia", ColumnType::Double),
                    field("FdnHIVLoad", ColumnType::Long),
                    field("FdbAFB", ColumnType::Boolean),
                    field("FdbMTC", ColumnType::Boolean),
                    field("FdsDiagnosis01", ColumnType::Text, 20),
                    field("FdsComment", ColumnType::Text, 255),
                    field("FddCreated", ColumnType::Date)},
         .indexes = {
             {.name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true}}});
    execRaw(db, "BEGIN");
    // The recursive CTE counts x from 0 to rows - 1; rows of 0 or less still give the seed row x =
    // 0. Patients cycle by x % 50000 + 1, so with rows = 100000, x = 50000 is patient 1's second
    // visit and its visit day is 40000 + 1 * 90 + 0.25 = 40090.25. A CASE without ELSE gives NULL,
    // so CD4 and haemoglobin are filled on every fifth row and HIV load on every tenth. FdbAFB is
    // always 0.
    execRaw(db, QStringLiteral(
                    "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x < %1 "
                    "- 1) INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FdnVisit, "
                    "FddVisit, FddVisitNext, FdnWho, FdnLymphocyteCD4, FdrWeight, "
                    "FdrHemoglobinemia, FdnHIVLoad, FdbAFB, FdbMTC, FdsDiagnosis01, FdsComment, "
                    "FddCreated) SELECT x % 50000 + 1, x % 7 = 0, x % 3, "
                    "40000 + (x / 50000) * 90 + 0.25, 40000 + (x / 50000) * 90 + 90, "
                    "1 + x % 4, CASE WHEN x % 5 = 0 THEN x % 1500 END, 40 + (x % 600) / 10.0, "
                    "CASE WHEN x % 5 = 0 THEN 9 + (x % 60) / 10.0 END, "
                    "CASE WHEN x % 10 = 0 THEN x % 100000 END, 0, x % 9 = 0, "
                    "CASE WHEN x % 11 = 0 THEN 'Candidiasis' END, "
                    "CASE WHEN x % 13 = 0 THEN 'seen with a relative; \"follow\"' END, "
                    "40000 + (x / 50000) * 90 + 0.3 FROM c")
                    .arg(rows));
    execRaw(db, "COMMIT");
}

std::unique_ptr<SqlDataset> visitList(Database* database, const QString& orderBy)
{
    auto q = std::make_unique<SqlDataset>();
    q->setObjectName(QStringLiteral("QrFollowUp"));
    q->setAlias(QStringLiteral("Follow Up"));
    q->setDatabase(database);
    // orderBy is appended as given, so it must already be a valid SQL ordering clause.
    q->setSQL(QStringLiteral("SELECT * FROM TbFollowUp ORDER BY ") + orderBy);
    // Fields are declared in the table's column order, each typed to match its column's storage
    // type, with doubles as float fields and dates as date-time fields.
    add<DomainIntegerField>(*q, "FdxReference");
    add<DomainIntegerField>(*q, "FdxReferencePatient");
    add<DomainSmallintField>(*q, "FdnType");
    add<DomainSmallintField>(*q, "FdnVisit");
    add<DomainDateTimeField>(*q, "FddVisit")->setDisplayFormat("dd/mm/yyyy");
    add<DomainDateTimeField>(*q, "FddVisitNext")->setDisplayFormat("dd/mm/yyyy");
    add<DomainSmallintField>(*q, "FdnWho");
    add<DomainSmallintField>(*q, "FdnLymphocyteCD4");
    add<DomainFloatField>(*q, "FdrWeight")->setDisplayFormat("#,##0.00");
    add<DomainFloatField>(*q, "FdrHemoglobinemia")->setDisplayFormat("#,##0.00");
    add<DomainIntegerField>(*q, "FdnHIVLoad");
    add<DomainBooleanField>(*q, "FdbAFB");
    add<DomainBooleanField>(*q, "FdbMTC");
    // The string sizes repeat the 20 and 255 given to the text columns in writeVisitTable.
    add<DomainStringField>(*q, "FdsDiagnosis01")->setSize(20);
    add<DomainStringField>(*q, "FdsComment")->setSize(255);
    add<DomainDateTimeField>(*q, "FddCreated")->setDisplayFormat("dd/mm/yyyy hh:nn:ss");
    return q;
}

} // namespace bench
