/*
 * Keeps a database's schema and rows on a PostgreSQL server, with catalogue tables ("MSysTables"
 * and the others) that describe its tables, fields, indexes, relations, queries and properties.
 * createSchema runs buildSchema inside one transaction and then calls open. buildSchema refuses a
 * schema that already has tables, creates the catalogue tables, runs the generated schema, audit
 * and code SQL, and writes the catalogue rows. open reads the catalogue back in one batch and
 * rebuilds a ServerSchema from it. The constructor turns that schema into the in-memory Catalogue,
 * which translation and readFailure's error mapping both use. upgradeInPlace compares the stored
 * catalogue with a target schema and adds only what is new, all under one lock.
 */
#include "database/server/serverdatabase.h"

#include "app/errors.h"
#include "database/engine_p.h"

namespace tenrod {

namespace {

using namespace detail;

// The catalogue tables of a file, on the server; "Id" keeps the order rows were written in.
const char* const kCatalogueTables = R"(
CREATE TABLE "MSysTables" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Name" text COLLATE jet_text NOT NULL UNIQUE, "Attributes" bigint NOT NULL DEFAULT 0);
CREATE TABLE "MSysFields" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "TableName" text COLLATE jet_text NOT NULL, "Name" text COLLATE jet_text NOT NULL,
    "Type" integer NOT NULL, "Size" integer NOT NULL, "Attributes" bigint NOT NULL,
    "Ordinal" integer NOT NULL, "ValidationRule" text, "ValidationText" text, "DefaultValue" text,
    "Required" integer NOT NULL, "AllowZeroLength" integer NOT NULL, UNIQUE ("TableName", "Name"));
CREATE TABLE "MSysIndexes" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "TableName" text COLLATE jet_text NOT NULL, "Name" text COLLATE jet_text NOT NULL,
    "Fields" text NOT NULL, "IsPrimary" integer NOT NULL, "IsUnique" integer NOT NULL,
    UNIQUE ("TableName", "Name"));
CREATE TABLE "MSysRelations" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Name" text COLLATE jet_text NOT NULL UNIQUE, "TableName" text NOT NULL,
    "ForeignTable" text NOT NULL, "Attributes" bigint NOT NULL, "Fields" text NOT NULL);
CREATE TABLE "MSysQueries" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Name" text COLLATE jet_text NOT NULL UNIQUE, "SQL" text NOT NULL);
CREATE TABLE "MSysProperties" ("Id" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "TableName" text COLLATE jet_text NOT NULL, "FieldName" text COLLATE jet_text NOT NULL,
    "Name" text COLLATE jet_text NOT NULL, "Type" integer NOT NULL, "Value" text,
    UNIQUE ("TableName", "FieldName", "Name"));
)";

// Each relation field pair becomes one line, "name", a tab, then "foreignName", and the lines are
// joined by newlines; loadCatalogue splits on the newlines and then at the first tab. For example,
// the pairs (A,X) and (B,Y) are stored as "A\tX\nB\tY".
QString relationFieldsText(const QList<EngineRelationField>& fields)
{
    QStringList lines;
    for (const EngineRelationField& f : fields)
        lines.append(f.name + '\t' + f.foreignName);
    return lines.join('\n');
}

// A property value as the text column keeps it, and back by its type.
QVariant propertyText(const EngineProperty& p)
{
    // An invalid or null value becomes a null QVariant, and propertyValue hands an invalid value
    // back unchanged, so a null property stays null across a write and a read.
    if (!p.value.isValid() || p.value.isNull())
        return QVariant();
    // Dates are kept as ISO text made from calendarValue; propertyValue turns them back with
    // calendarFromIso.
    if (p.type == ColumnType::Date)
        return calendarValue(p.value).toString(Qt::ISODate);
    // Booleans are kept as "1" or "0".
    if (p.type == ColumnType::Boolean)
        return QString::number(p.value.toBool() ? 1 : 0);
    return p.value.toString();
}

