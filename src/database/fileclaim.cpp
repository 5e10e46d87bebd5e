// Shared and exclusive claims on database files across processes.
#include "database/fileclaim.h"

#include "database/engine.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <utility>

namespace tenrod {

namespace {

// Far beyond any page SQLite reads or locks (its lock bytes sit at 1 GiB).
constexpr off_t kClaimByte = off_t(0x7fff000000000000LL);

struct FileId
{
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// 0 when held, else errno: EAGAIN when another process holds a conflicting claim.
int lockByte(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kClaimByte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EACCES ? EAGAIN : errno;
    }
}

// File systems without such locks (some network shares) cannot be protected; the
// claim is then taken as held rather than making the file unusable.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a = {}, b = {};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

[[noreturn]] void refuse(const QString& path, const QString& text)
{
    throw EngineError(dao::errFileLocked, text.arg(path), "DAO.DBEngine");
}

} // namespace

struct FileClaim::Entry
{
    FileId id;
    int fd = -1;
    bool writable = false;
    int shared = 0;
    int exclusive = 0;
    std::vector<int> spare;
};

namespace {

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<FileId, FileClaim::Entry>& registry()
{
    static std::map<FileId, FileClaim::Entry> entries;
    return entries;
}

// Finds or makes the entry of the file at path; null when the file does not exist. A
// descriptor of a file this process has open is never closed before its entry goes:
// closing any descriptor of a file drops this process's SQLite locks on it.
FileClaim::Entry* entryFor(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return nullptr;
    if (auto it = registry().find({st.st_dev, st.st_ino}); it != registry().end())
        return &it->second;
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    const FileId id{st.st_dev, st.st_ino};
    if (auto it = registry().find(id); it != registry().end()) {
        // The path changed hands between stat and open, to a file we have open.
        it->second.spare.push_back(fd);
        return &it->second;
    }
    FileClaim::Entry& e = registry()[id];
    e.id = id;
    e.fd = fd;
    e.writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    return &e;
}

// Closes the descriptor once no claim of this process is left on the file: only then,
// because closing any descriptor of a file drops this process's SQLite locks on it.
void dropIfUnused(FileClaim::Entry* e)
{
    if (e->shared > 0 || e->exclusive > 0)
        return;
    ::close(e->fd);
    for (const int fd : e->spare)
        ::close(fd);
    registry().erase(e->id);
}

} // namespace

FileClaim::~FileClaim()
{
    release();
}

FileClaim::FileClaim(FileClaim&& other) noexcept
    : m_entry(std::exchange(other.m_entry, nullptr)), m_exclusive(other.m_exclusive)
{
}

FileClaim& FileClaim::operator=(FileClaim&& other) noexcept
{
    if (this != &other) {
        release();
        m_entry = std::exchange(other.m_entry, nullptr);
        m_exclusive = other.m_exclusive;
    }
    return *this;
}

QString FileClaim::inUseText(const QString& path)
{
    return QStringLiteral("The database %1 is open in another window or program.").arg(path);
}

FileClaim FileClaim::shared(const QString& path, int waitMs)
{
    const QByteArray name = QFile::encodeName(path);
    int waited = 0;
    for (;;) {
        QMutexLocker lock(&registryMutex());
        Entry* e = entryFor(name);
        if (!e)
            return {};
        // Held by this process already (shared or exclusive): nothing more to take.
        const int error = e->shared + e->exclusive > 0 ? 0 : lockByte(e->fd, F_RDLCK);
        if (error == 0 || unsupported(error)) {
            // A swap may have put another file at path between our open and our lock.
            if (error == 0 && e->shared + e->exclusive == 0 && !sameFile(e->fd, name)) {
                dropIfUnused(e);
                continue;
            }
            ++e->shared;
            FileClaim claim;
            claim.m_entry = e;
            return claim;
        }
        dropIfUnused(e);
        if (error != EAGAIN || waited >= waitMs)
            refuse(path, QStringLiteral("The database %1 is being replaced by another window "
                                        "or program (compaction, restore or upgrade). Try "
                                        "again when it has finished."));
        lock.unlock();
        ::usleep(50 * 1000);
        waited += 50;
    }
}

FileClaim FileClaim::exclusive(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        QMutexLocker lock(&registryMutex());
        Entry* e = entryFor(name);
        if (!e)
            return {};
        if (e->exclusive == 0) {
            if (!e->writable) {
                dropIfUnused(e);
                refuse(path, QStringLiteral("The database %1 cannot be replaced: it is "
                                            "read-only."));
            }
            const int error = lockByte(e->fd, F_WRLCK);
            if (error != 0 && !unsupported(error)) {
                dropIfUnused(e);
                refuse(path, inUseText(QStringLiteral("%1")));
            }
            if (error == 0 && !sameFile(e->fd, name)) {
                // Our read claim, if any, stays on the old file for its connections.
                if (e->shared > 0)
                    lockByte(e->fd, F_RDLCK);
                dropIfUnused(e);
                continue;
            }
        }
        ++e->exclusive;
        FileClaim claim;
        claim.m_entry = e;
        claim.m_exclusive = true;
        return claim;
    }
}

void FileClaim::release()
{
    if (!m_entry)
        return;
    QMutexLocker lock(&registryMutex());
    Entry* e = std::exchange(m_entry, nullptr);
    if (m_exclusive) {
        if (--e->exclusive == 0 && e->shared > 0)
            lockByte(e->fd, F_RDLCK); // an atomic conversion: nobody slips in between
    } else {
        --e->shared;
    }
    dropIfUnused(e);
}

int FileClaim::descriptor() const
{
    return m_entry ? m_entry->fd : -1;
}

int FileClaim::sharedInProcess() const
{
    QMutexLocker lock(&registryMutex());
    return m_entry ? m_entry->shared : 0;
}

bool isClaimedElsewhere(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    QMutexLocker lock(&registryMutex());
    FileClaim::Entry* e = entryFor(name);
    if (!e)
        return false;
    // Our own claims never conflict with a lock asked through our own descriptor.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kClaimByte;
    probe.l_len = 1;
    const bool elsewhere = ::fcntl(e->fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    dropIfUnused(e);
    return elsewhere;
}

} // namespace tenrod
