// Folders of mode 0700 and files of mode 0600 for this user's own data.
#include "app/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tenrod {

namespace {

// Made when missing, with the parents it needs, each 0700; an existing one is left alone.
bool makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makeFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

// Exactly `mode` for an existing file or folder of this user's of the kind `type`; a
// link is followed, as the user may keep a folder elsewhere.
bool ensureMode(const QByteArray& path, mode_t type, mode_t mode)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0 || (st.st_mode & S_IFMT) != type ||
        st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == mode || ::chmod(path.constData(), mode) == 0;
}

class PrivateUmask
{
public:
    PrivateUmask() : m_previous(::umask(077)) {}
    ~PrivateUmask() { ::umask(m_previous); }
    PrivateUmask(const PrivateUmask&) = delete;
    PrivateUmask& operator=(const PrivateUmask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

bool makeOwnFolders(const QString& base, const QString& relative)
{
    if (!makeFolder(base))
        return false;
    QString path = QDir::cleanPath(base);
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray bytes = QFile::encodeName(path);
        if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (!ensureMode(bytes, S_IFDIR, 0700))
            return false;
    }
    return true;
}

bool writeOwnFile(const QString& path, const std::function<bool()>& write)
{
    const PrivateUmask umask;
    const QByteArray bytes = QFile::encodeName(path);
    // A missing file, or a folder in its place, is left to the write.
    ensureMode(bytes, S_IFREG, 0600);
    const bool written = write();
    ensureMode(bytes, S_IFREG, 0600);
    return written;
}

} // namespace tenrod
