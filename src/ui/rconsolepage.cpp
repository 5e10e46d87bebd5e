// RConsolePage: the console, its key rules and its script files.
#include "ui/rconsolepage.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "language/languagemodule.h"
#include "statistics/processrunner.h"
#include "ui/codeeditor.h"
#include "ui/shellwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// The texts of the page that are not object captions, with their English design text.
struct PageText
{
    // Key under which the translated text is stored in m_texts and read by text().
    const char* key;
    const char* english;
};
// The constructor passes each entry to translate with its English text. The callback stores the
// result in m_texts, which text() later reads by key.
const PageText PageTexts[] = {
    {"IDS_27", "The R Statistical engine path (.../bin/R) is incorrect."},
    {"IDS_35", "The R Statistical engine is not correctly installed or corrupted. Visit R "
               "Website at https://cran.r-project.org to download R setup application or get "
               "copie in your CD of Tenrod and reinstall it."},
    {"SRWorkspace", "Cannot create R workspace"},
    {"SRRestarted", "The database or its login changed: R was restarted for it."},
    {"SSelectRReport", "Select R Report..."},
    {"SSourceRCode", "Source R Code"},
    {"SSaveRCode", "Save R Code As"},
    {"SFilterText", "Text Files (*.txt)|*.txt"},
    {"SFxeditorSaveChangesTo", "Save changes to %s?"},
    {"SFxeditorOKToOverwrite", "The file %s already exists. Do you want to replace it?"},
    {"SFxeditorThisFileExistsWithReadOnlyAttrib",
     "This file exists with the read-only attribute: "},
    {"SFxeditorPleaseUseADifferentFileName", ". Please use a different file name."},
    {"SFxeditorFile", "File "},
    {"SFxeditorDoesnTExist", " doesn't exist."},
    {"SFxeditorError", "Error: "},
    {"SFxeditorUntitled", "Untitled"},
};

QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

RConsolePage::RConsolePage(const QString& name, QWidget* parent)
    : Page(name, parent), m_runner(std::make_unique<ProcessRunner>())
{
    for (const PageText& t : PageTexts) {
        const QString key = QString::fromLatin1(t.key);
        // key is captured by value so that the callback stays valid whenever translate invokes it,
        // even after the loop has moved on.
        translate(key, QString::fromUtf8(t.english),
                  [this, key](const QString& s) { m_texts[key] = s; });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BarR = new QToolBar(this);
    BarR->setObjectName(QStringLiteral("BarR"));
    BarR->setIconSize(QSize(16, 16));
    BarR->setMovable(false);
    BarR->setFloatable(false);
    BarR->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    translate(QStringLiteral("BarR.Caption"), QStringLiteral("Toolbar R"),
              [this](const QString& t) { BarR->setWindowTitle(t); });
    layout->addWidget(BarR);

    Memo = new CodeEditor(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setAcceptDrops(false); // a drop could land before the mark
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the filter, eventFilter sees every key before the editor does; this is how the
    // console's key rules apply.
    Memo->installEventFilter(this);
    Highlighter = new RSyntaxHighlighter(Memo->document());
    layout->addWidget(Memo, 1);

    buildActions();
    buildMenus();
    addPageToolBar(BarR);

    // Any caret or selection move re-evaluates read-only, so typing is allowed only after the
    // input mark on the last line.
    connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, [this] { updateReadOnly(); });
    connect(Memo, &QPlainTextEdit::selectionChanged, this, [this] { updateReadOnly(); });
    connect(Memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The enabled states are refreshed before the popup so that Cut, Copy and Paste match the
        // current selection and clipboard.
        ActionsUpdate();
        PopupMenuMemo->popup(Memo->mapToGlobal(pos));
    });
    // Runner output and termination are handled through guarded, as are the session timer and key
    // presses.
    connect(
        m_runner.get(), &ProcessRunner::rawOutput, this,
        [this](const QString& text, bool prompt) { guarded([&] { rawOutput(text, prompt); }); });
    connect(m_runner.get(), &ProcessRunner::terminated, this,
            [this] { guarded([this] { runnerTerminated(); }); });
    // A single-shot zero-interval timer. Starting it again while pending restarts it, so several
    // schedule calls in one pass of the event loop lead to one check, run after the current work.
    m_sessionCheck = new QTimer(this);
    m_sessionCheck->setSingleShot(true);
    m_sessionCheck->setInterval(0);
    connect(m_sessionCheck, &QTimer::timeout, this,
            [this] { guarded([this] { checkDatabaseSession(); }); });

    // Sets the first read-only state once the editor and runner exist.
    updateReadOnly();
}

