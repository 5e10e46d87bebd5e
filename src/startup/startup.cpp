// runApplication: creation order, switches, shutdown in reverse order.
#include "startup/startup.h"

#include "app/commandline.h"
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/serveraddress.h"
#include "app/versioninfo.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/databasetools.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "database/database.h"
#include "database/leftovers.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "reports/indicatoroutput.h"
#include "startup/application.h"
#include "ui/qtdialogservice.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace tenrod {

// The silent switch is applied before the batch run, so the open it performs already sees it. The
// language switches come after the batch run whatever their order on the command line.
bool applyStartupSwitches(const QStringList& arguments)
{
    if (HasSwitch(QStringLiteral("S"), arguments))
        ShowUpgradeDialogs = false;
    const bool ok = runBatchOperation(arguments);
    // Without a language module, FR and US are ignored.
    if (DmTranslateRoot) {
        LanguageDispatcher* dispatcher = DmTranslateRoot->LangDispatcher();
        if (HasSwitch(QStringLiteral("FR"), arguments)) {
            dispatcher->setActiveLanguage(Language::English);
            dispatcher->setActiveLanguage(Language::French);
        }
        if (HasSwitch(QStringLiteral("US"), arguments)) {
            dispatcher->setActiveLanguage(Language::French);
            dispatcher->setActiveLanguage(Language::English);
        }
    }
    return ok;
}

// Returns true when there is nothing to do: no data module or no D: switch. OpenPath's outcome is
// read back through Connected().
bool runBatchOperation(const QStringList& arguments)
{
    if (!DmData || !HasSwitch(QStringLiteral("D:"), arguments))
        return true;
    const QString path = SwitchValue(QStringLiteral("D:"), arguments);
    // Messages about the database show the address with its password taken out. The raw path is
    // used for the file operations and the local-file message.
    const QString shown = addressWithoutPassword(path);
    Database* db = DmData->DAODatabase();
    if (HasSwitch(QStringLiteral("N"), arguments)) {
        // A server database is never dropped here: it must be there and empty.
        if (!isServerAddress(path) && QFileInfo::exists(path) && !QFile::remove(path)) {
            std::fprintf(stderr, "tenrod: cannot replace %s\n", qPrintable(path));
            return false;
        }
        // Reports nothing itself; a failure leaves no file behind.
        if (!db->CreateDatabaseFile(path)) {
            std::fprintf(stderr, "tenrod: the database %s could not be created\n",
                         qPrintable(shown));
            return false;
        }
        return true;
    }
    db->OpenPath(path);
    // Refused, damaged, not upgraded: the reason has been written before.
    if (!db->Connected()) {
        std::fprintf(stderr, "tenrod: the database %s could not be opened\n", qPrintable(shown));
        return false;
    }
    return true;
}

// Printed after every usage error and at the top of the --help text.
static const char* const kUsage =
    "usage: tenrod [-FR | -US] [-S] [-D:DATABASE [-N]]\n"
    "       tenrod --backup [--force] DATABASE ARCHIVE\n"
    "       tenrod --restore ARCHIVE DATABASE\n"
    "       tenrod --export-csv DATABASE FOLDER\n"
    "       tenrod --describe DATABASE\n"
    "       tenrod --check DATABASE\n"
    "       tenrod --copy SOURCE DESTINATION\n"
    "       tenrod --indicators DATABASE --from YYYY-MM-DD --to YYYY-MM-DD\n"
    "              [--format csv|json|dhis2] [--mapping FILE]\n"
    "       tenrod --help | --version\n";

