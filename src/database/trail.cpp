// The file's audit trail and row stamps: two tables beside the catalogue's and three
// triggers a table, made from the catalogue as the relations' triggers are. The triggers
// write the same lines as the server's (one a field that changed, the values as the
// server prints them), so that a trail copied from one backend to the other reads alike.
#include "database/engine_p.h"
#include "database/server/serverdatabase.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace tenrod {

// Reads the trail's time text as UTC, first to the millisecond from its first 23 characters, then
// to the second from its first 19. The file's triggers write microsecond text (kNow adds three
// zeros to SQLite's milliseconds), so the first form cuts those extra digits off.
QDateTime trailTime(const QString& text)
{
    QDateTime at = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!at.isValid())
        at = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    at.setTimeSpec(Qt::UTC);
    return at;
}

namespace detail {

namespace {

// The file's trail tables, by the names kTrailTables creates. tableExists looks for them to tell
// whether a file has a trail at all.
const QString kAudit = QStringLiteral("tenrod_audit");
const QString kStamps = QStringLiteral("tenrod_row_stamps");
// The time of the statement, in the form the copies carry.
const QString kNow = QStringLiteral("(strftime('%Y-%m-%d %H:%M:%f', 'now') || '000')");
// The SQL call of fnLogin. Every generated trigger fires only when it is not Null, so suspending
// the trail silences them all at once.
const QString kLogin = QStringLiteral("tenrod_login()");

// No index on the time, unlike the server's: it made every save a quarter dearer and the
// file a third larger, for a page that reads the lines of a period by a scan anyway.
const char* const kTrailTables[] = {
    "CREATE TABLE IF NOT EXISTS tenrod_audit (id INTEGER PRIMARY KEY, at TEXT NOT NULL, role TEXT "
    "NOT NULL, "
    "action TEXT NOT NULL CHECK (action IN ('insert', 'update', 'delete', 'refused')), "
    "table_name TEXT NOT NULL, record TEXT, field TEXT, old_value TEXT, new_value TEXT)",
    "CREATE INDEX IF NOT EXISTS tenrod_audit_record ON tenrod_audit (table_name, record)",
    "CREATE TABLE IF NOT EXISTS tenrod_row_stamps (table_name TEXT NOT NULL, record TEXT NOT NULL, "
    "version INTEGER NOT NULL, created_by TEXT NOT NULL, created_at TEXT NOT NULL, "
    "modified_by TEXT NOT NULL, modified_at TEXT NOT NULL, PRIMARY KEY (table_name, record))",
};

// The lines stay as written: only a copy, which suspends the triggers, replaces them.
QList<std::pair<QString, QString>> guardTriggers()
{
    // Makes two triggers, BEFORE UPDATE and BEFORE DELETE on tenrod_audit, named
    // "aud|tenrod_audit|upd" and "aud|tenrod_audit|del" from the first three letters of the verb.
    // Their "aud|" prefix lets existingTriggers find them with the tables' triggers.
    QList<std::pair<QString, QString>> out;
    for (const char* op : {"UPDATE", "DELETE"}) {
        const QString name =
            QStringLiteral("aud|tenrod_audit|%1").arg(QString::fromLatin1(op).left(3).toLower());
        out.append({name, "CREATE TRIGGER " + quoteId(name) + " BEFORE " + QLatin1String(op) +
                              " ON tenrod_audit FOR EACH ROW WHEN " + kLogin +
                              " IS NOT NULL BEGIN SELECT RAISE(ABORT, 'trail|read-only'); END"});
    }
    return out;
}

// The SQL expression printing one column through tenrod_trail_text, with the field's ColumnType
// passed as an int. Given the prefix "NEW.", it reads the new row's value of that column.
QString valueText(const EngineFieldSpec& f, const QString& row)
{
    return QStringLiteral("tenrod_trail_text(%1%2, %3)")
        .arg(row, quoteId(f.name))
        .arg(static_cast<int>(f.type));
}

// The record as the server names it: the key's values, joined by "|".
QString recordText(const TableInfo& t, const QString& row)
{
    // A single key field gives its expression bare, and a table without a primary index gives an
    // empty string. Each part of a compound key is wrapped in coalesce because SQLite's || turns
    // the whole text Null when one part is Null: keys 7 and Null give "7|".
    QStringList parts;
    for (const EngineFieldSpec& f : primaryKeyFields(t.fields, t.indexes))
        parts.append(valueText(f, row));
    if (parts.size() <= 1)
        return parts.value(0);
    for (QString& p : parts)
        p = "coalesce(" + p + ", '')";
    return parts.join(QStringLiteral(" || '|' || "));
}

QStringList triggerNames(const QString& table)
{
    return {"aud|" + table + "|ins", "aud|" + table + "|upd", "aud|" + table + "|del"};
}

// Returns no triggers for system objects or for tables without fields. Otherwise it returns the
// three AFTER triggers of the table, each paired with its name.
QList<std::pair<QString, QString>> tableTriggers(const TableInfo& t)
{
    if (t.attributes & dao::dbSystemObjectMask || t.fields.isEmpty())
        return {};
    const QString table = quoteText(t.name);
    const QString newRecord = recordText(t, QStringLiteral("NEW."));
    const QString oldRecord = recordText(t, QStringLiteral("OLD."));
    // Without a primary key the trail's record column is written as Null, and no stamps are kept.
    const QString record = newRecord.isEmpty() ? QStringLiteral("NULL") : newRecord;
    const QString deleted = oldRecord.isEmpty() ? QStringLiteral("NULL") : oldRecord;
    QStringList newValues, oldValues, changes;
    for (const EngineFieldSpec& f : t.fields) {
        const QString name = quoteText(f.name);
        // A compound select: the file's SQLite does not name the columns of VALUES.
        const bool first = newValues.isEmpty();
        newValues.append("SELECT " + name + (first ? " AS f, " : ", ") + valueText(f, "NEW.") +
                         (first ? " AS n" : ""));
        oldValues.append("SELECT " + name + (first ? " AS f, " : ", ") + valueText(f, "OLD.") +
                         (first ? " AS o" : ""));
        changes.append("SELECT " + name + (first ? " AS f, " : ", ") + valueText(f, "OLD.") +
                       (first ? " AS o, " : ", ") + valueText(f, "NEW.") + (first ? " AS n" : ""));
    }
    // Each trigger writes one audit line per field. Insert writes only non-Null new values, and
    // delete writes only non-Null old ones. Update writes only fields where "o IS NOT n", which
    // treats two Nulls as equal but Null against a value as a change.
    const QString head = "INSERT INTO tenrod_audit (at, role, action, table_name, record, field, ";
    QString insert = head + "new_value) SELECT " + kNow + ", " + kLogin + ", 'insert', " + table +
                     ", " + record + ", f, n FROM (" + newValues.join(" UNION ALL ") +
                     ") WHERE n IS NOT NULL; ";
    QString update = head + "old_value, new_value) SELECT " + kNow + ", " + kLogin +
                     ", 'update', " + table + ", " + record + ", f, o, n FROM (" +
                     changes.join(" UNION ALL ") + ") WHERE o IS NOT n; ";
    QString remove = head + "old_value) SELECT " + kNow + ", " + kLogin + ", 'delete', " + table +
                     ", " + deleted + ", f, o FROM (" + oldValues.join(" UNION ALL ") +
                     ") WHERE o IS NOT NULL; ";
    // Stamps are kept only when the row has a key to name it by.
    if (!newRecord.isEmpty()) {
        // The file's SQLite knows no upsert: the stamp is replaced, or counted then made
        // when it was missing (a row older than the trail).
        const QString stamp = " INTO tenrod_row_stamps (table_name, record, version, "
                              "created_by, created_at, modified_by, modified_at) VALUES (" +
                              table + ", " + newRecord + ", 1, " + kLogin + ", " + kNow + ", " +
                              kLogin + ", " + kNow + "); ";
        // An insert always starts the stamp at version 1, replacing any stamp left under the same
        // key.
        insert += "INSERT OR REPLACE" + stamp;
        // A changed key moves the stamp with the row.
        update += "UPDATE OR REPLACE tenrod_row_stamps SET record = " + newRecord +
                  " WHERE table_name = " + table + " AND record = " + oldRecord + " AND " +
                  oldRecord + " IS NOT " + newRecord +
                  "; UPDATE tenrod_row_stamps SET version = version + 1, modified_by = " + kLogin +
                  ", modified_at = " + kNow + " WHERE table_name = " + table +
                  " AND record = " + newRecord + "; INSERT OR IGNORE" + stamp;
        // Deleting a row drops its stamp, so a later row with the same key starts again at version
        // 1.
        remove += "DELETE FROM tenrod_row_stamps WHERE table_name = " + table +
                  " AND record = " + oldRecord + "; ";
    }
    const QStringList names = triggerNames(t.name);
    // The shared tail of all three triggers: per row, only while tenrod_login() is not Null.
    const QString on = " ON " + quoteId(t.name) + " FOR EACH ROW WHEN " + kLogin + " IS NOT NULL BEGIN ";
    return {{names[0], "CREATE TRIGGER " + quoteId(names[0]) + " AFTER INSERT" + on + insert + "END"},
            {names[1], "CREATE TRIGGER " + quoteId(names[1]) + " AFTER UPDATE" + on + update + "END"},
            {names[2], "CREATE TRIGGER " + quoteId(names[2]) + " AFTER DELETE" + on + remove + "END"}};
}

// Looks for a table of exactly this name in sqlite_master.
bool tableExists(Connection* c, const QString& name)
{
    const CachedStatement st(c, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    bindValue(c, st, 1, name);
    return sqlite3_step(st) == SQLITE_ROW;
}

// By lower-case name, as the generated ones are kept.
QHash<QString, QString> existingTriggers(Connection* c)
{
    QHash<QString, QString> out;
    const CachedStatement st(c, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = "
                                               "'trigger' AND substr(name, 1, 4) = 'aud|'"));
    while (sqlite3_step(st) == SQLITE_ROW)
        out.insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower(),
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    return out;
}

// PostgreSQL's text of a float: the shortest digits that read back the same, written
// with an exponent below 1e-4 and from 1e15 (1e6 for a single).
QString floatText(double v, bool single)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    char buf[64];
    // A single goes through float so that its shortest digits are those of the float, not of the
    // widened double.
    const auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                          std::chars_format::scientific)
                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    const qsizetype e = sci.indexOf('e');
    QString mantissa = sci.left(e);
    const int exponent = sci.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith('-');
    if (negative)
        mantissa.remove(0, 1);
    const QString digits = QString(mantissa).remove('.');
    QString out;
    if (exponent < -4 || exponent >= (single ? 6 : 15)) {
        // The exponent is signed and has at least two digits: 1.5e-7 prints "1.5e-07".
        out = digits.left(1) + (digits.size() > 1 ? '.' + digits.mid(1) : QString()) + 'e' +
              (exponent < 0 ? '-' : '+') +
              QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        out = "0." + QString(-exponent - 1, '0') + digits;
    } else if (digits.size() <= exponent + 1) {
        out = digits + QString(exponent + 1 - digits.size(), '0');
    } else {
        out = digits.left(exponent + 1) + '.' + digits.mid(exponent + 1);
    }
    return negative ? '-' + out : out;
}

