// ShellWindow: header, navigation tree, page selection, menus, recently used list.
#include "ui/shellwindow.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "app/serveraddress.h"
#include "app/userstore.h"
#include "data/sqldataset.h"
#include "data/storedquerydataset.h"
#include "database/engine.h"
#include "ui/databasepage.h"
#include "ui/paramlistbox.h"
#include "ui/uiresources.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// Item data roles of the page tree: ActionRole holds the node's PageAction as a QObject*, read
// back by actionOf; SeparatorRole marks a node the delegate draws as a line.
constexpr int ActionRole = Qt::UserRole + 1;
constexpr int SeparatorRole = Qt::UserRole + 2;

// A page-group tab: the current one is drawn in bold, so each is as wide as its bold text
// and none is cut when it becomes current.
class RootButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return widened(QToolButton::sizeHint()); }
    QSize minimumSizeHint() const override { return widened(QToolButton::minimumSizeHint()); }

private:
    // Adds the width the bold font needs beyond the regular one, so the hint fits the checked,
    // bold state whether or not the button is checked now. For example, 52 px of regular and 57 px
    // of bold text widen the hint by 5 px; a negative difference adds nothing.
    QSize widened(QSize size) const
    {
        QFont bold = font();
        bold.setBold(true);
        const int extra = QFontMetrics(bold).horizontalAdvance(text()) -
                          fontMetrics().horizontalAdvance(text());
        return size + QSize(std::max(0, extra), 0);
    }
};

// The header band: a blue gradient with the banner artwork on the right.
class HeaderPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The banner is re-rendered only when there is none yet or the panel's height changed. It is
    // asked for at five times the height wide and the height tall, then kept in m_banner for later
    // paints.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x1d, 0x4f, 0x91));
        g.setColorAt(1, QColor(0x2a, 0x6d, 0xb5));
        p.fillRect(rect(), g);
        if (m_banner.isNull() || m_banner.height() != height())
            m_banner = svgPixmap(QStringLiteral(":/images/header-banner.svg"),
                                 QSize(height() * 5, height()));
        // A narrow window keeps the banner just right of the brand block.
        const int x = window()->width() < 850 ? 154 : width() - m_banner.width();
        p.drawPixmap(x, 0, m_banner);
    }

private:
    QPixmap m_banner;
};

// Tree nodes: a separator node (a page action without form) is a thin line; a
// caption too long for the panel wraps onto a second line.
class PageItemDelegate : public QStyledItemDelegate
{
public:
    PageItemDelegate(int textWidth, QObject* parent)
        : QStyledItemDelegate(parent), m_textWidth(textWidth)
    {
    }

    // Ordinary nodes paint as usual. A separator gets only a grey horizontal line through its
    // middle, inset 12 px from both sides, on a dark fill when selected.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!index.data(SeparatorRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, QColor(0x5a, 0x5a, 0x5a));
        const int y = option.rect.center().y();
        painter->setPen(QColor(0x80, 0x80, 0x80));
        painter->drawLine(option.rect.left() + 12, y, option.rect.right() - 12, y);
    }

    // A separator row is 12 px tall. Any other row grows to hold its caption wrapped at
    // m_textWidth plus 12 px: a caption wrapping to two 16 px lines asks for at least 44 px, and
    // the style's own height is kept when larger.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(SeparatorRole).toBool()) {
            size.setHeight(12);
            return size;
        }
        const QFontMetrics metrics(option.font);
        const QRect text = metrics.boundingRect(QRect(0, 0, m_textWidth, 1000), Qt::TextWordWrap,
                                                index.data().toString());
        size.setHeight(qMax(size.height(), text.height() + 12));
        return size;
    }

private:
    int m_textWidth;
};

// Doubled ampersands are parked as the \x01 character while single ones are removed, then put back
// as one literal '&'. For example, "&Data && more" gives "Data & more".
QString withoutAccelerator(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

} // namespace