QVariant propertyValue(const QVariant& text, ColumnType type)
{
    // An invalid value is returned as it came, so a property with no value comes back with no
    // value.
    if (!text.isValid())
        return text;
    const QString s = text.toString();
    switch (type) {
    case ColumnType::Boolean:
        // Any text other than exactly "0" reads as true.
        return s != QLatin1String("0");
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        return s.toLongLong();
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        return s.toDouble();
    case ColumnType::Date:
        return calendarFromIso(s);
    // Every other type, Text among them, comes back as the stored string.
    default:
        return s;
    }
}

// The ordinal is the field's position in its table's list. loadCatalogue reads fields ordered by
// "Ordinal" and then "Id", so that order is kept.
void storeField(PgConnection& c, const QString& table, const EngineFieldSpec& f, int ordinal)
{
    // A Text field with no positive size is stored with size 255. Every other type stores typeSize
    // of its type, whatever f.size holds.
    c.exec(R"(INSERT INTO "MSysFields" ("TableName", "Name", "Type", "Size", "Attributes",
           "Ordinal", "ValidationRule", "ValidationText", "DefaultValue", "Required",
           "AllowZeroLength") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11))",
           {table, f.name, static_cast<int>(f.type),
            f.type == ColumnType::Text ? (f.size > 0 ? f.size : 255) : typeSize(f.type),
            qint64(f.attributes), ordinal, f.validationRule, f.validationText, f.defaultValue,
            f.required ? 1 : 0, f.allowZeroLength ? 1 : 0});
}

// The index's field names are joined with ';', and loadCatalogue splits them again, dropping empty
// parts.
void storeIndex(PgConnection& c, const QString& table, const EngineIndexSpec& i)
{
    c.exec(R"(INSERT INTO "MSysIndexes" ("TableName", "Name", "Fields", "IsPrimary",
           "IsUnique") VALUES ($1, $2, $3, $4, $5))",
           {table, i.name, i.fields.join(';'), i.primary ? 1 : 0, i.unique ? 1 : 0});
}

// The table row goes first, then its fields numbered from 0 in list order, then its indexes.
void storeTable(PgConnection& c, const EngineTableSpec& t)
{
    c.exec(R"(INSERT INTO "MSysTables" ("Name", "Attributes") VALUES ($1, $2))",
           {t.name, qint64(t.attributes)});
    for (int i = 0; i < t.fields.size(); ++i)
        storeField(c, t.name, t.fields[i], i);
    for (const EngineIndexSpec& i : t.indexes)
        storeIndex(c, t.name, i);
}

void storeRelation(PgConnection& c, const EngineRelationSpec& r)
{
    c.exec(R"(INSERT INTO "MSysRelations" ("Name", "TableName", "ForeignTable", "Attributes",
           "Fields") VALUES ($1, $2, $3, $4, $5))",
           {r.name, r.table, r.foreignTable, qint64(r.attributes), relationFieldsText(r.fields)});
}

// Queries are inserted in list order, and the identity "Id" column keeps that order for the ORDER
// BY "Id" read.
void storeQueries(PgConnection& c, const QList<std::pair<QString, QString>>& queries)
{
    for (const auto& [name, sql] : queries)
        c.exec(R"(INSERT INTO "MSysQueries" ("Name", "SQL") VALUES ($1, $2))", {name, sql});
}

// The type is stored as its integer so that propertyValue can parse the text value back into the
// right kind.
void storeProperty(PgConnection& c, const CatalogueProperty& p)
{
    c.exec(R"(INSERT INTO "MSysProperties" ("TableName", "FieldName", "Name", "Type", "Value")
           VALUES ($1, $2, $3, $4, $5))",
           {p.table, p.field, p.property.name, static_cast<int>(p.property.type),
            propertyText(p.property)});
}

