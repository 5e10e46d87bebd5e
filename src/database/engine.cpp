// The engine: opening, creating, compacting and rekeying SQLCipher files, the connection
// with its translation cache, and the mapping of SQLite failures to engine errors.
#include "database/engine_bench.h"
#include "database/engine_p.h"
#include "database/fileops.h"
#include "database/server/serverdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tenrod {

namespace {

// A single list shared by the whole process and built on first use. Each EngineError constructor
// overwrites it, so it holds the items of the last error constructed, even one that was caught and
// dropped, and Engine::errors hands out a copy of it.
QList<EngineErrorItem>& lastErrors()
{
    static QList<EngineErrorItem> errors;
    return errors;
}

// The general first entry of an error list, as the datasets' library shows it.
QString generalText(int code)
{
    // Each file-open failure code shares one general text. Any code not listed, including codes
    // from the server or unmapped SQLite results, gets "General SQL error.".
    switch (code) {
    case dao::errKeyViolation:
        return QStringLiteral("Key violation.");
    case dao::errRequiredMissing:
        return QStringLiteral("Field value required.");
    case dao::errMasterMissing:
        return QStringLiteral("Master record missing.");
    case dao::errDetailsExist:
        return QStringLiteral("Master has detail records. Cannot delete or modify.");
    case dao::errValidationRule:
        return QStringLiteral("Validation rule failed.");
    case dao::errFileNotFound:
    case dao::errNotADatabase:
    case dao::errBadPassword:
    case dao::errCorrupt:
    case dao::errFileLocked:
        return QStringLiteral("Cannot open the database file.");
    default:
        return QStringLiteral("General SQL error.");
    }
}

// Builds the two-item list used throughout: the general text for the code with source
// "DAO.DBEngine", then the specific description with the caller's source, both carrying the same
// code. For example, errKeyViolation with "duplicate (Code)" gives [{"Key violation.",
// DAO.DBEngine}, {"duplicate (Code)", source}].
QList<EngineErrorItem> withGeneral(int code, const QString& description, const QString& source)
{
    return {{generalText(code), QStringLiteral("DAO.DBEngine"), code}, {description, source, code}};
}

// Returns one description, not a join. It takes the second item when there is one, because that is
// the specific text after the general entry, and otherwise the first. An empty list gives an empty
// message.
QString joinDescriptions(const QList<EngineErrorItem>& errors)
{
    if (errors.isEmpty())
        return QString();
    return errors.size() > 1 ? errors[1].description : errors[0].description;
}

} // namespace

// Delegates so that the message of every error built from a code and a text is that text, while
// the list also carries the general entry in front of it.
EngineError::EngineError(int code, const QString& description, const QString& source)
    : EngineError(code, withGeneral(code, description, source))
{
}

EngineError::EngineError(int code, QList<EngineErrorItem> errors)
    : Error(joinDescriptions(errors)), m_code(code), m_errors(std::move(errors))
{
    // Recording happens here, at construction. Errors that are built only to be returned, such as
    // those from relationError or errorFromSqlite, therefore replace the last-error list even
    // before anything throws them.
    lastErrors() = m_errors;
}

// No password gives an empty connect string, so the file is opened unkeyed. The password "abc"
// gives ";PWD=abc", which passwordFromConnect reads back.
QString connectText(const QString& password)
{
    return password.isEmpty() ? QString() : QStringLiteral(";PWD=") + password;
}

QString passwordFromConnect(const QString& connect)
{
    // The password is the last entry and may itself hold ";" or "=".
    const int at = connect.indexOf(QLatin1String("PWD="), 0, Qt::CaseInsensitive);
    // Only the first "PWD=" found counts, in any letter case. It is accepted when it starts the
    // text or follows ";", so "XPWD=1" gives no password. Everything after it is taken to the end:
    // ";PWD=a;b=c" gives "a;b=c".
    if (at < 0 || (at > 0 && connect[at - 1] != ';'))
        return QString();
    return connect.mid(at + 4);
}