// Translations are registered before the steps below that read the strings they set; the parameter
// sentence reads m_sPrmEmpty, m_sPrmYes and m_sPrmNo. The header, tree and File menu are built
// next, then the recent list is loaded and the sentence is built empty.
ShellWindow::ShellWindow(const QString& name, QWidget* parent) : MainWindow(name, parent)
{
    translate(QStringLiteral("SActiveDatabase"), QStringLiteral("Active database:"),
              [this](const QString& t) { m_sActiveDatabase = t; });
    translate(QStringLiteral("SOpenDatabase"), QStringLiteral("Open or create new database..."),
              [this](const QString& t) { m_sOpenDatabase = t; });
    translate(QStringLiteral("SNoPage"), QStringLiteral("no page"),
              [this](const QString& t) { m_sNoPage = t; });
    translate(QStringLiteral("SPrmEmpty"), QStringLiteral("(none)"),
              [this](const QString& t) { m_sPrmEmpty = t; });
    translate(QStringLiteral("SPrmYes"), QStringLiteral("Yes"),
              [this](const QString& t) { m_sPrmYes = t; });
    translate(QStringLiteral("SPrmNo"), QStringLiteral("No"),
              [this](const QString& t) { m_sPrmNo = t; });

    ActPageRootContent =
        createAction<PageRootAction>(QStringLiteral("ActPageRootContent"), QStringLiteral("&Home"),
                                     QStringLiteral("Home|Show home."), QKeySequence(Qt::Key_F2));
    ActPageRootData =
        createAction<PageRootAction>(QStringLiteral("ActPageRootData"), QStringLiteral("&Data"),
                                     QStringLiteral("Data|Show data."), QKeySequence(Qt::Key_F3));
    ActPageRootQuery = createAction<PageRootAction>(
        QStringLiteral("ActPageRootQuery"), QStringLiteral("&Queries and Analyse"),
        QStringLiteral("Report and Analyse|Show report and analysis which allows to execute "
                       "analyses and requests on the basis of data under the shape of report."),
        QKeySequence(Qt::Key_F5));
    for (PageRootAction* root : {ActPageRootContent, ActPageRootData, ActPageRootQuery}) {
        // The roots are checkable so their header buttons show the current one, and OnUpdate sets
        // each check from m_currentRoot. A click toggles the check on its own, so the scope guard
        // below restores it even when SelectPageRoot refuses or returns early.
        root->setCheckable(true);
        onExecute(root, [this, root] {
            // The check mark is the current root's, whatever the click toggled.
            auto restore = qScopeGuard([this] { syncRootLabels(); });
            SelectPageRoot(root);
        });
        root->OnUpdate = [this](Action* a) { a->setChecked(a == m_currentRoot); };
    }

    ActFileMRUClear =
        createAction(QStringLiteral("ActFileMRUClear"), QStringLiteral("Clear list ..."),
                     QStringLiteral("Clear list|Empty the list of recently used "
                                    "databases."));
    onExecute(ActFileMRUClear, [this] { ClearRecentDatabases(); });
    // Clearing the recent list is offered only while it holds entries.
    ActFileMRUClear->OnUpdate = [this](Action* a) { a->setEnabled(!m_recent.isEmpty()); };

    // Header and navigation are inserted at position 0 of their layouts, so they sit at the top
    // and on the left. buildFileMenu inserts before MnuOptions, which must already exist.
    buildHeader();
    buildNavigation();
    buildFileMenu();

    // Status pane in the idle text from the start.
    LoadRecentDatabases();
    // With no query yet this still rebuilds, because both pointers are null; that leaves the
    // header's sentence hidden.
    SetParamQuery(nullptr);
    resize(1100, 740);
}

