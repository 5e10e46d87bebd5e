// runApplication: creation order, switches, shutdown in reverse order.
#include "startup/startup.h"

#include "app/commandline.h"
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/globals.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/databasetools.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "database/leftovers.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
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

void applyStartupSwitches(const QStringList& arguments)
{
    if (HasSwitch(QStringLiteral("S"), arguments))
        ShowUpgradeDialogs = false;
    runBatchOperation(arguments);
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
}

void runBatchOperation(const QStringList& arguments)
{
    if (!DmData || !HasSwitch(QStringLiteral("D:"), arguments))
        return;
    const QString path = SwitchValue(QStringLiteral("D:"), arguments);
    Database* db = DmData->DAODatabase();
    if (HasSwitch(QStringLiteral("N"), arguments)) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            std::fprintf(stderr, "tenrod: cannot replace %s\n", qPrintable(path));
            return;
        }
        // Reports nothing itself; a failure leaves no file behind.
        if (!db->CreateDatabaseFile(path))
            std::fprintf(stderr, "tenrod: the database %s could not be created\n",
                         qPrintable(path));
    } else {
        db->OpenPath(path);
    }
}

// Command-line tools that need no window: "--describe FILE" and
// "--export-csv FILE FOLDER". Returns -1 when the arguments name no tool.
static int runTool(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const QString tool = QString::fromLocal8Bit(argv[1]);
    if (tool == QLatin1String("--describe") || tool == QLatin1String("--export-csv")) {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (tool == QLatin1String("--describe") && args.size() == 3)
            return clinical::describeCommand(args[2]);
        if (tool == QLatin1String("--export-csv") && args.size() == 4)
            return clinical::exportCsvCommand(args[2], args[3]);
        std::fprintf(stderr, "usage: tenrod --describe FILE | tenrod --export-csv FILE FOLDER\n");
        return 2;
    }
    return -1;
}

// The D: switch is looked for in the raw arguments before Qt starts, so that a
// batch run on a machine without a display can use the offscreen platform.
static bool rawHasBatchSwitch(int argc, char** argv)
{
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

static void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

static void installTerminationHandlers(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        app.closeAllWindows();
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int runApplication(int argc, char** argv)
{
    // Plain copies and archive parts that processes killed earlier left behind.
    removeLeftovers();
    if (const int tool = runTool(argc, argv); tool >= 0)
        return tool;

    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        (noDisplay || rawHasBatchSwitch(argc, argv)))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    Application app(argc, argv);
    installTerminationHandlers(app);
    QtDialogService qtDialogs;
    if (interactiveDisplay())
        setDialogService(&qtDialogs);

    int result = 0;
    {
        auto translateRoot = std::make_unique<LanguageModule>();
        for (const QString& w : translateRoot->loadWarnings())
            std::fprintf(stderr, "tenrod: %s\n", qPrintable(w));
        auto dmData = std::make_unique<ClinicalDataModule>();

        const bool batch = HasSwitch(QStringLiteral("D:"));
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            arguments.removeFirst();
        applyStartupSwitches(arguments);

        std::unique_ptr<ClinicalMainWindow> mainWindow;
        if (!batch) {
            mainWindow.reset(Form::create<ClinicalMainWindow>());
            mainWindow->show();
            result = app.exec();
        }
        setApplicationTerminating(true);
        mainWindow.reset();
        dmData.reset();
        translateRoot.reset();
    }
    setDialogService(nullptr);
    return result;
}

} // namespace tenrod
