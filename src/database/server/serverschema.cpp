/*
 * Turns an engine database's definition into a ServerSchema, and a ServerSchema into PostgreSQL
 * statements. Those statements build the tables with named checks and their indexes; triggers for
 * counters, Boolean nulls and relations; the audit trail's tables, functions and per-table
 * triggers; and the grants of the clerk and auditor roles. schemaOf reads the definition,
 * serverSchemaSql gives tables and indexes, serverAuditSql the trail's id function and tables, and
 * serverCodeSql the server-side code. The code's grants and revokes name the trail's tables and
 * its id function, so serverAuditSql's statements must run before serverCodeSql's.
 * serverSchemaChanges compares two schemas into additions and refusals, which serverAddedSql turns
 * into statements.
 */
#include "database/server/serverschema.h"

#include "database/jetsql_p.h"

#include <QCryptographicHash>

namespace tenrod {

// Database properties go in with table and field empty; each field's properties carry both names.
// Tables, indexes, relations and queries keep the order the definition lists them in.
ServerSchema schemaOf(const EngineDatabase& db)
{
    ServerSchema schema;
    for (const EngineProperty& p : db.properties().list())
        schema.properties.append({.property = p});
    for (const EngineTableDef& t : db.tableDefs()) {
        // System tables are left out, so serverSchemaSql writes no CREATE TABLE for them.
        if (t.isSystemObject())
            continue;
        EngineTableSpec spec{.name = t.name(), .attributes = t.attributes()};
        for (const EngineField& f : t.fields()) {
            spec.fields.append(f.spec());
            for (const EngineProperty& p : f.properties().list())
                schema.properties.append({.table = t.name(), .field = f.name(), .property = p});
        }
        for (const EngineIndex& i : t.indexes())
            spec.indexes.append({.name = i.name(),
                                 .fields = i.fields(),
                                 .primary = i.primary(),
                                 .unique = i.unique()});
        schema.tables.append(spec);
    }
    for (const EngineRelation& r : db.relations())
        schema.relations.append({.name = r.name(),
                                 .table = r.table(),
                                 .foreignTable = r.foreignTable(),
                                 .attributes = r.attributes(),
                                 .fields = r.fields()});
    for (const EngineQueryDef& q : db.queryDefs())
        schema.queries.append({q.name(), q.sql()});
    return schema;
}

namespace {

using detail::quoteId;

// A field's value as the audit writes it, binary collation so that a change of letter
// case is a change.
QString valueTextSql(const EngineFieldSpec& f, const QString& row)
{
    // row is a prefix such as "NEW.", giving NEW."Name". A Null value yields Null text in every
    // branch, which the audit's WHERE clauses use to skip empty fields.
    const QString v = row + quoteId(f.name);
    QString text;
    switch (f.type) {
    case ColumnType::Date:
        // Seconds precision in ISO form, e.g. 2024-03-01T09:30:00; any fraction of a second is not
        // written.
        text = "to_char(" + v + ", 'YYYY-MM-DD\"T\"HH24:MI:SS')";
        break;
    case ColumnType::LongBinary:
        // The bytes themselves are not written, only their count, e.g. 1024 bytes.
        text = "length(" + v + ")::text || ' bytes'";
        break;
    default:
        text = v + "::text";
    }
    return "(" + text + ") COLLATE \"C\"";
}

} // namespace

namespace detail {

QString pgName(const QString& name)
{
    // PostgreSQL keeps at most 63 bytes of an identifier, so a longer name would be cut silently
    // and two names could become one.
    constexpr int limit = 63;
    if (name.toUtf8().size() <= limit)
        return name;
    // First 8 hex digits of the full name's SHA-1: two long names sharing a head still end
    // differently.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    QString head = name;
    // Chops characters until the UTF-8 form fits 54 bytes, leaving 9 for '~' and the 8 digits. A
    // 70-byte ASCII name becomes 54 characters + '~' + 8 digits = 63 bytes.
    while (head.toUtf8().size() > limit - 9)
        head.chop(1);
    return head + '~' + hash;
}

QString pgIndexName(const QString& table, const QString& index)
{
    return pgName(physicalIndexName(table, index));
}

QString pgKeyName(const QString& table)
{
    return pgName(table + QStringLiteral("|key")); // no index name holds "|"
}

QString pgCheckName(const char* kind, const QString& field)
{
    // kind, then '|', then the field, e.g. len|Name, so the constraint's name tells which rule of
    // which field failed.
    return pgName(QString::fromLatin1(kind) + '|' + field);
}

QString pgAuditTriggerName(const QString& table)
{
    return pgName("audit|" + table);
}

QString pgBooleanDefault(const EngineFieldSpec& field)
{
    // A Boolean without a default is No, matching the column's DEFAULT false in columnSql.
    const QString value = defaultSql(field.defaultValue, field.type, SqlDialect::Postgres);
    return value.isEmpty() ? QStringLiteral("false") : value;
}

// The primary key's values as text, joined with '|' when the key has several fields. Keys 'A' and
// 7 give A|7, and concat_ws skips a Null part. An empty result means the table has no primary key;
// the audit then writes a Null record and keeps no stamps.
QString pgRecordSql(const EngineTableSpec& t, const QString& row)
{
    QStringList parts;
    for (const EngineFieldSpec& f : primaryKeyFields(t.fields, t.indexes))
        parts.append(valueTextSql(f, row));
    if (parts.isEmpty())
        return QString();
    return parts.size() == 1 ? parts[0] : "concat_ws('|', " + parts.join(", ") + ')';
}

} // namespace detail

namespace {

using namespace detail;

QString pgType(const EngineFieldSpec& f)
{
    // Byte is a smallint, kept to 0..255 by a range check in columnSql. Unknown falls through to
    // plain text.
    switch (f.type) {
    case ColumnType::Boolean:
        return QStringLiteral("boolean");
    case ColumnType::Byte:
    case ColumnType::Integer:
        return QStringLiteral("smallint");
    case ColumnType::Long:
        return QStringLiteral("integer");
    case ColumnType::Currency:
        return QStringLiteral("numeric(19,4)");
    case ColumnType::Single:
        return QStringLiteral("real");
    case ColumnType::Double:
        return QStringLiteral("double precision");
    case ColumnType::Date:
        return QStringLiteral("timestamp");
    case ColumnType::Text: // its size is a named check, which the engine's error reads
    case ColumnType::Memo:
        return QStringLiteral("text COLLATE ") + QLatin1String(collationName(SqlDialect::Postgres));
    case ColumnType::LongBinary:
        return QStringLiteral("bytea");
    case ColumnType::Unknown:
        break;
    }
    return QStringLiteral("text");
}

bool inPrimaryIndex(const TableInfo& t, const QString& field)
{
    // Case-insensitive, as Jet's names are; any primary index counts, and its columns become NOT
    // NULL.
    return std::any_of(t.indexes.cbegin(), t.indexes.cend(), [&](const EngineIndexSpec& i) {
        return i.primary && i.fields.contains(field, Qt::CaseInsensitive);
    });
}

// The index the auto-increment column's key stands for, as the file's rowid does.
const EngineIndexSpec* keyIndex(const TableInfo& t)
{
    // The first index whose only field is the auto-increment field; null when the table has none
    // or no such index.
    const EngineFieldSpec* a = t.autoIncrement();
    for (const EngineIndexSpec& i : t.indexes) {
        if (a && i.fields.size() == 1 && i.fields[0].compare(a->name, Qt::CaseInsensitive) == 0)
            return &i;
    }
    return nullptr;
}

QString columnSql(const TableInfo& t, const EngineFieldSpec& f)
{
    const QString q = quoteId(f.name);
    // The test compares addresses, so f must be an element of the same field list that
    // t.autoIncrement() points into; a copy of the field is not recognised.
    if (&f == t.autoIncrement()) {
        const EngineIndexSpec* key = keyIndex(t);
        // The identity column is the primary key. Its constraint takes the single-field index's
        // physical name, so a duplicate key names that index; without one it takes pgKeyName.
        return q + " integer GENERATED BY DEFAULT AS IDENTITY CONSTRAINT " +
               quoteId(key ? pgIndexName(t.name, key->name) : pgKeyName(t.name)) + " PRIMARY KEY";
    }
    QString col = q + ' ' + pgType(f);
    const QString dflt = defaultSql(f.defaultValue, f.type, SqlDialect::Postgres);
    if (f.type == ColumnType::Boolean) {
        // Null becomes the default (No) in a trigger, as the file's column does.
        col += " NOT NULL DEFAULT " + (dflt.isEmpty() ? QStringLiteral("false") : dflt);
    } else {
        // Primary-index fields are NOT NULL even when not marked required.
        if (f.required || inPrimaryIndex(t, f.name))
            col += " NOT NULL";
        if (!dflt.isEmpty())
            col += " DEFAULT " + dflt;
    }
    // A size of 0 or less means 255: size 50 gives CHECK (char_length("Name") <= 50).
    if (f.type == ColumnType::Text)
        col +=
            " CONSTRAINT " + quoteId(pgCheckName("len", f.name)) +
            QStringLiteral(" CHECK (char_length(%1) <= %2)").arg(q).arg(f.size > 0 ? f.size : 255);
    if (f.type == ColumnType::Byte)
        col += " CONSTRAINT " + quoteId(pgCheckName("range", f.name)) + " CHECK (" + q +
               " BETWEEN 0 AND 255)";
    // Only the empty string is refused: a Null makes the CHECK unknown, which PostgreSQL lets
    // pass.
    if ((f.type == ColumnType::Text || f.type == ColumnType::Memo) && !f.allowZeroLength)
        col += " CONSTRAINT " + quoteId(pgCheckName("zl", f.name)) + " CHECK (" + q + " <> '')";
    // validationSql returns empty when the field has no rule, and then no check is added.
    const QString rule = validationSql(f.validationRule, f.name, SqlDialect::Postgres);
    if (!rule.isEmpty())
        // A Jet condition's value is a number (True is -1); CHECK wants a boolean.
        col += " CONSTRAINT " + quoteId(pgCheckName("vr", f.name)) + " CHECK (jet_truth(" + rule +
               "))";
    return col;
}

// A trigger and its function, which PostgreSQL keeps apart; both take the same name. The
// function looks only in the database's schema: a temporary table a user made under a
// table's name would otherwise be the one it reads (temporary tables come first).
QString triggerSql(const QString& name, const QString& when, const QString& table,
                   const QString& body, const QString& pgSchema, const QString& options = {})
{
    // The function and the trigger take one pgName'd name. options, e.g. SECURITY DEFINER, go
    // before the search_path setting. EXECUTE is revoked from PUBLIC, so the function is not run
    // directly by other roles.
    const QString n = quoteId(pgName(name));
    return "CREATE FUNCTION " + n + "() RETURNS trigger LANGUAGE plpgsql " + options +
           "SET search_path = " + quoteId(pgSchema) + ", pg_temp AS $tenrod$\nBEGIN\n" + body +
           "END\n$tenrod$;\nREVOKE ALL ON FUNCTION " + n + "() FROM PUBLIC;\nCREATE TRIGGER " + n +
           ' ' + when + " ON " + quoteId(table) + " FOR EACH ROW EXECUTE FUNCTION " + n + "()";
}

// The refusal of a relation, named so that the server's error reads back as the engine's.
QString raiseSql(int code, const QString& table)
{
    // 23503 is PostgreSQL's foreign-key violation code. The constraint name rel|<code>|<table>
    // carries the engine's error code and the table the message names.
    return "RAISE EXCEPTION USING ERRCODE = '23503', MESSAGE = " +
           quoteText(relationMessage(code, table)) +
           ", CONSTRAINT = " + quoteText(QStringLiteral("rel|%1|%2").arg(code).arg(table)) + ";\n";
}

QString tableSql(const TableInfo& t)
{
    // Columns in the order of the fields.
    QStringList cols;
    for (const EngineFieldSpec& f : t.fields)
        cols.append(columnSql(t, f));
    return "CREATE TABLE " + quoteId(t.name) + " (" + cols.join(", ") + ")";
}

// Text columns compare in jet_text, so a unique index ignores letter case. Ordered
// statements sort Null first, as Jet does: indexes in that order serve their ORDER BY (and
// its DESC, NULLS LAST) without sorting the whole table.
QStringList indexSql(const TableInfo& t)
{
    // createIndexSql names each index through pgIndexName and adds the NULLS FIRST order to its
    // columns.
    return createIndexSql(t, pgIndexName, " NULLS FIRST");
}

QStringList tableTriggerSql(const TableInfo& t, const QString& pgSchema)
{
    // A BEFORE trigger runs before the NOT NULL check, so an explicit Null in a Boolean becomes
    // its default instead of failing: NEW."Paid" := coalesce(NEW."Paid", false).
    QStringList nulls;
    for (const EngineFieldSpec& f : t.fields) {
        if (f.type == ColumnType::Boolean)
            nulls.append(QStringLiteral("NEW.%1 := coalesce(NEW.%1, %2);\n")
                             .arg(quoteId(f.name), pgBooleanDefault(f)));
    }
    QStringList out;
    if (const EngineFieldSpec* a = t.autoIncrement()) {
        // A key given by hand moves the counter past it, as the file's counter follows the
        // largest key: the next key drawn never collides with it.
        const QString k = "NEW." + quoteId(a->name);
        // The function parses its first argument as an identifier, so the table's name goes
        // quoted; the column's name is taken as it stands.
        const QString sequence = "pg_get_serial_sequence(" + quoteText(quoteId(t.name)) + ", " +
                                 quoteText(a->name) + ")";
        // pg_sequence_last_value is Null before the first draw, hence the 0. With the counter at
        // 10, a key of 25 given by hand sets it to 25 and the next drawn key is 26; a key of 5
        // leaves it at 10.
        out.append(triggerSql("key|" + t.name, "BEFORE INSERT OR UPDATE OF " + quoteId(a->name),
                              t.name,
                              "IF " + k + " > coalesce(pg_sequence_last_value(" + sequence +
                                  "::regclass), 0) THEN\nPERFORM setval(" + sequence + ", " + k +
                                  ");\nEND IF;\nRETURN NEW;\n",
                              pgSchema));
    }
    // Only tables with a Boolean field get the null trigger.
    if (!nulls.isEmpty())
        out.append(triggerSql("null|" + t.name, "BEFORE INSERT OR UPDATE", t.name,
                              nulls.join(QString()) + "RETURN NEW;\n", pgSchema));
    return out;
}

// A relation holds under any interleaving of sessions: the detail's check locks the master
// row it finds (FOR KEY SHARE), so a master deleted or rekeyed meanwhile makes it wait and
// then fail, and the master's delete or key change waits for the detail's transaction and
// then sees its row. That second view needs a statement snapshot: in a repeatable-read
// transaction it would miss a detail committed after the transaction began.
QStringList relationSql(const EngineRelationSpec& r, const QString& pgSchema)
{
    // P is the master table (r.table), F the detail table (r.foreignTable). The triggers are named
    // rel|<relation>|master, |delete and |key.
    const QString P = quoteId(r.table);
    const QString F = quoteId(r.foreignTable);
    const auto [newNotNull, match, details, keyChanged, setNew, foreignCols, primaryCols] =
        relationTerms(r, QStringLiteral("IS DISTINCT FROM"));
    const QString name = "rel|" + r.name + '|';
    const QString hasDetails =
        "EXISTS (SELECT 1 FROM " + F + " WHERE " + details.join(" AND ") + ")";
    // Raised as 0A000 (feature not supported) before any delete or key change of the master is
    // checked or cascaded.
    const QString readCommitted =
        "IF current_setting('transaction_isolation') <> 'read committed' THEN\n"
        "RAISE EXCEPTION USING ERRCODE = '0A000', MESSAGE = " +
        quoteText(QStringLiteral("A record of table '%1' can be deleted, or its key changed, only "
                                 "in a read-committed transaction.")
                      .arg(r.table)) +
        ";\nEND IF;\n";
    QStringList out;
    // Runs on the detail table when its foreign columns are set. It checks only when all of
    // newNotNull hold, and a missing master refuses the row with errMasterMissing.
    out.append(triggerSql(
        name + "master", "BEFORE INSERT OR UPDATE OF " + foreignCols.join(", "), r.foreignTable,
        "IF " + newNotNull.join(" AND ") + " THEN\nPERFORM 1 FROM " + P + " WHERE " +
            match.join(" AND ") + " FOR KEY SHARE;\nIF NOT FOUND THEN\n" +
            raiseSql(dao::errMasterMissing, r.table) + "END IF;\nEND IF;\nRETURN NEW;\n",
        pgSchema));
    // Cascade: after the master row is gone, its details are deleted; an AFTER trigger's return
    // value is ignored, hence NULL. Otherwise the delete is refused while any detail exists, and
    // RETURN OLD lets it proceed when none does.
    if (r.attributes & dao::dbRelationDeleteCascade)
        out.append(triggerSql(name + "delete", "AFTER DELETE", r.table,
                              readCommitted + "DELETE FROM " + F + " WHERE " +
                                  details.join(" AND ") + ";\nRETURN NULL;\n",
                              pgSchema));
    else
        out.append(triggerSql(name + "delete", "BEFORE DELETE", r.table,
                              readCommitted + "IF " + hasDetails + " THEN\n" +
                                  raiseSql(dao::errDetailsExist, r.foreignTable) +
                                  "END IF;\nRETURN OLD;\n",
                              pgSchema));
    // UPDATE OF fires whenever the key columns are named in the statement; this test lets through
    // an update that writes the same key values.
    const QString changed = "(" + keyChanged.join(" OR ") + ")";
    // Cascade: the details follow the master's new key values. Otherwise a real key change is
    // refused while details exist.
    if (r.attributes & dao::dbRelationUpdateCascade)
        out.append(triggerSql(name + "key", "AFTER UPDATE OF " + primaryCols.join(", "), r.table,
                              "IF " + changed + " THEN\n" + readCommitted + "UPDATE " + F +
                                  " SET " + setNew.join(", ") + " WHERE " + details.join(" AND ") +
                                  ";\nEND IF;\nRETURN NULL;\n",
                              pgSchema));
    else
        out.append(triggerSql(name + "key", "BEFORE UPDATE OF " + primaryCols.join(", "), r.table,
                              "IF " + changed + " THEN\n" + readCommitted + "IF " + hasDetails +
                                  " THEN\n" + raiseSql(dao::errDetailsExist, r.foreignTable) +
                                  "END IF;\nEND IF;\nRETURN NEW;\n",
                              pgSchema));
    return out;
}

// The audit's functions write as the schema's creator, in its schema only: a clerk's
// temporary table of the same name cannot take the rows in their place.
QString definerOptions(const QString& pgSchema)
{
    return "SECURITY DEFINER SET search_path = " + quoteId(pgSchema) + ", pg_temp ";
}

// Stamps are one row per table and record. Each audit line takes its id from tenrod_audit_id(), so
// that function must exist first. role records session_user, the login, which stays the clerk's
// even inside a SECURITY DEFINER function. If tenrod_auditor is missing and the current user may
// not create roles, the DO block warns and returns before its GRANT.
const char* const kAuditTables = R"(
CREATE TABLE tenrod_row_stamps (table_name text NOT NULL, record text NOT NULL,
    version bigint NOT NULL, created_by text NOT NULL, created_at timestamptz NOT NULL,
    modified_by text NOT NULL, modified_at timestamptz NOT NULL,
    PRIMARY KEY (table_name, record));
CREATE TABLE tenrod_audit (id bigint PRIMARY KEY DEFAULT tenrod_audit_id(),
    at timestamptz NOT NULL DEFAULT now(),
    role text NOT NULL DEFAULT session_user, action text NOT NULL
    CHECK (action IN ('insert', 'update', 'delete', 'refused')), table_name text NOT NULL,
    record text, field text, old_value text, new_value text);
CREATE INDEX tenrod_audit_at ON tenrod_audit (at);
CREATE INDEX tenrod_audit_record ON tenrod_audit (table_name, record);
REVOKE ALL ON tenrod_row_stamps, tenrod_audit FROM PUBLIC;
DO $role$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'tenrod_auditor') THEN
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = current_user
                       AND (rolsuper OR rolcreaterole)) THEN
            -- The trail is kept all the same; an administrator grants its reading later.
            RAISE WARNING 'the role tenrod_auditor is missing and % may not create it',
                current_user;
            RETURN;
        END IF;
        CREATE ROLE tenrod_auditor NOLOGIN;
    END IF;
    GRANT SELECT ON tenrod_audit, tenrod_row_stamps TO tenrod_auditor;
