// Database files as earlier releases wrote them, built through the engine's catalogue:
// the columns, types, rules and column orders of each release, its code lists and
// version stamp, and a few rows of data (or many, for benchmarks).
//
//     ClinicalDataModule data;
//     test::writeOlderFile(data, dir + "/site.tenrod", {.release = test::OlderRelease::R131});
//     data.DAODatabase()->OpenPath(dir + "/site.tenrod");   // asks to upgrade it
//
// The small data set is the same story in every release (patients C001 to C006 with
// visits, drugs, diagnoses, pregnancies and babies C101 to C108, and in 1.3 patient E001
// whose birth date is marked as estimated without an age), written in the form that
// release stored it; upgrade_test.cpp checks what the upgrade makes of it.
#pragma once

#include <QString>

namespace tenrod {
class ClinicalDataModule;
} // namespace tenrod

namespace tenrod::test {

enum class OlderRelease
{
    R131, // v1.3.1.0009: numbered code-list categories, ages in years and months
    R140, // v1.4.0.0500: named groups, drug list numbered 0 to 27
    R150, // v1.5.0.0701: the drug numbering of today, old intolerance list
    R160, // v1.6.0.0285: diagnoses 29 and 31 with each other's texts
};

// The version property the release wrote ("v1.3.1.0009", ...).
QString olderVersionText(OlderRelease release);

struct OlderFileOptions
{
    OlderRelease release = OlderRelease::R131;
    // The version property; empty writes the release's own.
    QString version{};
    bool withoutVersion = false; // no version property at all
    // The file's password; empty gives the current one of DmData.
    QString password{};
    // One more row in every table the upgrade reads (patient N001 and what hangs from it,
    // and the code "EMPTY"), whose optional columns are all empty; its required ones hold
    // their defaults.
    bool emptyRows = false;
    // More rows, for benchmarks: this many patients, each with an equal share of the
    // visits (a drug line on every second visit). 0 writes the small data set.
    int bulkPatients = 0;
    int bulkVisits = 0;
};

// Writes a new file at path (which must not exist). The schema's current declarations
// of `data` are the starting point from which each release's differences are undone.
void writeOlderFile(const ClinicalDataModule& data, const QString& path,
                    const OlderFileOptions& options);

} // namespace tenrod::test
