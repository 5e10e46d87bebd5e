// Jet SQL run on a PostgreSQL server: each statement translated into PostgreSQL's SQL
// and its parameters bound by name. A server database keeps the engine's catalogue in
// tables of the same names as a file's (MSysTables, MSysFields, ...), read when it opens;
// a failure the schema's rules cause reads as the file's would (code and text).
//
//     auto db = ServerDatabase::createSchema(PgConnection::createDatabase(uri), schemaOf(*file));
//     db->execute("INSERT INTO TbPatient (FdsId) VALUES (:id)", {{"id", "P-001"}});
//     db = ServerDatabase::open(PgConnection::open(uri));   // the catalogue read back
#pragma once

#include "database/engine.h"
#include "database/server/pgconnection.h"
#include "database/server/serverschema.h"
#include "database/trail.h"

#include <QDateTime>
#include <QHash>

#include <optional>

namespace tenrod {

namespace detail {
struct Catalogue;
}

class ServerDatabase
{
public:
    ~ServerDatabase();

    // Builds the schema with its catalogue in the connection's database, which holds the
    // Jet functions and no table yet, in one transaction: all of it is made, or nothing.
    static std::unique_ptr<ServerDatabase> createSchema(std::unique_ptr<PgConnection> connection,
                                                        const ServerSchema& schema);
    // The same inside the caller's open transaction, which commits or drops it with its
    // own work.
    static void buildSchema(PgConnection& connection, const ServerSchema& schema);
    // A server database with its catalogue; dao::errNotADatabase when it has none.
    static std::unique_ptr<ServerDatabase> open(std::unique_ptr<PgConnection> connection);

    // The catalogue as the database was opened with it.
    const ServerSchema& schema() const { return m_schema; }
    // The PostgreSQL text of a Jet statement.
    QString translate(const QString& jet) const;
    // Runs a Jet statement; SELECT ... INTO creates its table from the rows.
    PgResult execute(const QString& jet, const EngineParams& params = {});
    PgConnection& connection() { return *m_connection; }
    const detail::Catalogue& catalogue() const { return *m_catalogue; }
    // The table and column a result's column comes from, by the server's numbers for them
    // (PQftable, PQftablecol), as the database was opened; empty for an expression.
    std::pair<QString, QString> columnName(unsigned table, int number) const
    {
        return m_columnNames.value((quint64(table) << 16) | quint64(number));
    }

    // The user properties of the database (table and field empty) or of one field, read
    // afresh: another workstation may have written them.
    QList<EngineProperty> properties(const QString& table, const QString& field);
    // Adds the property (add) or writes the value of the existing one.
    void writeProperty(const QString& table, const QString& field, const EngineProperty& p,
                       bool add);
    void removeProperty(const QString& table, const QString& field, const QString& name);

    // The stamp of a row named by recordText; lockForUpdate holds it until the transaction
    // ends, so that two saves of the same row follow one another.
    std::optional<RowStamp> rowStamp(const QString& table, const QString& record,
                                     bool lockForUpdate = false);
    // Records that a save of the row was refused (another user had changed it).
    void noteRefusal(const QString& table, const QString& record, const QString& detail);
    // Whether this user may read the audit trail (its creator, tenrod_auditor's members).
    bool canReadAudit();
    // Newest first.
    QList<AuditEntry> auditEntries(const AuditFilter& filter);
    // A row's primary key values as the stamps and the audit name it.
    static QString recordText(const QVariantList& keyValues);

    // The generation of the server-side code (triggers, the audit's functions, grants) this
    // build writes; a database whose code is older is brought forward by upgradeInPlace.
    // 3: the auditors read the row stamps, which copies carry with the trail.
    static constexpr int kCodeGeneration = 3;
    int codeGeneration();
    // Whether this login may change the database's tables: it owns them, or is a member of
    // the role that does.
    bool mayChangeSchema();
    // Brings the database to target's catalogue (what serverSchemaChanges finds it adds)
    // and to this build's code, with the database property version, in one transaction:
    // all of it or nothing. Throws tenrod::Error naming what only a copy through a file can
    // change. The catalogue of this object stays the one it was opened with: reopen.
    void upgradeInPlace(const ServerSchema& target, const EngineProperty& version);

private:
    ServerDatabase(std::unique_ptr<PgConnection> connection, ServerSchema schema);
    QString auditTable();
    // Throws the engine's error for a failure of the schema's rules.
    void readFailure(const PgFailure& failure) const;

    std::unique_ptr<PgConnection> m_connection;
    ServerSchema m_schema;
    std::unique_ptr<detail::Catalogue> m_catalogue;
    QString m_auditTable;
    QHash<quint64, std::pair<QString, QString>> m_columnNames;
};

} // namespace tenrod