END
$role$;
)";

// The helpers a clerk's save calls. Only Tenrod's clerks may run them, and only on tables
// of the catalogue; locking a stamp takes the right to change the table it stands for, so
// that nobody holds back a save they could not make themselves.
QString auditFunctionsSql(const QString& pgSchema)
{
    // known refuses a Null or a name absent from MSysTables with 22023, so the functions never
    // touch stamps or audit lines of other tables.
    const QString options = definerOptions(pgSchema);
    const QString known =
        "IF NOT EXISTS (SELECT 1 FROM \"MSysTables\" t WHERE t.\"Name\" = $1) OR $1 IS NULL "
        "THEN\nRAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'No Tenrod table ' || "
        "coalesce(quote_literal($1), 'NULL') || '.';\nEND IF;\n";
    // tenrod_note_refusal caps the record at 1000 and the detail at 2000 characters (22001), then
    // writes a 'refused' line with the detail as new_value. tenrod_row_stamp returns the stamp, if
    // any; with lock it first demands that session_user may UPDATE the table (42501), then takes
    // the row FOR UPDATE. CREATE OR REPLACE lets the statement run again on an existing database.
    return "CREATE OR REPLACE FUNCTION tenrod_note_refusal(table_name text, record text, "
           "detail text) RETURNS void LANGUAGE plpgsql " +
           options + "AS $tenrod$\nBEGIN\n" + known +
           "IF length($2) > 1000 OR length($3) > 2000 THEN\nRAISE EXCEPTION USING ERRCODE = "
           "'22001', MESSAGE = 'A refusal is noted in at most 2000 characters.';\nEND IF;\n"
           "INSERT INTO tenrod_audit (at, role, action, table_name, record, new_value) VALUES "
           "(now(), session_user, 'refused', $1, $2, $3);\nEND\n$tenrod$;\n"
           "CREATE OR REPLACE FUNCTION tenrod_row_stamp(table_name text, record text, "
           "lock boolean) RETURNS TABLE (version bigint, created_by text, created_at timestamptz, "
           "modified_by text, modified_at timestamptz) LANGUAGE plpgsql " +
           options + "AS $tenrod$\nBEGIN\n" + known +
           "IF lock THEN\nIF NOT has_table_privilege(session_user, quote_ident($1), 'UPDATE') "
           "THEN\nRAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'permission denied to lock "
           "the records of table ' || quote_ident($1) || '.';\nEND IF;\n"
           "RETURN QUERY SELECT s.version, s.created_by, "
           "s.created_at, s.modified_by, s.modified_at FROM tenrod_row_stamps s WHERE "
           "s.table_name = $1 AND s.record = $2 FOR UPDATE;\nELSE\nRETURN QUERY SELECT "
           "s.version, s.created_by, s.created_at, s.modified_by, s.modified_at FROM "
           "tenrod_row_stamps s WHERE s.table_name = $1 AND s.record = $2;\nEND IF;\nEND\n"
           "$tenrod$;\n"
           "REVOKE ALL ON FUNCTION tenrod_note_refusal(text, text, text), "
           "tenrod_row_stamp(text, text, boolean), tenrod_audit_id() FROM PUBLIC";
}

