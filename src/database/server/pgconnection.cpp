/*
 * Wraps a libpq connection to a PostgreSQL server so that callers see the engine's values and
 * errors: parseAddress and connect open the session (prompting for a password once), bindValue and
 * readValue turn QVariant parameters and server text into each other, and codeOf maps each
 * SQLSTATE to an engine error code. Each statement first passes through ready(), which collects
 * any statement sent ahead by queryThen, notices a dropped session and either reconnects or throws
 * while the lost session held a transaction. The flags m_pending, m_stopping, m_lost,
 * m_lostTransaction, m_inTransaction and m_lossTold carry this state between calls. Every failure
 * goes through fail(), which removes the kept password from the message before it is reported or
 * thrown.
 */
#include "database/server/pgconnection.h"

#include "database/engine.h"

#include <QDateTime>
#include <QFile>

#include <libpq-fe.h>

#include <poll.h>

#include <utility>

namespace tenrod {

namespace {

// dao code for a server that cannot be reached or refuses the connection.
constexpr int errConnection = 3151;

// Short aliases of the server's type OIDs, so that readValue and bindValue can use them as switch
// labels and as parameter types.
constexpr Oid kBool = pgtype::Bool, kBytea = pgtype::Bytea, kInt8 = pgtype::Int8,
              kInt2 = pgtype::Int2, kInt4 = pgtype::Int4, kFloat4 = pgtype::Float4,
              kFloat8 = pgtype::Float8, kNumeric = pgtype::Numeric, kDate = pgtype::Date,
              kTimestamp = pgtype::Timestamp, kTimestampTz = pgtype::TimestampTz;

// Replaces every occurrence of the password with "***" so that no message shows it; an empty
// secret is skipped, so the text is only trimmed.
QString withoutSecret(QString text, const QString& secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text.trimmed();
}

struct Address
{
    // Each field holds the value libpq parsed for its keyword, left empty when the address gives
    // none.
    QString user, host, port, dbname, password;

    // The server alone: its host (or socket folder) and port.
    QString server() const
    {
        QString text = host.isEmpty() ? QStringLiteral("localhost") : host;
        if (!port.isEmpty())
            text += ':' + port;
        return text;
    }
    // The address as shown in messages, never with its password: "user@" only when a user is
    // given, then server(), a slash and the database name.
    QString display() const
    {
        return (user.isEmpty() ? QString() : user + '@') + server() + '/' + dbname;
    }
};

Address parseAddress(const QString& uri)
{
    // Only the part after the last '@' is quoted in the message, so that a password written before
    // it never reaches the user.
    if (!uri.startsWith(QLatin1String("postgresql://")) &&
        !uri.startsWith(QLatin1String("postgres://")))
        throw EngineError(errConnection,
                          QStringLiteral("'%1' is not a server address; it is written "
                                         "postgresql://user@host:port/database.")
                              .arg(uri.section('@', -1)),
                          QStringLiteral("PostgreSQL"));
    // PQconninfoParse returns null with an allocated error message on a parse failure; that
    // message is freed with PQfreemem after it is copied.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        const QString why = error ? QString::fromUtf8(error) : QStringLiteral("out of memory");
        PQfreemem(error);
        // The address did not parse: its password is what stands between "user:" and "@".
        const QString userInfo = uri.section(QLatin1String("://"), 1).section('@', 0, 0);
        // The user information is the text between "://" and the first '@'; the password is
        // everything after its first colon, and none is assumed when the address has no '@'.
        const QString password = uri.contains('@') ? userInfo.section(':', 1) : QString();
        throw EngineError(errConnection,
                          QStringLiteral("The server address is not valid: %1")
                              .arg(withoutSecret(why, password)),
                          QStringLiteral("PostgreSQL"));
    }
    Address a;
    // The options array ends with an entry whose keyword is null; entries with a null value were
    // not set by the address and are skipped.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "user")
            a.user = value;
        else if (key == "host")
            a.host = value;
        else if (key == "port")
            a.port = value;
        else if (key == "dbname")
            a.dbname = value;
        else if (key == "password")
            a.password = value;
    }
    PQconninfoFree(options);
    // Checked after the parse, so an address that parses but leaves out the database is refused
    // with a message naming the rest of it.
    if (a.dbname.isEmpty())
        throw EngineError(errConnection,
                          QStringLiteral("The server address %1 names no database.").arg(a.display()),
                          QStringLiteral("PostgreSQL"));
    return a;
}

