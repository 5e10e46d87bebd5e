// Table definitions declared as data, and the operations that build them into the
// database file: TRxDAOTableDefs holds TRxTableDef items, each with its TRxField
// column definitions and TRxIndex index definitions.
//
// Loading declarations (plain values, no reaction runs while loading):
//
//     TRxDAOTableDefs defs(module);
//     defs.BeginLoading();
//     defs.setDAODatabase(&database);
//     defs.setDAODomains(&domains);
//     defs.TableDefs().Add({.Alias = "Babies", .AliasDBase = "BB",
//                           .Fields = {{.FieldName = "FdxReference", ...}, ...},
//                           .Indexes = {{.Fields = "FdxReference", .Name = "IdxPrimary",
//                                        .Options = {ixPrimary, ixUnique}}},
//                           .Name = "TbBabies"});
//     defs.Loaded();   // completes every field definition from its domain
//
// Items can also be added one by one: TRxTableDefs::Add(decl), TRxFields::Add(decl),
// TRxIndexes::Add(decl). The declaration structs list the properties in the same
// order as the classes, so designated initialisers follow that order.
//
// Building: TRxDAOTableDefs::BuildTables() for a new file; TRxTableDef::BuildTable()
// for one table (it drops the existing table with its rows and relations).
#pragma once

#include "database/rxdaodatabase.h"
#include "schema/collection.h"
#include "schema/domainclient.h"
#include "schema/fieldtype.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TRxDAODomains;
class TRxDAOTableDefs;
class TRxTableDef;

// Properties of a column definition, in declaration order.
struct TRxFieldDecl
{
    QString DefaultValue{};   // engine default expression ("Now()", "99", "Oui")
    QString Description{};    // stored as the column property "Description"
    QString DisplayLabel{};   // caption, stored as "DisplayLabel"
    QString FieldName{};      // column name
    QString FieldNameDBase{}; // short dBase name (7 characters at most once assigned)
    TFieldType FieldType = ftUnknown;
    QString FormatDisplay{};
    QString FormatEdit{};
    double Max = 0;
    double Min = 0;
    QString NameDomain{}; // the domain the definition is completed from
    int Precision = 0;
    int Reference = 0; // position of the coded domain among the numeric domains
    TRxReferenceType ReferenceType = rtValue;
    bool Required = false;
    int Size = 0;
    QString ValidationRule{};
    QString ValidationText{};
};

// A column definition of a table (not a dataset field).
class TRxField : public TRxCollectionItem
{
public:
    explicit TRxField(const TRxFieldDecl& decl = {});

    QString DefaultValue() const { return m_d.DefaultValue; }
    QString Description() const { return m_d.Description; }
    QString DisplayLabel() const { return m_d.DisplayLabel; }
    QString FieldName() const { return m_d.FieldName; }
    QString FieldNameDBase() const { return m_d.FieldNameDBase; }
    TFieldType FieldType() const { return m_d.FieldType; }
    QString FormatDisplay() const { return m_d.FormatDisplay; }
    QString FormatEdit() const { return m_d.FormatEdit; }
    double Max() const { return m_d.Max; }
    double Min() const { return m_d.Min; }
    QString NameDomain() const { return m_d.NameDomain; }
    int Precision() const { return m_d.Precision; }
    int Reference() const { return m_d.Reference; }
    TRxReferenceType ReferenceType() const { return m_d.ReferenceType; }
    bool Required() const { return m_d.Required; }
    int Size() const { return m_d.Size; }
    QString ValidationRule() const { return m_d.ValidationRule; }
    QString ValidationText() const { return m_d.ValidationText; }

    void setDefaultValue(const QString& value);
    void setDescription(const QString& value);
    void setDisplayLabel(const QString& value);
    void setFieldName(const QString& value);
    // Trimmed, upper-cased and cut to its first 7 characters.
    void setFieldNameDBase(const QString& value);
    void setFieldType(TFieldType value);
    void setFormatDisplay(const QString& value);
    void setFormatEdit(const QString& value);
    void setMax(double value);
    void setMin(double value);
    void setNameDomain(const QString& value);
    void setPrecision(int value);
    void setReference(int value);
    void setReferenceType(TRxReferenceType value);
    void setRequired(bool value);
    void setSize(int value);
    void setValidationRule(const QString& value);
    void setValidationText(const QString& value);

    // FieldName, two blanks, and the upper-cased domain name in parentheses.
    QString DisplayName() const override;
    // The table definition the field belongs to, if any.
    TRxTableDef* TableDef() const;

    // Drops the engine column of the same name, if any, and creates it with its
    // properties. Engine errors are reported ("Unknow.") and not thrown.
    void BuildField();

private:
    friend class TRxDAODomains; // completion stores values as produced
    template <typename V> void assign(V& member, const V& value);
    TRxFieldDecl m_d;
};

class TRxFields : public TRxCollection<TRxField>
{
public:
    explicit TRxFields(TRxTableDef* owner) : m_owner(owner) {}
    TRxTableDef* Owner() const { return m_owner; }

