// The database engine: an encrypted SQLCipher file with a catalogue of tables, fields,
// indexes, relations, stored queries and properties, reached in the Jet SQL dialect.
//
// Usage:
//
//     tenrod::Engine& engine = tenrod::dbEngine();          // one for the application
//     auto db = engine.createDatabase(path, tenrod::connectText(password));
//     db->properties().append("Version Korvalden", ColumnType::Text, "v1.7.1.1661");
//     db->createTableDef({.name = "TbCity",
//                         .fields = {{.name = "FdxReference", .type = ColumnType::Long,
//                                     .attributes = dao::dbAutoIncrField},
//                                    {.name = "FdsName", .type = ColumnType::Text, .size = 50,
//                                     .required = true}},
//                         .indexes = {{.name = "IdxPrimary", .fields = {"FdxReference"},
//                                      .primary = true, .unique = true}}});
//     db->execute("INSERT INTO TbCity (FdsName) VALUES (\"Lyon\")");
//     tenrod::EngineStatement st = db->prepare("SELECT * FROM TbCity WHERE FdsName = :Name");
//     st.bind("Name", QStringLiteral("lyon"));          // values are always bound
//     while (st.next())
//         qDebug() << st.value("FdxReference") << st.column(1).type;
//
// Every failure throws EngineError (a list of (description, source) and a numeric
// code); the engine also keeps the list of the last failure (Engine::errors()).
//
// Handles (EngineTableDef, EngineField, EngineIndex, EngineRelation, EngineQueryDef,
// EngineProperties) name their object and read the catalogue on each call, so they never
// go stale; using one after its database was closed throws EngineError.
#pragma once

#include "app/errors.h"
#include "database/trail.h"

#include <QDateTime>
#include <QLocale>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "database/rowsink.h"

namespace tenrod {

// Column types, with the engine's historic numbers (stored in files and catalogues).
enum class ColumnType : int
{
    Unknown = 0, // no declared type: values are read as SQLite holds them
    Boolean = 1,
    Byte = 2,
    Integer = 3, // 16-bit
    Long = 4,    // 32-bit
    Currency = 5,
    Single = 6,
    Double = 7,
    Date = 8,
    Text = 10,
    LongBinary = 11,
    Memo = 12,
};

// Codes and attribute values, with the engine's historic numbers.
namespace dao {
// Field attributes.
constexpr long dbFixedField = 1;
constexpr long dbVariableField = 2;
constexpr long dbAutoIncrField = 16;

// Table attributes: the catalogue's own tables carry both system bits.
constexpr long dbSystemObject = static_cast<long>(0x80000002u);
constexpr unsigned long dbSystemObjectMask = 0x80000002u;

// Relation attributes.
constexpr long dbRelationUpdateCascade = 256;
constexpr long dbRelationDeleteCascade = 4096;
constexpr long dbRelationLeft = 16777216;
constexpr long dbRelationRight = 33554432;

// Options.
constexpr int dbFailOnError = 128; // execute: roll the statement back and throw on error
constexpr int dbEncrypt = 2;       // compact / create
constexpr int dbDecrypt = 4;

// Error codes. The four integrity codes are those the datasets classify.
constexpr int errKeyViolation = 9729;
constexpr int errRequiredMissing = 9732;
constexpr int errMasterMissing = 9733;
constexpr int errDetailsExist = 9734;
constexpr int errValidationRule = 3317; // description is the field's validation text
constexpr int errFieldTooSmall = 3163;  // text longer than the column's size
constexpr int errOverflow = 3349;       // number out of the column's range
constexpr int errFileNotFound = 3024;
constexpr int errDatabaseExists = 3204;
constexpr int errNotADatabase = 3343; // not a database file of this application
constexpr int errFileLocked = 3045;   // opened exclusively by someone else
constexpr int errReadOnly = 3027;
constexpr int errDiskFull = 3026;
constexpr int errIO = 3043;
constexpr int errItemNotFound = 3265; // no such table, field, index, relation, query
constexpr int errObjectExists = 3010; // table, field, index, relation or query exists
constexpr int errSyntax = 3075;       // SQL the engine does not accept
constexpr int errTooFewParameters = 3061;
constexpr int errInvalidOperation = 3219;
constexpr int errGeneric = 3000;
constexpr int errNullInIndex = 3058;  // Null in a primary key column
constexpr int errZeroLength = 3315;   // "" where zero length is not allowed
constexpr int errTypeMismatch = 3464; // a value that does not fit the column's type
constexpr int errNoSuchTable = 3078;  // SQL names a missing table or query
constexpr int errCorrupt = 3049;      // damaged or truncated file
constexpr int errBadPassword = 3031;  // encrypted with another password
constexpr int errWriteConflict = 3197; // another user changed the record since it was read
} // namespace dao

struct EngineErrorItem
{
    QString description{};
    QString source{}; // "DAO.Database", "DAO.TableDef", "DAO.Field", "DAO.DBEngine", ...
    int number = 0;
};

// Every engine failure. code() is the numeric code of the failure (one of dao::err*);
// errors() lists the engine's errors: first a general one for the code ("Key
// violation."), then the specific ones (which record, which field, which file).
class EngineError : public Error
{
public:
    EngineError(int code, const QString& description, const QString& source = "DAO.Database");
    EngineError(int code, QList<EngineErrorItem> errors);

