// Stored query definitions and their writing into the database file.
#include "schema/rxdaoquerydefs.h"

#include "schema/engineaccess.h"

void TRxQueryDef::setLevel(int value)
{
    if (m_d.Level != value) {
        m_d.Level = value;
        Changed();
    }
}

void TRxQueryDef::setName(const QString& value)
{
    if (m_d.Name != value) {
        m_d.Name = value;
        Changed();
    }
}

void TRxQueryDef::setSQL(const QStringList& value)
{
    if (m_d.SQL != value) {
        m_d.SQL = value;
        Changed();
    }
}

// Example: Level 2 with Name "TbDrug" gives "Qr 2 : TbDrug", while Level 0 gives "TbDrug"
// unchanged.
QString TRxQueryDef::StoredName() const
{
    if (m_d.Level == 0)
        return m_d.Name;
    return QStringLiteral("Qr ") + QString::number(m_d.Level) + QStringLiteral(" : ") + m_d.Name;
}

QString TRxQueryDef::StoredSQL() const
{
    // The lines are joined by a single line break with none after the last one, so an empty SQL
    // list gives an empty text.
    QString text = m_d.SQL.join(u'\n');
    text.replace(u'\t', QStringLiteral("    "));
    return text;
}

TRxDAOQueryDefs* TRxQueryDef::Component() const
{
    // Outside a TRxQueryDefs collection this is null, and BuildQueryDef then does nothing.
    auto* queryDefs = dynamic_cast<TRxQueryDefs*>(Collection());
    return queryDefs ? queryDefs->Owner() : nullptr;
}

TRxDAOQueryDefs::TRxDAOQueryDefs(QObject* parent) : QObject(parent) {}

TRxDAOQueryDefs::~TRxDAOQueryDefs() = default;

// --- Building ---------------------------------------------------------------

void TRxQueryDef::BuildQueryDef()
{
    TRxDAOQueryDefs* component = Component();
    TRxDAODatabase* database = component ? component->DAODatabase() : nullptr;
    if (!database)
        return;
    TRxConnectionState state(database);
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(database);
    if (!engine)
        return;
    const QString name = StoredName();
    try {
        // Deleting a query of the same stored name first lets a rebuild replace it in the file.
        if (FindEngineQueryDef(engine, name))
            engine->deleteQueryDef(name);
        engine->createQueryDef(name, StoredSQL());
    } catch (const tenrod::EngineError& e) {
        ReportEngineError(QStringLiteral("Unknow."), e);
    }
}

void TRxDAOQueryDefs::BuildQueryDefs()
{
    if (!DAODatabase())
        return;
    TRxConnectionState state(DAODatabase());
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(DAODatabase());
    if (!engine)
        return;
    // The collection stays in update mode until this guard leaves scope at the end of the method.
    TRxUpdateGuard update(m_queryDefs);
    const QList<tenrod::EngineQueryDef> stored = engine->queryDefs();
    // The stored list is a copy taken before any deletion, walked from its last entry. Unlike
    // those in BuildQueryDef, engine errors here are not caught.
    for (auto it = stored.crbegin(); it != stored.crend(); ++it)
        engine->deleteQueryDef(it->name());
    for (TRxQueryDef& query : m_queryDefs)
        query.BuildQueryDef();
}
