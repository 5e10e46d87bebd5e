// The engine's object handles: table definitions, fields, properties, prepared
// statements and table cursors, each reading the catalogue of its connection.
#include "database/engine_p.h"
#include "database/server/pgconnection.h"

#include <QSet>

namespace tenrod {

using namespace detail;

namespace {

// Every failed lookup in this file throws errItemNotFound, and `source` names the collection that
// was searched.
[[noreturn]] void itemNotFound(const QString& name, const QString& source)
{
    throw EngineError(dao::errItemNotFound,
                      QStringLiteral("Item not found in this collection: '%1'.").arg(name), source);
}

const TableInfo& tableInfo(Connection* c, const QString& name)
{
    const TableInfo* t = c->catalogue().table(name);
    if (!t)
        itemNotFound(name, "DAO.TableDefs");
    return *t;
}

// A missing field is reported with the table, as "Orders.Qty".
const EngineFieldSpec& fieldInfo(Connection* c, const QString& table, const QString& field)
{
    const EngineFieldSpec* f = tableInfo(c, table).field(field);
    if (!f)
        itemNotFound(table + "." + field, "DAO.Fields");
    return *f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// EngineProperties

EngineProperties::EngineProperties(std::shared_ptr<Connection> c, QString table, QString field)
    : m_c(std::move(c)), m_table(std::move(table)), m_field(std::move(field))
{
}

// A server connection reads its properties through serverProperties. Locally they are rows of
// kPropertiesTable keyed by table and field name, returned in rowid order, which is the order they
// were inserted. An empty m_field selects the table's own properties.
QList<EngineProperty> EngineProperties::list() const
{
    QList<EngineProperty> out;
    if (m_c->server)
        return serverProperties(m_c.get(), m_table, m_field);
    const CachedStatement st(m_c.get(),
                             "SELECT Name, Type, Value FROM " + kPropertiesTable +
                                 " WHERE TableName = ?1 AND FieldName = ?2 ORDER BY rowid");
    bindValue(m_c.get(), st, 1, m_table);
    bindValue(m_c.get(), st, 2, m_field);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        EngineProperty p;
        p.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // The type is stored as the integer of ColumnType, and the value is decoded back to that
        // type.
        p.type = static_cast<ColumnType>(sqlite3_column_int(st, 1));
        p.value = fromSqlite(st, 2, p.type);
        out.append(p);
    }
    // Any step result other than SQLITE_DONE ends in m_c->fail.
    if (rc != SQLITE_DONE)
        m_c->fail(rc);
    return out;
}

// A linear, case-insensitive scan; each call reads the whole list again.
std::optional<EngineProperty> EngineProperties::find(const QString& name) const
{
    for (const EngineProperty& p : list()) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return std::nullopt;
}

void EngineProperties::append(const QString& name, ColumnType type, const QVariant& value)
{
    // A name made only of whitespace is refused as empty.
    if (name.trimmed().isEmpty())
        throw EngineError(dao::errInvalidOperation, QStringLiteral("The property name is empty."),
                          "DAO.Properties");
    // Called only for its throw: a field that no longer exists raises errItemNotFound before
    // anything is written.
    if (!m_field.isEmpty())
        fieldInfo(m_c.get(), m_table, m_field);
    // The duplicate check ignores case, so "Caption" and "caption" clash.
    if (find(name))
        throw EngineError(dao::errObjectExists,
                          QStringLiteral("Object '%1' already exists.").arg(name),
                          "DAO.Properties");
    if (m_c->server) {
        serverWriteProperty(m_c.get(), m_table, m_field, {name, type, value}, true);
        return;
    }
    m_c->execBound("INSERT INTO " + kPropertiesTable +
                       " (TableName, FieldName, Name, Type, Value) VALUES (?, ?, ?, ?, ?)",
                   {m_table, m_field, name, static_cast<int>(type), convertForColumn(value, type)});
}

void EngineProperties::setValue(const QString& name, const QVariant& value)
{
    // find gives the stored spelling and type. The write uses p->name, so the row matches even
    // when the caller's name differs in case.
    const auto p = find(name);
    if (!p)
        itemNotFound(name, "DAO.Properties");
    if (m_c->server) {
        serverWriteProperty(m_c.get(), m_table, m_field, {p->name, p->type, value}, false);
        return;
    }
    // Only Value changes; the stored type is kept and the new value is converted to it.
    m_c->execBound("UPDATE " + kPropertiesTable +
                       " SET Value = ? WHERE TableName = ? AND FieldName = ? AND Name = ?",
                   {convertForColumn(value, p->type), m_table, m_field, p->name});
}

void EngineProperties::remove(const QString& name)
{
    const auto p = find(name);
    if (!p)
        itemNotFound(name, "DAO.Properties");
    if (m_c->server) {
        serverRemoveProperty(m_c.get(), m_table, m_field, p->name);
        return;
    }
    m_c->execBound("DELETE FROM " + kPropertiesTable +
                       " WHERE TableName = ? AND FieldName = ? AND Name = ?",
                   {m_table, m_field, p->name});
}

// ---------------------------------------------------------------------------------------
// EngineField

EngineField::EngineField(std::shared_ptr<Connection> c, QString table, QString name)
    : m_c(std::move(c)), m_table(std::move(table)), m_name(std::move(name))
{
}

// Each getter reads the catalogue again, so it sees changes made through other handles. It throws
// once the field or table is gone.
EngineFieldSpec EngineField::spec() const
{
    return fieldInfo(m_c.get(), m_table, m_name);
}

ColumnType EngineField::type() const
{
    return spec().type;
}
int EngineField::size() const
{
    const EngineFieldSpec s = spec();
    // Text reports its declared size, and every other type reports its fixed size, for example
    // typeSize(Long) whatever s.size holds.
    return s.type == ColumnType::Text ? s.size : typeSize(s.type);
}
long EngineField::attributes() const
{
    const EngineFieldSpec s = spec();
    // Fixed-size types carry the fixed attribute, text the variable one, as Jet reports.
    long a = s.attributes;
    a |= (s.type == ColumnType::Text || s.type == ColumnType::Memo ||
          s.type == ColumnType::LongBinary)
             ? dao::dbVariableField
             : dao::dbFixedField;
    return a;
}
int EngineField::ordinalPosition() const
{
    return spec().ordinalPosition;
}
QString EngineField::validationRule() const
{
    return spec().validationRule;
}
QString EngineField::validationText() const
{
    return spec().validationText;
}
QString EngineField::defaultValue() const
{
    return spec().defaultValue;
}
bool EngineField::required() const
{
    return spec().required;
}
bool EngineField::allowZeroLength() const
{
    return spec().allowZeroLength;
}

// One change entry that names both the current field and a full spec alters that field. m_name
// takes the spec's name so the handle keeps pointing at a renamed field; if catAlterFields throws,
// m_name is left as it was.
void EngineField::change(const EngineFieldSpec& s)
{
    catAlterFields(m_c.get(), m_table, {{.field = m_name, .spec = s}});
    m_name = s.name;
}

// Every setter below reads the whole spec, changes one member and writes the whole spec back
// through change().
void EngineField::setName(const QString& value)
{
    EngineFieldSpec s = spec();
    s.name = value;
    change(s);
}

void EngineField::setType(ColumnType value)
{
    EngineFieldSpec s = spec();
    s.type = value;
    // Only Text keeps a size; switching to any other type sets it to 0.
    if (value != ColumnType::Text)
        s.size = 0;
    change(s);
}

void EngineField::setSize(int value)
{
    EngineFieldSpec s = spec();
    s.size = value;
    change(s);
}

void EngineField::setOrdinalPosition(int value)
{
    EngineFieldSpec s = spec();
    s.ordinalPosition = value;
    change(s);
}

void EngineField::setValidationRule(const QString& value)
{
    EngineFieldSpec s = spec();
    s.validationRule = value;
    change(s);
}

void EngineField::setValidationText(const QString& value)
{
    EngineFieldSpec s = spec();
    s.validationText = value;
    change(s);
}

void EngineField::setDefaultValue(const QString& value)
{
    EngineFieldSpec s = spec();
    s.defaultValue = value;
    change(s);
}

void EngineField::setRequired(bool value)
{
    EngineFieldSpec s = spec();
    s.required = value;
    change(s);
}

void EngineField::setAllowZeroLength(bool value)
{
    EngineFieldSpec s = spec();
    s.allowZeroLength = value;
    change(s);
}

EngineProperties EngineField::properties() const
{
    // Throws first for a missing field. The names passed on are the catalogue's spelling, not the
    // caller's.
    fieldInfo(m_c.get(), m_table, m_name);
    return EngineProperties(m_c, tableInfo(m_c.get(), m_table).name, spec().name);
}

// ---------------------------------------------------------------------------------------
// EngineTableDef

EngineTableDef::EngineTableDef(std::shared_ptr<Connection> c, QString name)
    : m_c(std::move(c)), m_name(std::move(name))
{
}

long EngineTableDef::attributes() const
{
    return tableInfo(m_c.get(), m_name).attributes;
}

QList<EngineField> EngineTableDef::fields() const
{
    QList<EngineField> out;
    const TableInfo& t = tableInfo(m_c.get(), m_name);
    // Each handle carries the catalogue's spelling of the table and field names.
    for (const EngineFieldSpec& f : t.fields)
        out.append(EngineField(m_c, t.name, f.name));
    return out;
}

std::optional<EngineField> EngineTableDef::field(const QString& name) const
{
    const TableInfo& t = tableInfo(m_c.get(), m_name);
    if (const EngineFieldSpec* f = t.field(name))
        return EngineField(m_c, t.name, f->name);
    return std::nullopt;
}

void EngineTableDef::appendField(const EngineFieldSpec& spec)
{
    // The form of the change entry chooses the operation: a spec alone adds a field, a field name
    // alone (deleteField) drops one, and both together alter one.
    catAlterFields(m_c.get(), m_name, {{.spec = spec}});
}

void EngineTableDef::deleteField(const QString& name)
{
    catAlterFields(m_c.get(), m_name, {{.field = name}});
}

void EngineTableDef::alterFields(const QList<EngineFieldChange>& changes)
{
    catAlterFields(m_c.get(), m_name, changes);
}

void EngineTableDef::setFieldOrder(const QStringList& names)
{
    catSetFieldOrder(m_c.get(), m_name, names);
}

QList<EngineIndex> EngineTableDef::indexes() const
{
    QList<EngineIndex> out;
    for (const EngineIndexSpec& i : tableInfo(m_c.get(), m_name).indexes)
        out.append(EngineIndex(i));
    return out;
}

std::optional<EngineIndex> EngineTableDef::index(const QString& name) const
{
    if (const EngineIndexSpec* i = tableInfo(m_c.get(), m_name).index(name))
        return EngineIndex(*i);
    return std::nullopt;
}

void EngineTableDef::appendIndex(const EngineIndexSpec& spec)
{
    catAppendIndex(m_c.get(), m_name, spec);
}

void EngineTableDef::deleteIndex(const QString& name)
{
    catDeleteIndex(m_c.get(), m_name, name);
}

qint64 EngineTableDef::recordCount() const
{
    const TableInfo& t = tableInfo(m_c.get(), m_name);
    // The table name comes from the catalogue and is quoted with quoteId.
    const QString sql = "SELECT count(*) FROM " + quoteId(t.name);
    if (m_c->server) {
        Translation count;
        count.sql = sql;
        const PgRows r = serverRun(m_c.get(), count, {});
        // The server returns the count as text in the first cell, and toLongLong parses it.
        return QByteArray(r.text(0, 0), r.length(0, 0)).toLongLong();
    }
    sqlite3_stmt* st = nullptr;
    // Prepared fresh each time instead of through CachedStatement, and finalized before returning.
    int rc = sqlite3_prepare_v2(m_c->db, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        m_c->fail(rc);
    qint64 n = 0;
    // A step that gives no row leaves the count at 0.
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// ---------------------------------------------------------------------------------------
// EngineStatement

struct EngineStatement::Impl
{
    // Shared ownership keeps the connection alive as long as any statement uses it.
    std::shared_ptr<Connection> c;
    sqlite3_stmt* st = nullptr;
    // The SQL as the caller gave it, before translation; sql() returns it.
    QString jet;
    QList<EngineColumn> columns;
    // The type each column's values are read as; Unknown until an expression column's
    // first value gives it. Kept apart from `columns` for the reads of every cell.
    std::vector<ColumnType> valueTypes;
    // The number of Unknown entries in valueTypes. next() calls learnTypes only while this is
    // above zero, so typed statements skip the scan.
    int unknownTypes = 0;
    // The parameters' Jet names and declared types (Unknown: none), by index.
    QStringList paramNames;
    QList<ColumnType> paramTypes;
    // Whether a row is current; value() returns an invalid QVariant while it is false.
    bool onRow = false;

    // On a server: the translation, the bound values by upper-case Jet name, and the rows
    // of the last run, stepped through in place.
    std::optional<Translation> serverSql;
    QHash<QString, QVariant> serverValues;
    std::shared_ptr<ServerStream> stream; // rows still to come, chunk by chunk
    PgRows rows;
    // Index into `rows`: -1 before the first next(), equal to rowCount() when the chunk is used
    // up.
    int row = -1;
    // false means the next next() runs the query with the values bound now.
    bool ran = false;
    // Set once the server has given the columns, either from describe() or from a run.
    bool described = false;

    // A local statement has `st`; a server statement has only a translation.
    bool valid() const { return st || serverSql; }
    // Drops the rows and the stream, so the next next() runs the query again with the current
    // bindings.
    void serverReset()
    {
        ran = false;
        row = -1;
        onRow = false;
        stream.reset();
        rows = PgRows();
    }
    // Streamed runs fetch only the first chunk; execute() runs unstreamed to get the affected
    // count. The columns and their types are taken from the result and replace any that describe()
    // gave.
    void serverRunNow(bool streamed = true)
    {
        stream.reset();
        if (streamed)
            stream = serverStream(c.get(), *serverSql, serverValues);
        rows = stream ? serverStreamNext(*stream) : serverRun(c.get(), *serverSql, serverValues);
        ran = true;
        row = -1;
        columns = serverColumns(c.get(), rows, *serverSql);
        valueTypes.clear();
        for (const EngineColumn& col : columns)
            valueTypes.push_back(col.type);
        described = true;
    }
    // Applies only to a server statement that has not run. Local columns are set in prepare, and
    // after a run the result has already given them.
    void describe()
    {
        if (!serverSql || ran || described)
            return;
        described = true;
        columns = serverDescribe(c.get(), *serverSql);
        valueTypes.clear();
        for (const EngineColumn& col : columns)
            valueTypes.push_back(col.type);
    }

    ~Impl()
    {
        if (st)
            sqlite3_finalize(st);
    }
    // Every method that touches the statement calls this first, then asks the connection to
    // ensureOpen.
    void check() const
    {
        if (!valid())
            throw EngineError(dao::errInvalidOperation,
                              QStringLiteral("The statement is not prepared."), "DAO.Recordset");
        c->ensureOpen();
    }
    // Gives each column still untyped the type of its value in the current row.
    void learnTypes()
    {
        for (int i = 0; i < int(valueTypes.size()); ++i) {
            if (valueTypes[size_t(i)] != ColumnType::Unknown)
                continue;
            ColumnType type;
            // The storage class of the value in this row picks the type. A NULL leaves the column
            // Unknown, to be tried again on a later row. For example, a first row holding 5 makes
            // the column Long, and later rows are read as Long.
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                type = ColumnType::Long;
                break;
            case SQLITE_FLOAT:
                type = ColumnType::Double;
                break;
            case SQLITE_BLOB:
                type = ColumnType::LongBinary;
                break;
            case SQLITE_TEXT:
                type = ColumnType::Text;
                break;
            default:
                continue;
            }
            columns[i].type = type;
            valueTypes[size_t(i)] = type;
            --unknownTypes;
        }
    }
};

// Defined here, where Impl is complete, because std::unique_ptr needs the complete type to destroy
// it.
EngineStatement::EngineStatement() = default;
EngineStatement::EngineStatement(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
EngineStatement::EngineStatement(EngineStatement&&) noexcept = default;
EngineStatement& EngineStatement::operator=(EngineStatement&&) noexcept = default;
EngineStatement::~EngineStatement() = default;

bool EngineStatement::isValid() const
{
    return d && d->valid();
}

QString EngineStatement::sql() const
{
    return d ? d->jet : QString();
}

int EngineStatement::parameterCount() const
{
    // paramNames is in bind order, so an index passed to bind() is an index into it.
    return d && d->valid() ? int(d->paramNames.size()) : 0;
}

QString EngineStatement::parameterName(int index) const
{
    if (!d || !d->valid())
        return QString();
    return d->paramNames.value(index);
}

// The index is zero-based and SQLite's is one-based, hence index + 1 below. On a server, any bind
// discards the rows of the last run.
void EngineStatement::bind(int index, const QVariant& value)
{
    d->check();
    if (index < 0 || index >= parameterCount())
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Parameter %1 does not exist.").arg(index + 1),
                          "DAO.Parameters");
    if (d->serverSql) {
        d->serverReset();
        const ColumnType type = d->paramTypes[index];
        // A declared parameter is converted to its type; an undeclared one is passed on unchanged.
        QVariant v = type != ColumnType::Unknown ? convertForColumn(value, type) : value;
        // A date is read as a number and passed through fromOleDate, and a boolean becomes true
        // for any nonzero integer.
        if (v.isValid() && type == ColumnType::Date)
            v = fromOleDate(v.toDouble());
        else if (v.isValid() && type == ColumnType::Boolean)
            v = v.toLongLong() != 0;
        const QString& name = d->paramNames[index];
        // Values are keyed by the upper-case name. An unnamed parameter is keyed by its index, so
        // the first one becomes "#0".
        d->serverValues.insert(name.isEmpty() ? QStringLiteral("#%1").arg(index) : name.toUpper(),
                               v);
        return;
    }
    // SQLite refuses new bindings on a statement that is mid-step, so it is reset first, which
    // drops the current row.
    if (d->onRow || sqlite3_stmt_busy(d->st)) {
        sqlite3_reset(d->st);
        d->onRow = false;
    }
    const ColumnType type = d->paramTypes[index];
    bindValue(d->c.get(), d->st, index + 1,
              type != ColumnType::Unknown ? convertForColumn(value, type) : value);
}

void EngineStatement::bind(const QString& name, const QVariant& value)
{
    d->check();
    // A leading ':' is stripped, so ":Price" and "Price" name the same parameter.
    const QStringView bare = name.startsWith(u':') ? QStringView(name).mid(1) : QStringView(name);
    bool found = false;
    // Every parameter with a matching name is bound, because one name used twice in the SQL fills
    // several indexes.
    for (int i = 0; i < parameterCount(); ++i) {
        if (bare.compare(d->paramNames[i], Qt::CaseInsensitive) == 0) {
            bind(i, value);
            found = true;
        }
    }
    if (!found)
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Parameter '%1' does not exist.").arg(bare),
                          "DAO.Parameters");
}

void EngineStatement::clearBindings()
{
    d->check();
    if (d->serverSql) {
        d->serverReset();
        d->serverValues.clear();
        return;
    }
    // The reset must come first; sqlite3_clear_bindings then sets every parameter to NULL.
    sqlite3_reset(d->st);
    d->onRow = false;
    sqlite3_clear_bindings(d->st);
}

bool EngineStatement::next()
{
    d->check();
    if (d->serverSql) {
        // The first next() after a bind or reset runs the query.
        if (!d->ran)
            d->serverRunNow();
        if (d->row < d->rows.rowCount())
            ++d->row;
        // Once the current chunk is used up and the stream has more, the next chunk replaces it
        // and row restarts at 0. With chunks of 3 rows, the next() after row 2 moves row to 3,
        // loads the second chunk and lands on its row 0.
        if (d->row >= d->rows.rowCount() && d->stream && !d->stream->done) {
            d->rows = serverStreamNext(*d->stream);
            d->row = 0;
        }
        d->onRow = d->row < d->rows.rowCount();
        return d->onRow;
    }
    d->c->startStep();
    const int rc = sqlite3_step(d->st);
    if (rc == SQLITE_ROW) {
        d->onRow = true;
        if (d->unknownTypes > 0)
            d->learnTypes();
        return true;
    }
    d->onRow = false;
    if (rc == SQLITE_DONE)
        return false;
    // The message is read before sqlite3_reset, because the reset is another API call and
    // sqlite3_errmsg reports the latest one.
    const EngineError e = errorFromSqlite(
        d->c.get(), rc, QString::fromUtf8(sqlite3_errmsg(d->c->db)), "DAO.Recordset");
    sqlite3_reset(d->st);
    throw e;
}

int EngineStatement::execute()
{
    d->check();
    if (d->serverSql) {
        // Runs unstreamed to read the affected count, then clears the rows so a later next() runs
        // the query again.
        d->serverRunNow(false);
        const int changes = d->rows.affected();
        d->serverReset();
        return changes;
    }
    // A statement left on a row by an earlier next() starts over, so execute() always runs the
    // whole statement.
    if (d->onRow)
        reset();
    while (next()) {
    }
    // Read after the last step and before the reset, as the count of rows the statement changed.
    const int changes = sqlite3_changes(d->c->db);
    sqlite3_reset(d->st);
    return changes;
}

void EngineStatement::reset()
{
    d->check();
    if (d->serverSql) {
        d->serverReset();
        return;
    }
    sqlite3_reset(d->st);
    d->onRow = false;
}

int EngineStatement::columnCount() const
{
    // describe() comes first, so a server statement that has not run still reports its columns.
    if (d)
        d->describe();
    return d ? static_cast<int>(d->columns.size()) : 0;
}

EngineColumn EngineStatement::column(int index) const
{
    d->describe();
    return d->columns.value(index);
}

int EngineStatement::columnIndex(const QString& name) const
{
    if (!d)
        return -1;
    d->describe();
    for (int i = 0; i < d->columns.size(); ++i) {
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void EngineStatement::readRow(EngineRowSink& sink, int columns) const
{
    if (d && d->serverSql) {
        if (d->onRow) {
            for (int i = 0; i < columns; ++i)
                serverReadCell(sink, d->rows, d->row, i);
        }
        return;
    }
    sqlite3_stmt* h = d ? d->st : nullptr;
    if (!h)
        return;
    // Cells are passed by SQLite storage class, not by valueTypes; the caller gives the number of
    // columns to read.
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(h, i)) {
        case SQLITE_INTEGER:
            sink.addInt(sqlite3_column_int64(h, i));
            break;
        case SQLITE_FLOAT:
            sink.addDouble(sqlite3_column_double(h, i));
            break;
        case SQLITE_TEXT:
            sink.addText(reinterpret_cast<const char*>(sqlite3_column_text(h, i)),
                         sqlite3_column_bytes(h, i));
            break;
        case SQLITE_BLOB:
            sink.addBlob(static_cast<const char*>(sqlite3_column_blob(h, i)),
                         sqlite3_column_bytes(h, i));
            break;
        default:
            sink.addNull();
            break;
        }
    }
}

QVariant EngineStatement::value(int index) const
{
    // Out of range, or no current row, gives an invalid QVariant rather than an error; value(name)
    // throws for an unknown name.
    if (!d || !d->onRow || index < 0 || index >= int(d->valueTypes.size()))
        return QVariant();
    if (d->serverSql)
        return serverValue(d->rows, d->row, index, d->valueTypes[size_t(index)]);
    return fromSqlite(d->st, index, d->valueTypes[size_t(index)]);
}

QVariant EngineStatement::value(const QString& name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                          "DAO.Fields");
    return value(i);
}

bool detail::columnFromCatalogue(EngineColumn& col, const Catalogue& cat, const QString& table,
                                 const QString& name)
{
    const TableInfo* t = cat.table(table);
    const EngineFieldSpec* f = t ? t->field(name) : nullptr;
    // When false is returned, col has not been changed.
    if (!f)
        return false;
    col.table = t->name;
    col.originName = f->name;
    col.type = f->type;
    col.size = f->type == ColumnType::Text ? f->size : typeSize(f->type);
    col.required = f->required;
    // Autoincrement comes from the field's attribute bit, not from the SQLite schema.
    col.autoIncrement = (f->attributes & dao::dbAutoIncrField) != 0;
    return true;
}

EngineStatement EngineDatabase::prepare(const QString& sql)
{
    m_c->ensureOpen();
    // Translates the Jet SQL. A SELECT ... INTO is refused here; it runs through execute() and
    // catSelectInto.
    const Translation& tr = m_c->translate(sql);
    if (!tr.intoTable.isEmpty())
        throw EngineError(
            dao::errInvalidOperation,
            QStringLiteral("SELECT ... INTO runs through execute(), not as a recordset."),
            "DAO.Database");
    auto impl = std::make_unique<EngineStatement::Impl>();
    impl->c = m_c;
    impl->jet = sql;
    if (m_c->server) {
        impl->serverSql = tr;
        // On a server there is no local statement: the parameters are the translation's positional
        // names, typed from any matching declaration.
        for (const QString& name : tr.positional) {
            ColumnType type = ColumnType::Unknown;
            for (const EngineParameter& p : tr.declared) {
                if (p.name.compare(name, Qt::CaseInsensitive) == 0)
                    type = p.type;
            }
            impl->paramNames.append(name);
            impl->paramTypes.append(type);
        }
        return EngineStatement(std::move(impl));
    }
    const QByteArray text = tr.sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_c->db, text.constData(), text.size(), &impl->st, nullptr);
    if (rc != SQLITE_OK)
        m_c->fail(rc);
    // SQLite numbers parameters from 1. The name after its prefix character (n + 1) is mapped back
    // through paramAlias to the Jet name, and an unnamed '?' gets an empty name.
    for (int i = 1; i <= sqlite3_bind_parameter_count(impl->st); ++i) {
        const char* n = sqlite3_bind_parameter_name(impl->st, i);
        const QString raw = n ? QString::fromUtf8(n + 1) : QString();
        const QString name = n ? tr.paramAlias.value(raw, raw) : QString();
        ColumnType type = ColumnType::Unknown;
        for (const EngineParameter& p : tr.declared) {
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                type = p.type;
                break;
            }
        }
        impl->paramNames.append(name);
        impl->paramTypes.append(type);
    }
    const int n = sqlite3_column_count(impl->st);
    const Catalogue& cat = m_c->catalogue();
    for (int i = 0; i < n; ++i) {
        EngineColumn col;
        col.name = QString::fromUtf8(sqlite3_column_name(impl->st, i));
        const char* table = sqlite3_column_table_name(impl->st, i);
        const char* origin = sqlite3_column_origin_name(impl->st, i);
        // A column is typed from its source column in the catalogue, otherwise by the translator's
        // Date type, otherwise it stays Unknown until learnTypes sees a value.
        bool known = false;
        if (table && origin) {
            col.table = QString::fromUtf8(table);
            col.originName = QString::fromUtf8(origin);
            known = columnFromCatalogue(col, cat, col.table, col.originName);
        }
        // An expression SQLite cannot type, such as Max(FddVisit) or CDate(...), still
        // gives a date when the translator knows it does.
        if (!known && i < tr.columns.size() && tr.columns[i].type == ColumnType::Date) {
            col.type = ColumnType::Date;
            col.size = typeSize(ColumnType::Date);
            known = true;
        }
        impl->columns.append(col);
        impl->valueTypes.push_back(known ? col.type : ColumnType::Unknown);
        impl->unknownTypes += known ? 0 : 1;
    }
    return EngineStatement(std::move(impl));
}