RConsolePage::~RConsolePage()
{
    // Output that arrives while the page goes away is not shown anywhere.
    m_runner->disconnect(this);
    // The disconnect comes before the reset, so nothing the runner emits while it shuts down
    // reaches this page.
    m_runner.reset();
}

QString RConsolePage::text(const char* key) const
{
    // An unknown key gives an empty string.
    return m_texts.value(QString::fromLatin1(key));
}

void RConsolePage::buildActions()
{
    // Shared update rule: the action is enabled only while the interpreter runs.
    auto running = [this](Action* a) { a->setEnabled(isRunning()); };

    ActRDisconnect = createAction(QStringLiteral("ActRDisconnect"), QStringLiteral("Disconnect R"),
                                  QStringLiteral("Disconnect R|Stop the R interpreter."));
    ActRDisconnect->setIcon(standardIcon(QStyle::SP_MediaStop));
    // Only stops the process; runnerTerminated then resets the history and the action states.
    onExecute(ActRDisconnect, [this] { m_runner->terminate(); });
    ActRDisconnect->OnUpdate = running;

    ActRConnect = createAction(QStringLiteral("ActRConnect"), QStringLiteral("Connect"),
                               QStringLiteral("Connect|Start the R interpreter and connect it to "
                                              "the open database."));
    ActRConnect->setIcon(standardIcon(QStyle::SP_MediaPlay));
    onExecute(ActRConnect, [this] { ActRConnectExecute(); });
    ActRConnect->OnUpdate = [this](Action* a) { a->setEnabled(!isRunning()); };

    ActRSource = createAction(QStringLiteral("ActRSource"), QStringLiteral("Run R Script..."),
                              QStringLiteral("Run R Script|Choose an R script and run it."));
    ActRSource->setIcon(standardIcon(QStyle::SP_FileIcon));
    onExecute(ActRSource, [this] {
        // Filter index 1 preselects the first filter. On cancel nothing is sent; otherwise the
        // script chosen in ChosenFileName is sourced.
        if (!PromptOpenFile(text("SSelectRReport"), QString(),
                            {SFilterRAll, SFilterSnw, SFilterR, SFilterAll}, 1))
            return;
        sendCommand(sourceCommand(ChosenFileName.fileName));
    });
    ActRSource->OnUpdate = running;

    ActRHelp = createAction(QStringLiteral("ActRHelp"), QStringLiteral("R Help"),
                            QStringLiteral("R Help|Open the help pages of R."));
    ActRHelp->setIcon(standardIcon(QStyle::SP_DialogHelpButton));
    onExecute(ActRHelp, [this] { sendCommand(helpCommand()); });
    ActRHelp->OnUpdate = running;

    ActRDisplay = createAction(QStringLiteral("ActRDisplay"), QStringLiteral("Display R"),
                               QStringLiteral("Display R|Ask for a file and show its text in "
                                              "the console."));
    // The interpreter asks for the name on the console's last line.
    onExecute(ActRDisplay, [this] {
        sendCommand({RSendMode::Shown, QStringLiteral("local({fn<-file.choose(); "
                                                      "cat(readLines(fn),sep=\"\\n\")})")});
    });

    ActEditCut = createAction(QStringLiteral("ActEditCut"), QStringLiteral("Cu&t"),
                              QStringLiteral("Cut|Cut the selection to the clipboard."),
                              QKeySequence(Qt::CTRL | Qt::Key_X));
    onExecute(ActEditCut, [this] { Memo->cut(); });
    ActEditCut->OnUpdate = [this](Action* a) {
        // Cut, Paste, Undo and Redo also need a writable area, so they are disabled while the
        // caret or selection is before the mark. Copy only needs a selection.
        a->setEnabled(Memo->textCursor().hasSelection() && !Memo->isReadOnly());
    };
    ActEditCopy = createAction(QStringLiteral("ActEditCopy"), QStringLiteral("&Copy"),
                               QStringLiteral("Copy|Copy the selection to the clipboard."),
                               QKeySequence(Qt::CTRL | Qt::Key_C));
    onExecute(ActEditCopy, [this] { Memo->copy(); });
    ActEditCopy->OnUpdate = [this](Action* a) { a->setEnabled(Memo->textCursor().hasSelection()); };
    ActEditPaste = createAction(QStringLiteral("ActEditPaste"), QStringLiteral("&Paste"),
                                QStringLiteral("Paste|Paste the text of the clipboard."),
                                QKeySequence(Qt::CTRL | Qt::Key_V));
    onExecute(ActEditPaste, [this] { Memo->paste(); });
    ActEditPaste->OnUpdate = [this](Action* a) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        a->setEnabled(data && data->hasText() && !Memo->isReadOnly());
    };
    ActEditUndo = createAction(QStringLiteral("ActEditUndo"), QStringLiteral("&Undo"),
                               QStringLiteral("Undo|Undo the last change."),
                               QKeySequence(Qt::CTRL | Qt::Key_Z));
    onExecute(ActEditUndo, [this] { Memo->undo(); });
    ActEditUndo->OnUpdate = [this](Action* a) {
        a->setEnabled(Memo->document()->isUndoAvailable() && !Memo->isReadOnly());
    };
    ActEditRedo = createAction(QStringLiteral("ActEditRedo"), QStringLiteral("&Redo"),
                               QStringLiteral("Redo|Redo the change undone."),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    onExecute(ActEditRedo, [this] { Memo->redo(); });
    ActEditRedo->OnUpdate = [this](Action* a) {
        a->setEnabled(Memo->document()->isRedoAvailable() && !Memo->isReadOnly());
    };

    ActFileOpen = createAction(QStringLiteral("ActFileOpen"), QStringLiteral("&Source R Code..."),
                               QStringLiteral("Source R Code|Open a script file in the console."),
                               QKeySequence(Qt::CTRL | Qt::Key_O));
    onExecute(ActFileOpen, [this] { OpenScript(); });
    ActFileSave = createAction(QStringLiteral("ActFileSave"), QStringLiteral("&Save"),
                               QStringLiteral("Save|Save the console's text to its file."),
                               QKeySequence(Qt::CTRL | Qt::Key_S));
    onExecute(ActFileSave, [this] { SaveScript(); });
    ActFileSaveAs = createAction(QStringLiteral("ActFileSaveAs"), QStringLiteral("Save &As..."),
                                 QStringLiteral("Save As|Save the console's text to a new file."));
    onExecute(ActFileSaveAs, [this] { SaveScriptAs(); });
    ActFilePrint = createAction(QStringLiteral("ActFilePrint"), QStringLiteral("&Print..."),
                                QStringLiteral("Print|Print the console's text."),
                                QKeySequence(Qt::CTRL | Qt::Key_P));
    onExecute(ActFilePrint, [this] { printScript(); });

    // The main window owns some of these keys (Ctrl+O opens a database): the page's
    // keys are taken by the text area itself (see eventFilter), not as shortcuts of
    // the window.
    for (Action* a : ActionList())
        a->setShortcutContext(Qt::WidgetShortcut);
}

