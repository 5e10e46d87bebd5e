// Stored queries declared as data: TRxDAOQueryDefs holds TRxQueryDef items (name,
// grouping level, SQL lines) and writes them into the database file.
//
// Loading declarations (plain values):
//
//     TRxDAOQueryDefs queries(module);
//     queries.setDAODatabase(&database);
//     queries.QueryDefs().Add({.Level = 0, .Name = "TbDrug",
//                              .SQL = {"SELECT FdxReference, ...", "FROM TbReference"}});
//
// Building: TRxDAOQueryDefs::BuildQueryDefs() replaces every stored query of the
// file by the declared ones; TRxQueryDef::BuildQueryDef() writes one. Editing a
// definition afterwards writes nothing: definitions are not edited at run time.
#pragma once

#include "database/rxdaodatabase.h"
#include "schema/collection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TRxDAOQueryDefs;

struct TRxQueryDefDecl
{
    int Level = 0; // grouping number, part of the stored name when not 0
    QString Name{};
    QStringList SQL{}; // engine dialect, may start with "PARAMETERS "
};

class TRxQueryDef : public TRxCollectionItem
{
public:
    explicit TRxQueryDef(const TRxQueryDefDecl& decl = {}) : m_d(decl) {}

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
    TRxDAOQueryDefs* Component() const;

    // Replaces the stored query of the same name; an engine refusal is reported
    // ("Unknow.") and not thrown.
    void BuildQueryDef();

private:
    TRxQueryDefDecl m_d;
};

class TRxQueryDefs : public TRxCollection<TRxQueryDef>
{
public:
    explicit TRxQueryDefs(TRxDAOQueryDefs* owner) : m_owner(owner) {}
    TRxDAOQueryDefs* Owner() const { return m_owner; }
    TRxQueryDef& Add(const TRxQueryDefDecl& decl = {})
    {
        return TRxCollection<TRxQueryDef>::Add(std::make_unique<TRxQueryDef>(decl));
    }

private:
    TRxDAOQueryDefs* m_owner;
};

class TRxDAOQueryDefs : public QObject
{
    Q_OBJECT
public:
    explicit TRxDAOQueryDefs(QObject* parent = nullptr);
    ~TRxDAOQueryDefs() override;

    // Cleared when the database component is destroyed.
    TRxDAODatabase* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(TRxDAODatabase* database) { m_database = database; }
    TRxQueryDefs& QueryDefs() { return m_queryDefs; }
    const TRxQueryDefs& QueryDefs() const { return m_queryDefs; }

    // Deletes every stored query of the file, then writes the declared ones.
    void BuildQueryDefs();

private:
    QPointer<TRxDAODatabase> m_database;
    TRxQueryDefs m_queryDefs{this};
};
