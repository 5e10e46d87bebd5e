// Error types shared by every layer, and the application-wide error handling.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace tenrod {

// A refusal that has already told the user (or needs no telling): the operation is
// abandoned and the application error handler stays quiet.
class SilentAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

// An error with a message meant for the user.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

QString errorMessage(const std::exception& e);

// Handlers for errors nobody else caught. Each form of the root family installs one;
// an error goes to every installed handler, the most recently installed first.
// Returns an id for removeUnhandledErrorHandler.
using UnhandledErrorHandler = std::function<void(const QString& message)>;
int installUnhandledErrorHandler(UnhandledErrorHandler handler);
void removeUnhandledErrorHandler(int id);

// Hands an error that reached the top of an action or event to the handlers.
// Silent aborts are ignored; with no handler installed the message goes to the
// dialog service. Never throws.
void handleUnhandledError(const std::exception& e);
void handleUnhandledError(const QString& message);

// Runs f and hands any escaping error to the handlers; for boundaries such as slots
// and event handlers, so that no exception crosses the event loop.
template <typename F> void guarded(F&& f) noexcept
{
    try {
        f();
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        handleUnhandledError(e);
    } catch (...) {
        handleUnhandledError(QStringLiteral("Unknown error"));
    }
}

// True once the application has started to terminate; handlers then stay quiet.
bool applicationTerminating();
void setApplicationTerminating(bool terminating);

} // namespace tenrod