void RConsolePage::buildMenus()
{
    MnuR = new QMenu(this);
    MnuR->setObjectName(QStringLiteral("MnuR"));
    translate(QStringLiteral("MnuR.Caption"), QStringLiteral("&R"),
              [this](const QString& t) { MnuR->setTitle(t); });
    // The R menu shows Connect and Disconnect first, then the script, display and help commands.
    for (QAction* a : {ActRConnect, ActRDisconnect})
        MnuR->addAction(a);
    MnuR->addSeparator();
    for (QAction* a : {ActRSource, ActRDisplay, ActRHelp})
        MnuR->addAction(a);

    MnuScript = new QMenu(this);
    MnuScript->setObjectName(QStringLiteral("MnuScript"));
    translate(QStringLiteral("MnuScript.Caption"), QStringLiteral("&Script"),
              [this](const QString& t) { MnuScript->setTitle(t); });
    for (QAction* a : {ActFileOpen, ActFileSave, ActFileSaveAs})
        MnuScript->addAction(a);
    MnuScript->addSeparator();
    MnuScript->addAction(ActFilePrint);
    MnuScript->addSeparator();
    for (QAction* a : {ActEditUndo, ActEditRedo})
        MnuScript->addAction(a);
    MnuScript->addSeparator();
    for (QAction* a : {ActEditCut, ActEditCopy, ActEditPaste})
        MnuScript->addAction(a);

    PopupMenuMemo = new QMenu(this);
    PopupMenuMemo->setObjectName(QStringLiteral("PopupMenuMemo"));
    for (QAction* a : {ActEditCut, ActEditCopy, ActEditPaste})
        PopupMenuMemo->addAction(a);

    addPageMenu(MnuR);
    addPageMenu(MnuScript);
    // OnUpdate rules are applied through ActionsUpdate, so each menu refreshes them just before it
    // opens.
    for (QMenu* m : {MnuR, MnuScript, PopupMenuMemo})
        connect(m, &QMenu::aboutToShow, this, [this] { ActionsUpdate(); });

    // Toolbar order: Disconnect R, Connect, Run R Script..., R Help.
    for (QAction* a : {ActRDisconnect, ActRConnect, ActRSource, ActRHelp})
        BarR->addAction(a);
}