// The generation of the server-side code, which readers of every role may see.
void storeCodeGeneration(PgConnection& c)
{
    // The script creates the table if it is missing, lets every role read it, empties it and
    // inserts one row holding kCodeGeneration. Each call therefore leaves exactly one row.
    c.execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS tenrod_code (generation integer NOT "
                                "NULL);\nGRANT SELECT ON tenrod_code TO PUBLIC;\nDELETE FROM "
                                "tenrod_code;\nINSERT INTO tenrod_code VALUES (%1)")
                     .arg(ServerDatabase::kCodeGeneration));
}

// Runs inside the caller's transaction. The order is tables with their fields and indexes, then
// relations, queries, properties, and the code generation last.
void storeCatalogue(PgConnection& c, const ServerSchema& schema)
{
    for (const EngineTableSpec& t : schema.tables)
        storeTable(c, t);
    for (const EngineRelationSpec& r : schema.relations)
        storeRelation(c, r);
    storeQueries(c, schema.queries);
    for (const CatalogueProperty& p : schema.properties)
        storeProperty(c, p);
    storeCodeGeneration(c);
}

// The catalogue's reads and the names of the tables' columns by (pg_class oid, attnum),
// which the server names a result's columns by: one message, as they are read at every
// opening.
const char* const kCatalogueReads[] = {
    R"(SELECT "Name", "Attributes" FROM "MSysTables" ORDER BY "Id")",
    R"(SELECT "TableName", "Name", "Type", "Size", "Attributes", "ValidationRule",
       "ValidationText", "DefaultValue", "Required", "AllowZeroLength" FROM "MSysFields"
       ORDER BY "Ordinal", "Id")",
    R"(SELECT "TableName", "Name", "Fields", "IsPrimary", "IsUnique" FROM "MSysIndexes"
       ORDER BY "Id")",
    R"(SELECT "Name", "TableName", "ForeignTable", "Attributes", "Fields"
       FROM "MSysRelations" ORDER BY "Id")",
    R"(SELECT "Name", "SQL" FROM "MSysQueries" ORDER BY "Id")",
    R"(SELECT "TableName", "FieldName", "Name", "Type", "Value" FROM "MSysProperties"
       ORDER BY "Id")",
    "SELECT c.oid, a.attnum, c.relname, a.attname FROM pg_catalog.pg_class c JOIN "
    "pg_catalog.pg_attribute a ON a.attrelid = c.oid WHERE c.relnamespace = "
    "current_schema()::regnamespace AND c.relkind = 'r' AND a.attnum > 0 AND NOT "
    "a.attisdropped",
};

// All seven reads go to the server in one execBatch. The results come back in kCatalogueReads
// order: loadCatalogue indexes the first six, and open uses the last one for column names.
QList<PgResult> readCatalogue(PgConnection& c)
{
    QStringList statements;
    for (const char* sql : kCatalogueReads)
        statements.append(QString::fromLatin1(sql));
    return c.execBatch(statements);
}

