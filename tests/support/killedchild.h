// For the tests of what a killed process leaves: a forked child killed with SIGKILL,
// waiting for a file it makes, and looking for what stays on disk.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tenrod::test {

// A forked child running `work`, which is not meant to return; killed with SIGKILL by
// kill() or when the object goes.
class KilledChild
{
public:
    explicit KilledChild(const std::function<void()>& work)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            try {
                work();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(4);
        }
    }
    ~KilledChild() { kill(); }
    KilledChild(const KilledChild&) = delete;
    KilledChild& operator=(const KilledChild&) = delete;

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Waits for `file` to appear while the child runs.
    bool waitForFile(const QString& file, int ms = 120000) const
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (QFileInfo::exists(file))
                return true;
            if (!running())
                return false;
            QThread::msleep(20);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

// A child process modifier that makes writes fail past `bytes` in every file, as on a
// full disk (and in the programs the child starts, which inherit the limit).
inline std::function<void()> fullDiskAfter(qint64 bytes)
{
    return [limit = rlim_t(bytes)] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
    };
}

// Every file under `root` (hidden ones included) whose first bytes are `header`.
inline QStringList filesStartingWith(const QString& root, const QByteArray& header)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.read(header.size()) == header)
            out << path;
    }
    return out;
}

// Every file under `root` that holds an unencrypted database.
inline QStringList plainDatabasesUnder(const QString& root)
{
    return filesStartingWith(root, QByteArray("SQLite format 3\0", 16));
}

// The names in `folder`, hidden ones included.
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A shell script at `path`, executable.
inline QString writeShellScript(const QString& path, const QString& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// Stand-ins for 7zz that stop in the middle of a backup (command "a": the plain copy is
// in its private folder) or of a restore (command "e": once the real 7zz has extracted
// it), make `ready` and sleep; other commands are the real 7zz's.
inline QString writeStoppingArchiver(const QString& path, const QString& ready, bool restore)
{
    return writeShellScript(
        path, restore
                  ? QStringLiteral("[ \"$1\" = e ] || exec 7zz \"$@\"\n7zz \"$@\" || exit 1\n"
                                   ": > '%1'\nexec sleep 300")
                        .arg(ready)
                  : QStringLiteral("[ \"$1\" = a ] || exec 7zz \"$@\"\n: > '%1'\nexec sleep 300")
                        .arg(ready));
}

} // namespace tenrod::test