void RConsolePage::insertToolAction(QAction* action)
{
    // Inserted before ActRSource, so an added tool action sits between Connect and Run R Script on
    // the toolbar.
    BarR->insertAction(ActRSource, action);
}

std::optional<QString> RConsolePage::DatabasePath() const
{
    // No shell, or an empty connected path, both count as no database and give nullopt rather than
    // an empty string.
    if (Shell()) {
        const QString path = Shell()->ConnectedDatabasePath();
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}

bool RConsolePage::isRunning() const
{
    // Also false once the destructor has reset the runner.
    return m_runner && m_runner->isRunning();
}

bool RConsolePage::sendCommand(const RCommand& command)
{
    return tenrod::sendCommand(*m_runner, command);
}

void RConsolePage::ActRConnectExecute()
{
    // An empty notice: nothing is written above the interpreter's output.
    startInterpreter(QString());
}

QByteArray RConsolePage::databaseSessionKey() const
{
    // The newline separates the path from the login line, so a change of either the database or
    // its login changes the digest.
    QByteArray key = DatabasePath().value_or(QString()).toUtf8() + '\n';
    if (const std::optional<RServerLogin> login = DatabaseLogin())
        key += passFileLine(*login).toUtf8();
    // Only a digest is kept: the page has no need of the password itself.
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256);
}

void RConsolePage::scheduleDatabaseSessionCheck()
{
    m_sessionCheck->start();
}

void RConsolePage::checkDatabaseSession()
{
    // Nothing happens when R is stopped, when a restart is already under way, or when the path and
    // login match those R was started with.
    if (!isRunning() || m_restarting || databaseSessionKey() == m_sessionKey)
        return;
    m_restarting = true;
    m_runner->terminate(); // runnerTerminated starts it again
}

