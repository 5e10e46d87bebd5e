// Jet SQL run on a PostgreSQL server: each statement translated into PostgreSQL's SQL
// and its parameters bound by name. The tables and queries the translator reads are
// given by the caller until the server keeps the catalogue itself.
#pragma once

#include "database/engine.h"
#include "database/server/pgconnection.h"

namespace tenrod {

namespace detail {
struct Catalogue;
}

class ServerDatabase
{
public:
    ServerDatabase(std::unique_ptr<PgConnection> connection, const QList<EngineTableSpec>& tables,
                   const QList<std::pair<QString, QString>>& queries = {});
    ~ServerDatabase();

    // The PostgreSQL text of a Jet statement.
    QString translate(const QString& jet) const;
    // Runs a Jet statement; SELECT ... INTO creates its table from the rows.
    PgResult execute(const QString& jet, const EngineParams& params = {});
    PgConnection& connection() { return *m_connection; }

private:
    std::unique_ptr<PgConnection> m_connection;
    std::unique_ptr<detail::Catalogue> m_catalogue;
};

} // namespace tenrod
