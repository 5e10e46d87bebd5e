// TFrmCOutlook.
#include "ui/frmcoutlook.h"

#include "ui/frmmoutlook.h"

#include <QMenu>
#include <QToolBar>

TFrmCOutlook::TFrmCOutlook(const QString& name, QWidget* parent) : TFrmChild(name, parent)
{
    MnuView = new QMenu(this);
    MnuView->setObjectName(QStringLiteral("MnuView"));
    translate(QStringLiteral("MnuView.Caption"), QStringLiteral("&View"),
              [this](const QString& t) { MnuView->setTitle(t); });
    // MnuGoTo and MnuToolbar are submenus of MnuView, created with empty titles that translate()
    // fills in.
    MnuGoTo = MnuView->addMenu(QString());
    MnuGoTo->setObjectName(QStringLiteral("MnuGoTo"));
    translate(QStringLiteral("MnuGoTo.Caption"), QStringLiteral("&Go to..."),
              [this](const QString& t) { MnuGoTo->setTitle(t); });
    MnuView->addSeparator();
    MnuToolbar = MnuView->addMenu(QString());
    MnuToolbar->setObjectName(QStringLiteral("MnuToolbar"));
    // The toolbars submenu stays disabled until addPageToolBar adds a first toolbar's toggle
    // action.
    MnuToolbar->menuAction()->setEnabled(false);
    translate(QStringLiteral("MnuToolbar.Caption"), QStringLiteral("T&oolbars"),
              [this](const QString& t) { MnuToolbar->setTitle(t); });
    // MnuView is the first entry and stays last, since addPageMenu always inserts before the final
    // entry.
    m_menus.append(MnuView);
}

void TFrmCOutlook::setShell(TFrmMOutlook* shell)
{
    m_shell = shell;
}

TFrmMOutlook* TFrmCOutlook::Shell() const
{
    return m_shell;
}

void TFrmCOutlook::addPageMenu(QMenu* menu)
{
    // Page menus go in front of View: with [View], adding Record gives [Record, View], then
    // Datasheet gives [Record, Datasheet, View].
    m_menus.insert(m_menus.size() - 1, menu);
}

void TFrmCOutlook::addPageToolBar(QToolBar* toolBar)
{
    MnuToolbar->addAction(toolBar->toggleViewAction());
    MnuToolbar->menuAction()->setEnabled(true);
}

void TFrmCOutlook::AssignPageAction(TRxActionPage* action)
{
    // A null action or one without PageForm is ignored and leaves the previous page action in
    // place.
    if (!action || action->PageForm.isEmpty())
        return;
    m_pageAction = action;
    ApplyPageAction();
}

void TFrmCOutlook::ApplyPageAction()
{
    if (!m_pageAction)
        return;
    setWindowTitle(m_pageAction->Caption());
    // Data page actions pass their dataset name to SetPageDataset and return before the shell is
    // touched.
    if (auto* data = qobject_cast<TRxActionPageData*>(m_pageAction.data())) {
        // The database page sets the header title itself.
        SetPageDataset(data->Dataset);
        return;
    }
    if (auto* content = qobject_cast<TRxActionPageContent*>(m_pageAction.data()))
        SelectContent(content->Content);
    if (m_shell) {
        // For other pages the shell's parameter query is cleared and the header shows PageTitle().
        m_shell->SetParamQuery(nullptr);
        m_shell->setPageTitle(PageTitle());
    }
}

QString TFrmCOutlook::PageTitle() const
{
    if (!m_pageAction)
        return QString();
    // Content actions are titled by ContentTitle, others by their caption; with no page action the
    // title is empty.
    if (auto* content = qobject_cast<TRxActionPageContent*>(m_pageAction.data()))
        return content->ContentTitle;
    return m_pageAction->Caption();
}
