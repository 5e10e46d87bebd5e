// The interpreter process runner.
#include "statistics/processrunner.h"

#include "app/ownfiles.h"
#include "database/archiver.h"
#include "statistics/pseudoterminal.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tenrod {

const QString ProcessRunner::OutputMarker = QStringLiteral("\u00a4\u00a4");

// What the threads share with the main thread. Lives from run() until the runner has
// stopped both threads, so the threads never outlive it.
struct ProcessRunner::Shared
{
    pid_t pid = -1;
    int master = -1;
    int pidfd = -1;     // readable when the process ends (-1: polled instead)
    int stopEvent = -1; // asks both threads to stop
    int dataEvent = -1; // input is waiting to be written

    std::mutex outputLock; // guards queue
    OutputQueue queue;
    std::atomic<bool> notifyPending{false};

    std::mutex inputLock; // guards pending
    QByteArray pending;   // input not yet written to the terminal

    quint64 generation = 0; // which run() this is: late notices of an earlier run are ignored
    std::atomic<bool> reaped{false};
    std::atomic<int> waitStatus{0};

    std::thread reader;
    std::thread writer;

    ~Shared()
    {
        for (int fd : {master, pidfd, stopEvent, dataEvent})
            if (fd >= 0)
                ::close(fd);
    }
};

