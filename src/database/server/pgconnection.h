// A connection to a PostgreSQL server over libpq: the server backend's only way to it.
// Values always travel as bound parameters; every failure is an EngineError.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

struct pg_conn;
struct pg_result;

namespace tenrod {

// What the server said of a failed statement, with the names it gives.
struct PgFailure
{
    QByteArray state; // SQLSTATE
    QString message;
    QString constraint{};
    QString table{};
    QString column{};
};

// Rows of a statement, each value read by the column's server type.
struct PgResult
{
    QStringList columns;
    QList<QVariantList> rows;
    int affected = 0; // rows an INSERT, UPDATE or DELETE changed
};

// The rows of a statement as the server sent them (its text form), read in place: a
// result of a million rows is not copied into values before the first one is used.
class PgRows
{
public:
    PgRows() = default;
    int rowCount() const;
    int columnCount() const;
    QString columnName(int column) const;
    unsigned columnType(int column) const; // pg_type.oid
    unsigned columnTable(int column) const; // pg_class.oid, 0 for an expression
    int columnTableNumber(int column) const; // attnum in that table
    bool isNull(int row, int column) const;
    const char* text(int row, int column) const;
    int length(int row, int column) const;
    int affected() const; // rows an INSERT, UPDATE or DELETE changed

private:
    friend class PgConnection;
    std::shared_ptr<pg_result> m_r;
};

// The server types the values are read by (pg_type.oid).
namespace pgtype {
constexpr unsigned Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                   Float4 = 700, Float8 = 701, Varchar = 1043, Date = 1082, Timestamp = 1114,
                   TimestampTz = 1184, Numeric = 1700;
}

// The server's text of a date or timestamp ("2011-08-21 14:05:00.25", "2011-08-21", or
// with a zone "+00", read as written) as the engine's calendar value.
QDateTime pgTimestamp(const char* text, int length);

class PgConnection
{
public:
    // Asked for the password when the server wants one that neither the address nor
    // ~/.pgpass gives; nullopt when the user declines. Receives the user and the server.
    using PasswordPrompt =
        std::function<std::optional<QString>(const QString& user, const QString& server)>;

    // uri: postgresql://user@host:port/database, the host also as ?host=/socket/folder.
    static std::unique_ptr<PgConnection> open(const QString& uri,
                                              const PasswordPrompt& prompt = {});
    // Creates the database the address names (from the server's maintenance database
    // "postgres"), installs the Jet functions in it and opens it.
    static std::unique_ptr<PgConnection> createDatabase(const QString& uri,
                                                        const PasswordPrompt& prompt = {});
    // The functions and collation the translated statements use, into a database that
    // has none of them.
    void installJetFunctions();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult exec(const QString& sql, const QVariantList& params = {});
    // The same, the rows left in the server's text form.
    PgRows query(const QString& sql, const QVariantList& params = {});
    // The result columns of a statement, without running it (no rows).
    PgRows describe(const QString& sql);
    // "COPY table (columns) FROM STDIN" with rows in the text format, as
    // appendCopyRow() writes them: the fast way in for many rows.
    void copyIn(const QString& copySql, const QByteArray& rows);
    // Appends a row of values (typed as for exec) to the data of copyIn.
    static void appendCopyRow(QByteArray& rows, const QVariantList& values);
    // Trusted text of several statements (no parameters), as a script file holds.
    void execScript(const QString& sql);
    // Trusted statements (no parameters) sent as one message, one round trip where each
    // would take its own: their results in order.
    QList<PgResult> execBatch(const QStringList& statements);
    // Ends the open transaction after a failure, whose error is the one to report: a
    // connection gone has dropped the transaction with it.
    void rollbackQuietly();
    // Reads a failure with what the caller knows (the catalogue) and throws the engine's
    // error for it; when it returns, the connection throws its own reading.
    using FailureReader = std::function<void(const PgFailure& failure)>;
    void setFailureReader(FailureReader reader) { m_failureReader = std::move(reader); }
    // The address without its password, for messages.
    QString displayName() const { return m_display; }
    // A connection setting in effect ("sslmode", "sslrootcert", ...); empty when unset.
    QString setting(const char* keyword) const;
    // The password the login was given (empty when the server asked for none), for a
    // child process that connects as the same user and cannot be asked.
    const QString& password() const { return m_password; }
    // Another connection to the same database with the same login, without asking again.
    std::unique_ptr<PgConnection> sibling() const;
    // A connection to uri with a password already given (empty: none, or ~/.pgpass's);
    // it never asks, so it may be made on any thread.
    static std::unique_ptr<PgConnection> openWithPassword(const QString& uri,
                                                          const QString& password);

    // Runs first and returns its rows, then sends the trusted statements of then (no
    // parameters) without waiting: the server goes on with them, and the next use of the
    // connection waits for them (and throws their failure). Two messages: the server
    // holds a message's rows until all its statements are done.
    PgRows queryThen(const QString& first, const QString& then);
    // Stops what queryThen left running when its work is no longer wanted (a held
    // cursor's rows being stored for a list closed early), without waiting for the
    // server: the next use of the connection waits for it, runs undo when the work ended
    // before the stop reached it, and leaves no transaction open. With nothing left
    // running, runs undo at once.
    void stopPending(const QString& undo);

    // A connection the server dropped (a restart, an administrator ending the session) is
    // made again at its next statement, with the same login; the password prompt is asked
    // only when the server refuses the kept password. A transaction that was open is gone
    // with the session and is never replayed: until abandonLostTransaction() every
    // statement fails.
    bool isLost() const { return m_lost; }
    // Forgets a transaction the loss took; true when there was one.
    bool abandonLostTransaction();
    // Throws the loss when the server dropped the session since the last statement, where
    // what the session kept (a held cursor) cannot be had again by connecting again.
    void requireSession();
    // Told why, when a loss found between statements was mended before any failure said it.
    using ReconnectNotice = std::function<void(const QString& why)>;
    void setReconnectNotice(ReconnectNotice notice) { m_notice = std::move(notice); }

private:
    PgConnection(pg_conn* conn, QString display, QString password);
    [[noreturn]] void fail(PgFailure failure);
    // Before a statement: waits for what queryThen left running, finds a dropped session
    // and makes it again (or throws when a transaction went with it).
    void ready();
    bool sessionLost();
    void reconnect();
    [[noreturn]] void failLost(const QString& why);

    pg_conn* m_conn;
    QString m_display;
    QString m_password; // kept out of messages, and for a sibling connection
    QString m_uri;
    PasswordPrompt m_prompt;
    FailureReader m_failureReader;
    ReconnectNotice m_notice;
    bool m_pending = false;       // queryThen's statements still running
    bool m_stopping = false;      // and asked to stop, by m_canceller
    QByteArray m_stopUndo;
    std::thread m_canceller;
    bool m_inTransaction = false; // as the server said after the last statement
    bool m_lost = false;
    bool m_lostTransaction = false;
    bool m_lossTold = false; // a failure has said it already
    QString m_lostWhy;
};

} // namespace tenrod