void RConsolePage::startInterpreter(const QString& notice)
{
    // Connecting while already running does nothing.
    if (isRunning())
        return;
    const QString interpreter = interpreterPath();
    // A missing or non-file interpreter path only warns, and the area keeps its text.
    if (interpreter.isEmpty() || !QFileInfo(interpreter).isFile()) {
        showMessage(MsgKind::Warning, text("IDS_27"));
        return;
    }
    // From here on the area is the console: it is cleared, set to console highlighting, made
    // writable and left unmodified, and the history position is reset.
    Memo->clear();
    if (!notice.isEmpty())
        Memo->appendPlainText(notice + u'\n');
    Highlighter->setConsoleMode(true);
    Memo->setReadOnly(false);
    Memo->document()->setModified(false);
    // The area no longer holds the script: saving must not write the console over it.
    m_fileName.clear();
    m_scriptReadOnly = false;
    m_historyPosition = 0;

    // The folder is made before the start, so that a failure leaves no interpreter behind.
    const QString workingFolder = interpreterWorkingFolder();
    if (!QDir().mkpath(workingFolder))
        throw Error(text("SRWorkspace"));
    configureInterpreter(*m_runner, interpreter, workingFolder);
    // A launcher may name the program that exports the database for the package.
    if (qEnvironmentVariableIsSet("TENROD_EXECUTABLE"))
        m_runner->setEnvironmentValue(QStringLiteral("TENROD_EXECUTABLE"),
                                      qEnvironmentVariable("TENROD_EXECUTABLE"));
    // A password in R's environment is one Sys.getenv() away from the screen: the
    // exporter reads it from a pass file of the session's private folder instead, which
    // holds this login's line only and goes when R ends.
    m_runner->unsetEnvironmentValue(QStringLiteral("PGPASSWORD"));
    std::optional<RServerLogin> login = DatabaseLogin();
    if (login && login->password.isEmpty())
        login->password = qEnvironmentVariable("PGPASSWORD"); // how this login got it
    // A login with a password gets a pass file holding its one line. Otherwise the same variable
    // is given an empty name and empty content.
    if (login && !login->password.isEmpty())
        m_runner->setPrivateFile(QStringLiteral("PGPASSFILE"), QString::fromLatin1(PassFileName),
                                 passFileLine(*login).toUtf8());
    else
        m_runner->setPrivateFile(QStringLiteral("PGPASSFILE"), QString(), QByteArray());
    // The key is taken just before the start, so later checks compare against the login this
    // process was started with.
    m_sessionKey = databaseSessionKey();
    // A failed start is reported, and the setup commands are still sent after it.
    if (!m_runner->run())
        showMessage(MsgKind::Warning, text("IDS_35"));

    // The setup commands depend on the interface language and the database path.
    for (const RCommand& c : setupCommands(defaultSetupInputs(activeLanguage(), DatabasePath())))
        sendCommand(c);

    Memo->setFocus();
    // The mark goes to the end of whatever the area now holds, so typing starts after any notice.
    SetInputMark();
    ActionsUpdate();
}

// --- Output -------------------------------------------------------------------

void RConsolePage::rawOutput(const QString& chunk, bool promptSeen)
{
    Q_UNUSED(promptSeen);
    // Markers are stripped and carriage returns removed, so "\r\n" line ends show as plain line
    // breaks.
    QString shown = ProcessRunner::removeOutputMarkers(chunk);
    shown.remove(u'\r');
    QTextDocument* document = Memo->document();
    // The modified flag is saved here and restored after insertion, so output never counts as an
    // unsaved change.
    const bool modified = document->isModified();
    // m_appending is true only while output is being inserted and trimmed.
    m_appending = true;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // A command sent shown prints a line break and "> command": at a bare prompt it
    // takes that prompt's place, so that it reads as if typed there.
    const QString shownStart = QStringLiteral("\n\n> ");
    // Example: the last line is "> ", the mark is at the end, and the chunk is "\n\n> x <- 1\n".
    // The cursor selects back over "> " and the chunk loses its first two characters, so "> x <-
    // 1\n" replaces the bare prompt.
    if (shown.startsWith(shownStart) && document->lastBlock().text() == QLatin1String("> ") &&
        m_mark == cursor.position()) {
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        shown.remove(0, 2);
    }
    cursor.insertText(shown);
    // Once the block count exceeds MaxLines, blockCount - KeptLines NextBlock moves select the
    // oldest blocks, and removing them leaves KeptLines blocks.
    if (document->blockCount() > MaxLines) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            document->blockCount() - KeptLines);
        cursor.removeSelectedText();
    }
    // Output is not the user's to undo, nor an unsaved change of a script.
    document->clearUndoRedoStacks();
    document->setModified(modified);
    m_appending = false;
    // The mark moves past the new output, so everything printed so far becomes read-only.
    SetInputMark();
}