void ShellWindow::buildHeader()
{
    PanPageGroupSelect = new HeaderPanel(this);
    PanPageGroupSelect->setObjectName(QStringLiteral("PanPageGroupSelect"));
    PanPageGroupSelect->setFixedHeight(HeaderHeight);
    auto* row = new QHBoxLayout(PanPageGroupSelect);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(0);

    // Brand block above the navigation panel.
    auto* brand = new QWidget(PanPageGroupSelect);
    brand->setObjectName(QStringLiteral("PanBrand"));
    // Same width as the navigation panel, so the brand block lines up above the tree.
    brand->setFixedWidth(NavigationWidth);
    brand->setAttribute(Qt::WA_StyledBackground);
    brand->setStyleSheet(QStringLiteral("#PanBrand { background: rgba(0, 0, 0, 45); }"));
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(14, 0, 8, 0);
    brandRow->setSpacing(10);
    ImageTopLeft = new QLabel(brand);
    ImageTopLeft->setObjectName(QStringLiteral("ImageTopLeft"));
    ImageTopLeft->setPixmap(applicationIconPixmap(44));
    brandRow->addWidget(ImageTopLeft);
    LblProduct = new QLabel(applicationVersionInfo().ProductName, brand);
    LblProduct->setObjectName(QStringLiteral("LblProduct"));
    LblProduct->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: bold;"));
    brandRow->addWidget(LblProduct);
    brandRow->addStretch(1);
    row->addWidget(brand);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(16, 6, 0, 8);
    column->setSpacing(0);
    auto* roots = new QHBoxLayout;
    roots->setSpacing(4);
    // Each tab is bound to its root action with setDefaultAction, so its text, check state and
    // click follow the action. NoFocus keeps keyboard focus in the page.
    auto rootLabel = [this](const char* name, PageRootAction* root) {
        auto* b = new RootButton(PanPageGroupSelect);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(root);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    LblHome = rootLabel("LblHome", ActPageRootContent);
    LblData = rootLabel("LblData", ActPageRootData);
    LblQuery = rootLabel("LblQuery", ActPageRootQuery);
    for (QToolButton* b : {LblHome, LblData, LblQuery})
        roots->addWidget(b);
    roots->addStretch(1);
    column->addLayout(roots);
    column->addStretch(1);

    auto* titles = new QHBoxLayout;
    titles->setSpacing(10);
    LblPageRoot = new QLabel(PanPageGroupSelect);
    LblPageRoot->setObjectName(QStringLiteral("LblPageRoot"));
    LblPageTitle = new QLabel(PanPageGroupSelect);
    LblPageTitle->setObjectName(QStringLiteral("LblPageTitle"));
    titles->addWidget(LblPageRoot, 0, Qt::AlignBaseline);
    titles->addWidget(LblPageTitle, 0, Qt::AlignBaseline);
    titles->addSpacing(18);
    // The search sentence of the shown page, hidden until a page has one.
    PrmListBox = new ParamListBox(PanPageGroupSelect);
    PrmListBox->setObjectName(QStringLiteral("PrmListBox"));
    PrmListBox->setTextColor(QColor(0xdc, 0xe8, 0xf6));
    PrmListBox->setLinkColor(QColor(0xf2, 0xc1, 0x4e));
    PrmListBox->setDateFormat(QStringLiteral("dd/MM/yyyy"));
    PrmListBox->setNewItemText(QStringLiteral("< Click here to add a condition >"));
    PrmListBox->hide();
    // PrmListBoxChange may rethrow an exception from the dataset, so the signal handler runs it
    // through guarded.
    connect(PrmListBox, &ParamListBox::changed, this,
            [this] { guarded([this] { PrmListBoxChange(); }); });
    titles->addWidget(PrmListBox, 1, Qt::AlignVCenter);
    column->addLayout(titles);
    row->addLayout(column, 1);

    // The checked tab is drawn bold here; RootButton's widened hint makes room for that.
    PanPageGroupSelect->setStyleSheet(QStringLiteral(
        "QToolButton { color: #e8f0fa; background: transparent; border: none;"
        "  border-bottom: 2px solid transparent; padding: 3px 8px; font-size: 13px; }"
        "QToolButton:hover { color: white; border-bottom-color: rgba(255,255,255,110); }"
        "QToolButton:checked { color: white; font-weight: bold; border-bottom-color: #f2c14e; }"
        "#LblPageRoot { color: #bcd3ef; font-size: 13px; padding-left: 8px; }"
        "#LblPageTitle { color: white; font-size: 21px; font-weight: bold; }"));
    // Index 0 puts the header above the rest of the window body.
    BodyLayout->insertWidget(0, PanPageGroupSelect);
}

void ShellWindow::buildNavigation()
{
    PanMdiLeft = new QWidget(this);
    PanMdiLeft->setObjectName(QStringLiteral("PanMdiLeft"));
    PanMdiLeft->setFixedWidth(NavigationWidth);
    PanMdiLeft->setAttribute(Qt::WA_StyledBackground);
    // Colour value 4934475: #4B4B4B.
    PanMdiLeft->setStyleSheet(QStringLiteral("#PanMdiLeft { background: #4b4b4b; }"));
    auto* layout = new QVBoxLayout(PanMdiLeft);
    layout->setContentsMargins(0, 10, 0, 0);
    tvwPage = new QTreeWidget(PanMdiLeft);
    tvwPage->setObjectName(QStringLiteral("tvwPage"));
    tvwPage->setColumnCount(1);
    tvwPage->setHeaderHidden(true);
    tvwPage->setRootIsDecorated(false);
    tvwPage->setIndentation(0);
    tvwPage->setItemsExpandable(false);
    tvwPage->setSelectionMode(QAbstractItemView::SingleSelection);
    tvwPage->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvwPage->setFrameShape(QFrame::NoFrame);
    tvwPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Long captions (French reference lists) wrap instead of being cut.
    tvwPage->setWordWrap(true);
    tvwPage->setUniformRowHeights(false);
    tvwPage->setMouseTracking(true);
    tvwPage->viewport()->setCursor(Qt::PointingHandCursor);
    // Text width: the panel less the item padding of the style sheet below.
    tvwPage->setItemDelegate(new PageItemDelegate(NavigationWidth - 24, tvwPage));
    tvwPage->setStyleSheet(
        QStringLiteral("QTreeWidget { background: #4b4b4b; color: white; border: none; outline: 0;"
                       "  font-size: 13px; }"
                       "QTreeWidget::item { padding: 6px 6px 6px 14px; border: none; }"
                       "QTreeWidget::item:hover:!selected { background: #5c5c5c; }"
                       "QTreeWidget::item:selected { background: #2a6db5; color: white; }"));
    layout->addWidget(tvwPage);
    ClientRow->insertWidget(0, PanMdiLeft);

    // RebuildPageTree and SyncPageTree block the tree's signals while they change the selection,
    // so this handler sees the selection changes made by the user.
    connect(tvwPage, &QTreeWidget::itemSelectionChanged, this, [this] {
        guarded([this] {
            QTreeWidgetItem* item = tvwPage->currentItem();
            // An item that is current but not selected, as after clearSelection, selects nothing.
            if (item && item->isSelected())
                SelectPage(actionOf(item));
        });
    });
}

void ShellWindow::buildFileMenu()
{
    // "&File": [New] [Open] "&Open..." (recently used) [Close] | "&Database tools" |
    // Options | Printer setup | Quit. Database actions fill their slots later.
    QAction* before = MnuOptions->menuAction();
    // Each slot gets an invisible placeholder action that marks where SetDatabaseAction later
    // inserts the real one. In the File menu they go before Options in the order added; in the
    // tools menu they are appended.
    auto anchor = [this](QMenu* menu, QAction* position, DbAction slot) {
        auto* a = new QAction(menu);
        a->setVisible(false);
        menu->insertAction(position, a);
        m_dbAnchors.insert(int(slot), a);
    };
    anchor(MnuFile, before, DbAction::New);
    anchor(MnuFile, before, DbAction::Open);
    MnuMRU = new QMenu(MnuFile);
    MnuMRU->setObjectName(QStringLiteral("MnuMRU"));
    translate(QStringLiteral("MnuMRU.Caption"), QStringLiteral("&Open..."),
              [this](const QString& t) { MnuMRU->setTitle(t); });
    MnuFile->insertMenu(before, MnuMRU);
    anchor(MnuFile, before, DbAction::Close);
    MnuFile->insertSeparator(before);
    MnuDatabaseTools = new QMenu(MnuFile);
    MnuDatabaseTools->setObjectName(QStringLiteral("MnuDatabaseTools"));
    translate(QStringLiteral("MnuDatabaseTools.Caption"), QStringLiteral("&Database tools"),
              [this](const QString& t) { MnuDatabaseTools->setTitle(t); });
    anchor(MnuDatabaseTools, nullptr, DbAction::Backup);
    anchor(MnuDatabaseTools, nullptr, DbAction::Restore);
    MnuDatabaseTools->addSeparator();
    anchor(MnuDatabaseTools, nullptr, DbAction::Compact);
    anchor(MnuDatabaseTools, nullptr, DbAction::Check);
    // The tools submenu stays disabled until SetDatabaseAction fills one of its four slots.
    MnuDatabaseTools->menuAction()->setEnabled(false);
    MnuFile->insertMenu(before, MnuDatabaseTools);
    MnuFile->insertSeparator(before);
    // Rebuilt at each opening, so the check marks follow the database connected at that moment.
    connect(MnuMRU, &QMenu::aboutToShow, this, [this] { rebuildRecentMenu(); });
}

PageAction* ShellWindow::actionOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // A null item, or one whose data is not a PageAction, gives nullptr.
    auto* object = item->data(0, ActionRole).value<QObject*>();
    return qobject_cast<PageAction*>(object);
}