void resultText(sqlite3_context* ctx, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed on
    // return.
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// tenrod_trail_text(value, type): a value as the server's trail writes it.
void fnTrailText(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    // Null stays Null, so the insert and delete triggers' "IS NOT NULL" filters skip empty fields.
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto type = static_cast<ColumnType>(sqlite3_value_int(argv[1]));
    switch (type) {
    // Any non-zero integer prints true.
    case ColumnType::Boolean:
        resultText(ctx, sqlite3_value_int64(v) != 0 ? QStringLiteral("true") : QStringLiteral("false"));
        return;
    case ColumnType::Date:
        // The stored double is read through fromOleDate and printed to the second, without a zone.
        resultText(ctx, fromOleDate(sqlite3_value_double(v)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        return;
    case ColumnType::Single:
    case ColumnType::Double:
        resultText(ctx, floatText(sqlite3_value_double(v), type == ColumnType::Single));
        return;
    case ColumnType::Currency:
        resultText(ctx, QString::number(sqlite3_value_double(v), 'f', 4));
        return;
    // A binary value is logged as its size only, for example "512 bytes", never its content.
    case ColumnType::LongBinary:
        resultText(ctx, QStringLiteral("%1 bytes").arg(sqlite3_value_bytes(v)));
        return;
    default:
        // Every other type takes SQLite's own text of the value.
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(sqlite3_value_text(v)), -1,
                            SQLITE_TRANSIENT);
    }
}

// tenrod_login(): who writes, or Null while a copy writes the trail itself.
void fnLogin(sqlite3_context* ctx, int, sqlite3_value**)
{
    // The user data is the Connection given at registration. Its trailSuspended flag is read on
    // every call, so the flag takes effect at once.
    const auto* c = static_cast<const Connection*>(sqlite3_user_data(ctx));
    if (c->trailSuspended)
        sqlite3_result_null(ctx);
    else
        resultText(ctx, c->login);
}

QString operatingSystemLogin()
{
    // Prefers the passwd entry of the effective user, then the USER variable, then "uid" and the
    // number.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("uid %1").arg(geteuid()) : user;
}

// Made when missing: a second program opening an older file may have made them meanwhile.
void createTrailTables(Connection* c)
{
    for (const char* sql : kTrailTables)
        c->exec(QString::fromLatin1(sql));
}

// Integers come out as qint64 and Null as an invalid QVariant. Any other storage class, reals
// included, comes out as UTF-8 text.
QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(st, i)));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    }
}