// Rebuilds a ServerSchema from the six catalogue results, reading tables first so that field and
// index rows can attach to them.
ServerSchema loadCatalogue(const QList<PgResult>& reads)
{
    ServerSchema schema;
    // Looks up a table by name, ignoring case, with a linear search. It returns nullptr when the
    // table is unknown.
    const auto find = [&](const QString& name) -> EngineTableSpec* {
        for (EngineTableSpec& t : schema.tables) {
            if (t.name.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
        }
        return nullptr;
    };
    for (const QVariantList& row : reads[0].rows)
        schema.tables.append({.name = row[0].toString(), .attributes = long(row[1].toLongLong())});
    for (const QVariantList& row : reads[1].rows) {
        EngineTableSpec* t = find(row[0].toString());
        // A field row whose table is not in "MSysTables" is dropped.
        if (!t)
            continue;
        // ordinalPosition is counted from the fields already attached rather than taken from the
        // stored "Ordinal". Because the rows arrive ordered by "Ordinal", a table stored with
        // ordinals 0, 1 and 2 gets 0, 1 and 2 again.
        t->fields.append({.name = row[1].toString(),
                          .type = static_cast<ColumnType>(row[2].toInt()),
                          .size = row[3].toInt(),
                          .attributes = long(row[4].toLongLong()),
                          .ordinalPosition = int(t->fields.size()),
                          .validationRule = row[5].toString(),
                          .validationText = row[6].toString(),
                          .defaultValue = row[7].toString(),
                          .required = row[8].toInt() != 0,
                          .allowZeroLength = row[9].toInt() != 0});
    }
    for (const QVariantList& row : reads[2].rows) {
        // Index rows for unknown tables are skipped, the same as field rows.
        if (EngineTableSpec* t = find(row[0].toString()))
            t->indexes.append({.name = row[1].toString(),
                               .fields = row[2].toString().split(';', Qt::SkipEmptyParts),
                               .primary = row[3].toInt() != 0,
                               .unique = row[4].toInt() != 0});
    }
    for (const QVariantList& row : reads[3].rows) {
        EngineRelationSpec r{.name = row[0].toString(),
                             .table = row[1].toString(),
                             .foreignTable = row[2].toString(),
                             .attributes = long(row[3].toLongLong())};
        // Each line splits at its first tab: the part before it is the local field and everything
        // after it is the foreign field.
        for (const QString& line : row[4].toString().split('\n', Qt::SkipEmptyParts))
            r.fields.append({line.section('\t', 0, 0), line.section('\t', 1)});
        schema.relations.append(r);
    }
    for (const QVariantList& row : reads[4].rows)
        schema.queries.append({row[0].toString(), row[1].toString()});
    for (const QVariantList& row : reads[5].rows) {
        // The type is read first because propertyValue needs it to parse the stored text.
        const auto type = static_cast<ColumnType>(row[3].toInt());
        schema.properties.append(
            {.table = row[0].toString(),
             .field = row[1].toString(),
             .property = {row[2].toString(), type, propertyValue(row[4], type)}});
    }
    return schema;
}

} // namespace

// System table names are listed first, flagged dbSystemObject and with no fields or indexes, and
// the user tables follow. The failure reader captures this, which is why the destructor clears it.
ServerDatabase::ServerDatabase(std::unique_ptr<PgConnection> connection, ServerSchema schema)
    : m_connection(std::move(connection)), m_schema(std::move(schema)),
      m_catalogue(std::make_unique<Catalogue>())
{
    for (const QString& name : systemTableNames())
        m_catalogue->tables.append({name, dao::dbSystemObject, {}, {}});
    for (const EngineTableSpec& t : m_schema.tables)
        m_catalogue->tables.append({t.name, t.attributes, t.fields, t.indexes});
    m_catalogue->relations = m_schema.relations;
    m_catalogue->queries = m_schema.queries;
    m_connection->setFailureReader([this](const PgFailure& f) { readFailure(f); });
}

ServerDatabase::~ServerDatabase()
{
    // Clears the reader that captured this, so the connection, destroyed after this body runs,
    // cannot call back into a dead object.
    m_connection->setFailureReader({});
}

void ServerDatabase::buildSchema(PgConnection& c, const ServerSchema& schema)
{
    const PgResult tables = c.exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                                   "current_schema()");
    // Any table in the current schema refuses the build. An empty result reads as 0 through
    // value(), so it does not refuse.
    if (tables.rows.value(0).value(0).toLongLong() > 0)
        throw EngineError(
            dao::errDatabaseExists,
            QStringLiteral("The database %1 already holds tables.").arg(c.displayName()),
            QStringLiteral("PostgreSQL"));
    // The schema name is read before the scripts run and is passed to serverCodeSql.
    const QString pgSchema = c.exec("SELECT current_schema()").rows.value(0).value(0).toString();
    // The catalogue tables come first, then the generated SQL, then the catalogue rows that
    // describe it.
    c.execScript(QString::fromLatin1(kCatalogueTables));
    for (const QString& sql :
         serverSchemaSql(schema) + serverAuditSql() + serverCodeSql(schema, pgSchema))
        c.execScript(sql);
    storeCatalogue(c, schema);
}