// ---------------------------------------------------------------------------------------
// EngineTableCursor

struct EngineTableCursor::Impl
{
    enum class Mode
    {
        None,
        Add,
        Edit
    };
    std::shared_ptr<Connection> c;
    QString table;
    QString index;
    QStringList indexFields;
    // The rowid of the current record; empty means eof().
    std::optional<qint64> current; // rowid
    // Every rowid in index order, read at once. After an edit, insert, delete or seek, orderLoaded
    // is false and the next move reads it again.
    QList<qint64> order;
    // The position of `current` in `order`; -1 after a seek.
    int pos = -1;
    bool orderLoaded = false;
    bool noMatch = false;
    // The values of the current record, read in full by loadRow.
    QHash<QString, QVariant> row; // upper-case name -> value
    Mode mode = Mode::None;
    // Values waiting for update(), with the catalogue's field names, in the order they were first
    // set.
    QList<std::pair<QString, QVariant>> buffer;
    // The rowid of the last record added or edited through update().
    qint64 lastModified = 0;

    const TableInfo& info() const { return tableInfo(c.get(), table); }

    // The rowid is appended to break ties, so records with equal keys keep a fixed order. With no
    // index the order is by rowid alone; with an index on City it is City, then rowid.
    QString orderBy() const
    {
        QStringList cols;
        for (const QString& f : indexFields)
            cols.append(quoteId(f));
        cols.append(QStringLiteral("rowid"));
        return cols.join(", ");
    }

