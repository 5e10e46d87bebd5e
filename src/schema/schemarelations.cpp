// Relation definitions and their building into the database file.
#include "schema/schemarelations.h"

#include "schema/engineaccess.h"

namespace tenrod {

// Shared by every setter: assigns and calls Changed() only when the value differs.
template <typename V> void RelationDef::assign(V& member, const V& value)
{
    if (member == value)
        return;
    member = value;
    Changed();
}

void RelationDef::setAttributes(RelationAttributes value)
{
    assign(m_d.Attributes, value);
}
void RelationDef::setFieldFrom(const QString& value)
{
    assign(m_d.FieldFrom, value);
}
void RelationDef::setFieldTo(const QString& value)
{
    assign(m_d.FieldTo, value);
}
void RelationDef::setName(const QString& value)
{
    assign(m_d.Name, value);
}
void RelationDef::setTableFrom(const QString& value)
{
    assign(m_d.TableFrom, value);
}
void RelationDef::setTableTo(const QString& value)
{
    assign(m_d.TableTo, value);
}

long RelationDef::EngineAttributes() const
{
    using namespace dao;
    // Each declared flag adds its engine constant. AutoDelete with AutoUpdate gives
    // dbRelationUpdateCascade | dbRelationDeleteCascade, and no flags gives 0.
    long attributes = 0;
    if (m_d.Attributes.testFlag(RelationAttribute::AutoUpdate))
        attributes |= dbRelationUpdateCascade;
    if (m_d.Attributes.testFlag(RelationAttribute::AutoDelete))
        attributes |= dbRelationDeleteCascade;
    if (m_d.Attributes.testFlag(RelationAttribute::LeftJoin))
        attributes |= dbRelationLeft;
    if (m_d.Attributes.testFlag(RelationAttribute::RightJoin))
        attributes |= dbRelationRight;
    return attributes;
}

SchemaRelations* RelationDef::Component() const
{
    auto* relations = dynamic_cast<RelationDefs*>(collection());
    return relations ? relations->Owner() : nullptr;
}

SchemaRelations::SchemaRelations(QObject* parent) : QObject(parent) {}

SchemaRelations::~SchemaRelations() = default;

// --- Building ---------------------------------------------------------------

void RelationDef::BuildRelation()
{
    // A definition missing any of its five names is skipped without a report.
    if (m_d.Name.isEmpty() || m_d.TableFrom.isEmpty() || m_d.TableTo.isEmpty() ||
        m_d.FieldFrom.isEmpty() || m_d.FieldTo.isEmpty())
        return;
    SchemaRelations* component = Component();
    Database* database = component ? component->DAODatabase() : nullptr;
    if (!database)
        return;
    ConnectionState state(database);
    EngineDatabase* engine = schema::openEngine(database);
    if (!engine)
        return;
    try {
        // A relation of the same name is deleted first, so a rebuild replaces it.
        if (FindEngineRelation(engine, m_d.Name))
            engine->deleteRelation(m_d.Name);
        // Only the parent table and its key column are looked up here; a missing child table or
        // FieldTo is left to createRelation, whose refusal is reported below.
        auto table = FindEngineTableDef(engine, m_d.TableFrom);
        if (!table)
            schema::throwItemNotFound(m_d.TableFrom, QStringLiteral("DAO.TableDefs"));
        if (!FindEngineField(*table, m_d.FieldFrom))
            schema::throwItemNotFound(m_d.FieldFrom, QStringLiteral("DAO.Fields"));
        // Exactly one column pair: FieldFrom of TableFrom matched to FieldTo of TableTo.
        engine->createRelation({.name = m_d.Name,
                                .table = m_d.TableFrom,
                                .foreignTable = m_d.TableTo,
                                .attributes = EngineAttributes(),
                                .fields = {{.name = m_d.FieldFrom, .foreignName = m_d.FieldTo}}});
    } catch (const EngineError& e) {
        // Reported with the "Unknow." prefix; nothing is rethrown to BuildRelations.
        ReportEngineError(QStringLiteral("Unknow."), e);
    }
}

void SchemaRelations::BuildRelations()
{
    if (!DAODatabase())
        return;
    ConnectionState state(DAODatabase());
    EngineDatabase* engine = schema::openEngine(DAODatabase());
    if (!engine)
        return;
    UpdateGuard update(m_relations);
    engine->transaction([&] {
        // Every relation of the file is dropped first, so relations that are no longer declared do
        // not survive the build.
        DAODatabase()->DropAllRelations();
        // Built in collection order; each relation reports its own engine errors and the loop goes
        // on.
        for (RelationDef& relation : m_relations)
            relation.BuildRelation();
    });
}

} // namespace tenrod