// Walks every row of an ad hoc statement, giving the callback each row as a list of columns. If
// the callback throws, the statement is finalized before the exception goes on. A step that ends
// other than SQLITE_DONE is reported through c->fail.
void forEachRaw(Connection* c, const QString& sql, const std::function<void(const QVariantList&)>& f)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(c->db, text.constData(), static_cast<int>(text.size()), &st, nullptr) !=
        SQLITE_OK)
        c->fail(sqlite3_errcode(c->db));
    QVariantList row;
    int rc = SQLITE_ROW;
    try {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            row.clear();
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row.append(columnValue(st, i));
            f(row);
        }
    } catch (...) {
        sqlite3_finalize(st);
        throw;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        c->fail(rc);
}

[[noreturn]] void refuseWhileWriting(const char* what)
{
    // Raised by clearTrail and the append methods when they are called while the trail is not
    // suspended.
    throw EngineError(dao::errInvalidOperation,
                      QStringLiteral("The trail's %1 are written only by a copy, while the "
                                     "database's own writing of them is suspended.")
                          .arg(QLatin1String(what)),
                      "DAO.Database");
}

} // namespace

void registerTrailFunctions(Connection* c)
{
    // The login is taken once, when the functions are registered. Both functions must exist before
    // any generated trigger runs, since every trigger calls them.
    c->login = operatingSystemLogin();
    sqlite3_create_function(c->db, "tenrod_login", 0, SQLITE_UTF8, c, fnLogin, nullptr, nullptr);
    // tenrod_login is left non-deterministic because its result follows trailSuspended.
    // tenrod_trail_text depends only on its arguments.
    sqlite3_create_function(c->db, "tenrod_trail_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, fnTrailText, nullptr, nullptr);
}

QHash<QString, QString> trailTriggerSql(const Catalogue& cat)
{
    // The full set of trail triggers the catalogue calls for, keyed by lower-case name as
    // existingTriggers keys them.
    QHash<QString, QString> out;
    for (const auto& [name, sql] : guardTriggers())
        out.insert(name.toLower(), sql);
    for (const TableInfo& t : cat.tables) {
        for (const auto& [name, sql] : tableTriggers(t))
            out.insert(name.toLower(), sql);
    }
    return out;
}

void createTrail(Connection* c)
{
    // Only the tables and the guard triggers are made here. The tables' triggers come from
    // regenerateTrail or ensureTrail.
    createTrailTables(c);
    for (const auto& [name, sql] : guardTriggers())
        c->exec(sql);
}

void regenerateTrail(Connection* c, const QString& table)
{
    // A file without an audit table has no trail, and its tables get no triggers.
    if (!tableExists(c, kAudit))
        return;
    // All three names are dropped first. A table that has left the catalogue keeps none, and a
    // changed one is remade from its current fields.
    for (const QString& name : triggerNames(table))
        c->exec("DROP TRIGGER IF EXISTS " + quoteId(name));
    if (const TableInfo* t = c->catalogue().table(table)) {
        for (const auto& [name, sql] : tableTriggers(*t))
            c->exec(sql);
    }
}

void ensureTrail(Connection* c)
{
    // A trigger whose stored text differs from what is expected lands in both lists: it is dropped
    // as stale, then remade as missing. One no longer expected is only dropped.
    const bool tables = tableExists(c, kAudit) && tableExists(c, kStamps);
    const QHash<QString, QString> expected = trailTriggerSql(c->catalogue());
    const QHash<QString, QString> existing = existingTriggers(c);
    QStringList stale, missing;
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        if (expected.value(it.key()) != it.value())
            stale.append(it.key());
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (existing.value(it.key()) != it.value())
            missing.append(it.key());
    }
    // The file is left untouched when the tables and every trigger already match.
    if (tables && stale.isEmpty() && missing.isEmpty())
        return;
    c->atomically([&] {
        for (const QString& name : stale)
            c->exec("DROP TRIGGER IF EXISTS " + quoteId(name));
        if (!tables)
            createTrailTables(c);
        // Another program may have made some meanwhile.
        const QHash<QString, QString> now = existingTriggers(c);
        for (const QString& name : missing) {
            if (!now.contains(name))
                c->exec(expected.value(name));
        }
    });
}

