// Page.
#include "ui/page.h"

#include "ui/shellwindow.h"

#include <QMenu>
#include <QToolBar>

namespace tenrod {

// Builds the "&View" menu that a page carries into the main window, and binds the page to one page
// action. m_menus starts with MnuView and keeps it last. AssignPageAction stores the action, and
// ApplyPageAction then applies its caption and, depending on the action's type, its dataset or
// content sheet and the shell's header title.
Page::Page(const QString& name, QWidget* parent) : ChildForm(name, parent)
{
    MnuView = new QMenu(this);
    MnuView->setObjectName(QStringLiteral("MnuView"));
    translate(QStringLiteral("MnuView.Caption"), QStringLiteral("&View"),
              [this](const QString& t) { MnuView->setTitle(t); });
    MnuGoTo = MnuView->addMenu(QString());
    MnuGoTo->setObjectName(QStringLiteral("MnuGoTo"));
    translate(QStringLiteral("MnuGoTo.Caption"), QStringLiteral("&Go to..."),
              [this](const QString& t) { MnuGoTo->setTitle(t); });
    MnuView->addSeparator();
    MnuToolbar = MnuView->addMenu(QString());
    MnuToolbar->setObjectName(QStringLiteral("MnuToolbar"));
    // Greyed out until addPageToolBar lists a first toolbar.
    MnuToolbar->menuAction()->setEnabled(false);
    translate(QStringLiteral("MnuToolbar.Caption"), QStringLiteral("T&oolbars"),
              [this](const QString& t) { MnuToolbar->setTitle(t); });
    m_menus.append(MnuView);
}

void Page::setShell(ShellWindow* shell)
{
    m_shell = shell;
}

ShellWindow* Page::Shell() const
{
    return m_shell;
}

void Page::addPageMenu(QMenu* menu)
{
    // Inserts just before the last entry, which is MnuView: [View] becomes [A, View], then [A, B,
    // View].
    m_menus.insert(m_menus.size() - 1, menu);
}

void Page::addPageToolBar(QToolBar* toolBar)
{
    MnuToolbar->addAction(toolBar->toggleViewAction());
    MnuToolbar->menuAction()->setEnabled(true);
}

void Page::AssignPageAction(PageAction* action)
{
    // A null action, or one that names no form, is ignored, and the previous action stays.
    if (!action || action->PageForm.isEmpty())
        return;
    m_pageAction = action;
    ApplyPageAction();
}

void Page::ApplyPageAction()
{
    // The pointer also reads null once the assigned action is destroyed, since it is held by
    // QPointer.
    if (!m_pageAction)
        return;
    setWindowTitle(m_pageAction->Caption());
    // Data actions return here, so neither SetParamQuery nor the header title below is touched for
    // them.
    if (auto* data = qobject_cast<DataPageAction*>(m_pageAction.data())) {
        // The database page sets the header title itself.
        SetPageDataset(data->Dataset);
        return;
    }
    if (auto* content = qobject_cast<ContentPageAction*>(m_pageAction.data()))
        SelectContent(content->Content);
    // Skipped without a shell; m_shell also reads null once the shell is destroyed.
    if (m_shell) {
        m_shell->SetParamQuery(nullptr);
        m_shell->setPageTitle(PageTitle());
    }
}

QString Page::PageTitle() const
{
    if (!m_pageAction)
        return QString();
    if (auto* content = qobject_cast<ContentPageAction*>(m_pageAction.data()))
        return content->ContentTitle;
    return m_pageAction->Caption();
}

} // namespace tenrod