void RConsolePage::runnerTerminated()
{
    m_historyPosition = 0;
    updateReadOnly();
    ActionsUpdate();
    // Only a termination started by checkDatabaseSession restarts R; a Disconnect by the user
    // leaves it stopped.
    if (m_restarting) {
        m_restarting = false;
        startInterpreter(text("SRRestarted"));
    }
}

// --- Input mark and key rules ------------------------------------------------

int RConsolePage::MarkLine() const
{
    // Block number of the mark.
    return Memo->document()->findBlock(m_mark).blockNumber();
}

int RConsolePage::MarkColumn() const
{
    // Column of the mark within its block: the mark's position minus the block's start.
    return m_mark - Memo->document()->findBlock(m_mark).position();
}

void RConsolePage::SetInputMark()
{
    QTextCursor cursor = Memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
    // Everything before the mark is output or commands already sent; only the text after it is the
    // pending command.
    m_mark = cursor.position();
    updateReadOnly();
}

void RConsolePage::updateReadOnly()
{
    // A script's read-only attribute applies in both modes; the mark rule is added only while R
    // runs.
    bool readOnly = m_scriptReadOnly;
    if (isRunning()) {
        // Only the command after the mark can be typed.
        const QTextCursor cursor = Memo->textCursor();
        // Example: selecting part of earlier output makes the area read-only, so typing cannot
        // overwrite it.
        readOnly = readOnly || !Memo->caretOnLastLine() || cursor.selectionStart() < m_mark;
    }
    // The area is switched only when the state actually changes.
    if (Memo->isReadOnly() != readOnly) {
        Memo->setReadOnly(readOnly);
        // A read-only area hides the caret; the console keeps showing where it is.
        Memo->setTextInteractionFlags(Memo->textInteractionFlags() | Qt::TextSelectableByKeyboard);
    }
}