// Connects, asking prompt for the password once when the server wants one. dbname, when
// given, replaces the address's database.
pg_conn* connect(const QString& uri, const Address& a, const PgConnection::PasswordPrompt& prompt,
                 const QString& dbname, QString* passwordUsed)
{
    // The byte arrays live until the function returns, because the keyword and value lists hold
    // raw pointers into them.
    const QByteArray uriText = uri.toUtf8();
    const QByteArray dbText = dbname.toUtf8();
    // Text literals are written as standard SQL: a database set otherwise by its owner
    // must not change what a statement means. The relations' checks see what other
    // sessions committed only with a snapshot a statement.
    const QByteArray options = "-c jit=off -c standard_conforming_strings=on "
                               "-c default_transaction_isolation=read\\ committed " +
                               qgetenv("PGOPTIONS");
    // Empty until the server has asked and the prompt answered; at most one retry then happens,
    // since a second refusal finds it set and throws.
    std::optional<QByteArray> password;
    for (;;) {
        // Earlier keywords are defaults the address overrides; later ones override it.
        // No JIT: compiling the reports' statements (hundreds of expressions and
        // subqueries) took the server seconds that running them does not.
        // The TLS settings, service files and passwords of the libpq environment
        // (PGSSLMODE, PGSSLROOTCERT, PGSERVICE, ...) and of the address hold: only what
        // Tenrod needs is given, and the environment's own wait and options are kept.
        QList<const char*> keys = {"client_encoding", "application_name", "options", "dbname"};
        QList<const char*> values = {"UTF8", "Tenrod", options.constData(), uriText.constData()};
        // The ten-second wait is put first, so that a connect_timeout in the address overrides it,
        // and only when PGCONNECT_TIMEOUT is not set, so that libpq keeps the environment's own
        // wait.
        if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT")) {
            keys.prepend("connect_timeout");
            values.prepend("10");
        }
        // A second dbname after the expanded address wins over the address's database;
        // createDatabase uses this to reach the "postgres" database.
        if (!dbname.isEmpty()) {
            keys.append("dbname");
            values.append(dbText.constData());
        }
        if (password) {
            keys.append("password");
            values.append(password->constData());
        }
        // PQconnectdbParams reads both lists up to their null entries; the last argument 1 has the
        // value under "dbname" expanded as a connection string.
        keys.append(nullptr);
        values.append(nullptr);
        pg_conn* conn = PQconnectdbParams(keys.constData(), values.constData(), 1);
        if (conn && PQstatus(conn) == CONNECTION_OK) {
            if (password)
                *passwordUsed = QString::fromUtf8(*password);
            return conn;
        }
        // Read before PQfinish frees the connection; a null connection means libpq could not
        // allocate one.
        const bool wantsPassword = conn && PQconnectionNeedsPassword(conn);
        QString why = conn ? QString::fromUtf8(PQerrorMessage(conn)) : QStringLiteral("out of memory");
        PQfinish(conn);
        // The secret hidden from the message is the password just tried, or the one written in the
        // address.
        const QString secret = password ? QString::fromUtf8(*password) : a.password;
        Address shown = a;
        if (!dbname.isEmpty())
            shown.dbname = dbname;
        // The prompt is asked only when the server wants a password, none was tried yet and the
        // address carries none; a prompt returning nullopt, or no prompt, ends in the message
        // about ~/.pgpass.
        if (wantsPassword && !password && a.password.isEmpty()) {
            std::optional<QString> given;
            if (prompt)
                given = prompt(a.user, shown.server());
            if (given) {
                password = given->toUtf8();
                continue;
            }
            throw EngineError(
                errConnection,
                QStringLiteral("The server %1 asks for a password and none was given. "
                               "Run the command on a terminal to type it, or put "
                               "it in ~/.pgpass (host:port:database:user:password, "
                               "mode 0600).")
                    .arg(shown.display()),
                QStringLiteral("PostgreSQL"));
        }
        throw EngineError(errConnection,
                          QStringLiteral("Could not connect to %1: %2")
                              .arg(shown.display(), withoutSecret(why, secret)),
                          QStringLiteral("PostgreSQL"));
    }
}