QString auditTriggerSql(const EngineTableSpec& t, const QString& pgSchema)
{
    // The record is the key text of NEW for insert and update and of OLD for delete; a key change
    // is logged under the new key.
    const QString table = quoteText(t.name);
    const QString newRecord = pgRecordSql(t, QStringLiteral("NEW."));
    const QString oldRecord = pgRecordSql(t, QStringLiteral("OLD."));
    QStringList newValues, oldValues, changes;
    for (const EngineFieldSpec& f : t.fields) {
        const QString name = quoteText(f.name);
        newValues.append('(' + name + ", " + valueTextSql(f, "NEW.") + ')');
        oldValues.append('(' + name + ", " + valueTextSql(f, "OLD.") + ')');
        changes.append('(' + name + ", " + valueTextSql(f, "OLD.") + ", " +
                       valueTextSql(f, "NEW.") + ')');
    }
    const QString head = "INSERT INTO tenrod_audit (at, role, action, table_name, record, field, ";
    const auto record = [](const QString& r) { return r.isEmpty() ? QStringLiteral("NULL") : r; };
    // One line per field with a value; a field left Null is not logged.
    QString insert = head + "new_value) SELECT now(), session_user, 'insert', " + table + ", " +
                     record(newRecord) + ", x.f, x.n FROM (VALUES " + newValues.join(", ") +
                     ") AS x(f, n) WHERE x.n IS NOT NULL;\n";
    // One line per field whose text changed: with the C collation, 'smith' to 'Smith' logs one
    // line, old smith, new Smith. IS DISTINCT FROM also logs a change to or from Null.
    QString update = head + "old_value, new_value) SELECT now(), session_user, 'update', " +
                     table + ", " + record(newRecord) + ", x.f, x.o, x.n FROM (VALUES " +
                     changes.join(", ") + ") AS x(f, o, n) WHERE x.o IS DISTINCT FROM x.n;\n";
    // One line per field that held a value.
    QString remove = head + "old_value) SELECT now(), session_user, 'delete', " + table + ", " +
                     record(oldRecord) + ", x.f, x.o FROM (VALUES " + oldValues.join(", ") +
                     ") AS x(f, o) WHERE x.o IS NOT NULL;\n";
    if (!newRecord.isEmpty()) {
        // A new row's stamp starts at version 1; a leftover stamp under the same record is reset
        // rather than refused.
        const QString stamp = "INSERT INTO tenrod_row_stamps AS s VALUES (" + table + ", " +
                              newRecord +
                              ", 1, session_user, now(), session_user, now()) ON CONFLICT "
                              "(table_name, record) DO UPDATE SET version = 1, created_by = "
                              "session_user, created_at = now(), modified_by = session_user, "
                              "modified_at = now();\n";
        insert += stamp;
        // A changed key moves the stamp with the row.
        update += "UPDATE tenrod_row_stamps SET record = " + newRecord +
                  ", version = version + 1, modified_by = session_user, modified_at = now() "
                  "WHERE table_name = " +
                  table + " AND record = " + oldRecord + ";\nIF NOT FOUND THEN\n" + stamp +
                  "END IF;\n";
        remove += "DELETE FROM tenrod_row_stamps WHERE table_name = " + table +
                  " AND record = " + oldRecord + ";\n";
    }
    // AFTER, so the logged values are the final ones, including the null trigger's defaults.
    // SECURITY DEFINER lets the trigger write tables whose rights were revoked from PUBLIC.
    return triggerSql(pgAuditTriggerName(t.name),
                      QStringLiteral("AFTER INSERT OR UPDATE OR DELETE"), t.name,
                      "IF TG_OP = 'INSERT' THEN\n" + insert + "ELSIF TG_OP = 'UPDATE' THEN\n" +
                          update + "ELSE\n" + remove + "END IF;\nRETURN NULL;\n",
                      pgSchema, QStringLiteral("SECURITY DEFINER "));
}

} // namespace