    // Reads every rowid of the table into memory, so its size grows with the table.
    void loadOrder()
    {
        order.clear();
        const CachedStatement st(c.get(),
                                 "SELECT rowid FROM " + quoteId(table) + " ORDER BY " + orderBy());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            order.append(sqlite3_column_int64(st, 0));
        if (rc != SQLITE_DONE)
            c->fail(rc);
        orderLoaded = true;
    }

    void loadRow()
    {
        row.clear();
        if (!current)
            return;
        const TableInfo& t = info();
        const CachedStatement st(c.get(), "SELECT * FROM " + quoteId(table) + " WHERE rowid = ?1");
        sqlite3_bind_int64(st, 1, *current);
        if (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(st, i));
                const EngineFieldSpec* f = t.field(name);
                // A column the catalogue does not know is decoded as Unknown.
                row.insert(name.toUpper(), fromSqlite(st, i, f ? f->type : ColumnType::Unknown));
            }
        } else {
            // A rowid that no longer exists, for example one deleted through another handle,
            // clears `current` so the cursor reports eof.
            current.reset();
        }
    }

    void setPos(int p)
    {
        pos = p;
        // A position outside `order` leaves the cursor at eof.
        if (p >= 0 && p < order.size())
            current = order[p];
        else
            current.reset();
        loadRow();
    }
};

