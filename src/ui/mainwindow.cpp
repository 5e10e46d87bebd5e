// MainWindow: frame window, page area, status bar, common actions.
#include "ui/mainwindow.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datamodule.h"
#include "language/languagemodule.h"
#include "ui/pageregistry.h"
#include "ui/qtdialogservice.h"
#include "ui/uiresources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

namespace tenrod {

// Builds the frame window and manages its pages and its status bar. The constructor lays out the
// menu bar, a body whose ClientRow holds the stacked page area, and the status bar. Each action
// gets its handler through onExecute and, when checkable, an OnUpdate that ActionsUpdate runs
// again whenever a menu opens. Pages exist only as widgets of ClientArea: FindOrCreatePage reuses
// or creates them, FreeAllPages asks each one's CloseQuery and frees those that agree, and closing
// the window goes the same way. The status pane is shared by progress text, status tips and the
// idle text, and m_hintShown decides which one shows.
DrawingLock::DrawingLock(QWidget* widget) : m_widget(widget), m_wasEnabled(widget->updatesEnabled())
{
    // The prior state is read before drawing is turned off, so an inner lock on a widget that is
    // already suspended records false.
    m_widget->setUpdatesEnabled(false);
}

DrawingLock::~DrawingLock()
{
    // Only the lock that found updates on turns them back on. With an outer and an inner lock, the
    // inner destructor does nothing and the outer one restores drawing.
    if (m_wasEnabled)
        m_widget->setUpdatesEnabled(true);
}

MainWindow::MainWindow(const QString& name, QWidget* parent) : Form(name, parent, Qt::Window)
{
    setWindowIcon(applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    // Kept inside the window rather than handed to a platform menu bar, so it stays in the layout
    // set just below.
    MenuBar->setNativeMenuBar(false);
    layout->setMenuBar(MenuBar);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("Body"));
    BodyLayout = new QVBoxLayout(body);
    BodyLayout->setContentsMargins(0, 0, 0, 0);
    BodyLayout->setSpacing(0);
    // ClientRow sits in BodyLayout with stretch 1, and the page area takes all spare width of that
    // row, leaving room for widgets added beside it.
    ClientRow = new QHBoxLayout;
    ClientRow->setContentsMargins(0, 0, 0, 0);
    ClientRow->setSpacing(0);
    ClientArea = new QStackedWidget(body);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientRow->addWidget(ClientArea, 1);
    BodyLayout->addLayout(ClientRow, 1);
    layout->addWidget(body, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Created hidden: ProgressBegin shows it, ProgressEnd hides it again, and idle writes the pane
    // only while it is hidden.
    PanProgressBar = new QProgressBar(StatusBar);
    PanProgressBar->setObjectName(QStringLiteral("PanProgressBar"));
    PanProgressBar->setFixedWidth(144);
    PanProgressBar->setRange(0, 100);
    PanProgressBar->setTextVisible(false);
    PanProgressBar->hide();
    // Drawn as small LEDs, without percentage text.
    PanProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #9aa7b6; background: white; height: 12px; }"
        "QProgressBar::chunk { background: #2a6db5; width: 4px; margin: 1px; }"));
    PanStatus = new QLabel(StatusBar);
    PanStatus->setObjectName(QStringLiteral("PanStatus"));
    PanStatus->setTextFormat(Qt::PlainText);
    PanStatus->setContentsMargins(6, 0, 6, 0);
    StatusBar->addWidget(PanProgressBar);
    // The label gets the stretch, so it fills the bar to the right of the fixed 144-pixel progress
    // bar.
    StatusBar->addWidget(PanStatus, 1);
    layout->addWidget(StatusBar);