    int code() const { return m_code; }
    const QList<EngineErrorItem>& errors() const { return m_errors; }

private:
    int m_code;
    QList<EngineErrorItem> m_errors;
};

// ";PWD=<password>" for a non-empty password, empty otherwise.
QString connectText(const QString& password);
// The password of a connect or locale text (";LANGID=...;PWD=secret"); empty when none.
QString passwordFromConnect(const QString& connect);

// OLE automation dates: days since 1899-12-30, the time of day as the fraction. A date
// value is a calendar value, a day and a time of day in no time zone: it is carried as a
// QDateTime in UTC, so that no daylight-saving rule can shift or blank it (a local
// midnight may not exist) and no zone look-up happens per value.
double toOleDate(const QDateTime& value); // its own date and time, whatever its zone
double toOleDate(const QDate& value);
QDateTime fromOleDate(double value); // a calendar value
// A calendar value from its day and time of day.
QDateTime calendarDateTime(const QDate& date, const QTime& time = QTime(0, 0));
// The wall clock now, as a calendar value.
QDateTime calendarNow();
// A QDate or QDateTime (of any zone) as a calendar value with the same day and time of
// day; an invalid QDateTime for anything else.
QDateTime calendarValue(const QVariant& value);
// Text read as a calendar value with a QLocale format ("dd/MM/yyyy HH:mm"), or as ISO 8601
// ("2011-08-21T00:00:00", a zone in the text is honoured); invalid when it does not
// match. Parsing as local time would refuse a midnight the local clock skips.
QDateTime calendarFromString(const QString& text, const QString& format,
                             const QLocale& locale);
QDateTime calendarFromIso(const QString& text);
// The text QDateTime::toString (QDate::toString) gives for a numeric pattern of "dd",
// "MM", "yyyy", "HH", "mm", "ss" and separators ("dd/MM/yyyy HH:mm:ss"), without
// QLocale's reading of the pattern for each value: the exports write a date per cell.
// Other patterns and years outside 1 to 9999 go to Qt.
QString calendarText(const QDateTime& value, QStringView pattern);
QString calendarText(const QDate& value, QStringView pattern);

// Whether a database name is a server's address (postgresql://user@host:port/database)
// rather than a file's path.
bool isServerAddress(const QString& path);
// Asked for the password of a server that wants one which neither the address nor the
// user's ~/.pgpass gives; nullopt when the user declines.
using ServerPasswordPrompt =
    std::function<std::optional<QString>(const QString& user, const QString& server)>;

// Jet's conversion of a number into an integer column: rounded, halves to even.
qint64 jetRound(double value);

class EngineDatabase;
class EngineStatement;
class EngineTableCursor;
class ServerDatabase;
namespace detail {
struct Connection;
}

// Value types of new objects (DAO's Create... followed by Append).
struct EngineFieldSpec
{
    QString name{};
    ColumnType type = ColumnType::Text;
    int size = 0;             // text: maximum characters (0 gives 255); others: ignored
    long attributes = 0;      // dao::dbAutoIncrField
    int ordinalPosition = -1; // -1: after the existing fields
    QString validationRule{}; // Jet expression: "0 OR 1 OR 99", "IS NULL OR BETWEEN 0 AND 5"
    QString validationText{};
    QString defaultValue{}; // Jet expression: "Now()", "99", "\"Oui\"", "Yes", "No"
    bool required = false;
    bool allowZeroLength = true;
};

// One change in a batch of changes to a table's fields (EngineTableDef::alterFields):
// {.spec = s} appends s, {.field = f, .spec = s} gives the field f the definition s,
// {.field = f} deletes f.
struct EngineFieldChange
{
    QString field{};
    std::optional<EngineFieldSpec> spec{};
};

struct EngineIndexSpec
{
    QString name{};
    QStringList fields{};
    bool primary = false;
    bool unique = false;
};

struct EngineRelationField
{
    QString name{};        // column of the primary (master) table
    QString foreignName{}; // column of the foreign (detail) table
};

struct EngineRelationSpec
{
    QString name{};
    QString table{};        // primary (master) table
    QString foreignTable{}; // foreign (detail) table
    long attributes = 0;    // dao::dbRelation*
    QList<EngineRelationField> fields{};
};

struct EngineTableSpec
{
    QString name{};
    long attributes = 0;
    QList<EngineFieldSpec> fields{};
    QList<EngineIndexSpec> indexes{};
};

struct EngineProperty
{
    QString name{};
    ColumnType type = ColumnType::Text;
    QVariant value{};
};

// The user-defined properties of the database or of one field.
class EngineProperties
{
public:
    QList<EngineProperty> list() const;
    std::optional<EngineProperty> find(const QString& name) const; // exact name
    // Creates and appends; throws dao::errObjectExists when the name is taken.
    void append(const QString& name, ColumnType type, const QVariant& value);
    // Writes the value of an existing property; throws dao::errItemNotFound otherwise.
    void setValue(const QString& name, const QVariant& value);
    void remove(const QString& name);
    void refresh() const {} // lists are always read afresh

private:
    friend class EngineDatabase;
    friend class EngineField;
    EngineProperties(std::shared_ptr<detail::Connection> c, QString table, QString field);
    std::shared_ptr<detail::Connection> m_c;
    QString m_table; // empty for the database's own properties
    QString m_field;
};

class EngineField
{
public:
    QString name() const { return m_name; }
    QString tableName() const { return m_table; }
    ColumnType type() const;
    int size() const; // text: characters; others: the type's byte size
    long attributes() const;
    int ordinalPosition() const;
    QString validationRule() const;
    QString validationText() const;
    QString defaultValue() const;
    bool required() const;
    bool allowZeroLength() const;

