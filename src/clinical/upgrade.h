// The upgrade of database files written by earlier releases: backup, reconnection,
// the ordered change list (columns and data, column order, code lists), the code lists
// and stored queries of this release, the new version stamp, and the way back when a
// change fails.
//
//     // from DmData's version check, for a file older than the application:
//     tenrod::clinical::UpgradeDatabase(*DmData, DmData->DAODatabase(), 1400500);
#pragma once

#include <QString>
#include <QtGlobal>

namespace tenrod {

class ClinicalDataModule;
class Database;

namespace clinical {

// "site (backup v1.4.0.0500).tenrod" beside "site.tenrod".
QString UpgradeBackupPath(const QString& databasePath, const QString& versionText);

// Brings the connected file (of version number fileNumber) forward to this release.
// Shows its own messages; never throws. True when the file ends upgraded and
// connected; false when it ends disconnected (backup present, or a failure, after
// which the original file has been put back from the backup).
bool UpgradeDatabase(ClinicalDataModule& data, Database* database, qint64 fileNumber);

// Disconnects and connects again without the version check; the handler is put back
// whatever happens.
void reconnectWithoutCheck(Database* database);

// The version numbers of the releases whose diagnosis list had the texts of
// diagnoses 29 and 31 exchanged.
bool HasExchangedDiagnoses(qint64 fileNumber);

} // namespace clinical

} // namespace tenrod