EngineTableCursor::EngineTableCursor(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
EngineTableCursor::EngineTableCursor(EngineTableCursor&&) noexcept = default;
EngineTableCursor& EngineTableCursor::operator=(EngineTableCursor&&) noexcept = default;
EngineTableCursor::~EngineTableCursor() = default;

EngineTableCursor EngineDatabase::openTable(const QString& name)
{
    const TableInfo& t = tableInfo(m_c.get(), name);
    // System tables are reported as missing, the same as an unknown name.
    if (t.attributes & dao::dbSystemObjectMask)
        itemNotFound(name, "DAO.TableDefs");
    if (m_c->server)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("A table of a server database is read and written "
                                         "with SQL statements."),
                          "DAO.Database");
    auto impl = std::make_unique<EngineTableCursor::Impl>();
    impl->c = m_c;
    impl->table = t.name;
    EngineTableCursor cursor(std::move(impl));
    // The cursor starts on the first record, in rowid order until setIndex picks an index.
    cursor.moveFirst();
    return cursor;
}

void EngineTableCursor::setIndex(const QString& name)
{
    const EngineIndexSpec* i = d->info().index(name);
    if (!i)
        itemNotFound(name, "DAO.Indexes");
    d->index = i->name;
    d->indexFields = i->fields;
    d->orderLoaded = false;
    // The order follows the new index, and the cursor goes back to its first record.
    moveFirst();
}

