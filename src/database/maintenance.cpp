// Backup, restore and import of the database component.
#include "database/maintenance.h"

#include "app/dialogs.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "database/fileclaim.h"
#include "database/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tenrod {

// The label and the patterns are split by '|', the patterns by ';', so the first volume of a split
// archive (.001) is offered beside whole .7z files.
const QString RestoreArchiveFilter = QStringLiteral("Archive 7z (*.7z, *.001)|*.7z;*.001");

namespace {

// The settings section that BackupVolumeSize reads its two values from.
const QString kBackupSection = QStringLiteral("Backup");

// A failed compaction speaks as Compact does.
[[noreturn]] void reportCompactionFailure(const std::exception& e, const QString& path)
{
    // Only to be called inside a catch handler: after the report, the bare throw rethrows the
    // exception being handled, so callers still see its own type.
    ReportReplaceFailure(e, path);
    throw;
}

// Shows why the archiver program cannot be used, then rethrows, so callers stop before any file is
// touched.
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
        // Any std::exception from the compaction is reported against the target, not the plain
        // copy, and rethrown.
        ReplaceByCompaction(plain, target, connectText(password), dao::dbEncrypt);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, target);
    }
}

// Up to `bytes` leading bytes of the file; empty when it cannot be opened, so a missing file never
// matches a signature.
QByteArray headOf(const QString& path, qsizetype bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

bool hasArchiveSignature(const QString& path)
{
    return headOf(path, 6) == QByteArray("7z\xBC\xAF\x27\x1C", 6);
}

// A database, plain or encrypted under any key: a plain header, or whole pages of noise
// (an encrypted file's first page is its salt and ciphertext).
bool looksLikeDatabase(const QString& path)
{
    const QFileInfo info(path);
    // Example: a 4096-byte file without the archive signature counts as a database; a 1500-byte or
    // empty file does not, unless its header is a plain database header.
    return hasPlainDatabaseHeader(path) ||
           (!hasArchiveSignature(path) && info.size() >= 1024 && info.size() % 1024 == 0);
}

// An archive our backups write: readable with the password, one file inside.
bool isOurArchive(const QString& path, const QString& password, Archiver& archiver)
{
    // The signature test comes first, so the archiver runs only on files that can be archives; any
    // archiver error, such as a wrong password, counts as not ours.
    if (!hasArchiveSignature(path))
        return false;
    try {
        return archiver.list(path, password).size() == 1;
    } catch (const ArchiverError&) {
        return false;
    }
}

bool sameDevice(const QString& a, const QString& b)
{
    struct stat sa = {}, sb = {};
    // False when either path cannot be stat'ed, so callers then treat the two places as separate
    // devices.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

QString megabytes(qint64 bytes)
{
    // Rounds up to whole megabytes of 1,000,000 bytes: 1 byte gives 1, 1,000,000 gives 1,
    // 1,000,001 gives 2.
    return QString::number((bytes + 999999) / 1000000);
}

} // namespace

QString DefaultBackupName(const QString& aliasName, const QDate& date)
{
    // Day and month have two digits, so every backup of one alias made on the same day gets the
    // same default name.
    return aliasName + u' ' + date.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".7z");
}

qint64 BackupVolumeSize()
{
    // Each read writes its value back.
    const bool span = readSettingBool(kBackupSection, QStringLiteral("Span"), true);
    const int spanSize = readSettingInt(kBackupSection, QStringLiteral("Span Size"), 500);
    // 0 when spanning is off or the size is not positive; otherwise the setting times 1000, so the
    // default 500 gives 500000.
    return span && spanSize > 0 ? qint64(spanSize) * 1000 : 0;
}

QStringList BackupTargetsToReplace(const QString& source, const QString& archive,
                                   const QString& password, Archiver& archiver)
{
    // The archive name as it resolves, so the same-file tests below compare the real files.
    const QString target = resolvedFilePath(archive);
    const QFileInfo info(target);
    if (info.isDir())
        throw FileRefused(Format(SBackupTargetNotArchive, archive));
    if (isSameFile(target, source))
        throw FileRefused(Format(SBackupTargetIsSource, archive));
    // Whatever the run writes or removes: the archive and every volume of that name.
    const QDir dir = info.absoluteDir();
    const QStringList series = Archiver::archiveSeries(dir, info.fileName());
    // Set by the first name of the series and kept for the later volumes, which cannot be tested
    // alone; a first file that is not ours throws before any later one is examined.
    bool ours = false;
    for (const QString& name : series) {
        const QString file = dir.filePath(name);
        const bool first = name == series.first();
        if (isSameFile(file, source))
            throw FileRefused(Format(SBackupTargetIsSource, file));
        if (QFileInfo(file).isDir())
            throw FileRefused(Format(SBackupTargetNotArchive, file));
        // Volumes after the first carry no signature: they belong to the first one.
        if (isClaimedElsewhere(file) || hasPlainDatabaseHeader(file) ||
            (first && looksLikeDatabase(file)))
            throw FileRefused(Format(SBackupTargetIsDatabase, file));
        if (first)
            ours = isOurArchive(file, password, archiver);
        if (!ours)
            throw FileRefused(Format(SBackupTargetNotArchive, file));
    }
    // Every file of the series, each checked above; an empty list means nothing would be replaced.
    QStringList out;
    for (const QString& name : series)
        out << dir.filePath(name);
    return out;
}