// Printed after kUsage, only for --help.
static const char* const kHelp =
    "\n"
    "Without -D: the main window starts. Switches begin with \"-\" or \"/\" and may be\n"
    "written in any case.\n"
    "\n"
    "  -D:DATABASE    open DATABASE (an older file is upgraded after a question, a\n"
    "                 plain one encrypted after a question) and end, without a window;\n"
    "                 DATABASE may be a server database postgresql://user@host:port/name\n"
    "  -N             with -D:, create a new empty DATABASE, replacing a file of that name;\n"
    "                 an empty server database receives the new database instead\n"
    "  -S             silent: upgrade an older file or encrypt a plain one without asking\n"
    "  -FR            French interface, kept for the next starts\n"
    "  -US            English interface, kept for the next starts (wins over -FR)\n"
    "  --backup [--force] DATABASE ARCHIVE\n"
    "                 archive DATABASE into ARCHIVE (7z, encrypted, in volumes as the\n"
    "                 settings of the backup command say); needs 7zz on the PATH. An\n"
    "                 older archive of that name is replaced only with --force; a\n"
    "                 database or any other file never is\n"
    "  --restore ARCHIVE DATABASE\n"
    "                 put the database of ARCHIVE (or of its first volume, .001) in\n"
    "                 place of DATABASE; refused while DATABASE is open elsewhere, when\n"
    "                 DATABASE is another kind of file, and when ARCHIVE holds anything\n"
    "                 but one database file\n"
    "  --check DATABASE\n"
    "                 check every page and index of DATABASE and say in one line\n"
    "                 whether it is sound\n"
    "  --export-csv DATABASE FOLDER\n"
    "                 write every table of DATABASE as FOLDER/<table>.csv\n"
    "  --copy SOURCE DESTINATION\n"
    "                 copy a database file to an empty server database given as\n"
    "                 postgresql://user@host:port/name (created when missing), or a\n"
    "                 server database to a new file; rows and keys kept, counted table\n"
    "                 by table, the destination left as it was on a failure\n"
    "  --describe DATABASE\n"
    "                 print the tables, indexes, relations and queries of DATABASE\n"
    "  --indicators DATABASE --from YYYY-MM-DD --to YYYY-MM-DD [--format F] [--mapping M]\n"
    "                 print the programme indicators of the period by sex and age band:\n"
    "                 F csv (the default; columns indicator,sex,ageband,value), json (with\n"
    "                 the definitions) or dhis2 (a dataValueSets document built from the\n"
    "                 mapping file M; indicators it does not map are listed on standard\n"
    "                 error). Only records dated on or before --to are counted.\n"
    "  --help         print this text\n"
    "  --version      print the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the operation failed (the reason is written on\n"
    "standard error), 2 for an unknown switch or a missing argument.\n"
    "\n"
    "The tools stop any statement that runs longer than TENROD_STEP_LIMIT seconds\n"
    "(600 when unset).\n";

// Status 2 marks a wrong command line. The usage text follows the problem line.
static int usageError(const QString& problem)
{
    std::fprintf(stderr, "tenrod: %s\n%s", qPrintable(problem), kUsage);
    return 2;
}

// Command-line tools that need no window. Returns -1 when the arguments name no tool.
static int runTool(int argc, char** argv)
{
    // A tool is recognised only as the first argument.
    if (argc < 2)
        return -1;
    const QString tool = QString::fromLocal8Bit(argv[1]);
    // --indicators has options of its own rather than a fixed operand count, so everything after
    // the tool name goes to indicatorsCommand unchecked here.
    if (tool == QLatin1String("--indicators")) {
        // A QCoreApplication rather than the GUI Application: tools need no display.
        QCoreApplication app(argc, argv);
        dbEngine().setServerPasswordPrompt(clinical::terminalPassword);
        // The indicator titles of the JSON output come from the translations.
        TranslationStore::instance().load(LanguageModule::externalFile());
        return reports::indicatorsCommand(app.arguments().mid(2));
    }
    struct Tool
    {
        const char* name;
        int operands;
    };
    // Each entry gives the number of operands after the tool name. Any other count is rejected
    // with status 2.
    static const Tool tools[] = {{"--describe", 1}, {"--export-csv", 2}, {"--backup", 2},
                                 {"--restore", 2},  {"--copy", 2},       {"--check", 1},
                                 {"--help", 0},     {"--version", 0}};
    const Tool* found = nullptr;
    for (const Tool& t : tools)
        if (tool == QLatin1String(t.name))
            found = &t;
    if (!found)
        return -1;
    QCoreApplication app(argc, argv);
    // Every tool that reaches a server asks its password on the terminal.
    dbEngine().setServerPasswordPrompt(clinical::terminalPassword);
    QStringList args = app.arguments();
    // --force counts only directly after --backup and is removed before the count check. For
    // example, "tenrod --backup --force a.db b.7z" leaves [tenrod, --backup, a.db, b.7z], and size
    // 4 equals 2 + 2.
    const bool force =
        tool == QLatin1String("--backup") && args.size() > 2 && args[2] == QLatin1String("--force");
    if (force)
        args.removeAt(2);
    // args also holds the program and tool names, hence the + 2. --help or --version with any
    // extra word is an error.
    if (args.size() != found->operands + 2)
        return usageError(QStringLiteral("%1 takes %2 argument(s)").arg(tool).arg(found->operands));
    if (tool == QLatin1String("--help")) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    if (tool == QLatin1String("--version")) {
        std::printf("tenrod %s\n", qPrintable(applicationVersionRecord().fileVersion));
        return 0;
    }
    if (tool == QLatin1String("--describe"))
        return clinical::describeCommand(args[2]);
    if (tool == QLatin1String("--check"))
        return clinical::checkCommand(args[2]);
    if (tool == QLatin1String("--export-csv"))
        return clinical::exportCsvCommand(args[2], args[3]);
    if (tool == QLatin1String("--copy")) {
        // The new file's code lists are built in the interface language.
        LanguageModule translateRoot;
        return clinical::copyCommand(args[2], args[3]);
    }
    // The maintenance messages, in English: these runs are read by scripts and their
    // administrators.
    TranslationStore::instance().load(LanguageModule::externalFile());
    loadMessageCatalogue(Language::English);
    if (tool == QLatin1String("--backup"))
        return clinical::backupCommand(args[2], args[3], force);
    // Only --restore reaches here, since every other table entry has returned above.
    return clinical::restoreCommand(args[2], args[3]);
}