QString EngineTableCursor::index() const
{
    return d->index;
}

bool EngineTableCursor::seek(const QVariantList& keys)
{
    if (d->indexFields.isEmpty())
        throw EngineError(dao::errInvalidOperation, QStringLiteral("Seek needs an index."),
                          "DAO.Recordset");
    const TableInfo& t = d->info();
    QStringList conds;
    QVariantList values;
    // Only the first min(keys, indexFields) fields are compared, so a partial key finds the first
    // record with that prefix. With an index on (A, B) and keys {7}, the result is the record with
    // A = 7 and the lowest B, then rowid.
    for (int i = 0; i < keys.size() && i < d->indexFields.size(); ++i) {
        const EngineFieldSpec* f = t.field(d->indexFields[i]);
        conds.append(quoteId(d->indexFields[i]) + " = ?");
        // Keys are converted to each field's type so they compare as stored values do.
        values.append(convertForColumn(keys[i], f ? f->type : ColumnType::Unknown));
    }
    {
        const CachedStatement st(d->c.get(), "SELECT rowid FROM " + quoteId(d->table) + " WHERE " +
                                                 conds.join(" AND ") + " ORDER BY " + d->orderBy() +
                                                 " LIMIT 1");
        for (int i = 0; i < values.size(); ++i)
            bindValue(d->c.get(), st, i + 1, values[i]);
        d->noMatch = sqlite3_step(st) != SQLITE_ROW;
        if (!d->noMatch)
            d->current = sqlite3_column_int64(st, 0);
        else
            d->current.reset();
    }
    // The position within the order is unknown after a seek. Clearing orderLoaded makes moveNext
    // reload the order and find `current` in it.
    d->orderLoaded = false;
    d->pos = -1;
    d->loadRow();
    return !d->noMatch;
}