Page* ShellWindow::ActiveOutlookPage() const
{
    return qobject_cast<Page*>(ActivePage());
}

// Registration order in m_actionPages is the order in which nodes appear in the tree. The
// translation callback sets caption and menu text together so they stay equal.
void ShellWindow::setupPageAction(PageAction* action, const QString& name, PageRootAction* root,
                                  const QString& caption, const QString& pageForm,
                                  const QString& hint)
{
    action->setObjectName(name);
    action->PageRoot = root;
    action->PageForm = pageForm;
    translate(name + QStringLiteral(".Caption"), caption, [action](const QString& t) {
        action->setCaption(t);
        action->setText(t);
    });
    translate(name + QStringLiteral(".Hint"), hint,
              [action](const QString& t) { action->setHint(t); });
    m_actionPages.append(action);
}

void ShellWindow::translateContentTitle(ContentPageAction* action, const QString& title)
{
    translate(action->objectName() + QStringLiteral(".ContentTitle"), title,
              [action](const QString& t) { action->ContentTitle = t; });
}

void ShellWindow::SelectPageRoot(PageRootAction* root)
{
    // Reselecting the current root does nothing. When the shown page will not let go, the switch
    // is refused and the old root stays current.
    if (root == m_currentRoot)
        return;
    if (Page* page = ActiveOutlookPage(); page && !page->CanLeavePage())
        return;
    // The page shown under the old root is remembered as its return point, unless the current node
    // is a separator.
    if (m_currentRoot && m_currentPage && !m_currentPage->isSeparator())
        m_currentRoot->LastPage = m_currentPage;
    m_currentRoot = root;
    syncRootLabels();
    RebuildPageTree();
}

void ShellWindow::RebuildPageTree()
{
    PageRootAction* root = m_currentRoot;
    {
        // Signals are blocked while the tree is cleared and refilled, so neither step reaches
        // SelectPage through itemSelectionChanged.
        DrawingLock lock(tvwPage);
        const QSignalBlocker block(tvwPage);
        tvwPage->clear();
        QTreeWidgetItem* focus = nullptr;
        if (root) {
            for (PageAction* action : m_actionPages) {
                // A hidden page is not offered (the audit page off a server database).
                if (action->PageRoot != root || !action->isVisible())
                    continue;
                auto* item = new QTreeWidgetItem(tvwPage, QStringList{action->Caption()});
                item->setData(0, ActionRole, QVariant::fromValue<QObject*>(action));
                item->setData(0, SeparatorRole, action->isSeparator());
                item->setStatusTip(0, action->statusTip());
                item->setToolTip(0, action->toolTip());
                if (action == root->LastPage)
                    focus = item;
            }
            // With no remembered page and a non-empty tree, the first node becomes the root's
            // page.
            if (tvwPage->topLevelItemCount() > 0 && !root->LastPage) {
                focus = tvwPage->topLevelItem(0);
                root->LastPage = actionOf(focus);
            }
        }
        if (focus)
            tvwPage->setCurrentItem(focus);
        tvwPage->expandAll();
    }
    if (root) {
        LblPageRoot->setText(withoutAccelerator(root->text()));
        // Called after the lock and blocker are gone; it returns at once when LastPage is null or
        // already the current page.
        SelectPage(root->LastPage);
    } else {
        LblPageRoot->setText(m_sNoPage);
    }
}

void ShellWindow::SelectPage(PageAction* action)
{
    if (!action || action == m_currentPage)
        return;
    if (Page* page = ActiveOutlookPage()) {
        // When the page refuses to be left, the tree selection is put back on the current page in
        // case it was moved.
        if (!page->CanLeavePage()) {
            SyncPageTree();
            return;
        }
        // Only a page that is really left is told so; a separator node keeps it.
        if (!action->isSeparator())
            page->LeavePage();
    }
    m_currentPage = action;
    // A separator shows nothing, so it never becomes the page a root returns to:
    // coming back to the root shows the page that was really shown there.
    PageRootAction* root = action->PageRoot ? action->PageRoot.data() : m_currentRoot.data();
    if (root && !action->isSeparator())
        root->LastPage = action;
    ShowCurrentPage();
}

