// StoredQueryDataset: a read-only dataset over one stored query of the open database file,
// run by name with its declared parameters, carrying the search parameters the main
// window offers (ParamsUsers, ParamTemplate) and their sentence (ParamText).
//
//     StoredQueryDataset qd;
//     qd.setDatabase(&db);
//     qd.setStoredProcName("Drugs of patient");   // "PARAMETERS FdxPatient Long; SELECT ..."
//     qd.params().ParamByName("FdxPatient").setAsInteger(12);
//     qd.Open();
//     qd.setParamTemplate("Drugs of the patient :FdxPatient");
//     qd.ParamText();                              // "Drugs of the patient 12"
//
// An action query (INSERT, UPDATE, DELETE) returns no rows: ExecProc runs it.
#pragma once

#include "data/querydataset.h"
#include "schema/fieldtype.h"

#include <functional>

namespace tenrod {

class StoredQueryDataset;

// item: the parameter slot of the main window's parameter sentence.
using StoredQueryParamListCreateEvent =
    std::function<void(StoredQueryDataset* dataSet, QObject* item)>;
// Supplies the parameter sentence in place of the template.
using StoredQueryParamListGetTextEvent =
    std::function<void(StoredQueryDataset* dataSet, QString& text)>;

class StoredQueryDataset : public QueryDataset
{
    Q_OBJECT
public:
    explicit StoredQueryDataset(QObject* owner = nullptr);
    ~StoredQueryDataset() override;

    // The stored query's name as the file stores it ("Qr 2 : TbDrug" for a grouped
    // one). Setting it closes the dataset and, when the database is connected, reads
    // the query's parameters (values of parameters that stay are kept).
    QString StoredProcName() const { return m_storedProcName; }
    void setStoredProcName(const QString& value);
    // Reads the stored query's text and parameters again; throws EngineError
    // when the file has no stored query of that name.
    void Prepare();

    // The master datasource (read here, assigned through setDataSource).
    Datasource* datasource() const { return DataSource(); }
    // Free text kept with the dataset.
    QString SQLName() const { return m_sqlName; }
    void setSQLName(const QString& value) { m_sqlName = value; }

    // Search parameters.
    ParamsType paramsType() const { return m_paramsType; }
    void setParamsType(ParamsType value) { m_paramsType = value; }
    Params& ParamsUsers() { return m_paramsUsers; }
    const Params& ParamsUsers() const { return m_paramsUsers; }
    void setParamsUsers(const Params& value) { m_paramsUsers.Assign(value); }
    QString ParamTemplate() const { return m_paramTemplate; }
    void setParamTemplate(const QString& value) { m_paramTemplate = value; }
    bool ParamDirty() const { return m_paramDirty; }
    void setParamDirty(bool value) { m_paramDirty = value; }
    // OnParamListGetText's text when assigned; otherwise ParamTemplate with the
    // ":Name" of every parameter of the list ParamsType names (Params for ParamsType::Standard,
    // ParamsUsers for ParamsType::Users) replaced by its value; ParamsType::Mixed leaves it
    // unchanged.
    QString ParamText() const;

    // Runs an action query with the parameters; the number of rows it changed.
    int ExecProc();

    // --- Events ----------------------------------------------------------------
    StoredQueryParamListCreateEvent OnParamListCreate;
    StoredQueryParamListGetTextEvent OnParamListGetText;

protected:
    void DoBeforeOpen() override;
    EngineStatement PrepareStatement(EngineDatabase* database) override;
    bool AllowsUpdates() const override { return false; }

private:
    // The text is the stored query's own.
    using QueryDataset::setSQL;

    EngineDatabase* engine();
    // Takes the stored text and the parameters (declared types, kept values).
    void readDefinition(EngineDatabase* database);
    void bindTo(EngineStatement& statement) const;

    QString m_storedProcName;
    QString m_sqlName;
    ParamsType m_paramsType = ParamsType::Standard;
    Params m_paramsUsers;
    QString m_paramTemplate;
    bool m_paramDirty = false;
};

} // namespace tenrod