bool EngineTableCursor::noMatch() const
{
    return d->noMatch;
}

void EngineTableCursor::moveFirst()
{
    d->loadOrder();
    d->setPos(0);
}

void EngineTableCursor::moveNext()
{
    if (!d->orderLoaded) {
        const std::optional<qint64> at = d->current;
        d->loadOrder();
        // Locates the current record in the fresh order. If it is not there, the cursor goes to
        // eof.
        d->pos = at ? static_cast<int>(d->order.indexOf(*at)) : -1;
        if (d->pos < 0) {
            d->setPos(static_cast<int>(d->order.size()));
            return;
        }
    }
    d->setPos(d->pos + 1);
}

bool EngineTableCursor::eof() const
{
    return !d->current;
}

QVariant EngineTableCursor::field(const QString& name) const
{
    // While an AddNew or Edit is open, a value set with setField is returned before update()
    // writes it.
    if (d->mode != Impl::Mode::None) {
        for (const auto& [n, v] : d->buffer) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
    }
    if (!d->info().field(name))
        itemNotFound(name, "DAO.Fields");
    // A known field without a loaded value (at eof) gives an invalid QVariant.
    return d->row.value(name.toUpper());
}

void EngineTableCursor::addNew()
{
    d->mode = Impl::Mode::Add;
    // Any pending AddNew or Edit is discarded without being written.
    d->buffer.clear();
}