// The role a clerk's login is granted to work in the database: read the catalogue,
// read and write the records; never the trail nor the stamps.
QString clerkRoleSql(const ServerSchema& schema)
{
    // The six catalogue tables, read-only for clerks and auditors alike.
    QStringList tables = {QStringLiteral("MSysTables"), QStringLiteral("MSysFields"),
                          QStringLiteral("MSysIndexes"), QStringLiteral("MSysRelations"),
                          QStringLiteral("MSysQueries"), QStringLiteral("MSysProperties")};
    QStringList quotedCatalogue, quotedTables;
    for (const QString& t : tables)
        quotedCatalogue.append(quoteId(t));
    for (const EngineTableSpec& t : schema.tables)
        quotedTables.append(quoteId(t.name));
    QString grants = "GRANT SELECT ON " + quotedCatalogue.join(", ") + " TO tenrod_clerk;\n";
    // Without user tables the grant is left out, as GRANT needs at least one table.
    if (!quotedTables.isEmpty())
        grants += "GRANT SELECT, INSERT, UPDATE, DELETE ON " + quotedTables.join(", ") +
                  " TO tenrod_clerk;\n";
    // GRANT ... IN SCHEMA takes a name, not an expression, so this line is swapped below for an
    // EXECUTE format with current_schema(); the plain form is never run.
    grants += "GRANT USAGE ON ALL SEQUENCES IN SCHEMA current_schema() TO tenrod_clerk;\n";
    // As with the auditor role, a missing tenrod_clerk that may not be created gives a warning,
    // and RETURN skips every grant of this block. The grants of EXECUTE name the audit functions,
    // which must exist by then.
    return R"(DO $role$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'tenrod_clerk') THEN
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = current_user
                       AND (rolsuper OR rolcreaterole)) THEN
            RAISE WARNING 'the role tenrod_clerk is missing and % may not create it',
                current_user;
            RETURN;
        END IF;
        CREATE ROLE tenrod_clerk NOLOGIN;
    END IF;
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO tenrod_clerk', current_schema());
    GRANT EXECUTE ON FUNCTION tenrod_note_refusal(text, text, text),
        tenrod_row_stamp(text, text, boolean) TO tenrod_clerk;
)" +
           grants.replace(
               "GRANT USAGE ON ALL SEQUENCES IN SCHEMA current_schema() TO tenrod_clerk;\n",
               "EXECUTE format('GRANT USAGE ON ALL SEQUENCES IN SCHEMA %I TO tenrod_clerk', "
               "current_schema());\n") +
           "END\n$role$;\n" +
           // The auditors read what the clerks write, and the catalogue that opens it.
           "DO $role$\nBEGIN\nIF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = "
           "'tenrod_auditor') THEN\nEXECUTE format('GRANT USAGE ON SCHEMA %I TO tenrod_auditor', "
           "current_schema());\nGRANT SELECT ON " +
           (quotedCatalogue + quotedTables).join(", ") +
           ", tenrod_audit, tenrod_row_stamps TO tenrod_auditor;\nEND IF;\nEND\n$role$;";
}

