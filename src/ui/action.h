// Actions with a two-part hint and an idle-time update handler, and the page
// actions with which a main window declares its navigation as data.
#pragma once

#include <QAction>
#include <QPointer>
#include <functional>

namespace tenrod {

// A hint is "short|long": the short part is the tooltip, the long part goes to the
// status pane. A hint without "|" serves whole for both.
QString hintShort(const QString& hint);
QString hintLong(const QString& hint);
// The status-pane text of a hint: its long part with one blank in front.
QString hintStatusText(const QString& hint);

// Connects an action's execution to `handler`, guarded so that no error crosses
// the event loop (errors go to the unhandled-error handlers).
void onExecute(QAction* action, std::function<void()> handler);

class Action : public QAction
{
    Q_OBJECT
public:
    explicit Action(QObject* parent = nullptr);

    QString Hint() const { return m_hint; }
    void setHint(const QString& hint);

    int Tag = 0;
    // Decides enabling and check marks; run at idle time by the owning form.
    std::function<void(Action*)> OnUpdate;
    void Update();

private:
    QString m_hint;
};

class PageAction;

// A page root (Home, Data, Queries): the tree lists the pages whose PageRoot it is.
class PageRootAction : public Action
{
    Q_OBJECT
public:
    using Action::Action;

    QString CaptionTree; // carried, not shown
    // The page last shown under this root; none until the root is first shown.
    QPointer<PageAction> LastPage;
};

// A page of the navigation tree. Executing it does nothing by itself: the main
// window shows its page when its tree node is chosen.
class PageAction : public Action
{
    Q_OBJECT
public:
    using Action::Action;

    // Text of the tree node; distinct from the action's own text.
    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }

    QString Categorie;
    // Registered class name of the page form; empty for a separator node.
    QString PageForm;
    QPointer<PageRootAction> PageRoot;
    int PageSort = 0; // carried, not used for ordering

    bool isSeparator() const { return PageForm.isEmpty(); }

private:
    QString m_caption;
};

// A database page: names the data module's dataset the page shows. The name is
// resolved by the database page when it binds the dataset.
class DataPageAction : public PageAction
{
    Q_OBJECT
public:
    using PageAction::PageAction;

    QString Dataset;
};

// A content page: the content sheet to select and the header title to show.
class ContentPageAction : public PageAction
{
    Q_OBJECT
public:
    using PageAction::PageAction;

    int Content = 0;
    QString ContentTitle;
};

} // namespace tenrod
