// The 7z archiver behind backup and restore: runs `7zz` as a child process with the
// password written to its standard input (never on its command line or in its
// environment), reports its progress, and keeps plain copies of a database in
// private folders that are removed in every case.
//
//     tenrod::Archiver archiver;                        // "7zz" on the PATH
//     archiver.OnProgress = [](int percent) { ... };
//     tenrod::PrivateFolder work(archiver.WorkFolder);  // mode 0700, gone at scope end
//     ... write work.filePath("site.tenrod") ...
//     archiver.create("/backups/site.7z", work.path(), "site.tenrod", password, 500000);
//     archiver.list("/backups/site.7z.001", password);  // {"site.tenrod"}
//     archiver.extract("/backups/site.7z.001", password, work.path());
//
// Failures throw ArchiverError; a missing program throws ArchiverMissing.
#pragma once

#include "app/errors.h"
#include "database/leftovers.h"

#include <QString>
#include <QStringList>

#include <functional>

class QDir;
class QProcess;

namespace tenrod {

class ArchiverError : public Error
{
public:
    using Error::Error;
};

// The archiving program cannot be found or started.
class ArchiverMissing : public ArchiverError
{
public:
    using ArchiverError::ArchiverError;
};

// One item of an archive's listing.
struct ArchiveEntry
{
    QString path;    // as stored, folders included
    qint64 size = 0; // unpacked bytes
    bool folder = false;
};

class Archiver
{
public:
    // A program name looked up on the PATH, or a path.
    QString Program = QStringLiteral("7zz");
    // Where private folders for plain copies are made; empty: the system's temporary
    // folder.
    QString WorkFolder;
    // Free bytes of the disk holding a folder, for the checks made before extracting;
    // empty: the system's figure.
    std::function<qint64(const QString& folder)> FreeSpace;
    qint64 freeBytes(const QString& folder) const;
    // Percentages as the running program reports them; the operations that use the
    // archiver report 0 when their work begins.
    std::function<void(int percent)> OnProgress;
    void reportProgress(int percent) const
    {
        if (OnProgress)
            OnProgress(percent);
    }

    // Full path of the program; empty when it cannot be found.
    QString programPath() const;
    // Throws ArchiverMissing when the program cannot be found.
    void requireProgram() const;
    // The base folder for private folders (WorkFolder or the temporary folder).
    QString workBase() const;

    // Creates `archive`: 7z, LZMA at its strongest level, encrypted file names, holding
    // the one file `fileName` of `folder` under that name. volumeSize > 0 splits it into
    // volumes of that many bytes ("<archive>.001", ...). The archive is written beside
    // its final place, in a staging folder (StagingFolder: recorded in the journal that
    // start-up reads, so that a killed run's is removed), and moved there only once
    // complete: an older archive of the same name (and its volumes) is replaced, and
    // kept when the run fails.
    void create(const QString& archive, const QString& folder, const QString& fileName,
                const QString& password, qint64 volumeSize);
    // Every item of an archive (or of the first volume of one), in archive order.
    QList<ArchiveEntry> entries(const QString& archive, const QString& password);
    // Names of the files of an archive (or of the first volume of one), in archive order.
    QStringList list(const QString& archive, const QString& password);
    // The first `bytes` bytes of the archive's (first) file, read from the archiver's
    // output without extracting anything to disk; fewer when the file is shorter.
    QByteArray head(const QString& archive, const QString& password, qsizetype bytes);
    // Extracts every file, without folders, into `destination`, overwriting.
    void extract(const QString& archive, const QString& password, const QString& destination);

    // The running child's process id, 0 when none runs.
    qint64 processId() const { return m_pid; }

    // "site.7z" and its volumes "site.7z.001", "site.7z.002", ... as they exist in `dir`
    // (whatever kind of entry holds the name).
    static QStringList archiveSeries(const QDir& dir, const QString& name);

private:
    // Starts the program with the password as its one line of input; throws when it
    // cannot be started or the password cannot be given.
    void start(QProcess& process, const QStringList& arguments, const QString& workingFolder,
               const QString& password) const;
    QByteArray run(const QStringList& arguments, const QString& workingFolder,
                   const QString& password);
    qint64 m_pid = 0;
};

// A folder only its owner can enter (0700) for plain copies of a database; created in
// `base`, removed with everything in it when the object goes. Its name carries the
// process id, the process holds it locked while it exists, and the journal records it
// (see leftovers.h), so that a folder left by a process that died, even by SIGKILL, is
// found and removed: by the next private folder made in the same base, and by every
// start of the program, whatever its TMPDIR.
class PrivateFolder
{
public:
    explicit PrivateFolder(const QString& base);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const;

    // Removes the private folders in `base` that no living process holds.
    static void removeStale(const QString& base);
    static const QString Prefix; // "tenrod-private-"

private:
    StagingFolder m_folder;
};

// While alive, files this process creates get no permission for group and others.
class PrivateFileMode
{
public:
    PrivateFileMode();
    ~PrivateFileMode();
    PrivateFileMode(const PrivateFileMode&) = delete;
    PrivateFileMode& operator=(const PrivateFileMode&) = delete;

private:
    unsigned m_previous;
};

} // namespace tenrod
