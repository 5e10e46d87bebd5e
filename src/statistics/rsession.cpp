// The R session of the statistics console: interpreter, arguments and commands.
#include "statistics/rsession.h"

#include "app/paths.h"
#include "statistics/processrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tenrod {

QString interpreterPath(const QString& rootFolder)
{
    // The bundled interpreter under the root folder is preferred; R on the PATH is used only when
    // that file is missing.
    const QString bundled = QDir(rootFolder).filePath(QStringLiteral("externals/r/bin/R"));
    if (QFileInfo(bundled).isFile())
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("R"));
}

QString interpreterPath()
{
    return interpreterPath(RootFolder());
}

QStringList interpreterArguments()
{
    // R on Linux has no "--ess"; under a terminal it is interactive by itself.
    return {QStringLiteral("--no-readline"), QStringLiteral("--no-restore"),
            QStringLiteral("--no-environ"), QStringLiteral("--no-save")};
}

QString interpreterWorkingFolder()
{
    // The folder is only named here; nothing checks or creates it.
    return QDir(WorkingFolder()).filePath(QStringLiteral("Output"));
}

QStringList interpreterLibraryFolders()
{
    const QDir app(ApplicationFolder());
    // The order matters: defaultSetupInputs takes index 0 as the "R" folder and index 1 as "Lib
    // R".
    return {app.filePath(QStringLiteral("R")), app.filePath(QStringLiteral("Lib R"))};
}

RSetupInputs defaultSetupInputs(Language language, std::optional<QString> databasePath)
{
    const QStringList libraries = interpreterLibraryFolders();
    return {interpreterWorkingFolder(), libraries[0], libraries[1], language,
            std::move(databasePath)};
}

void configureInterpreter(ProcessRunner& runner, const QString& interpreter,
                          const QString& workingFolder)
{
    runner.setCommandLine(interpreter, interpreterArguments());
    runner.setWorkingFolder(workingFolder);
    // The child gets the application's own executable path, so the package can call back into it.
    runner.setEnvironmentValue(QStringLiteral("TENROD_EXECUTABLE"),
                               QCoreApplication::applicationFilePath());
    runner.setPrivateFolderVariable(QStringLiteral("TENROD_WORK_FOLDER"));
    // The output marker and the French texts travel as UTF-8 both ways.
    const QString ctype = qEnvironmentVariable(
        "LC_ALL", qEnvironmentVariable("LC_CTYPE", qEnvironmentVariable("LANG")));
    // The locale is the first set variable among LC_ALL, LC_CTYPE and LANG. If it names neither
    // "UTF-8" nor "utf8", LC_ALL=C.UTF-8 overrides it. For example, LANG=fr_FR.ISO-8859-1 gets the
    // override, while LANG=en_US.utf8 is left alone.
    if (!ctype.contains(QLatin1String("UTF-8"), Qt::CaseInsensitive) &&
        !ctype.contains(QLatin1String("utf8"), Qt::CaseInsensitive)) {
        runner.setEnvironmentValue(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }
    // TERM=dumb is always set, overriding any inherited TERM.
    runner.setEnvironmentValue(QStringLiteral("TERM"), QStringLiteral("dumb"));
}

QString passFileLine(const RServerLogin& login)
{
    // Backslashes are doubled before colons are escaped, so the backslash added for ':' is not
    // doubled again. For example, a:b\c becomes a\:b\\c.
    const auto field = [](QString text) {
        return text.replace(u'\\', QLatin1String("\\\\")).replace(u':', QLatin1String("\\:"));
    };
    // An empty host becomes localhost and an empty port becomes 5432. Database, user and password
    // are used as given, joined by ':' and ended by a line break.
    return QStringList{field(login.host.isEmpty() ? QStringLiteral("localhost") : login.host),
                       field(login.port.isEmpty() ? QStringLiteral("5432") : login.port),
                       field(login.database), field(login.user), field(login.password)}
               .join(u':') +
           u'\n';
}

QString rStringBody(const QString& value, QChar quote)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        // For example, C:\a"b becomes C:\\a\"b with the default quote. A quote of the other kind
        // passes through unchanged.
        if (c == u'\\' || c == quote) {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QList<RCommand> setupCommands(const RSetupInputs& in)
{
    // The commands run in list order: the working folder and library paths are set before
    // library(tenrod) loads the package, and useLanguage comes after it. English maps to "us" and
    // every other language to "fr".
    QList<RCommand> commands{
        {RSendMode::Hidden, QStringLiteral("setwd(\"%1\")").arg(rStringBody(in.workingFolder))},
        {RSendMode::Hidden,
         QStringLiteral(".libPaths(c(\"%1\",\"%2\"))")
             .arg(rStringBody(in.libraryFolder1), rStringBody(in.libraryFolder2))},
        {RSendMode::Hidden, QStringLiteral("suppressPackageStartupMessages(library(tenrod))")},
        {RSendMode::Raw,
         QStringLiteral("useLanguage(\"%1\")")
             .arg(in.language == Language::English ? QLatin1String("us") : QLatin1String("fr"))},
    };
    // connect and init.report are added only when a database path is given; the path is escaped
    // like the folders above.
    if (in.databasePath) {
        commands.append({RSendMode::Hidden,
                         QStringLiteral("connect(\"%1\")").arg(rStringBody(*in.databasePath))});
        commands.append({RSendMode::Hidden, QStringLiteral("init.report()")});
    }
    return commands;
}

RCommand reportCommand()
{
    return {RSendMode::Shown, QStringLiteral("report()")};
}

RCommand sourceCommand(const QString& file)
{
    // The file name goes between single quotes, so rStringBody escapes ' rather than ". For
    // example, O'Neil.R becomes O\'Neil.R.
    return {RSendMode::Shown, QStringLiteral("source('%1')").arg(rStringBody(file, u'\''))};
}

RCommand helpCommand()
{
    return {RSendMode::Raw, QStringLiteral("help.start()")};
}

bool sendCommand(ProcessRunner& runner, const RCommand& command)
{
    switch (command.mode) {
    case RSendMode::Raw:
        return runner.write(command.text);
    case RSendMode::Hidden:
        return runner.SendHidden(command.text);
    case RSendMode::Shown:
        return runner.SendShown(command.text);
    }
    // Reached only with a mode outside the three enumerators. The result is false, as for a
    // dropped command.
    return false;
}

} // namespace tenrod
