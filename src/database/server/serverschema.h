// The schema a server database is built from: the engine's catalogue of a file (its
// tables, fields, indexes, relations, stored queries and properties), and the
// PostgreSQL statements that give the server the same columns, rules and relations.
//
//     const ServerSchema schema = schemaOf(*file);              // a file built by the schema
//     auto server = ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
#pragma once

#include "database/engine.h"

namespace tenrod {

// A property of the database (table and field empty) or of one field.
struct CatalogueProperty
{
    QString table{};
    QString field{};
    EngineProperty property{};
};

struct ServerSchema
{
    QList<EngineTableSpec> tables{}; // in creation order, the catalogue's own tables apart
    QList<EngineRelationSpec> relations{};
    QList<std::pair<QString, QString>> queries{}; // name, Jet SQL
    QList<CatalogueProperty> properties{};
};

// The user tables, relations, queries and properties of an open file.
ServerSchema schemaOf(const EngineDatabase& db);

// The statements that make the schema's tables and indexes on a server database that
// holds the Jet functions; the catalogue tables are not among them.
QStringList serverSchemaSql(const ServerSchema& schema);

// The tables of the row stamps and the audit trail, for a server database shared by several
// users, and the roles that read them.
QStringList serverAuditSql();
// The function that numbers the trail's lines, all of them above base (the largest id of
// the lines a copy brought).
QString auditIdSql(qint64 base);

// The generated code of a server database, made after its tables and the audit's: the
// triggers of its tables and relations, the audit's functions and its triggers writing as
// the schema's creator (which clerks cannot bypass), and the clerks' and auditors' grants.
// Run again, after the old trigger functions are dropped, it brings a database made by an
// older build to this one's code.
QStringList serverCodeSql(const ServerSchema& schema, const QString& pgSchema);

// What a newer catalogue adds to an older one, which a server database takes in place;
// refused names each change that only a copy through a file can make (a field changed
// or gone, an index or relation changed).
struct ServerSchemaChanges
{
    QList<EngineTableSpec> newTables{};
    QList<std::pair<QString, EngineFieldSpec>> newFields{}; // table, field
    QList<std::pair<QString, EngineIndexSpec>> newIndexes{};
    QList<EngineRelationSpec> newRelations{};
    QList<CatalogueProperty> newProperties{}; // of tables and fields
    bool queriesChanged = false;
    QStringList refused{};

    bool isEmpty() const
    {
        return newTables.isEmpty() && newFields.isEmpty() && newIndexes.isEmpty() &&
               newRelations.isEmpty() && newProperties.isEmpty() && !queriesChanged &&
               refused.isEmpty();
    }
};
ServerSchemaChanges serverSchemaChanges(const ServerSchema& from, const ServerSchema& to);
// The tables, columns and indexes the changes add, in target's terms.
QStringList serverAddedSql(const ServerSchemaChanges& changes, const ServerSchema& target);

namespace detail {

// PostgreSQL cuts identifiers at 63 bytes: a longer name keeps its start and a hash of
// the whole, so that two long names stay apart.
QString pgName(const QString& name);
// The names the generated schema gives its constraints and indexes; the server reports
// a failure by them.
QString pgIndexName(const QString& table, const QString& index);
QString pgKeyName(const QString& table); // the auto-increment column's key
QString pgCheckName(const char* kind, const QString& field);
QString pgAuditTriggerName(const QString& table);
// What a Yes/No field holds in place of Null: its default, else No.
QString pgBooleanDefault(const EngineFieldSpec& field);
// The text naming a row in the stamps and the audit: its primary key's values, joined with
// '|'; row is the prefix of the columns ("NEW.", a table's name and a dot). Empty for a
// table without a primary index.
QString pgRecordSql(const EngineTableSpec& table, const QString& row);

} // namespace detail

} // namespace tenrod
