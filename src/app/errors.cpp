// Silent aborts and the registry of unhandled-error handlers.
#include "app/errors.h"

#include "app/dialogs.h"

#include <QList>
#include <utility>

namespace tenrod {

namespace {
// Pairs a handler with the id returned for its removal.
struct Installed
{
    int id;
    UnhandledErrorHandler handler;
};
QList<Installed>& handlers()
{
    // A function-local static, so the list exists on first use whatever the order of static
    // initialisation.
    static QList<Installed> list;
    return list;
}
// Ids start at 1 and are never reused; removing an unknown id does nothing.
int g_nextId = 1;
bool g_terminating = false;
} // namespace

void Abort()
{
    throw SilentAbort();
}

QString errorMessage(const std::exception& e)
{
    // An Error keeps its QString, so its text skips the round trip through what() and UTF-8.
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

int installUnhandledErrorHandler(UnhandledErrorHandler handler)
{
    const int id = g_nextId++;
    handlers().append(Installed{id, std::move(handler)});
    return id;
}

void removeUnhandledErrorHandler(int id)
{
    auto& list = handlers();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            list.removeAt(i);
            return;
        }
    }
}

void handleUnhandledError(const std::exception& e)
{
    if (dynamic_cast<const SilentAbort*>(&e))
        return;
    handleUnhandledError(errorMessage(e));
}

void handleUnhandledError(const QString& message)
{
    // Once termination has started nothing is shown.
    if (g_terminating)
        return;
    try {
        // Copy: a handler may close its form and remove itself.
        const QList<Installed> list = handlers();
        if (list.isEmpty()) {
            showMessage(MsgKind::Error, message);
            return;
        }
        // The newest handler runs first; a handler that sets the terminating flag stops the rest.
        for (qsizetype i = list.size() - 1; i >= 0 && !g_terminating; --i)
            list[i].handler(message);
    } catch (...) {
        // A failing handler must not take the event loop down with it.
    }
}

bool applicationTerminating()
{
    return g_terminating;
}

void setApplicationTerminating(bool terminating)
{
    g_terminating = terminating;
}

} // namespace tenrod