    // Actions.
    ActFileExit = createAction(QStringLiteral("ActFileExit"), QStringLiteral("Quit"),
                               QStringLiteral("Quit|Quit the application."),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
    onExecute(ActFileExit, [this] { close(); });

    ActFilePrintSetup =
        createAction(QStringLiteral("ActFilePrintSetup"), QStringLiteral("Printer &Setup..."),
                     QStringLiteral("Printer setup|Choose and set up the printer."));
    onExecute(ActFilePrintSetup, [this] {
        // Pending events run before the modal dialog opens.
        QCoreApplication::processEvents();
        // The printer is made on first use and kept in m_printer, so the settings chosen here stay
        // on the same object for later dialogs.
        if (!m_printer)
            m_printer = std::make_unique<QPrinter>();
        QPageSetupDialog dialog(m_printer.get(), this);
        dialog.exec();
    });

    ActHelpContents =
        createAction(QStringLiteral("ActHelpContents"), QStringLiteral("Help Topics"),
                     QStringLiteral("Help topics|Show the help topics."), QKeySequence(Qt::Key_F1));
    onExecute(ActHelpContents, [] { openHelp(); });
    // One F1 only: the action's while it is visible, else the form's help request.
    auto syncHelp = [this] { setHelpShortcutEnabled(!ActHelpContents->isVisible()); };
    connect(ActHelpContents, &QAction::visibleChanged, this, syncHelp);
    // Run once now so the shortcut state matches the action before any visibility change is
    // signalled.
    syncHelp();

    ActHelpLinkKorvalden =
        createAction(QStringLiteral("ActHelpLinkKorvalden"), QStringLiteral("&Korvalden"),
                     QStringLiteral("Korvalden|Visit the Korvalden website."));
    LinkWebKorvalden.Url = QStringLiteral("https://www.korvalden.org");
    LinkWebKorvalden.EMail = QStringLiteral("contact@korvalden.org");
    LinkWebKorvalden.browserState = LinkLabel::BrowserState::Maximized;
    onExecute(ActHelpLinkKorvalden, [this] {
        QCoreApplication::processEvents();
        LinkWebKorvalden.Open();
    });

    ActHelpAbout = createAction(QStringLiteral("ActHelpAbout"), QStringLiteral("&About..."),
                                QStringLiteral("About|Show the version of the application."));
    onExecute(ActHelpAbout, [this] {
        QCoreApplication::processEvents();
        DialogAbout.Execute();
    });

    ActViewBarStatut =
        createAction(QStringLiteral("ActViewBarStatut"), QStringLiteral("Barre de statut"),
                     QStringLiteral("Status bar|Show or hide the status bar."));
    ActViewBarStatut->setCheckable(true);
    onExecute(ActViewBarStatut, [this] {
        StatusBar->setHidden(!StatusBar->isHidden());
        // Update runs OnUpdate below again, so the check mark follows the bar at once.
        ActViewBarStatut->Update();
    });
    ActViewBarStatut->OnUpdate = [this](Action* a) { a->setChecked(!StatusBar->isHidden()); };

    ActOptFreeChildren =
        createAction(QStringLiteral("ActOptFreeChildren"), QStringLiteral("Configuration optimale"),
                     QStringLiteral("Optimal configuration|Free every other page "
                                    "when a page is shown, to save memory."));
    ActOptFreeChildren->setCheckable(true);
    onExecute(ActOptFreeChildren, [this] {
        // Toggling frees nothing at once; FindOrCreatePage checks the flag when the next page is
        // requested.
        FreeChildren = !FreeChildren;
        ActOptFreeChildren->Update();
    });
    ActOptFreeChildren->OnUpdate = [this](Action* a) { a->setChecked(FreeChildren); };

    ActTranslateEnglish =
        createAction(QStringLiteral("ActTranslateEnglish"), QStringLiteral("Translate in English"),
                     QStringLiteral("English|Show the application in English."),
                     QKeySequence(Qt::CTRL | Qt::Key_F10));
    ActTranslateFrench =
        createAction(QStringLiteral("ActTranslateFrench"), QStringLiteral("Translate in French"),
                     QStringLiteral("French|Show the application in French."),
                     QKeySequence(Qt::CTRL | Qt::Key_F11));
    // A tag holds a Language value as an int. TranslateExecute casts it to Language and OnUpdate
    // compares it with activeLanguage(), so only the action whose tag equals the active language
    // is checked.
    ActTranslateEnglish->Tag = 1;
    ActTranslateFrench->Tag = 2;
    for (Action* a : {ActTranslateEnglish, ActTranslateFrench}) {
        a->setCheckable(true);
        // Each lambda captures its own action pointer, so one handler serves both items.
        onExecute(a, [this, a] { TranslateExecute(a); });
        a->OnUpdate = [](Action* self) {
            self->setChecked(self->Tag == static_cast<int>(activeLanguage()));
        };
    }

    // Menus.
    MnuFile = MenuBar->addMenu(QString());
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    // The menu was created untitled; its title is set only by the lambda given to translate.
    translate(QStringLiteral("MnuFile.Caption"), QStringLiteral("File"),
              [this](const QString& t) { MnuFile->setTitle(t); });
    // Options is a submenu of File that holds the two language actions.
    MnuOptions = MnuFile->addMenu(QString());
    MnuOptions->setObjectName(QStringLiteral("MnuOptions"));
    translate(QStringLiteral("MnuOptions.Caption"), QStringLiteral("Options"),
              [this](const QString& t) { MnuOptions->setTitle(t); });
    MnuOptions->addAction(ActTranslateEnglish);
    MnuOptions->addAction(ActTranslateFrench);
    MnuFile->addSeparator();
    MnuFile->addAction(ActFilePrintSetup);
    MnuFile->addSeparator();
    MnuFile->addAction(ActFileExit);

    MnuHelp = MenuBar->addMenu(QString());
    MnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    translate(QStringLiteral("MnuHelp.Caption"), QStringLiteral("&?"),
              [this](const QString& t) { MnuHelp->setTitle(t); });
    MnuHelp->addAction(ActHelpContents);
    MnuHelp->addSeparator();
    MnuHelp->addAction(ActHelpLinkKorvalden);
    MnuHelp->addSeparator();
    MnuHelp->addAction(ActHelpAbout);

    // Check marks are right whenever a menu opens, not only at the next idle pass.
    for (QMenu* m : {MnuFile, MnuOptions, MnuHelp})
        connect(m, &QMenu::aboutToShow, this, [this] { ActionsUpdate(); });

    FreeChildren = false;
    resize(1024, 720);
}

MainWindow::~MainWindow()
{
    // Pages go first: their hooks may still reach the window.
    for (ChildForm* page : Pages())
        delete page;
}

// Lists the page forms in stack order, skipping any widget of ClientArea that is not a ChildForm.
QList<ChildForm*> MainWindow::Pages() const
{
    QList<ChildForm*> out;
    for (int i = 0; i < ClientArea->count(); ++i) {
        if (auto* page = qobject_cast<ChildForm*>(ClientArea->widget(i)))
            out.append(page);
    }
    return out;
}

ChildForm* MainWindow::ActivePage() const
{
    return qobject_cast<ChildForm*>(ClientArea->currentWidget());
}

ChildForm* MainWindow::FindOrCreatePage(const QString& className)
{
    // An empty name yields no page and no error, before the registry is consulted.
    if (className.isEmpty())
        return nullptr;
    const PageClass* pageClass = FindPageClass(className);
    if (!pageClass)
        throw Error(Format(QStringLiteral("class %s is not registered"), className));

    ChildForm* page = nullptr;
    // With the option on, no open page is reused. Every page that agrees is freed and a new one is
    // always created, even while a page that refused to close stays in ClientArea.
    if (FreeChildren) {
        FreeAllPages();
    } else {
        for (ChildForm* open : Pages()) {
            // inherits also matches subclasses, so an open page of a derived class is reused; the
            // first match in stack order wins.
            if (open->metaObject()->inherits(pageClass->meta)) {
                page = open;
                break;
            }
        }
    }
    if (!page) {
        // PageCreated runs after the page has joined ClientArea, so the hook can already find it
        // in Pages().
        page = pageClass->create(ClientArea);
        ClientArea->addWidget(page);
        PageCreated(page);
    }
    // Brought to the front whether it is new or reused.
    ClientArea->setCurrentWidget(page);
    return page;
}

bool MainWindow::FreeAllPages()
{
    // Drawing is held off until every removal is done, so the window repaints once.
    DrawingLock lock(this);
    bool all = true;
    for (ChildForm* page : Pages()) {
        // A page that refuses stays in the stack and makes the result false, but the loop goes on.
        // With three pages where the middle one refuses, two are freed and false is returned.
        if (!page->CloseQuery()) {
            all = false;
            continue;
        }
        // The hook runs while the page is still in ClientArea.
        PageFreeing(page);
        ClientArea->removeWidget(page);
        page->hide();
        // Deferred: the page may be the sender of the signal being handled.
        page->deleteLater();
    }
    return all;
}

void MainWindow::ProgressBegin(QObject* sender, const QString& text)
{
    Q_UNUSED(sender);
    // Pending events other than user input are processed; user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Qt stacks override cursors, so m_cursorSet keeps a second Begin from pushing another: after
    // Begin, Begin, End the normal cursor is back.
    if (!m_cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    PanProgressBar->setValue(0);
    PanProgressBar->show();
    // An empty text keeps whatever the pane already showed.
    if (!text.isEmpty())
        PanStatus->setText(text);
}

void MainWindow::ProgressStep(QObject* sender, int percent, const QString& text)
{
    Q_UNUSED(sender);
    // Out-of-range percents are clamped: 130 shows as 100 and -5 as 0.
    PanProgressBar->setValue(qBound(0, percent, 100));
    if (!text.isEmpty())
        PanStatus->setText(text);
}

void MainWindow::ProgressEnd(QObject* sender)
{
    Q_UNUSED(sender);
    PanProgressBar->setValue(0);
    PanProgressBar->hide();
    // Drawn as small LEDs, without percentage text.
    PanProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #9aa7b6; background: white; height: 12px; }"
        "QProgressBar::chunk { background: #2a6db5; width: 4px; margin: 1px; }"));
    // Restores only a cursor this window set, so an End without a Begin leaves the cursor stack
    // untouched.
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
}