std::unique_ptr<ServerDatabase>
ServerDatabase::createSchema(std::unique_ptr<PgConnection> connection, const ServerSchema& schema)
{
    PgConnection& c = *connection;
    // The whole build runs in one transaction. On any exception it rolls back and rethrows, so the
    // database is left without the new tables. open runs only after the commit, to read back what
    // was just written.
    c.exec("BEGIN");
    try {
        buildSchema(c, schema);
        c.exec("COMMIT");
    } catch (...) {
        c.rollbackQuietly();
        throw;
    }
    return open(std::move(connection));
}

std::unique_ptr<ServerDatabase> ServerDatabase::open(std::unique_ptr<PgConnection> connection)
{
    QList<PgResult> reads;
    try {
        reads = readCatalogue(*connection);
    } catch (const EngineError& e) {
        // Only a missing catalogue table becomes errNotADatabase; every other error is rethrown as
        // it was.
        if (e.code() != dao::errNoSuchTable)
            throw;
        throw EngineError(dao::errNotADatabase,
                          QStringLiteral("The database %1 holds no Tenrod catalogue.")
                              .arg(connection->displayName()),
                          QStringLiteral("PostgreSQL"));
    }
    ServerSchema schema = loadCatalogue(reads);
    std::unique_ptr<ServerDatabase> db(
        new ServerDatabase(std::move(connection), std::move(schema)));
    // The key is the table oid shifted left 16 bits with attnum in the low bits. For example, oid
    // 16384 with attnum 3 gives 1073741827.
    for (const QVariantList& row : reads.last().rows)
        db->m_columnNames.insert((row[0].toULongLong() << 16) | row[1].toULongLong(),
                                 {row[2].toString(), row[3].toString()});
    return db;
}

// Turns server failures it recognises into engine errors by throwing them. When it recognises
// nothing it returns without throwing.
void ServerDatabase::readFailure(const PgFailure& f) const
{
    const QString source = QStringLiteral("DAO.Database");
    // State 23503 is a foreign key violation. A constraint named "rel|n|rest" hands n and the text
    // after the second '|' to relationError.
    if (f.state == "23503" && f.constraint.startsWith(QLatin1String("rel|")))
        throw relationError(f.constraint.section('|', 1, 1).toInt(), f.constraint.section('|', 2),
                            source);
    // State 22003 is a numeric range failure. For example, a constraint "range|Orders|Qty" looks
    // up field Qty of table Orders; if fieldCheckError gives no error, the later checks still run.
    if (f.state == "22003" && f.constraint.startsWith(QLatin1String("range|"))) {
        const TableInfo* t = m_catalogue->table(f.constraint.section('|', 1, 1));
        const EngineFieldSpec* field = t ? t->field(f.constraint.section('|', 2)) : nullptr;
        if (field) {
            if (auto e = fieldCheckError(QStringLiteral("range"), t->name, field->name, field))
                throw *e;
        }
    }
    // The checks below need the failing table to be in the catalogue; a table the catalogue does
    // not know ends the mapping here.
    const TableInfo* t = m_catalogue->table(f.table);
    if (!t)
        return;
    if (f.state == "23502")
        throw nullError(t->name, f.column, t->field(f.column), source);
    // State 23505 is a unique violation. The fields of the matching key or index are qualified by
    // table name: an index on (A,B) of Orders names "Orders.A, Orders.B". A matching index
    // replaces the key's field, and with no match the table name alone is reported.
    if (f.state == "23505") {
        QStringList fields;
        const EngineFieldSpec* key = t->autoIncrement();
        if (key && f.constraint == pgKeyName(t->name))
            fields = {key->name};
        for (const EngineIndexSpec& i : t->indexes) {
            if (f.constraint == pgIndexName(t->name, i.name))
                fields = i.fields;
        }
        for (QString& name : fields)
            name = t->name + '.' + name;
        throw keyViolationError(fields.isEmpty() ? t->name : fields.join(QStringLiteral(", ")),
                                source);
    }
    // State 23514 is a check violation. The kind is the constraint text before its first '|', and
    // the first field whose check name matches and that yields an error is thrown.
    if (f.state == "23514") {
        const QString kind = f.constraint.section('|', 0, 0);
        for (const EngineFieldSpec& field : t->fields) {
            if (f.constraint != pgCheckName(kind.toLatin1().constData(), field.name))
                continue;
            if (auto e = fieldCheckError(kind, t->name, field.name, &field))
                throw *e;
        }
    }
}