void BackupFile(const QString& path, const QString& password, Archiver& archiver,
                const QString& archive, qint64 volumeSize, bool replace)
{
    requireArchiver(archiver);
    const QString source = resolvedFilePath(path);
    // The target checks run before any work, whether or not replacement is allowed.
    if (!BackupTargetsToReplace(source, archive, password, archiver).isEmpty() && !replace)
        throw FileRefused(Format(SBackupTargetExists, archive));
    archiver.reportProgress(0);
    const QString fileName = QFileInfo(path).fileName();
    const PrivateFolder work(archiver.workBase());
    // The database is compacted without encryption into the work folder under its own file name,
    // which becomes the one entry that isOurArchive later expects.
    try {
        dbEngine().compactDatabase(source, work.filePath(fileName), connectText(password),
                                   dao::dbDecrypt);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, path);
    }
    archiver.create(resolvedFilePath(archive), work.path(), fileName, password, volumeSize);
}

QString RestoreArchivePath(const QString& archive)
{
    // Example: for "b.7z" missing while "b.7z.001" exists, the first volume is returned; otherwise
    // the given name must be a regular file.
    const QString volume = archive + QStringLiteral(".001");
    if (!QFileInfo::exists(archive) && QFileInfo::exists(volume))
        return volume;
    if (!QFileInfo(archive).isFile())
        throw FileRefused(Format(SRestoreArchiveMissing, QStringList{archive, volume}));
    return archive;
}

