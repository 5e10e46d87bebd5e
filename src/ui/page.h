// Page: a page form of the navigation shell. It stands for one page action
// at a time, carries the menus merged into the main window while it is shown
// ("&View" with "&Go to..." and "T&oolbars"), and answers whether it may be left.
#pragma once

#include "ui/form.h"

#include <QPointer>

class QMenu;
class QToolBar;

namespace tenrod {

class ShellWindow;

class Page : public ChildForm
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmCOutlook")
public:
    // The main window showing this page; set when the page is created.
    void setShell(ShellWindow* shell);
    ShellWindow* Shell() const;

    PageAction* pageAction() const { return m_pageAction; }
    // Makes the action the page's own when it names a form, then applies it.
    void AssignPageAction(PageAction* action);
    // Caption, dataset or content sheet, header title (see ShellWindow).
    virtual void ApplyPageAction();
    // The header title for the current page action; database pages set their own.
    virtual QString PageTitle() const;

    // Leave-page hook: asked before another page or root is shown and before the
    // page is closed. A database page settles an unsaved record or active filter
    // here; false keeps the page.
    virtual bool CanLeavePage() { return true; }
    // Told when the user moves to another page (database pages tell their dataset).
    virtual void LeavePage() {}
    // The dataset a data page action names; database pages bind it.
    virtual void SetPageDataset(const QString& dataset) { Q_UNUSED(dataset); }
    // The content sheet a content page action names.
    virtual void SelectContent(int content) { Q_UNUSED(content); }
    // The database was opened, closed or replaced: re-bind what the page shows.
    virtual void DatabaseChanged() {}

    bool CloseQuery() override { return CanLeavePage(); }

    // Top-level menus merged into the main window's menu bar while shown.
    QList<QMenu*> PageMenus() const { return m_menus; }
    QMenu* MnuView = nullptr;
    QMenu* MnuGoTo = nullptr;
    QMenu* MnuToolbar = nullptr;

protected:
    explicit Page(const QString& name, QWidget* parent = nullptr);
    // Adds a top-level menu before the merged "&View" menu.
    void addPageMenu(QMenu* menu);
    // Lists a toolbar of the page under "T&oolbars".
    void addPageToolBar(QToolBar* toolBar);

private:
    QPointer<ShellWindow> m_shell;
    QPointer<PageAction> m_pageAction;
    QList<QMenu*> m_menus;
};

} // namespace tenrod