namespace {

void signalEvent(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clearEvent(int fd)
{
    uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool endsWithPrompt(const QString& text)
{
    return text.endsWith(QLatin1String("> ")) || text.endsWith(QLatin1String("+ "));
}

} // namespace

// Reads the terminal in blocks and queues them; the main thread is told through a
// posted call, at most one outstanding at a time.
void ProcessRunner::readerLoop(ProcessRunner* owner, Shared* s)
{
    // Output matters less than the interpreter's own work and the user interface.
    const id_t self = id_t(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, self, nice + 1);

    char block[ProcessRunner::PieceSize];
    for (;;) {
        pollfd fds[2] = {{s->stopEvent, POLLIN, 0}, {s->master, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            return; // stopped by the runner: it no longer waits for the end
        const ssize_t n = ::read(s->master, block, sizeof block);
        if (n > 0) {
            {
                std::lock_guard lock(s->outputLock);
                s->queue.append(block, n);
            }
            if (!s->notifyPending.exchange(true))
                QMetaObject::invokeMethod(owner, &ProcessRunner::drainOutput, Qt::QueuedConnection);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break; // end of output: EIO once the last holder of the terminal closed it
    }
    QMetaObject::invokeMethod(
        owner, [owner, g = s->generation] { owner->readerFinished(g); }, Qt::QueuedConnection);
}

// Writes pending input to the terminal and watches for the end of the process.
void ProcessRunner::writerLoop(ProcessRunner* owner, Shared* s)
{
    for (;;) {
        bool haveInput;
        {
            std::lock_guard lock(s->inputLock);
            haveInput = !s->pending.isEmpty();
        }
        pollfd fds[4] = {{s->stopEvent, POLLIN, 0},
                         {s->dataEvent, POLLIN, 0},
                         {haveInput ? s->master : -1, POLLOUT, 0}, // else its hang-up would spin
                         {s->pidfd, POLLIN, 0}};
        const nfds_t count = s->pidfd >= 0 ? 4 : 3;
        // Without a process descriptor the end of the process is polled for.
        if (::poll(fds, count, s->pidfd >= 0 ? -1 : 100) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents)
            clearEvent(s->dataEvent);
        if (fds[2].revents & POLLOUT) {
            QByteArray chunk;
            {
                std::lock_guard lock(s->inputLock);
                chunk = s->pending;
            }
            const ssize_t n = ::write(s->master, chunk.constData(), size_t(chunk.size()));
            if (n > 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // Written, or the terminal is gone and the input with it.
                std::lock_guard lock(s->inputLock);
                s->pending.remove(0, n > 0 ? qsizetype(n) : chunk.size());
            }
        }
        if (s->pidfd < 0 || fds[3].revents) {
            int status = 0;
            const pid_t r = ::waitpid(s->pid, &status, s->pidfd >= 0 ? 0 : WNOHANG);
            if (r == s->pid || (r < 0 && errno == ECHILD)) {
                s->waitStatus = status;
                s->reaped = true;
                QMetaObject::invokeMethod(
                    owner, [owner, g = s->generation] { owner->processExited(g); },
                    Qt::QueuedConnection);
                return;
            }
        }
    }
}

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushInterval);
    m_flushTimer.setTimerType(Qt::PreciseTimer); // never before the interval is over
    connect(&m_flushTimer, &QTimer::timeout, this, &ProcessRunner::flushBuffer);
    m_endTimer.setSingleShot(true);
    m_endTimer.setInterval(1000);
    connect(&m_endTimer, &QTimer::timeout, this, &ProcessRunner::finish);
}

ProcessRunner::~ProcessRunner()
{
    if (!m_shared)
        return;
    stopThreads();
    const pid_t pid = m_shared->pid;
    const bool reaped = m_shared->reaped;
    m_shared.reset(); // closes the terminal
    if (!reaped)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    m_privateFolder.reset();
}

void ProcessRunner::setCommandLine(const QString& program, const QStringList& arguments)
{
    m_program = program;
    m_arguments = arguments;
}

void ProcessRunner::setEnvironmentValue(const QString& name, const QString& value)
{
    removeEnvironmentValue(name);
    m_environmentValues.append(name + u'=' + value);
}

void ProcessRunner::removeEnvironmentValue(const QString& name)
{
    const QString prefix = name + u'=';
    m_environmentValues.removeIf([&](const QString& e) { return e.startsWith(prefix); });
    m_unsetVariables.removeAll(name);
}

void ProcessRunner::unsetEnvironmentValue(const QString& name)
{
    removeEnvironmentValue(name);
    m_unsetVariables.append(name);
}

void ProcessRunner::setPrivateFile(const QString& variable, const QString& fileName,
                                   const QByteArray& content)
{
    m_privateFiles.removeIf([&](const PrivateFile& f) { return f.variable == variable; });
    if (!content.isEmpty())
        m_privateFiles.append({variable, fileName, content});
}

QString ProcessRunner::privateFolder() const
{
    return m_privateFolder ? m_privateFolder->path() : QString();
}

qint64 ProcessRunner::processId() const
{
    return m_shared ? qint64(m_shared->pid) : -1;
}

bool ProcessRunner::run()
{
    if (m_running) {
        m_error = QStringLiteral("The process is already running");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : std::as_const(m_unsetVariables))
        environment.remove(name);
    for (const QString& e : std::as_const(m_environmentValues)) {
        const qsizetype eq = e.indexOf(u'=');
        environment.insert(e.left(eq), e.mid(eq + 1));
    }
    m_error.clear();
    std::unique_ptr<PrivateFolder> folder;
    if (!m_privateFolderVariable.isEmpty() || !m_privateFiles.isEmpty()) {
        try {
            folder = std::make_unique<PrivateFolder>(QDir::tempPath());
        } catch (const Error& e) {
            m_error = e.message();
            return false;
        }
        if (!m_privateFolderVariable.isEmpty())
            environment.insert(m_privateFolderVariable, folder->path());
        for (const PrivateFile& f : std::as_const(m_privateFiles)) {
            const QString path = folder->filePath(f.fileName);
            // Whole or not at all: the child never reads half a file.
            const bool written = writeOwnFile(path, [&] {
                QSaveFile file(path);
                return file.open(QIODevice::WriteOnly) &&
                       file.write(f.content) == f.content.size() && file.commit();
            });
            if (!written) {
                m_error = QStringLiteral("Cannot write %1").arg(path);
                return false;
            }
            environment.insert(f.variable, path);
        }
    }
    const PtyChild child = startUnderPseudoTerminal(m_program, m_arguments, m_workingFolder,
                                                    environment.toStringList(), &m_error);
    if (child.pid < 0)
        return false;
    m_privateFolder = std::move(folder);

    m_shared = std::make_unique<Shared>();
    Shared* s = m_shared.get();
    s->pid = child.pid;
    s->generation = ++m_runs;
    s->master = child.master;
    ::fcntl(s->master, F_SETFL, ::fcntl(s->master, F_GETFL) | O_NONBLOCK);
    s->pidfd = openPidFd(child.pid);
    s->stopEvent = ::eventfd(0, EFD_CLOEXEC);
    s->dataEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->stopEvent < 0 || s->dataEvent < 0) { // the threads could never be stopped
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::kill(-s->pid, SIGKILL);
        ::waitpid(s->pid, nullptr, 0);
        m_shared.reset();
        m_privateFolder.reset();
        return false;
    }

    m_decoder.resetState();
    m_buffer.clear();
    m_promptSeen = true;
    m_firstChunk = true;
    m_exited = false;
    m_readerDone = false;
    m_terminatedByUs = false;
    m_running = true;

    s->reader = std::thread(readerLoop, this, s);
    s->writer = std::thread(writerLoop, this, s);
    return true;
}

void ProcessRunner::terminate()
{
    if (!m_running || m_exited || m_shared->reaped)
        return;
    m_terminatedByUs = true;
    // The process leads its own group: helpers it started go with it.
    ::kill(-m_shared->pid, SIGKILL);
    ::kill(m_shared->pid, SIGKILL);
}

bool ProcessRunner::queueInput(const QByteArray& bytes)
{
    if (!m_running || m_exited)
        return false;
    {
        std::lock_guard lock(m_shared->inputLock);
        if (m_shared->pending.size() + bytes.size() > InputBufferSize)
            return false;
        m_shared->pending.append(bytes);
    }
    signalEvent(m_shared->dataEvent);
    return true;
}

bool ProcessRunner::write(const QString& command)
{
    // A line feed alone: the terminal would turn a carriage return into a second line.
    return queueInput(command.toUtf8() + '\n');
}

bool ProcessRunner::SendHidden(const QString& command)
{
    return write(hiddenText(command));
}

bool ProcessRunner::SendShown(const QString& command)
{
    return write(shownText(command));
}

QString ProcessRunner::hiddenText(const QString& command)
{
    return QStringLiteral("cat(\"%1\");").arg(OutputMarker) + command;
}

QString ProcessRunner::shownText(const QString& command)
{
    // Backslashes are escaped as well as quotes, so that a command holding "\"" or
    // "\n" is shown as typed and does not break the line it travels on.
    QString escaped = command;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return QStringLiteral("cat(\"\\n> %1\\n\");").arg(escaped) + command;
}

QString ProcessRunner::removeOutputMarkers(const QString& text)
{
    QString result = text;
    result.remove(QLatin1String("> ") + OutputMarker);
    const QString alone = u'\n' + OutputMarker;
    if (result == alone + QLatin1String("> ") || result == alone + QLatin1String("+ "))
        return QString();
    result.remove(OutputMarker);
    return result;
}

void ProcessRunner::drainOutput()
{
    if (!m_shared)
        return;
    m_shared->notifyPending = false; // data queued from now on is notified again
    for (;;) {
        QByteArray piece;
        {
            std::lock_guard lock(m_shared->outputLock);
            piece = m_shared->queue.take(PieceSize);
        }
        if (piece.isEmpty())
            return;
        processPiece(piece);
    }
}

void ProcessRunner::processPiece(const QByteArray& piece)
{
    const QString text = m_decoder(piece); // keeps a character split between pieces
    if (text.isEmpty())
        return;
    m_flushTimer.stop();
    if (m_promptSeen) {
        // A new answer. The line break stands for the Enter that sent the command,
        // which the terminal does not echo; the first words of the interpreter have
        // no command before them.
        m_buffer = m_firstChunk ? text : u'\n' + text;
    } else {
        m_buffer += text;
    }
    m_firstChunk = false;
    // The whole answer so far is tested, so a prompt split between two pieces counts.
    m_promptSeen = endsWithPrompt(m_buffer);
    if (m_promptSeen) {
        const QString chunk = m_buffer;
        m_buffer.clear();
        emit rawOutput(chunk, true);
    } else {
        m_flushTimer.start();
    }
}

void ProcessRunner::flushBuffer()
{
    m_flushTimer.stop();
    if (m_buffer.isEmpty())
        return;
    const QString chunk = m_buffer;
    m_buffer.clear(); // what follows continues this output: no line break before it
    emit rawOutput(chunk, false);
}

void ProcessRunner::processExited(quint64 generation)
{
    if (!m_shared || m_shared->generation != generation)
        return;
    m_exited = true;
    if (m_readerDone)
        finish();
    else
        m_endTimer.start(); // a helper of the process may still hold the terminal
}

void ProcessRunner::readerFinished(quint64 generation)
{
    if (!m_shared || m_shared->generation != generation)
        return;
    m_readerDone = true;
    if (m_exited)
        finish();
}

void ProcessRunner::stopThreads()
{
    signalEvent(m_shared->stopEvent);
    if (m_shared->reader.joinable())
        m_shared->reader.join();
    if (m_shared->writer.joinable())
        m_shared->writer.join();
}

void ProcessRunner::finish()
{
    if (!m_shared)
        return;
    m_endTimer.stop();
    stopThreads();
    drainOutput();
    flushBuffer();
    const int status = m_shared->waitStatus;
    const bool reaped = m_shared->reaped;
    const pid_t pid = m_shared->pid;
    m_shared.reset();
    if (!reaped)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    // The child has ended (and with terminate() what it started): what it wrote goes.
    m_privateFolder.reset();
    m_running = false;
    int exitCode = 0;
    if (!m_terminatedByUs) {
        if (WIFEXITED(status))
            exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exitCode = 128 + WTERMSIG(status);
    }
    emit terminated(exitCode);
}

} // namespace tenrod