void ShellWindow::ShowCurrentPage()
{
    {
        DrawingLock lock(this);
        // The scope guard repaints the tree's viewport on every way out of the block, including an
        // exception from creating the page.
        auto refresh = qScopeGuard([this] { tvwPage->viewport()->update(); });
        ChildForm* form = FindOrCreatePage(m_currentPage ? m_currentPage->PageForm : QString());
        if (auto* page = qobject_cast<Page*>(form))
            page->AssignPageAction(m_currentPage);
        // Menus and shortcuts are merged for the page now active, before the tree selection and
        // the root caption are brought into line.
        mergePageMenus(ActiveOutlookPage());
        SyncPageTree();
        LblPageRoot->setText(m_currentRoot ? withoutAccelerator(m_currentRoot->text()) : m_sNoPage);
    }
}

bool ShellWindow::OpenRecord(const QString& pageAction, qint64 key)
{
    PageAction* target = nullptr;
    // Matched by object name; with duplicates, the last match wins.
    for (PageAction* a : m_actionPages)
        if (a->objectName() == pageAction)
            target = a;
    if (!target)
        return false;
    // LastPage is set before switching roots because RebuildPageTree ends by selecting the root's
    // LastPage. When the root is already current, SelectPageRoot returns early and the SelectPage
    // call below does the work.
    if (PageRootAction* root = target->PageRoot) {
        root->LastPage = target;
        SelectPageRoot(root);
    }
    SelectPage(target);
    SyncPageTree();
    // A page that refused to be left keeps the target from becoming current, and the call fails.
    if (m_currentPage != target)
        return false;
    auto* page = qobject_cast<DatabasePage*>(ActivePage());
    if (!page || !page->DataSource || !page->DataSource->DataSet())
        return false;
    QueryDataset* ds = page->DataSource->DataSet();
    if (!ds->Active())
        ds->Open();
    // Searched on FdxReference with the single key value. The page switches to the form view
    // whether or not the record was found, and the message explains a miss.
    const bool found = ds->Locate(QStringLiteral("FdxReference"), {key});
    page->SetViewMode(DatabasePage::ViewMode::Form);
    if (!found)
        showMessage(MsgKind::Information, SRecordNotShown);
    return found;
}

// Signals are blocked so that matching the selection to m_currentPage does not call SelectPage. A
// current page with no node, because it is none or belongs to another root, clears the selection.
void ShellWindow::SyncPageTree()
{
    const QSignalBlocker block(tvwPage);
    for (int i = 0; i < tvwPage->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvwPage->topLevelItem(i);
        if (actionOf(item) == m_currentPage) {
            tvwPage->setCurrentItem(item);
            return;
        }
    }
    tvwPage->clearSelection();
}

void ShellWindow::mergePageMenus(Page* page)
{
    // The previous page's merge is undone first: its menus leave the bar, and each window action
    // that gave up keys gets them back. QPointer skips actions deleted meanwhile.
    for (const QPointer<QAction>& a : m_mergedMenus) {
        if (a)
            MenuBar->removeAction(a);
    }
    m_mergedMenus.clear();
    // The page's keys work anywhere in the window and win over the window's own: a
    // window action whose key the page also uses (F5) gives it up while the page shows.
    for (const auto& [action, keys] : m_yieldedShortcuts)
        if (action)
            action->setShortcuts(keys);
    m_yieldedShortcuts.clear();
    if (page) {
        QList<QKeySequence> pageKeys;
        for (Action* a : page->ActionList())
            pageKeys << a->shortcuts();
        // A window action that shares any key with the page's actions loses all of its keys, not
        // only the shared one, and they are stored for the next merge. For example, a window
        // action on F5 and Ctrl+R yields both while a page using F5 is shown.
        for (Action* a : ActionList()) {
            const QList<QKeySequence> keys = a->shortcuts();
            if (std::any_of(keys.begin(), keys.end(),
                            [&](const QKeySequence& k) { return pageKeys.contains(k); })) {
                m_yieldedShortcuts.append({a, keys});
                a->setShortcuts({});
            }
        }
    }
    if (page) {
        for (QMenu* menu : page->PageMenus()) {
            // Page menus go before the help menu, in the page's order.
            MenuBar->insertAction(MnuHelp->menuAction(), menu->menuAction());
            m_mergedMenus.append(menu->menuAction());
        }
        // The contains checks keep these shared actions from being added again each time the same
        // page is shown; ActPageRootData and its separator are added together.
        if (page->MnuView && !page->MnuView->actions().contains(ActViewBarStatut))
            page->MnuView->addAction(ActViewBarStatut);
        if (page->MnuGoTo) {
            if (!page->MnuGoTo->actions().contains(ActPageRootContent))
                page->MnuGoTo->addAction(ActPageRootContent);
            if (!page->MnuGoTo->actions().contains(ActPageRootData)) {
                page->MnuGoTo->addSeparator();
                page->MnuGoTo->addAction(ActPageRootData);
            }
        }
    }
    // "&?" stays last whatever the page brought.
    MenuBar->removeAction(MnuHelp->menuAction());
    MenuBar->addAction(MnuHelp->menuAction());
}