void MainWindow::installProgress(DataModule* module)
{
    // Each lambda passes the module as the sender. With this as the context, the connections are
    // dropped when the window is destroyed. The text carried by OnProgressEnd is ignored.
    connect(module, &DataModule::OnProgressBegin, this,
            [this, module](const QString& text) { ProgressBegin(module, text); });
    connect(
        module, &DataModule::OnProgress, this,
        [this, module](int percent, const QString& text) { ProgressStep(module, percent, text); });
    connect(module, &DataModule::OnProgressEnd, this,
            [this, module](const QString&) { ProgressEnd(module); });
}

void MainWindow::ActEditCopyExecute()
{
    // Does nothing while no page has installed a handler.
    if (OnCopyToClipboard)
        OnCopyToClipboard();
}

void MainWindow::ActEditSelectAllExecute()
{
    if (OnSelectAll)
        OnSelectAll();
}

void MainWindow::idle()
{
    Form::idle();
    // This runs on every idle pass, so the check keeps a tip or the progress text from being
    // overwritten. Comparing the texts avoids setting the same text again on each pass.
    if (!m_hintShown && PanProgressBar->isHidden()) {
        const QString text = IdleStatusText();
        if (PanStatus->text() != text)
            PanStatus->setText(text);
    }
}

void MainWindow::TranslateExecute(Action* action)
{
    QCoreApplication::processEvents();
    // Without DmTranslateRoot the language stays as it was, yet the check marks are still
    // refreshed and SRestart is still shown.
    if (DmTranslateRoot)
        DmTranslateRoot->LangDispatcher()->setActiveLanguage(
            static_cast<tenrod::Language>(action->Tag));
    ActionsUpdate();
    showMessage(MsgKind::Information, SRestart);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // Hints of actions, menu items and tree nodes; an empty tip (the mouse
        // left) gives the pane back to the idle text.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // Remembered so that idle leaves the tip in place until an empty tip arrives.
        m_hintShown = !tip.isEmpty();
        PanStatus->setText(m_hintShown ? tip : IdleStatusText());
        // The event is handled here and never reaches Form.
        return true;
    }
    return Form::event(event);
}

bool MainWindow::CloseQuery()
{
    // Closing the window frees every page. If one refuses, the window stays open, but the pages
    // that agreed have already been freed.
    return FreeAllPages();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    // mayClose starts false, so the window stays open unless CloseQuery returns true inside
    // guarded.
    guarded([&] { mayClose = CloseQuery(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

} // namespace tenrod