// Builds numbered parameters from mark, one per set filter, with the limit last. A table and a
// role give "table_name = ?1 AND role = ?2 … LIMIT ?3". The time callback turns the bounds into
// each backend's own form. The upper bound is exclusive, and a negative limit becomes 0.
TrailQuery trailQuery(const AuditFilter& filter, const QString& from, const char* mark,
                      const std::function<QVariant(const QDateTime&)>& time)
{
    TrailQuery q;
    QStringList terms;
    const auto term = [&](const char* column, const QVariant& value) {
        q.values.append(value);
        terms.append(QStringLiteral("%1 %2%3")
                         .arg(QLatin1String(column), QLatin1String(mark))
                         .arg(q.values.size()));
    };
    if (!filter.table.isEmpty())
        term("table_name =", filter.table);
    if (!filter.record.isEmpty())
        term("record =", filter.record);
    if (!filter.role.isEmpty())
        term("role =", filter.role);
    if (filter.from.isValid())
        term("at >=", time(filter.from));
    if (filter.to.isValid())
        term("at <", time(filter.to));
    q.values.append(std::max(0, filter.limit));
    q.sql = "SELECT id, at, role, action, table_name, record, field, old_value, new_value FROM " +
            from + (terms.isEmpty() ? QString() : " WHERE " + terms.join(QStringLiteral(" AND "))) +
            QStringLiteral(" ORDER BY at DESC, id DESC LIMIT %1%2")
                .arg(QLatin1String(mark))
                .arg(q.values.size());
    return q;
}