// Jet SELECT ... INTO comes back as CREATE TABLE ... AS with the translated select, and any other
// statement comes back as translated.
QString ServerDatabase::translate(const QString& jet) const
{
    const Translation tr = translateJet(jet, *m_catalogue, SqlDialect::Postgres);
    if (!tr.intoTable.isEmpty())
        return QStringLiteral("CREATE TABLE %1 AS %2").arg(quoteId(tr.intoTable), tr.sql);
    return tr.sql;
}

// Positional parameters are matched to the given ones by name, ignoring case, in the translation's
// order, and the first match wins. Every missing name is reported at once: if Start and End are
// missing, the message reads "Expected 2 (Start, End)".
PgResult ServerDatabase::execute(const QString& jet, const EngineParams& params)
{
    const Translation tr = translateJet(jet, *m_catalogue, SqlDialect::Postgres);
    QVariantList values;
    QStringList missing;
    for (const QString& name : tr.positional) {
        const auto given = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            return p.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (given == params.end())
            missing.append(name);
        else
            values.append(given->second);
    }
    if (!missing.isEmpty())
        throw EngineError(dao::errTooFewParameters,
                          QStringLiteral("Too few parameters. Expected %1 (%2).")
                              .arg(missing.size())
                              .arg(missing.join(QStringLiteral(", "))));
    if (!tr.intoTable.isEmpty())
        return m_connection->exec(
            QStringLiteral("CREATE TABLE %1 AS %2").arg(quoteId(tr.intoTable), tr.sql), values);
    return m_connection->exec(tr.sql, values);
}

// Reads straight from the server on each call rather than from m_schema, ordered by "Id".
QList<EngineProperty> ServerDatabase::properties(const QString& table, const QString& field)
{
    QList<EngineProperty> out;
    for (const QVariantList& row :
         m_connection
             ->exec(R"(SELECT "Name", "Type", "Value" FROM "MSysProperties" WHERE "TableName" = $1
                    AND "FieldName" = $2 ORDER BY "Id")",
                    {table, field})
             .rows) {
        const auto type = static_cast<ColumnType>(row[1].toInt());
        out.append({row[0].toString(), type, propertyValue(row[2], type)});
    }
    return out;
}

// Adding inserts the type and the value. Updating changes only "Value" and keeps the stored
// "Type", and an update for a property with no row changes nothing.
void ServerDatabase::writeProperty(const QString& table, const QString& field,
                                   const EngineProperty& p, bool add)
{
    if (add)
        m_connection->exec(R"(INSERT INTO "MSysProperties" ("TableName", "FieldName", "Name",
                           "Type", "Value") VALUES ($1, $2, $3, $4, $5))",
                           {table, field, p.name, static_cast<int>(p.type), propertyText(p)});
    else
        m_connection->exec(R"(UPDATE "MSysProperties" SET "Value" = $4 WHERE "TableName" = $1
                           AND "FieldName" = $2 AND "Name" = $3)",
                           {table, field, p.name, propertyText(p)});
}

void ServerDatabase::removeProperty(const QString& table, const QString& field,
                                    const QString& name)
{
    m_connection->exec(R"(DELETE FROM "MSysProperties" WHERE "TableName" = $1 AND "FieldName" = $2
                       AND "Name" = $3)",
                       {table, field, name});
}