// Not drawn from a sequence: the triggers would change lastval() under every client, which
// reads the key an insert was given by it. The transaction's id and its own count of lines,
// after the largest id a copy brought.
QString auditIdSql(qint64 base)
{
    // id = base + (transaction id << 28) + the transaction's line count. set_config with true
    // lasts until the transaction ends, and an unset count reads as 0, so the first line is 1.
    // With base 0, transaction 5's third line is 1342177280 + 3 = 1342177283. Lines stay below the
    // next transaction's first id while a transaction writes fewer than 2^28 of them.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION tenrod_audit_id() RETURNS bigint LANGUAGE sql "
               "VOLATILE AS $tenrod$\nSELECT %1 + (pg_current_xact_id()::text::bigint << 28) + "
               "set_config('tenrod.audit_line', (coalesce(nullif(current_setting("
               "'tenrod.audit_line', true), ''), '0')::bigint + 1)::text, true)::bigint\n"
               "$tenrod$;\nREVOKE ALL ON FUNCTION tenrod_audit_id() FROM PUBLIC;")
        .arg(base);
}

QStringList serverAuditSql()
{
    // Base 0; the id function comes first because tenrod_audit's default calls it.
    return {auditIdSql(0), QString::fromLatin1(kAuditTables)};
}

QStringList serverSchemaSql(const ServerSchema& schema)
{
    // Each table followed by its indexes; no triggers, which serverCodeSql writes.
    QStringList out;
    for (const EngineTableSpec& t : schema.tables) {
        const TableInfo info{t.name, t.attributes, t.fields, t.indexes};
        out.append(tableSql(info));
        out += indexSql(info);
    }
    return out;
}