QString RConsolePage::afterMark() const
{
    QTextCursor cursor(Memo->document());
    // qMin keeps the position valid when trimming or a clear has made the document shorter than
    // the mark; characterCount() - 1 is the last valid position.
    cursor.setPosition(qMin(m_mark, Memo->document()->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Selections separate blocks with U+2029, which is turned back into '\n' so that a multi-line
    // command is sent as typed.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void RConsolePage::setLastLineCommand(const QString& command)
{
    QTextCursor cursor(Memo->document());
    // Replaces everything after the mark, that is, the pending command.
    cursor.setPosition(m_mark);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(command);
    Memo->setTextCursor(cursor); // the caret at the end of the line
}

void RConsolePage::browseHistory(int step)
{
    const int previous = m_historyPosition;
    // Position 0 is the user's own unsent input, and k is the k-th most recent command. Example:
    // with history [a, b, c], Up gives position 1 and "c", Up again gives "b", and Down twice
    // returns to the saved input.
    m_historyPosition = qBound(0, m_historyPosition + step, int(m_history.size()));
    if (m_historyPosition == previous)
        return;
    // The pending input is saved only when browsing leaves position 0, so it can be restored
    // later.
    if (previous == 0)
        m_savedInput = afterMark(); // browsing begins
    setLastLineCommand(m_historyPosition > 0 ? m_history[m_history.size() - m_historyPosition]
                                             : m_savedInput);
}

void RConsolePage::sendFromMark()
{
    const QString command = afterMark();
    // Empty commands are sent but not added to the history.
    if (!command.isEmpty())
        m_history.append(command);
    m_runner->write(command);
    SetInputMark();
}

bool RConsolePage::keyDown(QKeyEvent* event)
{
    const int key = event->key();
    const bool running = isRunning();
    const bool onLastLine = Memo->caretOnLastLine();
    const int position = Memo->textCursor().position();

    // Page commands whose keys the main window also uses.
    const QKeySequence pressed(event->keyCombination());
    // A key that matches a page command is always consumed. The command runs only if its update
    // rule leaves it enabled.
    for (Action* a : ActionList()) {
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
            a->Update();
            if (a->isEnabled())
                a->trigger();
            return true;
        }
    }

    // Any key other than Up, Down or a modifier ends history browsing, so the next Up starts from
    // the newest command.
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Shift &&
        key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
        m_historyPosition = 0;

    // While R is stopped, keys reach the editor unchanged, as in a plain script editor.
    if (!running)
        return false; // a script editor while no interpreter runs

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter never inserts a line break. On the last line it sends the command; elsewhere it
        // moves the caret back to the mark.
        if (onLastLine) {
            sendFromMark();
        } else {
            QTextCursor cursor = Memo->textCursor();
            cursor.setPosition(m_mark);
            Memo->setTextCursor(cursor);
        }
        return true;
    case Qt::Key_Backspace:
        // Backspace is swallowed unless the caret is past the mark on the last line or a selection
        // exists, so the prompt cannot be erased.
        return !(onLastLine && position > m_mark) && !Memo->textCursor().hasSelection();
    case Qt::Key_Left:
        // Left is blocked at or before the mark on the last line, unless Shift is held to extend a
        // selection.
        return onLastLine && position <= m_mark && !(event->modifiers() & Qt::ShiftModifier);
    case Qt::Key_Up:
        // Up and Down browse the history only on the last line; elsewhere they move the caret as
        // usual.
        if (onLastLine && !m_history.isEmpty()) {
            browseHistory(+1);
            return true;
        }
        return false;
    case Qt::Key_Down:
        if (onLastLine && !m_history.isEmpty()) {
            browseHistory(-1);
            return true;
        }
        // When caretLine equals blockCount - 2 and the caret is left of the mark's column, Down
        // puts the caret at the mark instead of inside the prompt text.
        if (Memo->caretLine() == Memo->blockCount() - 2 && Memo->caretColumn() < MarkColumn()) {
            QTextCursor cursor = Memo->textCursor();
            cursor.setPosition(m_mark);
            Memo->setTextCursor(cursor);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool RConsolePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Keys of the page's commands reach the area as key presses.
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            const QKeySequence pressed(keyEvent->keyCombination());
            for (Action* a : ActionList()) {
                if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
                    // Accepting the override stops Qt from using the key as a window shortcut, so
                    // it arrives as a KeyPress that keyDown handles.
                    event->accept();
                    return true;
                }
            }
        } else if (event->type() == QEvent::KeyPress) {
            // handled starts false, so the key reaches the editor unless keyDown consumed it.
            bool handled = false;
            guarded([&] { handled = keyDown(static_cast<QKeyEvent*>(event)); });
            return handled;
        }
    }
    // Other objects and events go to Page's filter.
    return Page::eventFilter(watched, event);
}

// --- Script files ------------------------------------------------------------

bool RConsolePage::CanCloseScript()
{
    // An unmodified text closes without asking.
    if (!Memo->document()->isModified())
        return true;
    const QString name = m_fileName.isEmpty() ? text("SFxeditorUntitled") : m_fileName;
    // Yes is the default. Yes closes only if the save succeeds, No drops the changes, and Cancel
    // or any other answer keeps the script open.
    switch (showMessage(MsgKind::Confirmation, Format(text("SFxeditorSaveChangesTo"), name),
                        YesNoCancel, MsgButton::Yes)) {
    case MsgButton::Yes:
        return SaveScript();
    case MsgButton::No:
        return true;
    default:
        return false;
    }
}

bool RConsolePage::OpenScript()
{
    // Opening stops here if the user cancels the save prompt or the save fails.
    if (!CanCloseScript())
        return false;
    FileDialogRequest request;
    request.title = text("SSourceRCode");
    request.filters = {text("SFilterText"), SFilterR, SFilterAll};
    request.initialDir = m_lastFolder;
    const auto choice = dialogs().fileDialog(request);
    if (!choice)
        return false;
    return LoadScript(choice->fileName);
}

