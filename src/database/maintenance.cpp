// Backup, restore and import of the database component.
#include "database/maintenance.h"

#include "app/dialogs.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "app/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tenrod {

const QString RestoreArchiveFilter = QStringLiteral("Archive 7z (*.7z, *.001)|*.7z;*.001");

namespace {

const QString kBackupSection = QStringLiteral("Backup");

void showEngineErrorsAfterFirst(const EngineError& e)
{
    for (int i = 1; i < e.errors().size(); ++i)
        showMessage(MsgKind::Warning, e.errors()[i].description, OkOnly);
}

// A failed compaction speaks as Compact does: the engine's errors, then SCompactFileError.
[[noreturn]] void reportCompactionFailure(const std::exception& e, const QString& path)
{
    if (const auto* engineError = dynamic_cast<const EngineError*>(&e))
        showEngineErrorsAfterFirst(*engineError);
    showMessage(MsgKind::Error, Format(SCompactFileError, path), OkOnly);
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

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The database file, compacted without encryption into `copy` (in a private folder).
void exportPlainCopy(Database& database, const QString& path, const QString& copy)
{
    try {
        database.DeleteTemporaryTables();
        const PrivateFileMode privateMode;
        dbEngine().compactDatabase(path, copy, connectText(database.Password()), dao::dbDecrypt);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, path);
    }
}

// `plain` compacted with encryption into `target`, which it replaces in one rename.
void encryptInto(Database& database, const QString& plain, const QString& target)
{
    const QFileInfo info(target);
    const QString tmp = info.dir().filePath(info.completeBaseName() + QStringLiteral(".tmp"));
    try {
        QFile::remove(tmp);
        dbEngine().compactDatabase(plain, tmp, connectText(database.Password()), dao::dbEncrypt);
        if (std::rename(QFile::encodeName(tmp).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            QFile::remove(tmp);
            throw Error(QStringLiteral("Cannot replace %1 by %2.").arg(target, tmp));
        }
        syncFolder(info.absolutePath());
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

bool BackupDatabase(Database& database, Archiver& archiver)
{
    if (!PromptSaveFile(SSaveDbBackup,
                        DefaultBackupName(database.AliasName(), QDate::currentDate()),
                        {SFilterZip, SFilterAll}, {database.Path()}))
        return false;
    const QString archive = ChosenFileName.fileName;
    // Each read writes its value back.
    const bool span = readSettingBool(kBackupSection, QStringLiteral("Span"), true);
    const int spanSize = readSettingInt(kBackupSection, QStringLiteral("Span Size"), 500);
    requireArchiver(archiver);
    archiver.reportProgress(0);

    const ConnectionState state(&database);
    const QString path = database.Path();
    const QString fileName = QFileInfo(path).fileName();
    database.setConnected(false);
    // Declared after the connection state: the plain copy is gone before reconnecting.
    const PrivateFolder work(archiver.workBase());
    exportPlainCopy(database, path, work.filePath(fileName));
    archiver.create(archive, work.path(), fileName, database.Password(),
                    span && spanSize > 0 ? qint64(spanSize) * 1000 : 0);
    return true;
}

bool RestoreDatabase(Database& database, Archiver& archiver)
{
    if (!PromptOpenFile(SOpenDbRestore, QString(), {RestoreArchiveFilter, SFilterAll}, 1))
        return false;
    const QString archive = QFileInfo(ChosenFileName.fileName).absoluteFilePath();
    requireArchiver(archiver);
    archiver.reportProgress(0);
    database.setConnected(false);

    const QDir folder = QFileInfo(archive).absoluteDir();
    const PrivateFolder work(archiver.workBase());
    const QStringList names = archiver.list(archive, database.Password());
    if (names.isEmpty())
        throw ArchiverError(QStringLiteral("The archive %1 holds no file.").arg(archive));
    archiver.extract(archive, database.Password(), work.path());

    const QString first = QFileInfo(names.first()).fileName();
    const QString restored = folder.filePath(first);
    encryptInto(database, work.filePath(first), restored);
    // Whatever else the archive holds goes beside it, as it was archived.
    for (qsizetype i = 1; i < names.size(); ++i) {
        const QString name = QFileInfo(names[i]).fileName();
        if (name != first && QFileInfo::exists(work.filePath(name)))
            replaceFile(work.filePath(name), folder.filePath(name));
    }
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
