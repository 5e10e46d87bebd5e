// The dialog service: every message box and every open/save file dialog of the
// application goes through it. The application installs the Qt implementation;
// tests install ScriptedDialogService; without a display, boxes go to stderr.
#pragma once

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

// Writes every box to standard error and answers it with the safe answer; file
// dialogs are cancelled. Used with no display and in batch runs.
class StderrDialogService : public DialogService
{
public:
    MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton) override;
    std::optional<FileChoice> fileDialog(const FileDialogRequest& request) override;
    bool openDocument(const QString& path) override;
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

    MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton) override;
    std::optional<FileChoice> fileDialog(const FileDialogRequest& request) override;
    // Records the path; answers `documentsOpen`.
    bool openDocument(const QString& path) override;

    QList<Message> messages;
    QList<FileDialogRequest> fileRequests;
    QStringList openedDocuments;
    bool documentsOpen = true;
    int unanswered = 0;
    int pendingAnswers() const { return int(m_answers.size() + m_files.size()); }
    void clear();

private:
    QList<MsgButton> m_answers;
    QList<std::optional<FileChoice>> m_files;
    DialogService* m_previous = nullptr;
};

} // namespace tenrod
