// Relation definitions and their building into the database file.
#include "schema/rxdaorelations.h"

#include "schema/engineaccess.h"

// The member is stored and Changed is called only when the value differs, so setting an equal
// value reports nothing.
template <typename V> void TRxRelation::assign(V& member, const V& value)
{
    if (member == value)
        return;
    member = value;
    Changed();
}

void TRxRelation::setAttributes(TRxDefRelationAttributes value)
{
    assign(m_d.Attributes, value);
}
void TRxRelation::setFieldFrom(const QString& value)
{
    assign(m_d.FieldFrom, value);
}
void TRxRelation::setFieldTo(const QString& value)
{
    assign(m_d.FieldTo, value);
}
void TRxRelation::setName(const QString& value)
{
    assign(m_d.Name, value);
}
void TRxRelation::setTableFrom(const QString& value)
{
    assign(m_d.TableFrom, value);
}
void TRxRelation::setTableTo(const QString& value)
{
    assign(m_d.TableTo, value);
}

// Each declared flag maps to one engine flag. For example, {raAutoDelete, raAutoUpdate} gives
// dbRelationUpdateCascade | dbRelationDeleteCascade, and no flags give 0.
long TRxRelation::EngineAttributes() const
{
    using namespace tenrod::dao;
    long attributes = 0;
    if (m_d.Attributes.testFlag(raAutoUpdate))
        attributes |= dbRelationUpdateCascade;
    if (m_d.Attributes.testFlag(raAutoDelete))
        attributes |= dbRelationDeleteCascade;
    if (m_d.Attributes.testFlag(raLeftJoin))
        attributes |= dbRelationLeft;
    if (m_d.Attributes.testFlag(raRightJoin))
        attributes |= dbRelationRight;
    return attributes;
}

TRxDAORelations* TRxRelation::Component() const
{
    // Outside a TRxRelations collection this is null, and BuildRelation then does nothing.
    auto* relations = dynamic_cast<TRxRelations*>(Collection());
    return relations ? relations->Owner() : nullptr;
}

TRxDAORelations::TRxDAORelations(QObject* parent) : QObject(parent) {}

TRxDAORelations::~TRxDAORelations() = default;

// --- Building ---------------------------------------------------------------

void TRxRelation::BuildRelation()
{
    // All five names must be non-empty. Otherwise nothing is touched, not even a relation of that
    // name already in the file.
    if (m_d.Name.isEmpty() || m_d.TableFrom.isEmpty() || m_d.TableTo.isEmpty() ||
        m_d.FieldFrom.isEmpty() || m_d.FieldTo.isEmpty())
        return;
    TRxDAORelations* component = Component();
    TRxDAODatabase* database = component ? component->DAODatabase() : nullptr;
    if (!database)
        return;
    TRxConnectionState state(database);
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(database);
    if (!engine)
        return;
    try {
        // A relation of the same name is dropped first, so a rebuild replaces it.
        if (FindEngineRelation(engine, m_d.Name))
            engine->deleteRelation(m_d.Name);
        // Only the parent table and its key column are checked here. A missing one raises the
        // item-not-found error, which the catch below reports. The child table and FieldTo are
        // left for createRelation to check.
        auto table = FindEngineTableDef(engine, m_d.TableFrom);
        if (!table)
            tenrod::schema::throwItemNotFound(m_d.TableFrom, QStringLiteral("DAO.TableDefs"));
        if (!FindEngineField(*table, m_d.FieldFrom))
            tenrod::schema::throwItemNotFound(m_d.FieldFrom, QStringLiteral("DAO.Fields"));
        // The relation has exactly one column pair: FieldFrom of TableFrom matched to FieldTo of
        // TableTo.
        engine->createRelation({.name = m_d.Name,
                                .table = m_d.TableFrom,
                                .foreignTable = m_d.TableTo,
                                .attributes = EngineAttributes(),
                                .fields = {{.name = m_d.FieldFrom, .foreignName = m_d.FieldTo}}});
    } catch (const tenrod::EngineError& e) {
        ReportEngineError(QStringLiteral("Unknow."), e);
    }
}

void TRxDAORelations::BuildRelations()
{
    if (!DAODatabase())
        return;
    TRxConnectionState state(DAODatabase());
    // The engine is opened here only to check that it is reachable; each BuildRelation opens it
    // again for itself.
    if (!tenrod::schema::openEngine(DAODatabase()))
        return;
    TRxUpdateGuard update(m_relations);
    // The file's relations are dropped through the database component. The declared ones are then
    // built in collection order, and a skipped or refused one leaves no relation of that name.
    DAODatabase()->DropAllRelations();
    for (TRxRelation& relation : m_relations)
        relation.BuildRelation();
}
