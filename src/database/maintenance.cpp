// Backup, restore and import of the database component.
#include "database/maintenance.h"

#include "app/dialogs.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "database/fileclaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace tenrod {

const QString RestoreArchiveFilter = QStringLiteral("Archive 7z (*.7z, *.001)|*.7z;*.001");

namespace {

const QString kBackupSection = QStringLiteral("Backup");

// A failed compaction speaks as Compact does.
[[noreturn]] void reportCompactionFailure(const std::exception& e, const QString& path)
{
    ReportReplaceFailure(e, path);
    throw;
}

void requireArchiver(const Archiver& archiver)
{
    try {
        archiver.requireProgram();
    } catch (const ArchiverMissing& e) {
        showMessage(MsgKind::Error, e.message(), OkOnly);
        throw;
    }
}

// `plain` compacted with encryption into `target`, which it replaces in one rename.
void encryptInto(const QString& plain, const QString& target, const QString& password)
{
    try {
        ReplaceByCompaction(plain, target, connectText(password), dao::dbEncrypt);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, target);
    }
}

// Copies a file over another of the same name.
void replaceFile(const QString& source, const QString& target)
{
    QFile::remove(target);
    if (!QFile::copy(source, target))
        throw Error(QStringLiteral("Cannot write %1.").arg(target));
}

} // namespace

QString DefaultBackupName(const QString& aliasName, const QDate& date)
{
    return aliasName + u' ' + date.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".7z");
}

qint64 BackupVolumeSize()
{
    // Each read writes its value back.
    const bool span = readSettingBool(kBackupSection, QStringLiteral("Span"), true);
    const int spanSize = readSettingInt(kBackupSection, QStringLiteral("Span Size"), 500);
    return span && spanSize > 0 ? qint64(spanSize) * 1000 : 0;
}

void BackupFile(const QString& path, const QString& password, Archiver& archiver,
                const QString& archive, qint64 volumeSize)
{
    requireArchiver(archiver);
    archiver.reportProgress(0);
    const QString fileName = QFileInfo(path).fileName();
    const PrivateFolder work(archiver.workBase());
    try {
        dbEngine().compactDatabase(path, work.filePath(fileName), connectText(password),
                                   dao::dbDecrypt);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, path);
    }
    archiver.create(archive, work.path(), fileName, password, volumeSize);
}

QString RestoreFile(const QString& archive, const QString& password, Archiver& archiver,
                    const QString& target)
{
    requireArchiver(archiver);
    archiver.reportProgress(0);
    const PrivateFolder work(archiver.workBase());
    const QStringList names = archiver.list(archive, password);
    if (names.isEmpty())
        throw ArchiverError(QStringLiteral("The archive %1 holds no file.").arg(archive));
    const QString first = QFileInfo(names.first()).fileName();
    const QString restored = target.isEmpty()
                                 ? QFileInfo(archive).absoluteDir().filePath(first)
                                 : QFileInfo(target).absoluteFilePath();
    // Refused before the long extraction when the file to replace is open elsewhere.
    FileClaim claim;
    try {
        claim = FileClaim::exclusive(restored);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, restored);
    }
    archiver.extract(archive, password, work.path());
    encryptInto(work.filePath(first), restored, password);
    // Whatever else the archive holds goes beside it, as it was archived.
    const QDir folder = QFileInfo(restored).absoluteDir();
    for (qsizetype i = 1; i < names.size(); ++i) {
        const QString name = QFileInfo(names[i]).fileName();
        if (name != first && QFileInfo::exists(work.filePath(name)))
            replaceFile(work.filePath(name), folder.filePath(name));
    }
    return restored;
}

bool BackupDatabase(Database& database, Archiver& archiver)
{
    // There is no file to archive: the server's own backups cover its databases.
    if (isServerAddress(database.Path())) {
        showMessage(MsgKind::Information, Format(SServerNoCompact, database.Path()), OkOnly);
        return false;
    }
    if (!PromptSaveFile(SSaveDbBackup,
                        DefaultBackupName(database.AliasName(), QDate::currentDate()),
                        {SFilterZip, SFilterAll}, {database.Path()}))
        return false;
    const QString archive = ChosenFileName.fileName;
    const qint64 volumeSize = BackupVolumeSize();
    requireArchiver(archiver);

    const ConnectionState state(&database);
    const QString path = database.Path();
    database.setConnected(false);
    try {
        database.DeleteTemporaryTables();
    } catch (const std::exception& e) {
        reportCompactionFailure(e, path);
    }
    BackupFile(path, database.Password(), archiver, archive, volumeSize);
    return true;
}

bool RestoreDatabase(Database& database, Archiver& archiver)
{
    if (!PromptOpenFile(SOpenDbRestore, QString(), {RestoreArchiveFilter, SFilterAll}, 1))
        return false;
    const QString archive = QFileInfo(ChosenFileName.fileName).absoluteFilePath();
    requireArchiver(archiver);
    database.setConnected(false);
    const QString restored = RestoreFile(archive, database.Password(), archiver, QString());
    database.setPath(restored);
    database.setConnected(true);
    return true;
}

bool ImportDatabase(Database& database, const QString& version)
{
    if (!PromptOpenFile(SImportMdb, SUntitledFileDatabase, {SFilterMdb, SFilterAll}, 1))
        return false;
    const QString fileName = ChosenFileName.fileName;
    try {
        const ConnectionState state(&database);
        database.setConnected(true);
        database.ClearAllTables();
        database.Compact(true);
        if (database.OnImport)
            database.OnImport(&database, version, fileName);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace tenrod
