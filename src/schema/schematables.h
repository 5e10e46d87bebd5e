// Table definitions declared as data, and the operations that build them into the
// database file: SchemaTables holds TableDef items, each with its FieldDef
// column definitions and IndexDef index definitions.
//
// Loading declarations (plain values, no reaction runs while loading):
//
//     SchemaTables defs(module);
//     defs.BeginLoading();
//     defs.setDAODatabase(&database);
//     defs.setDAODomains(&domains);
//     defs.tableDefs().Add({.Alias = "Babies", .AliasDBase = "BB",
//                           .Fields = {{.FieldName = "FdxReference", ...}, ...},
//                           .Indexes = {{.Fields = "FdxReference", .Name = "IdxPrimary",
//                                        .Options = {ixPrimary, ixUnique}}},
//                           .Name = "TbBabies"});
//     defs.Loaded();   // completes every field definition from its domain
//
// Items can also be added one by one: TableDefs::Add(decl), FieldDefs::Add(decl),
// IndexDefs::Add(decl). The declaration structs list the properties in the same
// order as the classes, so designated initialisers follow that order.
//
// Building: SchemaTables::BuildTables() for a new file; TableDef::BuildTable()
// for one table (it drops the existing table with its rows and relations).
#pragma once

#include "database/database.h"
#include "schema/collection.h"
#include "schema/domainclient.h"
#include "schema/fieldtype.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace tenrod {

class SchemaDomains;
class SchemaTables;
class TableDef;

// Properties of a column definition, in declaration order.
struct FieldSpec
{
    QString DefaultValue{};   // engine default expression ("Now()", "99", "Oui")
    QString Description{};    // stored as the column property "Description"
    QString DisplayLabel{};   // caption, stored as "DisplayLabel"
    QString FieldName{};      // column name
    QString FieldNameDBase{}; // short dBase name (7 characters at most once assigned)
    FieldType fieldType = FieldType::Unknown;
    QString FormatDisplay{};
    QString FormatEdit{};
    double Max = 0;
    double Min = 0;
    QString NameDomain{}; // the domain the definition is completed from
    int Precision = 0;
    int Reference = 0; // position of the coded domain among the numeric domains
    ReferenceType referenceType = ReferenceType::Value;
    bool Required = false;
    int Size = 0;
    QString ValidationRule{};
    QString ValidationText{};
};

// A column definition of a table (not a dataset field).
class FieldDef : public CollectionItem
{
public:
    explicit FieldDef(const FieldSpec& decl = {});

    QString DefaultValue() const { return m_d.DefaultValue; }
    QString Description() const { return m_d.Description; }
    QString DisplayLabel() const { return m_d.DisplayLabel; }
    QString FieldName() const { return m_d.FieldName; }
    QString FieldNameDBase() const { return m_d.FieldNameDBase; }
    FieldType fieldType() const { return m_d.fieldType; }
    QString FormatDisplay() const { return m_d.FormatDisplay; }
    QString FormatEdit() const { return m_d.FormatEdit; }
    double Max() const { return m_d.Max; }
    double Min() const { return m_d.Min; }
    QString NameDomain() const { return m_d.NameDomain; }
    int Precision() const { return m_d.Precision; }
    int Reference() const { return m_d.Reference; }
    ReferenceType referenceType() const { return m_d.referenceType; }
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
    void setFieldType(FieldType value);
    void setFormatDisplay(const QString& value);
    void setFormatEdit(const QString& value);
    void setMax(double value);
    void setMin(double value);
    void setNameDomain(const QString& value);
    void setPrecision(int value);
    void setReference(int value);
    void setReferenceType(ReferenceType value);
    void setRequired(bool value);
    void setSize(int value);
    void setValidationRule(const QString& value);
    void setValidationText(const QString& value);

    // FieldName, two blanks, and the upper-cased domain name in parentheses.
    QString DisplayName() const override;
    // The table definition the field belongs to, if any.
    TableDef* tableDef() const;

    // Drops the engine column of the same name, if any, and creates it with its
    // properties. Engine errors are reported ("Unknow.") and not thrown.
    void BuildField();

private:
    friend class SchemaDomains; // completion stores values as produced
    template <typename V> void assign(V& member, const V& value);
    FieldSpec m_d;
};

class FieldDefs : public Collection<FieldDef>
{
public:
    explicit FieldDefs(TableDef* owner) : m_owner(owner) {}
    TableDef* Owner() const { return m_owner; }

    FieldDef& Add(const FieldSpec& decl = {});
    // Builds every column definition in order, in update mode.
    void BuildFields();

protected:
    void Update(CollectionItem* item) override;

private:
    TableDef* m_owner;
};