void EngineTableCursor::edit()
{
    if (!d->current)
        throw EngineError(dao::errInvalidOperation, QStringLiteral("No current record."),
                          "DAO.Recordset");
    d->mode = Impl::Mode::Edit;
    d->buffer.clear();
}

void EngineTableCursor::setField(const QString& name, const QVariant& value)
{
    if (d->mode == Impl::Mode::None)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("Update or CancelUpdate without AddNew or Edit."),
                          "DAO.Recordset");
    const EngineFieldSpec* f = d->info().field(name);
    if (!f)
        itemNotFound(name, "DAO.Fields");
    // The value is converted when set. Setting the same field again, in any case, replaces the
    // earlier value.
    const QVariant v = convertForColumn(value, f->type);
    for (auto& entry : d->buffer) {
        if (entry.first.compare(f->name, Qt::CaseInsensitive) == 0) {
            entry.second = v;
            return;
        }
    }
    d->buffer.append({f->name, v});
}

void EngineTableCursor::update()
{
    if (d->mode == Impl::Mode::None)
        throw EngineError(dao::errInvalidOperation,
                          QStringLiteral("Update or CancelUpdate without AddNew or Edit."),
                          "DAO.Recordset");
    QStringList cols;
    QVariantList values;
    for (const auto& [n, v] : d->buffer) {
        cols.append(quoteId(n));
        values.append(v);
    }
    if (d->mode == Impl::Mode::Add) {
        // An AddNew with nothing set inserts a record of default values.
        const QString sql =
            cols.isEmpty()
                ? "INSERT INTO " + quoteId(d->table) + " DEFAULT VALUES"
                : "INSERT INTO " + quoteId(d->table) + " (" + cols.join(", ") + ") VALUES (" +
                      QStringList(QList<QString>(cols.size(), "?")).join(", ") + ")";
        d->c->execBound(sql, values);
        // The cursor does not move to the new record; its rowid is kept only in lastModified.
        d->lastModified = sqlite3_last_insert_rowid(d->c->db);
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (const QString& c : cols)
            sets.append(c + " = ?");
        // The rowid goes last, to fill the WHERE placeholder after the SET values. An Edit with
        // nothing set writes nothing.
        values.append(*d->current);
        d->c->execBound(
            "UPDATE " + quoteId(d->table) + " SET " + sets.join(", ") + " WHERE rowid = ?", values);
        d->lastModified = *d->current;
        d->loadRow();
    }
    d->mode = Impl::Mode::None;
    d->buffer.clear();
    // The order is read again at the next move, so the new or changed record takes its place in
    // it.
    d->orderLoaded = false;
}

