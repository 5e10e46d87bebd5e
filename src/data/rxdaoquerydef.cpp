// The read-only dataset over a stored query of the database file, with its parameters
// and search-parameter sentence.
#include "data/rxdaoquerydef.h"

#include "app/errors.h"
#include "data/rxdatasource.h"
#include "database/rxdaodatabase.h"

#include <QCoreApplication>

namespace {

// The parameter type of a column type the PARAMETERS clause declares.
TFieldType paramType(int engineType)
{
    namespace dao = tenrod::dao;
    // Byte and Integer both map to ftSmallint, Long to ftInteger, Single and Double to ftFloat;
    // every other engine type, text included, falls to ftString, so "FdxPatient Long" yields an
    // ftInteger parameter.
    switch (engineType) {
    case dao::dbBoolean:
        return ftBoolean;
    case dao::dbByte:
    case dao::dbInteger:
        return ftSmallint;
    case dao::dbLong:
        return ftInteger;
    case dao::dbCurrency:
        return ftCurrency;
    case dao::dbSingle:
    case dao::dbDouble:
        return ftFloat;
    case dao::dbDate:
        return ftDateTime;
    case dao::dbMemo:
        return ftMemo;
    case dao::dbLongBinary:
        return ftBlob;
    default:
        return ftString;
    }
}

} // namespace

TRxDAOQueryDef::TRxDAOQueryDef(QObject* owner) : TRxCustomQuery(owner) {}

TRxDAOQueryDef::~TRxDAOQueryDef() = default;

void TRxDAOQueryDef::setStoredProcName(const QString& value)
{
    // Setting the same name returns before Close, so an open dataset and its parameter values stay
    // as they are.
    if (value == m_storedProcName)
        return;
    Close();
    m_storedProcName = value;
    TRxDAODatabase* database = Database();
    // Without a connected database only the name is stored; DoBeforeOpen, Prepare and ExecProc
    // read the definition later through engine(), which opens the database.
    if (!database || !database->Connected() || !database->EngineDatabase())
        return;
    try {
        readDefinition(database->EngineDatabase());
    } catch (const tenrod::EngineError&) {
        // Not in this file (yet): opening will say so.
    }
}

void TRxDAOQueryDef::Prepare()
{
    // Unlike the setter, this may open the database and lets an unknown name throw.
    readDefinition(engine());
}

tenrod::EngineDatabase* TRxDAOQueryDef::engine()
{
    // Three outcomes: a thrown Error when no database component is set, an Abort when opening left
    // no engine database, otherwise the engine database, opened on demand.
    TRxDAODatabase* database = Database();
    if (!database)
        throw tenrod::Error(QStringLiteral("%1: Missing database").arg(objectName()));
    if (!database->Connected())
        database->Open();
    tenrod::EngineDatabase* db = database->EngineDatabase();
    if (!db)
        tenrod::Abort(); // the database component has told the user
    return db;
}

void TRxDAOQueryDef::readDefinition(tenrod::EngineDatabase* database)
{
    const std::optional<tenrod::EngineQueryDef> def =
        FindEngineQueryDef(database, m_storedProcName);
    if (!def)
        throw tenrod::EngineError(
            tenrod::dao::errItemNotFound,
            QStringLiteral("Item not found in this collection: '%1'.").arg(m_storedProcName),
            "DAO.QueryDefs");
    // The names the engine binds: the declared ones and any other the text uses.
    const tenrod::EngineStatement statement = database->openQueryDef(def->name());
    // The old list is copied before Clear so add can carry over the types and bound values of
    // names that remain.
    const TParams previous = Params();
    setSQL(def->sql());

    TParams& params = Params();
    params.Clear();
    // The first entry for a name wins: declared parameters are added before the names the
    // statement reports, so a declared type is never replaced by ftUnknown. An undeclared name
    // takes its former type when it had one, and a bound value carries over, e.g. FdxPatient bound
    // to 12 stays 12 after rereading.
    auto add = [&](const QString& name, TFieldType type) {
        if (params.FindParam(name))
            return;
        const TParam* old = previous.FindParam(name);
        TParam& p = params.CreateParam(type == ftUnknown && old ? old->DataType() : type, name);
        if (old && old->Bound())
            p.setValue(old->Value());
    };
    for (const tenrod::EngineParameter& declared : def->parameters())
        add(declared.name, paramType(declared.type));
    for (int i = 0; i < statement.parameterCount(); ++i)
        add(statement.parameterName(i), ftUnknown);
}

void TRxDAOQueryDef::bindTo(tenrod::EngineStatement& statement) const
{
    TRxCustomQuery* master = MasterDataSet();
    for (int i = 0; i < statement.parameterCount(); ++i) {
        const QString name = statement.parameterName(i);
        QVariant value;
        // A master field of the same name wins over a parameter; when neither supplies a value,
        // the default QVariant is bound.
        if (TField* masterField = master ? master->FindField(name) : nullptr)
            value = masterField->Value();
        else if (const TParam* p = Params().FindParam(name); p && p->Bound())
            value = p->Value();
        statement.bind(i, value);
    }
}

void TRxDAOQueryDef::DoBeforeOpen()
{
    // Whatever the interface still has to draw comes before a long read.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // The definition is read again before the base class opens, so the SQL and parameter list
    // match the file at each open.
    readDefinition(engine());
    TRxCustomQuery::DoBeforeOpen();
}

tenrod::EngineStatement TRxDAOQueryDef::PrepareStatement(tenrod::EngineDatabase* database)
{
    tenrod::EngineStatement statement = database->openQueryDef(m_storedProcName);
    // A statement without columns is an action query; opening it as a dataset is refused in favour
    // of ExecProc.
    if (statement.columnCount() == 0)
        throw tenrod::Error(
            QStringLiteral("%1: The stored query '%2' returns no rows; run it with ExecProc")
                .arg(objectName(), m_storedProcName));
    return statement;
}

int TRxDAOQueryDef::ExecProc()
{
    tenrod::EngineDatabase* db = engine();
    // The definition is reread so bindTo sees the current parameter list; the count returned is
    // whatever execute reports.
    readDefinition(db);
    tenrod::EngineStatement statement = db->openQueryDef(m_storedProcName);
    bindTo(statement);
    return statement.execute();
}

QString TRxDAOQueryDef::ParamText() const
{
    // An assigned OnParamListGetText decides the text alone; const_cast is needed because the
    // event takes a non-const dataset pointer.
    if (OnParamListGetText) {
        QString text;
        OnParamListGetText(const_cast<TRxDAOQueryDef*>(this), text);
        return text;
    }
    switch (m_paramsType) {
    case ptStandard:
        return Params().ReplaceNames(m_paramTemplate);
    case ptUsers:
        return m_paramsUsers.ReplaceNames(m_paramTemplate);
    // ptMixed, like any value not listed, returns the template with its :Name markers untouched.
    case ptMixed:
        break;
    }
    return m_paramTemplate;
}