// Reads exactly n decimal digits; any other character gives -1, which makes the QDate or QTime
// built from it invalid.
int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The server's text for a value of type oid, read into what the engine hands out.
QVariant readValue(const char* text, int length, Oid type)
{
    const QString s = QString::fromUtf8(text, length);
    switch (type) {
    case kBool:
        // The server writes booleans in text as "t" or "f", so any other text reads as false.
        return QVariant(s == QLatin1String("t"));
    case kInt2:
    case kInt4:
    case kInt8:
        // All three integer widths are read as qint64.
        return QVariant(s.toLongLong());
    case kFloat4:
    case kFloat8:
    // Numeric values are read as double, like the floating types.
    case kNumeric:
        return QVariant(s.toDouble());
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        // A calendar value, as the engine reads dates: a local time would move a midnight
        // that a clock change skips, and costs a time-zone lookup each.
        return QVariant(pgTimestamp(text, length));
    // The server's text form of bytea is escaped; PQunescapeBytea returns newly allocated raw
    // bytes, copied into the QByteArray and then freed.
    case kBytea: {
        size_t size = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        const QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(size));
        PQfreemem(raw);
        return QVariant(bytes);
    }
    default:
        return QVariant(s);
    }
}

// A value as a parameter: its text (or bytes) and the type the server reads it as. A
// text goes untyped, so that the server takes it as the type the statement needs.
struct Bound
{
    // The text or raw bytes sent for the value; QueryParams point at it, so the Bound has to
    // outlive the call.
    QByteArray data;
    // Zero leaves the type to the server, which infers it from where the parameter stands in the
    // statement.
    Oid type = 0;
    bool null = false;
    bool binary = false;
};

// Maps a QVariant to a parameter; invalid or null variants become SQL NULL, and each branch's
// brace assignment also resets null and binary to false.
Bound bindValue(const QVariant& v)
{
    Bound b;
    if (!v.isValid() || v.isNull()) {
        b.null = true;
        return b;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        b = {v.toBool() ? "t" : "f", kBool};
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        // Every integer type goes out as int8 text, so unsigned 64-bit values above the qint64
        // range do not keep their value through toLongLong.
        b = {QByteArray::number(v.toLongLong()), kInt8};
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits are enough for a double to read back as the same value.
        b = {QByteArray::number(v.toDouble(), 'g', 17), kFloat8};
        break;
    case QMetaType::QDateTime:
        // Written without a zone, so the server takes the wall-clock time as given.
        b = {v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8(), kTimestamp};
        break;
    case QMetaType::QDate:
        // A date alone goes out as a timestamp at midnight, matching how dates are read back as
        // calendar date-times.
        b = {v.toDate().toString(Qt::ISODate).toUtf8(), kTimestamp};
        break;
    case QMetaType::QTime:
        // Jet keeps a time alone on the day 0 of its calendar.
        b = {"1899-12-30 " + v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8(), kTimestamp};
        break;
    case QMetaType::QByteArray:
        // Only bytea goes in binary format, so the raw bytes need no escaping.
        b = {v.toByteArray(), kBytea};
        b.binary = true;
        break;
    default:
        b = {v.toString().toUtf8(), 0};
        break;
    }
    return b;
}

// The engine's code for the server's SQLSTATE.
int codeOf(const QByteArray& state, const QString& message)
{
    // Looked up in order; several states share one engine code, and states not listed here fall
    // through to the class check below.
    static const QList<std::pair<const char*, int>> codes = {
        {"23505", dao::errKeyViolation},    {"23502", dao::errRequiredMissing},
        {"22001", dao::errFieldTooSmall},   {"22003", dao::errOverflow},
        {"23514", dao::errValidationRule},  {"42P01", dao::errNoSuchTable},
        {"42703", dao::errTooFewParameters}, {"42601", dao::errSyntax},
        {"42883", dao::errTypeMismatch},    {"42804", dao::errTypeMismatch},
        {"22P02", dao::errTypeMismatch},    {"22007", dao::errTypeMismatch},
        {"22008", dao::errOverflow},        {"25006", dao::errReadOnly},
        {"42501", dao::errReadOnly},
        // A deadlock or a serialization failure: the transaction is to be run again.
        {"40P01", dao::errWriteConflict},   {"40001", dao::errWriteConflict},
    };
    // One state covers both sides of a relation; the message text decides whether errDetailsExist
    // or errMasterMissing is returned.
    if (state == "23503")
        return message.contains(QLatin1String("update or delete on table")) ? dao::errDetailsExist
                                                                            : dao::errMasterMissing;
    for (const auto& [s, code] : codes) {
        if (state == s)
            return code;
    }
    // Any state of class 08 is reported with the connection code.
    if (state.startsWith("08"))
        return errConnection;
    return dao::errGeneric;
}

} // namespace