void EngineTableCursor::cancelUpdate()
{
    d->mode = Impl::Mode::None;
    d->buffer.clear();
}

void EngineTableCursor::remove()
{
    if (!d->current)
        throw EngineError(dao::errInvalidOperation, QStringLiteral("No current record."),
                          "DAO.Recordset");
    d->c->execBound("DELETE FROM " + quoteId(d->table) + " WHERE rowid = ?", {*d->current});
    d->orderLoaded = false;
    // `current` still holds the deleted rowid, so eof() stays false until the cursor moves.
    d->row.clear();
}

qint64 EngineTableCursor::lastModifiedRowId() const
{
    return d->lastModified;
}

namespace detail {

int catSelectInto(Connection* c, const Translation& tr,
                  const QList<std::pair<QString, QVariant>>& params)
{
    // Every step below runs inside c->atomically. All rows are read and the statement is finalized
    // before the new table is created and filled.
    c->refuseOnServer();
    int inserted = 0;
    c->atomically([&] {
        // An existing table with the target name is refused before anything is read.
        if (c->catalogue().table(tr.intoTable))
            throw EngineError(dao::errObjectExists,
                              QStringLiteral("Table '%1' already exists.").arg(tr.intoTable),
                              "DAO.Database");
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(c->db, tr.intoSelect.toUtf8().constData(), -1, &st, nullptr);
        if (rc != SQLITE_OK)
            c->fail(rc);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
        // Each given value is bound to every placeholder whose alias-mapped name matches.
        // Placeholders with no value stay NULL, as SQLite leaves them.
        for (const auto& [name, value] : params) {
            for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
                const char* n = sqlite3_bind_parameter_name(st, i);
                const QString raw = n ? QString::fromUtf8(n + 1) : QString();
                if (tr.paramAlias.value(raw, raw).compare(name, Qt::CaseInsensitive) == 0)
                    bindValue(c, st, i, value);
            }
        }
        const int n = sqlite3_column_count(st);
        EngineTableSpec spec;
        spec.name = tr.intoTable;
        QList<bool> known;
        QSet<QString> used;
        for (int i = 0; i < n; ++i) {
            EngineFieldSpec f;
            f.name = QString::fromUtf8(sqlite3_column_name(st, i));
            // A qualified name such as "t.Amount" becomes "Amount".
            if (f.name.contains('.'))
                f.name = f.name.section('.', -1);
            // A name already used is replaced by Expr1001, then Expr1002 and so on until one is
            // free. Two columns named Total give Total and Expr1001.
            for (int k = 1; used.contains(f.name.toUpper()); ++k)
                f.name = QStringLiteral("Expr%1").arg(1000 + k);
            used.insert(f.name.toUpper());
            bool isKnown = false;
            const char* table = sqlite3_column_table_name(st, i);
            const char* origin = sqlite3_column_origin_name(st, i);
            if (table && origin) {
                if (const TableInfo* t = c->catalogue().table(QString::fromUtf8(table))) {
                    if (const EngineFieldSpec* src = t->field(QString::fromUtf8(origin))) {
                        f.type = src->type;
                        f.size = src->size;
                        isKnown = true;
                    }
                }
            }
            if (!isKnown && i < tr.columns.size() && tr.columns[i].type == ColumnType::Date) {
                f.type = ColumnType::Date;
                isKnown = true;
            }
            spec.fields.append(f);
            known.append(isKnown);
        }
        QList<QVariantList> rows;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QVariantList r;
            for (int i = 0; i < n; ++i) {
                r.append(fromSqlite(st, i, ColumnType::Unknown));
                // A column with no known source takes its type from its first non-NULL value. Text
                // becomes Memo, so a computed string column is created as Memo.
                if (!known[i] && sqlite3_column_type(st, i) != SQLITE_NULL) {
                    switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER:
                        spec.fields[i].type = ColumnType::Long;
                        break;
                    case SQLITE_FLOAT:
                        spec.fields[i].type = ColumnType::Double;
                        break;
                    case SQLITE_BLOB:
                        spec.fields[i].type = ColumnType::LongBinary;
                        break;
                    default:
                        spec.fields[i].type = ColumnType::Memo;
                        break;
                    }
                    known[i] = true;
                }
            }
            rows.append(r);
        }
        if (rc != SQLITE_DONE)
            c->fail(rc);
        guard.reset();
        // A column that is NULL in every row becomes Text.
        for (int i = 0; i < n; ++i) {
            if (!known[i])
                spec.fields[i].type = ColumnType::Text;
        }
        catCreateTable(c, spec);
        QStringList cols, marks;
        for (const EngineFieldSpec& f : spec.fields) {
            cols.append(quoteId(f.name));
            marks.append("?");
        }
        const QString insert = "INSERT INTO " + quoteId(spec.name) + " (" + cols.join(", ") +
                               ") VALUES (" + marks.join(", ") + ")";
        for (const QVariantList& r : rows) {
            QVariantList converted;
            // Values were read untyped, so each is converted to its column's final type before it
            // is inserted.
            for (int i = 0; i < r.size(); ++i)
                converted.append(convertForColumn(r[i], spec.fields[i].type));
            c->execBound(insert, converted);
            ++inserted;
        }
    });
    return inserted;
}

} // namespace detail

} // namespace tenrod
