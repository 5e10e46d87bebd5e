// Stored queries declared as data: SchemaQueries holds QueryDef items (name,
// grouping level, SQL lines) and writes them into the database file.
//
// Loading declarations (plain values):
//
//     SchemaQueries queries(module);
//     queries.setDAODatabase(&database);
//     queries.queryDefs().Add({.Level = 0, .Name = "TbDrug",
//                              .SQL = {"SELECT FdxReference, ...", "FROM TbReference"}});
//
// Building: SchemaQueries::BuildQueryDefs() replaces every stored query of the
// file by the declared ones; QueryDef::BuildQueryDef() writes one. Editing a
// definition afterwards writes nothing: definitions are not edited at run time.
#pragma once

#include "database/database.h"
#include "schema/collection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace tenrod {

class SchemaQueries;

struct QueryDefSpec
{
    int Level = 0; // grouping number, part of the stored name when not 0
    QString Name{};
    QStringList SQL{}; // engine dialect, may start with "PARAMETERS "
};

class QueryDef : public CollectionItem
{
public:
    explicit QueryDef(const QueryDefSpec& decl = {}) : m_d(decl) {}

    int Level() const { return m_d.Level; }
    QString Name() const { return m_d.Name; }
    const QStringList& SQL() const { return m_d.SQL; }
    void setLevel(int value);
    void setName(const QString& value);
    void setSQL(const QStringList& value);

    // Name when Level is 0, else "Qr <Level> : <Name>".
    QString StoredName() const;
    QString DisplayName() const override { return StoredName(); }
    // The lines joined by line breaks, each tab replaced by four blanks.
    QString StoredSQL() const;
    SchemaQueries* Component() const;

    // Replaces the stored query of the same name; an engine refusal is reported
    // ("Unknow.") and not thrown.
    void BuildQueryDef();

private:
    QueryDefSpec m_d;
};

class QueryDefs : public Collection<QueryDef>
{
public:
    explicit QueryDefs(SchemaQueries* owner) : m_owner(owner) {}
    SchemaQueries* Owner() const { return m_owner; }
    QueryDef& Add(const QueryDefSpec& decl = {})
    {
        return Collection<QueryDef>::Add(std::make_unique<QueryDef>(decl));
    }

private:
    SchemaQueries* m_owner;
};

class SchemaQueries : public QObject
{
    Q_OBJECT
public:
    explicit SchemaQueries(QObject* parent = nullptr);
    ~SchemaQueries() override;

    // Cleared when the database component is destroyed.
    Database* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(Database* database) { m_database = database; }
    QueryDefs& queryDefs() { return m_queryDefs; }
    const QueryDefs& queryDefs() const { return m_queryDefs; }

    // Deletes every stored query of the file, then writes the declared ones.
    void BuildQueryDefs();

private:
    QPointer<Database> m_database;
    QueryDefs m_queryDefs{this};
};

} // namespace tenrod
