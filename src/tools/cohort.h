// A synthetic, clearly fictional cohort of an HIV clinic for demonstrations and
// benchmarks: HIV-positive patients ("DEMO-" numbers) enrolled over the years before the
// end date and followed up to it, with ART starts, regimen changes, appointments kept,
// late or missed, interruptions and returns, deaths and transfers, CD4 counts and viral
// loads on the usual schedules, tuberculosis episodes, pregnancies and the babies born of
// them, registered as patients of their own ("DEMO-000123-B1") and linked to the
// pregnancy; all within the rules of the clinical schema. The same options (seed and end
// date) give the same rows.
//
//     LanguageModule root;
//     ClinicalDataModule data;
//     const auto counts = tenrod::demo::createCohortFile(data, "/tmp/demo.tenrod",
//                                                        {.patients = 500, .seed = 7});
#pragma once

#include <QDate>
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
    // Roughly, on average: enrolments spread over 150 days per visit asked, and each
    // patient is followed until the end or an outcome.
    int visitsPerPatient = 20;
    QDate endDate = {}; // the last day of the records; invalid: today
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
