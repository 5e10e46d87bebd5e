// ShellWindow: the navigation shell. A header with the page roots (Home, Data,
// Queries), the page title and the root title; a dark navigation tree listing the
// pages of the current root; the page area; menus merged from the shown page with
// "&?" kept last; the recently used database list; slots for the database actions.
//
// Navigation is declared as data: page roots and page actions (ActionPages, in
// list order). Choosing a root rebuilds the tree and shows the root's last page;
// choosing a node shows its page, asking the shown page first (CanLeavePage).
#pragma once

#include "ui/mainwindow.h"
#include "ui/page.h"

#include <QPointer>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tenrod {

class ParamListBox;

class ShellWindow : public MainWindow
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmMOutlook")
public:
    // Where the database actions of the maintenance layer go.
    enum class DbAction
    {
        New,
        Open,
        Close,
        Backup,
        Restore,
        Compact,
        Import,
        Export,
        Check
    };

    // Width of the navigation panel (and of the brand block above it).
    static constexpr int NavigationWidth = 220;
    static constexpr int HeaderHeight = 80;
    static constexpr int MaxRecentDatabases = 4;

    PageRootAction* CurrentPageRoot() const { return m_currentRoot; }
    PageAction* CurrentPage() const { return m_currentPage; }
    const QList<PageAction*>& ActionPages() const { return m_actionPages; }
    Page* ActiveOutlookPage() const;

    void SelectPageRoot(PageRootAction* root);
    void SelectPage(PageAction* action);
    void ShowCurrentPage();
    void RebuildPageTree();
    void SyncPageTree();
    // Shows the page of the page action named `pageAction` under its own group, as if the
    // user had gone there, on the record whose FdxReference is `key`, in form view. False
    // when the shown page would not be left, or the page or the record is not there.
    bool OpenRecord(const QString& pageAction, qint64 key);

    // The dataset whose search parameters the header shows (none for pages
    // without one). Setting another one rebuilds the header's parameter sentence.
    QObject* ParamQuery() const { return m_paramQuery; }
    void SetParamQuery(QObject* dataset);
    // Fills PrmListBox from ParamQuery's parameters and template, then applies it.
    virtual void RebuildParamList();
    // Writes the values of the list into the parameters of ParamQuery (skipped
    // while the list is being rebuilt), marks it ParamDirty and raises its
    // OnParamListChange.
    void ApplyParamList();
    // The user changed a value of the list: apply it; an open query whose own
    // parameters changed is read again with them.
    virtual void PrmListBoxChange();
    void setPageTitle(const QString& title);

    // First activation (and any activation with no page open) shows the Home root.
    virtual void FormActivate();

    // Recently used databases: newest first, at most MaxRecentDatabases.
    QStringList RecentDatabases() const { return m_recent; }
    void AddRecentDatabase(const QString& path);
    // How the status pane and the recent list show a database path or server address.
    static QString databaseShownAs(const QString& path);
    void ClearRecentDatabases();
    // Reads / writes the per-user value "MRU" (one path per line).
    void LoadRecentDatabases();
    void SaveRecentDatabases() const;
    // A recently used entry was clicked: the database component opens it (wired by
    // the clinical main window), then the shown page re-binds to the database.
    virtual void openRecent(const QString& path);

    // Places a database action in its menu slot ("&File" or "&Database tools";
    // Import and Export are kept without a menu item) and makes its shortcut work.
    void SetDatabaseAction(DbAction slot, QAction* action);
    QAction* databaseAction(DbAction slot) const;
    // Called by a database action's accept event: new, open and restore add the
    // path to the recently used list; the shown page re-binds its dataset.
    void DatabaseActionAccepted(DbAction slot, const QString& path);
    // Path of the connected database file; empty while none is connected.
    virtual QString ConnectedDatabasePath() const { return QString(); }

    void RefreshLanguage() override;

    QWidget* PanPageGroupSelect = nullptr;
    QLabel* ImageTopLeft = nullptr;
    QLabel* LblProduct = nullptr;
    QToolButton* LblHome = nullptr;
    QToolButton* LblData = nullptr;
    QToolButton* LblQuery = nullptr;
    QLabel* LblPageTitle = nullptr;
    QLabel* LblPageRoot = nullptr;
    ParamListBox* PrmListBox = nullptr;
    QWidget* PanMdiLeft = nullptr;
    QTreeWidget* tvwPage = nullptr;
    QMenu* MnuMRU = nullptr;
    QMenu* MnuDatabaseTools = nullptr;

    PageRootAction* ActPageRootContent = nullptr;
    PageRootAction* ActPageRootData = nullptr;
    PageRootAction* ActPageRootQuery = nullptr;
    Action* ActFileMRUClear = nullptr;

protected:
    explicit ShellWindow(const QString& name, QWidget* parent = nullptr);

    // Appends a page action to ActionPages; its tree caption, hint (and content
    // title) are translated under "<name>.Caption", "<name>.Hint", "<name>.ContentTitle".
    template <class A>
    A* addPageAction(const QString& name, PageRootAction* root, const QString& caption,
                     const QString& pageForm, const QString& hint = QString())
    {
        auto* action = new A(this);
        setupPageAction(action, name, root, caption, pageForm, hint);
        return action;
    }
    void setupPageAction(PageAction* action, const QString& name, PageRootAction* root,
                         const QString& caption, const QString& pageForm, const QString& hint);
    void translateContentTitle(ContentPageAction* action, const QString& title);

    void PageCreated(ChildForm* page) override;
    void PageFreeing(ChildForm* page) override;
    bool CloseQuery() override;
    QString IdleStatusText() const override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildNavigation();
    void buildFileMenu();
    void mergePageMenus(Page* page);
    void rebuildRecentMenu();
    void syncRootLabels();
    PageAction* actionOf(const QTreeWidgetItem* item) const;

    QPointer<PageRootAction> m_currentRoot;
    QPointer<PageAction> m_currentPage;
    QPointer<QObject> m_paramQuery;
    QList<PageAction*> m_actionPages;
    QList<QPointer<QAction>> m_mergedMenus;
    QList<QPair<QPointer<QAction>, QList<QKeySequence>>> m_yieldedShortcuts;
    QStringList m_recent;
    QHash<int, QAction*> m_dbAnchors;
    QHash<int, QPointer<QAction>> m_dbActions;
    QString m_sActiveDatabase;
    QString m_sOpenDatabase;
    QString m_sNoPage;
    QString m_sPrmEmpty;
    QString m_sPrmYes;
    QString m_sPrmNo;
    bool m_paramUpdating = false;
    bool m_shown = false;
};

} // namespace tenrod