namespace detail {

// Cached statements are finalized before the handle is closed. sqlite3_close_v2 only defers the
// close while prepared statements remain, so finalizing first lets the file be released at once.
Connection::~Connection()
{
    finalizeStatements();
    if (db)
        sqlite3_close_v2(db);
}

// Finalizes every statement in the cache and empties it. It is used both on close and when the
// cache reaches its size cap.
void Connection::finalizeStatements()
{
    for (sqlite3_stmt* st : std::as_const(statements))
        sqlite3_finalize(st);
    statements.clear();
}

// Reuses the cached statement for exactly this SQL text when it is not in the middle of stepping.
// If the cached one is busy, for example an outer loop still stepping the same query, a fresh
// statement is prepared and marked owned, and the cache entry is left alone. New SQL is prepared
// and added to the cache. A prepare failure throws through fail, with nothing cached.
CachedStatement::CachedStatement(Connection* c, const QString& sql)
{
    c->ensureOpen();
    auto it = c->statements.constFind(sql);
    if (it != c->statements.constEnd() && !sqlite3_stmt_busy(*it)) {
        m_st = *it;
        return;
    }
    const QByteArray text = sql.toUtf8();
    // The byte length is passed explicitly, so the whole UTF-8 text is prepared even if it holds
    // NUL characters.
    const int rc = sqlite3_prepare_v2(c->db, text.constData(), int(text.size()), &m_st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        c->fail(rc);
    }
    // The cached copy was busy: this private statement is finalized by the destructor instead of
    // being returned to the cache.
    if (it != c->statements.constEnd()) {
        m_own = true;
        return;
    }
    // Statements naming user tables vary with their columns: the cache stays small.
    if (c->statements.size() >= 256)
        c->finalizeStatements();
    c->statements.insert(sql, m_st);
}

// An owned statement is finalized. A borrowed one is reset and its bindings cleared, so the next
// user of the same SQL starts at the first row with every parameter NULL and its locks released.
CachedStatement::~CachedStatement()
{
    if (m_own) {
        sqlite3_finalize(m_st);
    } else if (m_st) {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
}

// Throws errInvalidOperation naming the path whenever the connection is to a server.
// Schema-changing paths call it before touching anything.
void Connection::refuseOnServer() const
{
    if (server)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("The tables of the server database %1 are changed by its "
                                         "administrator, not from a workstation.")
                              .arg(path),
                          QStringLiteral("DAO.Database"));
}

// Open means either a SQLite handle or a server session. A closed EngineDatabase therefore throws
// errInvalidOperation from every method that calls this.
void Connection::ensureOpen() const
{
    if (!db && !server)
        throw EngineError(dao::errInvalidOperation, QStringLiteral("The database is closed."),
                          QStringLiteral("DAO.Database"));
}

// For a file, the catalogue is loaded on first use and kept until invalidate or close drops it.
// For a server, the server object supplies its own.
const Catalogue& Connection::catalogue()
{
    ensureOpen();
    if (server)
        return server->catalogue();
    if (!cat)
        cat = loadCatalogue(this);
    return *cat;
}

// Dropping the catalogue and bumping the generation makes translate recompute every cached
// translation made before this point, since those may depend on column types that have changed.
void Connection::invalidate()
{
    cat.reset();
    ++generation;
}

namespace {

// A steady clock is used, so changes to the wall clock neither stop statements early nor extend
// their limit.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Clears any earlier stop flag. The start time is marked only when a limit is set, because
// boundSteps is not installed otherwise.
void Connection::startStep()
{
    stoppedByLimit = false;
    if (stepLimitMs > 0)
        stepStartedMs = lastProgressMs = monotonicMs();
}

// SQLite's progress callback: stops a step that runs past the connection's bound.
int boundSteps(void* connection)
{
    // Installed as SQLite's progress handler. A nonzero return interrupts the running statement
    // with SQLITE_INTERRUPT, and errorFromSqlite turns that into the time-limit message because
    // stoppedByLimit is then set.
    auto* c = static_cast<Connection*>(connection);
    const qint64 now = monotonicMs();
    // No progress for a while: the connection was idle, and this is a new step whose
    // start was not marked.
    if (now - c->lastProgressMs > 1000)
        c->stepStartedMs = now;
    c->lastProgressMs = now;
    // Example with a 600 s limit (600000 ms): if the step was marked at 0 and a callback arrives
    // at 600001, the call returns 1. If the previous callback was at 5000 and this one at 7000,
    // the gap exceeds 1000 ms, the start moves to 7000, and the idle time is not counted. A step
    // that itself goes more than a second between callbacks is re-based the same way.
    if (now - c->stepStartedMs <= c->stepLimitMs)
        return 0;
    c->stoppedByLimit = true;
    return 1;
}

void Connection::exec(const QString& sql)
{
    ensureOpen();
    startStep();
    char* err = nullptr;
    // sqlite3_exec runs every statement in the text in turn, stopping at the first failure. Its
    // message string is freed unread, because fail reads the connection's current message instead.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err)
        sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(rc);
}

// Binds values to positional parameters 1..n and steps the statement once, accepting a row as well
// as completion. It returns sqlite3_changes read before the statement is reset. The inner scope
// resets the cached statement, and so releases its locks, before returning.
int Connection::execBound(const QString& sql, const QVariantList& values)
{
    int changes = 0;
    {
        const CachedStatement st(this, sql);
        for (int i = 0; i < values.size(); ++i)
            bindValue(this, st, i + 1, values[i]);
        startStep();
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw errorFromSqlite(this, rc, QString::fromUtf8(sqlite3_errmsg(db)), "DAO.Database");
        changes = sqlite3_changes(db);
    }
    return changes;
}

// Always throws. When there is no handle, the error is built from the code alone, with an empty
// message.
void Connection::fail(int rc, const QString& source)
{
    throw errorFromSqlite(this, rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString(), source);
}

// The cache is keyed by the Jet SQL text, and each entry is tagged with the generation it was made
// in. An entry from an older generation is translated again. Past 2000 entries the whole cache is
// emptied before inserting. The returned reference points into the hash, so it lasts only until
// the next insertion or clear.
const Translation& Connection::translate(const QString& jet)
{
    auto it = translations.find(jet);
    if (it != translations.end() && it->first == generation)
        return it->second;
    // Translations depend on the catalogue (column types), hence the generation.
    if (translations.size() > 2000)
        translations.clear();
    Translation tr =
        translateJet(jet, catalogue(), server ? SqlDialect::Postgres : SqlDialect::Sqlite);
    it = translations.insert(jet, {generation, std::move(tr)});
    return it->second;
}

// errMasterMissing gets the "related record is required" text. Every other code gets the "includes
// related records" text.
QString relationMessage(int code, const QString& table)
{
    if (code == dao::errMasterMissing)
        return QStringLiteral("You cannot add or change a record because a related record is "
                              "required in table '%1'.")
            .arg(table);
    return QStringLiteral("The record cannot be deleted or changed because table '%1' includes "
                          "related records.")
        .arg(table);
}

EngineError relationError(int code, const QString& table, const QString& source)
{
    // Any code other than errMasterMissing is normalised to errDetailsExist. For example, a marker
    // carrying 0, or no code at all, reports that detail records exist.
    const int known = code == dao::errMasterMissing ? code : dao::errDetailsExist;
    return EngineError(known, relationMessage(known, table), source);
}

EngineError keyViolationError(const QString& columns, const QString& source)
{
    return EngineError(dao::errKeyViolation,
                       QStringLiteral("The changes you requested to the table were not successful "
                                      "because they would create duplicate values in the index, "
                                      "primary key, or relationship (%1).")
                           .arg(columns),
                       source);
}

// Uses the field's spec when it is known. A field that exists but is not Required can only have
// been refused NULL by an index or primary key, so that gives errNullInIndex. An unknown field
// (null spec) or a Required one gives errRequiredMissing.
EngineError nullError(const QString& table, const QString& name, const EngineFieldSpec* f,
                      const QString& source)
{
    const QString qualified = table + '.' + name;
    if (f && !f->required)
        return EngineError(
            dao::errNullInIndex,
            QStringLiteral("Index or primary key cannot contain a Null value (field '%1').")
                .arg(qualified),
            source);
    return EngineError(dao::errRequiredMissing,
                       QStringLiteral("The field '%1' cannot contain a Null value because the "
                                      "Required property for this field is set to True. Enter a "
                                      "value in this field.")
                           .arg(qualified),
                       source);
}

// Maps the kind tag carried by a CHECK constraint message to a field error. An unknown kind gives
// nullopt, so the caller falls back to a generic error with the raw message. With no spec, the
// messages show an empty rule and a size of 0.
std::optional<EngineError> fieldCheckError(const QString& kind, const QString& table,
                                           const QString& name, const EngineFieldSpec* f)
{
    const QString qualified = table + '.' + name;
    // For a validation rule, the field's own validation text is used when it has one. Otherwise a
    // message is built from the rule and the qualified field name.
    if (kind == "vr") {
        QString text = f ? f->validationText : QString();
        if (text.isEmpty())
            text = QStringLiteral("One or more values are prohibited by the validation rule '%1' "
                                  "set for '%2'. Enter a value that the expression for this "
                                  "field can accept.")
                       .arg(f ? f->validationRule : QString(), qualified);
        return EngineError(dao::errValidationRule, text, "DAO.Field");
    }
    if (kind == "len")
        return EngineError(dao::errFieldTooSmall,
                           QStringLiteral("The text is too long for the field '%1' (at most %2 "
                                          "characters).")
                               .arg(qualified)
                               .arg(f ? f->size : 0),
                           "DAO.Field");
    if (kind == "zl")
        return EngineError(
            dao::errZeroLength,
            QStringLiteral("Field '%1' cannot be a zero-length string.").arg(qualified),
            "DAO.Field");
    if (kind == "range")
        return EngineError(
            dao::errOverflow,
            QStringLiteral("The value is out of the range of field '%1'.").arg(qualified),
            "DAO.Field");
    if (kind == "type")
        return EngineError(
            dao::errTypeMismatch,
            QStringLiteral("The value does not match the data type of field '%1'.").arg(qualified),
            "DAO.Field");
    return std::nullopt;
}

EngineError errorFromSqlite(Connection* c, int rc, const QString& message, const QString& source)
{
    // Masking with 0xff strips the extended code: SQLITE_CONSTRAINT_UNIQUE (2067) becomes
    // SQLITE_CONSTRAINT (19). The checks below run in order: time-limit interrupt, audit-trail
    // marker, relation marker, constraint family, primary code, then message text. The first match
    // wins.
    const int primary = rc & 0xff;
    // Looks up the field's spec to refine the message. Any failure while loading the catalogue is
    // swallowed, since an error is already being built, and leaves the spec null.
    auto field = [&](const QString& table, const QString& name) -> const EngineFieldSpec* {
        if (!c || !c->db)
            return nullptr;
        try {
            const TableInfo* t = c->catalogue().table(table);
            return t ? t->field(name) : nullptr;
        } catch (...) {
            return nullptr;
        }
    };
    const QString path = c ? c->path : QString();
    if (primary == SQLITE_INTERRUPT && c && c->stoppedByLimit) {
        // The flag is cleared here so that a later ordinary interrupt is not reported as the time
        // limit again.
        c->stoppedByLimit = false;
        return EngineError(
            dao::errGeneric,
            QStringLiteral("A statement on '%1' ran for more than %2 seconds and was stopped. "
                           "The file may hold a damaged or hostile query; check it with tenrod "
                           "--check.")
                .arg(path)
                .arg(c->stepLimitMs / 1000),
            source);
    }
    // An exact message text, whatever the result code, reports the audit trail as read-only rather
    // than as a generic failure.
    if (message == QLatin1String("trail|read-only"))
        return EngineError(dao::errReadOnly,
                           QStringLiteral("The audit trail is read only: the database writes it "
                                          "as the records change."),
                           source);
    // A "rel|<code>|<table>" message is split on "|". Missing parts give 0 and an empty table, so
    // "rel|" alone reports detail records in a table with no name.
    if (message.startsWith(QLatin1String("rel|"))) {
        const QStringList p = message.split('|');
        return relationError(p.value(1).toInt(), p.value(2), source);
    }
    if (primary == SQLITE_CONSTRAINT) {
        // Either the message or the extended code identifies a duplicate. The columns are the text
        // after the first colon: "UNIQUE constraint failed: Patients.Code" gives "Patients.Code".
        if (message.contains(QLatin1String("UNIQUE constraint failed")) ||
            message.contains(QLatin1String("PRIMARY KEY")) || rc == SQLITE_CONSTRAINT_UNIQUE ||
            rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            return keyViolationError(message.section(':', 1).trimmed(), source);
        // "NOT NULL constraint failed: Visits.Date" splits at the first dot into table "Visits"
        // and field "Date". The field's spec then decides between the index and Required messages.
        if (message.startsWith(QLatin1String("NOT NULL constraint failed:"))) {
            const QString qualified = message.section(':', 1).trimmed();
            const QString table = qualified.section('.', 0, 0);
            const QString name = qualified.section('.', 1);
            return nullError(table, name, field(table, name), source);
        }
        // The text after the colon is read as "kind|table|field": "CHECK constraint failed:
        // len|Patients|Name" gives errFieldTooSmall for Patients.Name. Any other CHECK text, or an
        // unknown kind, ends as a generic error carrying the raw message.
        if (message.startsWith(QLatin1String("CHECK constraint failed:"))) {
            const QStringList p = message.section(':', 1).trimmed().split('|');
            if (auto e = fieldCheckError(p.value(0), p.value(1), p.value(2),
                                         field(p.value(1), p.value(2))))
                return *e;
        }
        return EngineError(dao::errGeneric, message, source);
    }
    // Primary codes that describe the file itself name the connection's path. For example,
    // SQLITE_BUSY and SQLITE_LOCKED both report the file as already in use.
    switch (primary) {
    case SQLITE_NOTADB:
        return EngineError(dao::errNotADatabase,
                           QStringLiteral("Unrecognized database format '%1'.").arg(path), source);
    case SQLITE_CORRUPT:
        return EngineError(
            dao::errCorrupt,
            QStringLiteral("The database file '%1' is damaged (%2).").arg(path, message), source);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EngineError(dao::errFileLocked,
                           QStringLiteral("Could not use '%1'; file already in use.").arg(path),
                           source);
    case SQLITE_FULL:
        return EngineError(dao::errDiskFull, QStringLiteral("Not enough space on disk."), source);
    case SQLITE_IOERR:
        return EngineError(dao::errIO, QStringLiteral("Disk or network error (%1).").arg(message),
                           source);
    case SQLITE_READONLY:
        return EngineError(dao::errReadOnly,
                           QStringLiteral("Cannot update. Database or object is read-only."),
                           source);
    case SQLITE_CANTOPEN:
        return EngineError(dao::errFileNotFound,
                           QStringLiteral("Could not open file '%1'.").arg(path), source);
    // A bind index out of range is reported as too few parameters, the same code used for unknown
    // names below.
    case SQLITE_RANGE:
        return EngineError(dao::errTooFewParameters, message, source);
    default:
        break;
    }
    // These match SQLite's own message texts. An unknown column is reported as a missing
    // parameter, the way a Jet query treats a name it cannot resolve.
    if (message.startsWith(QLatin1String("no such table:")))
        return EngineError(dao::errNoSuchTable,
                           QStringLiteral("The engine cannot find the input table or query '%1'.")
                               .arg(message.section(':', 1).trimmed()),
                           source);
    if (message.startsWith(QLatin1String("no such column:")))
        return EngineError(dao::errTooFewParameters,
                           QStringLiteral("Too few parameters. Expected 1 (unknown name '%1').")
                               .arg(message.section(':', 1).trimmed()),
                           source);
    if (message.startsWith(QLatin1String("Data type mismatch")))
        return EngineError(dao::errTypeMismatch, message, source);
    if (message.contains(QLatin1String("syntax error")) ||
        message.contains(QLatin1String("no such function")))
        return EngineError(dao::errSyntax,
                           QStringLiteral("Syntax error in SQL statement (%1).").arg(message),
                           source);
    // Anything not recognised above keeps SQLite's message under errGeneric.
    return EngineError(dao::errGeneric, message, source);
}

namespace {

[[noreturn]] void openFailure(const QString& path, int code, const QString& detail)
{
    // The first item names the file and the second carries the detail, both with the same code.
    // The exception's message is therefore the detail.
    throw EngineError(code, {{QStringLiteral("Cannot open the database file '%1'.").arg(path),
                              QStringLiteral("DAO.DBEngine"), code},
                             {detail, QStringLiteral("DAO.Workspace"), code}});
}

// An empty password leaves the connection unkeyed, which is how plain files are opened. Otherwise
// the key is the UTF-8 bytes of the password with their exact length.
void keyConnection(sqlite3* db, const QString& password)
{
    if (password.isEmpty())
        return;
    const QByteArray k = password.toUtf8();
    sqlite3_key(db, k.constData(), k.size());
}

// Reads the schema: the first access that decrypts a page.
int probe(sqlite3* db)
{
    // Only the result code matters. With a wrong key, or with a file that is not a database, the
    // read fails here with SQLITE_NOTADB.
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

// A writer killed in a transaction leaves a hot journal, which only a connection that may
// write can roll back: a reader has one do it (under the reader's claim) before it reads.
// Whether it worked shows in the read that follows.
void settleHotJournal(const QString& path, const QString& password)
{
    // A missing or empty journal means there is nothing to roll back, so no writable connection is
    // opened. Failures here are ignored on purpose: the caller's own read reports them.
    const QFileInfo journal(path + QStringLiteral("-journal"));
    if (!journal.exists() || journal.size() == 0)
        return;
    const QByteArray name = QFile::encodeName(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 3000);
        keyConnection(db, password);
        // If the key is refused but the file has a plain header, it is a decrypted copy. It is
        // reopened unkeyed so the probe can roll back the journal.
        if ((probe(db) & 0xff) == SQLITE_NOTADB && hasPlainDatabaseHeader(path)) {
            sqlite3_close_v2(db);
            db = nullptr;
            if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                nullptr) == SQLITE_OK)
                probe(db);
        }
    }
    // A single close covers every branch, including a failed open, since sqlite3_open_v2 may still
    // return a handle that must be closed. Closing a null handle does nothing.
    sqlite3_close_v2(db);
}

// An empty file only its owner can read and write, whatever the umask.
void createPrivateFile(const QString& path)
{
    // O_EXCL makes creation fail when the path exists, and that is reported as errDatabaseExists
    // rather than overwriting the file. Any other failure is errIO with the system's text. The
    // fchmod below sets 0600 again because open's mode is reduced by the umask.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        throw EngineError(dao::errDatabaseExists,
                          QStringLiteral("Database '%1' already exists.").arg(path),
                          "DAO.DBEngine");
    if (fd < 0)
        throw EngineError(dao::errIO,
                          QStringLiteral("Cannot create '%1': %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))),
                          "DAO.DBEngine");
    ::fchmod(fd, 0600);
    ::close(fd);
}

// Best effort: a file that cannot be opened is skipped silently, and fsync's result is not
// checked.
void fsyncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Progress callbacks per hundred pages of a check (see checkFile).
constexpr qint64 kCheckCallsPerPage = 100;
// Example: a 5000-page file under quick_check is expected to take 5000 * 60 / 100 = 3000
// callbacks. Under integrity_check it is expected to take 5000.
constexpr qint64 kCheckCallsPerPageQuick = 60;

qint64 pageCount(Connection* c, const char* pragma)
{
    sqlite3_stmt* st = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(c->db, pragma, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

// Progress of a check: SQLite's progress callbacks counted against an estimate made
// from the file's size.
struct CheckProgress
{
    // Points at the caller's function. It is only read while checkFile runs, which keeps that
    // function alive.
    const std::function<void(int)>* report = nullptr;
    qint64 calls = 0;
    // At least 1, so the percentage never divides by zero, even for an empty file.
    qint64 expected = 1;
    // Starts at -1 so the first callback always reports, even when it computes 0.
    int shown = -1;
    Connection* c = nullptr;
};

int countCheckProgress(void* data)
{
    auto* p = static_cast<CheckProgress*>(data);
    ++p->calls;
    // Capped at 99, so 100 is only reported by checkFile once the check has finished. For example,
    // 1500 calls against 3000 expected gives 50.
    const int percent = int(std::min<qint64>(99, p->calls * 100 / p->expected));
    // The caller is called only when the whole percentage changes, not on every callback.
    if (percent != p->shown) {
        p->shown = percent;
        (*p->report)(percent);
    }
    // The step bound still holds.
    return p->c->stepLimitMs > 0 ? boundSteps(p->c) : 0;
}

// "ok", or the problems PRAGMA integrity_check (quick_check) finds.
QString checkFile(Connection* c, bool quick, const std::function<void(int)>& progress = {})
{
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, quick ? "PRAGMA quick_check" : "PRAGMA integrity_check",
                                -1, &st, nullptr);
    // fail throws, so an unprepared check never reaches the stepping loop.
    if (rc != SQLITE_OK)
        c->fail(rc);
    CheckProgress counter;
    if (progress) {
        counter.report = &progress;
        counter.c = c;
        // About this many callbacks (of 1000 steps each) per page, as measured on clinic
        // files; the estimate only drives the progress shown.
        counter.expected =
            std::max<qint64>(1, pageCount(c, "PRAGMA page_count") *
                                    (quick ? kCheckCallsPerPageQuick : kCheckCallsPerPage) / 100);
        // SQLite keeps one progress handler per connection, so this replaces the step bound.
        // countCheckProgress chains to boundSteps to keep the limit in force, now called every
        // 1000 instructions instead of 10000.
        sqlite3_progress_handler(c->db, 1000, countCheckProgress, &counter);
        progress(0);
    }
    // Marks the start for the step bound, so the whole check counts as one step against the limit.
    c->startStep();
    // Each row is one problem line. A sound file returns the single row "ok", which becomes the
    // whole result after joining.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        problems.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    if (progress) {
        // Puts back what setStepTimeLimit installs: the bound at 10000 instructions when a limit
        // is set, otherwise no handler.
        if (c->stepLimitMs > 0)
            sqlite3_progress_handler(c->db, 10000, boundSteps, c);
        else
            sqlite3_progress_handler(c->db, 0, nullptr, nullptr);
    }
    // The error is built before finalizing, so its message comes from the failed step. The
    // statement is then finalized before throwing.
    if (rc != SQLITE_DONE) {
        const EngineError e = errorFromSqlite(c, rc, QString::fromUtf8(sqlite3_errmsg(c->db)),
                                              QStringLiteral("DAO.Database"));
        sqlite3_finalize(st);
        throw e;
    }
    sqlite3_finalize(st);
    if (progress)
        progress(100);
    return problems.join('\n');
}

std::shared_ptr<Connection> openConnection(Engine* engine, const QString& path,
                                           const QString& password, bool exclusive, bool readOnly,
                                           bool create)
{
    const QFileInfo info(path);
    if (create && info.exists())
        throw EngineError(dao::errDatabaseExists,
                          QStringLiteral("Database '%1' already exists.").arg(path),
                          "DAO.DBEngine");
    if (!create && !info.exists())
        openFailure(path, dao::errFileNotFound,
                    QStringLiteral("Could not find file '%1'.").arg(path));
    if (!create && info.isDir())
        openFailure(path, dao::errNotADatabase, QStringLiteral("'%1' is a folder.").arg(path));
    // SQLite takes an empty file for an empty database and would write to it.
    if (!create && info.size() == 0)
        openFailure(path, dao::errNotADatabase,
                    QStringLiteral("The file '%1' is empty: it is not a database file of this "
                                   "application.")
                        .arg(path));

    // The connection is filled in step by step. Its fields record how it was opened (path,
    // read-only, plain, password) for later calls such as changePassword and copyFileTo.
    auto c = std::make_shared<Connection>();
    c->engine = engine;
    c->path = path;
    c->readOnly = readOnly;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create) {
        // Made here so that it is the owner's alone from the start (SQLite's journal
        // files take the database file's mode).
        createPrivateFile(path);
    }
    try {
        // The shared claim is held for the connection's lifetime and released in close. If it
        // cannot be taken, a file just created here is removed, and the claim's own code, such as
        // file in use, is reported.
        c->claim = FileClaim::shared(path);
    } catch (const EngineError& e) {
        if (create)
            QFile::remove(path);
        openFailure(path, e.code(), e.message());
    }
    // Only read-only opens of existing files settle a hot journal first, because this connection
    // itself could not roll it back.
    if (readOnly && !create)
        settleHotJournal(path, password);
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db,
                             flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = c->db ? QString::fromUtf8(sqlite3_errmsg(c->db)) : QString();
        openFailure(path, rc == SQLITE_CANTOPEN ? dao::errFileNotFound : dao::errGeneric,
                    QStringLiteral("Could not open file '%1' (%2).").arg(path, msg));
    }
    // Extended codes let errorFromSqlite tell unique and primary-key violations apart. The 3 s
    // busy timeout waits out short locks held by other processes before reporting the file as in
    // use.
    sqlite3_extended_result_codes(c->db, 1);
    sqlite3_busy_timeout(c->db, 3000);
    keyConnection(c->db, password);
    rc = probe(c->db);
    // A refused key on a file with a plain header means a decrypted copy. The connection is
    // reopened unkeyed and marked plain, and the second probe decides the outcome. Without a
    // password, or when creating, the first probe's result stands.
    if ((rc & 0xff) == SQLITE_NOTADB && !create) {
        if (!password.isEmpty() && hasPlainDatabaseHeader(path)) {
            // A decrypted copy: it opens without a key.
            c->finalizeStatements();
            sqlite3_close_v2(c->db);
            c->db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db,
                            flags | SQLITE_OPEN_NOMUTEX, nullptr);
            sqlite3_extended_result_codes(c->db, 1);
            sqlite3_busy_timeout(c->db, 3000);
            rc = probe(c->db);
            c->plain = true;
        }
    }
    // The probe's failure is classified by the file's bytes. SQLITE_NOTADB on a file without a
    // plain header whose size is a nonzero multiple of 1024, say 8192 bytes, is a wrong password.
    // With a plain header it is damage. A 1000-byte file of other bytes is not a database at all.
    if (rc != SQLITE_OK) {
        const int primary = rc & 0xff;
        const qint64 size = info.exists() ? QFileInfo(path).size() : 0;
        if (primary == SQLITE_NOTADB) {
            // An encrypted file is whole pages of noise; anything else is not a database.
            if (!hasPlainDatabaseHeader(path) && size >= 1024 && size % 1024 == 0)
                openFailure(
                    path, dao::errBadPassword,
                    QStringLiteral("Not a valid password for the database file '%1', or the file "
                                   "is not a database of this application.")
                        .arg(path));
            if (hasPlainDatabaseHeader(path))
                openFailure(
                    path, dao::errCorrupt,
                    QStringLiteral("The database file '%1' is damaged or truncated.").arg(path));
            openFailure(
                path, dao::errNotADatabase,
                QStringLiteral("Unrecognized database format '%1': it is not a database file of "
                               "this application.")
                    .arg(path));
        }
        if (primary == SQLITE_CORRUPT)
            openFailure(
                path, dao::errCorrupt,
                QStringLiteral("The database file '%1' is damaged or truncated.").arg(path));
        // A read-only connection cannot roll back a hot journal. When one exists, the message says
        // the file needs write access, instead of reporting a generic read-only failure.
        if (primary == SQLITE_READONLY && QFileInfo::exists(path + QStringLiteral("-journal")))
            openFailure(
                path, dao::errReadOnly,
                QStringLiteral("The database file '%1' holds a change left unfinished by a "
                               "program that stopped (%1-journal), and it cannot be undone "
                               "without write access. Make the file and its folder writable "
                               "for you, then try again.")
                    .arg(path));
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            openFailure(path, dao::errFileLocked,
                        QStringLiteral("Could not use '%1'; file already in use.").arg(path));
        openFailure(path, dao::errGeneric, QString::fromUtf8(sqlite3_errmsg(c->db)));
    }
    // A plain file keeps no password even if one was given. A connection opened without a password
    // counts as plain, which is what isEncrypted and changePassword rely on.
    c->password = c->plain ? QString() : password;
    if (password.isEmpty())
        c->plain = true;
    // SQL functions and the trail functions are registered before any schema work below, since the
    // catalogue and trail code may use them.
    registerFunctions(c->db);
    registerTrailFunctions(c.get());
    try {
        // Only writable connections set rollback journaling and full sync, so every commit reaches
        // the disk before returning.
        if (!readOnly) {
            c->exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
            c->exec(QStringLiteral("PRAGMA synchronous = FULL"));
        }
        // EXCLUSIVE locking mode takes its locks only at the next access and then keeps them. A
        // reader takes and keeps the shared lock with a read. A writer takes and keeps the
        // exclusive lock with an empty exclusive transaction, and no other process can then open
        // the file.
        if (exclusive) {
            c->exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
            // A new file takes the lock with the catalogue's transaction below: an empty
            // transaction of its own would write and sync the first page once more.
            if (!create)
                c->exec(readOnly
                            ? QStringLiteral("BEGIN; SELECT count(*) FROM sqlite_master; COMMIT")
                            : QStringLiteral("BEGIN EXCLUSIVE; COMMIT"));
        }
        // The catalogue tables and the trail are created in one transaction through atomically, so
        // a new file has all of them or none.
        if (create) {
            c->atomically([&] {
                createCatalogueTables(c.get());
                createTrail(c.get());
            });
        } else {
            // A file is recognised as this application's by its MSysTables table. Any other SQLite
            // database is refused as not a database of this application.
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(
                c->db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'MSysTables'",
                -1, &st, nullptr);
            const bool ours = sqlite3_step(st) == SQLITE_ROW;
            sqlite3_finalize(st);
            if (!ours)
                openFailure(
                    path, dao::errNotADatabase,
                    QStringLiteral("Unrecognized database format '%1': it is not a database file "
                                   "of this application.")
                        .arg(path));
        }
        // The catalogue is loaded now, so a failure to read it surfaces as an open failure rather
        // than at the first query.
        c->catalogue();
        if (!create) {
            // Schema objects this application does not make block the open. At most five of them
            // are named, joined by "; ".
            const QStringList foreign = foreignSchemaObjects(c.get());
            if (!foreign.isEmpty())
                openFailure(path, dao::errNotADatabase,
                            QStringLiteral("The database file '%1' holds %2, which Tenrod does "
                                           "not make: it was not opened. Restore your last "
                                           "backup, or have the file examined.")
                                .arg(path, foreign.mid(0, 5).join(QStringLiteral("; "))));
            // Only writable connections ensure the trail. errReadOnly is tolerated because the
            // user may lack write permission even on a connection opened read-write.
            if (!readOnly) {
                try {
                    ensureTrail(c.get());
                } catch (const EngineError& e) {
                    // A file this user may only read: it keeps no trail until it is written.
                    if (e.code() != dao::errReadOnly)
                        throw;
                }
            }
        }
        // The header's page count against the file's length: a cut-off file is found
        // here instead of at the first read of a missing page.
        if (pageCount(c.get(), "PRAGMA page_count") * pageCount(c.get(), "PRAGMA page_size") >
            QFileInfo(path).size())
            throw EngineError(dao::errCorrupt, QStringLiteral("the file is shorter than its header "
                                                              "says"),
                              "DAO.DBEngine");
    } catch (const EngineError& e) {
        // Corrupt, I/O and generic failures during setup, including the page-count check above
        // (for example 100 pages of 4096 bytes against a 400000-byte file), are reported as a
        // damaged file with the original message in parentheses. Other codes, such as the
        // not-a-database refusals from openFailure, pass through unchanged.
        if (e.code() == dao::errCorrupt || e.code() == dao::errIO || e.code() == dao::errGeneric)
            openFailure(path, dao::errCorrupt,
                        QStringLiteral("The database file '%1' is damaged or truncated (%2).")
                            .arg(path, e.message()));
        throw;
    }
    return c;
}

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------
// Engine

