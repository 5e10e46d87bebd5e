// Stored query definitions and their writing into the database file.
#include "schema/schemaqueries.h"

#include "schema/engineaccess.h"

namespace tenrod {

void QueryDef::setLevel(int value)
{
    // Each setter assigns and calls Changed() only when the value differs, so setting an equal
    // value notifies nothing.
    if (m_d.Level != value) {
        m_d.Level = value;
        Changed();
    }
}

void QueryDef::setName(const QString& value)
{
    if (m_d.Name != value) {
        m_d.Name = value;
        Changed();
    }
}

void QueryDef::setSQL(const QStringList& value)
{
    if (m_d.SQL != value) {
        m_d.SQL = value;
        Changed();
    }
}

QString QueryDef::StoredName() const
{
    if (m_d.Level == 0)
        return m_d.Name;
    // A nonzero level prefixes the name: Level 2 with Name "TbDrug" gives "Qr 2 : TbDrug", while
    // Level 0 gives just "TbDrug".
    return QStringLiteral("Qr ") + QString::number(m_d.Level) + QStringLiteral(" : ") + m_d.Name;
}

QString QueryDef::StoredSQL() const
{
    QString text = m_d.SQL.join(u'\n');
    // Example: the lines {"SELECT *", "\tFROM T"} become "SELECT *\n    FROM T".
    text.replace(u'\t', QStringLiteral("    "));
    return text;
}

SchemaQueries* QueryDef::Component() const
{
    // Null when the item is not held in a QueryDefs, which makes BuildQueryDef return without
    // writing anything.
    auto* queryDefs = dynamic_cast<QueryDefs*>(collection());
    return queryDefs ? queryDefs->Owner() : nullptr;
}

SchemaQueries::SchemaQueries(QObject* parent) : QObject(parent) {}

SchemaQueries::~SchemaQueries() = default;

// --- Building ---------------------------------------------------------------

void QueryDef::BuildQueryDef()
{
    SchemaQueries* component = Component();
    Database* database = component ? component->DAODatabase() : nullptr;
    if (!database)
        return;
    ConnectionState state(database);
    EngineDatabase* engine = schema::openEngine(database);
    if (!engine)
        return;
    const QString name = StoredName();
    try {
        // An existing query with the stored name is deleted first, so the new one replaces it.
        if (FindEngineQueryDef(engine, name))
            engine->deleteQueryDef(name);
        engine->createQueryDef(name, StoredSQL());
    } catch (const EngineError& e) {
        ReportEngineError(QStringLiteral("Unknow."), e);
    }
}

void SchemaQueries::BuildQueryDefs()
{
    if (!DAODatabase())
        return;
    ConnectionState state(DAODatabase());
    EngineDatabase* engine = schema::openEngine(DAODatabase());
    if (!engine)
        return;
    UpdateGuard update(m_queryDefs);
    engine->transaction([&] {
        const QList<EngineQueryDef> stored = engine->queryDefs();
        // The list is a copy read before any deletion, and it is walked from last to first.
        for (auto it = stored.crbegin(); it != stored.crend(); ++it)
            engine->deleteQueryDef(it->name());
        // Each build catches and reports its own engine errors, so one refused query does not stop
        // the rest.
        for (QueryDef& query : m_queryDefs)
            query.BuildQueryDef();
    });
}

} // namespace tenrod