// Reads "YYYY-MM-DD", optionally followed by " hh:mm:ss" and a fraction, by hand; any other form
// is handed to calendarFromIso with the space turned into a 'T'.
QDateTime pgTimestamp(const char* s, int n)
{
    if (n < 10 || s[4] != '-' || s[7] != '-')
        return calendarFromIso(QString::fromUtf8(s, n).replace(' ', 'T'));
    // The fixed positions hold the year at 0–3, the month at 5–6 and the day at 8–9; the time's
    // hours, minutes and seconds sit at 11, 14 and 17.
    const QDate date(digits(s, 4), digits(s + 5, 2), digits(s + 8, 2));
    QTime time(0, 0);
    if (n >= 19 && s[10] == ' ') {
        int ms = 0;
        // Only the first three fraction digits count: for ".1234" scale runs 100, 10, 1, 0, giving
        // 100 + 20 + 3 + 0 = 123 ms; for ".25" it gives 250 ms. Text after the fraction, such as a
        // zone offset, is not read.
        if (n > 20 && s[19] == '.') {
            int scale = 100;
            for (int i = 20; i < n && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10)
                ms += (s[i] - '0') * scale;
        }
        time = QTime(digits(s + 11, 2), digits(s + 14, 2), digits(s + 17, 2), ms);
    }
    return calendarDateTime(date, time);
}

// The password kept is the one the prompt supplied, or else the address's; m_uri and m_prompt are
// stored so that sibling() and reconnect() can connect again.
std::unique_ptr<PgConnection> PgConnection::open(const QString& uri, const PasswordPrompt& prompt)
{
    const Address a = parseAddress(uri);
    QString password;
    pg_conn* conn = connect(uri, a, prompt, QString(), &password);
    std::unique_ptr<PgConnection> c(
        new PgConnection(conn, a.display(), password.isEmpty() ? a.password : password));
    c->m_uri = uri;
    c->m_prompt = prompt;
    return c;
}

// A second session to the same address, opened with the kept password instead of a prompt.
std::unique_ptr<PgConnection> PgConnection::sibling() const
{
    return openWithPassword(m_uri, m_password);
}

std::unique_ptr<PgConnection> PgConnection::openWithPassword(const QString& uri,
                                                             const QString& password)
{
    // The prompt only answers with the given password; when it is empty it returns nullopt, so a
    // server that wants one makes connect throw rather than ask.
    return open(uri, [password](const QString&, const QString&) -> std::optional<QString> {
        if (password.isEmpty())
            return std::nullopt;
        return password;
    });
}

// Creates the address's database from the "postgres" database, then opens it and loads the Jet
// functions into it.
std::unique_ptr<PgConnection> PgConnection::createDatabase(const QString& uri,
                                                           const PasswordPrompt& prompt)
{
    const Address a = parseAddress(uri);
    QString password;
    {
        // The maintenance session lives only for this block, so its destructor closes it before
        // the new database is opened.
        PgConnection maintenance(connect(uri, a, prompt, QStringLiteral("postgres"), &password),
                                 a.display(), password.isEmpty() ? a.password : password);
        // The name is quoted with PQescapeIdentifier, which needs a live connection, so any name
        // the address gives forms one identifier in the statement.
        const QByteArray name = a.dbname.toUtf8();
        char* quoted = PQescapeIdentifier(maintenance.m_conn, name.constData(), size_t(name.size()));
        // template0 with UTF8 gives a database whose encoding matches the client_encoding set by
        // connect.
        const QString sql = QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'")
                                .arg(QString::fromUtf8(quoted));
        PQfreemem(quoted);
        try {
            maintenance.exec(sql);
        } catch (const EngineError& e) {
            if (e.message().contains(QLatin1String("already exists")))
                throw EngineError(dao::errDatabaseExists,
                                  QStringLiteral("The database %1 already exists.").arg(a.display()),
                                  QStringLiteral("PostgreSQL"));
            throw;
        }
    }
    // The password the maintenance connection took serves the new database too.
    const PasswordPrompt again = [&](const QString& user, const QString& server) {
        return password.isEmpty() ? (prompt ? prompt(user, server) : std::nullopt)
                                  : std::optional<QString>(password);
    };
    // open() connects again from the address; the prompt passed in hands back the password that
    // the maintenance connection already used.
    std::unique_ptr<PgConnection> db = open(uri, again);
    db->installJetFunctions();
    return db;
}

// The script is a Qt resource compiled into the program; it runs in one execScript call, so its
// statements go as one query.
void PgConnection::installJetFunctions()
{
    QFile script(QStringLiteral(":/server/jetfunctions.sql"));
    if (!script.open(QIODevice::ReadOnly))
        throw EngineError(dao::errGeneric, QStringLiteral("The Jet functions of the server are missing."));
    execScript(QString::fromUtf8(script.readAll()));
}