Engine::Engine() = default;
Engine::~Engine() = default;

// One engine for the whole process, created on first call.
Engine& dbEngine()
{
    static Engine engine;
    return engine;
}

// Reads a limit in seconds from the environment. A missing, non-numeric, zero or negative value
// gives 600; "30" gives 30.
int toolStepTimeLimit()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TENROD_STEP_LIMIT", &ok);
    return ok && seconds > 0 ? seconds : 600;
}

QList<EngineErrorItem> Engine::errors() const
{
    return lastErrors();
}

// Overwrites the shared last-error list with this error's items, just as constructing an error
// does.
void Engine::recordFailure(const EngineError& error)
{
    lastErrors() = error.errors();
}

// The password in connect is used only with dbEncrypt. Without that flag the new file is
// unencrypted even if connect carries a password. New files are always opened exclusive and
// writable.
std::unique_ptr<EngineDatabase> Engine::createDatabase(const QString& path, const QString& connect,
                                                       int options)
{
    QString password = passwordFromConnect(connect);
    if (!(options & dao::dbEncrypt))
        password.clear();
    std::shared_ptr<Connection> c;
    try {
        c = openConnection(this, path, password, true, false, true);
    } catch (const EngineError& e) {
        // A partly made file is removed on failure. A file that already existed belongs to someone
        // else and is left untouched.
        if (e.code() != dao::errDatabaseExists)
            QFile::remove(path);
        throw;
    }
    return std::unique_ptr<EngineDatabase>(new EngineDatabase(c));
}