QList<AuditEntry> fileTrailEntries(Connection* c, const AuditFilter& filter)
{
    // The bounds are compared as text with the stored times. The stored text has three more
    // digits, so a line in the bound's own millisecond sorts after the bound: it is kept by "at
    // >=" and left out by "at <".
    const TrailQuery q = trailQuery(filter, kAudit, "?", [](const QDateTime& at) {
        return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    });
    QList<AuditEntry> entries;
    const CachedStatement st(c, q.sql);
    for (int i = 0; i < q.values.size(); ++i)
        bindValue(c, st, i + 1, q.values[i]);
    int rc;
    const auto text = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    };
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        entries.append({sqlite3_column_int64(st, 0), trailTime(text(1)), text(2), text(3),
                        text(4), text(5), text(6), text(7), text(8)});
    if (rc != SQLITE_DONE)
        c->fail(rc);
    return entries;
}

} // namespace detail

using namespace detail;

bool EngineDatabase::canReadTrail()
{
    m_c->ensureOpen();
    // On a server, the server decides. A file's trail is readable once its audit table exists.
    if (m_c->server)
        return m_c->server->canReadAudit();
    return tableExists(m_c.get(), kAudit);
}

QList<AuditEntry> EngineDatabase::trailEntries(const AuditFilter& filter)
{
    m_c->ensureOpen();
    if (m_c->server)
        return m_c->server->auditEntries(filter);
    // A file with no trail gives an empty list rather than an error.
    if (!tableExists(m_c.get(), kAudit))
        return {};
    return fileTrailEntries(m_c.get(), filter);
}