QString RestoreFile(const QString& archivePath, const QString& password, Archiver& archiver,
                    const QString& target)
{
    requireArchiver(archiver);
    const QString archive = RestoreArchivePath(archivePath);
    archiver.reportProgress(0);
    // What the archive holds is known before anything is extracted: one file, named
    // without folders, or nothing at all is written.
    const QList<ArchiveEntry> entries = archiver.entries(archive, password);
    // A folder entry, several entries or none all refuse the archive.
    const bool single = entries.size() == 1 && !entries[0].folder;
    const QString name = single ? entries[0].path : QString();
    if (!single || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        QStringList names;
        // At most ten names are listed, then "..."; an empty archive shows "-".
        for (const ArchiveEntry& e : entries.mid(0, 10))
            names << (e.folder ? e.path + u'/' : e.path);
        if (entries.size() > 10)
            names << QStringLiteral("...");
        throw FileRefused(
            Format(SRestoreArchiveEntries,
                   QStringList{archive, names.isEmpty() ? QStringLiteral("-") : names.join(", ")}));
    }
    // A backup holds a plain database: anything else is refused before a byte of it is
    // written, however large.
    if (archiver.head(archive, password, 16) != QByteArray("SQLite format 3\0", 16))
        throw FileRefused(Format(SRestoreArchiveEntries, QStringList{archive, name}));
    // Without a target, the file is restored beside the archive under its entry name.
    const QString restored = resolvedFilePath(
        target.isEmpty() ? QFileInfo(archive).absoluteDir().filePath(name) : target);
    if (QFileInfo::exists(restored)) {
        const QFileInfo info(archive);
        bool partOfArchive = isSameFile(restored, archive);
        // A first volume "b.7z.001" is looked up as the series "b.7z", so every volume is compared
        // with the restored path.
        for (const QString& volume : Archiver::archiveSeries(
                 info.absoluteDir(), info.fileName().endsWith(QLatin1String(".001"))
                                         ? info.fileName().chopped(4)
                                         : info.fileName()))
            partOfArchive =
                partOfArchive || isSameFile(restored, info.absoluteDir().filePath(volume));
        // An existing file is replaced only when it looks like a database and is no part of the
        // archive being read.
        if (partOfArchive || QFileInfo(restored).isDir() || !looksLikeDatabase(restored))
            throw FileRefused(Format(SRestoreTargetNotDatabase, restored));
    }
    // The plain copy in the private folder, then the encrypted one beside the target.
    const qint64 size = entries[0].size;
    const QString work = archiver.workBase();
    QDir().mkpath(work);
    const QString folder = QFileInfo(restored).absolutePath();
    const auto checkSpace = [&](const QString& where, qint64 needed) {
        const qint64 free = archiver.freeBytes(where);
        // The message gives the need rounded up and the free space rounded down, both in
        // megabytes.
        if (free < needed)
            throw FileRefused(
                Format(SRestoreNoSpace, QStringList{archive, megabytes(needed), where,
                                                    QString::number(free / 1000000)}));
    };
    // Example: a 300 MB entry needs 600 MB free when the plain and encrypted copies share a
    // device, otherwise 300 MB on each.
    if (sameDevice(work, folder)) {
        checkSpace(folder, 2 * size);
    } else {
        checkSpace(work, size);
        checkSpace(folder, size);
    }
    // Refused before the long extraction when the file to replace is open elsewhere.
    FileClaim claim;
    try {
        // The claim is kept in `claim` for the rest of the function; failing to take it is
        // reported as a failed replacement.
        claim = FileClaim::exclusive(restored);
    } catch (const std::exception& e) {
        reportCompactionFailure(e, restored);
    }
    const PrivateFolder plain(work);
    try {
        archiver.extract(archive, password, plain.path());
    } catch (const ArchiverMissing&) {
        // A missing archiver passes unchanged; other archiver errors are rewrapped to say nothing
        // was restored.
        throw;
    } catch (const ArchiverError& e) {
        throw ArchiverError(QStringLiteral("The archive %1 could not be extracted: %2 Nothing "
                                           "was restored.")
                                .arg(archive, e.message()));
    }
    const QStringList extracted =
        QDir(plain.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The folder must hold exactly the one name listed beforehand, hidden files included.
    if (extracted != QStringList{name})
        throw FileRefused(
            Format(SRestoreArchiveEntries, QStringList{archive, extracted.join(", ")}));
    // The encrypted compaction replaces `restored` in one rename, so the old file stays whole
    // until then.
    encryptInto(plain.filePath(name), restored, password);
    return restored;
}

bool BackupDatabase(Database& database, Archiver& archiver)
{
    // There is no file to archive: the server's own backups cover its databases.
    if (isServerAddress(database.Path())) {
        showMessage(MsgKind::Information, Format(SServerNoCompact, database.Path()), OkOnly);
        return false;
    }
    if (!PromptSaveFileName(SSaveDbBackup,
                            DefaultBackupName(database.AliasName(), QDate::currentDate()),
                            {SFilterZip, SFilterAll}))
        return false;
    const QString archive = ChosenFileName.fileName;
    // Read after the file prompt, so the user picks a name before requireArchiver can refuse.
    const qint64 volumeSize = BackupVolumeSize();
    requireArchiver(archiver);
    const QString path = database.Path();
    try {
        // An older archive goes only when the new one is complete, after the user said so.
        if (!BackupTargetsToReplace(resolvedFilePath(path), archive, database.Password(), archiver)
                 .isEmpty() &&
            showMessage(MsgKind::Confirmation, Format(SConfirmFileSwap, archive), YesNo) !=
                MsgButton::Yes)
            return false;
    } catch (const FileRefused& e) {
        // A refused target is shown as a warning and nothing is written.
        showMessage(MsgKind::Warning, e.message(), OkOnly);
        return false;
    }

    const ConnectionState state(&database);
    // Disconnected before the temporary tables are dropped and the file is archived.
    database.setConnected(false);
    try {
        database.DeleteTemporaryTables();
    } catch (const std::exception& e) {
        reportCompactionFailure(e, path);
    }
    try {
        // Replacement is passed as allowed: the user has confirmed it, or nothing was to be
        // replaced; BackupFile still checks the targets again.
        BackupFile(path, database.Password(), archiver, archive, volumeSize, true);
    } catch (const FileRefused& e) {
        showMessage(MsgKind::Warning, e.message(), OkOnly);
        return false;
    }
    return true;
}

bool RestoreDatabase(Database& database, Archiver& archiver)
{
    if (!PromptOpenFile(SOpenDbRestore, QString(), {RestoreArchiveFilter, SFilterAll}, 1))
        return false;
    const QString archive = QFileInfo(ChosenFileName.fileName).absoluteFilePath();
    requireArchiver(archiver);
    // Remembered so that a refusal can restore the connection as it was.
    const bool wasConnected = database.Connected();
    database.setConnected(false);
    QString restored;
    // Exceptions other than FileRefused propagate with the database still disconnected.
    try {
        restored = RestoreFile(archive, database.Password(), archiver, QString());
    } catch (const FileRefused& e) {
        showMessage(MsgKind::Warning, e.message(), OkOnly);
        // Nothing was written: the database goes on as it was.
        database.setConnected(wasConnected);
        return false;
    }
    // Only after a successful restore does the database point at the restored file and reconnect.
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
        // Connected for the import; tables are cleared and the file compacted before the OnImport
        // handler, if set, receives the version and the chosen file name.
        database.setConnected(true);
        database.ClearAllTables();
        database.Compact(true);
        if (database.OnImport)
            database.OnImport(&database, version, fileName);
    } catch (const std::exception&) {
        // Any std::exception ends the import as a failure, with no message shown.
        return false;
    }
    return true;
}

} // namespace tenrod