std::unique_ptr<EngineDatabase> Engine::openDatabase(const QString& path, bool exclusive,
                                                     bool readOnly, const QString& connect)
{
    // Server addresses go to a server connection. exclusive and readOnly do not apply to them.
    if (isServerAddress(path))
        return std::unique_ptr<EngineDatabase>(new EngineDatabase(openServerConnection(this, path)));
    auto c = openConnection(this, path, passwordFromConnect(connect), exclusive, readOnly, false);
    return std::unique_ptr<EngineDatabase>(new EngineDatabase(c));
}

void Engine::compactDatabase(const QString& source, const QString& destination,
                             const QString& sourceConnect, int options)
{
    // The destination must not exist. It is created here, 0600, and removed again if the export
    // fails.
    if (QFileInfo::exists(destination))
        throw EngineError(dao::errDatabaseExists,
                          QStringLiteral("Database '%1' already exists.").arg(destination),
                          "DAO.DBEngine");
    const QString password = passwordFromConnect(sourceConnect);
    // Read-write, because an attachment inherits read-only; nothing writes to the source.
    auto src = openConnection(this, source, password, false, false, false);
    // A quick check must return "ok" before anything is copied. A check that throws is treated as
    // finding a problem, with its message as the text.
    QString check;
    try {
        check = checkFile(src.get(), true);
    } catch (const EngineError& e) {
        check = e.message();
    }
    // Only the first three problem lines are quoted in the second item. Both items carry
    // errCorrupt.
    if (check != QLatin1String("ok"))
        throw EngineError(dao::errCorrupt,
                          QList<EngineErrorItem>{
                              {QStringLiteral("Compaction of '%1' failed.").arg(source),
                               QStringLiteral("DAO.DBEngine"), dao::errCorrupt},
                              {QStringLiteral("The database file '%1' is damaged: %2")
                                   .arg(source, check.section(u'\n', 0, 2)),
                               QStringLiteral("DAO.DBEngine"), dao::errCorrupt}});
    // dbDecrypt gives an empty key and so a plain destination. Otherwise the destination is keyed
    // with the source's password, which is empty for a plain source.
    const QString key = (options & dao::dbDecrypt) ? QString() : password;
    bool attached = false;
    // The connection cannot create files (no CREATE flag, inherited by ATTACH): an
    // empty file is an empty database.
    createPrivateFile(destination);
    try {
        // The export must run without a trace hook (SQLCipher 3.4 crashes with one).
        sqlite3_stmt* st = nullptr;
        // The path and key are bound as parameters, so neither needs quoting in the SQL text.
        int rc = sqlite3_prepare_v2(src->db, "ATTACH DATABASE ?1 AS tenrod_export KEY ?2", -1, &st,
                                    nullptr);
        if (rc != SQLITE_OK)
            src->fail(rc, "DAO.DBEngine");
        const QByteArray dst = QFile::encodeName(destination);
        const QByteArray k = key.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the local arrays need not outlive the
        // call.
        sqlite3_bind_text(st, 1, dst.constData(), dst.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, k.constData(), k.size(), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            src->fail(rc, "DAO.DBEngine");
        // Tells the handler below whether a detach is still owed.
        attached = true;
        // The destination is journaled and synced like any file opened for writing.
        src->exec(QStringLiteral("PRAGMA tenrod_export.journal_mode = DELETE"));
        src->exec(QStringLiteral("PRAGMA tenrod_export.synchronous = FULL"));
        // One transaction: the export writes every table, index and trigger with a
        // statement of its own, each of which would otherwise be synced to disk.
        src->exec(QStringLiteral("BEGIN"));
        try {
            // Copies every schema object and all data from the source into the attached file,
            // written with that file's key.
            src->exec(QStringLiteral("SELECT sqlcipher_export('tenrod_export')"));
            src->exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // Uses raw sqlite3_exec so the cleanup itself cannot throw over the original error.
            sqlite3_exec(src->db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        src->exec(QStringLiteral("DETACH DATABASE tenrod_export"));
        attached = false;
    } catch (const EngineError& e) {
        if (attached)
            sqlite3_exec(src->db, "DETACH DATABASE tenrod_export", nullptr, nullptr, nullptr);
        src.reset();
        QFile::remove(destination);
        QFile::remove(destination + "-journal");
        throw EngineError(
            e.code(),
            QList<EngineErrorItem>{{QStringLiteral("Compaction of '%1' failed.").arg(source),
                                    QStringLiteral("DAO.DBEngine"), e.code()}} +
                e.errors().mid(1));
    }
    // The source connection is let go before the destination is synced, so the written file is on
    // disk when this returns.
    src.reset();
    fsyncPath(destination);
}

// ---------------------------------------------------------------------------------------
// EngineDatabase

EngineDatabase::EngineDatabase(std::shared_ptr<Connection> c) : m_c(std::move(c)) {}

EngineDatabase::~EngineDatabase()
{
    // Closing is idempotent, so a database already closed is not affected.
    close();
}

QString EngineDatabase::name() const
{
    return m_c->path;
}

bool EngineDatabase::isOpen() const
{
    return m_c->db != nullptr || m_c->server;
}

bool EngineDatabase::isServer() const
{
    return m_c->server != nullptr;
}

ServerDatabase* EngineDatabase::server() const
{
    return m_c->server.get();
}

// A server close rolls back any open transaction and ignores errors. It drops the reader session,
// including one still being made, then the server and its translations. A file close rolls back
// with raw exec, finalizes statements, closes the handle, and releases the claim and the caches.
// Because the server is reset, a second close takes the file path and returns at the null handle.
void EngineDatabase::close()
{
    if (m_c->server) {
        if (m_c->transDepth > 0) {
            try {
                serverExec(m_c.get(), QStringLiteral("ROLLBACK"));
            } catch (const EngineError&) {
                // Closing anyway: the server drops the transaction with the connection.
            }
        }
        m_c->transDepth = 0;
        m_c->serverReader.reset();
        m_c->serverReaderBusy = false;
        // A closed database keeps no session open, not even the one still being made.
        m_c->serverReaderComing = {};
        m_c->server.reset();
        m_c->translations.clear();
        return;
    }
    if (!m_c->db)
        return;
    if (m_c->transDepth > 0)
        sqlite3_exec(m_c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_c->transDepth = 0;
    m_c->finalizeStatements();
    sqlite3_close_v2(m_c->db);
    m_c->db = nullptr;
    m_c->claim.release();
    m_c->cat.reset();
    m_c->translations.clear();
}

// Null once the database is closed, and also for a server database.
sqlite3* BenchAccess::rawHandle(const EngineDatabase& database)
{
    return database.m_c->db;
}

// Exposes only the SQL text of the cached translation.
QString EngineDatabase::translate(const QString& sql) const
{
    return m_c->translate(sql).sql;
}

int EngineDatabase::execute(const QString& sql, int options)
{
    return execute(sql, EngineParams{}, options);
}

// The order decides which path runs: a server gets the text as it is, then DDL, then SELECT INTO
// through the catalogue, then a prepared statement with named parameters. recordsAffected is reset
// first, so a failure leaves 0. Without dbFailOnError, engine errors are swallowed and 0 returned,
// though the last-error list still holds them.
int EngineDatabase::execute(const QString& sql, const EngineParams& params, int options)
{
    m_c->ensureOpen();
    m_c->recordsAffected = 0;
    try {
        if (m_c->server) {
            m_c->recordsAffected = serverExecute(m_c.get(), sql, params);
            return m_c->recordsAffected;
        }
        if (executeDdl(m_c.get(), sql))
            return 0;
        const Translation tr = m_c->translate(sql);
        if (!tr.intoTable.isEmpty()) {
            m_c->recordsAffected = catSelectInto(m_c.get(), tr, params);
            return m_c->recordsAffected;
        }
        EngineStatement st = prepare(sql);
        for (const auto& [name, value] : params)
            st.bind(name, value);
        m_c->recordsAffected = st.execute();
        return m_c->recordsAffected;
    } catch (const EngineError&) {
        if (options & dao::dbFailOnError)
            throw;
        return 0;
    }
}

int EngineDatabase::recordsAffected() const
{
    return m_c->recordsAffected;
}

qint64 EngineDatabase::lastInsertId() const
{
    m_c->ensureOpen();
    // A server tracks its last inserted id itself. A file asks SQLite for the last rowid on this
    // connection.
    if (m_c->server)
        return m_c->serverLastInsert;
    return sqlite3_last_insert_rowid(m_c->db);
}

// The outermost level is BEGIN IMMEDIATE on a file, which takes the write lock at once, or BEGIN
// on a server. Inner levels are savepoints named after the depth at entry: at depth 2, "SAVEPOINT
// tenrod_trans2", after which the depth is 3. The depth grows only after the statement succeeds.
void EngineDatabase::beginTrans()
{
    m_c->ensureOpen();
    const auto run = [&](const QString& sql) {
        m_c->server ? serverExec(m_c.get(), sql) : m_c->exec(sql);
    };
    if (m_c->transDepth == 0)
        run(m_c->server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    else
        run(QStringLiteral("SAVEPOINT tenrod_trans%1").arg(m_c->transDepth));
    ++m_c->transDepth;
}

// Releases the savepoint named at this level: at depth 3, "RELEASE tenrod_trans2". Depth 1
// commits.
void EngineDatabase::commitTrans()
{
    m_c->ensureOpen();
    if (m_c->transDepth == 0)
        throw EngineError(dao::errInvalidOperation, QStringLiteral("Commit without a transaction."),
                          "DAO.Workspace");
    const auto run = [&](const QString& sql) {
        m_c->server ? serverExec(m_c.get(), sql) : m_c->exec(sql);
    };
    // The depth is lowered before COMMIT. A commit the server refuses has still ended the
    // transaction, so the counter and the connection's state both go back to no transaction.
    if (m_c->transDepth == 1 && m_c->server) {
        // A refused COMMIT (a conflict with another workstation, a lost connection) has
        // ended the transaction all the same.
        --m_c->transDepth;
        try {
            run(QStringLiteral("COMMIT"));
        } catch (const EngineError&) {
            m_c->server->connection().abandonLostTransaction();
            throw;
        }
        return;
    }
    if (m_c->transDepth == 1)
        run(QStringLiteral("COMMIT"));
    else
        run(QStringLiteral("RELEASE tenrod_trans%1").arg(m_c->transDepth - 1));
    --m_c->transDepth;
}

void EngineDatabase::rollback()
{
    m_c->ensureOpen();
    if (m_c->transDepth == 0)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("Rollback without a transaction."), "DAO.Workspace");
    // The depth is lowered first. Nothing is sent on a lost connection, and errors are swallowed
    // only when the connection turns out to be lost. At the outermost level the connection's
    // transaction state is cleared either way.
    if (m_c->server) {
        --m_c->transDepth;
        // A transaction the connection took with it is rolled back already.
        PgConnection& pg = m_c->server->connection();
        if (!pg.isLost()) {
            try {
                if (m_c->transDepth == 0) {
                    serverExec(m_c.get(), QStringLiteral("ROLLBACK"));
                } else {
                    const QString sp = QStringLiteral("tenrod_trans%1").arg(m_c->transDepth);
                    serverExec(m_c.get(), "ROLLBACK TO " + sp);
                    serverExec(m_c.get(), "RELEASE " + sp);
                }
            } catch (const EngineError&) {
                if (!pg.isLost())
                    throw;
            }
        }
        if (m_c->transDepth == 0)
            pg.abandonLostTransaction();
        return;
    }
    // At the outermost level, ROLLBACK is sent only if SQLite is still in a transaction. An inner
    // level rolls back to its savepoint and then releases it, since ROLLBACK TO leaves the
    // savepoint on the stack. The catalogue is then dropped, because rolled-back schema changes
    // may have altered it.
    if (m_c->transDepth == 1) {
        // A failed statement may already have ended the transaction.
        if (!sqlite3_get_autocommit(m_c->db))
            m_c->exec(QStringLiteral("ROLLBACK"));
    } else {
        const QString sp = QStringLiteral("tenrod_trans%1").arg(m_c->transDepth - 1);
        m_c->exec("ROLLBACK TO " + sp);
        m_c->exec("RELEASE " + sp);
    }
    --m_c->transDepth;
    m_c->invalidate();
}

// On a file, only the row's existence is checked; there is no lock per row. The table and column
// are placed in brackets inside the SQL, and the key is bound.
bool EngineDatabase::lockRow(const QString& table, const QString& keyColumn, const QVariant& key)
{
    m_c->ensureOpen();
    if (m_c->server)
        return serverLockRow(m_c.get(), table, keyColumn, key);
    EngineStatement st = prepare(QStringLiteral("SELECT 1 FROM [%1] WHERE [%2] = :k").arg(table, keyColumn));
    st.bind(QStringLiteral("k"), key);
    return st.next();
}

int EngineDatabase::transactionDepth() const
{
    return m_c->transDepth;
}

// Rolls back every level from this one inward when work throws. For example, beginTrans takes the
// depth to 1, work opens two more levels and throws, and three rollbacks bring the depth back to
// 0. Errors from those rollbacks are dropped so the original exception propagates. On success only
// this level is committed.
void EngineDatabase::transaction(const std::function<void()>& work)
{
    beginTrans();
    const int depth = m_c->transDepth;
    try {
        work();
    } catch (...) {
        try {
            // Inner transactions that work left open go with this one.
            while (m_c->transDepth >= depth)
                rollback();
        } catch (const EngineError&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    commitTrans();
}

// One definition per catalogue table, named as the catalogue spells it.
QList<EngineTableDef> EngineDatabase::tableDefs() const
{
    QList<EngineTableDef> out;
    for (const TableInfo& t : m_c->catalogue().tables)
        out.append(EngineTableDef(m_c, t.name));
    return out;
}

std::optional<EngineTableDef> EngineDatabase::tableDef(const QString& name) const
{
    if (const TableInfo* t = m_c->catalogue().table(name))
        return EngineTableDef(m_c, t->name);
    return std::nullopt;
}

// The new table is looked up again so the definition carries the catalogue's spelling of its name.
EngineTableDef EngineDatabase::createTableDef(const EngineTableSpec& spec)
{
    catCreateTable(m_c.get(), spec);
    return EngineTableDef(m_c, m_c->catalogue().table(spec.name)->name);
}

void EngineDatabase::deleteTableDef(const QString& name)
{
    catDeleteTable(m_c.get(), name);
}

QList<EngineRelation> EngineDatabase::relations() const
{
    QList<EngineRelation> out;
    for (const EngineRelationSpec& r : m_c->catalogue().relations)
        out.append(EngineRelation(r));
    return out;
}

std::optional<EngineRelation> EngineDatabase::relation(const QString& name) const
{
    if (const EngineRelationSpec* r = m_c->catalogue().relation(name))
        return EngineRelation(*r);
    return std::nullopt;
}

void EngineDatabase::createRelation(const EngineRelationSpec& spec)
{
    catCreateRelation(m_c.get(), spec);
}

void EngineDatabase::deleteRelation(const QString& name)
{
    catDeleteRelation(m_c.get(), name);
}

QList<EngineQueryDef> EngineDatabase::queryDefs() const
{
    QList<EngineQueryDef> out;
    for (const auto& q : m_c->catalogue().queries)
        out.append(EngineQueryDef(q.first, q.second));
    return out;
}

// Names compare without regard to case; the first match is returned.
std::optional<EngineQueryDef> EngineDatabase::queryDef(const QString& name) const
{
    for (const auto& q : m_c->catalogue().queries) {
        if (q.first.compare(name, Qt::CaseInsensitive) == 0)
            return EngineQueryDef(q.first, q.second);
    }
    return std::nullopt;
}

void EngineDatabase::createQueryDef(const QString& name, const QString& sql)
{
    catCreateQuery(m_c.get(), name, sql);
}

void EngineDatabase::deleteQueryDef(const QString& name)
{
    catDeleteQuery(m_c.get(), name);
}

// An unknown name throws errItemNotFound. Otherwise the stored SQL is prepared as an ordinary
// statement.
EngineStatement EngineDatabase::openQueryDef(const QString& name)
{
    const auto q = queryDef(name);
    if (!q)
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                          "DAO.QueryDefs");
    return prepare(q->sql());
}

// Parameters are parsed from the SQL text on every call; nothing is cached.
QList<EngineParameter> EngineQueryDef::parameters() const
{
    return parseParameters(m_sql);
}

// Empty owner names select the properties of the database itself.
EngineProperties EngineDatabase::properties() const
{
    return EngineProperties(m_c, QString(), QString());
}

// Refusals come in order: an empty new password, a server, a plain file (which must be compacted
// with encryption instead), and an old password different from the one the file was opened with.
// The stored password changes only after sqlite3_rekey succeeds.
void EngineDatabase::changePassword(const QString& oldPassword, const QString& newPassword)
{
    m_c->ensureOpen();
    if (newPassword.isEmpty())
        throw EngineError(
            dao::errInvalidOperation,
            QStringLiteral("An empty password is not accepted; compact the file without "
                           "encryption instead."),
            "DAO.Database");
    m_c->refuseOnServer();
    // The old password must be the one the file was opened with.
    if (m_c->plain)
        throw EngineError(
            dao::errInvalidOperation,
            QStringLiteral("The file '%1' is not encrypted; compact it with encryption "
                           "to give it a password.")
                .arg(m_c->path),
            "DAO.Database");
    if (oldPassword != m_c->password)
        throw EngineError(dao::errBadPassword, QStringLiteral("Not a valid password."),
                          "DAO.Database");
    const QByteArray k = newPassword.toUtf8();
    const int rc = sqlite3_rekey(m_c->db, k.constData(), k.size());
    if (rc != SQLITE_OK)
        m_c->fail(rc);
    m_c->password = newPassword;
}

// Negative values are clamped to 0, which removes the limit. 30 gives 30000 ms, checked every
// 10000 instructions. On a server this does nothing.
void EngineDatabase::setStepTimeLimit(int seconds)
{
    m_c->ensureOpen();
    if (m_c->server)
        return;
    m_c->stepLimitMs = qint64(std::max(seconds, 0)) * 1000;
    if (m_c->stepLimitMs > 0)
        sqlite3_progress_handler(m_c->db, 10000, boundSteps, m_c.get());
    else
        sqlite3_progress_handler(m_c->db, 0, nullptr, nullptr);
}

// A server always reports "ok". A file runs the same check that compaction uses first, with
// optional progress reporting.
QString EngineDatabase::integrityCheck(bool quick, const std::function<void(int)>& progress)
{
    m_c->ensureOpen();
    if (m_c->server)
        return QStringLiteral("ok"); // the server keeps its own pages sound
    return checkFile(m_c.get(), quick, progress);
}

} // namespace tenrod

namespace tenrod {

// False for a file opened without a key, whether because no password was given or because it was a
// decrypted copy.
bool EngineDatabase::isEncrypted() const
{
    return !m_c->plain;
}

// Copies the file's bytes under a shared lock held by a read transaction. The copy is written to
// "<target>.part" and renamed over the target only when complete and synced.
void EngineDatabase::copyFileTo(const QString& target)
{
    m_c->ensureOpen();
    if (m_c->server)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("A server database is copied into a file with tenrod "
                                         "--copy, not byte for byte."),
                          "DAO.Database");
    // Refused inside a caller's transaction, since the BEGIN below would fail and the COMMIT at
    // the end would close the caller's transaction.
    if (!sqlite3_get_autocommit(m_c->db))
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("The file cannot be copied inside a transaction."),
                          "DAO.Database");
    // A deferred transaction that has read holds SQLite's shared lock until it ends.
    m_c->exec(QStringLiteral("BEGIN"));
    try {
        // The read takes SQLite's shared lock, which the open transaction keeps, so no writer
        // changes the file while it is copied.
        m_c->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        // Read through the claim's descriptor: opening and closing another one would
        // drop this process's lock.
        const int source = m_c->claim.descriptor();
        // A negative descriptor means the claim holds no open file to read from.
        if (source < 0)
            throw EngineError(dao::errIO, QStringLiteral("Cannot read %1.").arg(m_c->path),
                              "DAO.Database");
        // Written beside the target, 0600 from its creation, and renamed over it whole.
        const QString part = target + QStringLiteral(".part");
        // A leftover part file is removed first, so the exclusive create can succeed.
        QFile::remove(part);
        createPrivateFile(part);
        QFile copy(part);
        bool ok = copy.open(QIODevice::WriteOnly);
        // 1 << 20 gives 1048576-byte reads.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // pread reads at an explicit offset and leaves the claim descriptor's file position
        // untouched. A read of 0 bytes ends the copy at end of file. A failed read or a short
        // write clears ok, which ends the loop.
        for (off_t at = 0; ok;) {
            const ssize_t n = ::pread(source, chunk.data(), size_t(chunk.size()), at);
            if (n == 0)
                break;
            ok = n > 0 && copy.write(chunk.constData(), n) == n;
            at += n;
        }
        // Flushing and fsync come before the rename, so the target is never replaced by a file
        // whose bytes are not yet on disk.
        ok = ok && copy.flush() && ::fsync(copy.handle()) == 0;
        // The error text is captured before close, which could reset it.
        const QString error = copy.errorString();
        copy.close();
        // rename replaces the target in one step when both are on the same file system. On failure
        // the part file is removed and errIO is thrown with the write error.
        if (!ok || std::rename(QFile::encodeName(part).constData(),
                               QFile::encodeName(target).constData()) != 0) {
            QFile::remove(part);
            throw EngineError(dao::errIO, QStringLiteral("Cannot write %1: %2").arg(target, error),
                              "DAO.Database");
        }
    } catch (...) {
        // Any failure ends the read transaction with raw exec, so cleanup cannot throw over the
        // original error.
        sqlite3_exec(m_c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Ending the read transaction releases the shared lock taken for the copy.
    m_c->exec(QStringLiteral("COMMIT"));
}

} // namespace tenrod
