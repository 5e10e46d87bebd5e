// The dialog service: every message box and every open/save file dialog of the
// application goes through it. The application installs the Qt implementation;
// tests install ScriptedDialogService; without a display, boxes go to stderr.
#pragma once

#include "app/serveraddress.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tenrod {

enum class MsgKind
{
    Information,
    Warning,
    Error,
    Confirmation,
    Plain
};

enum class MsgButton : unsigned
{
    None = 0,
    Ok = 1 << 0,
    Cancel = 1 << 1,
    Yes = 1 << 2,
    No = 1 << 3,
    Abort = 1 << 4,
    Retry = 1 << 5,
    Ignore = 1 << 6,
};
using MsgButtons = QFlags<MsgButton>;
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgButtons)
constexpr MsgButtons OkOnly = MsgButton::Ok;
constexpr MsgButtons OkCancel = MsgButton::Ok | MsgButton::Cancel;
constexpr MsgButtons YesNo = MsgButton::Yes | MsgButton::No;
constexpr MsgButtons YesNoCancel = MsgButton::Yes | MsgButton::No | MsgButton::Cancel;

struct FileDialogRequest
{
    bool save = false;
    QString title;
    QString defaultName;
    QStringList filters; // entries "description|pattern"
    int filterIndex = 1; // 1-based, as the callers pass it
    QString initialDir;
};

struct FileChoice
{
    QString fileName;
    int filterIndex = 1; // 1-based index of the filter chosen with the name
};

// Where a database is to be opened or created: a file (chosen next in the file dialog)
// or a database on a server.
struct DatabaseLocationRequest
{
    bool create = false;
    QString title;
    ServerFields server; // the fields shown on the server side
};

struct DatabaseLocation
{
    bool server = false;
    ServerFields fields;
};

class DialogService
{
public:
    virtual ~DialogService() = default;
    // Shows a message box; returns the button chosen.
    virtual MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                              MsgButton defaultButton = MsgButton::None) = 0;
    // Shows a file dialog; nullopt when cancelled.
    virtual std::optional<FileChoice> fileDialog(const FileDialogRequest& request) = 0;
    // Opens a document (the user guide, the technical guide) in the desktop's default
    // viewer; false when nothing could show it (no display, no viewer).
    virtual bool openDocument(const QString& path)
    {
        (void)path;
        return false;
    }
    // Chooses between a file and a server database; nullopt when cancelled. Without a
    // display the file side is taken, and its file dialog decides.
    virtual std::optional<DatabaseLocation> databaseLocation(const DatabaseLocationRequest& request)
    {
        (void)request;
        return DatabaseLocation{};
    }
    // A masked text entry (a password); nullopt when cancelled. Nothing keeps the text.
    virtual std::optional<QString> passwordEntry(const QString& title, const QString& prompt)
    {
        (void)title;
        (void)prompt;
        return std::nullopt;
    }
};

// The installed service (never null: a standard-error service until one is set).
DialogService& dialogs();
// Installs a service, not owned; nullptr restores the standard-error service.
void setDialogService(DialogService* service);

// Convenience wrappers.
MsgButton showMessage(MsgKind kind, const QString& text, MsgButtons buttons = OkOnly,
                      MsgButton defaultButton = MsgButton::None);
MsgButton showError(const QString& text, MsgButtons buttons = OkOnly);

// The safe answer for a box nobody can answer: Cancel, then No, then Ok.
MsgButton safeAnswer(MsgButtons buttons, MsgButton defaultButton);
QString kindName(MsgKind kind);

// A line typed on the terminal after prompt, not echoed; none without a terminal on the
// standard input, or when the line is empty.
std::optional<QString> terminalSecret(const QString& prompt);

// Writes every box to standard error and answers it with the safe answer; file
// dialogs are cancelled, a password is asked on the terminal when there is one. Used
// with no display and in batch runs.
class StderrDialogService : public DialogService
{
public:
    MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton) override;
    std::optional<FileChoice> fileDialog(const FileDialogRequest& request) override;
    bool openDocument(const QString& path) override;
    std::optional<QString> passwordEntry(const QString& title, const QString& prompt) override;
};

// For tests: records every request and returns the answers queued beforehand.
// An unanswered box takes the safe answer and is counted in `unanswered`.
class ScriptedDialogService : public DialogService
{
public:
    struct Message
    {
        MsgKind kind;
        QString text;
        MsgButtons buttons;
    };

    ScriptedDialogService();
    ~ScriptedDialogService() override;

    void queueAnswer(MsgButton answer) { m_answers.append(answer); }
    void queueFile(const QString& fileName, int filterIndex = 1)
    {
        m_files.append(FileChoice{fileName, filterIndex});
    }
    void queueFileCancel() { m_files.append(std::nullopt); }
    void queueLocation(const DatabaseLocation& location) { m_locations.append(location); }
    void queueLocationCancel() { m_locations.append(std::nullopt); }
    void queuePassword(const QString& password) { m_passwords.append(password); }
    void queuePasswordCancel() { m_passwords.append(std::nullopt); }

    MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton) override;
    std::optional<FileChoice> fileDialog(const FileDialogRequest& request) override;
    // Records the path; answers `documentsOpen`.
    bool openDocument(const QString& path) override;
    // Unqueued, the file side is taken (the file dialog that follows is the question).
    std::optional<DatabaseLocation> databaseLocation(const DatabaseLocationRequest& request) override;
    // Unqueued, cancelled and counted in `unanswered`.
    std::optional<QString> passwordEntry(const QString& title, const QString& prompt) override;

    QList<Message> messages;
    QList<FileDialogRequest> fileRequests;
    QStringList openedDocuments;
    QList<DatabaseLocationRequest> locationRequests;
    QStringList passwordPrompts;
    bool documentsOpen = true;
    int unanswered = 0;
    int pendingAnswers() const
    {
        return int(m_answers.size() + m_files.size() + m_locations.size() + m_passwords.size());
    }
    void clear();

private:
    QList<MsgButton> m_answers;
    QList<std::optional<FileChoice>> m_files;
    QList<std::optional<DatabaseLocation>> m_locations;
    QList<std::optional<QString>> m_passwords;
    DialogService* m_previous = nullptr;
};

} // namespace tenrod