// The D: switch is looked for in the raw arguments before Qt starts, so that a
// batch run on a machine without a display can use the offscreen platform.
static bool rawHasBatchSwitch(int argc, char** argv)
{
    // Starts at 1 to skip the program name. Matches -D:, /D:, -d: or /d: at the start of any
    // argument, even with nothing after the colon.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if ((a[0] == '-' || a[0] == '/') && (a[1] == 'd' || a[1] == 'D') && a[2] == ':')
            return true;
    }
    return false;
}

// SIGTERM and SIGINT end the event loop so that shutdown runs in order (closing
// the database cleanly) instead of killing the process mid-write.
static int g_signalPipe[2] = {-1, -1};

// Runs as a signal handler, so it only writes one byte to the socket pair. The event loop picks it
// up through the notifier.
static void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

static void installTerminationHandlers(QApplication& app)
{
    // If the pair cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // The notifier is a child of app and goes with it. Reading the byte in the slot empties the
    // socket, so one signal does not fire the notifier again.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        // Closing the windows and quitting lets exec() return, so the ordered teardown below still
        // runs.
        app.closeAllWindows();
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Order: leftovers, tools, platform choice, Application, argument check, signal handlers, dialog
// service, password prompt, then the modules. The modules are released in reverse inside the inner
// block.
int runApplication(int argc, char** argv)
{
    // Plain copies and archive parts that processes killed earlier left behind.
    removeLeftovers();
    // A tool's own status, 0 or more, ends the run before any GUI object exists. -1 means no tool
    // was named.
    if (const int tool = runTool(argc, argv); tool >= 0)
        return tool;

    // The offscreen platform is chosen only when QT_QPA_PLATFORM is unset, and then either with
    // neither display variable or for a -D: run. For example, DISPLAY set with -D:x.db still
    // selects offscreen.
    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        (noDisplay || rawHasBatchSwitch(argc, argv)))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // From here on, an exception thrown while an event is delivered is caught for that event.
    Application app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    {
        // The arguments are read again without the program name and checked against the five
        // switches the window path accepts.
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            arguments.removeFirst();
        const QString unknown = FirstUnknownArgument(
            arguments, {QStringLiteral("S"), QStringLiteral("D:"), QStringLiteral("N"),
                        QStringLiteral("FR"), QStringLiteral("US")});
        // An unknown argument that begins with -D: or /D: is reported as a missing path rather
        // than by its text.
        if (!unknown.isEmpty())
            return usageError(unknown.startsWith(QLatin1String("-D:"), Qt::CaseInsensitive) ||
                                      unknown.startsWith(QLatin1String("/D:"), Qt::CaseInsensitive)
                                  ? QStringLiteral("-D: needs the path of a database")
                                  : QStringLiteral("unknown argument \"%1\"").arg(unknown));
    }
    installTerminationHandlers(app);
    // Lives until after the teardown below, which clears the pointer to it before returning.
    QtDialogService qtDialogs;
    // Without an interactive display, no dialog service is set here.
    if (interactiveDisplay())
        setDialogService(&qtDialogs);
    // Server passwords are asked when needed and kept by nobody.
    installServerPasswordPrompt();

    int result = 0;
    {
        // The language module is made first, so its load warnings reach standard error before the
        // data module starts.
        auto translateRoot = std::make_unique<LanguageModule>();
        for (const QString& w : translateRoot->loadWarnings())
            std::fprintf(stderr, "tenrod: %s\n", qPrintable(w));
        auto dmData = std::make_unique<ClinicalDataModule>();

        // batch decides whether the main window and the event loop run at all.
        const bool batch = HasSwitch(QStringLiteral("D:"));
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            arguments.removeFirst();
        // Only a batch run can fail here, since runBatchOperation returns true without D:.
        if (!applyStartupSwitches(arguments))
            result = 1;

        std::unique_ptr<ClinicalMainWindow> mainWindow;
        if (!batch) {
            mainWindow.reset(Form::create<ClinicalMainWindow>());
            mainWindow->show();
            result = app.exec();
        }
        // Set before the window and modules are destroyed, so code running during their
        // destruction can see that the application is ending.
        setApplicationTerminating(true);
        // Released in reverse order of creation: window, data module, then language module.
        mainWindow.reset();
        dmData.reset();
        translateRoot.reset();
    }
    // Cleared before qtDialogs leaves scope, so no pointer to the destroyed service remains set.
    setDialogService(nullptr);
    return result;
}

} // namespace tenrod
