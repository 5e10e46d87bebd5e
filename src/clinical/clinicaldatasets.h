// The clinical datasets of the data module: every dataset, datasource and field object
// built from the dataset declarations, the after-open handlers that open the details,
// CopyLastTreatments, and the refresh of open datasets after a language change.
//
// TDmData derives from TClinicalDatasets, so pages reach the datasets as members
// (DmData->QrPatient) or by name (DmData->Dataset("QrPatient"), or findChild on the data
// module: every dataset and datasource is a child named as declared).
//
//     DmData->QrPatient->Open();     // opens its lookup lists and its four details
//     DmData->QrFollowUp->Locate("FdxReference", {visit});
//     DmData->CopyLastTreatments();  // drug lines of the last earlier visit
//
// The BeforePost handlers of QrPatient, QrFollowUp, QrFollowUpTb and QrPregnancy and
// the OnChange handlers of the patient's age fields are not assigned here: the record
// rules attach them to the slots of these objects.
#pragma once

#include "data/rxdaoquery.h"
#include "data/rxdatasource.h"
#include "data/rxfieldfamily.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TClinicalDatasets
{
public:
    TClinicalDatasets();
    virtual ~TClinicalDatasets();
    TClinicalDatasets(const TClinicalDatasets&) = delete;
    TClinicalDatasets& operator=(const TClinicalDatasets&) = delete;

    // The clinical datasets.
    TRxDAOQuery* QrPatient = nullptr;
    TRxDAOQuery* QrPatientDiagnosis = nullptr;
    TRxDAOQuery* QrPatientDrug = nullptr;
    TRxDAOQuery* QrPatientFollowUp = nullptr;
    TRxDAOQuery* QrPatientPregnancy = nullptr;
    TRxDAOQuery* QrFollowUp = nullptr;
    TRxDAOQuery* QrFollowUpDiagnosis = nullptr;
    TRxDAOQuery* QrFollowUpDrug = nullptr;
    TRxDAOQuery* QrFollowUpDrugs = nullptr;
    TRxDAOQuery* QrFollowUpTb = nullptr;
    TRxDAOQuery* QrPregnancy = nullptr;
    TRxDAOQuery* QrPregnancyBabies = nullptr;
    // The code lists.
    TRxDAOQuery* QrProfession = nullptr;
    TRxDAOQuery* QrModeEntry = nullptr;
    TRxDAOQuery* QrOrigin = nullptr;
    TRxDAOQuery* QrStatus = nullptr;
    TRxDAOQuery* QrDrug = nullptr;
    TRxDAOQuery* QrDiagnosis = nullptr;
    TRxDAOQuery* QrLocation = nullptr;
    TRxDAOQuery* QrProgram = nullptr;
    TRxDAOQuery* QrReferred = nullptr;
    TRxDAOQuery* QrIntolerance = nullptr;
    TRxDAOQuery* QrRegime = nullptr;

    TRxDatasource* DsPatient = nullptr;
    TRxDatasource* DsFollowUp = nullptr;
    TRxDatasource* DsFollowUpTb = nullptr;
    TRxDatasource* DsPregnancy = nullptr;
    TRxDatasource* DsProfession = nullptr;
    TRxDatasource* DsModeEntry = nullptr;
    TRxDatasource* DsOrigin = nullptr;
    TRxDatasource* DsStatus = nullptr;
    TRxDatasource* DsDrug = nullptr;
    TRxDatasource* DsDiagnosis = nullptr;
    TRxDatasource* DsLocation = nullptr;
    TRxDatasource* DsProgram = nullptr;
    TRxDatasource* DsReferred = nullptr;
    TRxDatasource* DsIntolerance = nullptr;
    TRxDatasource* DsRegime = nullptr;

    // The patient's birth and age fields, which the age rules watch.
    TRxDateTimeField* QrPatientFddBirth = nullptr;
    TRxSmallIntField* QrPatientFdnAge = nullptr;
    TRxSmallIntField* QrPatientFdnAgeUnit = nullptr;
    TRxDateTimeField* QrPatientFddAgeDate = nullptr;

    // By name; null when there is none.
    TRxDAOQuery* Dataset(const QString& name) const;
    TRxDatasource* Datasource(const QString& name) const;
    // A field object by its component name, the dataset's name followed by the field's
    // ("QrPatientFddBirth", "QrFollowUpDrugFdsReferenceDrug").
    TField* FieldComponent(const QString& name) const;
    // Every dataset in declaration order.
    QList<TRxDAOQuery*> Datasets() const;

    // After-open handlers: open the details of the main datasets.
    void QrPatientAfterOpen(TRxCustomQuery* dataSet);
    void QrFollowUpAfterOpen(TRxCustomQuery* dataSet);
    void QrPregnancyAfterOpen(TRxCustomQuery* dataSet);

    // Copies into the current visit the drug lines still running at the patient's
    // latest earlier visit that has drug lines, skipping the drugs the visit has.
    void CopyLastTreatments();

    // Refreshes every open dataset of the database in its order of attachment, so
    // that lists and lookups show rewritten code texts. A dataset whose pending
    // changes cannot be settled is left as it is and the others go on.
    static void RefreshOpenDatasets(TRxDAODatabase* database);

protected:
    // Creates the datasets, datasources and fields as children of `owner`, attached to
    // the given components, with the after-open handlers assigned. Called once.
    void BuildDatasets(QObject* owner, TRxDAODatabase* database, TRxDAODomains* domains,
                       TRxDAORelations* relations, TRxDAOTableDefs* tableDefs);

private:
    // Deleted, datasources first, before the owner's database goes.
    std::vector<std::unique_ptr<QObject>> m_objects;
};