// Takes ownership of conn; the destructor frees it with PQfinish.
PgConnection::PgConnection(pg_conn* conn, QString display, QString password)
    : m_conn(conn), m_display(std::move(display)), m_password(std::move(password))
{
    // The server's notices ("already a member", a role it may not create) are for its
    // administrator's log, not for a clerk's terminal.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
}

// A std::thread still joinable at destruction would call std::terminate, so a running canceller is
// detached; it frees its own PGcancel, which does not depend on m_conn.
PgConnection::~PgConnection()
{
    // A cancel on its way stops a session that ends anyway.
    if (m_canceller.joinable())
        m_canceller.detach();
    PQfinish(m_conn);
}

namespace {

// Returns an empty string when there is no result or the field is absent.
QString errorField(const PGresult* r, int field)
{
    const char* value = r ? PQresultErrorField(r, field) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// Without a result, or when the result gives no primary message, the message falls back to the
// connection's last error text.
PgFailure failureOf(const PGresult* r, const pg_conn* conn)
{
    PgFailure f{.state = errorField(r, PG_DIAG_SQLSTATE).toLatin1(),
                .message = errorField(r, PG_DIAG_MESSAGE_PRIMARY),
                .constraint = errorField(r, PG_DIAG_CONSTRAINT_NAME),
                .table = errorField(r, PG_DIAG_TABLE_NAME),
                .column = errorField(r, PG_DIAG_COLUMN_NAME)};
    if (f.message.isEmpty())
        f.message = QString::fromUtf8(PQerrorMessage(conn));
    return f;
}

} // namespace

// Never returns: a broken connection is marked lost and thrown through failLost; otherwise the
// failure reader sees the cleaned failure and then an EngineError is thrown.
void PgConnection::fail(PgFailure failure)
{
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        m_lost = true;
        m_lostTransaction = m_inTransaction;
        failLost(failure.message);
    }
    // Refreshed before throwing, since a failed statement inside a transaction leaves it open but
    // aborted.
    m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    failure.message = withoutSecret(failure.message, m_password);
    if (m_failureReader)
        m_failureReader(failure);
    throw EngineError(codeOf(failure.state, failure.message), failure.message,
                      QStringLiteral("PostgreSQL"));
}

// Sends sql with params through the extended protocol, each value bound as bindValue gives it, and
// returns the result in text format.
PgRows PgConnection::query(const QString& sql, const QVariantList& params)
{
    QList<Bound> bound;
    bound.reserve(params.size());
    for (const QVariant& v : params)
        bound.append(bindValue(v));
    QList<Oid> types;
    QList<const char*> values;
    QList<int> lengths, formats;
    for (const Bound& b : bound) {
        types.append(b.type);
        // A null pointer marks SQL NULL; the lengths are read only for the binary bytea values.
        values.append(b.null ? nullptr : b.data.constData());
        lengths.append(int(b.data.size()));
        formats.append(b.binary ? 1 : 0);
    }
    // Before anything is sent, any statement left pending by queryThen is collected and a lost
    // session is dealt with.
    ready();
    PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), int(bound.size()),
                               types.constData(), values.constData(), lengths.constData(),
                               formats.constData(), 0);
    PgRows out;
    // The result is owned by out before its status is checked, so a throwing fail() still frees
    // it.
    out.m_r.reset(r, &PQclear);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(failureOf(r, m_conn));
    m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    return out;
}

// Runs first and returns its rows, then sends then without waiting for it; m_pending leaves its
// result for the next ready() or stopPending() to collect.
PgRows PgConnection::queryThen(const QString& first, const QString& then)
{
    PgRows out = query(first);
    // PQsendQuery uses the simple protocol, so then may hold several statements.
    if (!PQsendQuery(m_conn, then.toUtf8().constData()))
        fail(failureOf(nullptr, m_conn));
    m_pending = true;
    return out;
}

// When then is still running, it is cancelled on a thread and undo is kept for sessionLost();
// otherwise undo runs at once.
void PgConnection::stopPending(const QString& undo)
{
    // Already done: a cancel would cost the server a process for nothing.
    if (!m_pending || !PQconsumeInput(m_conn) || !PQisBusy(m_conn)) {
        // exec goes through ready(), which first collects the pending results, so a failure of
        // then is thrown here before undo runs.
        exec(undo);
        return;
    }
    // Null when libpq cannot build a cancel request, in which case the work is left to finish and
    // then undone.
    PGcancel* cancel = PQgetCancel(m_conn);
    if (!cancel) {
        exec(undo);
        return;
    }
    // The cancel waits for the server to start a process for it: a thread of its own
    // waits, and the next statement waits for the thread, so that no stop reaches it.
    m_stopping = true;
    m_stopUndo = undo.toUtf8();
    m_canceller = std::thread([cancel] {
        char why[256];
        PQcancel(cancel, why, int(sizeof why));
        PQfreeCancel(cancel);
    });
}

