// Dialog service registry and its non-interactive implementations.
#include "app/dialogs.h"

#include <QByteArray>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace tenrod {

namespace {
// The fallback that dialogs() returns while no service is installed; it lasts as long as the
// program.
StderrDialogService g_stderrService;
// Not owned; while it is null the fallback is used.
DialogService* g_service = nullptr;
} // namespace

DialogService& dialogs()
{
    return g_service ? *g_service : g_stderrService;
}

void setDialogService(DialogService* service)
{
    g_service = service;
}

MsgButton showMessage(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton)
{
    return dialogs().message(kind, text, buttons, defaultButton);
}

MsgButton showError(const QString& text, MsgButtons buttons)
{
    return dialogs().message(MsgKind::Error, text, buttons, MsgButton::None);
}

MsgButton safeAnswer(MsgButtons buttons, MsgButton defaultButton)
{
    // Checked in this fixed order, whatever the default: YesNo gives No and OkCancel gives Cancel.
    // The default decides only for boxes with none of Cancel, No or Ok, such as Yes alone; with no
    // default the answer is None.
    if (buttons & MsgButton::Cancel)
        return MsgButton::Cancel;
    if (buttons & MsgButton::No)
        return MsgButton::No;
    if (buttons & MsgButton::Ok)
        return MsgButton::Ok;
    if (defaultButton != MsgButton::None)
        return defaultButton;
    return MsgButton::None;
}

QString kindName(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information:
        return QStringLiteral("Information");
    case MsgKind::Warning:
        return QStringLiteral("Warning");
    case MsgKind::Error:
        return QStringLiteral("Error");
    case MsgKind::Confirmation:
        return QStringLiteral("Confirmation");
    // Plain, and any value outside the named kinds, prints as "Message".
    case MsgKind::Plain:
        break;
    }
    return QStringLiteral("Message");
}

MsgButton StderrDialogService::message(MsgKind kind, const QString& text, MsgButtons buttons,
                                       MsgButton defaultButton)
{
    // Prints, for example, "tenrod: Error: text", and flushes so the line is out before the safe
    // answer is acted on.
    std::fprintf(stderr, "tenrod: %s: %s\n", qPrintable(kindName(kind)), qPrintable(text));
    std::fflush(stderr);
    return safeAnswer(buttons, defaultButton);
}

std::optional<FileChoice> StderrDialogService::fileDialog(const FileDialogRequest& request)
{
    std::fprintf(stderr, "tenrod: file dialog \"%s\" cancelled (no display)\n",
                 qPrintable(request.title));
    return std::nullopt;
}

std::optional<QString> terminalSecret(const QString& prompt)
{
    // Without a terminal nothing is prompted, and the caller sees a cancel.
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "%s", qPrintable(prompt));
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    termios quiet = before;
    // Only echo is turned off; line input is left as it was.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    QByteArray line;
    // Reads bytes up to a newline or the end of input; the newline is not kept.
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
        line.append(char(c));
    ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
    // The Enter key was not echoed, so the cursor is moved to a new line here.
    std::fprintf(stderr, "\n");
    // An empty line counts as a cancel, so an empty password cannot be entered this way.
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

std::optional<QString> StderrDialogService::passwordEntry(const QString& title,
                                                          const QString& prompt)
{
    (void)title;
    // The title has no place on a terminal; the added space separates the prompt from the typed
    // text.
    return terminalSecret(prompt + QLatin1Char(' '));
}

bool StderrDialogService::openDocument(const QString& path)
{
    std::fprintf(stderr, "tenrod: document %s not opened (no display)\n", qPrintable(path));
    return false;
}

// Stacks on whatever service is installed, so nested scripted services restore each other in
// reverse order.
ScriptedDialogService::ScriptedDialogService() : m_previous(g_service)
{
    setDialogService(this);
}

ScriptedDialogService::~ScriptedDialogService()
{
    // Restores the previous service only while this one is still installed; a service installed
    // later is left in place.
    if (g_service == this)
        setDialogService(m_previous);
}

MsgButton ScriptedDialogService::message(MsgKind kind, const QString& text, MsgButtons buttons,
                                         MsgButton defaultButton)
{
    messages.append(Message{kind, text, buttons});
    if (m_answers.isEmpty()) {
        ++unanswered;
        return safeAnswer(buttons, defaultButton);
    }
    // Queued answers are consumed first in, first out, one per box.
    return m_answers.takeFirst();
}

std::optional<FileChoice> ScriptedDialogService::fileDialog(const FileDialogRequest& request)
{
    fileRequests.append(request);
    // A queued cancel is a nullopt entry and does not count as unanswered; only an empty queue
    // does.
    if (m_files.isEmpty()) {
        ++unanswered;
        return std::nullopt;
    }
    return m_files.takeFirst();
}

bool ScriptedDialogService::openDocument(const QString& path)
{
    openedDocuments.append(path);
    return documentsOpen;
}

std::optional<DatabaseLocation>
ScriptedDialogService::databaseLocation(const DatabaseLocationRequest& request)
{
    locationRequests.append(request);
    // Unqueued, the file side is chosen, and unlike the other requests nothing is counted in
    // unanswered.
    if (m_locations.isEmpty())
        return DatabaseLocation{};
    return m_locations.takeFirst();
}

std::optional<QString> ScriptedDialogService::passwordEntry(const QString& title,
                                                            const QString& prompt)
{
    (void)title;
    passwordPrompts.append(prompt);
    if (m_passwords.isEmpty()) {
        ++unanswered;
        return std::nullopt;
    }
    return m_passwords.takeFirst();
}

// Leaves documentsOpen and the previously installed service untouched.
void ScriptedDialogService::clear()
{
    messages.clear();
    locationRequests.clear();
    passwordPrompts.clear();
    m_locations.clear();
    m_passwords.clear();
    fileRequests.clear();
    openedDocuments.clear();
    unanswered = 0;
    m_answers.clear();
    m_files.clear();
}

} // namespace tenrod