// The row's version and author stamps come from the server function tenrod_row_stamp. When it
// returns no row the result is nullopt.
std::optional<RowStamp> ServerDatabase::rowStamp(const QString& table, const QString& record,
                                                 bool lockForUpdate)
{
    const PgResult r = m_connection->exec(
        "SELECT version, created_by, created_at, modified_by, modified_at "
        "FROM tenrod_row_stamp($1, $2, $3)",
        {table, record, lockForUpdate});
    if (r.rows.isEmpty())
        return std::nullopt;
    const QVariantList& row = r.rows[0];
    return RowStamp{row[0].toLongLong(), row[1].toString(), row[2].toDateTime(), row[3].toString(),
                    row[4].toDateTime()};
}

void ServerDatabase::noteRefusal(const QString& table, const QString& record,
                                 const QString& detail)
{
    m_connection->exec("SELECT tenrod_note_refusal($1, $2, $3)", {table, record, detail});
}

// The trail in the database's own schema: a temporary table of its name, which any user
// may make, would come first in the search path.
QString ServerDatabase::auditTable()
{
    // Worked out once and cached, using the quoted current schema.
    if (m_auditTable.isEmpty())
        m_auditTable =
            quoteId(m_connection->exec("SELECT current_schema()").rows.value(0).value(0).toString()) +
            QStringLiteral(".tenrod_audit");
    return m_auditTable;
}

bool ServerDatabase::canReadAudit()
{
    // to_regclass is null when the trail table does not exist, and the CASE then answers false
    // without asking about privileges.
    return m_connection
        ->exec("SELECT CASE WHEN to_regclass($1) IS NULL THEN false "
               "ELSE has_table_privilege(to_regclass($1), 'SELECT') END",
               {auditTable()})
        .rows.value(0)
        .value(0)
        .toBool();
}

QList<AuditEntry> ServerDatabase::auditEntries(const AuditFilter& filter)
{
    // The trail query uses "$" placeholders and keeps times unconverted; the result columns are
    // then read by position.
    const detail::TrailQuery q =
        detail::trailQuery(filter, auditTable(), "$", [](const QDateTime& at) { return at; });
    const PgResult r = m_connection->exec(q.sql, q.values);
    QList<AuditEntry> entries;
    entries.reserve(r.rows.size());
    for (const QVariantList& row : r.rows)
        entries.append({row[0].toLongLong(), row[1].toDateTime(), row[2].toString(),
                        row[3].toString(), row[4].toString(), row[5].toString(), row[6].toString(),
                        row[7].toString(), row[8].toString()});
    return entries;
}

int ServerDatabase::codeGeneration()
{
    // Databases made before the generation was kept are the first.
    if (!m_connection->exec("SELECT to_regclass('tenrod_code') IS NOT NULL").rows[0][0].toBool())
        return 1;
    // Reads the largest generation, and storeCodeGeneration leaves one row in the table.
    return m_connection->exec("SELECT max(generation) FROM tenrod_code").rows[0][0].toInt();
}

bool ServerDatabase::mayChangeSchema()
{
    // True when the current user has USAGE on the role that owns "MSysTables". With no such table
    // there is no row, and the empty value reads as false.
    return m_connection
        ->exec(R"(SELECT pg_has_role(current_user, c.relowner, 'USAGE') FROM pg_catalog.pg_class c
               WHERE c.oid = to_regclass('"MSysTables"'))")
        .rows.value(0)
        .value(0)
        .toBool();
}

