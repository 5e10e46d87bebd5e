// The clinical data module: the database component, the schema declarations, the
// datasets and the clinical rules. One instance, DmData, lives from start to end.
#pragma once

#include "clinical/clinicaldatasets.h"
#include "data/databasedatamodule.h"
#include "schema/schemadomains.h"
#include "schema/schemaqueries.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"

#include <functional>
#include <optional>

namespace tenrod {

class ClinicalDataModule : public DatabaseDataModule, public ClinicalDatasets
{
    Q_OBJECT
public:
    explicit ClinicalDataModule(QObject* parent = nullptr);
    ~ClinicalDataModule() override;

    // Settings "Database"/"Compact Limit", read (and written back) at creation.
    int CompactLimit = 50;

    // The fixed password of every database file, and the one of older files.
    static const QString DatabasePassword;
    static const QString OlderDatabasePassword;
    static const QString AliasName; // "Tenrod v1.7.1"

    // The schema declarations: domains (with the code lists), tables, relations and
    // stored queries, built into every new file.
    SchemaDomains DAODomains;
    SchemaTables DAOTableDefs;
    SchemaRelations DAORelations;
    SchemaQueries DAOQueryDefs;

    // Handlers of DAODatabase.
    void DAODatabaseNew(Database* sender);
    void DAODatabaseOpen(Database* sender);
    void DAODatabaseCheckVersion(Database* sender,
                                 const std::optional<tenrod::EngineProperty>& version);

    // Called by the upgrade of an older file at the end of each step, before the
    // step commits, with the step's name ("part1.12", "part2.TbPatient", "part3.2",
    // "codelists", "version"). An error thrown from it fails the upgrade at that
    // point; tests use it to exercise the way back.
    std::function<void(const QString& step)> UpgradeStepHook;

    // The record rules (recordrules.cpp), attached at creation to the BeforePost
    // events of the four datasets and the OnChange events of the patient's age fields.
    void QrPatientBeforePost(QueryDataset* dataSet);
    void QrFollowUpBeforePost(QueryDataset* dataSet);
    void QrPregnancyBeforePost(QueryDataset* dataSet);
    void QrFollowUpTbBeforePost(QueryDataset* dataSet);
    void QrPatientFddBirthChange(Field* sender);
    void QrPatientFdnAgeChange(Field* sender);

signals:
    // After a language change has been applied (texts and code labels in memory, open
    // datasets read again); nothing is written to the database.
    void languageApplied();

protected:
    void languageChanged() override;

private:
    void loadDeclarations();
    void attachRecordRules();
};

extern ClinicalDataModule* DmData;

} // namespace tenrod
