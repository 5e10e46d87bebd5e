// TRxDAOQueryDef: a read-only dataset over one stored query of the open database file,
// run by name with its declared parameters, carrying the search parameters the main
// window offers (ParamsUsers, ParamTemplate) and their sentence (ParamText).
//
//     TRxDAOQueryDef qd;
//     qd.setDatabase(&db);
//     qd.setStoredProcName("Drugs of patient");   // "PARAMETERS FdxPatient Long; SELECT ..."
//     qd.Params().ParamByName("FdxPatient").setAsInteger(12);
//     qd.Open();
//     qd.setParamTemplate("Drugs of the patient :FdxPatient");
//     qd.ParamText();                              // "Drugs of the patient 12"
//
// An action query (INSERT, UPDATE, DELETE) returns no rows: ExecProc runs it.
#pragma once

#include "data/rxcustomquery.h"
#include "schema/fieldtype.h"

#include <functional>

class TRxDAOQueryDef;

// item: the parameter slot of the main window's parameter sentence.
using TRxQueryDefParamListCreateEvent = std::function<void(TRxDAOQueryDef* dataSet, QObject* item)>;
// Supplies the parameter sentence in place of the template.
using TRxQueryDefParamListGetTextEvent =
    std::function<void(TRxDAOQueryDef* dataSet, QString& text)>;

class TRxDAOQueryDef : public TRxCustomQuery
{
    Q_OBJECT
public:
    explicit TRxDAOQueryDef(QObject* owner = nullptr);
    ~TRxDAOQueryDef() override;

    // The stored query's name as the file stores it ("Qr 2 : TbDrug" for a grouped
    // one). Setting it closes the dataset and, when the database is connected, reads
    // the query's parameters (values of parameters that stay are kept).
    QString StoredProcName() const { return m_storedProcName; }
    void setStoredProcName(const QString& value);
    // Reads the stored query's text and parameters again; throws tenrod::EngineError
    // when the file has no stored query of that name.
    void Prepare();

    // The master datasource (read here, assigned through setDataSource).
    TRxDatasource* Datasource() const { return DataSource(); }
    // Free text kept with the dataset.
    QString SQLName() const { return m_sqlName; }
    void setSQLName(const QString& value) { m_sqlName = value; }

    // Search parameters.
    TRxParamsType ParamsType() const { return m_paramsType; }
    void setParamsType(TRxParamsType value) { m_paramsType = value; }
    TParams& ParamsUsers() { return m_paramsUsers; }
    const TParams& ParamsUsers() const { return m_paramsUsers; }
    void setParamsUsers(const TParams& value) { m_paramsUsers.Assign(value); }
    QString ParamTemplate() const { return m_paramTemplate; }
    void setParamTemplate(const QString& value) { m_paramTemplate = value; }
    bool ParamDirty() const { return m_paramDirty; }
    void setParamDirty(bool value) { m_paramDirty = value; }
    // OnParamListGetText's text when assigned; otherwise ParamTemplate with the
    // ":Name" of every parameter of the list ParamsType names (Params for ptStandard,
    // ParamsUsers for ptUsers) replaced by its value; ptMixed leaves it unchanged.
    QString ParamText() const;

    // Runs an action query with the parameters; the number of rows it changed.
    int ExecProc();

    // --- Events ----------------------------------------------------------------
    TRxQueryDefParamListCreateEvent OnParamListCreate;
    TRxQueryDefParamListGetTextEvent OnParamListGetText;

protected:
    void DoBeforeOpen() override;
    tenrod::EngineStatement PrepareStatement(tenrod::EngineDatabase* database) override;
    bool AllowsUpdates() const override { return false; }

private:
    // The text is the stored query's own.
    using TRxCustomQuery::setSQL;

    tenrod::EngineDatabase* engine();
    // Takes the stored text and the parameters (declared types, kept values).
    void readDefinition(tenrod::EngineDatabase* database);
    void bindTo(tenrod::EngineStatement& statement) const;

    QString m_storedProcName;
    QString m_sqlName;
    TRxParamsType m_paramsType = ptStandard;
    TParams m_paramsUsers;
    QString m_paramTemplate;
    bool m_paramDirty = false;
};
