// The engine's connection to a database on a PostgreSQL server: the same Jet statements,
// catalogue and values as a file gives, reached through libpq.
#include "app/dialogs.h"
#include "app/messages.h"
#include "app/serveraddress.h"
#include "database/engine_p.h"
#include "database/server/servercopy.h"
#include "database/server/serverdatabase.h"

#include <QRegularExpression>

#include <charconv>

namespace tenrod {

namespace detail {

namespace {

ServerDatabase& serverOf(Connection* c)
{
    c->ensureOpen();
    return *c->server;
}

// Runs f; inside a transaction, under a savepoint of its own: a failed statement
// aborts a whole PostgreSQL transaction, where the file's transaction goes on.
template <typename F> auto atomicStatement(Connection* c, F&& f)
{
    PgConnection& pg = serverOf(c).connection();
    if (c->transDepth == 0)
        return f();
    pg.exec(QStringLiteral("SAVEPOINT tenrod_statement"));
    try {
        auto result = f();
        pg.exec(QStringLiteral("RELEASE SAVEPOINT tenrod_statement"));
        return result;
    } catch (...) {
        try {
            pg.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tenrod_statement"));
            pg.exec(QStringLiteral("RELEASE SAVEPOINT tenrod_statement"));
        } catch (const EngineError&) {
            // The connection is gone; the statement's own failure is the one to report.
        }
        throw;
    }
}

bool isInteger(unsigned oid)
{
    return oid == pgtype::Int2 || oid == pgtype::Int4 || oid == pgtype::Int8;
}

bool isReal(unsigned oid)
{
    return oid == pgtype::Float4 || oid == pgtype::Float8 || oid == pgtype::Numeric;
}

bool isDate(unsigned oid)
{
    return oid == pgtype::Timestamp || oid == pgtype::TimestampTz || oid == pgtype::Date;
}

qint64 toInt(const char* s, int n)
{
    qint64 v = 0;
    std::from_chars(s, s + n, v);
    return v;
}

double toReal(const char* s, int n)
{
    double v = 0;
    if (std::from_chars(s, s + n, v).ec != std::errc())
        v = QByteArray(s, n).toDouble(); // "NaN", "Infinity"
    return v;
}

QByteArray unescapeBytea(const char* s, int n)
{
    // The server's hex form: "\x0a1b..."
    if (n >= 2 && s[0] == '\\' && s[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(s + 2, n - 2));
    return QByteArray(s, n);
}

ColumnType typeOfOid(unsigned oid)
{
    if (oid == pgtype::Bool)
        return ColumnType::Boolean;
    if (isInteger(oid))
        return ColumnType::Long;
    if (isReal(oid))
        return ColumnType::Double;
    if (isDate(oid))
        return ColumnType::Date;
    if (oid == pgtype::Bytea)
        return ColumnType::LongBinary;
    return ColumnType::Text;
}

// A value bound to a declared parameter, converted to its type as the file does, in the
// form the server reads that type from.
QVariant declaredValue(const QVariant& v, ColumnType type)
{
    if (type == ColumnType::Unknown)
        return v;
    const QVariant converted = convertForColumn(v, type);
    if (!converted.isValid())
        return converted;
    if (type == ColumnType::Date)
        return fromOleDate(converted.toDouble());
    if (type == ColumnType::Boolean)
        return converted.toLongLong() != 0;
    return converted;
}

// The auto-increment column of the table an INSERT writes, whose new key it returns.
QString insertedKey(Connection* c, const QString& jet)
{
    static const QRegularExpression insert(
        QStringLiteral(R"(^\s*INSERT\s+INTO\s+(?:\[([^\]]+)\]|([A-Za-z_][A-Za-z0-9_]*)))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = insert.match(jet);
    if (!m.hasMatch())
        return QString();
    const QString table = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    const TableInfo* t = c->catalogue().table(table);
    const EngineFieldSpec* key = t ? t->autoIncrement() : nullptr;
    return key ? key->name : QString();
}

} // namespace

std::shared_ptr<Connection> openServerConnection(Engine* engine, const QString& uri)
{
    std::unique_ptr<PgConnection> first = PgConnection::open(uri, engine->serverPasswordPrompt());
    // Said once, when a session the server dropped between two actions is made again; a
    // loss that failed an action has been said by its failure.
    first->setReconnectNotice([display = first->displayName()](const QString& why) {
        showMessage(MsgKind::Warning, Format(SServerReconnected, QStringList{display, why}));
    });
    // The lists' reader connects while the catalogue is read, with the password the user
    // gave (no prompt from another thread).
    const QString password = first->password();
    auto reader = std::async(std::launch::async, [uri, password] {
        return std::shared_ptr<PgConnection>(PgConnection::openWithPassword(uri, password));
    });
    auto server = ServerDatabase::open(std::move(first));
    auto c = std::make_shared<Connection>();
    c->engine = engine;
    c->path = addressWithoutPassword(uri);
    c->server = std::move(server);
    c->serverReaderComing = std::move(reader);
    return c;
}

bool serverLockRow(Connection* c, const QString& table, const QString& keyColumn,
                   const QVariant& key)
{
    const TableInfo* t = c->catalogue().table(table);
    const EngineFieldSpec* f = t ? t->field(keyColumn) : nullptr;
    if (!f)
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Item not found in this collection: '%1.%2'.")
                              .arg(table, keyColumn),
                          QStringLiteral("DAO.Fields"));
    const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1 FOR UPDATE")
                            .arg(quoteId(t->name), quoteId(f->name));
    return atomicStatement(c, [&] { return serverOf(c).connection().query(sql, {key}); })
               .rowCount() > 0;
}

void serverExec(Connection* c, const QString& sql)
{
    serverOf(c).connection().exec(sql);
}

namespace {

// The values of a translation's parameters, in the order of their marks.
QVariantList boundValues(const Translation& tr, const QHash<QString, QVariant>& values)
{
    QVariantList bound;
    QStringList missing;
    for (qsizetype i = 0; i < tr.positional.size(); ++i) {
        // A "?" has no name: it is bound by its place.
        const QString& name = tr.positional[i];
        const auto v =
            values.constFind(name.isEmpty() ? QStringLiteral("#%1").arg(i) : name.toUpper());
        if (v == values.constEnd())
            missing.append(name.isEmpty() ? QStringLiteral("?") : name);
        else
            bound.append(*v);
    }
    if (!missing.isEmpty())
        throw EngineError(dao::errTooFewParameters,
                          QStringLiteral("Too few parameters. Expected %1 (%2).")
                              .arg(missing.size())
                              .arg(missing.join(QStringLiteral(", "))));
    return bound;
}

} // namespace

PgRows serverRun(Connection* c, const Translation& tr, const QHash<QString, QVariant>& values)
{
    const QVariantList bound = boundValues(tr, values);
    return atomicStatement(c, [&] { return serverOf(c).connection().query(tr.sql, bound); });
}

ServerStream::~ServerStream()
{
    finish();
}

void ServerStream::finish()
{
    if (!reader)
        return;
    const bool current = c->serverReader == reader;
    bool sound = !reader->isLost();
    if (sound) {
        try {
            // A list closed before its end does not wait for the server to store the rows
            // it will never read: the commit is stopped, and the cursor goes with it.
            if (!held)
                reader->exec(QStringLiteral("ROLLBACK"));
            else if (done)
                reader->exec(QStringLiteral("CLOSE tenrod_rows"));
            else
                reader->stopPending(QStringLiteral("CLOSE tenrod_rows"));
        } catch (const EngineError&) {
            sound = false;
        }
    }
    if (current) {
        // A reader that failed is not trusted with the next list: another is opened.
        if (!sound)
            c->serverReader.reset();
        c->serverReaderBusy = false;
    }
    reader.reset();
}

std::shared_ptr<ServerStream> serverStream(Connection* c, const Translation& tr,
                                           const QHash<QString, QVariant>& values)
{
    static const QRegularExpression select(QStringLiteral(R"(^\s*\(*\s*SELECT\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Inside a transaction the rows must include its own changes: the main connection
    // reads them.
    if (c->transDepth > 0 || c->serverReaderBusy || !tr.intoTable.isEmpty() ||
        !select.match(tr.sql).hasMatch())
        return nullptr;
    const QVariantList bound = boundValues(tr, values);
    try {
        if (!c->serverReader)
            c->serverReader = c->serverReaderComing.valid() ? c->serverReaderComing.get()
                                                            : serverOf(c).connection().sibling();
        c->serverReader->exec(QStringLiteral("BEGIN READ ONLY"));
    } catch (const EngineError&) {
        c->serverReader.reset();
        return nullptr; // the list is read whole on the main connection
    }
    auto stream = std::make_shared<ServerStream>();
    stream->c = c;
    stream->reader = c->serverReader;
    c->serverReaderBusy = true;
    try {
        // WITH HOLD: the rows outlive the transaction, which ends with the first chunk.
        stream->reader->query(
            QStringLiteral("DECLARE tenrod_rows NO SCROLL CURSOR WITH HOLD FOR ") + tr.sql, bound);
    } catch (...) {
        stream->finish();
        throw;
    }
    return stream;
}

PgRows serverStreamNext(ServerStream& stream)
{
    if (stream.done || !stream.reader)
        return PgRows();
    const int asked = stream.chunk;
    PgRows rows;
    try {
        if (stream.held) {
            // The held rows lived in the session: one made again has none of them.
            stream.reader->requireSession();
            rows = stream.reader->query(QStringLiteral("FETCH %1 FROM tenrod_rows").arg(asked));
        } else {
            // The first rows come at once; the commit then stores the others on the server
            // while the list shows these, and no transaction stays open after it.
            rows = stream.reader->queryThen(QStringLiteral("FETCH %1 FROM tenrod_rows").arg(asked),
                                            QStringLiteral("COMMIT"));
            stream.held = true;
        }
    } catch (...) {
        // A broken stream is not read again: its list ends where it broke.
        stream.done = true;
        stream.finish();
        throw;
    }
    stream.chunk = 20000;
    if (rows.rowCount() < asked) {
        stream.done = true;
        stream.finish();
    }
    return rows;
}

int serverExecute(Connection* c, const QString& jet, const EngineParams& params)
{
    if (executeDdl(c, jet))
        return 0;
    Translation tr = c->translate(jet);
    if (!tr.intoTable.isEmpty())
        c->refuseOnServer();
    QHash<QString, QVariant> values;
    for (const auto& [name, v] : params) {
        const QString bare = name.startsWith(u':') ? name.mid(1) : name;
        ColumnType type = ColumnType::Unknown;
        for (const EngineParameter& p : tr.declared) {
            if (p.name.compare(bare, Qt::CaseInsensitive) == 0)
                type = p.type;
        }
        values.insert(bare.toUpper(), declaredValue(v, type));
    }
    // The server gives the new key with the statement itself: another workstation's
    // insert, or an audit row, cannot come between.
    const QString key = insertedKey(c, jet);
    if (!key.isEmpty()) {
        while (tr.sql.endsWith(u';') || tr.sql.endsWith(u' '))
            tr.sql.chop(1);
        tr.sql += QStringLiteral(" RETURNING ") + quoteId(key);
    }
    const PgRows rows = serverRun(c, tr, values);
    if (!key.isEmpty() && rows.rowCount() > 0) {
        const int last = rows.rowCount() - 1;
        c->serverLastInsert = toInt(rows.text(last, 0), rows.length(last, 0));
    }
    return rows.affected();
}

QList<EngineColumn> serverDescribe(Connection* c, const Translation& tr)
{
    try {
        return atomicStatement(c, [&] {
            return serverColumns(c, serverOf(c).connection().describe(tr.sql), tr);
        });
    } catch (const EngineError&) {
        return {};
    }
}

QList<EngineColumn> serverColumns(Connection* c, const PgRows& rows, const Translation& tr)
{
    QList<EngineColumn> out;
    const Catalogue& cat = c->catalogue();
    for (int i = 0; i < rows.columnCount(); ++i) {
        EngineColumn col;
        col.name = rows.columnName(i);
        const unsigned oid = rows.columnType(i);
        col.type = typeOfOid(oid);
        col.size = col.type == ColumnType::Text ? 255 : typeSize(col.type);
        bool known = false;
        if (rows.columnTable(i) != 0) {
            const auto name =
                serverOf(c).columnName(rows.columnTable(i), rows.columnTableNumber(i));
            known = columnFromCatalogue(col, cat, name.first, name.second);
        }
        if (!known && i < tr.columns.size() && tr.columns[i].type == ColumnType::Date) {
            col.type = ColumnType::Date;
            col.size = typeSize(ColumnType::Date);
        }
        out.append(col);
    }
    return out;
}

QVariant serverValue(const PgRows& rows, int row, int column, ColumnType type)
{
    if (rows.isNull(row, column))
        return QVariant();
    const char* s = rows.text(row, column);
    const int n = rows.length(row, column);
    const unsigned oid = rows.columnType(column);
    switch (type) {
    case ColumnType::Boolean:
        if (oid == pgtype::Bool)
            return s[0] == 't';
        return toReal(s, n) != 0;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (isInteger(oid))
            return static_cast<int>(toInt(s, n));
        if (oid == pgtype::Bool)
            return s[0] == 't' ? 1 : 0;
        break;
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        if (isInteger(oid) || isReal(oid))
            return toReal(s, n);
        break;
    case ColumnType::Date:
        if (isDate(oid))
            return pgTimestamp(s, n);
        if (isInteger(oid) || isReal(oid))
            return fromOleDate(toReal(s, n));
        break;
    case ColumnType::Text:
    case ColumnType::Memo:
        if (oid != pgtype::Bytea)
            return QString::fromUtf8(s, n);
        break;
    default:
        break;
    }
    if (isInteger(oid))
        return toInt(s, n);
    if (isReal(oid))
        return toReal(s, n);
    if (oid == pgtype::Bool)
        return qint64(s[0] == 't' ? 1 : 0);
    if (isDate(oid))
        return pgTimestamp(s, n);
    if (oid == pgtype::Bytea)
        return unescapeBytea(s, n);
    return QString::fromUtf8(s, n);
}

void serverReadCell(EngineRowSink& sink, const PgRows& rows, int row, int column)
{
    if (rows.isNull(row, column)) {
        sink.addNull();
        return;
    }
    const char* s = rows.text(row, column);
    const int n = rows.length(row, column);
    const unsigned oid = rows.columnType(column);
    if (isInteger(oid))
        sink.addInt(toInt(s, n));
    else if (isReal(oid))
        sink.addDouble(toReal(s, n));
    else if (oid == pgtype::Bool)
        sink.addInt(s[0] == 't' ? 1 : 0);
    else if (isDate(oid))
        sink.addDouble(toOleDate(pgTimestamp(s, n)));
    else if (oid == pgtype::Bytea) {
        const QByteArray bytes = unescapeBytea(s, n);
        sink.addBlob(bytes.constData(), int(bytes.size()));
    } else
        sink.addText(s, n);
}

QList<EngineProperty> serverProperties(Connection* c, const QString& table, const QString& field)
{
    return serverOf(c).properties(table, field);
}

void serverWriteProperty(Connection* c, const QString& table, const QString& field,
                         const EngineProperty& p, bool add)
{
    atomicStatement(c, [&] {
        serverOf(c).writeProperty(table, field, p, add);
        return 0;
    });
}

void serverRemoveProperty(Connection* c, const QString& table, const QString& field,
                          const QString& name)
{
    atomicStatement(c, [&] {
        serverOf(c).removeProperty(table, field, name);
        return 0;
    });
}

} // namespace detail

bool isServerAddress(const QString& path)
{
    return path.startsWith(QLatin1String("postgresql://")) ||
           path.startsWith(QLatin1String("postgres://"));
}

void Engine::setServerPasswordPrompt(ServerPasswordPrompt prompt)
{
    m_serverPrompt = std::move(prompt);
}

std::unique_ptr<EngineDatabase> Engine::createServerDatabase(const QString& uri,
                                                             const QString& templatePath,
                                                             const QString& templateConnect)
{
    std::unique_ptr<EngineDatabase> file = openDatabase(templatePath, false, true, templateConnect);
    copyFileToServer(*file, emptyServerDatabase(uri, m_serverPrompt)).reset();
    return openDatabase(uri);
}

} // namespace tenrod
