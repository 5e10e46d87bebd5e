// Internals shared by the engine's source files: the connection, the in-memory copy of
// the catalogue, and the SQLite helpers. Not part of the engine's interface.
#pragma once

#include "database/engine.h"
#include "database/fileclaim.h"

#include <QHash>
#include <QMap>
#include <QString>

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1 // declares sqlite3_key / sqlite3_rekey
#endif
#include <sqlite3.h>

#include <future>

namespace tenrod {

class ServerDatabase;
class PgRows;
class PgConnection;

namespace detail {

// The catalogue tables, hidden from users and skipped by table walks.
inline const QString kTablesTable = QStringLiteral("MSysTables");
inline const QString kFieldsTable = QStringLiteral("MSysFields");
inline const QString kIndexesTable = QStringLiteral("MSysIndexes");
inline const QString kRelationsTable = QStringLiteral("MSysRelations");
inline const QString kQueriesTable = QStringLiteral("MSysQueries");
inline const QString kPropertiesTable = QStringLiteral("MSysProperties");
QStringList systemTableNames();

// Column collation of text columns: case-insensitive, Unicode-aware.
inline const char* const kCollation = "JETTEXT";

struct TableInfo
{
    QString name;
    long attributes = 0;
    QList<EngineFieldSpec> fields; // ordinal order; ordinalPosition is the index
    QList<EngineIndexSpec> indexes;

    const EngineFieldSpec* field(const QString& name) const; // case-insensitive
    int fieldIndex(const QString& name) const;
    const EngineIndexSpec* index(const QString& name) const;
    const EngineFieldSpec* autoIncrement() const;
};

struct Catalogue
{
    QList<TableInfo> tables; // creation order
    QList<EngineRelationSpec> relations;
    QList<std::pair<QString, QString>> queries; // name, Jet SQL

    const TableInfo* table(const QString& name) const; // case-insensitive
    TableInfo* table(const QString& name);
    const EngineRelationSpec* relation(const QString& name) const;
    const QString* query(const QString& name) const;
};

// A result column of a translated SELECT: its name, and the type its expression has
// where the translator can tell (Unknown otherwise).
struct ResultColumn
{
    QString name;
    ColumnType type = ColumnType::Unknown;
};

// The SQL a Jet statement becomes: the file's SQLite, or a PostgreSQL server's.
enum class SqlDialect
{
    Sqlite,
    Postgres
};

struct Translation
{
    QString sql;                        // SQLite text (or PostgreSQL's, for the server)
    QList<EngineParameter> declared;    // PARAMETERS clause
    QString intoTable;                  // SELECT ... INTO: the table to create
    QString intoSelect;                 // SELECT ... INTO: the select, translated
    QHash<QString, QString> paramAlias; // SQLite parameter name -> Jet name
    QList<ResultColumn> columns;        // SELECT: its result columns; empty when unknown
    QStringList positional;             // PostgreSQL: the Jet name bound to each $n, in order
};

// The Jet validation rule of a field as a boolean expression on its column.
QString validationSql(const QString& rule, const QString& column,
                      SqlDialect dialect = SqlDialect::Sqlite);
// The Jet default value expression as a DEFAULT term; empty for none.
QString defaultSql(const QString& expression, ColumnType type,
                   SqlDialect dialect = SqlDialect::Sqlite);

struct Connection
{
    Engine* engine = nullptr;
    sqlite3* db = nullptr;
    QString path;
    bool readOnly = false;
    bool plain = false; // not encrypted
    QString password;   // the key it was opened with
    int transDepth = 0;
    int recordsAffected = 0;
    quint64 generation = 1; // bumps at each catalogue change
    std::optional<Catalogue> cat;
    QHash<QString, std::pair<quint64, Translation>> translations;
    // The engine's own statements (catalogue rows, properties), prepared once.
    QHash<QString, sqlite3_stmt*> statements;
    FileClaim claim; // released after the handle closes (member order)
    // The longest one step of a statement may run (0: no bound), when the current step
    // began, when SQLite last reported progress, and whether the bound stopped it.
    qint64 stepLimitMs = 0;
    qint64 stepStartedMs = 0;
    qint64 lastProgressMs = 0;
    bool stoppedByLimit = false;
    // A database on a PostgreSQL server: db stays null and statements go there.
    std::unique_ptr<ServerDatabase> server;
    // Who the file's trail names (the operating system's login), and whether a copy has
    // suspended its writing to write the source's own.
    QString login;
    bool trailSuspended = false;
    qint64 serverLastInsert = 0;
    // A second connection of the same login that reads lists in chunks through a cursor
    // (one list at a time), so that their first rows come at once.
    std::shared_ptr<PgConnection> serverReader;
    bool serverReaderBusy = false;
    // That connection, made in the background from the opening on: the first list need
    // not wait for the server to start a session.
    std::future<std::shared_ptr<PgConnection>> serverReaderComing;

