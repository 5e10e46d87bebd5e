// The catalogue: hidden tables that describe every table, field, index, relation, stored
// query and property of the file, and the physical SQLite schema generated from them.
//
// Invariants:
//   - the catalogue rows are the truth; a physical table, its indexes ("<table>.<index>"),
//     its CHECK constraints and the triggers of its relations are regenerated from them;
//   - every change runs in a savepoint, so a refused change leaves rows and schema as
//     they were;
//   - a rebuild copies the rows by column name (converted to the new type), keeps row ids
//     and the auto-increment counter, and does not re-validate old rows against new rules
//     (as Jet does not), but never drops data silently: a shorter text or a narrower
//     integer that existing values do not fit is refused.
#include "database/engine_p.h"

#include <QSet>

namespace tenrod {

namespace detail {

// Names of the six catalogue tables. loadCatalogue puts them first in the table list as system
// objects with no fields, so a look-up by name finds them and foreignSchemaObjects does not report
// their physical tables as unknown.
QStringList systemTableNames()
{
    return {kTablesTable,    kFieldsTable,  kIndexesTable,
            kRelationsTable, kQueriesTable, kPropertiesTable};
}

// ---------------------------------------------------------------------------------------
// Look-ups.

const EngineFieldSpec* TableInfo::field(const QString& n) const
{
    // Delegates to fieldIndex, so the match is case-insensitive and the first one wins. The
    // pointer points into `fields`, so inserting into or removing from that list can leave it
    // dangling.
    const int i = fieldIndex(n);
    return i < 0 ? nullptr : &fields[i];
}

int TableInfo::fieldIndex(const QString& n) const
{
    // Linear scan with a case-insensitive compare, so "ID" and "id" name the same field. This is
    // why the operations below refuse a second field that differs from an existing one only in
    // case.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const EngineIndexSpec* TableInfo::index(const QString& n) const
{
    // Same case-insensitive, first-match scan as fieldIndex, applied to the index names of this
    // table only. Index names are scoped per table here, and physicalIndexName makes them global.
    for (const EngineIndexSpec& i : indexes) {
        if (i.name.compare(n, Qt::CaseInsensitive) == 0)
            return &i;
    }
    return nullptr;
}

// Returns the fields of the first index marked primary, in that index's column order rather than
// the table's. For an index on {"B","A"} the result is [B, A]. Names with no matching field are
// skipped. With no primary index the list is empty; the break ends the search after the first
// primary index.
QList<EngineFieldSpec> primaryKeyFields(const QList<EngineFieldSpec>& fields,
                                        const QList<EngineIndexSpec>& indexes)
{
    QList<EngineFieldSpec> out;
    for (const EngineIndexSpec& i : indexes) {
        if (!i.primary)
            continue;
        for (const QString& name : i.fields) {
            for (const EngineFieldSpec& f : fields) {
                if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                    out.append(f);
            }
        }
        break;
    }
    return out;
}

// The first field carrying dbAutoIncrField. columnSql compares addresses with this result to
// choose the INTEGER PRIMARY KEY column, so callers must pass a field that lives in the same
// TableInfo.
const EngineFieldSpec* TableInfo::autoIncrement() const
{
    for (const EngineFieldSpec& f : fields) {
        if (f.attributes & dao::dbAutoIncrField)
            return &f;
    }
    return nullptr;
}

// Case-insensitive table look-up. It includes the system tables that loadCatalogue adds first.
const TableInfo* Catalogue::table(const QString& n) const
{
    for (const TableInfo& t : tables) {
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Non-const twin, used while loadCatalogue attaches field and index rows to their table.
TableInfo* Catalogue::table(const QString& n)
{
    for (TableInfo& t : tables) {
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Case-insensitive relation look-up by relation name.
const EngineRelationSpec* Catalogue::relation(const QString& n) const
{
    for (const EngineRelationSpec& r : relations) {
        if (r.name.compare(n, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

// Returns a pointer to the stored query's text, or null. catCreateTable and catCreateQuery use it
// to keep table and query names from clashing.
const QString* Catalogue::query(const QString& n) const
{
    for (const auto& q : queries) {
        if (q.first.compare(n, Qt::CaseInsensitive) == 0)
            return &q.second;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Physical schema.

QString quoteId(const QString& name)
{
    // Doubles every embedded double quote, then wraps the name. For example, a"b becomes "a""b",
    // so any name can be used as an SQLite identifier.
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

QString quoteText(const QString& text)
{
    // Doubles every single quote, then wraps the text as an SQL string literal. For example, it's
    // becomes 'it''s'.
    QString t = text;
    t.replace('\'', "''");
    return '\'' + t + '\'';
}

// For example, table Orders with index PrimaryKey gives Orders.PrimaryKey. Callers pass it to
// quoteId, so the dot is part of one identifier and is not read as a schema qualifier.
QString physicalIndexName(const QString& table, const QString& index)
{
    // Jet index names belong to their table; SQLite's are global.
    return table + '.' + index;
}

namespace {

// Builds a quoted constraint name from kind, table and field joined by '|', such as
// "len|Orders|Note". Each CHECK on a column therefore has a distinct, recognisable name.
QString constraintName(const char* kind, const QString& table, const QString& field)
{
    return quoteId(QString::fromLatin1(kind) + '|' + table + '|' + field);
}

// Only called for the integer types. Byte gives 0..255, Integer gives the 16-bit signed range, and
// anything else (Long) gives the 32-bit signed range.
std::pair<qint64, qint64> integerRange(ColumnType type)
{
    switch (type) {
    case ColumnType::Byte:
        return {0, 255};
    case ColumnType::Integer:
        return {-32768, 32767};
    default:
        return {-2147483648LL, 2147483647LL};
    }
}

// Byte, Integer and Long are the integer types. Boolean is deliberately left out because columnSql
// gives it its own NOT NULL default handling.
bool isIntegerType(ColumnType type)
{
    return type == ColumnType::Byte || type == ColumnType::Integer || type == ColumnType::Long;
}

// Date is stored as REAL together with the floating types, so it gets the REAL affinity and the
// REAL type check.
bool isRealType(ColumnType type)
{
    return type == ColumnType::Currency || type == ColumnType::Single ||
           type == ColumnType::Double || type == ColumnType::Date;
}

// Text and Memo share TEXT affinity and the zero-length rule, but only Text gets a length limit.
bool isTextType(ColumnType type)
{
    return type == ColumnType::Text || type == ColumnType::Memo;
}

// The length limit that applies to a Text field: a size of 0 means 255, so size 0 gives 255 and
// size 50 gives 50. Every other type gives 0, meaning no limit.
int effectiveSize(const EngineFieldSpec& f)
{
    if (f.type == ColumnType::Text)
        return f.size > 0 ? f.size : 255;
    return 0;
}

// Whether an index is carried by the table's INTEGER PRIMARY KEY.
bool isRowidIndex(const TableInfo& t, const EngineIndexSpec& i)
{
    // The auto-increment column is declared INTEGER PRIMARY KEY, so SQLite's rowid already orders
    // and enforces it. createIndexSql skips a single-column index on that column so it does not
    // build a redundant physical index.
    const EngineFieldSpec* a = t.autoIncrement();
    return a && i.fields.size() == 1 && i.fields[0].compare(a->name, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {

// The definition of one column in CREATE TABLE or ALTER TABLE ... ADD COLUMN.
QString columnSql(const TableInfo& t, const EngineFieldSpec& f, bool primary)
{
    // Builds one column definition from its parts: affinity, nullability, default, then named
    // CHECKs for type, range, length, zero length and the validation rule, in that order.
    const QString q = quoteId(f.name);
    // The auto-increment column is the rowid alias and gets no NOT NULL, default or CHECK clauses.
    // The test compares addresses, so `f` must be an element of `t.fields`.
    if (&f == t.autoIncrement())
        return q + " INTEGER PRIMARY KEY AUTOINCREMENT";
    QString col = q;
    // Affinity chosen by type group. Boolean is stored as INTEGER, and anything that is not
    // integer, real or text (LongBinary) becomes BLOB.
    if (isIntegerType(f.type) || f.type == ColumnType::Boolean)
        col += " INTEGER";
    else if (isRealType(f.type))
        col += " REAL";
    else if (isTextType(f.type))
        col += QStringLiteral(" TEXT COLLATE ") + kCollation;
    else
        col += " BLOB";
    // defaultSql turns the stored default into SQL. An empty result means the column has no
    // default.
    const QString dflt = defaultSql(f.defaultValue, f.type);
    // ON CONFLICT REPLACE on NOT NULL makes SQLite store the default when a NULL is written. A
    // Boolean with no default of its own falls back to 0.
    if (f.type == ColumnType::Boolean) {
        // A Yes/No column never holds Null: Null becomes its default (No).
        col += " NOT NULL ON CONFLICT REPLACE DEFAULT " + (dflt.isEmpty() ? "0" : dflt);
    } else {
        // Fields in any primary index are NOT NULL even when they are not marked required.
        if (f.required || primary)
            col += " NOT NULL";
        if (!dflt.isEmpty())
            col += " DEFAULT " + dflt;
    }
    // The type check passes only when the value equals its own integer cast, so 1.5 (cast gives 1)
    // and 'abc' are refused. The range check then refuses, for example, 300 in a Byte. A NULL
    // makes both CHECKs evaluate to NULL, which SQLite treats as passing.
    if (isIntegerType(f.type)) {
        const auto [lo, hi] = integerRange(f.type);
        col += " CONSTRAINT " + constraintName("type", t.name, f.name) + " CHECK (" + q +
               " = CAST(" + q + " AS INTEGER))";
        col += " CONSTRAINT " + constraintName("range", t.name, f.name) + " CHECK (" + q +
               QStringLiteral(" BETWEEN %1 AND %2)").arg(lo).arg(hi);
    } else if (isRealType(f.type)) {
        // For real types, the value must survive a cast to REAL unchanged, which refuses text that
        // is not numeric.
        col += " CONSTRAINT " + constraintName("type", t.name, f.name) + " CHECK (" + q +
               " = CAST(" + q + " AS REAL))";
    } else if (f.type == ColumnType::Text) {
        // Length is counted in characters. A Text field of size 0 gets the limit 255 through
        // effectiveSize.
        col += " CONSTRAINT " + constraintName("len", t.name, f.name) + " CHECK (length(" + q +
               QStringLiteral(") <= %1)").arg(effectiveSize(f));
    }
    // An empty string is refused in Text and Memo fields that disallow zero length. NULL still
    // passes, because `<>` yields NULL.
    if (isTextType(f.type) && !f.allowZeroLength)
        col += " CONSTRAINT " + constraintName("zl", t.name, f.name) + " CHECK (" + q + " <> '')";
    // validationSql translates the field's rule into an SQL expression. An empty result means no
    // rule, so no CHECK is added.
    const QString rule = validationSql(f.validationRule, f.name);
    if (!rule.isEmpty())
        col += " CONSTRAINT " + constraintName("vr", t.name, f.name) + " CHECK (" + rule + ")";
    return col;
}

// True when the field appears, matched case-insensitively, in any index marked primary. Such
// fields are made NOT NULL by columnSql.
bool isPrimaryField(const TableInfo& t, const QString& field)
{
    for (const EngineIndexSpec& i : t.indexes) {
        if (i.primary && i.fields.contains(field, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// The physical name is separate from t.name so storeTable can build the new table under a
// temporary name. Constraint names still use t.name, so they stay correct after the rename. The
// one-column placeholder exists only for a table with no fields.
QString createTableSql(const TableInfo& t, const QString& physicalName)
{
    QStringList cols;
    for (const EngineFieldSpec& f : t.fields)
        cols.append(columnSql(t, f, isPrimaryField(t, f.name)));
    if (cols.isEmpty())
        cols.append(QStringLiteral("\"tenrod_empty\" INTEGER")); // SQLite needs one column
    return "CREATE TABLE " + quoteId(physicalName) + " (" + cols.join(", ") + ")";
}

// `name` maps a table and index name to the physical index name, and `columnOrder` is appended
// after every column. Primary indexes become UNIQUE. The index is always built ON t.name, so
// storeTable creates indexes only after the rebuilt table has its final name. catAlterFields also
// compares these strings to detect index changes.
QStringList createIndexSql(const TableInfo& t, QString (*name)(const QString&, const QString&),
                           const char* columnOrder)
{
    QStringList out;
    for (const EngineIndexSpec& i : t.indexes) {
        if (isRowidIndex(t, i) || i.fields.isEmpty())
            continue;
        QStringList cols;
        for (const QString& f : i.fields)
            cols.append(quoteId(f) + QLatin1String(columnOrder));
        out.append(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                       .arg(i.unique || i.primary ? "UNIQUE " : "", quoteId(name(t.name, i.name)),
                            quoteId(t.name), cols.join(", ")));
    }
    return out;
}

// The four trigger names of a relation, in the order relationTriggerSql builds them: insert and
// foreign-key update checks on the foreign table, then delete and key-update handling on the
// primary table.
QStringList relationTriggerNames(const EngineRelationSpec& r)
{
    return {"rel|" + r.name + "|ins", "rel|" + r.name + "|upd", "rel|" + r.name + "|del",
            "rel|" + r.name + "|key"};
}

// Builds, for each field pair, the SQL fragments the triggers join together. P is r.table (the
// side being referenced) and F is r.foreignTable. `distinct` is the operator placed between OLD
// and NEW key values. For the pair Id→CustId, match is "P"."Id" = NEW."CustId" and details is
// "F"."CustId" = OLD."Id".
RelationTerms relationTerms(const EngineRelationSpec& r, const QString& distinct)
{
    RelationTerms t;
    const QString P = quoteId(r.table);
    const QString F = quoteId(r.foreignTable);
    for (const EngineRelationField& f : r.fields) {
        const QString pf = quoteId(f.name);
        const QString ff = quoteId(f.foreignName);
        t.newNotNull.append("NEW." + ff + " IS NOT NULL");
        t.match.append(P + "." + pf + " = NEW." + ff);
        t.details.append(F + "." + ff + " = OLD." + pf);
        t.keyChanged.append("OLD." + pf + ' ' + distinct + " NEW." + pf);
        t.setNew.append(ff + " = NEW." + pf);
        t.foreignCols.append(ff);
        t.primaryCols.append(pf);
    }
    return t;
}

// Returns the four CREATE TRIGGER statements in the same order as relationTriggerNames.
// foreignSchemaObjects relies on that order when it pairs names with SQL. The structured binding
// depends on the member order of RelationTerms.
QStringList relationTriggerSql(const EngineRelationSpec& r)
{
    const QStringList names = relationTriggerNames(r);
    const QString P = quoteId(r.table);
    const QString F = quoteId(r.foreignTable);
    const auto [newNotNull, match, detailMatchOld, keyChanged, setNew, foreignCols, primaryCols] =
        relationTerms(r, QStringLiteral("IS NOT"));
    // The abort messages are fixed tags followed by a table name, quoted as SQL literals so RAISE
    // can carry them.
    const QString missing = quoteText("rel|9733|" + r.table);
    const QString exists = quoteText("rel|9734|" + r.foreignTable);
    // A foreign row is checked only when every key column is non-NULL. A composite key with one
    // NULL column therefore passes without a matching primary row.
    const QString masterMissing = "WHEN " + newNotNull.join(" AND ") +
                                  " AND NOT EXISTS (SELECT 1 FROM " + P + " WHERE " +
                                  match.join(" AND ") + ")";
    const QString hasDetails =
        "EXISTS (SELECT 1 FROM " + F + " WHERE " + detailMatchOld.join(" AND ") + ")";
    QStringList out;
    // The insert check fires before the row is written, so an orphan insert aborts with no change.
    out.append("CREATE TRIGGER " + quoteId(names[0]) + " BEFORE INSERT ON " + F + " FOR EACH ROW " +
               masterMissing + " BEGIN SELECT RAISE(ABORT, " + missing + "); END");
    // UPDATE OF limits this check to updates that assign one of the foreign key columns. Updates
    // to other columns never run the lookup.
    out.append("CREATE TRIGGER " + quoteId(names[1]) + " BEFORE UPDATE OF " +
               foreignCols.join(", ") + " ON " + F + " FOR EACH ROW " + masterMissing +
               " BEGIN SELECT RAISE(ABORT, " + missing + "); END");
    // With cascading delete, dependent foreign rows matching the old key are removed after the
    // primary row goes. Otherwise the delete is aborted while any dependent row exists.
    if (r.attributes & dao::dbRelationDeleteCascade) {
        out.append("CREATE TRIGGER " + quoteId(names[2]) + " AFTER DELETE ON " + P +
                   " FOR EACH ROW BEGIN DELETE FROM " + F + " WHERE " +
                   detailMatchOld.join(" AND ") + "; END");
    } else {
        out.append("CREATE TRIGGER " + quoteId(names[2]) + " BEFORE DELETE ON " + P +
                   " FOR EACH ROW WHEN " + hasDetails + " BEGIN SELECT RAISE(ABORT, " + exists +
                   "); END");
    }
    // With cascading update, dependent rows are re-pointed to the new key after any key column
    // changes. IS NOT makes a change to or from NULL count as a change.
    if (r.attributes & dao::dbRelationUpdateCascade) {
        out.append("CREATE TRIGGER " + quoteId(names[3]) + " AFTER UPDATE OF " +
                   primaryCols.join(", ") + " ON " + P + " FOR EACH ROW WHEN " +
                   keyChanged.join(" OR ") + " BEGIN UPDATE " + F + " SET " + setNew.join(", ") +
                   " WHERE " + detailMatchOld.join(" AND ") + "; END");
    } else {
        // Without cascade, a key change is refused only when dependent rows exist. The OR of
        // changed columns is parenthesised so it binds before the AND.
        out.append("CREATE TRIGGER " + quoteId(names[3]) + " BEFORE UPDATE OF " +
                   primaryCols.join(", ") + " ON " + P + " FOR EACH ROW WHEN (" +
                   keyChanged.join(" OR ") + ") AND " + hasDetails + " BEGIN SELECT RAISE(ABORT, " +
                   exists + "); END");
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Catalogue storage.

void createCatalogueTables(Connection* c)
{
    // Catalogue tables use NOCASE on names, so uniqueness is case-insensitive, matching the
    // look-ups above. Fields and indexes are unique per (table, name). The untyped Value column of
    // the properties table can hold any SQLite storage class.
    c->exec("CREATE TABLE " + kTablesTable +
            " (Name TEXT NOT NULL COLLATE NOCASE UNIQUE, Attributes INTEGER NOT NULL DEFAULT 0)");
    c->exec(
        "CREATE TABLE " + kFieldsTable +
        " (TableName TEXT NOT NULL COLLATE NOCASE, Name TEXT NOT NULL COLLATE NOCASE, "
        "Type INTEGER NOT NULL, Size INTEGER NOT NULL, Attributes INTEGER NOT NULL, "
        "Ordinal INTEGER NOT NULL, ValidationRule TEXT, ValidationText TEXT, DefaultValue TEXT, "
        "Required INTEGER NOT NULL, AllowZeroLength INTEGER NOT NULL, UNIQUE (TableName, Name))");
    c->exec("CREATE TABLE " + kIndexesTable +
            " (TableName TEXT NOT NULL COLLATE NOCASE, Name TEXT NOT NULL COLLATE NOCASE, "
            "Fields TEXT NOT NULL, IsPrimary INTEGER NOT NULL, IsUnique INTEGER NOT NULL, "
            "UNIQUE (TableName, Name))");
    c->exec("CREATE TABLE " + kRelationsTable +
            " (Name TEXT NOT NULL COLLATE NOCASE UNIQUE, TableName TEXT NOT NULL, "
            "ForeignTable TEXT NOT NULL, Attributes INTEGER NOT NULL, Fields TEXT NOT NULL)");
    c->exec("CREATE TABLE " + kQueriesTable +
            " (Name TEXT NOT NULL COLLATE NOCASE UNIQUE, SQL TEXT NOT NULL)");
    c->exec("CREATE TABLE " + kPropertiesTable +
            " (TableName TEXT NOT NULL COLLATE NOCASE, FieldName TEXT NOT NULL COLLATE NOCASE, "
            "Name TEXT NOT NULL COLLATE NOCASE, Type INTEGER NOT NULL, Value, "
            "UNIQUE (TableName, FieldName, Name))");
}

namespace {

// Runs a trusted SELECT and hands each row to f.
template <typename F> void forEachRow(Connection* c, const QString& sql, F&& f)
{
    // Prepares and steps the statement, passing each row to `f`. The statement is finalised before
    // the step result is checked, so it is released whatever that result is.
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        c->fail(rc);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        f(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        c->fail(rc);
}

// Reads the text pointer before the byte count, the order SQLite requires. A NULL column gives an
// empty string.
QString colText(sqlite3_stmt* st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                             sqlite3_column_bytes(st, i));
}

// Serialises relation field pairs as "name\tforeignName" lines joined by newlines, for example
// "Id\tCustId\nCode\tCode". loadCatalogue splits them back the same way.
QString relationFieldsText(const QList<EngineRelationField>& fields)
{
    QStringList lines;
    for (const EngineRelationField& f : fields)
        lines.append(f.name + '\t' + f.foreignName);
    return lines.join('\n');
}

} // namespace

// Builds the in-memory catalogue in a fixed order. System tables come first, then user tables,
// which must exist before their field and index rows can attach; then relations and queries. Each
// list is ordered by rowid, so items keep the order in which they were written.
Catalogue loadCatalogue(Connection* c)
{
    Catalogue cat;
    for (const QString& name : systemTableNames())
        cat.tables.append({name, dao::dbSystemObject, {}, {}});
    forEachRow(c, "SELECT Name, Attributes FROM " + kTablesTable + " ORDER BY rowid",
               [&](sqlite3_stmt* st) {
                   cat.tables.append(
                       {colText(st, 0), static_cast<long>(sqlite3_column_int64(st, 1)), {}, {}});
               });
    forEachRow(c,
               "SELECT TableName, Name, Type, Size, Attributes, ValidationRule, ValidationText, "
               "DefaultValue, Required, AllowZeroLength FROM " +
                   kFieldsTable + " ORDER BY Ordinal, rowid",
               [&](sqlite3_stmt* st) {
                   // Field and index rows whose table has no Tables row are skipped rather than
                   // reported.
                   TableInfo* t = cat.table(colText(st, 0));
                   if (!t)
                       return;
                   EngineFieldSpec f;
                   f.name = colText(st, 1);
                   f.type = static_cast<ColumnType>(sqlite3_column_int(st, 2));
                   f.size = sqlite3_column_int(st, 3);
                   f.attributes = static_cast<long>(sqlite3_column_int64(st, 4));
                   f.validationRule = colText(st, 5);
                   f.validationText = colText(st, 6);
                   f.defaultValue = colText(st, 7);
                   f.required = sqlite3_column_int(st, 8) != 0;
                   f.allowZeroLength = sqlite3_column_int(st, 9) != 0;
                   // Ordinal only decides the sort order. The position is renumbered from the
                   // list, so gaps or duplicates in stored ordinals load as 0..n-1.
                   f.ordinalPosition = static_cast<int>(t->fields.size());
                   t->fields.append(f);
               });
    forEachRow(c,
               "SELECT TableName, Name, Fields, IsPrimary, IsUnique FROM " + kIndexesTable +
                   " ORDER BY rowid",
               [&](sqlite3_stmt* st) {
                   TableInfo* t = cat.table(colText(st, 0));
                   if (!t)
                       return;
                   // Index fields are stored joined by ';'. Empty parts are dropped, so an empty
                   // string loads as an index with no fields.
                   t->indexes.append({colText(st, 1), colText(st, 2).split(';', Qt::SkipEmptyParts),
                                      sqlite3_column_int(st, 3) != 0,
                                      sqlite3_column_int(st, 4) != 0});
               });
    forEachRow(c,
               "SELECT Name, TableName, ForeignTable, Attributes, Fields FROM " + kRelationsTable +
                   " ORDER BY rowid",
               [&](sqlite3_stmt* st) {
                   EngineRelationSpec r;
                   r.name = colText(st, 0);
                   r.table = colText(st, 1);
                   r.foreignTable = colText(st, 2);
                   r.attributes = static_cast<long>(sqlite3_column_int64(st, 3));
                   // Each line holds one field pair. `value()` returns an empty string for a
                   // missing half instead of failing.
                   for (const QString& line : colText(st, 4).split('\n', Qt::SkipEmptyParts)) {
                       const QStringList p = line.split('\t');
                       r.fields.append({p.value(0), p.value(1)});
                   }
                   cat.relations.append(r);
               });
    forEachRow(c, "SELECT Name, SQL FROM " + kQueriesTable + " ORDER BY rowid",
               [&](sqlite3_stmt* st) {
                   cat.queries.append({colText(st, 0), colText(st, 1)});
               });
    return cat;
}

// Compares the SQLite schema with the catalogue and returns one readable sentence per mismatch; an
// empty list means they agree. It covers tables not in the catalogue, views that are not stored
// queries or that shadow a table, triggers whose text differs from what the catalogue would
// generate, and catalogue tables with neither a table nor a view. Index entries are not examined.
QStringList foreignSchemaObjects(Connection* c)
{
    const Catalogue& cat = c->catalogue();
    // Keys are lower-cased names so the sqlite_master names, which may differ in case, still
    // match.
    QHash<QString, QString> triggers; // lower-case name -> the SQL the catalogue gives it
    const QHash<QString, QString> trail = trailTriggerSql(cat);
    for (const EngineRelationSpec& r : cat.relations) {
        const QStringList names = relationTriggerNames(r);
        const QStringList sql = relationTriggerSql(r);
        for (int i = 0; i < names.size() && i < sql.size(); ++i)
            triggers.insert(names[i].toLower(), sql[i]);
    }
    QStringList problems;
    QSet<QString> physicalTables, views;
    forEachRow(
        c, QStringLiteral("SELECT type, name, sql FROM sqlite_master"), [&](sqlite3_stmt* st) {
            const QString type = colText(st, 0);
            const QString name = colText(st, 1);
            const QString sql = colText(st, 2);
            const QString lower = name.toLower();
            if (type == QLatin1String("table")) {
                physicalTables.insert(lower);
                // Internal sqlite_ tables and trail tables belong to the file without being
                // catalogue tables, so they are not reported.
                if (!cat.table(name) && !lower.startsWith(QLatin1String("sqlite_")) &&
                    !isTrailTable(name))
                    problems.append(QStringLiteral("a table %1 that is not in its "
                                                   "catalogue")
                                        .arg(name));
            } else if (type == QLatin1String("view")) {
                views.insert(lower);
                if (cat.table(name))
                    problems.append(
                        QStringLiteral("a view %1 in place of the table of that name").arg(name));
                else if (!cat.query(name))
                    problems.append(
                        QStringLiteral("a view %1 that is not a stored query").arg(name));
            } else if (type == QLatin1String("trigger")) {
                // A trail trigger of another generation is made again when the file is
                // opened for writing, before anything fires it.
                if (trail.contains(lower))
                    return;
                // A trigger must match byte for byte. sqlite_master keeps the CREATE text as
                // written, so a relation trigger altered in any way is reported.
                const auto it = triggers.constFind(lower);
                if (it == triggers.constEnd() || *it != sql)
                    problems.append(
                        QStringLiteral("a trigger %1 that Tenrod did not make").arg(name));
            }
        });
    for (const TableInfo& t : cat.tables) {
        const QString lower = t.name.toLower();
        if (!physicalTables.contains(lower) && !views.contains(lower))
            problems.append(QStringLiteral("no table %1, which its catalogue lists").arg(t.name));
    }
    return problems;
}

namespace {

// Looks up an object of the given type in sqlite_master. The name is compared with NOCASE, in line
// with SQLite's own case-insensitive identifiers. Parameters are bound with SQLITE_TRANSIENT, so
// SQLite copies the UTF-8 buffers.
bool physicalExists(Connection* c, const QString& type, const QString& name)
{
    bool found = false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c->db,
                       "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2 COLLATE NOCASE",
                       -1, &st, nullptr);
    const QByteArray t = type.toUtf8(), n = name.toUtf8();
    sqlite3_bind_text(st, 1, t.constData(), t.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, n.constData(), n.size(), SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// Rewrites the catalogue rows of one table. Field and index rows are deleted under the old name
// and inserted again under the new name. The Tables row is updated in place when it exists, which
// keeps its rowid and so its load order; otherwise it is inserted. Ordinal is the list position.
// Text stores its effective size, and other types store typeSize.
void writeTableRows(Connection* c, const TableInfo& t, const QString& previousName)
{
    const QString old = previousName.isEmpty() ? t.name : previousName;
    c->execBound("DELETE FROM " + kFieldsTable + " WHERE TableName = ?", {old});
    c->execBound("DELETE FROM " + kIndexesTable + " WHERE TableName = ?", {old});
    if (c->execBound("UPDATE " + kTablesTable + " SET Name = ?, Attributes = ? WHERE Name = ?",
                     {t.name, qint64(t.attributes), old}) == 0)
        c->execBound("INSERT INTO " + kTablesTable + " (Name, Attributes) VALUES (?, ?)",
                     {t.name, qint64(t.attributes)});
    for (int i = 0; i < t.fields.size(); ++i) {
        const EngineFieldSpec& f = t.fields[i];
        c->execBound("INSERT INTO " + kFieldsTable +
                         " (TableName, Name, Type, Size, Attributes, Ordinal, ValidationRule, "
                         "ValidationText, DefaultValue, Required, AllowZeroLength) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {t.name, f.name, static_cast<int>(f.type),
                      f.type == ColumnType::Text ? effectiveSize(f) : typeSize(f.type),
                      qint64(f.attributes), i, f.validationRule, f.validationText, f.defaultValue,
                      f.required ? 1 : 0, f.allowZeroLength ? 1 : 0});
    }
    for (const EngineIndexSpec& i : t.indexes) {
        c->execBound("INSERT INTO " + kIndexesTable +
                         " (TableName, Name, Fields, IsPrimary, IsUnique) VALUES (?, ?, ?, ?, ?)",
                     {t.name, i.name, i.fields.join(';'), i.primary ? 1 : 0, i.unique ? 1 : 0});
    }
    // Property rows follow a rename, including one that changes only case, since this compare is
    // case-sensitive.
    if (!previousName.isEmpty() && previousName.compare(t.name, Qt::CaseSensitive) != 0)
        c->execBound("UPDATE " + kPropertiesTable + " SET TableName = ? WHERE TableName = ?",
                     {t.name, previousName});
}

// The rows of the physical table whose value of column `source` would not survive the
// new column f; empty when every value does.
QString misfitCondition(const QString& source, const EngineFieldSpec& f)
{
    // For Text of size 10 the condition is length("Note") > 10. For integers the value is first
    // passed through jet_cv, the same conversion the copy applies, and then range-checked. Other
    // types produce no condition, so they are never scanned.
    const QString q = quoteId(source);
    if (f.type == ColumnType::Text)
        return QStringLiteral("length(%1) > %2").arg(q).arg(effectiveSize(f));
    if (isIntegerType(f.type)) {
        const auto [lo, hi] = integerRange(f.type);
        return QStringLiteral("jet_cv(%1, %2) NOT BETWEEN %3 AND %4")
            .arg(q)
            .arg(static_cast<int>(f.type))
            .arg(lo)
            .arg(hi);
    }
    return QString();
}

// Whether at least one row of `table` meets `condition`. LIMIT 1 stops the scan at the first hit.
bool anyRow(Connection* c, const QString& table, const QString& condition)
{
    bool found = false;
    forEachRow(c, "SELECT 1 FROM " + quoteId(table) + " WHERE " + condition + " LIMIT 1",
               [&](sqlite3_stmt*) { found = true; });
    return found;
}

// Whether column `source` of the table as it was holds only values the new column f
// takes: the same type, and no fewer characters. Its own CHECK constraints (type, range,
// length) kept every value within that definition.
bool fitsAlready(const TableInfo* before, const QString& source, const EngineFieldSpec& f)
{
    // No previous table, no same-named old column, or a type change all mean the values must be
    // scanned. For example, Text 50 to Text 100 fits already, but Text 100 to Text 50, or Long to
    // Integer, does not.
    const EngineFieldSpec* old = before ? before->field(source) : nullptr;
    if (!old || old->type != f.type)
        return false;
    return f.type != ColumnType::Text || effectiveSize(*old) <= effectiveSize(f);
}

// Values that would not survive their new columns are refused rather than cut. One scan
// of the table looks for all of them (a rebuild of a large table would otherwise read
// it once per column); the column named is the first in order that has one.
void checkFits(Connection* c, const QString& table,
               const QList<std::pair<QString, const EngineFieldSpec*>>& columns)
{
    // Keeps each condition with its field so the second pass can name the offending field without
    // rebuilding the SQL.
    QStringList conditions;
    QList<std::pair<QString, const EngineFieldSpec*>> checked;
    for (const auto& [source, f] : columns) {
        const QString condition = misfitCondition(source, *f);
        if (condition.isEmpty())
            continue;
        conditions.append(condition);
        checked.append({condition, f});
    }
    // The common case, where nothing misfits, costs one combined scan. Only when it finds a row
    // are the conditions tried one by one.
    if (conditions.isEmpty() || !anyRow(c, table, "(" + conditions.join(") OR (") + ")"))
        return;
    for (const auto& [condition, f] : checked) {
        // Text that is too long is reported as errFieldTooSmall, and an integer out of range as
        // errOverflow.
        if (anyRow(c, table, condition))
            throw EngineError(
                f->type == ColumnType::Text ? dao::errFieldTooSmall : dao::errOverflow,
                QStringLiteral("Existing values of field '%1.%2' do not fit its new size or type.")
                    .arg(table, f->name),
                "DAO.Field");
    }
}

} // namespace

// Checks for the table first, so dropping a table that is absent is not an error.
void dropPhysicalTable(Connection* c, const QString& name)
{
    if (physicalExists(c, "table", name))
        c->exec("DROP TABLE " + quoteId(name));
}

// IF EXISTS lets this run for a relation whose triggers were never created, for example because
// one side lacked a field.
void dropRelationPhysical(Connection* c, const EngineRelationSpec& r)
{
    for (const QString& n : relationTriggerNames(r))
        c->exec("DROP TRIGGER IF EXISTS " + quoteId(n));
}

void createRelationPhysical(Connection* c, const EngineRelationSpec& r)
{
    for (const QString& sql : relationTriggerSql(r))
        c->exec(sql);
}

// Drops and recreates the triggers of every relation that has `table` on either side. Dropping a
// table removes its triggers in SQLite, so this runs after storeTable rebuilds or renames a table.
// A relation whose tables or fields are missing from the catalogue is left without triggers.
void regenerateRelations(Connection* c, const QString& table)
{
    for (const EngineRelationSpec& r : c->catalogue().relations) {
        if (r.table.compare(table, Qt::CaseInsensitive) != 0 &&
            r.foreignTable.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        dropRelationPhysical(c, r);
        const TableInfo* p = c->catalogue().table(r.table);
        const TableInfo* f = c->catalogue().table(r.foreignTable);
        bool complete = p && f;
        for (const EngineRelationField& rf : r.fields)
            complete = complete && p->field(rf.name) && f->field(rf.foreignName);
        if (complete)
            createRelationPhysical(c, r);
    }
}

// Writes the catalogue rows, then rebuilds the physical table if one exists or creates it if not,
// and recreates indexes, relation triggers and the trail. `columnSources` maps each new field to
// the old column its values come from. A field without a source is left out of the copy and takes
// its default. `before` lets unchanged columns skip the fit scan.
void storeTable(Connection* c, const TableInfo& t, const QString& previousName,
                const QMap<QString, QString>& columnSources, const TableInfo* before)
{
    const QString old = previousName.isEmpty() ? t.name : previousName;
    writeTableRows(c, t, previousName);
    if (physicalExists(c, "table", old)) {
        // A leftover table of this fixed name is dropped first so the CREATE cannot fail on it.
        const QString tmp = QStringLiteral("tenrod_rebuild");
        dropPhysicalTable(c, tmp);
        c->exec(createTableSql(t, tmp));
        QStringList into, from;
        const EngineFieldSpec* autoinc = t.autoIncrement();
        // Without an auto-increment column the rowid is copied explicitly, so row ids survive the
        // rebuild. With one, that column is the rowid.
        if (!autoinc) {
            into.append("rowid");
            from.append("rowid");
        }
        QList<std::pair<QString, const EngineFieldSpec*>> toCheck;
        for (const EngineFieldSpec& f : t.fields) {
            QString src = columnSources.value(f.name);
            // A new auto-increment field with no source column takes the existing rowids, so
            // current rows keep their ids as their numbers.
            if (src.isEmpty() && &f == autoinc)
                src = QStringLiteral("rowid");
            if (src.isEmpty())
                continue;
            // Rowid sources and columns whose old definition already guarantees a fit are not
            // scanned.
            if (src != "rowid" && !fitsAlready(before, src, f))
                toCheck.append({src, &f});
            into.append(quoteId(f.name));
            const QString q = src == "rowid" ? src : quoteId(src);
            // Memo and LongBinary values are copied unchanged. Every other column goes through
            // jet_cv with the new type number, so values are converted as they move.
            from.append(
                f.type == ColumnType::LongBinary || f.type == ColumnType::Memo
                    ? q
                    : QStringLiteral("jet_cv(%1, %2)").arg(q).arg(static_cast<int>(f.type)));
        }
        // The fit check reads the old table before anything is copied, so a refusal leaves only
        // the temporary table, which the savepoint discards.
        checkFits(c, old, toCheck);
        // The auto-increment counter is read under the old name before that table is dropped; -1
        // means there is no counter. sqlite_sequence exists only once some AUTOINCREMENT table has
        // been created.
        qint64 sequence = -1;
        if (physicalExists(c, "table", "sqlite_sequence"))
            forEachRow(c, "SELECT seq FROM sqlite_sequence WHERE name = " + quoteText(old),
                       [&](sqlite3_stmt* st) { sequence = sqlite3_column_int64(st, 0); });
        // Old rows keep their values even where a new rule would refuse them, as in Jet.
        c->exec("PRAGMA ignore_check_constraints = 1");
        try {
            c->exec("INSERT INTO " + quoteId(tmp) + " (" + into.join(", ") + ") SELECT " +
                    from.join(", ") + " FROM " + quoteId(old));
        } catch (...) {
            c->exec("PRAGMA ignore_check_constraints = 0");
            throw;
        }
        c->exec("PRAGMA ignore_check_constraints = 0");
        c->exec("DROP TABLE " + quoteId(old));
        c->exec("ALTER TABLE " + quoteId(tmp) + " RENAME TO " + quoteId(t.name));
        // Restores the counter without lowering it. If the old counter was 120 but the highest
        // copied id is 80, the copy leaves 80 and max() restores 120. An empty table leaves no
        // counter row, so the INSERT adds one.
        if (autoinc && sequence >= 0) {
            c->exec("UPDATE sqlite_sequence SET seq = max(seq, " + QString::number(sequence) +
                    ") WHERE name = " + quoteText(t.name));
            c->exec("INSERT INTO sqlite_sequence (name, seq) SELECT " + quoteText(t.name) + ", " +
                    QString::number(sequence) +
                    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = " +
                    quoteText(t.name) + ")");
        }
    } else {
        c->exec(createTableSql(t, t.name));
    }
    // Indexes are created after the rename because createIndexSql names the table by t.name.
    for (const QString& sql : createIndexSql(t))
        c->exec(sql);
    c->invalidate();
    regenerateRelations(c, t.name);
    regenerateTrail(c, t.name);
    // After a rename, relations that still name the previous table are regenerated too.
    if (!previousName.isEmpty() && previousName.compare(t.name, Qt::CaseInsensitive) != 0)
        regenerateRelations(c, previousName);
}

// ---------------------------------------------------------------------------------------
// Operations.

namespace {

// Throws the item-not-found error. `source` names the collection the caller was working on.
[[noreturn]] void notFound(const QString& what, const QString& source)
{
    throw EngineError(dao::errItemNotFound,
                      QStringLiteral("Item not found in this collection: '%1'.").arg(what), source);
}

// Throws the object-exists error for a duplicate name.
[[noreturn]] void exists(const QString& what, const QString& source)
{
    throw EngineError(dao::errObjectExists, QStringLiteral("Object '%1' already exists.").arg(what),
                      source);
}

// Refuses names that are empty or only whitespace.
void checkName(const QString& name, const QString& source)
{
    if (name.trimmed().isEmpty())
        throw EngineError(dao::errInvalidOperation, QStringLiteral("The name is empty."), source);
}

// Returns a copy, so changes stay local until stored. System objects are treated as absent, which
// keeps every operation below away from the catalogue tables.
TableInfo tableCopy(Connection* c, const QString& name)
{
    const TableInfo* t = c->catalogue().table(name);
    if (!t || (t->attributes & dao::dbSystemObjectMask))
        notFound(name, "DAO.TableDefs");
    return *t;
}

// Maps every field to the column of the same name, so a rebuild copies each column onto itself.
QMap<QString, QString> identitySources(const TableInfo& t)
{
    QMap<QString, QString> m;
    for (const EngineFieldSpec& f : t.fields)
        m.insert(f.name, f.name);
    return m;
}

// Runs every check before any schema change. It checks the name, a fixed list of types, a Text
// size of 0..255 (0 meaning 255), auto-increment only on Long, and at most one auto-increment
// field in `t`.
void validateField(const EngineFieldSpec& f, const TableInfo& t, bool adding)
{
    checkName(f.name, "DAO.Field");
    static const QList<ColumnType> types = {
        ColumnType::Boolean,  ColumnType::Byte,       ColumnType::Integer, ColumnType::Long,
        ColumnType::Currency, ColumnType::Single,     ColumnType::Double,  ColumnType::Date,
        ColumnType::Text,     ColumnType::LongBinary, ColumnType::Memo};
    if (!types.contains(f.type))
        throw EngineError(
            dao::errInvalidOperation,
            QStringLiteral("Invalid field data type %1.").arg(static_cast<int>(f.type)),
            "DAO.Field");
    if (f.type == ColumnType::Text && (f.size < 0 || f.size > 255))
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("Invalid field size %1.").arg(f.size), "DAO.Field");
    if ((f.attributes & dao::dbAutoIncrField) && f.type != ColumnType::Long)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("Only a Long field can be auto-increment."), "DAO.Field");
    if (adding && (f.attributes & dao::dbAutoIncrField) && t.autoIncrement())
        throw EngineError(
            dao::errInvalidOperation,
            QStringLiteral("Table '%1' already has an auto-increment field.").arg(t.name),
            "DAO.Field");
    // The rule and the default must make sense before the schema changes.
    validationSql(f.validationRule, f.name);
    defaultSql(f.defaultValue, f.type);
}

void placeField(TableInfo& t, EngineFieldSpec f)
{
    // An ordinal of -1 or past the end appends. Then every field is renumbered 0..n-1. For
    // example, inserting D at 1 into A,B,C gives A,D,B,C at positions 0..3.
    int pos = f.ordinalPosition;
    if (pos < 0 || pos > t.fields.size())
        pos = static_cast<int>(t.fields.size());
    t.fields.insert(pos, f);
    for (int i = 0; i < t.fields.size(); ++i)
        t.fields[i].ordinalPosition = i;
}

} // namespace

void catCreateTable(Connection* c, const EngineTableSpec& spec)
{
    // Server files refuse every schema change before any work starts. The same call opens each
    // operation below.
    c->refuseOnServer();
    checkName(spec.name, "DAO.TableDefs");
    c->atomically([&] {
        // The new name must be free among catalogue tables, stored queries, and physical tables
        // and views, since all of them share SQLite's namespace.
        if (c->catalogue().table(spec.name) || c->catalogue().query(spec.name) ||
            physicalExists(c, "table", spec.name) || physicalExists(c, "view", spec.name))
            exists(spec.name, "DAO.TableDefs");
        TableInfo t;
        t.name = spec.name;
        // System bits are cleared, so a user table cannot mark itself system and become
        // unreachable through tableCopy.
        t.attributes = spec.attributes & ~static_cast<long>(dao::dbSystemObjectMask);
        for (const EngineFieldSpec& f : spec.fields) {
            validateField(f, t, true);
            if (t.field(f.name))
                exists(f.name, "DAO.Fields");
            // The ordinal is reset so fields keep the order of the spec, whatever positions it
            // gives.
            EngineFieldSpec copy = f;
            copy.ordinalPosition = -1;
            placeField(t, copy);
        }
        // Index fields must name fields of this table, and index names must be unique in it. Field
        // names are kept as given rather than normalised.
        for (const EngineIndexSpec& i : spec.indexes) {
            for (const QString& f : i.fields) {
                if (!t.field(f))
                    notFound(f, "DAO.Index");
            }
            if (t.index(i.name))
                exists(i.name, "DAO.Indexes");
            t.indexes.append(i);
        }
        storeTable(c, t, QString(), {});
    });
}

// Removes relations on either side (triggers, then rows), all catalogue rows of the table
// including its properties, the physical table, and its auto-increment counter, so a later table
// of the same name starts counting afresh.
void catDeleteTable(Connection* c, const QString& name)
{
    c->refuseOnServer();
    c->atomically([&] {
        const TableInfo t = tableCopy(c, name);
        for (const EngineRelationSpec& r : c->catalogue().relations) {
            if (r.table.compare(t.name, Qt::CaseInsensitive) == 0 ||
                r.foreignTable.compare(t.name, Qt::CaseInsensitive) == 0) {
                dropRelationPhysical(c, r);
                c->execBound("DELETE FROM " + kRelationsTable + " WHERE Name = ?", {r.name});
            }
        }
        c->execBound("DELETE FROM " + kTablesTable + " WHERE Name = ?", {t.name});
        c->execBound("DELETE FROM " + kFieldsTable + " WHERE TableName = ?", {t.name});
        c->execBound("DELETE FROM " + kIndexesTable + " WHERE TableName = ?", {t.name});
        c->execBound("DELETE FROM " + kPropertiesTable + " WHERE TableName = ?", {t.name});
        dropPhysicalTable(c, t.name);
        if (physicalExists(c, "table", "sqlite_sequence"))
            c->execBound("DELETE FROM sqlite_sequence WHERE name = ?", {t.name});
        c->invalidate();
    });
}

namespace {

// A batch of field changes applied to the catalogue's copy of one table, with what the
// physical change needs: where each column's values come from and the relations that
// renames touch.
struct FieldBatch
{
    // The connection, used for property rows that a rename or removal must change at once.
    Connection* c;
    // The working copy of the table. Each change sees the earlier changes of the same batch.
    TableInfo t;
    // A field absent from this map is new, so it gets its default in a rebuild.
    QMap<QString, QString> sources; // field name -> its column in the physical table
    // A copy of all relations, so renames can rewrite field names without touching the loaded
    // catalogue.
    QList<EngineRelationSpec> relations;
    // Names of relations whose field lists a rename changed; catAlterFields rewrites only their
    // rows.
    QSet<QString> renamedRelations;

    // Validated against the working copy, so a field appended earlier in the batch counts as
    // existing. The spec's ordinal is honoured.
    void append(const EngineFieldSpec& spec)
    {
        validateField(spec, t, true);
        if (t.field(spec.name))
            exists(spec.name, "DAO.Fields");
        placeField(t, spec);
    }

    // A field in an index or a relation cannot be removed. Its source entry goes, so a rebuild
    // drops its column, and its property rows are deleted at once inside the savepoint.
    void remove(const QString& field)
    {
        const int i = t.fieldIndex(field);
        if (i < 0)
            notFound(field, "DAO.Fields");
        const QString name = t.fields[i].name;
        for (const EngineIndexSpec& idx : t.indexes) {
            if (idx.fields.contains(name, Qt::CaseInsensitive))
                throw EngineError(
                    dao::errInvalidOperation,
                    QStringLiteral("Cannot delete field '%1'; it is part of index '%2'.")
                        .arg(name, idx.name),
                    "DAO.Fields");
        }
        for (const EngineRelationSpec& r : relations) {
            for (const EngineRelationField& rf : r.fields) {
                if ((r.table.compare(t.name, Qt::CaseInsensitive) == 0 &&
                     rf.name.compare(name, Qt::CaseInsensitive) == 0) ||
                    (r.foreignTable.compare(t.name, Qt::CaseInsensitive) == 0 &&
                     rf.foreignName.compare(name, Qt::CaseInsensitive) == 0))
                    throw EngineError(
                        dao::errInvalidOperation,
                        QStringLiteral("Cannot delete field '%1'; it is part of relation '%2'.")
                            .arg(name, r.name),
                        "DAO.Fields");
            }
        }
        t.fields.removeAt(i);
        for (int k = 0; k < t.fields.size(); ++k)
            t.fields[k].ordinalPosition = k;
        sources.remove(name);
        c->execBound("DELETE FROM " + kPropertiesTable + " WHERE TableName = ? AND FieldName = ?",
                     {t.name, name});
    }

    // The new spec is validated against the table without the old field, so keeping the same name
    // or the auto-increment flag is not taken as a clash. The old source moves to the new name so
    // values follow a rename. An ordinal of -1 keeps the field at its old position.
    void change(const QString& field, EngineFieldSpec next)
    {
        const int i = t.fieldIndex(field);
        if (i < 0)
            notFound(field, "DAO.Fields");
        const EngineFieldSpec old = t.fields[i];
        TableInfo without = t;
        without.fields.removeAt(i);
        validateField(next, without, true);
        if (next.name.compare(old.name, Qt::CaseInsensitive) != 0 && without.field(next.name))
            exists(next.name, "DAO.Fields");
        if (sources.contains(old.name))
            sources.insert(next.name, sources.take(old.name));
        // A case-sensitive compare, so a change of case alone still updates indexes, relations and
        // properties.
        if (next.name != old.name)
            rename(old.name, next.name);
        t.fields.removeAt(i);
        if (next.ordinalPosition < 0)
            next.ordinalPosition = i;
        placeField(t, next);
    }

    // Renames the field in every index of the table, in relations on either side (recording which
    // ones changed), and in property rows.
    void rename(const QString& from, const QString& to)
    {
        for (EngineIndexSpec& idx : t.indexes) {
            for (QString& f : idx.fields) {
                if (f.compare(from, Qt::CaseInsensitive) == 0)
                    f = to;
            }
        }
        for (EngineRelationSpec& r : relations) {
            for (EngineRelationField& rf : r.fields) {
                if (r.table.compare(t.name, Qt::CaseInsensitive) == 0 &&
                    rf.name.compare(from, Qt::CaseInsensitive) == 0) {
                    rf.name = to;
                    renamedRelations.insert(r.name);
                }
                if (r.foreignTable.compare(t.name, Qt::CaseInsensitive) == 0 &&
                    rf.foreignName.compare(from, Qt::CaseInsensitive) == 0) {
                    rf.foreignName = to;
                    renamedRelations.insert(r.name);
                }
            }
        }
        c->execBound("UPDATE " + kPropertiesTable +
                         " SET FieldName = ? WHERE TableName = ? AND FieldName = ?",
                     {to, t.name, from});
    }
};

// Whether `after` is `before` with new fields at its end that ALTER TABLE ... ADD COLUMN
// can add: SQLite refuses a default computed at insert time and a NOT NULL column
// without a default.
bool addableInPlace(const TableInfo& before, const TableInfo& after,
                    const QMap<QString, QString>& sources)
{
    // There must be old fields, and more new ones than old, for anything to be appended.
    if (before.fields.isEmpty() || after.fields.size() <= before.fields.size())
        return false;
    // The first N new fields must generate the same SQL as the old table, and the indexes must be
    // unchanged. Otherwise existing columns changed and a rebuild is needed.
    TableInfo head = after;
    head.fields = after.fields.mid(0, before.fields.size());
    if (createTableSql(head, after.name) != createTableSql(before, before.name) ||
        createIndexSql(after) != createIndexSql(before))
        return false;
    for (const EngineFieldSpec& f : after.fields.mid(before.fields.size())) {
        const QString dflt = defaultSql(f.defaultValue, f.type);
        // A field with a source is an old field that moved to the end. A default starting with '('
        // is taken as computed at insert time. Either case, or a new auto-increment field, rules
        // out ADD COLUMN.
        if (sources.contains(f.name) || (f.attributes & dao::dbAutoIncrField) ||
            dflt.startsWith(u'('))
            return false;
        // A required non-Boolean field needs a real default, or existing rows would have no value
        // to hold.
        if (f.type != ColumnType::Boolean && f.required && (dflt.isEmpty() || dflt == "NULL"))
            return false;
    }
    return true;
}

} // namespace

// Applies a list of changes in order: an empty field name with a spec appends, a missing spec
// removes, and anything else changes that field. It then takes the cheapest physical path:
// catalogue rows only, ADD COLUMN, or a full rebuild with the batch's sources.
void catAlterFields(Connection* c, const QString& table, const QList<EngineFieldChange>& changes)
{
    c->refuseOnServer();
    c->atomically([&] {
        const TableInfo before = tableCopy(c, table);
        FieldBatch batch{c, before, identitySources(before), c->catalogue().relations, {}};
        for (const EngineFieldChange& change : changes) {
            if (change.field.isEmpty() && change.spec)
                batch.append(*change.spec);
            else if (!change.spec)
                batch.remove(change.field);
            else
                batch.change(change.field, *change.spec);
        }
        // Only relations touched by a rename have their stored field list rewritten.
        for (const EngineRelationSpec& r : batch.relations) {
            if (batch.renamedRelations.contains(r.name))
                c->execBound("UPDATE " + kRelationsTable + " SET Fields = ? WHERE Name = ?",
                             {relationFieldsText(r.fields), r.name});
        }
        const TableInfo& t = batch.t;
        if (createTableSql(before, t.name) == createTableSql(t, t.name) &&
            createIndexSql(before) == createIndexSql(t)) {
            // Only catalogue text changed (a validation text): no rebuild.
            writeTableRows(c, t, QString());
            c->invalidate();
            return;
        }
        if (addableInPlace(before, t, batch.sources)) {
            writeTableRows(c, t, QString());
            // Columns are added in catalogue order, so the physical order matches the ordinals.
            for (const EngineFieldSpec& f : t.fields.mid(before.fields.size()))
                c->exec("ALTER TABLE " + quoteId(t.name) + " ADD COLUMN " + columnSql(t, f, false));
            c->invalidate();
            // The trail is regenerated here because this path does not go through storeTable,
            // which does it otherwise.
            regenerateTrail(c, t.name);
            return;
        }
        storeTable(c, t, QString(), batch.sources, &before);
    });
}

// `names` must list every field exactly once, matched case-insensitively. For example, two names
// for a three-field table are refused. The same order does nothing; any other order rebuilds the
// table so the physical column order follows.
void catSetFieldOrder(Connection* c, const QString& table, const QStringList& names)
{
    c->refuseOnServer();
    c->atomically([&] {
        TableInfo t = tableCopy(c, table);
        QList<EngineFieldSpec> ordered;
        for (const QString& name : names) {
            const int i = t.fieldIndex(name);
            if (i < 0)
                notFound(name, "DAO.Fields");
            for (const EngineFieldSpec& f : ordered) {
                if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                    throw EngineError(
                        dao::errInvalidOperation,
                        QStringLiteral("Field '%1' is named twice in the new order.").arg(name),
                        "DAO.Fields");
            }
            ordered.append(t.fields[i]);
        }
        if (ordered.size() != t.fields.size())
            throw EngineError(dao::errInvalidOperation,
                              QStringLiteral("The new order of table '%1' must name each of its "
                                             "%2 fields.")
                                  .arg(t.name)
                                  .arg(t.fields.size()),
                              "DAO.Fields");
        bool same = true;
        for (int i = 0; i < ordered.size(); ++i) {
            // Names are compared case-sensitively, so a list that differs only in case counts as a
            // new order.
            same = same && ordered[i].name == t.fields[i].name;
            ordered[i].ordinalPosition = i;
        }
        if (same)
            return;
        const TableInfo before = t;
        t.fields = ordered;
        storeTable(c, t, QString(), identitySources(t), &before);
    });
}

void catAppendIndex(Connection* c, const QString& table, const EngineIndexSpec& spec)
{
    c->refuseOnServer();
    checkName(spec.name, "DAO.Index");
    c->atomically([&] {
        TableInfo t = tableCopy(c, table);
        if (t.index(spec.name))
            exists(spec.name, "DAO.Indexes");
        if (spec.fields.isEmpty())
            throw EngineError(dao::errInvalidOperation,
                              QStringLiteral("Index '%1' has no fields.").arg(spec.name),
                              "DAO.Index");
        for (const QString& f : spec.fields) {
            if (!t.field(f))
                notFound(f, "DAO.Index");
        }
        // A table can have only one primary index.
        if (spec.primary) {
            for (const EngineIndexSpec& i : t.indexes) {
                if (i.primary)
                    throw EngineError(
                        dao::errInvalidOperation,
                        QStringLiteral("Table '%1' already has a primary key.").arg(t.name),
                        "DAO.Index");
            }
        }
        t.indexes.append(spec);
        if (spec.primary) {
            // Primary key columns become NOT NULL: the table is rebuilt.
            storeTable(c, t, QString(), identitySources(t), &t);
        } else {
            // A non-primary index needs no rebuild: the rows are written and only the new index is
            // created. A single-column index on the auto-increment column produces no SQL, because
            // the rowid carries it.
            writeTableRows(c, t, QString());
            TableInfo only = t;
            only.indexes = {spec};
            for (const QString& sql : createIndexSql(only))
                c->exec(sql);
            c->invalidate();
        }
    });
}

void catDeleteIndex(Connection* c, const QString& table, const QString& index)
{
    c->refuseOnServer();
    c->atomically([&] {
        TableInfo t = tableCopy(c, table);
        // The loop takes the last case-insensitive match, and it is the only one, since index
        // names are unique per table.
        int at = -1;
        for (int i = 0; i < t.indexes.size(); ++i) {
            if (t.indexes[i].name.compare(index, Qt::CaseInsensitive) == 0)
                at = i;
        }
        if (at < 0)
            notFound(index, "DAO.Indexes");
        const EngineIndexSpec removed = t.indexes.takeAt(at);
        writeTableRows(c, t, QString());
        // IF EXISTS, because an index carried by the rowid has no physical index to drop.
        c->exec("DROP INDEX IF EXISTS " + quoteId(physicalIndexName(t.name, removed.name)));
        // Removing the primary key rebuilds the table so its columns lose the NOT NULL that
        // primary membership added.
        if (removed.primary)
            storeTable(c, t, QString(), identitySources(t), &t);
        c->invalidate();
    });
}

void catCreateRelation(Connection* c, const EngineRelationSpec& spec)
{
    c->refuseOnServer();
    checkName(spec.name, "DAO.Relation");
    c->atomically([&] {
        const Catalogue& cat = c->catalogue();
        if (cat.relation(spec.name))
            exists(spec.name, "DAO.Relations");
        const TableInfo* p = cat.table(spec.table);
        const TableInfo* f = cat.table(spec.foreignTable);
        if (!p)
            notFound(spec.table, "DAO.Relation");
        if (!f)
            notFound(spec.foreignTable, "DAO.Relation");
        if (spec.fields.isEmpty())
            throw EngineError(dao::errInvalidOperation,
                              QStringLiteral("Relation '%1' has no fields.").arg(spec.name),
                              "DAO.Relation");
        // Table and field names are replaced by their catalogue spelling, so the triggers and
        // later case-insensitive comparisons use stored names.
        EngineRelationSpec r = spec;
        r.table = p->name;
        r.foreignTable = f->name;
        for (EngineRelationField& rf : r.fields) {
            const EngineFieldSpec* pf = p->field(rf.name);
            const EngineFieldSpec* ff = f->field(rf.foreignName);
            if (!pf)
                notFound(spec.table + "." + rf.name, "DAO.Relation");
            if (!ff)
                notFound(spec.foreignTable + "." + rf.foreignName, "DAO.Relation");
            rf.name = pf->name;
            rf.foreignName = ff->name;
        }
        // Existing rows must already respect the relation.
        QStringList match;
        QStringList notNull;
        for (const EngineRelationField& rf : r.fields) {
            match.append("P." + quoteId(rf.name) + " = F." + quoteId(rf.foreignName));
            notNull.append("F." + quoteId(rf.foreignName) + " IS NOT NULL");
        }
        bool orphan = false;
        // Looks for a foreign row with all key columns set and no matching primary row. For
        // Orders.CustId referencing Customers.Id, one Orders row with CustId 7 and no Customers
        // row with Id 7 refuses the relation.
        forEachRow(c,
                   "SELECT 1 FROM " + quoteId(r.foreignTable) + " AS F WHERE " +
                       notNull.join(" AND ") + " AND NOT EXISTS (SELECT 1 FROM " +
                       quoteId(r.table) + " AS P WHERE " + match.join(" AND ") + ") LIMIT 1",
                   [&](sqlite3_stmt*) { orphan = true; });
        if (orphan)
            throw EngineError(
                dao::errMasterMissing,
                QStringLiteral("Relation '%1' cannot be created: table '%2' has records without "
                               "a related record in table '%3'.")
                    .arg(r.name, r.foreignTable, r.table),
                "DAO.Relation");
        c->execBound(
            "INSERT INTO " + kRelationsTable +
                " (Name, TableName, ForeignTable, Attributes, Fields) VALUES (?, ?, ?, ?, ?)",
            {r.name, r.table, r.foreignTable, qint64(r.attributes), relationFieldsText(r.fields)});
        // Triggers are created only after the check, so they guard only rows written from now on.
        createRelationPhysical(c, r);
        c->invalidate();
    });
}

void catDeleteRelation(Connection* c, const QString& name)
{
    c->refuseOnServer();
    c->atomically([&] {
        const EngineRelationSpec* r = c->catalogue().relation(name);
        if (!r)
            notFound(name, "DAO.Relations");
        // Works on a copy of the catalogue entry for the drop and the row delete.
        const EngineRelationSpec copy = *r;
        dropRelationPhysical(c, copy);
        c->execBound("DELETE FROM " + kRelationsTable + " WHERE Name = ?", {copy.name});
        c->invalidate();
    });
}

void catCreateQuery(Connection* c, const QString& name, const QString& sql)
{
    c->refuseOnServer();
    checkName(name, "DAO.QueryDef");
    c->atomically([&] {
        // Query names share a namespace with table names.
        if (c->catalogue().query(name) || c->catalogue().table(name))
            exists(name, "DAO.QueryDefs");
        const Translation tr = translateJet(sql, c->catalogue());
        // The engine checks the text now, as Jet does when a query is saved.
        sqlite3_stmt* st = nullptr;
        // The translated text is prepared only to check it; the statement is finalised at once and
        // nothing runs.
        const int rc = sqlite3_prepare_v2(c->db, tr.sql.toUtf8().constData(), -1, &st, nullptr);
        sqlite3_finalize(st);
        if (rc != SQLITE_OK)
            c->fail(rc, "DAO.QueryDef");
        // The original text is stored, not the translation.
        c->execBound("INSERT INTO " + kQueriesTable + " (Name, SQL) VALUES (?, ?)", {name, sql});
        // A select without parameters can be read as a table, as Jet allows.
        const QString head = tr.sql.trimmed().left(6).toUpper();
        if (head == "SELECT" && tr.declared.isEmpty() && tr.intoTable.isEmpty()) {
            sqlite3_stmt* probe = nullptr;
            sqlite3_prepare_v2(c->db, tr.sql.toUtf8().constData(), -1, &probe, nullptr);
            const bool hasParams = probe && sqlite3_bind_parameter_count(probe) > 0;
            sqlite3_finalize(probe);
            if (!hasParams)
                c->exec("CREATE VIEW " + quoteId(name) + " AS " + tr.sql);
        }
        c->invalidate();
    });
}

void catDeleteQuery(Connection* c, const QString& name)
{
    c->refuseOnServer();
    c->atomically([&] {
        if (!c->catalogue().query(name))
            notFound(name, "DAO.QueryDefs");
        c->execBound("DELETE FROM " + kQueriesTable + " WHERE Name = ?", {name});
        // Only queries that were given a view have one to drop.
        if (physicalExists(c, "view", name))
            c->exec("DROP VIEW " + quoteId(name));
        c->invalidate();
    });
}

} // namespace detail

} // namespace tenrod