QStringList serverCodeSql(const ServerSchema& schema, const QString& pgSchema)
{
    // Table triggers, relations, audit functions, audit triggers, then grants. clerkRoleSql must
    // come after auditFunctionsSql, whose functions it grants.
    QStringList out;
    for (const EngineTableSpec& t : schema.tables)
        out += tableTriggerSql({t.name, t.attributes, t.fields, t.indexes}, pgSchema);
    for (const EngineRelationSpec& r : schema.relations)
        out += relationSql(r, pgSchema);
    out.append(auditFunctionsSql(pgSchema));
    for (const EngineTableSpec& t : schema.tables)
        out.append(auditTriggerSql(t, pgSchema));
    out.append(clerkRoleSql(schema));
    return out;
}

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first item whose name matches ignoring case, or null; the pointer is valid while the list is
// unchanged.
template <typename T> const T* named(const QList<T>& list, const QString& name)
{
    const auto found = std::find_if(list.cbegin(), list.cend(),
                                    [&](const T& item) { return sameName(item.name, name); });
    return found == list.cend() ? nullptr : &*found;
}

bool sameField(const EngineFieldSpec& a, const EngineFieldSpec& b)
{
    // A Text size of 0 counts as 255, so 0 and 255 are the same field; other types ignore size.
    // Names are not compared: callers match fields by name first.
    const auto size = [](const EngineFieldSpec& f) {
        return f.type == ColumnType::Text ? (f.size > 0 ? f.size : 255) : 0;
    };
    return a.type == b.type && size(a) == size(b) && a.attributes == b.attributes &&
           a.validationRule == b.validationRule && a.defaultValue == b.defaultValue &&
           a.required == b.required && a.allowZeroLength == b.allowZeroLength;
}

} // namespace