void ShellWindow::syncRootLabels()
{
    for (PageRootAction* root : {ActPageRootContent, ActPageRootData, ActPageRootQuery})
        root->setChecked(root == m_currentRoot);
}

void ShellWindow::SetParamQuery(QObject* dataset)
{
    // A different dataset rebuilds the sentence, and so does a null one when none was set, which
    // lets the constructor build the empty, hidden sentence. The same non-null dataset again
    // rebuilds nothing.
    if (dataset != m_paramQuery || (!dataset && !m_paramQuery)) {
        m_paramQuery = dataset;
        RebuildParamList();
    }
}

namespace {

ParamListItem::ValueType prmValueType(FieldType type)
{
    // Integer-like, boolean, float, date and date-time field types get their own slot kind; every
    // other type is edited as text.
    switch (type) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return ParamListItem::ValueType::Integer;
    case FieldType::Boolean:
        return ParamListItem::ValueType::Boolean;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return ParamListItem::ValueType::Float;
    case FieldType::Date:
        return ParamListItem::ValueType::Date;
    case FieldType::DateTime:
        return ParamListItem::ValueType::DateTime;
    default:
        return ParamListItem::ValueType::Text;
    }
}

bool isIntegerType(FieldType type)
{
    // True for the field types that prmValueType maps to an integer slot.
    return prmValueType(type) == ParamListItem::ValueType::Integer;
}

// What a slot starts with: the parameter's value, or a default by type.
QVariant initialValue(const Param& param, const ParamListItem& item)
{
    // A parameter with a value keeps it. A null one starts at its kind's default: the first
    // pick-list value for text (none without a list), 0, true, 0.0, today's date or calendarNow().
    if (!param.IsNull())
        return param.Value();
    switch (item.valueType) {
    case ParamListItem::ValueType::Text:
        return item.PickList.isEmpty() ? QVariant()
                                       : QVariant(ParamListItem::PickValue(item.PickList[0]));
    case ParamListItem::ValueType::Integer:
        return 0;
    case ParamListItem::ValueType::Boolean:
        return true;
    case ParamListItem::ValueType::Float:
        return 0.0;
    case ParamListItem::ValueType::Date:
        return QDate::currentDate();
    case ParamListItem::ValueType::DateTime:
        return calendarNow();
    }
    return QVariant();
}

} // namespace

namespace {

// One slot per parameter of the query's own list and then of its search list.
template <class Q> void fillParamSlots(ParamListBox* box, int line, Q* query)
{
    // The query's parameter template becomes the line's sentence text.
    box->setLineTemplate(line, query->ParamTemplate());
    for (Params* list : {&query->params(), &query->ParamsUsers()}) {
        for (int i = 0; i < list->Count(); ++i) {
            const Param& param = list->Items(i);
            ParamListItem* item = box->AddItem(line, param.Name(), prmValueType(param.DataType()));
            // The create hook runs before the start value is chosen, so a pick list it gives a
            // text slot supplies that slot's default.
            if (query->OnParamListCreate)
                query->OnParamListCreate(query, item);
            item->setValue(initialValue(param, *item));
        }
    }
}

// Converts the slot's value by the slot's kind. A text slot on an integer-typed parameter is
// written as an integer, and text that is not a number becomes 0 through toInt.
void writeSlot(const ParamListItem& item, Param& param)
{
    const QVariant value = item.Value();
    switch (item.valueType) {
    case ParamListItem::ValueType::Integer:
        param.setAsInteger(value.toInt());
        break;
    case ParamListItem::ValueType::Date:
    case ParamListItem::ValueType::DateTime:
        param.setAsDateTime(calendarValue(value));
        break;
    case ParamListItem::ValueType::Float:
        param.setAsFloat(value.toDouble());
        break;
    case ParamListItem::ValueType::Boolean:
        param.setAsBoolean(value.toBool());
        break;
    case ParamListItem::ValueType::Text:
        if (isIntegerType(param.DataType()))
            param.setAsInteger(value.toInt());
        else
            param.setAsString(value.toString());
        break;
    }
}

template <class Q> void applyParamSlots(const ParamListBox* box, Q* query)
{
    for (const ParamListItem* item : box->Items(0)) {
        if (!item->Name.isEmpty()) {
            Params* list = query->paramsType() == ParamsType::Standard ? &query->params()
                           : query->paramsType() == ParamsType::Users  ? &query->ParamsUsers()
                                                                       : nullptr;
            Param* param = list ? list->FindParam(item->Name) : nullptr;
            if (!param)
                return;
            // A slot without a value leaves its parameter unchanged.
            if (item->HasValue())
                writeSlot(*item, *param);
        }
        // The query is marked dirty and the change hook called once per slot of the line, unnamed
        // slots included.
        query->setParamDirty(true);
        // The requires check compiles the hook call only for query types that have an
        // OnParamListChange member.
        if constexpr (requires { query->OnParamListChange; }) {
            if (query->OnParamListChange)
                query->OnParamListChange(query);
        }
    }
}

// A snapshot of the parameter values, compared before and after applying to tell whether the query
// must be read again.
QVariantList paramValues(const Params& params)
{
    QVariantList out;
    for (int i = 0; i < params.Count(); ++i)
        out << params.Items(i).Value();
    return out;
}

} // namespace