    // Changes rebuild the physical table when SQLite cannot make them in place; rows
    // are kept, and a change the rows break (required, rule) is refused.
    void setName(const QString& value);
    void setType(ColumnType value);
    void setSize(int value);
    void setOrdinalPosition(int value);
    void setValidationRule(const QString& value);
    void setValidationText(const QString& value);
    void setDefaultValue(const QString& value);
    void setRequired(bool value);
    void setAllowZeroLength(bool value);

    EngineProperties properties() const;

    // The whole definition: where a change made with EngineTableDef::alterFields starts.
    EngineFieldSpec spec() const;

private:
    friend class EngineTableDef;
    EngineField(std::shared_ptr<detail::Connection> c, QString table, QString name);
    void change(const EngineFieldSpec& spec);
    std::shared_ptr<detail::Connection> m_c;
    QString m_table;
    QString m_name;
};

class EngineIndex
{
public:
    QString name() const { return m_spec.name; }
    QStringList fields() const { return m_spec.fields; }
    bool primary() const { return m_spec.primary; }
    bool unique() const { return m_spec.unique; }

private:
    friend class EngineTableDef;
    explicit EngineIndex(EngineIndexSpec spec) : m_spec(std::move(spec)) {}
    EngineIndexSpec m_spec;
};

class EngineTableDef
{
public:
    QString name() const { return m_name; }
    long attributes() const;
    bool isSystemObject() const { return (attributes() & dao::dbSystemObjectMask) != 0; }

