// Relations declared as data: SchemaRelations holds one RelationDef per parent-child
// link and builds them into the database file, where the engine enforces them.
//
// Loading declarations (plain values):
//
//     SchemaRelations relations(module);
//     relations.setDAODatabase(&database);
//     relations.Relations().Add({.Attributes = {raAutoDelete, raAutoUpdate},
//                                 .FieldFrom = "FdxReference",
//                                 .FieldTo = "FdxReferencePatient",
//                                 .Name = "TbPatientTbFollowUp",
//                                 .TableFrom = "TbPatient", .TableTo = "TbFollowUp"});
//
// Building: SchemaRelations::BuildRelations() drops every relation of the file and
// creates the declared ones; RelationDef::BuildRelation() builds one. Editing a
// definition afterwards rebuilds nothing: definitions are not edited at run time.
#pragma once

#include "database/database.h"
#include "schema/collection.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tenrod {

class SchemaRelations;

enum class RelationAttribute
{
    AutoDelete = 0x1,
    AutoUpdate = 0x2,
    LeftJoin = 0x4,
    RightJoin = 0x8,
};
using RelationAttributes = QFlags<RelationAttribute>;
Q_DECLARE_OPERATORS_FOR_FLAGS(RelationAttributes)

struct RelationSpec
{
    RelationAttributes Attributes{};
    QString FieldFrom{}; // key column of the parent table
    QString FieldTo{};   // referencing column of the child table
    QString Name{};      // parent table name followed by the child table name
    QString TableFrom{}; // parent table
    QString TableTo{};   // child table
};

class RelationDef : public CollectionItem
{
public:
    explicit RelationDef(const RelationSpec& decl = {}) : m_d(decl) {}

    RelationAttributes Attributes() const { return m_d.Attributes; }
    QString FieldFrom() const { return m_d.FieldFrom; }
    QString FieldTo() const { return m_d.FieldTo; }
    QString Name() const { return m_d.Name; }
    QString TableFrom() const { return m_d.TableFrom; }
    QString TableTo() const { return m_d.TableTo; }
    void setAttributes(RelationAttributes value);
    void setFieldFrom(const QString& value);
    void setFieldTo(const QString& value);
    void setName(const QString& value);
    void setTableFrom(const QString& value);
    void setTableTo(const QString& value);

    QString DisplayName() const override { return m_d.Name; }
    // The engine attribute value of the declared attributes.
    long EngineAttributes() const;
    SchemaRelations* Component() const;

    // Builds the relation; an incomplete definition is skipped silently, an engine
    // refusal is reported ("Unknow.") and not thrown.
    void BuildRelation();

private:
    template <typename V> void assign(V& member, const V& value);
    RelationSpec m_d;
};

class RelationDefs : public Collection<RelationDef>
{
public:
    explicit RelationDefs(SchemaRelations* owner) : m_owner(owner) {}
    SchemaRelations* Owner() const { return m_owner; }
    RelationDef& Add(const RelationSpec& decl = {})
    {
        return Collection<RelationDef>::Add(std::make_unique<RelationDef>(decl));
    }

private:
    SchemaRelations* m_owner;
};

class SchemaRelations : public QObject
{
    Q_OBJECT
public:
    explicit SchemaRelations(QObject* parent = nullptr);
    ~SchemaRelations() override;

    // Cleared when the database component is destroyed.
    Database* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(Database* database) { m_database = database; }
    RelationDefs& Relations() { return m_relations; }
    const RelationDefs& Relations() const { return m_relations; }

    // Drops every relation of the file, then builds the declared ones in order.
    void BuildRelations();

private:
    QPointer<Database> m_database;
    RelationDefs m_relations{this};
};

} // namespace tenrod