void ShellWindow::RebuildParamList()
{
    if (!PrmListBox)
        return;
    // While the flag is set, ApplyParamList returns at once, so filling the slots writes nothing
    // back into the query.
    m_paramUpdating = true;
    {
        // The guard refreshes the box, decides its visibility, re-enables it and clears the flag,
        // even when a fill throws.
        auto done = qScopeGuard([this] {
            PrmListBox->Refresh();
            // Shown once a page brings a sentence; no sentence, nothing in the header.
            const bool any =
                PrmListBox->LineCount() > 0 &&
                (!PrmListBox->LineTemplate(0).isEmpty() || !PrmListBox->Items(0).isEmpty());
            PrmListBox->setVisible(any);
            PrmListBox->setEnabled(true);
            m_paramUpdating = false;
        });
        PrmListBox->setEnabled(false);
        PrmListBox->setEmptyValueText(m_sPrmEmpty);
        PrmListBox->setBooleanTexts(m_sPrmYes, m_sPrmNo);
        PrmListBox->Clear();
        const int line = PrmListBox->AddLine();
        if (auto* query = qobject_cast<SqlDataset*>(m_paramQuery.data()))
            fillParamSlots(PrmListBox, line, query);
        else if (auto* def = qobject_cast<StoredQueryDataset*>(m_paramQuery.data()))
            fillParamSlots(PrmListBox, line, def);
    }
    // Pushes the start values into the query right away, so, for instance, a null integer
    // parameter of the chosen list becomes 0 in the query.
    ApplyParamList();
}

void ShellWindow::ApplyParamList()
{
    // There is nothing to apply during a rebuild, without a box, or before the box has a line.
    if (m_paramUpdating || !PrmListBox || PrmListBox->LineCount() == 0)
        return;
    if (auto* query = qobject_cast<SqlDataset*>(m_paramQuery.data()))
        applyParamSlots(PrmListBox, query);
    else if (auto* def = qobject_cast<StoredQueryDataset*>(m_paramQuery.data()))
        applyParamSlots(PrmListBox, def);
}

void ShellWindow::PrmListBoxChange()
{
    auto* dataset = qobject_cast<QueryDataset*>(m_paramQuery.data());
    // Mixed is kept when the dataset is neither kind, and then it is not read again.
    ParamsType type = ParamsType::Mixed;
    if (auto* query = qobject_cast<SqlDataset*>(dataset))
        type = query->paramsType();
    else if (auto* def = qobject_cast<StoredQueryDataset*>(dataset))
        type = def->paramsType();
    // The query's own parameters select its rows: an open query is read again with
    // the new values, after its pending record is settled.
    const bool reads = dataset && dataset->Active() && type == ParamsType::Standard;
    QVariantList before;
    if (reads) {
        try {
            // Settling the pending record may throw. The rebuild then shows the parameters' still
            // unchanged values again before the exception goes on.
            dataset->CheckBrowseMode();
        } catch (...) {
            // The record stays being edited: so do the parameters and the sentence.
            RebuildParamList();
            throw;
        }
        before = paramValues(dataset->params());
    }
    ApplyParamList();
    // The query is closed and reopened only when applying changed a value, so choosing the value a
    // slot already had reads nothing again.
    if (reads && paramValues(dataset->params()) != before) {
        dataset->Close();
        dataset->Open();
    }
}

void ShellWindow::setPageTitle(const QString& title)
{
    LblPageTitle->setText(title);
}

void ShellWindow::FormActivate()
{
    // The first activation with no page open shows Home; trigger runs the same path as a click on
    // its tab.
    if (Pages().isEmpty())
        ActPageRootContent->trigger();
}

void ShellWindow::changeEvent(QEvent* event)
{
    MainWindow::changeEvent(event);
    // Each activation checks again; FormActivate does nothing once a page exists.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded([this] { FormActivate(); });
}

void ShellWindow::showEvent(QShowEvent* event)
{
    MainWindow::showEvent(event);
    // Done once. The zero timer waits until showing has finished, and the page count is checked
    // again because an activation may already have opened Home.
    if (!m_shown) {
        m_shown = true;
        // Without a window manager the window may never be activated; the first
        // showing counts as the first activation.
        QTimer::singleShot(0, this, [this] {
            if (Pages().isEmpty())
                guarded([this] { FormActivate(); });
        });
    }
}

void ShellWindow::RefreshLanguage()
{
    MainWindow::RefreshLanguage();
    // The tree captions and the sentence's texts are rebuilt so they take the new language.
    RebuildPageTree();
    RebuildParamList();
    // Content and plain pages take their title from the page action, which is
    // in the new language now; database pages refresh their own title.
    if (Page* page = ActiveOutlookPage();
        page && page->pageAction() && !qobject_cast<DataPageAction*>(page->pageAction()))
        setPageTitle(page->PageTitle());
    idle();
}

void ShellWindow::PageCreated(ChildForm* page)
{
    // Each Page learns its shell as soon as it is created.
    if (auto* outlook = qobject_cast<Page*>(page))
        outlook->setShell(this);
}

void ShellWindow::PageFreeing(ChildForm* page)
{
    auto* outlook = qobject_cast<Page*>(page);
    if (!outlook)
        return;
    // The freed page's menus leave the menu bar, so the bar holds no action of a destroyed page.
    for (QMenu* menu : outlook->PageMenus())
        MenuBar->removeAction(menu->menuAction());
}

