// The read-only dataset over a stored query of the database file, with its parameters
// and search-parameter sentence.
#include "data/storedquerydataset.h"

#include "app/errors.h"
#include "data/datasource.h"
#include "database/database.h"

#include <QCoreApplication>

namespace tenrod {

namespace {

// The parameter type of a column type the PARAMETERS clause declares.
FieldType paramType(ColumnType engineType)
{
    // Byte and Integer map to Smallint, Long to Integer, and Single and Double to Float. Any type
    // not listed becomes String.
    switch (engineType) {
    case ColumnType::Boolean:
        return FieldType::Boolean;
    case ColumnType::Byte:
    case ColumnType::Integer:
        return FieldType::Smallint;
    case ColumnType::Long:
        return FieldType::Integer;
    case ColumnType::Currency:
        return FieldType::Currency;
    case ColumnType::Single:
    case ColumnType::Double:
        return FieldType::Float;
    case ColumnType::Date:
        return FieldType::DateTime;
    case ColumnType::Memo:
        return FieldType::Memo;
    case ColumnType::LongBinary:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

} // namespace

StoredQueryDataset::StoredQueryDataset(QObject* owner) : QueryDataset(owner) {}

StoredQueryDataset::~StoredQueryDataset() = default;

void StoredQueryDataset::setStoredProcName(const QString& value)
{
    // Assigning the same name does nothing. A new name closes the dataset first, then reads the
    // definition only when a connection is already open.
    if (value == m_storedProcName)
        return;
    Close();
    m_storedProcName = value;
    Database* connection = database();
    if (!connection || !connection->Connected() || !connection->EngineDatabase())
        return;
    // A failed read is swallowed here, so the assignment itself never fails on a missing query.
    try {
        readDefinition(connection->EngineDatabase());
    } catch (const EngineError&) {
        // Not in this file (yet): opening will say so.
    }
}

void StoredQueryDataset::Prepare()
{
    readDefinition(engine());
}

EngineDatabase* StoredQueryDataset::engine()
{
    Database* connection = database();
    // A missing database component throws. A closed connection is opened, and a missing engine
    // database ends in a silent abort.
    if (!connection)
        throw Error(QStringLiteral("%1: Missing database").arg(objectName()));
    if (!connection->Connected())
        connection->Open();
    EngineDatabase* db = connection->EngineDatabase();
    if (!db)
        Abort(); // the database component has told the user
    return db;
}

void StoredQueryDataset::readDefinition(EngineDatabase* database)
{
    const std::optional<EngineQueryDef> def = FindEngineQueryDef(database, m_storedProcName);
    if (!def)
        throw EngineError(
            dao::errItemNotFound,
            QStringLiteral("Item not found in this collection: '%1'.").arg(m_storedProcName),
            "DAO.QueryDefs");
    // The names the engine binds: the declared ones and any other the text uses.
    const EngineStatement statement = database->openQueryDef(def->name());
    // The old list is kept so that the reread keeps each parameter's type when the statement
    // leaves it unknown, and its value when it was bound.
    const Params previous = params();
    setSQL(def->sql());

    Params& list = params();
    list.Clear();
    auto add = [&](const QString& name, FieldType type) {
        // A name already added is skipped, so a declared parameter that the statement names again
        // keeps its declared type.
        if (list.FindParam(name))
            return;
        const Param* old = previous.FindParam(name);
        Param& p =
            list.CreateParam(type == FieldType::Unknown && old ? old->DataType() : type, name);
        if (old && old->Bound())
            p.setValue(old->Value());
    };
    for (const EngineParameter& declared : def->parameters())
        add(declared.name, paramType(declared.type));
    for (int i = 0; i < statement.parameterCount(); ++i)
        add(statement.parameterName(i), FieldType::Unknown);
}

void StoredQueryDataset::bindTo(EngineStatement& statement) const
{
    QueryDataset* master = MasterDataSet();
    for (int i = 0; i < statement.parameterCount(); ++i) {
        const QString name = statement.parameterName(i);
        QVariant value;
        // Each statement parameter takes the master's same-named field first, then this dataset's
        // bound parameter, else an invalid QVariant.
        if (Field* masterField = master ? master->FindField(name) : nullptr)
            value = masterField->Value();
        else if (const Param* p = params().FindParam(name); p && p->Bound())
            value = p->Value();
        statement.bind(i, value);
    }
}

void StoredQueryDataset::DoBeforeOpen()
{
    // Whatever the interface still has to draw comes before a long read.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // The definition is reread on every open, so the parameter list follows the stored query.
    readDefinition(engine());
    QueryDataset::DoBeforeOpen();
}

EngineStatement StoredQueryDataset::PrepareStatement(EngineDatabase* database)
{
    EngineStatement statement = database->openQueryDef(m_storedProcName);
    // A query with no columns is refused for opening and has to be run through ExecProc.
    if (statement.columnCount() == 0)
        throw Error(
            QStringLiteral("%1: The stored query '%2' returns no rows; run it with ExecProc")
                .arg(objectName(), m_storedProcName));
    return statement;
}

int StoredQueryDataset::ExecProc()
{
    EngineDatabase* db = engine();
    // The definition is reread and the parameters bound before execution; the engine's execute
    // result is returned.
    readDefinition(db);
    EngineStatement statement = db->openQueryDef(m_storedProcName);
    bindTo(statement);
    return statement.execute();
}

QString StoredQueryDataset::ParamText() const
{
    // A handler, when set, supplies the whole text. Otherwise Standard uses the query's
    // parameters, Users uses ParamsUsers, and Mixed returns the template unchanged.
    if (OnParamListGetText) {
        QString text;
        OnParamListGetText(const_cast<StoredQueryDataset*>(this), text);
        return text;
    }
    switch (m_paramsType) {
    case ParamsType::Standard:
        return params().ReplaceNames(m_paramTemplate);
    case ParamsType::Users:
        return m_paramsUsers.ReplaceNames(m_paramTemplate);
    case ParamsType::Mixed:
        break;
    }
    return m_paramTemplate;
}

} // namespace tenrod
