// The interpreter process runner: a child process under a pseudo-terminal, a reader
// thread and a writer thread, and the main-thread logic that cuts the output into
// chunks ending at the interpreter's prompt.
//
//   reader thread ── blocks of <= 1024 bytes ──> output queue (lock) ──┐ posted
//                                                                      v notification
//   main thread: pieces of <= 1024 bytes -> buffer -> rawOutput at a prompt "> "/"+ ",
//                or after 500 ms without one (flush timer)
//   main thread: write / SendHidden / SendShown -> input buffer (lock, 1024 bytes)
//   writer thread: data-to-write event -> terminal; process end -> posted notification
//
// Each runner has its own output buffer and decoder, so two consoles never mix output.
#pragma once

#include "statistics/outputqueue.h"

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace tenrod {

class PrivateFolder;

class ProcessRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype InputBufferSize = 1024;
    static constexpr qsizetype PieceSize = 1024; // read blocks and main-thread pieces
    static constexpr int FlushInterval = 500;    // ms without a prompt before output shows
    static const QString OutputMarker;           // "¤¤", printed by hidden commands

    explicit ProcessRunner(QObject* parent = nullptr);
    // Stops the threads and closes the terminal; the process itself is not killed
    // (losing its terminal usually ends it) and is reaped when it ends.
    ~ProcessRunner() override;

    // The program (a path, or a name looked up on the PATH) and its arguments.
    void setCommandLine(const QString& program, const QStringList& arguments);
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    // Working folder of the child; the application's own when empty.
    void setWorkingFolder(const QString& folder) { m_workingFolder = folder; }
    // Adds or replaces a variable of the child's environment (the application's
    // environment otherwise).
    void setEnvironmentValue(const QString& name, const QString& value);
    // Takes back what setEnvironmentValue(name) added.
    void removeEnvironmentValue(const QString& name);
    // Keeps the variable out of the child's environment even when the application has it
    // (setEnvironmentValue(name) gives it back).
    void unsetEnvironmentValue(const QString& name);
    // Gives each run a private folder (mode 0700, in the temporary folder) named to the
    // child in the variable `name`; it is removed with everything in it when the child
    // ends or is terminated, or when the runner goes, and by the next start of the
    // program if the application itself is killed. Empty: no folder.
    void setPrivateFolderVariable(const QString& name) { m_privateFolderVariable = name; }
    // A file written whole into each run's private folder before the child starts (mode
    // 0600, named `fileName`) and named to the child in the variable `variable`; it goes
    // with the folder. Empty content: no such file from the next run on. A file that
    // cannot be written fails run().
    void setPrivateFile(const QString& variable, const QString& fileName,
                        const QByteArray& content);
    // The current run's private folder; empty when there is none.
    QString privateFolder() const;

    // Starts the process; false (see errorString) when it cannot be started.
    bool run();
    QString errorString() const { return m_error; }
    // From a successful run until the terminated signal.
    bool isRunning() const { return m_running; }
    qint64 processId() const;
    // Ends the process (and what it started) at once; terminated reports 0.
    void terminate();

    // The three ways of sending a command; each adds the line break. A command is
    // queued only when it fits, with its line break, into the input buffer together
    // with what is still pending; otherwise it is dropped and the result is false.
    bool write(const QString& command);      // raw: the command itself
    bool SendHidden(const QString& command); // prints the output marker first
    bool SendShown(const QString& command);  // prints "> " and the command first

    // True when the last output piece ended with a prompt.
    bool promptSeen() const { return m_promptSeen; }

    // The texts written for hidden and shown commands (without the line break).
    static QString hiddenText(const QString& command);
    static QString shownText(const QString& command);
    // What the console shows of a chunk: every "> ¤¤" removed, then every "¤¤"; a
    // chunk that is only the line break, the marker and the prompt (a hidden command
    // that printed nothing) shows nothing, since the prompt is already there.
    static QString removeOutputMarkers(const QString& text);

signals:
    // A chunk of output. `promptSeen` is true when it ends with a prompt; otherwise it
    // is output shown after the flush interval and more follows.
    void rawOutput(const QString& text, bool promptSeen);
    // The process ended and the runner stopped; `exitCode` is 0 after terminate().
    void terminated(int exitCode);

private:
    struct Shared;
    static void readerLoop(ProcessRunner* owner, Shared* s);
    static void writerLoop(ProcessRunner* owner, Shared* s);

    void drainOutput();
    void processPiece(const QByteArray& piece);
    void flushBuffer();
    void processExited(quint64 generation);
    void readerFinished(quint64 generation);
    void finish();
    void stopThreads();
    bool queueInput(const QByteArray& bytes);

    QString m_program;
    QStringList m_arguments;
    QString m_workingFolder;
    QStringList m_environmentValues; // "NAME=value"
    QStringList m_unsetVariables;
    QString m_privateFolderVariable;
    struct PrivateFile
    {
        QString variable, fileName;
        QByteArray content;
    };
    QList<PrivateFile> m_privateFiles;
    std::unique_ptr<PrivateFolder> m_privateFolder; // from run() until the end is reported
    QString m_error;

    std::unique_ptr<Shared> m_shared;
    quint64 m_runs = 0;
    bool m_running = false;
    bool m_exited = false;     // the writer saw the process end
    bool m_readerDone = false; // the reader saw the end of the output
    bool m_terminatedByUs = false;

    // Main-thread output state.
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_buffer;
    bool m_promptSeen = true;
    bool m_firstChunk = true; // no line break before the interpreter's first words
    QTimer m_flushTimer;
    QTimer m_endTimer; // bounds the wait for the last output after the process ended
};

} // namespace tenrod
