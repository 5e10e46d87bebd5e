// TabControl: a tab bar over a stack of pages, tabs hideable.
#include "ui/tabcontrol.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tenrod {

// The tab bar sits above the page stack with no margins or spacing between them. Each tab stores
// in its data the index of its page in m_pages, so a click maps to the right page even when hidden
// pages leave gaps among the tabs.
TabControl::TabControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("TabBar"));
    m_tabBar->setDrawBase(true);
    m_tabBar->setExpanding(false);
    m_tabBar->setDocumentMode(true);
    layout->addWidget(m_tabBar);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    // The page is found from the tab's stored index, not from its position. For example, with
    // pages 0, 1 and 2 and page 1 hidden, tab 1 carries 2. Clicks during rebuildTabs are ignored,
    // because removing and adding tabs fires this signal with passing indices. Index -1 is ignored
    // too, since it arrives when the bar empties.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int tab) {
        if (m_rebuilding || tab < 0)
            return;
        QWidget* page = m_pages[m_tabBar->tabData(tab).toInt()].widget;
        if (page != m_stack->currentWidget()) {
            m_stack->setCurrentWidget(page);
            emit currentPageChanged(page);
        }
    });
}

// The page is appended, put on the stack and given a visible tab. The value returned is its index
// in m_pages, which is the same value the tab data refers to.
int TabControl::addPage(QWidget* page, const QString& caption)
{
    m_pages.append(Page{page, caption, true});
    m_stack->addWidget(page);
    rebuildTabs();
    return int(m_pages.size() - 1);
}

// Every entry holding this widget gets the caption. An unknown widget changes nothing but still
// rebuilds the tabs.
void TabControl::setPageCaption(QWidget* page, const QString& caption)
{
    for (Page& p : m_pages)
        if (p.widget == page)
            p.caption = caption;
    rebuildTabs();
}

void TabControl::setTabVisible(QWidget* page, bool visible)
{
    for (Page& p : m_pages)
        if (p.widget == page)
            p.visible = visible;
    rebuildTabs();
}

// A widget that was never added reports false.
bool TabControl::isTabVisible(QWidget* page) const
{
    for (const Page& p : m_pages)
        if (p.widget == page)
            return p.visible;
    return false;
}

QWidget* TabControl::currentPage() const
{
    return m_stack->currentWidget();
}

// The tabs are rebuilt so the bar selects this page's tab, or hides itself if the page has none.
// The signal is emitted only when the shown page really changes.
void TabControl::setCurrentPage(QWidget* page)
{
    if (page == m_stack->currentWidget())
        return;
    m_stack->setCurrentWidget(page);
    rebuildTabs();
    emit currentPageChanged(page);
}

// All tabs are removed and the visible pages are added again in page order. The rebuild flag makes
// the currentChanged handler ignore the signals this fires.
void TabControl::rebuildTabs()
{
    m_rebuilding = true;
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    int current = -1;
    for (int i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i].visible)
            continue;
        const int tab = m_tabBar->addTab(m_pages[i].caption);
        m_tabBar->setTabData(tab, i);
        if (m_pages[i].widget == m_stack->currentWidget())
            current = tab;
    }
    // This selection also happens while m_rebuilding is set, so it cannot switch the stack back to
    // some other page.
    if (current >= 0)
        m_tabBar->setCurrentIndex(current);
    // A page without a tab: no tab would be marked as shown.
    m_tabBar->setVisible(current >= 0);
    m_rebuilding = false;
}

} // namespace tenrod