// Joins any canceller, settles a pending statement, then checks the socket, and returns whether
// the session is lost.
bool PgConnection::sessionLost()
{
    if (m_canceller.joinable())
        m_canceller.join();
    if (m_pending) {
        m_pending = false;
        const bool stopping = std::exchange(m_stopping, false);
        const QByteArray undo = std::exchange(m_stopUndo, {});
        std::unique_ptr<PGresult, decltype(&PQclear)> failed(nullptr, &PQclear);
        // Every result of the pending statement is read so the connection is idle again; only the
        // first failed one is kept, for its error fields.
        while (PGresult* r = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(r);
            if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                failed.reset(r);
            else
                PQclear(r);
        }
        // Stopped as asked: the server undid the work with its transaction.
        const bool stopped = stopping && failed && PQstatus(m_conn) == CONNECTION_OK &&
                             errorField(failed.get(), PG_DIAG_SQLSTATE) == QLatin1String("57014");
        // A failure other than the asked-for cancel, or a broken connection, is thrown here; a
        // cancel that arrived after then finished leaves stopped false.
        if (!stopped && (failed || PQstatus(m_conn) == CONNECTION_BAD))
            fail(failureOf(failed.get(), m_conn));
        if (stopping) {
            std::unique_ptr<PGresult, decltype(&PQclear)> r(nullptr, &PQclear);
            // The cancel came too late, so then finished and its work is undone with the kept
            // statement.
            if (!stopped && !undo.isEmpty()) {
                r.reset(PQexec(m_conn, undo.constData()));
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                    fail(failureOf(r.get(), m_conn));
            }
            // A statement cancelled inside a transaction block leaves it aborted, so it is rolled
            // back to make the session idle.
            if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
                r.reset(PQexec(m_conn, "ROLLBACK"));
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                    fail(failureOf(r.get(), m_conn));
            }
        }
        m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    }
    // Poll with a zero timeout never blocks; at most four reads are made, and each stops once the
    // connection is no longer OK.
    if (!m_lost && PQstatus(m_conn) == CONNECTION_OK) {
        // Between statements nothing is due from the server: what can be read now is its
        // goodbye (a restart, a terminated session) or the closed socket itself.
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        for (int i = 0; i < 4 && PQstatus(m_conn) == CONNECTION_OK && ::poll(&p, 1, 0) > 0; ++i)
            PQconsumeInput(m_conn);
    }
    // A loss found here is not yet told, so m_lossTold is cleared and reconnect() reports the
    // reason through m_notice.
    if (!m_lost && PQstatus(m_conn) != CONNECTION_OK) {
        m_lost = true;
        m_lostTransaction = m_inTransaction;
        m_lossTold = false;
        m_lostWhy = withoutSecret(QString::fromUtf8(PQerrorMessage(m_conn)), m_password);
    }
    return m_lost;
}

// A loss outside a transaction is repaired by reconnecting; a loss inside one throws, and keeps
// throwing on each call until abandonLostTransaction clears it.
void PgConnection::ready()
{
    if (!sessionLost())
        return;
    if (m_lostTransaction)
        failLost(m_lostWhy);
    reconnect();
}

// Unlike ready(), a lost session is never reconnected here: it is only reported.
void PgConnection::requireSession()
{
    if (sessionLost())
        failLost(m_lostWhy);
}

// Always throws; m_lossTold stops reconnect() from giving the same loss to m_notice again.
void PgConnection::failLost(const QString& why)
{
    m_lossTold = true;
    m_lostWhy = withoutSecret(why, m_password);
    const QString text =
        m_lostTransaction
            ? QStringLiteral("The connection to %1 was lost (%2); the transaction open on it is "
                             "rolled back: what it was saving is not saved.")
            : QStringLiteral(
                  "The connection to %1 was lost (%2); what was being done is not done.");
    throw EngineError(errConnection, text.arg(m_display, m_lostWhy.simplified()),
                      QStringLiteral("PostgreSQL"));
}

// Lets the next ready() reconnect after the caller has dealt with the lost transaction; returns
// whether one was lost.
bool PgConnection::abandonLostTransaction()
{
    const bool had = m_lost && m_lostTransaction;
    m_lostTransaction = false;
    m_inTransaction = false;
    return had;
}