std::optional<RowStamp> EngineDatabase::rowStamp(const QString& table, const QString& record,
                                                 bool lock)
{
    m_c->ensureOpen();
    // lock is only passed on to the server. The file reads the stamp as it is.
    if (m_c->server)
        return m_c->server->rowStamp(table, record, lock);
    if (!tableExists(m_c.get(), kStamps))
        return std::nullopt;
    const CachedStatement st(m_c.get(),
                             QStringLiteral("SELECT version, created_by, created_at, modified_by, "
                                            "modified_at FROM tenrod_row_stamps WHERE table_name "
                                            "= ?1 AND record = ?2"));
    bindValue(m_c.get(), st, 1, table);
    bindValue(m_c.get(), st, 2, record);
    if (sqlite3_step(st) != SQLITE_ROW)
        return std::nullopt;
    const auto text = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    };
    return RowStamp{sqlite3_column_int64(st, 0), text(1), trailTime(text(2)), text(3),
                    trailTime(text(4))};
}

void EngineDatabase::forEachTrailLine(const std::function<void(const TrailLine&)>& f)
{
    m_c->ensureOpen();
    // Only a file's trail is walked, in id order. On a server, or without the table, f is never
    // called.
    if (m_c->server || !tableExists(m_c.get(), kAudit))
        return;
    forEachRaw(m_c.get(),
               QStringLiteral("SELECT id, at, role, action, table_name, record, field, old_value, "
                              "new_value FROM tenrod_audit ORDER BY id"),
               f);
}

void EngineDatabase::forEachRowStamp(const std::function<void(const StampLine&)>& f)
{
    m_c->ensureOpen();
    if (m_c->server || !tableExists(m_c.get(), kStamps))
        return;
    forEachRaw(m_c.get(),
               QStringLiteral("SELECT table_name, record, version, created_by, created_at, "
                              "modified_by, modified_at FROM tenrod_row_stamps ORDER BY "
                              "table_name, record"),
               f);
}

void EngineDatabase::suspendTrail(bool suspended)
{
    m_c->ensureOpen();
    // Sets the flag fnLogin reads. While it is set, the triggers write nothing, the guard triggers
    // allow changes to tenrod_audit, and the methods below may run.
    m_c->trailSuspended = suspended;
}

void EngineDatabase::clearTrail()
{
    m_c->ensureOpen();
    if (!m_c->trailSuspended)
        refuseWhileWriting("lines");
    // Lines and stamps are emptied together.
    m_c->exec(QStringLiteral("DELETE FROM tenrod_audit"));
    m_c->exec(QStringLiteral("DELETE FROM tenrod_row_stamps"));
}

void EngineDatabase::appendTrail(const QList<TrailLine>& lines)
{
    m_c->ensureOpen();
    if (!m_c->trailSuspended)
        refuseWhileWriting("lines");
    // Each line keeps the id it carries, so ids copied from another trail stay as they were.
    for (const TrailLine& line : lines)
        m_c->execBound(QStringLiteral("INSERT INTO tenrod_audit (id, at, role, action, table_name, "
                                      "record, field, old_value, new_value) VALUES (?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?)"),
                       line);
}

void EngineDatabase::appendRowStamps(const QList<StampLine>& stamps)
{
    m_c->ensureOpen();
    if (!m_c->trailSuspended)
        refuseWhileWriting("stamps");
    // Each stamp is inserted as given, with its version and times, and no version is recounted.
    for (const StampLine& stamp : stamps)
        m_c->execBound(QStringLiteral("INSERT INTO tenrod_row_stamps (table_name, record, "
                                      "version, created_by, created_at, modified_by, "
                                      "modified_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       stamp);
}

} // namespace tenrod
