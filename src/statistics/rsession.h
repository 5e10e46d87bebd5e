// The R session of the statistics console, without widgets: where the interpreter
// is, how it is started, and the commands that set it up and drive it.
#pragma once

#include "language/language.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tenrod {

class ProcessRunner;

enum class RSendMode
{
    Raw,
    Hidden,
    Shown
};

struct RCommand
{
    RSendMode mode = RSendMode::Raw;
    QString text;
    bool operator==(const RCommand&) const = default;
};

// What the set-up needs to know; taken from the application by defaultSetupInputs.
struct RSetupInputs
{
    QString workingFolder;                 // the interpreter's working folder (".../Output")
    QString libraryFolder1;                // the application's "R" library folder
    QString libraryFolder2;                // the application's "Lib R" library folder
    Language language = Language::English; // interface language
    std::optional<QString> databasePath;   // the open database file, if any
};

// The login of a server database, for the programs R starts to connect as the user
// that opened it.
struct RServerLogin
{
    QString host; // a name, an address or a socket folder ("localhost" when none)
    QString port;
    QString database;
    QString user;
    QString password;
    bool operator==(const RServerLogin&) const = default;
};

// The login's line of a libpq pass file, "host:port:database:user:password", with ':'
// and '\' escaped. R receives the password this way, in the session's private folder
// (PGPASSFILE), never in its environment, where any command of the user could print it.
QString passFileLine(const RServerLogin& login);
// The name of the pass file in the session's private folder.
inline constexpr char PassFileName[] = "pgpass";

// `externals/r/bin/R` under `rootFolder` when it exists, else R found on the PATH;
// empty when there is neither.
QString interpreterPath(const QString& rootFolder);
QString interpreterPath(); // under RootFolder()
// Interactive, without line editing, workspace or site environment files.
QStringList interpreterArguments();
// WorkingFolder() followed by "Output" (not created here).
QString interpreterWorkingFolder();
// ApplicationFolder() followed by "R", and by "Lib R".
QStringList interpreterLibraryFolders();
RSetupInputs defaultSetupInputs(Language language, std::optional<QString> databasePath);

// Prepares the runner to start the interpreter: command line, working folder, a UTF-8
// character set, the variable TENROD_EXECUTABLE (the application itself, which the
// package calls to read the database) and the session's private folder in
// TENROD_WORK_FOLDER, where the package's connect() exports the tables: the
// application removes it when R ends or is stopped, whatever R was doing.
void configureInterpreter(ProcessRunner& runner, const QString& interpreter,
                          const QString& workingFolder);

// The body of an R string literal for `value` between `quote` characters: backslashes,
// the quote and control characters escaped, so no path can end the literal early.
QString rStringBody(const QString& value, QChar quote = u'"');

// The set-up after start, in order: working folder, library folders and package
// (hidden), language (raw), then, only with an open database, connect and the report
// set-up (hidden).
QList<RCommand> setupCommands(const RSetupInputs& inputs);
RCommand reportCommand();                    // shown report()
RCommand sourceCommand(const QString& file); // shown source('P')
RCommand helpCommand();                      // raw help.start()

// Sends a command the way it says; false when the runner dropped it.
bool sendCommand(ProcessRunner& runner, const RCommand& command);

} // namespace tenrod
