// The maintenance operations of the database component that only its actions use:
// backup into a password-protected 7z archive, restore from one, and import.
//
// The database file stays encrypted throughout a backup: a plain compacted copy is
// made in a private folder (mode 0700, file 0600), archived under the database file's
// name, and removed in every case. A restore extracts into a private folder too and
// puts the file in the archive's folder only once it is encrypted again, so that a
// wrong password, a missing volume or a damaged archive leaves every file as it was.
#pragma once

#include "database/archiver.h"
#include "database/database.h"

#include <QDate>

namespace tenrod {

// Archive name offered by the backup: alias, a space, the date "dd-mm-yyyy", ".7z".
QString DefaultBackupName(const QString& aliasName, const QDate& date);

// The volume size of backups from the settings "Backup"/"Span" and "Span Size" (read and
// written back): "Span Size" x 1000 bytes when "Span" is set, else 0 (one archive).
qint64 BackupVolumeSize();

// A file named for a backup or a restore that the operation refuses before writing
// anything; the message names the file and says what to do.
class FileRefused : public Error
{
public:
    using Error::Error;
};

// The existing files of ours a backup of `source` into `archive` would replace: an older
// archive of that name, or its volumes. Throws
// FileRefused when it would write over the source, a database (open elsewhere, plain or
// encrypted) or any file that is not a backup archive of ours (one that the password
// lists as holding one file).
QStringList BackupTargetsToReplace(const QString& source, const QString& archive, qint64 volumeSize,
                                   const QString& password, Archiver& archiver);

// The file at path (closed by this process) archived as a plain compacted copy into
// `archive`, in volumes of volumeSize bytes when it is above 0. An older archive of ours
// of that name is replaced only when `replace` is set (FileRefused otherwise); see
// BackupTargetsToReplace for what is never replaced. Messages as the backup action's,
// then the error goes on to the caller.
void BackupFile(const QString& path, const QString& password, Archiver& archiver,
                const QString& archive, qint64 volumeSize, bool replace);

// The archive a restore reads: `archive`, or its first volume "<archive>.001" when only
// the volumes exist.
QString RestoreArchivePath(const QString& archive);

// The one database file of `archive`, encrypted again, replaces `target` (empty: the
// file of that name in the archive's folder; links are followed). Nothing is written
// (FileRefused) when the archive holds anything but one file, when its size does not fit
// the free space, or when target is something other than a database; refused while
// another process has target open. Returns the restored file's path. Messages as the
// restore action's, then the error goes on to the caller.
QString RestoreFile(const QString& archive, const QString& password, Archiver& archiver,
                    const QString& target);

// Save dialog, settings "Backup"/"Span" and "Span Size" (read and written back), a plain
// copy archived in volumes of "Span Size" x 1000 bytes when "Span" is set. An older
// archive of that name is replaced after a question. False when the dialog is cancelled
// or the name refused (after its message); errors go on to the caller after their own messages (the
// missing archiver, a failed compaction). The connection state is restored.
bool BackupDatabase(Database& database, Archiver& archiver);

// Open dialog; the database file of the archive, encrypted again, becomes the database
// in the archive's folder (replacing a database of that name) and is connected. False
// when the dialog is cancelled or the archive or target is refused (after its message);
// errors go on to the caller, the database then stays closed.
bool RestoreDatabase(Database& database, Archiver& archiver);

// Open dialog; empties every user table of the current database, compacts it with
// encryption and calls OnImport. False when cancelled or when a step failed (not
// reported here).
bool ImportDatabase(Database& database, const QString& version);

// The filter of the restore dialog: single archives and first volumes.
extern const QString RestoreArchiveFilter; // "Archive 7z (*.7z, *.001)|*.7z;*.001"

} // namespace tenrod
