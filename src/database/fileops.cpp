// Whole-file helpers: resolved paths, file identity, durable renames and copies.
#include "database/fileops.h"

#include "app/errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tenrod {

namespace {

// Builds "what path: reason", for example "Cannot read /data/a.db: No such file or directory". The
// error number is passed in instead of read here, so that callers can save errno before close()
// calls that may change it.
[[noreturn]] void failWith(const QString& what, const QString& path, int error)
{
    throw Error(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

// Writes all of data, going on after interruptions; false on an error.
bool writeAll(int fd, const char* data, ssize_t size)
{
    // write() may take only part of the buffer, so the loop goes on from `done` until every byte
    // is out. An interruption retries the same call, and a zero return counts as failure so the
    // loop cannot spin without progress.
    for (ssize_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, data + done, size_t(size - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

} // namespace

QString resolvedFilePath(const QString& path)
{
    const QFileInfo info(path);
    // An existing file is fully canonical, with every link resolved.
    if (info.exists())
        return info.canonicalFilePath();
    // A missing file has no canonical path, so the folder is resolved instead and the name is put
    // back on it. If the folder is missing too, canonicalFilePath gives an empty string and the
    // plain absolute path is used.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool isSameFile(const QString& a, const QString& b)
{
    struct stat sa = {}, sb = {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool hasPlainDatabaseHeader(const QString& path)
{
    QFile f(path);
    // Compares the first 16 bytes, including the terminating NUL of the header text. A file
    // shorter than that, or one that cannot be opened, gives false.
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

void syncFolder(const QString& folder)
{
    // Uses fsync on a read-only descriptor of the directory. A folder that cannot be opened, or a
    // failed sync, is ignored without an error.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void copyFileDurably(const QString& source, const QString& target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        failWith(QStringLiteral("Cannot read"), source, errno);
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        failWith(QStringLiteral("Cannot create"), target, error);
    }
    ::fchmod(out, 0600);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // Stops at the first failed write and keeps ok false, so the fsync below is skipped.
        if (!(ok = writeAll(out, chunk.constData(), n)))
            break;
    }
    ok = ok && ::fsync(out) == 0;
    // errno is saved before the close() calls, so the reason reported is the one from the failing
    // read, write or fsync.
    const int error = errno;
    ::close(out);
    ::close(in);
    if (!ok) {
        // Removes the partly written target, so a failed copy leaves no file behind.
        QFile::remove(target);
        failWith(QStringLiteral("Cannot write"), target, error);
    }
}

} // namespace tenrod