bool ShellWindow::CloseQuery()
{
    // The recent list is saved only when FreeAllPages succeeds.
    if (!FreeAllPages())
        return false;
    SaveRecentDatabases();
    return true;
}

QString ShellWindow::IdleStatusText() const
{
    // With no connected database the status text invites opening one; otherwise it shows the label
    // and the database as databaseShownAs shows it.
    const QString path = ConnectedDatabasePath();
    if (path.isEmpty())
        return m_sOpenDatabase;
    return m_sActiveDatabase + u' ' + databaseShownAs(path);
}

// A server address as it is (without password), a file by its absolute path.
QString ShellWindow::databaseShownAs(const QString& path)
{
    if (isServerAddress(path))
        return addressWithoutPassword(path);
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// --- Recently used databases ------------------------------------------------

void ShellWindow::LoadRecentDatabases()
{
    // Stored one entry per line. Each entry is trimmed and stripped of any password, and empty
    // lines and duplicates are dropped; the order is kept, up to MaxRecentDatabases entries.
    const QString stored = ReadAppSetting(QStringLiteral("MRU"), QString()).toString();
    m_recent.clear();
    for (const QString& line : stored.split(u'\n')) {
        const QString path = addressWithoutPassword(line.trimmed());
        if (!path.isEmpty() && !m_recent.contains(path) && m_recent.size() < MaxRecentDatabases)
            m_recent.append(path);
    }
    rebuildRecentMenu();
}

void ShellWindow::SaveRecentDatabases() const
{
    WriteAppSetting(QStringLiteral("MRU"), m_recent.join(u'\n'));
}

void ShellWindow::AddRecentDatabase(const QString& path)
{
    if (path.isEmpty())
        return;
    // Nothing written to the settings may hold a server password.
    const QString kept = addressWithoutPassword(path);
    // removeAll followed by prepend keeps a single entry, at the front. With a limit of 4, [a, b,
    // c, d] plus c gives [c, a, b, d], and plus e gives [e, c, a, b].
    m_recent.removeAll(kept);
    m_recent.prepend(kept);
    while (m_recent.size() > MaxRecentDatabases)
        m_recent.removeLast();
    rebuildRecentMenu();
}

void ShellWindow::ClearRecentDatabases()
{
    m_recent.clear();
    rebuildRecentMenu();
}

void ShellWindow::rebuildRecentMenu()
{
    // Entries are numbered from 1 as accelerators, and ampersands in a path are doubled so they
    // show as written.
    MnuMRU->clear();
    const QString connected = ConnectedDatabasePath();
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        const bool server = isServerAddress(path);
        const QString shown = server ? path : QDir::toNativeSeparators(path);
        auto* entry = MnuMRU->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QString(shown).replace(u'&', QStringLiteral("&&"))));
        entry->setCheckable(true);
        // Checked when the entry is the connected database: a server address by exact text, a file
        // through QFileInfo comparison so that different spellings of one file can match.
        entry->setChecked(!connected.isEmpty() &&
                          (server ? path == connected : QFileInfo(path) == QFileInfo(connected)));
        entry->setStatusTip(u' ' + shown);
        connect(entry, &QAction::triggered, this, [this, path] {
            // The menu is rebuilt while handling: run after the click is done.
            QTimer::singleShot(0, this, [this, path] { guarded([&] { openRecent(path); }); });
        });
    }
    MnuMRU->addSeparator();
    MnuMRU->addAction(ActFileMRUClear);
    // Update refreshes the Clear action's enabling for the list just rebuilt.
    ActFileMRUClear->Update();
}

void ShellWindow::openRecent(const QString& path)
{
    Q_UNUSED(path);
    if (Page* page = ActiveOutlookPage())
        page->DatabaseChanged();
}

// --- Database action slots --------------------------------------------------

void ShellWindow::SetDatabaseAction(DbAction slot, QAction* action)
{
    // A replaced action leaves both menus and the window's action list; a null action just empties
    // the slot.
    if (QAction* old = m_dbActions.value(int(slot))) {
        for (QMenu* menu : {MnuFile, MnuDatabaseTools})
            menu->removeAction(old);
        removeAction(old);
    }
    m_dbActions.insert(int(slot), action);
    if (!action)
        return;
    // Also added to the window, so its shortcut can work without the menu open.
    addAction(action);
    // Inserted before the slot's invisible placeholder, so its place in the menu does not depend
    // on the order in which slots are filled.
    if (QAction* anchor = m_dbAnchors.value(int(slot))) {
        const bool tools = slot == DbAction::Backup || slot == DbAction::Restore ||
                           slot == DbAction::Compact || slot == DbAction::Check;
        (tools ? MnuDatabaseTools : MnuFile)->insertAction(anchor, action);
        if (tools)
            MnuDatabaseTools->menuAction()->setEnabled(true);
    }
}

QAction* ShellWindow::databaseAction(DbAction slot) const
{
    return m_dbActions.value(int(slot));
}

void ShellWindow::DatabaseActionAccepted(DbAction slot, const QString& path)
{
    // Only New, Open and Restore put the path into the recent list; every accepted action tells
    // the active page that the database changed.
    if (slot == DbAction::New || slot == DbAction::Open || slot == DbAction::Restore)
        AddRecentDatabase(path);
    if (Page* page = ActiveOutlookPage())
        page->DatabaseChanged();
}

} // namespace tenrod