    TRxField& Add(const TRxFieldDecl& decl = {});
    // Builds every column definition in order, in update mode.
    void BuildFields();

protected:
    void Update(TRxCollectionItem* item) override;

private:
    TRxTableDef* m_owner;
};

enum TRxIndexOption
{
    ixPrimary = 0x1,
    ixUnique = 0x2
};
using TRxIndexOptions = QFlags<TRxIndexOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TRxIndexOptions)

struct TRxIndexDecl
{
    QString Fields{}; // column names separated by ";"
    QString Name{};
    TRxIndexOptions Options{};
};

class TRxIndex : public TRxCollectionItem
{
public:
    explicit TRxIndex(const TRxIndexDecl& decl = {});

    QString Fields() const { return m_d.Fields; }
    QString Name() const { return m_d.Name; }
    TRxIndexOptions Options() const { return m_d.Options; }
    void setFields(const QString& value);
    void setName(const QString& value);
    void setOptions(TRxIndexOptions value);

    // The column names of Fields, trimmed, up to the first empty one.
    QStringList FieldNames() const;
    // Name without a leading "Idx"; the class name when that is empty.
    QString DisplayName() const override;
    TRxTableDef* TableDef() const;

    // Creates the engine index. Engine errors are reported (SCreateIndex ...
    // SFailed) and not thrown.
    void BuildIndex();

private:
    TRxIndexDecl m_d;
};

class TRxIndexes : public TRxCollection<TRxIndex>
{
public:
    explicit TRxIndexes(TRxTableDef* owner) : m_owner(owner) {}
    TRxTableDef* Owner() const { return m_owner; }

    TRxIndex& Add(const TRxIndexDecl& decl = {});
    // Builds every index definition in order, in update mode.
    void BuildIndexes();

private:
    TRxTableDef* m_owner;
};

struct TRxTableDefDecl
{
    QString Alias{};      // readable singular name ("Babies"), the macro %TA
    QString AliasDBase{}; // short code ("BB"), the macro %TADB
    QList<TRxFieldDecl> Fields{};
    QList<TRxIndexDecl> Indexes{};
    QString Name{}; // table name in the database
};

class TRxTableDef : public TRxCollectionItem
{
public:
    explicit TRxTableDef(const TRxTableDefDecl& decl = {});

    QString Alias() const { return m_alias; }
    QString AliasDBase() const { return m_aliasDBase; }
    TRxFields& Fields() { return m_fields; }
    const TRxFields& Fields() const { return m_fields; }
    TRxIndexes& Indexes() { return m_indexes; }
    const TRxIndexes& Indexes() const { return m_indexes; }
    QString Name() const { return m_name; }

    void setAlias(const QString& value);
    // Trimmed, upper-cased and cut to its first 7 characters.
    void setAliasDBase(const QString& value);
    void setName(const QString& value);

    QString DisplayName() const override { return m_name; }
    // The component the definition belongs to, if any.
    TRxDAOTableDefs* Component() const;

    // Drops the relations touching the table and the table itself (with its rows),
    // then creates it with its columns and indexes. Does nothing without a database.
    void BuildTable();

private:
    QString m_alias;
    QString m_aliasDBase;
    TRxFields m_fields{this};
    TRxIndexes m_indexes{this};
    QString m_name;
};

class TRxTableDefs : public TRxCollection<TRxTableDef>
{
public:
    explicit TRxTableDefs(TRxDAOTableDefs* owner) : m_owner(owner) {}
    TRxDAOTableDefs* Owner() const { return m_owner; }

    TRxTableDef& Add(const TRxTableDefDecl& decl = {});
    // First definition whose name matches, ignoring case; null when none does.
    TRxTableDef* FindTableDef(const QString& name) const;

protected:
    void Update(TRxCollectionItem* item) override;

private:
    TRxDAOTableDefs* m_owner;
};

class TRxDAOTableDefs : public QObject, public TRxDomainClient
{
    Q_OBJECT
public:
    explicit TRxDAOTableDefs(QObject* parent = nullptr);
    ~TRxDAOTableDefs() override;

    // Both references are cleared when the component they name is destroyed.
    TRxDAODatabase* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(TRxDAODatabase* database) { m_database = database; }
    TRxDAODomains* DAODomains() const;
    void setDAODomains(TRxDAODomains* domains);

    TRxTableDefs& TableDefs() { return m_tableDefs; }
    const TRxTableDefs& TableDefs() const { return m_tableDefs; }

    // While loading, declarations are taken as given and nothing reacts.
    void BeginLoading() { m_loading = true; }
    // Ends loading and completes every field definition from its domain.
    void Loaded();
    bool Loading() const { return m_loading; }

    // ApplyDomain for every field definition of every table (needs DAODomains).
    void CompleteFromDomains();

    // Builds every table in order; a failing table does not stop the others.
    void BuildTables();

    void DomainChanged(TRxDAODomains& domains, const QString& oldName,
                       const QString& newName) override;

private:
    QPointer<TRxDAODatabase> m_database;
    QPointer<TRxDAODomains> m_domains;
    TRxTableDefs m_tableDefs{this};
    bool m_loading = false;
};
