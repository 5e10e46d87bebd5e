#include "database/server/serverdatabase.h"

#include "database/engine_p.h"

namespace tenrod {

ServerDatabase::ServerDatabase(std::unique_ptr<PgConnection> connection,
                               const QList<EngineTableSpec>& tables,
                               const QList<std::pair<QString, QString>>& queries)
    : m_connection(std::move(connection)), m_catalogue(std::make_unique<detail::Catalogue>())
{
    for (const EngineTableSpec& t : tables)
        m_catalogue->tables.append({t.name, t.attributes, t.fields, t.indexes});
    m_catalogue->queries = queries;
}

ServerDatabase::~ServerDatabase() = default;

QString ServerDatabase::translate(const QString& jet) const
{
    const detail::Translation tr = detail::translateJet(jet, *m_catalogue, detail::SqlDialect::Postgres);
    if (!tr.intoTable.isEmpty())
        return QStringLiteral("CREATE TABLE %1 AS %2").arg(detail::quoteId(tr.intoTable), tr.sql);
    return tr.sql;
}

PgResult ServerDatabase::execute(const QString& jet, const EngineParams& params)
{
    const detail::Translation tr = detail::translateJet(jet, *m_catalogue, detail::SqlDialect::Postgres);
    QVariantList values;
    QStringList missing;
    for (const QString& name : tr.positional) {
        const auto given = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            return p.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (given == params.end())
            missing.append(name);
        else
            values.append(given->second);
    }
    if (!missing.isEmpty())
        throw EngineError(dao::errTooFewParameters,
                          QStringLiteral("Too few parameters. Expected %1 (%2).")
                              .arg(missing.size())
                              .arg(missing.join(QStringLiteral(", "))));
    if (!tr.intoTable.isEmpty())
        return m_connection->exec(
            QStringLiteral("CREATE TABLE %1 AS %2").arg(detail::quoteId(tr.intoTable), tr.sql), values);
    return m_connection->exec(tr.sql, values);
}

} // namespace tenrod
