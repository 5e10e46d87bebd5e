// The live query dataset: cursor over the engine, lazy row store, fields, states,
// values and notifications; navigation, editing, writing back by key and the master
// link are in querydataset_editing.cpp.
#include "data/querydataset.h"
#include "data/querydataset_p.h"

#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "database/database.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tenrod {

using data::FlagGuard;
using data::isNull;

namespace {

// Each QueryDataset adds itself in its constructor and removes itself in its destructor.
// DataSetsOf() and DetailDataSets() scan this list, and the function-local static exists before
// the first dataset is built.
QList<QueryDataset*>& registry()
{
    static QList<QueryDataset*> all;
    return all;
}

// Fetching in FetchAll: large batches keep the signal traffic low.
constexpr int kFetchAllBatch = 8192;
// FetchAll emits fetchProgress once at least this many rows have arrived since the last signal,
// i.e. about every eighth full batch of 8192.
constexpr int kProgressStep = 65536;

// Skips a quoted literal or bracketed name starting at i; returns the index after it.
int skipQuoted(const QString& sql, int i)
{
    // A bracket closes with "]" and a quote closes with the same quote character.
    const QChar open = sql[i];
    const QChar close = open == u'[' ? u']' : open;
    int j = i + 1;
    while (j < sql.size()) {
        if (sql[j] == close) {
            // Only quotes are doubled inside their literal. In a bracketed name the first "]" ends
            // it, and an unclosed name or literal runs to the end of the text.
            if (close != u']' && j + 1 < sql.size() && sql[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return int(sql.size());
}

// Whether the top-level FROM clause reads more than one table (a join, a list, a
// derived table) or the statement is a union: such a query is never written back.
bool readsSeveralTables(const QString& sql)
{
    // Where the scan stands relative to the top-level FROM clause. Only the InFrom part is
    // searched for commas, joins and derived tables.
    enum
    {
        Before,
        InFrom,
        After
    } part = Before;
    // Parentheses raise the depth, so the FROM, JOIN and commas of a subquery are ignored. For
    // example, "SELECT a, b FROM TbX WHERE c IN (SELECT d FROM TbY, TbZ)" gives false.
    int depth = 0;
    int i = 0;
    // Stays true only until the first token after FROM. That way "FROM (SELECT …)" is seen as a
    // derived table, while a parenthesis later in the clause is not.
    bool firstInFrom = true;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            i = skipQuoted(sql, i);
            firstInFrom = false;
            continue;
        }
        if (c == u'(') {
            if (depth == 0 && part == InFrom && firstInFrom)
                return true;
            ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            --depth;
            ++i;
            continue;
        }
        // A top-level comma counts only inside FROM; the commas of the column list come before it,
        // in the Before part.
        if (depth == 0 && part == InFrom && c == u',')
            return true;
        if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            // Words are upper-cased, so keywords match in any letter case. Words are compared only
            // against the keywords below.
            const QString word = sql.mid(i, j - i).toUpper();
            if (depth == 0) {
                // A top-level UNION anywhere in the statement is enough.
                if (word == QLatin1String("UNION"))
                    return true;
                if (part == Before && word == QLatin1String("FROM")) {
                    part = InFrom;
                    firstInFrom = true;
                    i = j;
                    continue;
                }
                if (part == InFrom) {
                    if (word == QLatin1String("JOIN"))
                        return true;
                    // After WHERE, GROUP, ORDER or HAVING the FROM clause is over, and its checks
                    // stop.
                    if (word == QLatin1String("WHERE") || word == QLatin1String("GROUP") ||
                        word == QLatin1String("ORDER") || word == QLatin1String("HAVING"))
                        part = After;
                }
            }
            firstInFrom = false;
            i = j;
            continue;
        }
        if (!c.isSpace())
            firstInFrom = false;
        ++i;
    }
    return false;
}

} // namespace

// A constant default expression of the engine ("99", "\"Oui\"", "Yes"); nullopt for
// an expression the engine evaluates itself ("Now()").
std::optional<QVariant> data::constantDefault(const QString& expression, ColumnType type)
{
    // The expression is trimmed first, and an empty one is not a constant. A quoted text must
    // start and end with the same quote kind, and each doubled quote of that kind inside is
    // halved: "O""B" gives O"B.
    const QString e = expression.trimmed();
    if (e.isEmpty())
        return std::nullopt;
    if ((e.startsWith(u'"') && e.endsWith(u'"') && e.size() >= 2) ||
        (e.startsWith(u'\'') && e.endsWith(u'\'') && e.size() >= 2)) {
        QString text = e.mid(1, e.size() - 2);
        text.replace(QString(2, e[0]), QString(e[0]));
        return QVariant(text);
    }
    const QString upper = e.toUpper();
    // An engaged optional holding an invalid QVariant: a known constant null, which is not the
    // same as nullopt.
    if (upper == QLatin1String("NULL"))
        return QVariant();
    if (upper == QLatin1String("YES") || upper == QLatin1String("TRUE") ||
        upper == QLatin1String("ON"))
        return type == ColumnType::Boolean ? QVariant(true) : QVariant(-1);
    if (upper == QLatin1String("NO") || upper == QLatin1String("FALSE") ||
        upper == QLatin1String("OFF"))
        return type == ColumnType::Boolean ? QVariant(false) : QVariant(0);
    // Only an optional sign, digits and an optional fractional part are accepted. ".5" and "1e3"
    // give nullopt and are left for the engine to evaluate.
    static const QRegularExpression number(QStringLiteral("^[-+]?\\d+(\\.\\d*)?$"));
    if (!number.match(e).hasMatch())
        return std::nullopt;
    switch (type) {
    case ColumnType::Boolean:
        return QVariant(e.toDouble() != 0);
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        return QVariant(int(jetRound(e.toDouble())));
    case ColumnType::Text:
    case ColumnType::Memo:
        // Text and memo columns keep the number as written, so "07" stays "07".
        return QVariant(e);
    case ColumnType::Date:
        // The number is passed to fromOleDate as a day number.
        return QVariant(fromOleDate(e.toDouble()));
    default:
        return QVariant(e.toDouble());
    }
}

// --- Construction ------------------------------------------------------------

QueryDataset::QueryDataset(QObject* owner) : QObject(owner)
{
    // The constructor registers the dataset and takes a fresh field-list version.
    registry().append(this);
    fieldListChanged();
}

void QueryDataset::fieldListChanged()
{
    // The counter is shared by all datasets, so a version number is never handed out twice,
    // whether to another dataset or to this one later.
    static quint64 changes = 0;
    m_fieldsVersion = ++changes;
}

QueryDataset::~QueryDataset()
{
    // Leaving the registry first means that scans made during teardown, such as other datasets'
    // DetailDataSets(), no longer see this one.
    registry().removeAll(this);
    for (const auto& c : m_lookupConnections)
        disconnect(c);
    for (const auto& c : m_masterConnections)
        disconnect(c);
    // No events from a dataset being destroyed: the derived parts are gone already.
    m_statement.reset();
}

QList<QueryDataset*> QueryDataset::DataSetsOf(const Database* database)
{
    QList<QueryDataset*> out;
    for (QueryDataset* q : registry())
        if (q->database() == database)
            out.append(q);
    return out;
}

// The prepared statement and columns belong to the old database, so they are dropped after
// closing. Every connection from the old database to this dataset is removed.
void QueryDataset::setDatabase(Database* database)
{
    if (m_database == database)
        return;
    Close();
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    m_statement.reset();
    m_preparedSql.clear();
    m_columns.clear();
    m_database = database;
    if (database) {
        // The same cleanup runs on beforeDisconnect and on connectedChanged(false), so the
        // statement prepared on the closed connection is released in either case. execute()
        // prepares it again at the next opening.
        auto drop = [this] {
            Close();
            m_statement.reset();
            m_preparedSql.clear();
            m_columns.clear();
        };
        connect(database, &Database::beforeDisconnect, this, drop);
        connect(database, &Database::connectedChanged, this, [drop](bool connected) {
            if (!connected)
                drop();
        });
    }
}

// Setting the same text again is a no-op and does not close an open dataset. Otherwise default
// fields go (declared ones stay), the write-back check and parameter list are redone, and ParseSQL
// keeps the values of parameters still named.
void QueryDataset::setSQL(const QString& sql)
{
    if (sql == m_sql)
        return;
    Close();
    removeDefaultFields();
    m_sql = sql;
    m_readsSeveralTables = readsSeveralTables(sql);
    m_params.ParseSQL(sql);
    m_statement.reset();
    m_preparedSql.clear();
    m_columns.clear();
}

// A closed dataset gets its write target at the next opening, through openCursor().
void QueryDataset::setRequestLive(bool value)
{
    m_requestLive = value;
    if (Active())
        findUpdateTable();
}

// From the master, a whole-record change (dataChanged with no field) reacts with false, while a
// reset or dataSetChanged reacts with true. A change of a single field of the master is ignored.
void QueryDataset::setDataSource(Datasource* source)
{
    if (m_masterSource == source)
        return;
    for (const auto& c : m_masterConnections)
        disconnect(c);
    m_masterConnections.clear();
    m_masterSource = source;
    if (source) {
        m_masterConnections.append(
            connect(source, &Datasource::dataChanged, this, [this](Field* field) {
                if (!field)
                    guarded([this] { masterDataChanged(false); });
            }));
        m_masterConnections.append(connect(source, &Datasource::dataSetReset, this, [this] {
            guarded([this] { masterDataChanged(true); });
        }));
        m_masterConnections.append(connect(source, &Datasource::dataSetChanged, this, [this] {
            guarded([this] { masterDataChanged(true); });
        }));
    }
    // An already open detail is aligned with the new master at once.
    if (Active())
        masterDataChanged(true);
}

Datasource* QueryDataset::DataSource() const
{
    return m_masterSource.data();
}

QueryDataset* QueryDataset::MasterDataSet() const
{
    return m_masterSource ? m_masterSource->DataSet() : nullptr;
}

// Scans every registered dataset, so the cost grows with the number of datasets in the program.
QList<QueryDataset*> QueryDataset::DetailDataSets() const
{
    QList<QueryDataset*> out;
    for (QueryDataset* q : registry())
        if (q != this && q->MasterDataSet() == this)
            out.append(q);
    return out;
}

// --- Fields ------------------------------------------------------------------

Field* QueryDataset::AddField(std::unique_ptr<Field> field)
{
    // Fields can be added only while the dataset is closed; bindFields() gives the new field its
    // column at the next opening.
    if (Active())
        throw Error(QStringLiteral("Cannot perform this operation on an open dataset"));
    field->m_dataSet = this;
    m_fields.push_back(std::move(field));
    fieldListChanged();
    Field* f = m_fields.back().get();
    // Only a lookup field changes the lookup sources.
    if (f->Lookup())
        lookupSourceChanged();
    return f;
}

void QueryDataset::RemoveField(Field* field)
{
    if (Active())
        throw Error(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto it = std::find_if(m_fields.begin(), m_fields.end(),
                           [field](const auto& f) { return f.get() == field; });
    // A pointer not in the list is ignored. Erasing destroys the Field, so any pointer still held
    // to it dangles.
    if (it != m_fields.end())
        m_fields.erase(it);
    fieldListChanged();
    lookupSourceChanged();
}

QList<Field*> QueryDataset::FieldList() const
{
    QList<Field*> out;
    out.reserve(int(m_fields.size()));
    for (const auto& f : m_fields)
        out.append(f.get());
    return out;
}

Field* QueryDataset::FindField(const QString& name) const
{
    // Masters are asked for their key at every move of a detail: names equal but for
    // case have the same length, so the length check spares most comparisons.
    for (const auto& f : m_fields) {
        const QString& fieldName = f->m_fieldName;
        if (fieldName.size() == name.size() && fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

Field* QueryDataset::FieldByName(const QString& name) const
{
    if (Field* f = FindField(name))
        return f;
    throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

// --- State -------------------------------------------------------------------

void QueryDataset::checkActive() const
{
    if (!Active())
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset")
                        .arg(objectName()));
}

void QueryDataset::checkEditing() const
{
    if (!IsEditing())
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
}

void QueryDataset::notify(DataEvent event, Field* field)
{
    // While notifications are disabled, nothing is emitted. Swallowed events are remembered in
    // m_eventPending, except UpdateRecord and CheckBrowseMode, which are dropped without trace.
    if (m_disableCount > 0) {
        if (event != DataEvent::UpdateRecord && event != DataEvent::CheckBrowseMode)
            m_eventPending = true;
        return;
    }
    emit dataEvent(event, field);
}

void QueryDataset::setState(DatasetState state)
{
    // Setting the current state again emits nothing.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
    notify(DataEvent::UpdateState);
}

bool QueryDataset::CanModify() const
{
    // Writing needs an open dataset, a write target found by findUpdateTable() and a connected
    // database.
    return Active() && !m_updateTable.isEmpty() && m_database && m_database->Connected();
}

bool QueryDataset::IsEmpty() const
{
    return m_rows.count() == 0;
}

bool QueryDataset::AtFirstRow() const
{
    // Also true for an empty dataset, whose current row is -1.
    return m_current <= 0;
}

// Not const, because on the last loaded row it tries to fetch one more. The row counts as last
// only when no further row arrives.
bool QueryDataset::AtLastRow()
{
    if (m_rows.count() == 0)
        return true;
    if (m_current < m_rows.count() - 1)
        return false;
    return !ensureRow(m_current + 1);
}

// Opening runs the BeforeOpen hook and then openCursor(). If anything throws, closeCursor() undoes
// the partial state and datasetReset balances datasetAboutToReset before the exception continues;
// the state stays Inactive.
void QueryDataset::setActive(bool value)
{
    if (value == Active())
        return;
    if (value) {
        DoBeforeOpen();
        emit datasetAboutToReset();
        try {
            openCursor();
        } catch (...) {
            closeCursor();
            emit datasetReset();
            throw;
        }
        m_current = m_rows.count() > 0 ? 0 : -1;
        m_bof = true;
        m_eof = m_rows.count() == 0;
        // The state is set directly rather than through setState(), so stateChanged comes before
        // datasetReset. UpdateState and DataSetChange follow, and AfterOpen comes last.
        m_state = DatasetState::Browse;
        emit stateChanged(m_state);
        emit datasetReset();
        notify(DataEvent::UpdateState);
        notify(DataEvent::DataSetChange);
        DoAfterOpen();
    } else {
        DoBeforeClose();
        emit datasetAboutToReset();
        // On closing, the state is already Inactive while closeCursor() clears the rows.
        m_state = DatasetState::Inactive;
        closeCursor();
        emit stateChanged(m_state);
        emit datasetReset();
        notify(DataEvent::UpdateState);
        notify(DataEvent::DataSetChange);
        DoAfterClose();
    }
}

// --- Cursor ------------------------------------------------------------------

void QueryDataset::openCursor()
{
    // The order matters: execute() reads the columns, default fields are made from them, fields
    // are bound to column indexes (throwing when a declared field has no column), and the write
    // target and lookups need those bindings.
    execute();
    createDefaultFields();
    bindFields();
    findUpdateTable();
    lookupSourceChanged();
}

void QueryDataset::closeCursor()
{
    // The statement is only reset, not released: m_statement, m_preparedSql and m_columns stay, so
    // reopening the same SQL reuses the prepared statement.
    if (m_statement)
        m_statement->reset();
    m_rows.clear();
    m_touchedKeys.clear();
    m_exhausted = true;
    m_current = -1;
    m_bof = m_eof = true;
    m_buffer.clear();
    m_changed.clear();
    m_modified = false;
    m_updateTable.clear();
    m_keyColumn = -1;
    invalidateLookupIndexes();
}

// Only fields made from the columns are removed; declared fields stay.
void QueryDataset::removeDefaultFields()
{
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(),
                                  [](const auto& f) { return f->m_defaultField; }),
                   m_fields.end());
    fieldListChanged();
}

void QueryDataset::execute()
{
    // A dataset without a database fails to open. A database that is not connected is opened here.
    if (!m_database)
        throw Error(QStringLiteral("%1: Missing database").arg(objectName()));
    if (!m_database->Connected())
        m_database->Open();
    EngineDatabase* db = m_database->EngineDatabase();
    if (!db)
        Abort(); // the database component has told the user
    // The statement is prepared again only when there is none or the SQL changed since it was
    // prepared. In that case the columns are cleared so they are read anew.
    if (!m_statement || m_preparedSql != m_sql) {
        m_statement.reset();
        m_columns.clear();
        m_statement.emplace(PrepareStatement(db));
        m_preparedSql = m_sql;
    } else {
        m_statement->reset();
    }
    // Bindings are cleared and set again at every execution, so no value from an earlier opening
    // is left behind.
    m_statement->clearBindings();
    m_masterValues = masterValues();
    bindParams();
    m_rows.clear();
    m_touchedKeys.clear();
    invalidateLookupIndexes();
    m_exhausted = false;
    {
        // Rows read during a reset are announced by the reset itself.
        FlagGuard quiet(m_resetting);
        fetch(kFetchBatch);
    }
    // An empty result reads no row in fetch(), so its columns are read here instead.
    if (m_columns.isEmpty())
        readColumns();
}

void QueryDataset::bindParams()
{
    // A master field of the same name takes precedence over a Param: a marker
    // ":FdxReferencePatient" is bound from the master's field with that name. An unknown or
    // unbound parameter is bound as a null QVariant.
    QueryDataset* master = MasterDataSet();
    for (int i = 0; i < m_statement->parameterCount(); ++i) {
        const QString name = m_statement->parameterName(i);
        QVariant value;
        Field* masterField = master ? master->FindField(name) : nullptr;
        if (masterField) {
            value = masterField->Value();
        } else if (const Param* p = m_params.FindParam(name)) {
            if (p->Bound())
                value = p->Value();
        }
        m_statement->bind(i, value);
    }
}

void QueryDataset::readColumns()
{
    // Each read raises the columns version, so bindFields() looks every field up by name again
    // afterwards.
    ++m_columnsVersion;
    m_columns.clear();
    m_columnDefaults.clear();
    // Column defaults are read again lazily, by readDefaults().
    m_defaultsRead = false;
    const int n = m_statement->columnCount();
    for (int i = 0; i < n; ++i) {
        const EngineColumn c = m_statement->column(i);
        Column col;
        col.name = c.name;
        col.table = c.table;
        col.origin = c.originName;
        col.type = c.type;
        col.autoIncrement = c.autoIncrement;
        col.required = c.required;
        col.size = c.size;
        m_columns.append(col);
    }
}

// Default fields are made only when the dataset declares no field of its own.
void QueryDataset::createDefaultFields()
{
    const bool declared = std::any_of(m_fields.begin(), m_fields.end(),
                                      [](const auto& f) { return !f->m_defaultField; });
    if (declared)
        return;
    // Fields made at an earlier opening stay (views may hold them) while the columns
    // are the same.
    bool same = int(m_fields.size()) == m_columns.size();
    for (int i = 0; same && i < m_columns.size(); ++i)
        same = m_fields[static_cast<size_t>(i)]->FieldName() == m_columns[i].name;
    if (same && !m_fields.empty())
        return;
    removeDefaultFields();
    for (const Column& c : m_columns) {
        std::unique_ptr<Field> f;
        switch (c.type) {
        case ColumnType::Boolean:
            f = std::make_unique<BooleanField>();
            break;
        case ColumnType::Byte:
        case ColumnType::Integer:
            f = std::make_unique<SmallintField>();
            break;
        case ColumnType::Long:
            f = std::make_unique<IntegerField>();
            break;
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
            f = std::make_unique<FloatField>();
            break;
        case ColumnType::Date:
            f = std::make_unique<DateTimeField>();
            break;
        case ColumnType::Memo:
            f = std::make_unique<MemoField>();
            break;
        case ColumnType::LongBinary:
            f = std::make_unique<BlobField>();
            break;
        default:
            f = std::make_unique<StringField>();
            // Only string fields take a size, and only when the engine reports one.
            if (c.size > 0)
                f->setSize(c.size);
            break;
        }
        f->setFieldName(c.name);
        f->setRequired(c.required);
        // Auto-increment columns become read-only fields. The origin is "table.column", or empty
        // when the engine gives no table, as for a computed column.
        f->setReadOnly(c.autoIncrement);
        f->setOrigin(c.table.isEmpty() ? QString() : c.table + u'.' + c.origin);
        f->m_defaultField = true;
        f->m_dataSet = this;
        m_fields.push_back(std::move(f));
        fieldListChanged();
    }
}

void QueryDataset::bindFields()
{
    // Reopening with the same columns keeps every binding whose name still matches;
    // the index by name is built only for the others.
    const bool sameColumns = m_boundColumnsVersion == m_columnsVersion;
    m_boundColumnsVersion = m_columnsVersion;
    QHash<QString, int> byName;
    for (const auto& f : m_fields) {
        if (f->fieldKind() != FieldKind::Data) {
            f->m_column = -1;
            continue;
        }
        const int previous = f->m_column;
        if (sameColumns && previous >= 0 && previous < m_columns.size() &&
            m_columns[previous].name.size() == f->m_fieldName.size() &&
            m_columns[previous].name.compare(f->m_fieldName, Qt::CaseInsensitive) == 0)
            continue;
        // The index is built once, on the first field that needs it. Filling it from the last
        // column to the first makes the lowest index win for names equal but for case: columns
        // "ID" and "id" map "id" to 0.
        if (byName.isEmpty())
            for (int i = int(m_columns.size()) - 1; i >= 0; --i)
                byName.insert(m_columns[i].name.toCaseFolded(), i);
        f->m_column = byName.value(f->FieldName().toCaseFolded(), -1);
        // A data field whose name matches no column makes the opening fail; setActive() then
        // closes the cursor.
        if (f->m_column < 0)
            throw Error(
                QStringLiteral("%1: Field '%2' not found").arg(objectName(), f->FieldName()));
    }
}

EngineStatement QueryDataset::PrepareStatement(EngineDatabase* database)
{
    return database->prepare(m_sql);
}

QString QueryDataset::KeyFieldName() const
{
    return QStringLiteral("FdxReference");
}

// Writing back needs a live request, a single table in FROM and AllowsUpdates(). Every column that
// reports a table must come from that one table, compared ignoring case; computed columns are
// ignored. The table becomes the target only when its key column is among the columns, so a
// TbFollowUp query without FdxReference stays read-only.
void QueryDataset::findUpdateTable()
{
    m_updateTable.clear();
    m_keyColumn = -1;
    if (!m_requestLive || m_readsSeveralTables || !AllowsUpdates())
        return;
    QString table;
    for (const Column& c : m_columns) {
        if (c.table.isEmpty())
            continue;
        if (table.isEmpty())
            table = c.table;
        else if (c.table.compare(table, Qt::CaseInsensitive) != 0)
            return;
    }
    if (table.isEmpty())
        return;
    const QString key = KeyFieldName();
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].table.compare(table, Qt::CaseInsensitive) == 0 &&
            m_columns[i].origin.compare(key, Qt::CaseInsensitive) == 0) {
            m_keyColumn = i;
            break;
        }
    if (m_keyColumn >= 0)
        m_updateTable = table;
}

int QueryDataset::fetch(int rows)
{
    if (m_exhausted || !m_statement || rows <= 0)
        return 0;
    RowEncoder enc;
    std::vector<size_t> ends;
    // The reservation is capped at one FetchAll batch, so a very large request does not reserve
    // memory for rows that may never come.
    ends.reserve(static_cast<size_t>(std::min(rows, kFetchAllBatch)));
    int columns = int(m_columns.size());
    // About two bytes a cell: codes, flags and nulls take one.
    enc.reserve(static_cast<size_t>(std::min(rows, kFetchAllBatch)) *
                static_cast<size_t>(std::max(columns, 8)) * 2);
    std::optional<QString> broken;
    while (int(ends.size()) < rows) {
        try {
            if (!m_statement->next()) {
                m_exhausted = true;
                break;
            }
            if (m_columns.isEmpty()) {
                readColumns();
                columns = int(m_columns.size());
            }
            // A row whose key is in m_touchedKeys is skipped without being counted, so the loop
            // still tries to gather the requested number of other rows.
            if (!m_touchedKeys.isEmpty() && m_keyColumn >= 0) {
                const QVariant key = m_statement->value(m_keyColumn);
                if (!isNull(key) && m_touchedKeys.contains(key.toLongLong()))
                    continue;
            }
            // The row's cells are appended to the encoder, and ends records the encoder's size
            // after each row so the rows can be cut apart below.
            m_statement->readRow(enc, columns);
        } catch (const EngineError& e) {
            // A list that failed to open fails its opening; one cut after its first rows
            // keeps them, says so once, and is not read again at every later move.
            if (m_resetting)
                throw;
            m_exhausted = true;
            broken = e.message();
            break;
        }
        ends.push_back(enc.size());
    }
    const int got = int(ends.size());
    // The error is raised only after the rows read before the failure have been added, so they
    // stay. The count in the message is the number of rows loaded by then.
    const auto sayBroken = [&] {
        if (broken)
            throw Error(Format(SListIncomplete, QString::number(m_rows.count())) +
                        QStringLiteral("\n\n") + *broken);
    };
    if (got == 0) {
        sayBroken();
        return 0;
    }
    const int first = m_rows.count();
    // During execute()'s reset no row signals are sent; datasetReset announces those rows.
    if (!m_resetting)
        emit rowsAboutToBeInserted(first, first + got - 1);
    size_t start = 0;
    for (size_t end : ends) {
        // Each row is copied from its slice of the encoder, from the previous end to its own end.
        m_rows.append(enc.data() + start, end - start);
        start = end;
    }
    if (!m_resetting)
        emit rowsInserted(first, first + got - 1);
    sayBroken();
    return got;
}

// Fetches at least kFetchBatch rows, or the whole gap when it is larger: row 5000 with 100 rows
// loaded asks for max(kFetchBatch, 4901). A negative row, or one past the end of the result, gives
// false.
bool QueryDataset::ensureRow(int row)
{
    while (row >= m_rows.count() && !m_exhausted)
        if (fetch(std::max(kFetchBatch, row - m_rows.count() + 1)) == 0)
            break;
    return row >= 0 && row < m_rows.count();
}

int QueryDataset::FetchMore(int rows)
{
    if (!Active())
        return 0;
    return fetch(rows);
}

// Stops when the cursor is exhausted or a batch brings nothing. A list cut by an engine error
// throws from fetch() to the caller.
void QueryDataset::FetchAll()
{
    if (!Active())
        return;
    int sinceProgress = 0;
    while (!m_exhausted) {
        const int got = fetch(kFetchAllBatch);
        sinceProgress += got;
        if (sinceProgress >= kProgressStep) {
            sinceProgress = 0;
            emit fetchProgress(m_rows.count());
        }
        if (got == 0)
            break;
    }
}

// -1 both when there is no key column and when the row's key is null.
qint64 QueryDataset::rowKey(int row) const
{
    if (m_keyColumn < 0)
        return -1;
    const QVariant v = columnValue(row, m_keyColumn);
    return isNull(v) ? -1 : v.toLongLong();
}

// --- Values ------------------------------------------------------------------

QVariant QueryDataset::cellToValue(const RowCell& cell, ColumnType type) const
{
    // An integer cell follows the column type: nonzero is true for Boolean, a day number for Date,
    // a double for the floating types and decimal text for text columns. Any other type gives an
    // int when it fits, else a qint64, so 3000000000 stays 64-bit.
    switch (cell.kind) {
    case RowCell::Null:
        return QVariant();
    case RowCell::Integer:
        switch (type) {
        case ColumnType::Boolean:
            return cell.i != 0;
        case ColumnType::Date:
            return fromOleDate(double(cell.i));
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
            return double(cell.i);
        case ColumnType::Text:
        case ColumnType::Memo:
            return QString::number(cell.i);
        default:
            if (cell.i >= std::numeric_limits<int>::min() &&
                cell.i <= std::numeric_limits<int>::max())
                return int(cell.i);
            return cell.i;
        }
    case RowCell::Real:
        switch (type) {
        case ColumnType::Boolean:
            return cell.d != 0;
        case ColumnType::Date:
            return fromOleDate(cell.d);
        case ColumnType::Text:
        case ColumnType::Memo:
            // Text columns holding a real get up to 15 significant digits.
            return QString::number(cell.d, 'g', 15);
        default:
            return cell.d;
        }
    case RowCell::Text:
        return cell.text();
    case RowCell::Blob:
        return QByteArray(cell.data, cell.size);
    }
    return QVariant();
}

QVariant QueryDataset::columnValue(int row, int column) const
{
    // A row or column out of range gives an invalid QVariant.
    if (row < 0 || row >= m_rows.count() || column < 0 || column >= m_columns.size())
        return QVariant();
    // The current row reads from the edit buffer while editing, so views show changes that are not
    // yet posted.
    if (IsEditing() && row == m_current && column < m_buffer.size())
        return m_buffer[column];
    return cellToValue(m_rows.cell(row, column), m_columns[column].type);
}

QVariant QueryDataset::fieldDataAt(const Field* field, int row) const
{
    return shownValue(field, row, columnValue(row, field->m_column));
}

QVariant QueryDataset::ValueAt(int row, const Field* field) const
{
    return field ? field->ValueAt(row) : QVariant();
}

// This requires edit or insert mode, a writable field and a column in the buffer. Each event goes
// to the changed field and to every lookup field whose ";"-separated key list names it, ignoring
// case; the field's Change() comes last.
void QueryDataset::setFieldData(Field* field, const QVariant& value)
{
    checkEditing();
    if (field->ReadOnly())
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    const int col = field->m_column;
    if (col < 0 || col >= m_buffer.size())
        throw Error(QStringLiteral("%1: Field '%2' is not bound to a column")
                        .arg(objectName(), field->FieldName()));
    m_buffer[col] = value;
    m_changed[col] = true;
    m_modified = true;
    emit rowsChanged(m_current, m_current);
    notify(DataEvent::FieldChange, field);
    // Lookup fields keyed on this field show another value now.
    for (const auto& f : m_fields)
        if (f->Lookup() && f.get() != field &&
            f->KeyFields().split(u';').contains(field->FieldName(), Qt::CaseInsensitive))
            notify(DataEvent::FieldChange, f.get());
    field->Change();
}

// The buffer receives the decoded row, with every column marked as unchanged.
void QueryDataset::loadBuffer(int row)
{
    m_buffer.clear();
    m_changed.clear();
    for (int i = 0; i < m_columns.size(); ++i) {
        m_buffer.append(cellToValue(m_rows.cell(row, i), m_columns[i].type));
        m_changed.append(false);
    }
}

// Defaults are read once per reading of the columns, since readColumns() resets the flag. A table
// definition is looked up again only when the column's table differs from the previous column's.
// Columns without a table or origin, or without a database, get an empty default.
void QueryDataset::readDefaults()
{
    if (m_defaultsRead)
        return;
    m_defaultsRead = true;
    m_columnDefaults.clear();
    EngineDatabase* db = m_database ? m_database->EngineDatabase() : nullptr;
    QString lastTable;
    std::optional<EngineTableDef> def;
    for (const Column& c : m_columns) {
        QString text;
        if (db && !c.table.isEmpty() && !c.origin.isEmpty()) {
            if (c.table != lastTable) {
                def = FindEngineTableDef(db, c.table);
                lastTable = c.table;
            }
            if (def)
                if (auto f = FindEngineField(*def, c.origin))
                    text = f->defaultValue();
        }
        m_columnDefaults.append(text);
    }
}

QString QueryDataset::ColumnDefault(const Field* field) const
{
    if (!field || field->m_column < 0)
        return QString();
    // Reading the defaults fills a lazy cache, hence the const_cast in this const method.
    const_cast<QueryDataset*>(this)->readDefaults();
    return m_columnDefaults.value(field->m_column);
}

// Columns whose default is an expression the engine evaluates get null here. Defaults are not
// marked as changed, since the user did not type them.
void QueryDataset::initNewBuffer()
{
    readDefaults();
    m_buffer.clear();
    m_changed.clear();
    for (int i = 0; i < m_columns.size(); ++i) {
        // Constant engine defaults ("99" for a code not given) show in the new record.
        const std::optional<QVariant> d =
            data::constantDefault(m_columnDefaults.value(i), m_columns[i].type);
        m_buffer.append(d ? *d : QVariant());
        m_changed.append(false);
    }
}

// One value per column, in column order, the same layout that fetch() stores for rows read from
// the engine.
void QueryDataset::encodeBuffer(RowEncoder& encoder) const
{
    for (const QVariant& v : m_buffer)
        encoder.addVariant(v);
}

// The read-only flag is lifted only for this assignment and restored afterwards, also when
// setValue() throws.
void QueryDataset::AssignInternal(Field* field, const QVariant& value)
{
    if (!field)
        return;
    const bool readOnly = field->ReadOnly();
    field->setReadOnly(false);
    try {
        field->setValue(value);
    } catch (...) {
        field->setReadOnly(readOnly);
        throw;
    }
    field->setReadOnly(readOnly);
}

// --- Notifications -----------------------------------------------------------

namespace {
// A handler that was never set is skipped.
void fire(const DatasetNotifyEvent& event, QueryDataset* dataSet)
{
    if (event)
        event(dataSet);
}
} // namespace

void QueryDataset::DoBeforeOpen()
{
    fire(BeforeOpen, this);
}

void QueryDataset::DoAfterOpen()
{
    fire(AfterOpen, this);
}

void QueryDataset::DoBeforeClose()
{
    fire(BeforeClose, this);
}

void QueryDataset::DoAfterClose()
{
    fire(AfterClose, this);
}

void QueryDataset::DoBeforeEdit()
{
    fire(BeforeEdit, this);
}

void QueryDataset::DoAfterEdit()
{
    fire(AfterEdit, this);
}

void QueryDataset::DoBeforeInsert()
{
    fire(BeforeInsert, this);
}

void QueryDataset::DoAfterInsert()
{
    fire(AfterInsert, this);
}

void QueryDataset::DoBeforePost()
{
    fire(BeforePost, this);
}

void QueryDataset::DoAfterPost()
{
    fire(AfterPost, this);
}

void QueryDataset::DoBeforeCancel()
{
    fire(BeforeCancel, this);
}

void QueryDataset::DoAfterCancel()
{
    fire(AfterCancel, this);
}

void QueryDataset::DoBeforeDelete()
{
    fire(BeforeDelete, this);
}

void QueryDataset::DoAfterDelete()
{
    fire(AfterDelete, this);
}

void QueryDataset::DoBeforeScroll()
{
    fire(BeforeScroll, this);
}

void QueryDataset::DoAfterScroll()
{
    fire(AfterScroll, this);
}

void QueryDataset::DoBeforeRefresh()
{
    fire(BeforeRefresh, this);
}

void QueryDataset::DoAfterRefresh()
{
    fire(AfterRefresh, this);
}

void QueryDataset::DoOnNewRecord()
{
    fire(OnNewRecord, this);
}

void QueryDataset::PostError(const EngineError& /*error*/) {}

void QueryDataset::DeleteError(const EngineError& /*error*/) {}

} // namespace tenrod
