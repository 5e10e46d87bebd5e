// Locked folders for plain copies and archive staging, and their removal at start-up
// once the process that made them no longer runs.
#include "database/leftovers.h"

#include "app/errors.h"
#include "app/paths.h"
#include "app/versioninfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tenrod {

const QString PrivateFolderPrefix = QStringLiteral("tenrod-private-");
const QString StagingFolderPrefix = QStringLiteral(".tenrod-archive-");

namespace {

// The suffix of a journal record still being written.
constexpr char kPartial[] = ".tmp";

struct FdGuard
{
    int fd;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process id in "<prefix><pid>-...", 0 when there is none.
pid_t processIdIn(const QString& name, const QString& prefix)
{
    bool ok = false;
    const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&ok);
    return ok && pid > 0 && pid <= 0x7fffffff ? pid_t(pid) : 0;
}

// Certainly ended: no process has that id. (A process with that id may be another one:
// this test only stands in where a file system has no locks.)
bool processEnded(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Empties the open folder `fd`, which stays open. Links are removed, never followed;
// sub-folders are made accessible to their owner (us) first. False when something stays.
bool emptyFolder(int fd, int depth = 0)
{
    if (depth > 100)
        return false;
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);

    bool ok = true;
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            ok = false;
            continue;
        }
        // A folder (unlink refuses folders, never links): our own tree, 0700 inside.
        ::fchmodat(fd, name.c_str(), 0700, 0);
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            ok = emptyFolder(sub, depth + 1) && ok;
            ::close(sub);
        }
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            ok = false;
    }
    return ok;
}

// Empties the folder held open as `fd` and removes it from `path` if it is still there.
bool removeHeldFolder(int fd, const QByteArray& path)
{
    const bool emptied = emptyFolder(fd);
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.constData(), &named) != 0)
        return emptied;
    if (!sameFile(held, named))
        return emptied; // the name is another folder's now: ours is already gone
    return ::rmdir(path.constData()) == 0 && emptied;
}

// Opens the folder just made as `path` and locks it; -1 when a sweeper got to it first.
int openAndHold(const QByteArray& path)
{
    // Exactly 0700, whatever the umask made of it.
    if (::chmod(path.constData(), 0700) != 0)
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    FdGuard guard{fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
        return -1;
    // Another error: a file system without locks; the process id in the name stands in.
    // Between mkdtemp and the lock a start-up may have taken the empty folder for
    // abandoned: then it is gone, or about to be, and another one is made.
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.constData(), &named) != 0 ||
        !sameFile(held, named) || held.st_nlink == 0)
        return -1;
    guard.fd = -1;
    return fd;
}

// `path` as a folder of this user's, mode 0700, made when missing with the parents it
// needs (those 0700 too).
bool makeOwnFolder(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir() && !makeOwnFolder(parent))
        return false;
    const QByteArray bytes = QFile::encodeName(path);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    if (::lstat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(bytes.constData(), 0700) == 0;
}

// Records `folder` in the journal: a file "<pid>-XXXXXX" (0600) holding its path, which
// appears whole (written under a partial name first). Empty when it cannot be written.
QString writeRecord(const QString& folder)
{
    const QString journal = stagingJournalFolder();
    if (journal.isEmpty() || !makeOwnFolder(journal))
        return QString();
    QByteArray partial = QFile::encodeName(
        QDir(journal).filePath(QString::number(::getpid()) + QStringLiteral("-XXXXXX")) +
        QLatin1String(kPartial));
    const int fd = ::mkostemps(partial.data(), int(sizeof kPartial - 1), O_CLOEXEC);
    if (fd < 0)
        return QString();
    QFile file;
    if (::fchmod(fd, 0600) != 0 || !file.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(partial.constData());
        return QString();
    }
    const QByteArray content = QFile::encodeName(folder) + '\n';
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    const QByteArray record = partial.left(partial.size() - qsizetype(sizeof kPartial - 1));
    if (!written || ::rename(partial.constData(), record.constData()) != 0) {
        ::unlink(partial.constData());
        return QString();
    }
    return QFile::decodeName(record);
}

// The path a journal record holds; empty when it is not a record of ours.
QString readRecord(const QByteArray& record)
{
    const int fd = ::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    FdGuard guard{fd};
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > 64 * 1024)
        return QString();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFile::DontCloseHandle))
        return QString();
    QByteArray content = file.readAll();
    if (!content.endsWith('\n'))
        return QString();
    content.chop(1);
    if (content.isEmpty() || content.contains('\n') || content.contains('\0'))
        return QString();
    return QFile::decodeName(content);
}