    QList<EngineField> fields() const;                           // in ordinal order
    std::optional<EngineField> field(const QString& name) const; // exact name
    void appendField(const EngineFieldSpec& spec);
    void deleteField(const QString& name);
    // Makes the changes in their order as one change of the table: at most one rebuild,
    // none when the new fields go at the end where SQLite can add them in place (no
    // default computed at insert time, no required field without a default) or when
    // only catalogue text changes. All of them are made, or none.
    void alterFields(const QList<EngineFieldChange>& changes);
    // Puts the fields in this order (every field of the table, each once) with one
    // rebuild of the table; setting each ordinal position would rebuild it once per field.
    void setFieldOrder(const QStringList& names);
    void refreshFields() const {}

    QList<EngineIndex> indexes() const;
    std::optional<EngineIndex> index(const QString& name) const;
    void appendIndex(const EngineIndexSpec& spec);
    void deleteIndex(const QString& name);

    qint64 recordCount() const;

private:
    friend class EngineDatabase;
    EngineTableDef(std::shared_ptr<detail::Connection> c, QString name);
    std::shared_ptr<detail::Connection> m_c;
    QString m_name;
};

class EngineRelation
{
public:
    QString name() const { return m_spec.name; }
    QString table() const { return m_spec.table; }
    QString foreignTable() const { return m_spec.foreignTable; }
    long attributes() const { return m_spec.attributes; }
    QList<EngineRelationField> fields() const { return m_spec.fields; }

private:
    friend class EngineDatabase;
    explicit EngineRelation(EngineRelationSpec spec) : m_spec(std::move(spec)) {}
    EngineRelationSpec m_spec;
};

struct EngineParameter
{
    QString name{};
    ColumnType type = ColumnType::Text;
};

class EngineQueryDef
{
public:
    QString name() const { return m_name; }
    QString sql() const { return m_sql; }
    // Declared by a leading "PARAMETERS name type, ...;" clause, in order.
    QList<EngineParameter> parameters() const;

private:
    friend class EngineDatabase;
    EngineQueryDef(QString name, QString sql) : m_name(std::move(name)), m_sql(std::move(sql)) {}
    QString m_name;
    QString m_sql;
};

// A column of a result: its engine type comes from the catalogue when the column is a
// table's column, else from the first value read (dbDouble, dbText, ...).
struct EngineColumn
{
    QString name{};       // as the select list names it
    QString table{};      // source table, empty for an expression
    QString originName{}; // source column, empty for an expression
    ColumnType type = ColumnType::Text;
    int size = 0;
    bool required = false;
    bool autoIncrement = false;
};

// A prepared statement over one connection (move-only). Parameters are ":name",
// "[name]" (as Jet writes them) or "?"; names are given without their marks.
class EngineStatement
{
public:
    EngineStatement();
    EngineStatement(EngineStatement&&) noexcept;
    EngineStatement& operator=(EngineStatement&&) noexcept;
    ~EngineStatement();

    bool isValid() const;
    QString sql() const; // the Jet text it was prepared from

    int parameterCount() const;
    QString parameterName(int index) const; // 0-based
    // Bound values: null QVariant is Null; bool 1/0; dates as OLE dates. A parameter
    // declared in a PARAMETERS clause converts the value to its declared type.
    void bind(int index, const QVariant& value);
    void bind(const QString& name, const QVariant& value); // throws if unknown
    void clearBindings();

    // Steps to the next row; false at the end.
    bool next();
    // Runs to the end; the number of rows changed by a write.
    int execute();
    void reset(); // keeps bindings