ServerSchemaChanges serverSchemaChanges(const ServerSchema& from, const ServerSchema& to)
{
    // Only additions are carried out. Anything removed or altered becomes a line of refused, and
    // every name is matched ignoring case.
    ServerSchemaChanges c;
    for (const EngineTableSpec& t : from.tables) {
        const EngineTableSpec* target = named(to.tables, t.name);
        if (!target) {
            c.refused.append(QStringLiteral("the table %1 is gone").arg(t.name));
            continue;
        }
        for (const EngineFieldSpec& f : t.fields) {
            const EngineFieldSpec* g = named(target->fields, f.name);
            if (!g)
                c.refused.append(QStringLiteral("the field %1.%2 is gone").arg(t.name, f.name));
            else if (!sameField(f, *g))
                c.refused.append(QStringLiteral("the field %1.%2 changed").arg(t.name, f.name));
        }
        for (const EngineFieldSpec& g : target->fields) {
            if (!named(t.fields, g.name))
                c.newFields.append({t.name, g});
        }
        for (const EngineIndexSpec& i : t.indexes) {
            const EngineIndexSpec* j = named(target->indexes, i.name);
            // An index is the same when its fields, in order and ignoring case, and its unique and
            // primary flags agree; a renamed index reads as gone.
            if (!j || j->fields.join(';').compare(i.fields.join(';'), Qt::CaseInsensitive) != 0 ||
                j->unique != i.unique || j->primary != i.primary)
                c.refused.append(QStringLiteral("the index %1.%2 changed").arg(t.name, i.name));
        }
        for (const EngineIndexSpec& j : target->indexes) {
            if (!named(t.indexes, j.name))
                c.newIndexes.append({t.name, j});
        }
    }
    for (const EngineTableSpec& t : to.tables) {
        if (!named(from.tables, t.name))
            c.newTables.append(t);
    }
    for (const EngineRelationSpec& r : from.relations) {
        const EngineRelationSpec* s = named(to.relations, r.name);
        // Relations must agree in both tables, attributes and each field pair in order.
        bool same = s && sameName(s->table, r.table) && sameName(s->foreignTable, r.foreignTable) &&
                    s->attributes == r.attributes && s->fields.size() == r.fields.size();
        for (int i = 0; same && i < r.fields.size(); ++i)
            same = sameName(s->fields[i].name, r.fields[i].name) &&
                   sameName(s->fields[i].foreignName, r.fields[i].foreignName);
        if (!same)
            c.refused.append(QStringLiteral("the relation %1 changed").arg(r.name));
    }
    for (const EngineRelationSpec& r : to.relations) {
        if (!named(from.relations, r.name))
            c.newRelations.append(r);
    }
    // Any change to any query, even one, sets the flag; queries are not compared one by one.
    c.queriesChanged = from.queries != to.queries;
    for (const CatalogueProperty& p : to.properties) {
        if (p.table.isEmpty())
            continue; // the database's own properties are the site's, the version apart
        // Only properties of tables and fields, and only new names: a known property with a
        // changed value is not listed.
        const bool known = std::any_of(
            from.properties.cbegin(), from.properties.cend(), [&](const CatalogueProperty& q) {
                return sameName(q.table, p.table) && sameName(q.field, p.field) &&
                       sameName(q.property.name, p.property.name);
            });
        if (!known)
            c.newProperties.append(p);
    }
    return c;
}

QStringList serverAddedSql(const ServerSchemaChanges& changes, const ServerSchema& target)
{
    // changes must come from serverSchemaChanges with target as its second schema: a table not in
    // target would be a null pointer here. Relations, queries and properties are not written here.
    QStringList out = serverSchemaSql({.tables = changes.newTables});
    for (const auto& [table, field] : changes.newFields) {
        const EngineTableSpec* t = named(target.tables, table);
        const TableInfo info{t->name, t->attributes, t->fields, t->indexes};
        const EngineFieldSpec* f = info.field(field.name);
        // The column is built against the target's table, so its auto-increment and primary-index
        // membership are judged there.
        out.append("ALTER TABLE " + quoteId(t->name) + " ADD COLUMN " + columnSql(info, *f));
    }
    for (const auto& [table, index] : changes.newIndexes) {
        const EngineTableSpec* t = named(target.tables, table);
        // A TableInfo holding only the new index, so the table's existing indexes are not created
        // again.
        out += indexSql({t->name, t->attributes, t->fields, {index}});
    }
    return out;
}

} // namespace tenrod
