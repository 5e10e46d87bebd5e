// TabControl: tabbed pages whose tabs can be hidden while their pages can still
// be shown (a database page's form without a tab). The tab bar lists the visible
// tabs; it hides itself while the page shown has no visible tab.
#pragma once

#include <QList>
#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace tenrod {

class TabControl : public QWidget
{
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    int addPage(QWidget* page, const QString& caption);
    void setPageCaption(QWidget* page, const QString& caption);
    void setTabVisible(QWidget* page, bool visible);
    bool isTabVisible(QWidget* page) const;
    QWidget* currentPage() const;
    void setCurrentPage(QWidget* page);
    QTabBar* tabBar() const { return m_tabBar; }

signals:
    // The page shown changed (by code or by a click on a tab).
    void currentPageChanged(QWidget* page);

private:
    struct Page
    {
        QWidget* widget;
        QString caption;
        bool visible = true;
    };
    void rebuildTabs();

    QTabBar* m_tabBar;
    QStackedWidget* m_stack;
    QList<Page> m_pages;
    bool m_rebuilding = false;
};

} // namespace tenrod
