// A synthetic, clearly fictional cohort for demonstrations and benchmarks: patients
// ("DEMO-" numbers) with their visits (consultations and hospitalisations), laboratory
// results, drug lines, diagnoses, tuberculosis episodes, pregnancies and babies, all
// within the rules of the clinical schema. The same options give the same rows.
//
//     LanguageModule root;
//     ClinicalDataModule data;
//     const auto counts = tenrod::demo::createCohortFile(data, "/tmp/demo.tenrod",
//                                                        {.patients = 500, .seed = 7});
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace tenrod {

class ClinicalDataModule;

class EngineDatabase;

namespace demo {

struct CohortOptions
{
    int patients = 1000;
    quint64 seed = 1;
    int visitsPerPatient = 20; // on average; each patient has 1 to twice this less one
};

// Rows written per table, in the order the tool reports them.
using CohortCounts = QList<QPair<QString, qint64>>;

// Called now and then with the number of patients written so far.
using CohortProgress = std::function<void(int patientsDone)>;

// Fills an open clinical database file whose schema and code lists are built (a new
// file of the data module), in transactions of a few thousand patients. The user code
// lists (locations, professions, ...) receive a few rows first. Throws EngineError when
// a row breaks a rule of the schema.
CohortCounts fillCohort(EngineDatabase& db, const CohortOptions& options,
                        const CohortProgress& progress = {});

// Creates `path` as a new database file of the application through the data module
// (so that the application opens it with its own password) and fills it. Throws
// tenrod::Error when the file cannot be created.
CohortCounts createCohortFile(ClinicalDataModule& data, const QString& path,
                              const CohortOptions& options, const CohortProgress& progress = {});

} // namespace demo

} // namespace tenrod
