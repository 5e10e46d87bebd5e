// RConsolePage: the statistics console page. One text area shows everything the R
// interpreter writes; the user types commands on its last line, after the input
// mark, and Enter sends them. The page starts and sets up the interpreter, sends the
// commands of its buttons, and edits, opens, saves and prints script files in the
// same area.
//
//   text area:  ... interpreter output ...
//               > 1+1            <- last line; the mark sits after "> "
//               ^ read-only everywhere except on the last line after the mark,
//                 and only while the interpreter runs
#pragma once

#include "statistics/rsession.h"
#include "ui/page.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

class QMenu;
class QTimer;
class QToolBar;

namespace tenrod {

class ProcessRunner;
class CodeEditor;
class RSyntaxHighlighter;

class RConsolePage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmCOEditorR")
public:
    static constexpr int MaxLines = 1000; // more lines than this are trimmed ...
    static constexpr int KeptLines = 499; // ... down to this many

    explicit RConsolePage(QWidget* parent = nullptr)
        : RConsolePage(QStringLiteral("FrmCOEditorR"), parent)
    {
    }
    ~RConsolePage() override;

    // Starts and sets up the interpreter (only when it is not running).
    void ActRConnectExecute();
    // Restarts a running interpreter, saying so in the console, when the database or its
    // login is no longer the one it was set up for: R must neither keep reading the
    // previous database nor hold the previous login's password.
    void checkDatabaseSession();
    // Sends a command the way it says; false when the runner dropped it.
    bool sendCommand(const RCommand& command);

    bool isRunning() const;
    ProcessRunner* Runner() const { return m_runner.get(); }

    // Input mark: line and column where the user's command starts.
    int MarkLine() const;
    int MarkColumn() const;
    // Sets the mark at the end of the last line and puts the caret there.
    void SetInputMark();

    // Commands sent by the user, oldest first.
    const QStringList& History() const { return m_history; }
    int HistoryPosition() const { return m_historyPosition; }

    // Script files.
    QString FileName() const { return m_fileName; }
    // Opens a script after offering to save the changes; false when abandoned.
    bool OpenScript();
    // Loads a file into the area; false (after a message) when it cannot be read.
    bool LoadScript(const QString& fileName);
    bool SaveScript();
    bool SaveScriptAs();
    // Offers to save unsaved changes; false when the user cancels.
    bool CanCloseScript();

    // Where Connect finds the open database; none in the generic page without a shell.
    virtual std::optional<QString> DatabasePath() const;
    // The login of a server database, whose password R's programs (the package's
    // exporter) read from a pass file in the session's private folder, since they could
    // not ask for it; none for a file.
    virtual std::optional<RServerLogin> DatabaseLogin() const { return std::nullopt; }

    CodeEditor* Memo = nullptr;
    RSyntaxHighlighter* Highlighter = nullptr;
    QToolBar* BarR = nullptr;
    QMenu* MnuR = nullptr;
    QMenu* MnuScript = nullptr;
    QMenu* PopupMenuMemo = nullptr;

    Action* ActRConnect = nullptr;
    Action* ActRDisconnect = nullptr;
    Action* ActRSource = nullptr;
    Action* ActRHelp = nullptr;
    Action* ActRDisplay = nullptr;
    Action* ActEditCut = nullptr;
    Action* ActEditCopy = nullptr;
    Action* ActEditPaste = nullptr;
    Action* ActEditUndo = nullptr;
    Action* ActEditRedo = nullptr;
    Action* ActFileOpen = nullptr;
    Action* ActFileSave = nullptr;
    Action* ActFileSaveAs = nullptr;
    Action* ActFilePrint = nullptr;

protected:
    RConsolePage(const QString& name, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Inserts a page command into the toolbar before "Run R Script...".
    void insertToolAction(QAction* action);
    // Texts of the script-file messages, in the active language.
    QString text(const char* key) const;
    // Runs checkDatabaseSession once control returns to the event loop, so that a close
    // and reopen of the same database (a compaction) restarts nothing.
    void scheduleDatabaseSessionCheck();

private:
    void buildActions();
    void buildMenus();
    // Connect's work; `notice` opens the new console (a restart's reason).
    void startInterpreter(const QString& notice);
    // What the running interpreter was set up for: the database and its login.
    QByteArray databaseSessionKey() const;
    void rawOutput(const QString& text, bool promptSeen);
    void runnerTerminated();
    void updateReadOnly();
    // Key rules; true when the key was handled here and the control must not see it.
    bool keyDown(QKeyEvent* event);
    void sendFromMark();
    void browseHistory(int step);
    void setLastLineCommand(const QString& command);
    QString afterMark() const;
    bool writeScript(const QString& fileName);
    void printScript();

    std::unique_ptr<ProcessRunner> m_runner;
    int m_mark = 2; // document position of the mark (on the last line)
    QStringList m_history;
    int m_historyPosition = 0; // 0: not browsing; 1: the newest command
    QString m_savedInput;      // what followed the mark when browsing began
    QString m_fileName;
    QString m_lastFolder;
    bool m_scriptReadOnly = false; // the script loaded was a read-only file
    bool m_appending = false;      // output is being written into the area
    QHash<QString, QString> m_texts;
    QByteArray m_sessionKey;   // databaseSessionKey() when the interpreter started
    bool m_restarting = false; // stopped to start again with the new database
    QTimer* m_sessionCheck = nullptr;
};

} // namespace tenrod
