// Application.
#include "startup/application.h"

#include "app/errors.h"
#include "app/paths.h"
#include "ui/qtdialogservice.h"

#include <QEvent>

namespace tenrod {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(ApplicationTitle);
    setApplicationDisplayName(ApplicationTitle);
    setOrganizationName(QStringLiteral("Korvalden"));
}

// Every event delivery runs inside the try. SilentAbort is swallowed without a report, other
// standard exceptions go to the handler with their message, and anything else goes as an unknown
// error.
bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        // Help requests open our help page instead of the platform's help.
        if (event->type() == QEvent::WhatsThis) {
            openHelp();
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        handleUnhandledError(e);
    } catch (...) {
        handleUnhandledError(QStringLiteral("Unknown error"));
    }
    // Reached only after a caught exception, so the event counts as unhandled.
    return false;
}

} // namespace tenrod
