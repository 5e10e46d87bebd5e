// Pseudo-terminal start of a child process: posix_openpt, fork and exec.
#include "statistics/pseudoterminal.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tenrod {

namespace {

// Owns NUL-terminated copies of strings and the pointer array execve wants, all made
// before fork: the child may only call async-signal-safe functions.
class CStringArray
{
public:
    // Every item is copied into m_storage before any pointer is taken, so no later push_back can
    // move the strings the pointers refer to. The final nullptr ends the array, as execve expects.
    explicit CStringArray(const QStringList& items)
    {
        for (const QString& s : items)
            m_storage.push_back(s.toStdString());
        for (std::string& s : m_storage)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
    }
    char* const* data() { return m_pointers.data(); }

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

// A name containing '/' is used as a path, and only if it names a file; a relative path is
// resolved against the parent's working folder. Any other name is looked up on the PATH. An empty
// result means not found.
QString resolveProgram(const QString& program)
{
    if (program.contains(u'/'))
        return QFileInfo(program).isFile() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

// Writes again after a short write or an EINTR. It stops without a word on any other error or a
// zero return, since the child has no further way to report.
void writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

// In the child, between fork and exec. Reports a failure's errno through `report`.
[[noreturn]] void execChild(const char* slaveName, const char* folder, const char* path,
                            char* const* argv, char* const* envp, int report)
{
    // setsid leaves the child a session leader with no controlling terminal. That lets the slave,
    // opened next, become its controlling terminal through TIOCSCTTY.
    setsid();
    const int slave = ::open(slaveName, O_RDWR);
    if (slave < 0) {
        const int e = errno;
        writeAll(report, &e, sizeof e);
        _exit(127);
    }
    ::ioctl(slave, TIOCSCTTY, 0);
    termios mode;
    if (::tcgetattr(slave, &mode) == 0) {
        // With the echo flags off, what the console writes never comes back as output. With OPOST
        // off, "\n" is not turned into "\r\n".
        mode.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        mode.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(slave, TCSANOW, &mode);
    }
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    // After dup2 the terminal is reached through descriptors 0 to 2, so the extra descriptor is
    // closed unless it already is one of them.
    if (slave > STDERR_FILENO)
        ::close(slave);
    // An empty folder leaves the child in the parent's working folder.
    if (folder[0] != '\0' && ::chdir(folder) != 0) {
        const int e = errno;
        writeAll(report, &e, sizeof e);
        _exit(127);
    }
    ::execve(path, argv, envp);
    // execve returns only on failure, so its errno goes to the parent and the child exits with
    // 127.
    const int e = errno;
    writeAll(report, &e, sizeof e);
    _exit(127);
}

} // namespace

PtyChild startUnderPseudoTerminal(const QString& program, const QStringList& arguments,
                                  const QString& workingFolder, const QStringList& environment,
                                  QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return PtyChild{};
    };
    const QString path = resolveProgram(program);
    if (path.isEmpty())
        return fail(QStringLiteral("%1: program not found").arg(program));

    // O_CLOEXEC keeps the master out of the executed program. O_NOCTTY stops it from becoming the
    // parent's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    char slaveName[256];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        const int e = errno;
        ::close(master);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }

    // Tells the parent whether exec worked: closed by exec (close-on-exec), or
    // carrying the child's errno when it did not.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(master);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }

    // Every string and array is built before fork, so the child between fork and exec only calls
    // open, ioctl, dup2, chdir, execve, write and _exit.
    const std::string pathBytes = path.toStdString();
    const std::string folderBytes = workingFolder.toStdString();
    CStringArray argv(QStringList{program} + arguments);
    CStringArray envp(environment);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::close(report[0]);
        execChild(slaveName, folderBytes.c_str(), pathBytes.c_str(), argv.data(), envp.data(),
                  report[1]);
    }
    ::close(report[1]);
    // The child was never created, so only the parent's descriptors remain to close.
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(master);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }

    // The parent closed its write end just before this, so read sees the end of the pipe once the
    // child's copy closes. A successful exec closes it (close-on-exec) and read returns 0. A
    // failure writes the child's errno first, so n > 0.
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // The failed child has already exited with 127. waitpid reaps it before the terminal is
    // closed.
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        ::close(master);
        return fail(QStringLiteral("%1: %2").arg(
            program, QString::fromLocal8Bit(std::strerror(childError))));
    }
    return PtyChild{pid, master};
}

} // namespace tenrod