bool RConsolePage::LoadScript(const QString& fileName)
{
    const QFileInfo info(fileName);
    // Checked before opening so that a missing file gets its own message rather than an open
    // error.
    if (!info.isFile()) {
        showMessage(MsgKind::Error,
                    text("SFxeditorFile") + fileName + text("SFxeditorDoesnTExist"));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage(MsgKind::Error, text("SFxeditorError") + file.errorString());
        return false;
    }
    // The file is always read as UTF-8.
    const QString content = QString::fromUtf8(file.readAll());
    // Cleared before setPlainText: that call moves the caret, which runs updateReadOnly, and the
    // old file's attribute must not lock the new text.
    m_scriptReadOnly = false;
    Highlighter->setConsoleMode(false);
    Memo->setPlainText(content);
    Memo->document()->setModified(false);
    // The absolute path is kept so that later saves do not depend on the working folder.
    m_fileName = info.absoluteFilePath();
    m_lastFolder = info.absolutePath();
    // The attribute counts, not whether this user could write anyway.
    m_scriptReadOnly = !(info.permissions() & QFile::WriteOwner);
    // The mark goes to the end of the loaded text, and the actions are refreshed for the new
    // state.
    SetInputMark();
    ActionsUpdate();
    return true;
}

bool RConsolePage::SaveScript()
{
    // A script with no file name goes through Save As.
    if (m_fileName.isEmpty())
        return SaveScriptAs();
    // A file with the read-only attribute is refused; the message asks for a different name, which
    // only Save As can give.
    if (m_scriptReadOnly) {
        showMessage(MsgKind::Warning, text("SFxeditorThisFileExistsWithReadOnlyAttrib") +
                                          m_fileName +
                                          text("SFxeditorPleaseUseADifferentFileName"));
        return false;
    }
    return writeScript(m_fileName);
}

bool RConsolePage::SaveScriptAs()
{
    FileDialogRequest request;
    request.save = true;
    request.title = text("SSaveRCode");
    // The default name is the translated "Untitled" plus ".txt", or else the current file.
    request.defaultName =
        m_fileName.isEmpty() ? text("SFxeditorUntitled") + QStringLiteral(".txt") : m_fileName;
    request.filters = {text("SFilterText"), SFilterR, SFilterAll};
    request.initialDir = m_lastFolder;
    const auto choice = dialogs().fileDialog(request);
    if (!choice)
        return false;
    const QString fileName = choice->fileName;
    const QFileInfo info(fileName);
    // The file dialog does not confirm overwrites, so it is done here: a read-only file is
    // refused, and otherwise only an explicit Yes proceeds, with No as the default.
    if (info.exists()) {
        if (!(info.permissions() & QFile::WriteOwner)) {
            showMessage(MsgKind::Warning, text("SFxeditorThisFileExistsWithReadOnlyAttrib") +
                                              fileName +
                                              text("SFxeditorPleaseUseADifferentFileName"));
            return false;
        }
        if (showMessage(MsgKind::Confirmation, Format(text("SFxeditorOKToOverwrite"), fileName),
                        YesNoCancel, MsgButton::No) != MsgButton::Yes)
            return false;
    }
    if (!writeScript(fileName))
        return false;
    // The written file becomes the script's file and is known to be writable.
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_scriptReadOnly = false;
    updateReadOnly();
    return true;
}

bool RConsolePage::writeScript(const QString& fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Memo->toPlainText().toUtf8()) < 0 ||
        !file.commit()) {
        showMessage(MsgKind::Error, text("SFxeditorError") + file.errorString());
        return false;
    }
    // The modified flag is cleared only after a successful commit.
    Memo->document()->setModified(false);
    return true;
}

void RConsolePage::printScript()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Prints the whole document: the script, or in console mode all output and commands.
    if (dialog.exec() == QDialog::Accepted)
        Memo->document()->print(&printer);
}

} // namespace tenrod