enum class IndexOption
{
    Primary = 0x1,
    Unique = 0x2
};
using IndexOptions = QFlags<IndexOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(IndexOptions)

struct IndexSpec
{
    QString Fields{}; // column names separated by ";"
    QString Name{};
    IndexOptions Options{};
};

class IndexDef : public CollectionItem
{
public:
    explicit IndexDef(const IndexSpec& decl = {});

    QString Fields() const { return m_d.Fields; }
    QString Name() const { return m_d.Name; }
    IndexOptions Options() const { return m_d.Options; }
    void setFields(const QString& value);
    void setName(const QString& value);
    void setOptions(IndexOptions value);

    // The column names of Fields, trimmed, up to the first empty one.
    QStringList FieldNames() const;
    // Name without a leading "Idx"; the class name when that is empty.
    QString DisplayName() const override;
    TableDef* tableDef() const;

    // Creates the engine index. Engine errors are reported (SCreateIndex ...
    // SFailed) and not thrown.
    void BuildIndex();

private:
    IndexSpec m_d;
};

class IndexDefs : public Collection<IndexDef>
{
public:
    explicit IndexDefs(TableDef* owner) : m_owner(owner) {}
    TableDef* Owner() const { return m_owner; }

    IndexDef& Add(const IndexSpec& decl = {});
    // Builds every index definition in order, in update mode.
    void BuildIndexes();

private:
    TableDef* m_owner;
};

struct TableDefSpec
{
    QString Alias{};      // readable singular name ("Babies"), the macro %TA
    QString AliasDBase{}; // short code ("BB"), the macro %TADB
    QList<FieldSpec> Fields{};
    QList<IndexSpec> Indexes{};
    QString Name{}; // table name in the database
};

class TableDef : public CollectionItem
{
public:
    explicit TableDef(const TableDefSpec& decl = {});

    QString Alias() const { return m_alias; }
    QString AliasDBase() const { return m_aliasDBase; }
    FieldDefs& Fields() { return m_fields; }
    const FieldDefs& Fields() const { return m_fields; }
    IndexDefs& Indexes() { return m_indexes; }
    const IndexDefs& Indexes() const { return m_indexes; }
    QString Name() const { return m_name; }

    void setAlias(const QString& value);
    // Trimmed, upper-cased and cut to its first 7 characters.
    void setAliasDBase(const QString& value);
    void setName(const QString& value);

    QString DisplayName() const override { return m_name; }
    // The component the definition belongs to, if any.
    SchemaTables* Component() const;

    // Drops the relations touching the table and the table itself (with its rows),
    // then creates it with its columns and indexes. Does nothing without a database.
    void BuildTable();

private:
    QString m_alias;
    QString m_aliasDBase;
    FieldDefs m_fields{this};
    IndexDefs m_indexes{this};
    QString m_name;
};

class TableDefs : public Collection<TableDef>
{
public:
    explicit TableDefs(SchemaTables* owner) : m_owner(owner) {}
    SchemaTables* Owner() const { return m_owner; }

    TableDef& Add(const TableDefSpec& decl = {});
    // First definition whose name matches, ignoring case; null when none does.
    TableDef* FindTableDef(const QString& name) const;

protected:
    void Update(CollectionItem* item) override;

private:
    SchemaTables* m_owner;
};

class SchemaTables : public QObject, public DomainClient
{
    Q_OBJECT
public:
    explicit SchemaTables(QObject* parent = nullptr);
    ~SchemaTables() override;

    // Both references are cleared when the component they name is destroyed.
    Database* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(Database* database) { m_database = database; }
    SchemaDomains* DAODomains() const;
    void setDAODomains(SchemaDomains* domains);

    TableDefs& tableDefs() { return m_tableDefs; }
    const TableDefs& tableDefs() const { return m_tableDefs; }

    // While loading, declarations are taken as given and nothing reacts.
    void BeginLoading() { m_loading = true; }
    // Ends loading and completes every field definition from its domain.
    void Loaded();
    bool Loading() const { return m_loading; }

    // ApplyDomain for every field definition of every table (needs DAODomains).
    void CompleteFromDomains();

    // Builds every table in order; a failing table does not stop the others.
    void BuildTables();

    void DomainChanged(SchemaDomains& domains, const QString& oldName,
                       const QString& newName) override;

private:
    QPointer<Database> m_database;
    QPointer<SchemaDomains> m_domains;
    TableDefs m_tableDefs{this};
    bool m_loading = false;
};

} // namespace tenrod