// Retries with the connection's own parameters, so the kept password is used first; after a
// refusal the user is asked once and a fresh connection replaces m_conn.
void PgConnection::reconnect()
{
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn));
        // The kept password refused (changed on the server): the user is asked once more.
        const bool refused = PQconnectionNeedsPassword(m_conn) ||
                             (PQconnectionUsedPassword(m_conn) &&
                              why.contains(QLatin1String("authentication failed")));
        // Only an authentication refusal with a prompt available leads to asking; any other
        // failure throws with the password removed from the message.
        if (!refused || !m_prompt)
            throw EngineError(errConnection,
                              QStringLiteral("Could not connect to %1 again: %2")
                                  .arg(m_display, withoutSecret(why, m_password)),
                              QStringLiteral("PostgreSQL"));
        const Address a = parseAddress(m_uri);
        const std::optional<QString> given = m_prompt(a.user, a.server());
        if (!given)
            throw EngineError(
                errConnection,
                QStringLiteral("The server %1 asks for a password and none was given.")
                    .arg(m_display),
                QStringLiteral("PostgreSQL"));
        QString used;
        // connect asks the lambda only if the server wants a password, so given is used at most
        // once.
        pg_conn* fresh = connect(
            m_uri, a, [&](const QString&, const QString&) { return given; }, QString(), &used);
        // The old connection is freed only after the new one is up, so a failed connect above
        // leaves m_conn as it was.
        PQfinish(m_conn);
        m_conn = fresh;
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        // used is empty when the server wanted no password, so the answer given to the prompt is
        // kept.
        m_password = used.isEmpty() ? *given : used;
    }
    const bool told = m_lossTold;
    m_lost = false;
    m_lostTransaction = false;
    m_inTransaction = false;
    m_lossTold = false;
    // The user hears of a silent reconnect through m_notice only when no error has already told
    // them of the loss.
    if (!told && m_notice)
        m_notice(m_lostWhy.simplified());
}

// Appends one row in COPY text format: fields joined by tabs, NULL as \N, and each value in the
// form bindValue gives it as a parameter.
void PgConnection::appendCopyRow(QByteArray& rows, const QVariantList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            rows += '\t';
        const Bound b = bindValue(values[i]);
        if (b.null) {
            rows += "\\N";
            continue;
        }
        // Bytes go as \x followed by lowercase hex; the loop below doubles that backslash as COPY
        // needs, so bytes 01 AB become "\\x01ab" in the row.
        const QByteArray text = b.binary ? "\\x" + b.data.toHex() : b.data;
        for (const char c : text) {
            switch (c) {
            case '\\':
                rows += "\\\\";
                break;
            case '\t':
                rows += "\\t";
                break;
            case '\n':
                rows += "\\n";
                break;
            case '\r':
                rows += "\\r";
                break;
            default:
                rows += c;
            }
        }
    }
    rows += '\n';
}

// Runs copySql, which has to start a COPY FROM STDIN, streams rows in, and throws on any failure
// after reading every result.
void PgConnection::copyIn(const QString& copySql, const QByteArray& rows)
{
    ready();
    PgRows started;
    started.m_r.reset(PQexec(m_conn, copySql.toUtf8().constData()), &PQclear);
    if (!started.m_r || PQresultStatus(started.m_r.get()) != PGRES_COPY_IN)
        fail(failureOf(started.m_r.get(), m_conn));
    // In pieces: libpq takes an int's length at a time.
    constexpr qsizetype kPiece = 1 << 20;
    // For 2.5 MiB of rows the pieces are 1 MiB, 1 MiB and 0.5 MiB; a failed piece stops the loop.
    bool sent = true;
    for (qsizetype at = 0; sent && at < rows.size(); at += kPiece)
        sent = PQputCopyData(m_conn, rows.constData() + at,
                             int(std::min(kPiece, rows.size() - at))) == 1;
    // Ending with an error message makes the server abort the copy, so nothing of a partly sent
    // set of rows is kept.
    sent = PQputCopyEnd(m_conn, sent ? nullptr : "the rows could not be sent") == 1 && sent;
    // The copy's outcome, then nothing: the connection is ready again once all is read.
    PgRows outcome;
    outcome.m_r.reset(PQgetResult(m_conn), &PQclear);
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (!sent || !outcome.m_r || PQresultStatus(outcome.m_r.get()) != PGRES_COMMAND_OK)
        fail(failureOf(outcome.m_r.get(), m_conn));
}

