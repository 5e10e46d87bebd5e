// The clinical datasets of the data module: every dataset, datasource and field object
// built from the dataset declarations, the after-open handlers that open the details,
// CopyLastTreatments, and the refresh of open datasets after a language change.
//
// ClinicalDataModule derives from ClinicalDatasets, so pages reach the datasets as members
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

#include "data/datasource.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace tenrod {

class ClinicalDatasets
{
public:
    ClinicalDatasets();
    virtual ~ClinicalDatasets();
    ClinicalDatasets(const ClinicalDatasets&) = delete;
    ClinicalDatasets& operator=(const ClinicalDatasets&) = delete;

    // The clinical datasets.
    SqlDataset* QrPatient = nullptr;
    SqlDataset* QrPatientDiagnosis = nullptr;
    SqlDataset* QrPatientDrug = nullptr;
    SqlDataset* QrPatientFollowUp = nullptr;
    SqlDataset* QrPatientPregnancy = nullptr;
    SqlDataset* QrFollowUp = nullptr;
    SqlDataset* QrFollowUpDiagnosis = nullptr;
    SqlDataset* QrFollowUpDrug = nullptr;
    SqlDataset* QrFollowUpDrugs = nullptr;
    SqlDataset* QrFollowUpTb = nullptr;
    SqlDataset* QrPregnancy = nullptr;
    SqlDataset* QrPregnancyBabies = nullptr;
    // The code lists.
    SqlDataset* QrProfession = nullptr;
    SqlDataset* QrModeEntry = nullptr;
    SqlDataset* QrOrigin = nullptr;
    SqlDataset* QrStatus = nullptr;
    SqlDataset* QrDrug = nullptr;
    SqlDataset* QrDiagnosis = nullptr;
    SqlDataset* QrLocation = nullptr;
    SqlDataset* QrProgram = nullptr;
    SqlDataset* QrReferred = nullptr;
    SqlDataset* QrIntolerance = nullptr;
    SqlDataset* QrRegime = nullptr;

    Datasource* DsPatient = nullptr;
    Datasource* DsFollowUp = nullptr;
    Datasource* DsFollowUpTb = nullptr;
    Datasource* DsPregnancy = nullptr;
    Datasource* DsProfession = nullptr;
    Datasource* DsModeEntry = nullptr;
    Datasource* DsOrigin = nullptr;
    Datasource* DsStatus = nullptr;
    Datasource* DsDrug = nullptr;
    Datasource* DsDiagnosis = nullptr;
    Datasource* DsLocation = nullptr;
    Datasource* DsProgram = nullptr;
    Datasource* DsReferred = nullptr;
    Datasource* DsIntolerance = nullptr;
    Datasource* DsRegime = nullptr;

    // The patient's birth and age fields, which the age rules watch.
    DomainDateTimeField* QrPatientFddBirth = nullptr;
    DomainSmallintField* QrPatientFdnAge = nullptr;
    DomainSmallintField* QrPatientFdnAgeUnit = nullptr;
    DomainDateTimeField* QrPatientFddAgeDate = nullptr;

    // By name; null when there is none.
    SqlDataset* Dataset(const QString& name) const;
    Datasource* datasource(const QString& name) const;
    // A field object by its component name, the dataset's name followed by the field's
    // ("QrPatientFddBirth", "QrFollowUpDrugFdsReferenceDrug").
    Field* FieldComponent(const QString& name) const;
    // Every dataset in declaration order.
    QList<SqlDataset*> Datasets() const;

    // After-open handlers: open the details of the main datasets.
    void QrPatientAfterOpen(QueryDataset* dataSet);
    void QrFollowUpAfterOpen(QueryDataset* dataSet);
    void QrPregnancyAfterOpen(QueryDataset* dataSet);

    // Copies into the current visit the drug lines still running at the patient's
    // latest earlier visit that has drug lines, skipping the drugs the visit has.
    void CopyLastTreatments();

    // Refreshes every open dataset of the database in its order of attachment, so
    // that lists and lookups show rewritten code texts. A dataset whose pending
    // changes cannot be settled is left as it is and the others go on.
    static void RefreshOpenDatasets(Database* database);

protected:
    // Creates the datasets, datasources and fields as children of `owner`, attached to
    // the given components, with the after-open handlers assigned. Called once.
    void BuildDatasets(QObject* owner, Database* database, SchemaDomains* domains,
                       SchemaRelations* relations, SchemaTables* tableDefs);

private:
    // Deleted, datasources first, before the owner's database goes.
    std::vector<std::unique_ptr<QObject>> m_objects;
};

} // namespace tenrod
