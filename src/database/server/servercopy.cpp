#include "database/server/servercopy.h"

#include "app/errors.h"
#include "database/engine_p.h"

#include <QFileInfo>

namespace tenrod {

namespace {

using namespace detail;

// Masters before their details, so that each relation finds its master row; a table in
// a cycle keeps its catalogue place.
QList<EngineTableSpec> mastersFirst(const ServerSchema& schema)
{
    QList<EngineTableSpec> pending = schema.tables, ordered;
    const auto placed = [&](const QString& name) {
        return std::any_of(ordered.cbegin(), ordered.cend(), [&](const EngineTableSpec& t) {
            return t.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    while (!pending.isEmpty()) {
        qsizetype next = 0;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const QString& name = pending[i].name;
            const bool ready =
                std::all_of(schema.relations.cbegin(), schema.relations.cend(),
                            [&](const EngineRelationSpec& r) {
                                return r.foreignTable.compare(name, Qt::CaseInsensitive) != 0 ||
                                       r.table.compare(name, Qt::CaseInsensitive) == 0 ||
                                       placed(r.table);
                            });
            if (ready) {
                next = i;
                break;
            }
        }
        ordered.append(pending.takeAt(next));
    }
    return ordered;
}

// A file's value as the server column of its type takes it.
QVariant serverValue(const QVariant& v, ColumnType type)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (type) {
    case ColumnType::Boolean:
        return v.toBool();
    case ColumnType::Date:
        return calendarValue(v);
    default:
        return v;
    }
}

Error countError(const QString& table, qint64 read, const QString& from, qint64 written,
                 const QString& to)
{
    return Error(QStringLiteral("Table %1: %2 rows read from %3 but %4 rows in %5; nothing was "
                                "copied.")
                     .arg(table)
                     .arg(read)
                     .arg(from)
                     .arg(written)
                     .arg(to));
}

// The first value of the first row of a query.
QVariant scalar(PgConnection& c, const QString& sql)
{
    return c.exec(sql).rows.value(0).value(0);
}

qint64 serverCount(PgConnection& c, const QString& table)
{
    return scalar(c, "SELECT count(*) FROM " + quoteId(table)).toLongLong();
}

qint64 fileCount(EngineDatabase& file, const QString& table)
{
    EngineStatement st = file.prepare("SELECT Count(*) FROM [" + table + ']');
    return st.next() ? st.value(0).toLongLong() : 0;
}

void copyTableToServer(EngineDatabase& file, PgConnection& c, const EngineTableSpec& t)
{
    QStringList columns;
    for (const EngineFieldSpec& f : t.fields)
        columns.append(quoteId(f.name));
    EngineStatement st = file.prepare("SELECT * FROM [" + t.name + ']');
    QList<int> at;
    for (const EngineFieldSpec& f : t.fields)
        at.append(st.columnIndex(f.name));
    const QString copy =
        "COPY " + quoteId(t.name) + " (" + columns.join(", ") + ") FROM STDIN";
    // Sent a few megabytes at a time: a large table never sits whole in memory.
    constexpr qsizetype kBlock = 8 << 20;
    QByteArray rows;
    QVariantList values;
    while (st.next()) {
        values.clear();
        for (int i = 0; i < t.fields.size(); ++i)
            values.append(serverValue(st.value(at[i]), t.fields[i].type));
        PgConnection::appendCopyRow(rows, values);
        if (rows.size() >= kBlock) {
            c.copyIn(copy, rows);
            rows.clear();
        }
    }
    if (!rows.isEmpty())
        c.copyIn(copy, rows);
}

// The rules' triggers sleep during a copy; what they do row by row is done here once a
// table: the key counter goes past the largest key and a Null Yes/No field takes its
// default.
void completeCopiedTable(PgConnection& c, const EngineTableSpec& t)
{
    QStringList defaults, nulls;
    for (const EngineFieldSpec& f : t.fields) {
        const QString column = quoteId(f.name);
        if (f.attributes & dao::dbAutoIncrField)
            c.exec("SELECT setval(pg_get_serial_sequence($1, $2), max(" + column + ")) FROM " +
                       quoteId(t.name) + " HAVING max(" + column + ") IS NOT NULL",
                   {quoteId(t.name), f.name});
        if (f.type == ColumnType::Boolean) {
            defaults.append(column + " = coalesce(" + column + ", " + pgBooleanDefault(f) + ')');
            nulls.append(column + " IS NULL");
        }
    }
    if (!defaults.isEmpty())
        c.exec("UPDATE " + quoteId(t.name) + " SET " + defaults.join(", ") + " WHERE " +
               nulls.join(" OR "));
}

const EngineTableSpec* tableSpec(const ServerSchema& schema, const QString& name)
{
    for (const EngineTableSpec& t : schema.tables) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Detail rows whose master is missing, all at once: their count and the keys of the first
// few, as the trail names records. Empty when the relation holds.
QString orphansOf(PgConnection& c, const ServerSchema& schema, const EngineRelationSpec& r)
{
    QStringList given, match, foreign, foreignNames;
    for (const EngineRelationField& f : r.fields) {
        given.append("d." + quoteId(f.foreignName) + " IS NOT NULL");
        match.append("m." + quoteId(f.name) + " = d." + quoteId(f.foreignName));
        foreign.append("d." + quoteId(f.foreignName) + "::text");
        foreignNames.append(f.foreignName);
    }
    const EngineTableSpec* detail = tableSpec(schema, r.foreignTable);
    QString record = detail ? pgRecordSql(*detail, QStringLiteral("d.")) : QString();
    QStringList keyNames;
    if (detail) {
        for (const EngineIndexSpec& i : detail->indexes) {
            if (i.primary)
                keyNames = i.fields;
        }
    }
    if (record.isEmpty())
        record = QStringLiteral("NULL::text");
    constexpr int kNamed = 10;
    const PgResult found =
        c.exec("SELECT count(*) OVER (), " + record + ", concat_ws('|', " + foreign.join(", ") +
               ") FROM " + quoteId(r.foreignTable) + " d WHERE " + given.join(" AND ") +
               " AND NOT EXISTS (SELECT 1 FROM " + quoteId(r.table) + " m WHERE " +
               match.join(" AND ") + ") LIMIT " + QString::number(kNamed));
    if (found.rows.isEmpty())
        return QString();
    // "FdxReference 12 (FdxReferencePatient 337)"
    QStringList rows;
    for (const QVariantList& row : found.rows) {
        const QString to = foreignNames.join('|') + ' ' + row.value(2).toString();
        rows.append(row.value(1).isNull()
                        ? to
                        : keyNames.join('|') + ' ' + row.value(1).toString() + " (" + to + ')');
    }
    const qint64 count = found.rows[0][0].toLongLong();
    if (count > rows.size())
        rows.append(QStringLiteral("..."));
    return QStringLiteral("Table %1: %2 rows refer to records missing from table %3 (relation "
                          "%4): %5")
        .arg(r.foreignTable)
        .arg(count)
        .arg(r.table, r.name, rows.join(QStringLiteral(", ")));
}

// The relation's trigger refuses a detail row without its master; the copy looks for
// them all at once and refuses the whole copy.
void checkRelations(PgConnection& c, const ServerSchema& schema)
{
    for (const EngineRelationSpec& r : schema.relations) {
        const QString orphans = orphansOf(c, schema, r);
        if (!orphans.isEmpty())
            throw Error(orphans + QStringLiteral("; nothing was copied."));
    }
}

// The times of the trail travel as UTC texts, to the microsecond.
const char* const kUtcText = "'YYYY-MM-DD HH24:MI:SS.US'";

// Streams rows into the server a few megabytes at a time; the given columns are UTC times.
class CopyStream
{
public:
    CopyStream(PgConnection& c, QString copy, QList<int> times)
        : m_c(c), m_copy(std::move(copy)), m_times(std::move(times))
    {
    }
    void append(QVariantList row)
    {
        for (int i : m_times)
            row[i] = row[i].toString() + QStringLiteral("+00");
        PgConnection::appendCopyRow(m_rows, row);
        ++m_count;
        if (m_rows.size() >= (8 << 20))
            flush();
    }
    qint64 flush()
    {
        if (!m_rows.isEmpty())
            m_c.copyIn(m_copy, m_rows);
        m_rows.clear();
        return m_count;
    }

private:
    PgConnection& m_c;
    QString m_copy;
    QList<int> m_times;
    QByteArray m_rows;
    qint64 m_count = 0;
};

// The file's trail and stamps as they are: the copy adds no line of its own, so that a
// database copied back and forth keeps one history. The rows of a file kept before the
// trail have no stamp: they get one, with a line a table that says so.
void carryTrailToServer(EngineDatabase& file, PgConnection& c, const QList<EngineTableSpec>& tables,
                        const QString& source)
{
    CopyStream lines(c,
                     QStringLiteral("COPY tenrod_audit (id, at, role, action, table_name, record, "
                                    "field, old_value, new_value) FROM STDIN"),
                     {1});
    file.forEachTrailLine([&](const TrailLine& l) { lines.append(l); });
    lines.flush();
    CopyStream stamps(c,
                      QStringLiteral("COPY tenrod_row_stamps (table_name, record, version, "
                                     "created_by, created_at, modified_by, modified_at) FROM "
                                     "STDIN"),
                      {4, 6});
    file.forEachRowStamp([&](const StampLine& s) { stamps.append(s); });
    stamps.flush();
    const qint64 top = scalar(c, "SELECT coalesce(max(id), 0) FROM tenrod_audit").toLongLong();
    if (top > 0)
        c.execScript(auditIdSql(top));
    for (const EngineTableSpec& t : tables) {
        const QString record = pgRecordSql(t, "x.");
        if (record.isEmpty())
            continue;
        const qint64 added =
            c.exec("WITH s AS (INSERT INTO tenrod_row_stamps SELECT $1, r, 1, session_user, "
                   "now(), session_user, now() FROM (SELECT " +
                       record + " AS r FROM " + quoteId(t.name) +
                       " x) k WHERE NOT EXISTS (SELECT 1 FROM tenrod_row_stamps s WHERE "
                       "s.table_name = $1 AND s.record = k.r) RETURNING 1) SELECT count(*) FROM s",
                   {t.name})
                .rows.value(0)
                .value(0)
                .toLongLong();
        if (added > 0)
            c.exec("INSERT INTO tenrod_audit (at, role, action, table_name, new_value) "
                   "VALUES (now(), session_user, 'insert', $1, $2)",
                   {t.name, QStringLiteral("copied %1 rows without history from %2")
                                .arg(added)
                                .arg(source)});
    }
}

// The server's trail and stamps into the file, in place of what the file held.
void carryTrailToFile(PgConnection& c, EngineDatabase& file)
{
    if (!scalar(c, "SELECT to_regclass('tenrod_audit') IS NOT NULL").toBool())
        return;
    if (!scalar(c, "SELECT has_table_privilege('tenrod_audit', 'SELECT') AND "
                   "has_table_privilege('tenrod_row_stamps', 'SELECT')")
             .toBool())
        throw Error(QStringLiteral("The login %1 may not read the audit trail of %2, which the "
                                   "copy carries with the records; nothing was copied. Copy "
                                   "with the database's owner or a member of tenrod_auditor.")
                        .arg(c.setting("user"), c.displayName()));
    file.clearTrail();
    const auto carry = [&](const QString& select, const std::function<void(const QList<QVariantList>&)>& write) {
        c.exec("DECLARE trail NO SCROLL CURSOR FOR " + select);
        for (;;) {
            const PgResult batch = c.exec("FETCH 5000 FROM trail");
            write(batch.rows);
            if (batch.rows.size() < 5000)
                break;
        }
        c.exec("CLOSE trail");
    };
    carry(QStringLiteral("SELECT id, to_char(at AT TIME ZONE 'UTC', %1), role, action, "
                         "table_name, record, field, old_value, new_value FROM tenrod_audit "
                         "ORDER BY id")
              .arg(QLatin1String(kUtcText)),
          [&](const QList<QVariantList>& rows) { file.appendTrail(rows); });
    carry(QStringLiteral("SELECT table_name, record, version, created_by, to_char(created_at AT "
                         "TIME ZONE 'UTC', %1), modified_by, to_char(modified_at AT TIME ZONE "
                         "'UTC', %1) FROM tenrod_row_stamps")
              .arg(QLatin1String(kUtcText)),
          [&](const QList<QVariantList>& rows) { file.appendRowStamps(rows); });
    qint64 lines = 0;
    file.forEachTrailLine([&](const TrailLine&) { ++lines; });
    const qint64 read = scalar(c, "SELECT count(*) FROM tenrod_audit").toLongLong();
    if (read != lines)
        throw countError(QStringLiteral("tenrod_audit"), read, c.displayName(), lines, file.name());
}

} // namespace

std::unique_ptr<PgConnection> emptyServerDatabase(const QString& uri,
                                                  const PgConnection::PasswordPrompt& prompt)
{
    std::unique_ptr<PgConnection> c;
    try {
        c = PgConnection::open(uri, prompt);
    } catch (const EngineError& e) {
        if (!e.message().contains(QLatin1String("does not exist")))
            throw;
        return PgConnection::createDatabase(uri, prompt);
    }
    const qint64 tables =
        scalar(*c, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()")
            .toLongLong();
    if (tables > 0)
        throw Error(QStringLiteral("The database %1 is not empty (%2 tables); copy into a new or "
                                   "empty database.")
                        .arg(c->displayName())
                        .arg(tables));
    if (!scalar(*c, "SELECT to_regprocedure('jet_truth(text)') IS NOT NULL").toBool())
        c->installJetFunctions();
    return c;
}

namespace {

// The copy's work inside the transaction its caller opened.
void copyRowsInTransaction(EngineDatabase& file, PgConnection& c, const ServerSchema& schema)
{
    const bool audited = scalar(c, "SELECT to_regclass('tenrod_audit') IS NOT NULL").toBool();
    const QList<EngineTableSpec> tables = mastersFirst(schema);
    // The triggers (rules, relations, audit) sleep during the copy, which does their
    // work a table at a time: one trigger call a row would make the copy of a large
    // cohort last three times as long. The constraints and unique indexes stay.
    for (const EngineTableSpec& t : tables)
        c.exec("ALTER TABLE " + quoteId(t.name) + " DISABLE TRIGGER USER");
    for (const EngineTableSpec& t : tables) {
        copyTableToServer(file, c, t);
        const qint64 read = fileCount(file, t.name);
        const qint64 written = serverCount(c, t.name);
        if (read != written)
            throw countError(t.name, read, file.name(), written, c.displayName());
        completeCopiedTable(c, t);
    }
    checkRelations(c, schema);
    for (const EngineTableSpec& t : tables)
        c.exec("ALTER TABLE " + quoteId(t.name) + " ENABLE TRIGGER USER");
    if (audited)
        carryTrailToServer(file, c, tables, QFileInfo(file.name()).fileName());
}

// Without statistics the planner takes every copied table for empty: the reports ran for
// minutes instead of a second until autovacuum came by.
void analyze(PgConnection& c)
{
    try {
        c.exec("ANALYZE");
    } catch (const EngineError&) {
        // The rows are committed; autovacuum gathers the statistics later.
    }
}

} // namespace

void copyRowsToServer(EngineDatabase& file, ServerDatabase& server)
{
    PgConnection& c = server.connection();
    c.exec("BEGIN");
    try {
        copyRowsInTransaction(file, c, server.schema());
        c.exec("COMMIT");
    } catch (...) {
        c.rollbackQuietly();
        throw;
    }
    analyze(c);
}

std::unique_ptr<ServerDatabase> copyFileToServer(EngineDatabase& file,
                                                 std::unique_ptr<PgConnection> connection)
{
    PgConnection& c = *connection;
    const ServerSchema schema = schemaOf(file);
    c.exec("BEGIN");
    try {
        ServerDatabase::buildSchema(c, schema);
        copyRowsInTransaction(file, c, schema);
        c.exec("COMMIT");
    } catch (...) {
        c.rollbackQuietly();
        throw;
    }
    analyze(c);
    return ServerDatabase::open(std::move(connection));
}

void copyRowsToFile(ServerDatabase& server, EngineDatabase& file)
{
    const QList<EngineTableSpec> tables = mastersFirst(server.schema());
    for (const EngineTableSpec& t : tables) {
        const std::optional<EngineTableDef> def = file.tableDef(t.name);
        if (!def)
            throw Error(QStringLiteral("The table %1 of %2 is not in the new file %3.")
                            .arg(t.name, server.connection().displayName(), file.name()));
        for (const EngineFieldSpec& f : t.fields) {
            const QList<EngineField> fields = def->fields();
            if (std::none_of(fields.cbegin(), fields.cend(), [&](const EngineField& g) {
                    return g.name().compare(f.name, Qt::CaseInsensitive) == 0;
                }))
                throw Error(
                    QStringLiteral("The field %1.%2 of %3 is not in the new file %4.")
                        .arg(t.name, f.name, server.connection().displayName(), file.name()));
        }
    }
    PgConnection& c = server.connection();
    // One snapshot, so that the counts match the rows read.
    c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    file.beginTrans();
    // The file writes no history of its own for the copy: it receives the server's.
    file.suspendTrail(true);
    try {
        // The file's relations would refuse an orphan with no word of which row it is.
        for (const EngineRelationSpec& r : server.schema().relations) {
            const QString orphans = orphansOf(c, server.schema(), r);
            if (!orphans.isEmpty())
                throw Error(orphans +
                            QStringLiteral("; nothing was copied. Correct or remove these rows "
                                           "on the server first."));
        }
        for (auto t = tables.crbegin(); t != tables.crend(); ++t)
            file.execute("DELETE FROM [" + t->name + ']');
        for (const EngineTableSpec& t : tables) {
            QStringList columns, marks;
            for (int i = 0; i < t.fields.size(); ++i) {
                columns.append('[' + t.fields[i].name + ']');
                marks.append(QStringLiteral(":p%1").arg(i));
            }
            EngineStatement insert =
                file.prepare("INSERT INTO [" + t.name + "] (" + columns.join(", ") + ") VALUES (" +
                             marks.join(", ") + ')');
            QStringList selected;
            for (const EngineFieldSpec& f : t.fields)
                selected.append(quoteId(f.name));
            c.exec("DECLARE copied NO SCROLL CURSOR FOR SELECT " + selected.join(", ") + " FROM " +
                   quoteId(t.name));
            for (;;) {
                const PgResult batch = c.exec("FETCH 5000 FROM copied");
                for (const QVariantList& row : batch.rows) {
                    for (int i = 0; i < row.size(); ++i)
                        insert.bind(i, row[i]);
                    insert.execute();
                    insert.reset();
                }
                if (batch.rows.size() < 5000)
                    break;
            }
            c.exec("CLOSE copied");
            const qint64 read = serverCount(c, t.name);
            const qint64 written = fileCount(file, t.name);
            if (read != written)
                throw countError(t.name, read, c.displayName(), written, file.name());
        }
        carryTrailToFile(c, file);
        file.commitTrans();
        c.exec("COMMIT");
    } catch (...) {
        file.suspendTrail(false);
        file.rollback();
        c.rollbackQuietly();
        throw;
    }
    file.suspendTrail(false);
}

} // namespace tenrod