// Prepares sql as the unnamed statement and describes it, giving its columns and parameter types
// without running it; the next unnamed prepare replaces it.
PgRows PgConnection::describe(const QString& sql)
{
    ready();
    PgRows prepared;
    prepared.m_r.reset(PQprepare(m_conn, "", sql.toUtf8().constData(), 0, nullptr), &PQclear);
    if (!prepared.m_r || PQresultStatus(prepared.m_r.get()) != PGRES_COMMAND_OK)
        fail(failureOf(prepared.m_r.get(), m_conn));
    PgRows out;
    out.m_r.reset(PQdescribePrepared(m_conn, ""), &PQclear);
    if (!out.m_r || PQresultStatus(out.m_r.get()) != PGRES_COMMAND_OK)
        fail(failureOf(out.m_r.get(), m_conn));
    return out;
}

namespace {

// Copies a result into QVariant rows with column names; SQL NULL becomes an invalid QVariant.
PgResult resultOf(const PgRows& r)
{
    PgResult out;
    const int columns = r.columnCount();
    for (int c = 0; c < columns; ++c)
        out.columns.append(r.columnName(c));
    const int rows = r.rowCount();
    out.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(r.isNull(i, c) ? QVariant()
                                      : readValue(r.text(i, c), r.length(i, c), r.columnType(c)));
        out.rows.append(row);
    }
    // The affected count comes from the command tag, as PgRows::affected reads it.
    out.affected = r.affected();
    return out;
}

} // namespace

PgResult PgConnection::exec(const QString& sql, const QVariantList& params)
{
    return resultOf(query(sql, params));
}

// Sends all statements as one simple query and returns the results of those that succeeded before
// the first failure; that failure, or a broken connection, is thrown after every result is read.
QList<PgResult> PgConnection::execBatch(const QStringList& statements)
{
    ready();
    if (!PQsendQuery(m_conn, statements.join(QStringLiteral(";\n")).toUtf8().constData()))
        fail(failureOf(nullptr, m_conn));
    QList<PgResult> out;
    PgRows failed;
    while (PGresult* r = PQgetResult(m_conn)) {
        PgRows rows;
        rows.m_r.reset(r, &PQclear);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // Only the first failure is kept; results after it are read only so that the
            // connection is idle again.
            if (!failed.m_r)
                failed = rows;
        } else if (!failed.m_r) {
            out.append(resultOf(rows));
        }
    }
    if (failed.m_r || PQstatus(m_conn) != CONNECTION_OK)
        fail(failureOf(failed.m_r.get(), m_conn));
    m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    return out;
}

// A PgRows without a result reads as empty; the column and cell accessors below need a result and
// valid indexes.
int PgRows::rowCount() const
{
    return m_r ? PQntuples(m_r.get()) : 0;
}

int PgRows::columnCount() const
{
    return m_r ? PQnfields(m_r.get()) : 0;
}

QString PgRows::columnName(int column) const
{
    return QString::fromUtf8(PQfname(m_r.get(), column));
}

unsigned PgRows::columnType(int column) const
{
    return PQftype(m_r.get(), column);
}

unsigned PgRows::columnTable(int column) const
{
    return PQftable(m_r.get(), column);
}

int PgRows::columnTableNumber(int column) const
{
    return PQftablecol(m_r.get(), column);
}

bool PgRows::isNull(int row, int column) const
{
    return PQgetisnull(m_r.get(), row, column);
}

const char* PgRows::text(int row, int column) const
{
    return PQgetvalue(m_r.get(), row, column);
}

int PgRows::length(int row, int column) const
{
    return PQgetlength(m_r.get(), row, column);
}

// PQcmdTuples gives an empty string for commands that count no rows, which toInt reads as 0.
int PgRows::affected() const
{
    return m_r ? QByteArray(PQcmdTuples(m_r.get())).toInt() : 0;
}

// PQexec runs every statement of sql and returns only the last result, or the first failure, when
// the rest are not run.
void PgConnection::execScript(const QString& sql)
{
    ready();
    PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
    const std::unique_ptr<PGresult, decltype(&PQclear)> guard(r, &PQclear);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(failureOf(r, m_conn));
    m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

// Returns the value this connection uses for keyword, such as the host or database libpq settled
// on, or an empty string when it has none.
QString PgConnection::setting(const char* keyword) const
{
    PQconninfoOption* options = PQconninfo(m_conn);
    QString value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    return value;
}

// Any error is swallowed, so it can be called after a failure without throwing again.
void PgConnection::rollbackQuietly()
{
    try {
        exec(QStringLiteral("ROLLBACK"));
    } catch (const EngineError&) {
        // The server has dropped the transaction with the connection.
    }
}

} // namespace tenrod