// Adds to the server what target has and the stored catalogue lacks, rebuilds the generated code,
// and writes the version property, all in one transaction that rolls back on any failure.
void ServerDatabase::upgradeInPlace(const ServerSchema& target, const EngineProperty& version)
{
    PgConnection& c = *m_connection;
    c.exec("BEGIN");
    try {
        // One upgrade at a time: a second administrator's waits, then finds nothing to do.
        c.exec(R"(LOCK TABLE "MSysTables" IN EXCLUSIVE MODE)");
        // The catalogue is read again after the lock is taken, so the comparison sees what any
        // earlier upgrade committed.
        const ServerSchema current = loadCatalogue(readCatalogue(c));
        const ServerSchemaChanges changes = serverSchemaChanges(current, target);
        // A refused change throws before anything is altered, and the catch rolls back, which also
        // releases the lock.
        if (!changes.refused.isEmpty())
            throw Error(QStringLiteral("The database %1 cannot be brought forward in place (%2): "
                                       "copy it to a file with the version that made it, then "
                                       "into a new server database with this one.")
                            .arg(c.displayName(), changes.refused.join(QStringLiteral("; "))));
        const QString pgSchema =
            c.exec("SELECT current_schema()").rows.value(0).value(0).toString();
        // The generated trigger functions are the only ones whose names hold "|": dropped
        // with their triggers and made again from the new catalogue.
        c.execScript(QStringLiteral(R"(DO $drop$
DECLARE r record;
BEGIN
    FOR r IN SELECT p.oid::regprocedure AS f FROM pg_catalog.pg_proc p
             WHERE p.pronamespace = current_schema()::regnamespace AND p.proname LIKE '%|%' LOOP
        EXECUTE 'DROP FUNCTION ' || r.f::text || ' CASCADE';
    END LOOP;
END
$drop$)"));
        // Added objects are created on the server before their catalogue rows are written.
        for (const QString& sql : serverAddedSql(changes, target))
            c.execScript(sql);
        for (const EngineTableSpec& t : changes.newTables)
            storeTable(c, t);
        for (const auto& [table, field] : changes.newFields) {
            // The new field's ordinal is the number of fields already stored for its table. A
            // table with fields 0 to 4 gets 5, and the next new field gets 6, because each insert
            // adds to the count.
            const qint64 ordinal =
                c.exec(R"(SELECT count(*) FROM "MSysFields" WHERE "TableName" = $1)", {table})
                    .rows[0][0]
                    .toLongLong();
            storeField(c, table, field, int(ordinal));
        }
        for (const auto& [table, index] : changes.newIndexes)
            storeIndex(c, table, index);
        for (const EngineRelationSpec& r : changes.newRelations)
            storeRelation(c, r);
        // Queries are replaced as a whole whenever any of them changed.
        if (changes.queriesChanged) {
            c.exec(R"(DELETE FROM "MSysQueries")");
            storeQueries(c, target.queries);
        }
        for (const CatalogueProperty& p : changes.newProperties)
            storeProperty(c, p);
        // Runs after the generated functions were dropped above, so every trigger is remade from
        // the target catalogue.
        for (const QString& sql : serverCodeSql(target, pgSchema))
            c.execScript(sql);
        // The version is a database-wide property, held in the row with empty table and field
        // names. It is inserted when missing and updated when present.
        const bool hasVersion =
            c.exec(R"(SELECT count(*) FROM "MSysProperties" WHERE "TableName" = '' AND
                   "FieldName" = '' AND "Name" = $1)",
                   {version.name})
                .rows[0][0]
                .toLongLong() > 0;
        writeProperty(QString(), QString(), version, !hasVersion);
        // Written last, inside the same transaction, so the generation only advances when the
        // whole upgrade commits.
        storeCodeGeneration(c);
        c.exec("COMMIT");
    } catch (...) {
        c.rollbackQuietly();
        throw;
    }
}

// Key values become text joined by '|'. For example, (42, true, 1.5) gives "42|true|1.5". A date
// gains "T00:00:00" so it matches the date-time form, and a double takes its shortest exact form,
// so 0.1 gives "0.1".
QString ServerDatabase::recordText(const QVariantList& keyValues)
{
    QStringList parts;
    for (const QVariant& v : keyValues) {
        switch (v.typeId()) {
        case QMetaType::QDateTime:
            parts.append(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            break;
        case QMetaType::QDate:
            parts.append(v.toDate().toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
            break;
        case QMetaType::Bool:
            parts.append(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            parts.append(QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest));
            break;
        default:
            parts.append(v.toString());
        }
    }
    return parts.join('|');
}

} // namespace tenrod