    int columnCount() const;
    EngineColumn column(int index) const;
    int columnIndex(const QString& name) const; // case-insensitive, -1 when missing
    // The value of the current row, typed by the column's engine type: bool, int/qint64,
    // double, QDateTime, QString, QByteArray; Null as an invalid QVariant.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    // Hands the first `columns` cells of the current row to the sink in their stored
    // form: integer, real, UTF-8 text, blob or null. Nothing when invalid.
    void readRow(EngineRowSink& sink, int columns) const;

private:
    friend class EngineDatabase;
    struct Impl;
    explicit EngineStatement(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Named parameter values for EngineDatabase::execute.
using EngineParams = QList<std::pair<QString, QVariant>>;

// A table-type recordset over one table, ordered by one of its indexes.
class EngineTableCursor
{
public:
    EngineTableCursor(EngineTableCursor&&) noexcept;
    EngineTableCursor& operator=(EngineTableCursor&&) noexcept;
    ~EngineTableCursor();

    void setIndex(const QString& name); // an index of the table (throws if unknown)
    QString index() const;
    // Positions on the first row whose index columns equal the keys (in index order);
    // noMatch() tells whether one was found.
    bool seek(const QVariantList& keys);
    bool noMatch() const;

    void moveFirst();
    void moveNext();
    bool eof() const;

    QVariant field(const QString& name) const;
    // Edit buffer: addNew() starts a new row with the defaults, edit() the current one;
    // setField() changes the buffer; update() writes it; cancelUpdate() drops it.
    void addNew();
    void edit();
    void setField(const QString& name, const QVariant& value);
    void update();
    void cancelUpdate();
    void remove(); // deletes the current row
    qint64 lastModifiedRowId() const;

private:
    friend class EngineDatabase;
    struct Impl;
    explicit EngineTableCursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// An open database file.
class EngineDatabase
{
public:
    ~EngineDatabase(); // closes; an open transaction is rolled back
    EngineDatabase(const EngineDatabase&) = delete;
    EngineDatabase& operator=(const EngineDatabase&) = delete;

    QString name() const; // the file's path, or the server's address without password
    bool isOpen() const;
    // A database on a PostgreSQL server (several workstations at once) rather than a file.
    bool isServer() const;
    // The server database behind it; null for a file.
    ServerDatabase* server() const;
    void close();

    // SQL in the Jet dialect. options: dao::dbFailOnError throws and undoes the
    // statement's changes; without it errors are swallowed (recordsAffected() is 0).
    // CREATE TABLE / INDEX, DROP TABLE, DROP INDEX ... ON, ALTER TABLE ... ADD / DROP /
    // ALTER COLUMN and SELECT ... INTO change the catalogue like the calls below.
    int execute(const QString& sql, int options = dao::dbFailOnError);
    int execute(const QString& sql, const EngineParams& params, int options = dao::dbFailOnError);
    int recordsAffected() const;
    EngineStatement prepare(const QString& sql);
    qint64 lastInsertId() const;
    // The SQLite text the engine runs for a Jet statement (cached per text).
    QString translate(const QString& sql) const;

    // Inside a transaction on a server: holds the row of table whose keyColumn is key
    // until the transaction ends, so that no other workstation changes it between a check
    // and a write; false when there is no such row. On a file, whose writer holds the
    // whole file, only whether the row exists.
    bool lockRow(const QString& table, const QString& keyColumn, const QVariant& key);

    // Transactions nest (an inner one is a savepoint).
    void beginTrans();
    void commitTrans();
    void rollback();
    int transactionDepth() const;
    // Runs work in a transaction (a savepoint inside another): committed when it
    // returns, rolled back when it throws.
    void transaction(const std::function<void()>& work);

    // Catalogue. Look-ups ignore letter case, as SQL names do (FindEngine* helpers of
    // database.h compare exactly).
    QList<EngineTableDef> tableDefs() const; // in creation order, system tables included
    std::optional<EngineTableDef> tableDef(const QString& name) const;
    EngineTableDef createTableDef(const EngineTableSpec& spec);
    void deleteTableDef(const QString& name); // with its relations
    void refreshTableDefs() const {}

    QList<EngineRelation> relations() const;
    std::optional<EngineRelation> relation(const QString& name) const;
    void createRelation(const EngineRelationSpec& spec);
    void deleteRelation(const QString& name);

    QList<EngineQueryDef> queryDefs() const;
    std::optional<EngineQueryDef> queryDef(const QString& name) const;
    void createQueryDef(const QString& name, const QString& sql);
    void deleteQueryDef(const QString& name);
    // Prepares a stored query; its declared parameters are bound by name.
    EngineStatement openQueryDef(const QString& name);
    void refreshQueryDefs() const {}

    EngineProperties properties() const; // the database's user properties

    EngineTableCursor openTable(const QString& name);

    // PRAGMA rekey on the open file. An empty new password is refused (a plain copy is
    // made by compaction with dao::dbDecrypt).
    void changePassword(const QString& oldPassword, const QString& newPassword);
    // Stops any step of a statement (until a row or the end) that runs longer, with an
    // error that says so; 0 removes the bound. Nothing on a server database.
    void setStepTimeLimit(int seconds);
    // "ok" when the file is sound, else the problems found. The quick check skips the
    // comparison of indexes with their tables. progress, when given, receives an estimate
    // of the percentage done as the check goes (100 at its end).
    QString integrityCheck(bool quick = false,
                           const std::function<void(int percent)>& progress = {});
    // False for a plain (decrypted) file.
    bool isEncrypted() const;
    // Copies the file byte for byte into target (created 0600, put in place by one
    // rename) while a read lock keeps every other connection from committing.
    void copyFileTo(const QString& target);

    // The audit trail, read only (database/trail.h). A file writes it with the login of
    // the operating system; a file opened read-only by a build before the trail has none.
    bool canReadTrail();
    QList<AuditEntry> trailEntries(const AuditFilter& filter);
    // The stamp of a record as the trail names it (ServerDatabase::recordText); on a
    // server, lock holds it until the transaction ends.
    std::optional<RowStamp> rowStamp(const QString& table, const QString& record,
                                     bool lock = false);
    // For Tenrod's copies, which carry the history of their source. On a file: every
    // line in the order of their ids and every stamp; while the writing is suspended, the
    // file's changes leave no line and no stamp, and lines and stamps are written as given.
    void forEachTrailLine(const std::function<void(const TrailLine&)>& f);
    void forEachRowStamp(const std::function<void(const StampLine&)>& f);
    void suspendTrail(bool suspended);
    void clearTrail();
    void appendTrail(const QList<TrailLine>& lines);
    void appendRowStamps(const QList<StampLine>& stamps);

private:
    friend class Engine;
    friend struct BenchAccess;
    explicit EngineDatabase(std::shared_ptr<detail::Connection> c);
    std::shared_ptr<detail::Connection> m_c;
};

// The engine: creates, opens and compacts files; remembers the errors of the last
// failure.
class Engine
{
public:
    Engine();
    ~Engine();

    // A new empty file; connect holds ";PWD=" and the password (and may hold a locale
    // descriptor, ignored). options: dao::dbEncrypt (the default) or 0. Throws
    // dao::errDatabaseExists when the file exists.
    std::unique_ptr<EngineDatabase> createDatabase(const QString& path, const QString& connect,
                                                   int options = dao::dbEncrypt);
    // Opens a file; exclusive holds a lock for the connection's life. A plain (decrypted)
    // file opens whatever the password. Throws dao::errFileNotFound, errNotADatabase,
    // errBadPassword, errCorrupt, errFileLocked. A server address opens that server's
    // database (exclusive and the connect's password do not apply; the server's password
    // comes from the address, ~/.pgpass or the prompt).
    std::unique_ptr<EngineDatabase> openDatabase(const QString& path, bool exclusive = true,
                                                 bool readOnly = false,
                                                 const QString& connect = QString());
    // Copies source into a new destination file (which must not exist): the password of
    // sourceConnect is kept with dao::dbEncrypt, dropped with dao::dbDecrypt. The source
    // is left untouched; a failed copy leaves no destination behind. A source that fails
    // SQLite's quick check is refused with dao::errCorrupt before anything is written.
    void compactDatabase(const QString& source, const QString& destination,
                         const QString& sourceConnect, int options = dao::dbEncrypt);

    // Makes, in the server database uri (created when missing, refused when it holds
    // tables), the schema of the file templatePath with its rows (the code lists), and
    // opens it. A failure leaves the server database without tables.
    std::unique_ptr<EngineDatabase> createServerDatabase(const QString& uri,
                                                         const QString& templatePath,
                                                         const QString& templateConnect);
    void setServerPasswordPrompt(ServerPasswordPrompt prompt);
    const ServerPasswordPrompt& serverPasswordPrompt() const { return m_serverPrompt; }

    // The error list of the most recent failure; kept until the next failure.
    QList<EngineErrorItem> errors() const;
    void recordFailure(const EngineError& error);

private:
    QList<EngineErrorItem> m_errors;
    ServerPasswordPrompt m_serverPrompt;
};

// The application's engine, created at first use and alive until exit.
Engine& dbEngine();

// The bound of one statement step for the command-line tools, in seconds: the
// environment's TENROD_STEP_LIMIT when it holds a positive number, else 600.
int toolStepTimeLimit();

} // namespace tenrod
