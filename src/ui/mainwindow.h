// MainWindow: the frame window. It has the menu bar ("File", "&?"), a status bar with
// a hint pane and a progress bar, and a page area that shows exactly one page form
// at a time filling the space. Page forms are created from their registered class
// name, kept and reused, or freed at every change with the free-children option.
#pragma once

#include "ui/aboutdialog.h"
#include "ui/form.h"
#include "ui/linklabel.h"

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QProgressBar;
class QStackedWidget;
class QStatusBar;
class QVBoxLayout;

namespace tenrod {

class DataModule;

// Suspends a widget's drawing for a scope; nested locks keep it suspended.
class DrawingLock
{
public:
    explicit DrawingLock(QWidget* widget);
    ~DrawingLock();
    DrawingLock(const DrawingLock&) = delete;
    DrawingLock& operator=(const DrawingLock&) = delete;

private:
    QWidget* m_widget;
    bool m_wasEnabled;
};

class MainWindow : public Form
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmMdi")
public:
    ~MainWindow() override;

    // The page form of that registered class: the open one when there is one (the
    // free-children option first frees every page), else a new one; brought to the
    // front. No form for an empty name; an error for an unregistered class.
    ChildForm* FindOrCreatePage(const QString& className);
    // Asks every page to close and frees those that agree; true when all closed.
    bool FreeAllPages();
    QList<ChildForm*> Pages() const;
    ChildForm* ActivePage() const;

    bool FreeChildren = false;

    // Progress of long work in the status bar.
    void ProgressBegin(QObject* sender, const QString& text);
    void ProgressStep(QObject* sender, int percent, const QString& text);
    void ProgressEnd(QObject* sender);
    // Shows a data module's progress events.
    void installProgress(DataModule* module);

    // Raise OnCopyToClipboard / OnSelectAll, installed by the active page.
    void ActEditCopyExecute();
    void ActEditSelectAllExecute();
    std::function<void()> OnCopyToClipboard;
    std::function<void()> OnSelectAll;

    void idle() override;

    QMenuBar* MenuBar = nullptr;
    QMenu* MnuFile = nullptr;
    QMenu* MnuOptions = nullptr;
    QMenu* MnuHelp = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* PanProgressBar = nullptr;
    QLabel* PanStatus = nullptr;
    QStackedWidget* ClientArea = nullptr;

    Action* ActFileExit = nullptr;
    Action* ActFilePrintSetup = nullptr;
    Action* ActHelpContents = nullptr;
    Action* ActHelpLinkKorvalden = nullptr;
    Action* ActHelpAbout = nullptr;
    Action* ActViewBarStatut = nullptr;
    Action* ActOptFreeChildren = nullptr;
    Action* ActTranslateEnglish = nullptr;
    Action* ActTranslateFrench = nullptr;

    LinkLabel LinkWebKorvalden;
    AboutBoxDialog DialogAbout;

protected:
    explicit MainWindow(const QString& name, QWidget* parent = nullptr);

    // A page form was just created (the navigation shell introduces itself).
    virtual void PageCreated(ChildForm* page) { Q_UNUSED(page); }
    // A page form is about to be freed.
    virtual void PageFreeing(ChildForm* page) { Q_UNUSED(page); }
    // Asked when the window is about to close: every page closes first.
    virtual bool CloseQuery();
    // Text of the status pane while no hint or progress shows.
    virtual QString IdleStatusText() const { return QString(); }
    // Runs a language action: the language of its tag, then SRestart.
    void TranslateExecute(Action* action);

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Body below the menu bar: the navigation shell puts its header above
    // ClientRow and its navigation panel to the left of the page area.
    QVBoxLayout* BodyLayout = nullptr;
    QHBoxLayout* ClientRow = nullptr;

private:
    bool m_hintShown = false;
    bool m_cursorSet = false;
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace tenrod
