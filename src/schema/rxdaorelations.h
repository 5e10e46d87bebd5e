// Relations declared as data: TRxDAORelations holds one TRxRelation per parent-child
// link and builds them into the database file, where the engine enforces them.
//
// Loading declarations (plain values):
//
//     TRxDAORelations relations(module);
//     relations.setDAODatabase(&database);
//     relations.Relations().Add({.Attributes = {raAutoDelete, raAutoUpdate},
//                                 .FieldFrom = "FdxReference",
//                                 .FieldTo = "FdxReferencePatient",
//                                 .Name = "TbPatientTbFollowUp",
//                                 .TableFrom = "TbPatient", .TableTo = "TbFollowUp"});
//
// Building: TRxDAORelations::BuildRelations() drops every relation of the file and
// creates the declared ones; TRxRelation::BuildRelation() builds one. Editing a
// definition afterwards rebuilds nothing: definitions are not edited at run time.
#pragma once

#include "database/rxdaodatabase.h"
#include "schema/collection.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>

class TRxDAORelations;

enum TRxDefRelationAttribute
{
    raAutoDelete = 0x1,
    raAutoUpdate = 0x2,
    raLeftJoin = 0x4,
    raRightJoin = 0x8,
};
using TRxDefRelationAttributes = QFlags<TRxDefRelationAttribute>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TRxDefRelationAttributes)

struct TRxRelationDecl
{
    TRxDefRelationAttributes Attributes{};
    QString FieldFrom{}; // key column of the parent table
    QString FieldTo{};   // referencing column of the child table
    QString Name{};      // parent table name followed by the child table name
    QString TableFrom{}; // parent table
    QString TableTo{};   // child table
};

class TRxRelation : public TRxCollectionItem
{
public:
    explicit TRxRelation(const TRxRelationDecl& decl = {}) : m_d(decl) {}

    TRxDefRelationAttributes Attributes() const { return m_d.Attributes; }
    QString FieldFrom() const { return m_d.FieldFrom; }
    QString FieldTo() const { return m_d.FieldTo; }
    QString Name() const { return m_d.Name; }
    QString TableFrom() const { return m_d.TableFrom; }
    QString TableTo() const { return m_d.TableTo; }
    void setAttributes(TRxDefRelationAttributes value);
    void setFieldFrom(const QString& value);
    void setFieldTo(const QString& value);
    void setName(const QString& value);
    void setTableFrom(const QString& value);
    void setTableTo(const QString& value);

    QString DisplayName() const override { return m_d.Name; }
    // The engine attribute value of the declared attributes.
    long EngineAttributes() const;
    TRxDAORelations* Component() const;

    // Builds the relation; an incomplete definition is skipped silently, an engine
    // refusal is reported ("Unknow.") and not thrown.
    void BuildRelation();

private:
    template <typename V> void assign(V& member, const V& value);
    TRxRelationDecl m_d;
};

class TRxRelations : public TRxCollection<TRxRelation>
{
public:
    explicit TRxRelations(TRxDAORelations* owner) : m_owner(owner) {}
    TRxDAORelations* Owner() const { return m_owner; }
    TRxRelation& Add(const TRxRelationDecl& decl = {})
    {
        return TRxCollection<TRxRelation>::Add(std::make_unique<TRxRelation>(decl));
    }

private:
    TRxDAORelations* m_owner;
};

class TRxDAORelations : public QObject
{
    Q_OBJECT
public:
    explicit TRxDAORelations(QObject* parent = nullptr);
    ~TRxDAORelations() override;

    // Cleared when the database component is destroyed.
    TRxDAODatabase* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(TRxDAODatabase* database) { m_database = database; }
    TRxRelations& Relations() { return m_relations; }
    const TRxRelations& Relations() const { return m_relations; }

    // Drops every relation of the file, then builds the declared ones in order.
    void BuildRelations();

private:
    QPointer<TRxDAODatabase> m_database;
    TRxRelations m_relations{this};
};