// The names in `folder` that start with `prefix`.
QStringList entriesStartingWith(const QString& folder, const QString& prefix)
{
    QStringList out;
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return out;
    while (const dirent* e = ::readdir(listing)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..") && name.startsWith(prefix))
            out << name;
    }
    ::closedir(listing);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------

LockedFolder::LockedFolder(const QString& base, const QString& prefix)
{
    const QByteArray pattern = QFile::encodeName(
        QDir(base).filePath(prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = pattern;
        if (!::mkdtemp(name.data()))
            break;
        const int fd = openAndHold(name);
        if (fd >= 0) {
            m_fd = fd;
            m_path = QFile::decodeName(name);
            return;
        }
        ::rmdir(name.constData());
    }
    throw Error(QStringLiteral("Cannot create a private folder in %1.").arg(base));
}

LockedFolder::~LockedFolder()
{
    remove();
}

void LockedFolder::remove()
{
    if (m_fd < 0)
        return;
    // Held until it is gone: a start-up meanwhile leaves it alone.
    removeHeldFolder(m_fd, QFile::encodeName(m_path));
    ::close(m_fd);
    m_fd = -1;
}

// ---------------------------------------------------------------------------------------

StagingFolder::StagingFolder(const QString& folder, const QString& prefix)
    : m_folder(folder, prefix), m_record(writeRecord(m_folder.path()))
{
}

StagingFolder::~StagingFolder()
{
    // The folder first: a record without its folder is dropped by the next start, a
    // folder without its record would stay.
    m_folder.remove();
    if (!m_record.isEmpty())
        ::unlink(QFile::encodeName(m_record).constData());
}

// ---------------------------------------------------------------------------------------

LeftoverState removeIfAbandoned(const QString& path, const QString& prefix)
{
    const QString name = QFileInfo(path).fileName();
    if (prefix.isEmpty() || !name.startsWith(prefix) || !QDir::isAbsolutePath(path))
        return LeftoverState::NotOurs;
    const QByteArray bytes = QFile::encodeName(path);
    struct stat named = {};
    if (::lstat(bytes.constData(), &named) != 0)
        return errno == ENOENT ? LeftoverState::Absent : LeftoverState::NotOurs;
    if (!S_ISDIR(named.st_mode) || named.st_uid != ::geteuid())
        return LeftoverState::NotOurs;
    const int fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LeftoverState::Absent : LeftoverState::NotOurs;
    FdGuard guard{fd};
    struct stat held = {};
    if (::fstat(fd, &held) != 0 || !sameFile(held, named) || held.st_uid != ::geteuid())
        return LeftoverState::NotOurs;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR)
            return LeftoverState::InUse;
        // A file system without locks: only a process id that no process has counts.
        if (!processEnded(processIdIn(name, prefix)))
            return LeftoverState::InUse;
    }
    // Nobody holds it: the process that made it has ended (its id may be another
    // process's by now).
    return removeHeldFolder(fd, bytes) ? LeftoverState::Removed : LeftoverState::NotRemoved;
}

void removeAbandonedFolders(const QString& base, const QString& prefix)
{
    if (base.isEmpty() || prefix.isEmpty())
        return;
    const QDir dir(base);
    for (const QString& name : entriesStartingWith(base, prefix))
        removeIfAbandoned(dir.absoluteFilePath(name), prefix);
}

QString stagingJournalFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    const auto& record = applicationVersionRecord();
    const QString product = record.productName.isEmpty() ? ApplicationTitle : record.productName;
    return data + u'/' + record.companyName + u'/' + product + QStringLiteral("/Staging");
}

void removeAbandonedStagingFolders(const QString& journal)
{
    if (journal.isEmpty())
        return;
    struct stat st = {};
    const QByteArray journalBytes = QFile::encodeName(journal);
    if (::lstat(journalBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return;
    const QDir dir(journal);
    for (const QString& name : entriesStartingWith(journal, QString())) {
        const QByteArray record = QFile::encodeName(dir.filePath(name));
        if (name.endsWith(QLatin1String(kPartial))) {
            // Being written, or left half-written by a process that has ended.
            if (processEnded(processIdIn(name, QString())))
                ::unlink(record.constData());
            continue;
        }
        const QString folder = readRecord(record);
        if (folder.isEmpty()) {
            ::unlink(record.constData());
            continue;
        }
        const QString prefix = QFileInfo(folder).fileName().startsWith(PrivateFolderPrefix)
                                   ? PrivateFolderPrefix
                                   : StagingFolderPrefix;
        switch (removeIfAbandoned(folder, prefix)) {
        case LeftoverState::Removed:
        case LeftoverState::NotOurs:
            ::unlink(record.constData());
            break;
        case LeftoverState::Absent:
            // Gone, unless its whole disk is: then a later start looks again.
            if (QFileInfo(QFileInfo(folder).absolutePath()).isDir())
                ::unlink(record.constData());
            break;
        case LeftoverState::InUse:
        case LeftoverState::NotRemoved:
            break;
        }
    }
}

void removeLeftovers()
{
    removeLeftovers(QDir::tempPath(), stagingJournalFolder());
}

void removeLeftovers(const QString& temporaryFolder, const QString& journal)
{
    try {
        removeAbandonedFolders(temporaryFolder, PrivateFolderPrefix);
        removeAbandonedStagingFolders(journal);
    } catch (...) {
        // Nothing here may keep the program from starting.
    }
}

} // namespace tenrod