    ~Connection();
    void ensureOpen() const;
    // A statement's step begins: the step bound counts from here.
    void startStep();
    // Throws for a change of the tables' structure on a server database, which its
    // administrator makes.
    void refuseOnServer() const;
    // Finalizes the prepared statements of `statements` (before the handle closes).
    void finalizeStatements();
    const Catalogue& catalogue();
    void invalidate();

    // Raw SQLite execution of trusted text (no translation).
    void exec(const QString& sql);
    // Executes with bound values; returns sqlite3_changes.
    int execBound(const QString& sql, const QVariantList& values);
    // Throws the EngineError for the connection's current SQLite error.
    [[noreturn]] void fail(int rc, const QString& source = "DAO.Database");
    // Runs f inside a savepoint: released on success, rolled back on any throw.
    template <typename F> void atomically(F&& f);

    const Translation& translate(const QString& jet);
};

// SQLite's progress callback that ends a step running past its connection's bound.
int boundSteps(void* connection);

// A statement of the connection's `statements`, prepared at its first use and reset
// (its bindings cleared) when the guard goes. A statement still running (a use inside
// another use of the same SQL) is prepared afresh and finalized instead.
class CachedStatement
{
public:
    CachedStatement(Connection* c, const QString& sql);
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    operator sqlite3_stmt*() const { return m_st; }

private:
    sqlite3_stmt* m_st = nullptr;
    bool m_own = false;
};

std::shared_ptr<Connection> openConnection(Engine* engine, const QString& path,
                                           const QString& password, bool exclusive, bool readOnly,
                                           bool create);

// Maps a SQLite failure to the engine's code and text; the constraint names the physical
// schema uses ("vr:Field", "len:Field", ...) are decoded with the catalogue.
EngineError errorFromSqlite(Connection* c, int rc, const QString& message, const QString& source);
// The integrity failures, worded alike by both backends. relationError: code is
// dao::errMasterMissing (table is the master) or errDetailsExist (table holds the details).
QString relationMessage(int code, const QString& table);
EngineError relationError(int code, const QString& table, const QString& source);
EngineError keyViolationError(const QString& columns, const QString& source);
// A Null in a required field (errRequiredMissing) or in an index key (errNullInIndex).
EngineError nullError(const QString& table, const QString& name, const EngineFieldSpec* f,
                      const QString& source);
// The failure of a field's own check: kind is "vr" (validation rule), "len", "zl",
// "range" or "type"; nullopt for another kind.
std::optional<EngineError> fieldCheckError(const QString& kind, const QString& table,
                                           const QString& name, const EngineFieldSpec* f);

// Fills a result column from the catalogue's field table.name; false when the
// catalogue has no such field.
bool columnFromCatalogue(EngineColumn& column, const Catalogue& cat, const QString& table,
                         const QString& name);

// Physical schema generation.
QString quoteId(const QString& name);
QString quoteText(const QString& text);
QString physicalIndexName(const QString& table, const QString& index);
QString createTableSql(const TableInfo& table, const QString& physicalName);
// The indexes the table's key column does not carry; name gives their physical names,
// columnOrder follows each column (the server's " NULLS FIRST").
QStringList createIndexSql(const TableInfo& table,
                           QString (*name)(const QString& table,
                                           const QString& index) = physicalIndexName,
                           const char* columnOrder = "");
QStringList relationTriggerSql(const EngineRelationSpec& relation);
// The terms of a relation's trigger conditions: the master matched to NEW's detail key,
// the details of OLD's master key, the key changed (written with distinct: "IS NOT", "IS
// DISTINCT FROM"), the detail key set to NEW's.
struct RelationTerms
{
    QStringList newNotNull, match, details, keyChanged, setNew, foreignCols, primaryCols;
};
RelationTerms relationTerms(const EngineRelationSpec& relation, const QString& distinct);
QStringList relationTriggerNames(const EngineRelationSpec& relation);

// Catalogue storage.
void createCatalogueTables(Connection* c);
Catalogue loadCatalogue(Connection* c);
// The objects of the file's schema that its catalogue does not account for: a table the
// catalogue does not know, a catalogue table that is not a table, a view that is not a
// stored query, a trigger that is not one of its relations' as they are generated. Each
// is described in a few words naming it; empty when the schema is the catalogue's.
QStringList foreignSchemaObjects(Connection* c);
// Rewrites one table's catalogue rows and regenerates its physical table (rows kept),
// indexes and the triggers of every relation that touches it. columnSources names the
// old column of each new field; before, the table as it was (its columns of the same
// definition need no check that their values fit).
void storeTable(Connection* c, const TableInfo& table, const QString& previousName,
                const QMap<QString, QString>& columnSources, const TableInfo* before = nullptr);
void dropPhysicalTable(Connection* c, const QString& name);
void createRelationPhysical(Connection* c, const EngineRelationSpec& r);
void dropRelationPhysical(Connection* c, const EngineRelationSpec& r);
void regenerateRelations(Connection* c, const QString& table);

// The audit trail of a file (trail.cpp): its tables and its guards, made with the
// catalogue's tables; a table's triggers made again whenever the table is.
// The fields of the primary index in its order (none without one): the trail names a
// record by their values.
QList<EngineFieldSpec> primaryKeyFields(const QList<EngineFieldSpec>& fields,
                                        const QList<EngineIndexSpec>& indexes);
// The lines of the trail table `from` that a filter keeps, newest first, with the values
// bound to its marks ("$" for the server, "?" for the file); time gives a bound time as
// the backend compares it.
struct TrailQuery
{
    QString sql;
    QVariantList values;
};
TrailQuery trailQuery(const AuditFilter& filter, const QString& from, const char* mark,
                      const std::function<QVariant(const QDateTime&)>& time);
inline bool isTrailTable(const QString& name)
{
    return name.compare(QLatin1String("tenrod_audit"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("tenrod_row_stamps"), Qt::CaseInsensitive) == 0;
}
void registerTrailFunctions(Connection* c);
QHash<QString, QString> trailTriggerSql(const Catalogue& cat); // lower-case name -> SQL
void createTrail(Connection* c);
void regenerateTrail(Connection* c, const QString& table);
// Adds what a file made before the trail lacks, and makes again a trigger unlike its
// generation.
void ensureTrail(Connection* c);

// Values.
QVariant toSqliteValue(const QVariant& v);                     // for binding
QVariant convertForColumn(const QVariant& v, ColumnType type); // Jet's assignment conversion
QVariant fromSqlite(sqlite3_stmt* st, int col, ColumnType type);
void bindValue(Connection* c, sqlite3_stmt* st, int index, const QVariant& v);
ColumnType typeFromName(const QString& sqlType, int* size, bool* counter);
int typeSize(ColumnType type);

// Functions, collation and LIKE registered on every connection.
void registerFunctions(sqlite3* db);
int jetCompare(const QString& a, const QString& b);
bool jetLike(const QString& text, const QString& pattern);
// Dates as the filter box and Jet literals write them; nullopt when unreadable.
std::optional<double> parseJetDate(const QString& text, bool dayFirst);
// Whether text names an interval of DateAdd, DateDiff and DatePart ("yyyy", "m", "ww", ...).
bool isDateInterval(const QString& text);

// Catalogue operations (the handles and the DDL statements both use them).
void catCreateTable(Connection* c, const EngineTableSpec& spec);
void catDeleteTable(Connection* c, const QString& name);
// The field changes of one table, in order, with one physical change at most.
void catAlterFields(Connection* c, const QString& table, const QList<EngineFieldChange>& changes);
void catSetFieldOrder(Connection* c, const QString& table, const QStringList& names);
void catAppendIndex(Connection* c, const QString& table, const EngineIndexSpec& spec);
void catDeleteIndex(Connection* c, const QString& table, const QString& index);
void catCreateRelation(Connection* c, const EngineRelationSpec& spec);
void catDeleteRelation(Connection* c, const QString& name);
void catCreateQuery(Connection* c, const QString& name, const QString& sql);
void catDeleteQuery(Connection* c, const QString& name);
// Creates table from the rows of a translated select (SELECT ... INTO).
int catSelectInto(Connection* c, const Translation& tr,
                  const QList<std::pair<QString, QVariant>>& params);

// The server backend (serverbackend.cpp).
std::shared_ptr<Connection> openServerConnection(Engine* engine, const QString& uri);
// Runs a translated statement on the server with the values of its parameters by Jet
// name; inside a transaction a failure undoes only this statement, as on the file.
PgRows serverRun(Connection* c, const Translation& tr, const QHash<QString, QVariant>& values);
// The result columns of a translated SELECT, asked of the server without running it;
// empty when the server cannot tell before the parameters are bound.
QList<EngineColumn> serverDescribe(Connection* c, const Translation& tr);
// The rows of a SELECT run outside a transaction, read chunk by chunk on the reader
// connection; null when the statement is not one or the reader is taken. The cursor is
// held past its transaction, which ends with the first chunk: no session stays idle in a
// transaction while a list is left open.
struct ServerStream
{
    Connection* c = nullptr;
    std::shared_ptr<PgConnection> reader;
    int chunk = 200; // the first rows a list shows; then larger chunks
    bool held = false; // the transaction that declared the cursor has been committed
    bool done = false;

    ~ServerStream();
    void finish(); // closes the cursor and gives the reader back
};
std::shared_ptr<ServerStream> serverStream(Connection* c, const Translation& tr,
                                           const QHash<QString, QVariant>& values);
// The next chunk of rows; none at the end.
PgRows serverStreamNext(ServerStream& stream);
QList<EngineColumn> serverColumns(Connection* c, const PgRows& rows, const Translation& tr);
QVariant serverValue(const PgRows& rows, int row, int column, ColumnType type);
void serverReadCell(EngineRowSink& sink, const PgRows& rows, int row, int column);
bool serverLockRow(Connection* c, const QString& table, const QString& keyColumn,
                   const QVariant& key);
// Raw text on the server (BEGIN, SAVEPOINT ...).
void serverExec(Connection* c, const QString& sql);
int serverExecute(Connection* c, const QString& jet, const EngineParams& params);
QList<EngineProperty> serverProperties(Connection* c, const QString& table, const QString& field);
void serverWriteProperty(Connection* c, const QString& table, const QString& field,
                         const EngineProperty& p, bool add);
void serverRemoveProperty(Connection* c, const QString& table, const QString& field,
                          const QString& name);

// Jet SQL.
Translation translateJet(const QString& jet, const Catalogue& cat,
                        SqlDialect dialect = SqlDialect::Sqlite);
QList<EngineParameter> parseParameters(const QString& jet);
// DDL statements the engine runs on the catalogue; false when sql is not one.
bool executeDdl(Connection* c, const QString& jet);

template <typename F> void Connection::atomically(F&& f)
{
    static int counter = 0;
    const QString name = QStringLiteral("tenrod_sp%1").arg(++counter);
    exec("SAVEPOINT " + name);
    try {
        f();
    } catch (...) {
        sqlite3_exec(db, ("ROLLBACK TO " + name).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("RELEASE " + name).toUtf8().constData(), nullptr, nullptr, nullptr);
        invalidate();
        throw;
    }
    exec("RELEASE " + name);
}

} // namespace detail

} // namespace tenrod
