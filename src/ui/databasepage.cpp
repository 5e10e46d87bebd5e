// DatabasePage: components, record and grid actions, binding, view switching.
#include "ui/databasepage.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "clinical/clinicaldatamodule.h"
#include "ui/filterbox.h"
#include "ui/pageicons.h"
#include "ui/shellwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// Removes mnemonic markers but keeps escaped ampersands. A doubled pair is first swapped for a
// placeholder so that the single-character remove cannot touch it: "&Go to..." becomes "Go to...",
// and "A && B" becomes "A & B".
QString stripAmpersands(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

} // namespace

// Delegates to the named constructor with the default object name.
DatabasePage::DatabasePage(QWidget* parent) : DatabasePage(QStringLiteral("FrmCODatabase"), parent)
{
}

// The order matters here. DataSource must exist before createRecordActions, which stores it in
// every record action. build must come first because the actions capture DbTree and PageControl.
// Menus, toolbars and popups come last because they only collect actions that already exist.
DatabasePage::DatabasePage(const QString& name, QWidget* parent) : Page(name, parent)
{
    DataSource = new Datasource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    build();
    createRecordActions();
    createGridActions();
    createFilterActions();
    buildMenus();
    buildToolBars();
    buildPopups();

    // A state change (for example, entering insert) moves the form back to its top-left corner,
    // rewrites the page title and refreshes the actions.
    connect(DataSource, &Datasource::stateChanged, this,
            [this] { guarded([this] { dataSourceStateChanged(); }); });
    connect(DataSource, &Datasource::dataChanged, this, [this] { ActionsUpdate(); });
    // Double-clicking a row opens that record in the form view.
    connect(DbTree, &DataGrid::rowDoubleClicked, this, [this] { SetViewMode(ViewMode::Form); });
    connect(DbTree, &DataGrid::contextMenuRequested, this,
            [this](const DataGrid::Hit& hit, const QPoint& pos) {
                guarded([&] { gridContextMenu(hit, pos); });
            });
    connect(DbTree, &DataGrid::loadModeChanged, this, [this] { ActionsUpdate(); });
    connect(PageControl, &TabControl::currentPageChanged, this, [this] { ActionsUpdate(); });

    // Actions are brought up to date at idle time while the page shows.
    m_idle.setInterval(250);
    connect(&m_idle, &QTimer::timeout, this, [this] { guarded([this] { ActionsUpdate(); }); });

    // Creation: the form shows first; the grid reads rows as needed.
    PageControl->setCurrentPage(TabDatamaster);
    // The mode is set directly, not through SetViewMode, so the Form tab and m_viewMode agree from
    // the start; SetViewMode would do nothing if m_viewMode already held Form.
    m_viewMode = ViewMode::Form;
    PanEditDatamaster->setCursor(Qt::OpenHandCursor);
    bindFormPanel(PanEditDatamaster);
    // This calls ActionsUpdate, which toggles the navigation bars, so it must come after
    // buildToolBars has created them.
    SwitchToPartialLoad();
    // The page starts unbound; SetPageDataset attaches a dataset later.
    DataSource->setDataSet(nullptr);
}

// Clears the locate callback only while this page's data source still points at the dataset, so a
// page that has rebound elsewhere leaves the dataset's callback alone.
DatabasePage::~DatabasePage()
{
    if (m_dataset && DataSource->DataSet() == m_dataset)
        m_dataset->AfterLocate = nullptr;
}

// Stacks four parts from top to bottom: the top toolbar dock, a 2-pixel rule, PageControl (which
// takes all spare height) and the navigation dock. The form tab is added before the datasheet tab.
void DatabasePage::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    BarDock = new QWidget(this);
    BarDock->setObjectName(QStringLiteral("BarDock"));
    auto* dockLayout = new QHBoxLayout(BarDock);
    dockLayout->setContentsMargins(4, 2, 4, 2);
    dockLayout->setSpacing(6);
    // This stretch stays last in the dock. buildToolBars inserts each bar in front of it, so the
    // bars line up on the left.
    dockLayout->addStretch(1);
    layout->addWidget(BarDock);

    BarLine = new QWidget(this);
    BarLine->setObjectName(QStringLiteral("BarLine"));
    BarLine->setFixedHeight(2);
    // Auto-fill is needed for the palette's Window colour to paint the thin rule.
    BarLine->setAutoFillBackground(true);
    QPalette lp = BarLine->palette();
    lp.setColor(QPalette::Window, QColor(0x2a, 0x6d, 0xb5));
    BarLine->setPalette(lp);
    layout->addWidget(BarLine);

    PageControl = new TabControl(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);

    // "Form": the editors on a white panel in a scroll box.
    TabDatamaster = new QWidget(PageControl);
    TabDatamaster->setObjectName(QStringLiteral("TabDatamaster"));
    auto* formLayout = new QVBoxLayout(TabDatamaster);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    BarDockDatamaster = new QWidget(TabDatamaster);
    BarDockDatamaster->setObjectName(QStringLiteral("BarDockDatamaster"));
    // The layout is created only to be reached later through layout(). buildToolBars casts it to
    // QBoxLayout to add a bar.
    new QHBoxLayout(BarDockDatamaster);
    BarDockDatamaster->layout()->setContentsMargins(0, 0, 0, 0);
    BarDockDatamaster->hide();
    formLayout->addWidget(BarDockDatamaster);
    ScrollBoxDatamaster = new QScrollArea(TabDatamaster);
    ScrollBoxDatamaster->setObjectName(QStringLiteral("ScrollBoxDatamaster"));
    ScrollBoxDatamaster->setFrameShape(QFrame::NoFrame);
    ScrollBoxDatamaster->setWidgetResizable(true);
    ScrollBoxDatamaster->setBackgroundRole(QPalette::Base);
    // Created without a parent; setWidget below hands it to the scroll area.
    PanEditDatamaster = new QWidget;
    PanEditDatamaster->setObjectName(QStringLiteral("PanEditDatamaster"));
    PanEditDatamaster->setAutoFillBackground(true);
    QPalette wp = PanEditDatamaster->palette();
    wp.setColor(QPalette::Window, Qt::white);
    PanEditDatamaster->setPalette(wp);
    // This 600x100 floor matches the one UpdateFormExtent applies to hand-placed editors.
    PanEditDatamaster->setMinimumSize(600, 100);
    ScrollBoxDatamaster->setWidget(PanEditDatamaster);
    formLayout->addWidget(ScrollBoxDatamaster, 1);
    // Added with an empty caption; the translate callback that follows fills in the caption text.
    PageControl->addPage(TabDatamaster, QString());
    translate(QStringLiteral("TabDatamaster.Caption"), QStringLiteral("Form"),
              [this](const QString& t) { PageControl->setPageCaption(TabDatamaster, t); });

    // "Database": filter box above the grid.
    TabDatasheet = new QWidget(PageControl);
    TabDatasheet->setObjectName(QStringLiteral("TabDatasheet"));
    auto* sheetLayout = new QVBoxLayout(TabDatasheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->setSpacing(0);
    Splitter = new QSplitter(Qt::Vertical, TabDatasheet);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(3);
    // Because children cannot collapse and PanFilter has a minimum height of 2, the filter pane
    // can be dragged down to a sliver but never disappears.
    Splitter->setChildrenCollapsible(false);
    PanFilter = new QWidget(Splitter);
    PanFilter->setObjectName(QStringLiteral("PanFilter"));
    PanFilter->setMinimumHeight(2);
    auto* filterLayout = new QVBoxLayout(PanFilter);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    BarDockDatafilter = new QWidget(PanFilter);
    BarDockDatafilter->setObjectName(QStringLiteral("BarDockDatafilter"));
    new QHBoxLayout(BarDockDatafilter);
    BarDockDatafilter->layout()->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(BarDockDatafilter);
    FltBox = new FilterBox(PanFilter);
    filterLayout->addWidget(FltBox, 1);
    PanTree = new QWidget(Splitter);
    PanTree->setObjectName(QStringLiteral("PanTree"));
    auto* treeLayout = new QVBoxLayout(PanTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    BarDockDatasheet = new QWidget(PanTree);
    BarDockDatasheet->setObjectName(QStringLiteral("BarDockDatasheet"));
    new QHBoxLayout(BarDockDatasheet);
    BarDockDatasheet->layout()->setContentsMargins(0, 0, 0, 0);
    BarDockDatasheet->hide();
    treeLayout->addWidget(BarDockDatasheet);
    DbTree = new DataGrid(PanTree);
    translate(QStringLiteral("DbTree.BandCaption"), QStringLiteral("Variables"),
              [this](const QString& t) { DbTree->setBandCaption(t); });
    treeLayout->addWidget(DbTree, 1);
    Splitter->addWidget(PanFilter);
    Splitter->addWidget(PanTree);
    // These are only the starting proportions. QSplitter spreads the real height between the two
    // panes in this ratio.
    Splitter->setSizes({57, 600});
    sheetLayout->addWidget(Splitter, 1);
    PageControl->addPage(TabDatasheet, QString());
    translate(QStringLiteral("TabDatasheet.Caption"), QStringLiteral("Database"),
              [this](const QString& t) { PageControl->setPageCaption(TabDatasheet, t); });

    // The navigation bars at the bottom; only the one of the tab shown is visible.
    BarDockNavigation = new QWidget(this);
    BarDockNavigation->setObjectName(QStringLiteral("BarDockNavigation"));
    auto* navLayout = new QHBoxLayout(BarDockNavigation);
    navLayout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(BarDockNavigation);
}

// --- Actions -------------------------------------------------------------------------

DatasetAction* DatabasePage::recordAction(const char* name, const QString& caption,
                                          const QString& hint, const QKeySequence& shortcut,
                                          DatasetAction::Kind kind, int tag)
{
    // Builds a record action of the given kind and tag and gives it a shared enable rule. With no
    // bound dataset every record action is disabled. In a sorted or grouped grid with all rows
    // loaded, the four moves follow the rows shown. A focused group row blocks Edit and Delete.
    // Everything else falls back to the dataset tests.
    auto* a = createAction<DatasetAction>(QString::fromLatin1(name), caption, hint, shortcut);
    a->ActionKind = kind;
    a->DataSource = DataSource;
    a->Tag = tag;
    a->setIcon(recordIcon(kind));
    // WindowShortcut lets the key work anywhere in the window, not only while the action's widget
    // has focus.
    a->setShortcutContext(Qt::WindowShortcut);
    a->OnUpdate = [this](Action* self) {
        auto* action = static_cast<DatasetAction*>(self);
        // The m_dataset test comes first, so an unbound page disables the action even if the
        // action could still find a target.
        QueryDataset* ds = m_dataset ? action->Target() : nullptr;
        if (!ds) {
            self->setEnabled(false);
            return;
        }
        // In a grouped or sorted grid the moves go by the rows shown, so they are
        // possible while a row is shown before or after the focused one.
        if (DbTree->HasSortedOrGroupedColumns() && DbTree->LoadAll() &&
            DbTree->FocusedDatasetRow() >= 0 && !ds->IsEditing()) {
            // Only the four moves have grid-based rules; every other kind falls through to the
            // checks below.
            switch (action->ActionKind) {
            case DatasetAction::Kind::First:
            case DatasetAction::Kind::Prior:
                self->setEnabled(DbTree->CanMovePrior());
                return;
            case DatasetAction::Kind::Next:
            case DatasetAction::Kind::Last:
                self->setEnabled(DbTree->CanMoveNext());
                return;
            default:
                break;
            }
        }
        // A group row highlighted in the list is no record: nothing to change or delete.
        const bool groupRowShown = PageControl->currentPage() == TabDatasheet &&
                                   DbTree->view()->currentIndex().isValid() &&
                                   DbTree->FocusedDatasetRow() < 0 && !ds->IsEditing();
        if (groupRowShown && (action->ActionKind == DatasetAction::Kind::Edit ||
                              action->ActionKind == DatasetAction::Kind::Delete)) {
            self->setEnabled(false);
            return;
        }
        // The Refresh kind has its own test here, so its Tag is never passed to TagEnabled by this
        // rule.
        self->setEnabled(action->ActionKind == DatasetAction::Kind::Refresh
                             ? DatasetAction::RefreshEnabled(ds)
                             : DatasetAction::TagEnabled(ds, self->Tag));
    };
    return a;
}

// Creates pairs of actions: a plain one that works in place and a "Form" variant that also
// switches the view. Edit and Insert form variants go to the form; Post and Cancel form variants
// return to the list. Each action has its own tag.
void DatabasePage::createRecordActions()
{
    using K = DatasetAction::Kind;
    ActDataSetEdit =
        recordAction("ActDataSetEdit", QStringLiteral("&Modify"),
                     QStringLiteral("Modify|Modify the current record."), {}, K::Edit, 0);
    ActDataSetEditForm = recordAction(
        "ActDataSetEditForm", QStringLiteral("&Modify..."),
        QStringLiteral("Modify|Modify the current record in the form."), {}, K::Edit, 1);
    ActDataSetPost = recordAction("ActDataSetPost", QStringLiteral("S&ave"),
                                  QStringLiteral("Save|Save current record."),
                                  QKeySequence(Qt::Key_F9), K::Post, 2);
    ActDataSetPostForm = recordAction("ActDataSetPostForm", QStringLiteral("Sa&ve..."),
                                      QStringLiteral("Save|Save current record."), {}, K::Post, 3);
    ActDataSetCancel =
        recordAction("ActDataSetCancel", QStringLiteral("&Cancel"),
                     QStringLiteral("Cancel|Cancel all the brought modifications to the current "
                                    "record. "),
                     QKeySequence(Qt::SHIFT | Qt::Key_F9), K::Cancel, 4);
    ActDataSetCancelForm =
        recordAction("ActDataSetCancelForm", QStringLiteral("&Cancel..."),
                     QStringLiteral("Cancel|Cancel all the brought modifications to the current "
                                    "record. "),
                     {}, K::Cancel, 5);
    ActDataSetFirst =
        recordAction("ActDataSetFirst", QStringLiteral("&First"),
                     QStringLiteral("First|Go to the first record of the datasheet or the form."),
                     QKeySequence(Qt::Key_F5), K::First, 6);
    ActDataSetPrior = recordAction("ActDataSetPrior", QStringLiteral("&Previous"),
                                   QStringLiteral("Previous|Move the cursor to the previous record "
                                                  "of the datasheet or the form."),
                                   QKeySequence(Qt::Key_F6), K::Prior, 7);
    ActDataSetNext = recordAction("ActDataSetNext", QStringLiteral("&Next"),
                                  QStringLiteral("Next|Move the cursor to the record following of "
                                                 "the datasheet or the form."),
                                  QKeySequence(Qt::Key_F7), K::Next, 8);
    ActDataSetLast = recordAction("ActDataSetLast", QStringLiteral("&Last"),
                                  QStringLiteral("Last|Move the cursor to the last record of the "
                                                 "datasheet or the form."),
                                  QKeySequence(Qt::Key_F8), K::Last, 9);
    ActDataSetDelete = recordAction("ActDataSetDelete", QStringLiteral("&Delete"),
                                    QStringLiteral("Delete|Delete selected record on the datasheet "
                                                   "or on the form."),
                                    QKeySequence(Qt::CTRL | Qt::Key_Delete), K::Delete, 10);
    ActDataSetInsert =
        recordAction("ActDataSetInsert", QStringLiteral("&New"),
                     QStringLiteral("New|Move the cursor to the end of the datasheet "
                                    "or the form and append a new record."),
                     QKeySequence(Qt::Key_F10), K::Insert, 12);
    ActDataSetInsertForm =
        recordAction("ActDataSetInsertForm", QStringLiteral("&New..."),
                     QStringLiteral("New|Move the cursor to the end of the datasheet or the form "
                                    "and append a new record."),
                     {}, K::Insert, 13);
    ActDataSetRefresh =
        recordAction("ActDataSetRefresh", QStringLiteral("&Refresh"),
                     QStringLiteral("Refresh|Refresh the records."), {}, K::Refresh, 0);
    // recordAction stored 0, so the Refresh action's tag is overwritten here after creation.
    ActDataSetRefresh->Tag = -1;

    // These ten run in place with writeEditor set, so open cell editors are posted and the record
    // written back before the operation.
    for (DatasetAction* a :
         {ActDataSetEdit, ActDataSetPost, ActDataSetCancel, ActDataSetFirst, ActDataSetPrior,
          ActDataSetNext, ActDataSetLast, ActDataSetDelete, ActDataSetInsert, ActDataSetRefresh})
        onExecute(a, [this, a] { executeRecordAction(a, true); });
    // Edit and Insert variants switch to the form after the operation; the Post and Cancel
    // variants below switch to the list.
    onExecute(ActDataSetEditForm, [this] { runListForm(ActDataSetEditForm, ViewMode::Form); });
    onExecute(ActDataSetInsertForm, [this] { runListForm(ActDataSetInsertForm, ViewMode::Form); });
    onExecute(ActDataSetPostForm, [this] { runListForm(ActDataSetPostForm, ViewMode::List); });
    onExecute(ActDataSetCancelForm, [this] { runListForm(ActDataSetCancelForm, ViewMode::List); });

    ActViewList = createAction(QStringLiteral("ActViewList"), QStringLiteral("Show Data&sheet"),
                               QStringLiteral("Show datasheet|Show the records as a list."),
                               QKeySequence(Qt::Key_F11));
    ActViewForm = createAction(QStringLiteral("ActViewForm"), QStringLiteral("Show Data&form"),
                               QStringLiteral("Show dataform|Show the current record in its "
                                              "form."),
                               QKeySequence(Qt::Key_F12));
    // The view keys also work from anywhere in the window, like the record keys.
    for (Action* a : {ActViewList, ActViewForm})
        a->setShortcutContext(Qt::WindowShortcut);
    onExecute(ActViewList, [this] { SetViewMode(ViewMode::List); });
    onExecute(ActViewForm, [this] { SetViewMode(ViewMode::Form); });
    // Each view action is enabled only in the other mode. F11 in the list does nothing, because
    // keyPressEvent triggers only enabled actions.
    ActViewList->OnUpdate = [this](Action* a) { a->setEnabled(m_viewMode == ViewMode::Form); };
    ActViewForm->OnUpdate = [this](Action* a) { a->setEnabled(m_viewMode == ViewMode::List); };

    ActDataPrintSetup =
        createAction(QStringLiteral("ActDataPrintSetup"), QStringLiteral("Printer &Setup..."),
                     QStringLiteral("Printer setup|Choose and set up the printer."));
    // Opens the page setup dialog modally on a printer that exists only for this call.
    onExecute(ActDataPrintSetup, [this] {
        QPrinter printer;
        QPageSetupDialog dialog(&printer, this);
        dialog.exec();
    });

    ActTreeModify = createAction(QStringLiteral("ActTreeModify"), QStringLiteral("Modify..."),
                                 QStringLiteral("Modify|Modify the current record in the form."));
    ActTreeModify->setIcon(recordIcon(DatasetAction::Kind::Edit));
    // Runs the form edit action, so it behaves exactly like "Modify..." on the navigation bar.
    onExecute(ActTreeModify, [this] { runListForm(ActDataSetEditForm, ViewMode::Form); });
    ActTreeModify->OnUpdate = [this](Action* a) {
        // Updates the form edit action first, so the enabled state copied next is current rather
        // than left from the last idle tick.
        ActDataSetEditForm->Update();
        a->setEnabled(ActDataSetEditForm->isEnabled());
    };
}

// Makes a plain action with the given name, caption and hint and sets whether it is checkable.
// Used for every datasheet action.
Action* DatabasePage::gridAction(const char* name, const QString& caption, const QString& hint,
                                 bool checkable)
{
    auto* a = createAction(QString::fromLatin1(name), caption, hint);
    a->setCheckable(checkable);
    return a;
}

// Every grid action must exist before buildMenus and buildPopups add them to menus; the
// constructor calls them in that order.
void DatabasePage::createGridActions()
{
    createGridViewActions();
    createGridColumnActions();
    createGridGroupActions();
    createGridLoadActions();
    createGridSummaryActions();
}

// Execution flips the grid property through get and set, then reads the property back for the
// check mark. If the grid does not accept the new value, the check still shows the real state.
// OnUpdate keeps the check in step when the grid changes by other means.
void DatabasePage::bindToggle(Action* a, std::function<bool()> get, std::function<void(bool)> set)
{
    onExecute(a, [a, get, set] {
        set(!get());
        a->setChecked(get());
    });
    a->OnUpdate = [get](Action* self) { self->setChecked(get()); };
}

// What the grid shows: panels, headers, indicator, footers, lines, buttons, columns.
void DatabasePage::createGridViewActions()
{
    DataGrid* g = DbTree;
    ActTreeShowPreviewPanel =
        gridAction("ActTreeShowPreviewPanel", QStringLiteral("Show previe&w panel"),
                   QStringLiteral("Preview panel|Show or hide the comment "
                                  "under each row."),
                   true);
    ActTreeShowPreviewPanel->setIcon(gridIcon("preview"));
    // The grid pointer is captured by value, so the toggle lambdas do not depend on the page.
    bindToggle(
        ActTreeShowPreviewPanel, [g] { return g->ShowPreview(); },
        [g](bool v) { g->setShowPreview(v); });
    ActTreeGroupPanel = gridAction("ActTreeGroupPanel", QStringLiteral("Show group &panel"),
                                   QStringLiteral("Group panel|Show or hide the panel where "
                                                  "columns are dropped to group the rows."),
                                   true);
    ActTreeGroupPanel->setIcon(gridIcon("group"));
    bindToggle(
        ActTreeGroupPanel, [g] { return g->ShowGroupPanel(); },
        [g](bool v) { g->setShowGroupPanel(v); });
    ActTreeShowHeader =
        gridAction("ActTreeShowHeader", QStringLiteral("&Show the header of column"),
                   QStringLiteral("Column headers|Show or hide the column "
                                  "headers."),
                   true);
    bindToggle(
        ActTreeShowHeader, [g] { return g->ShowHeader(); }, [g](bool v) { g->setShowHeader(v); });
    ActTreeShowBands =
        gridAction("ActTreeShowBands", QStringLiteral("Show the &header of the band"),
                   QStringLiteral("Band header|Show or hide the band header."), true);
    bindToggle(
        ActTreeShowBands, [g] { return g->ShowBands(); }, [g](bool v) { g->setShowBands(v); });
    ActTreeShowIndicator =
        gridAction("ActTreeShowIndicator", QStringLiteral("Show &cursor"),
                   QStringLiteral("Cursor|Show or hide the row indicator."), true);
    bindToggle(
        ActTreeShowIndicator, [g] { return g->ShowIndicator(); },
        [g](bool v) { g->setShowIndicator(v); });
    ActTreeShowSummaryFooter =
        gridAction("ActTreeShowSummaryFooter", QStringLiteral("Show page &footer"),
                   QStringLiteral("Footer|Show or hide the footers with the counts and "
                                  "summaries."),
                   true);
    bindToggle(
        ActTreeShowSummaryFooter, [g] { return g->ShowFooter(); },
        [g](bool v) { g->setShowFooter(v); });
    // Replaces the OnUpdate set by bindToggle. The footer counts as on only with all rows loaded:
    // ShowFooter true with partial loading shows unchecked and disabled.
    ActTreeShowSummaryFooter->OnUpdate = [g](Action* a) {
        a->setChecked(g->ShowFooter() && g->LoadAll());
        a->setEnabled(g->LoadAll());
    };
    ActTreeShowGrid = gridAction("ActTreeShowGrid", QStringLiteral("Show &grid"),
                                 QStringLiteral("Grid lines|Show or hide the grid lines."), true);
    ActTreeShowGrid->setIcon(gridIcon("lines"));
    bindToggle(
        ActTreeShowGrid, [g] { return g->ShowGrid(); }, [g](bool v) { g->setShowGrid(v); });
    ActTreeShowButtonAlways =
        gridAction("ActTreeShowButtonAlways", QStringLiteral("Show &buttons always"),
                   QStringLiteral("Buttons|Always show the buttons of the cells."), true);
    bindToggle(
        ActTreeShowButtonAlways, [g] { return g->ShowButtonsAlways(); },
        [g](bool v) { g->setShowButtonsAlways(v); });
    ActTreeSelectColumn = gridAction("ActTreeSelectColumn", QStringLiteral("&Show columns..."),
                                     QStringLiteral("Columns|Choose the columns shown."), true);
    ActTreeSelectColumn->setIcon(gridIcon("columns"));
    bindToggle(
        ActTreeSelectColumn, [g] { return g->ColumnSelectorVisible(); },
        [g](bool v) { g->setColumnSelectorVisible(v); });
}

// The clicked column: hide, widths, sort, group by.
void DatabasePage::createGridColumnActions()
{
    DataGrid* g = DbTree;
    ActTreeDeleteColumn = gridAction("ActTreeDeleteColumn", QStringLiteral("&Hide column"),
                                     QStringLiteral("Hide column|Hide this column."), false);
    // LastHit is the column under the most recent context-menu click, stored by gridContextMenu.
    onExecute(ActTreeDeleteColumn, [this] { DbTree->setColumnShown(LastHit.column, false); });
    ActTreeDeleteColumn->OnUpdate = [this](Action* a) {
        // Hiding makes sense only for a column currently shown.
        a->setEnabled(DbTree->isColumnShown(LastHit.column));
    };
    ActTreeAutoWidth = gridAction("ActTreeAutoWidth", QStringLiteral("Automatic width of columns"),
                                  QStringLiteral("Automatic width|Fit the columns to the width "
                                                 "of the window."),
                                  true);
    bindToggle(
        ActTreeAutoWidth, [g] { return g->AutoWidth(); }, [g](bool v) { g->setAutoWidth(v); });
    ActTreeAutoWidthWindows =
        gridAction("ActTreeAutoWidthWindows", QStringLiteral("Automatic width (Windows)"),
                   QStringLiteral("Fit to the window|Fit the columns to the width of the "
                                  "window."),
                   false);
    // Only switches automatic width on, and is enabled only while it is off; ActTreeAutoWidth
    // toggles both ways.
    onExecute(ActTreeAutoWidthWindows, [g] { g->setAutoWidth(true); });
    ActTreeAutoWidthWindows->OnUpdate = [g](Action* a) { a->setEnabled(!g->AutoWidth()); };
    ActTreeAutoWidthGrid =
        gridAction("ActTreeAutoWidthGrid", QStringLiteral("Automatic width (Content)"),
                   QStringLiteral("Fit to the content|Size every column to its "
                                  "content."),
                   false);
    // A one-off sizing of every column to its content, with no checked state.
    onExecute(ActTreeAutoWidthGrid, [g] { g->AutoWidthContent(); });
    ActTreeAutoWidthColumn =
        gridAction("ActTreeAutoWidthColumn", QStringLiteral("Adjust column width with content"),
                   QStringLiteral("Fit the column|Size this column to its content."), false);
    onExecute(ActTreeAutoWidthColumn, [this] { DbTree->AutoWidthColumn(LastHit.column); });
    // Fitting a single column is blocked while automatic width is on, and needs a real column hit
    // (index 0 or more).
    ActTreeAutoWidthColumn->OnUpdate = [this](Action* a) {
        a->setEnabled(!DbTree->AutoWidth() && LastHit.column >= 0);
    };
    ActTreeSortA = gridAction("ActTreeSortA", QStringLiteral("&Ascending sort"),
                              QStringLiteral("Ascending sort|Sort the rows by this column, "
                                             "smallest first."),
                              false);
    onExecute(ActTreeSortA, [this] { DbTree->SortBy(LastHit.column, Qt::AscendingOrder); });
    ActTreeSortD = gridAction("ActTreeSortD", QStringLiteral("&Descending sort"),
                              QStringLiteral("Descending sort|Sort the rows by this column, "
                                             "largest first."),
                              false);
    onExecute(ActTreeSortD, [this] { DbTree->SortBy(LastHit.column, Qt::DescendingOrder); });
    ActTreeGroupField = gridAction("ActTreeGroupField", QStringLiteral("&Group column"),
                                   QStringLiteral("Group|Group the rows by this column."), false);
    onExecute(ActTreeGroupField, [this] { DbTree->GroupBy(LastHit.column); });
    // Sorting and grouping need a clicked column and a bound dataset.
    for (Action* a : {ActTreeSortA, ActTreeSortD, ActTreeGroupField})
        a->OnUpdate = [this](Action* self) { self->setEnabled(LastHit.column >= 0 && m_dataset); };
}

// Opening and closing groups.
void DatabasePage::createGridGroupActions()
{
    DataGrid* g = DbTree;
    ActTreeFullExpand = gridAction("ActTreeFullExpand", QStringLiteral("Expand &All"),
                                   QStringLiteral("Expand all|Open every group."), false);
    ActTreeFullExpand->setIcon(gridIcon("expand"));
    onExecute(ActTreeFullExpand, [g] { g->FullExpand(); });
    ActTreeExpand = gridAction("ActTreeExpand", QStringLiteral("&Expand group"),
                               QStringLiteral("Expand|Open the focused group."), false);
    onExecute(ActTreeExpand, [g] { g->ExpandFocused(); });
    ActTreeFullCollapse = gridAction("ActTreeFullCollapse", QStringLiteral("Collapse &all"),
                                     QStringLiteral("Collapse all|Close every group."), false);
    ActTreeFullCollapse->setIcon(gridIcon("collapse"));
    onExecute(ActTreeFullCollapse, [g] { g->FullCollapse(); });
    ActTreeCollapse =
        gridAction("ActTreeCollapse", QStringLiteral("&Collapse group"),
                   QStringLiteral("Collapse|Close the group of the focused row."), false);
    onExecute(ActTreeCollapse, [g] { g->CollapseFocused(); });
    // The expand and collapse actions are enabled only while at least one column groups the rows.
    for (Action* a : {ActTreeFullExpand, ActTreeExpand, ActTreeFullCollapse, ActTreeCollapse})
        a->OnUpdate = [g](Action* self) { self->setEnabled(!g->GroupColumns().isEmpty()); };
}

// Reading every record or as they are shown.
void DatabasePage::createGridLoadActions()
{
    DataGrid* g = DbTree;
    ActTreeLoadAll =
        gridAction("ActTreeLoadAll", QStringLiteral("Complete load records in the memory"),
                   QStringLiteral("Complete load|Read every record into memory "
                                  "(needed to group, sort and sum)."),
                   true);
    // Goes through the page's Switch methods rather than bindToggle, so loading everything shows
    // progress and refreshes the actions. The check is then read from the grid. If SwitchToLoadAll
    // throws, the check is left as it was.
    onExecute(ActTreeLoadAll, [this] {
        if (DbTree->LoadAll())
            SwitchToPartialLoad();
        else
            SwitchToLoadAll();
        ActTreeLoadAll->setChecked(DbTree->LoadAll());
    });
    ActTreeLoadAll->OnUpdate = [g](Action* a) { a->setChecked(g->LoadAll()); };
    ActTreeLoadPartial =
        gridAction("ActTreeLoadPartial", QStringLiteral("Partial load of records in the memory"),
                   QStringLiteral("Partial load|Read the records as they are shown."), true);
    // Partial loading is toggled on the grid directly, without the page's progress handling.
    bindToggle(
        ActTreeLoadPartial, [g] { return g->PartialLoad(); },
        [g](bool v) { g->setPartialLoad(v); });
}

// The footer summary of the clicked column.
void DatabasePage::createGridSummaryActions()
{
    using grid::Summary;
    // Each entry names the action, its texts, the summary it sets, and the member that receives
    // the created action through slot.
    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
        Summary kind;
        Action** slot;
    } calcs[] = {
        {"ActTreeChangeCalcInAvg", "Avg", "Average|Show the average of this column in its footer.",
         ColumnCalc::Avg, &ActTreeChangeCalcInAvg},
        {"ActTreeChangeCalcInSum", "Sum", "Sum|Show the sum of this column in its footer.",
         ColumnCalc::Sum, &ActTreeChangeCalcInSum},
        {"ActTreeChangeCalcInMin", "Min",
         "Minimum|Show the smallest value of this column in its "
         "footer.",
         ColumnCalc::Min, &ActTreeChangeCalcInMin},
        {"ActTreeChangeCalcInMax", "Max",
         "Maximum|Show the largest value of this column in its "
         "footer.",
         ColumnCalc::Max, &ActTreeChangeCalcInMax},
    };
    for (const auto& c : calcs) {
        Action* a =
            gridAction(c.name, QString::fromLatin1(c.caption), QString::fromLatin1(c.hint), true);
        *c.slot = a;
        // The kind is copied out so the lambdas do not refer to the local table.
        const Summary kind = c.kind;
        onExecute(a, [this, kind] { setClickedSummary(kind); });
        a->OnUpdate = [this, kind](Action* self) {
            // A missing column (for example, no header hit yet) gives null, which disables and
            // unchecks the action.
            const GridColumn* col = DbTree->model()->column(LastHit.column);
            // Avg and Sum need a numeric column, while Min and Max take any column. Check columns
            // are excluded from all four: on a text column Min is enabled and Sum is not.
            const bool numericOnly = kind == ColumnCalc::Avg || kind == ColumnCalc::Sum;
            self->setEnabled(col && (!numericOnly || col->numeric) &&
                             col->kind != grid::ColumnKind::Check);
            self->setChecked(col && col->summary == kind);
        };
    }
}

// Chooses the footer summary of the clicked column, as a toggle: with Sum set, choosing Sum again
// clears it to None, while choosing Avg replaces it.
void DatabasePage::setClickedSummary(grid::Summary summary)
{
    // The same choice again takes the summary away.
    const grid::Summary now = DbTree->ColumnSummary(LastHit.column);
    DbTree->SetColumnSummary(LastHit.column, now == summary ? ColumnCalc::None : summary);
    // Refreshes the actions so the check marks move to the new choice.
    ActionsUpdate();
}

void DatabasePage::buildMenus()
{
    MnuData = new QMenu(this);
    MnuData->setObjectName(QStringLiteral("MnuData"));
    translate(QStringLiteral("MnuData.Caption"), QStringLiteral("&Record"),
              [this](const QString& t) { MnuData->setTitle(t); });
    MnuData->addAction(ActDataSetRefresh);
    MnuData->addSeparator();
    MnuData->addAction(ActDataSetPost);
    MnuData->addAction(ActDataSetCancel);
    MnuData->addSeparator();
    MnuData->addAction(ActDataSetInsert);
    MnuData->addSeparator();
    // Items are added in First, Prior, Next, Last order, unlike the toolbar, which places New
    // between Prior and Next.
    for (QAction* a : {ActDataSetFirst, ActDataSetPrior, ActDataSetNext, ActDataSetLast})
        MnuData->addAction(a);
    MnuData->addSeparator();
    MnuData->addAction(ActDataSetDelete);

    MnuGrid = new QMenu(this);
    MnuGrid->setObjectName(QStringLiteral("MnuGrid"));
    translate(QStringLiteral("MnuGrid.Caption"), QStringLiteral("Data&sheet"),
              [this](const QString& t) { MnuGrid->setTitle(t); });
    MnuGrid->addAction(ActExport);
    MnuGrid->addSeparator();
    MnuGrid->addAction(ActTreeShowPreviewPanel);
    MnuGrid->addSeparator();
    for (QAction* a : {ActTreeShowHeader, ActTreeShowBands, ActTreeShowIndicator,
                       ActTreeShowSummaryFooter, ActTreeShowGrid})
        MnuGrid->addAction(a);
    MnuGrid->addSeparator();
    // A submenu created with an empty title; the translate callback sets its caption.
    MnuGridExpand = MnuGrid->addMenu(QString());
    MnuGridExpand->setObjectName(QStringLiteral("MnuGridExpand"));
    translate(QStringLiteral("MnuGridExpand.Caption"), QStringLiteral("&Expand/Collapse groups"),
              [this](const QString& t) { MnuGridExpand->setTitle(t); });
    MnuGridExpand->addAction(ActTreeFullExpand);
    MnuGridExpand->addAction(ActTreeExpand);
    MnuGridExpand->addSeparator();
    MnuGridExpand->addAction(ActTreeFullCollapse);
    MnuGridExpand->addAction(ActTreeCollapse);
    MnuGrid->addSeparator();
    MnuGrid->addAction(ActTreeSelectColumn);
    MnuGrid->addSeparator();
    MnuGrid->addAction(ActTreeAutoWidthGrid);
    MnuGrid->addAction(ActTreeAutoWidthWindows);
    MnuGrid->addSeparator();
    MnuGridOptions = MnuGrid->addMenu(QString());
    MnuGridOptions->setObjectName(QStringLiteral("MnuGridOptions"));
    translate(QStringLiteral("MnuGridOptions.Caption"), QStringLiteral("&Options"),
              [this](const QString& t) { MnuGridOptions->setTitle(t); });
    MnuGridOptions->addAction(ActTreeLoadAll);
    MnuGridOptions->addAction(ActTreeLoadPartial);
    MnuGridOptions->addSeparator();
    MnuGridOptions->addAction(ActTreeAutoWidth);
    MnuGridOptions->addSeparator();
    MnuGridOptions->addAction(ActTreeShowButtonAlways);
    MnuGridOptions->addSeparator();
    MnuGridOptions->addAction(ActExportHide);
    MnuGridOptions->addAction(ActExportWithLabel);

    MnuFilter = new QMenu(this);
    MnuFilter->setObjectName(QStringLiteral("MnuFilter"));
    translate(QStringLiteral("MnuFilter.Caption"), QStringLiteral("&Filter"),
              [this](const QString& t) { MnuFilter->setTitle(t); });
    MnuFilter->addAction(ActFilterPanel);
    MnuFilter->addSeparator();
    MnuFilter->addAction(ActFilterDeleteAll);
    MnuFilter->addSeparator();
    MnuFilter->addAction(ActFilterAdd);
    MnuFilter->addAction(ActFilterDelete);
    MnuFilter->addSeparator();
    MnuFilter->addAction(ActFilterOffsetLeft);
    MnuFilter->addAction(ActFilterOffsetRight);
    MnuFilter->addSeparator();
    MnuFilter->addAction(ActFilterLoad);
    MnuFilter->addAction(ActFilterSave);
    MnuFilter->addSeparator();
    MnuFilter->addAction(ActFilterLoadInMemory);
    MnuFilter->addAction(ActFilterSaveInMemory);

    // "&View": "&Go to...", then printing, then "T&oolbars".
    QAction* toolbars = MnuToolbar->menuAction();
    MnuView->insertAction(toolbars, ActDataPrint);
    MnuView->insertAction(toolbars, ActDataPrintSetup);
    MnuView->insertSeparator(toolbars);

    addPageMenu(MnuData);
    addPageMenu(MnuGrid);
    addPageMenu(MnuFilter);
    // Each menu refreshes every action just before it opens, so checks and enabled states are
    // current without waiting for the idle timer.
    for (QMenu* m : {MnuView, MnuData, MnuGrid, MnuFilter, MnuGridExpand, MnuGridOptions})
        connect(m, &QMenu::aboutToShow, this, [this] { ActionsUpdate(); });
}

void DatabasePage::buildToolBars()
{
    // Makes a fixed toolbar with a translated title and puts it in a dock. In BarDock it is
    // inserted before the trailing stretch: the first bar goes in at 0 when the count is 1, the
    // second at 1 when the count is 2. In docks without a stretch it is simply appended.
    auto bar = [this](const char* name, const QString& title, QWidget* dock) {
        auto* b = new QToolBar(dock);
        b->setObjectName(QString::fromLatin1(name));
        translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), title,
                  [b](const QString& t) { b->setWindowTitle(t); });
        b->setIconSize(QSize(16, 16));
        b->setMovable(false);
        b->setFloatable(false);
        // If the dock has no box layout, the bar is created but not placed.
        if (auto* layout = qobject_cast<QBoxLayout*>(dock->layout()))
            layout->insertWidget(layout->count() - (dock == BarDock ? 1 : 0), b);
        return b;
    };
    BarStandard = bar("BarStandard", QStringLiteral("Toolbar Standard"), BarDock);
    BarStandard->addAction(ActDataPrint);
    BarStandard->addAction(ActDataPrintSetup);
    // Built with its print actions but hidden at first.
    BarStandard->hide();
    BarRecord = bar("BarRecord", QStringLiteral("Toolbar Record"), BarDock);
    BarRecord->addAction(ActDataSetRefresh);
    BarRecord->addSeparator();
    BarRecord->addAction(ActDataSetPost);
    BarRecord->addAction(ActDataSetCancel);
    BarRecord->addSeparator();
    for (QAction* a :
         {ActDataSetFirst, ActDataSetPrior, ActDataSetInsert, ActDataSetNext, ActDataSetLast})
        BarRecord->addAction(a);
    BarRecord->addSeparator();
    BarRecord->addAction(ActDataSetDelete);
    BarDatasheet = bar("BarDatasheet", QStringLiteral("Toolbar Datasheet"), BarDock);
    BarDatasheet->addAction(ActTreeShowPreviewPanel);
    BarDatasheet->addSeparator();
    BarDatasheet->addAction(ActTreeGroupPanel);
    BarDatasheet->addAction(ActTreeShowGrid);
    BarDatasheet->addSeparator();
    BarDatasheet->addAction(ActTreeSelectColumn);
    BarDatasheet->addSeparator();
    BarDatasheet->addAction(ActTreeFullExpand);
    BarDatasheet->addAction(ActTreeFullCollapse);
    BarDatafilter = bar("BarDatafilter", QStringLiteral("Toolbar Datafilter"), BarDockDatafilter);
    BarDatafilter->addAction(ActFilterPanel);
    BarDatafilter->addAction(ActFilterDeleteAll);
    BarDatafilter->addSeparator();
    BarDatafilter->addAction(ActFilterAdd);
    BarDatafilter->addSeparator();
    BarDatafilter->addAction(ActFilterOffsetLeft);
    BarDatafilter->addAction(ActFilterOffsetRight);
    // Only these three go to the page's toolbar list; the filter bar stays in the filter pane.
    for (QToolBar* b : {BarStandard, BarRecord, BarDatasheet})
        addPageToolBar(b);

    // The navigation bars show their captions and cannot be closed.
    auto navigation = [this, &bar](const char* name, const QString& title,
                                   const QList<QAction*>& actions) {
        QToolBar* b = bar(name, title, BarDockNavigation);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        for (QAction* a : actions)
            b->addAction(a);
        b->addSeparator();
        auto* goTo = new QToolButton(b);
        goTo->setObjectName(QStringLiteral("BtnGoTo"));
        goTo->setMenu(MnuGoTo);
        goTo->setPopupMode(QToolButton::InstantPopup);
        goTo->setToolButtonStyle(Qt::ToolButtonTextOnly);
        translate(QStringLiteral("MnuGoTo.Caption"), QStringLiteral("&Go to..."),
                  [goTo](const QString& t) { goTo->setText(stripAmpersands(t)); });
        b->addWidget(goTo);
        return b;
    };
    BarNavigationDatasheet =
        navigation("BarNavigationDatasheet", QStringLiteral("Toolbar Navigation Datasheet "),
                   {ActDataSetInsertForm, ActDataSetEditForm, ActDataSetPost, ActDataSetCancel,
                    ActDataSetDelete});
    BarNavigationDatamaster =
        navigation("BarNavigationDatamaster", QStringLiteral("Toolbar Navigation Datamaster"),
                   {ActDataSetInsert, ActDataSetEdit, ActDataSetPostForm, ActDataSetCancelForm,
                    ActDataSetDelete});
    // This stretch comes after both navigation bars, so they sit at the left. The layout is the
    // QHBoxLayout made in build.
    static_cast<QBoxLayout*>(BarDockNavigation->layout())->addStretch(1);
}

void DatabasePage::buildPopups()
{
    // Every popup refreshes the actions when it opens, in the same way as the menu bar menus.
    auto popup = [this](const char* name) {
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        connect(m, &QMenu::aboutToShow, this, [this] { ActionsUpdate(); });
        return m;
    };
    PopupMenuDbTreeHeader = popup("PopupMenuDbTreeHeader");
    PopupMenuDbTreeHeader->addAction(ActTreeSortA);
    PopupMenuDbTreeHeader->addAction(ActTreeSortD);
    PopupMenuDbTreeHeader->addSeparator();
    PopupMenuDbTreeHeader->addAction(ActTreeAutoWidthGrid);
    PopupMenuDbTreeHeader->addSeparator();
    for (QAction* a : {ActTreeChangeCalcInAvg, ActTreeChangeCalcInMax, ActTreeChangeCalcInMin,
                       ActTreeChangeCalcInSum})
        PopupMenuDbTreeHeader->addAction(a);
    PopupMenuDbTreeHeader->addSeparator();
    PopupMenuDbTreeHeader->addAction(ActTreeGroupField);
    PopupMenuDbTreeHeader->addSeparator();
    PopupMenuDbTreeHeader->addAction(ActTreeSelectColumn);
    PopupMenuDbTreeHeader->addAction(ActTreeDeleteColumn);

    // The display toggles and column-width items shared by the cell popup and the empty-area
    // popup.
    auto toggles = [this](QMenu* m) {
        m->addSeparator();
        for (QAction* a : {ActTreeShowHeader, ActTreeShowBands, ActTreeShowIndicator,
                           ActTreeShowSummaryFooter, ActTreeShowGrid})
            m->addAction(a);
        m->addSeparator();
        m->addAction(ActTreeSelectColumn);
        m->addAction(ActTreeAutoWidthColumn);
        m->addAction(ActTreeAutoWidthWindows);
    };
    PopupMenuDbTreeEdit = popup("PopupMenuDbTreeEdit");
    PopupMenuDbTreeEdit->addAction(ActTreeModify);
    toggles(PopupMenuDbTreeEdit);
    PopupMenuDbTreeNew = popup("PopupMenuDbTreeNew");
    PopupMenuDbTreeNew->addAction(ActDataSetInsertForm);
    toggles(PopupMenuDbTreeNew);
    PopupMenuFilter = popup("PopupMenuFilter");
    PopupMenuFilter->addAction(ActFilterPanel);
    PopupMenuFilter->addSeparator();
    PopupMenuFilter->addAction(ActFilterAdd);
    PopupMenuFilter->addAction(ActFilterDelete);
    PopupMenuFilter->addAction(ActFilterDeleteAll);
    PopupMenuFilter->addSeparator();
    PopupMenuFilter->addAction(ActFilterOffsetLeft);
    PopupMenuFilter->addAction(ActFilterOffsetRight);
    PopupMenuFilter->addSeparator();
    PopupMenuFilter->addAction(ActFilterLoad);
    PopupMenuFilter->addAction(ActFilterSave);
    PopupMenuFilter->addSeparator();
    PopupMenuFilter->addAction(ActFilterLoadInMemory);
    PopupMenuFilter->addAction(ActFilterSaveInMemory);
    PopupMenuExport = popup("PopupMenuExport");
    PopupMenuExport->addAction(ActExport);
    PopupMenuExport->addSeparator();
    PopupMenuExport->addAction(ActExportHide);
    PopupMenuExport->addAction(ActExportWithLabel);
}

// --- Dataset ----------------------------------------------------------------------------

SqlDataset* DatabasePage::ResolveDataset(const QString& name) const
{
    // Returns null for an empty name or when DmData is absent. Otherwise findChild searches
    // DmData's children recursively and returns a dataset with that object name.
    if (name.isEmpty() || !DmData)
        return nullptr;
    return DmData->findChild<SqlDataset*>(name);
}

void DatabasePage::SetPageDataset(const QString& name)
{
    SetPageDataset(ResolveDataset(name));
}

// Binds first and sets the title after, since UpdatePageTitle reads m_dataset and the view mode
// that binding may change.
void DatabasePage::SetPageDataset(SqlDataset* dataset)
{
    m_dataset = dataset;
    BindDataset();
    UpdatePageTitle();
}

// Attaches m_dataset to the data source and the grid. With no dataset the page falls back to the
// list. With a disconnected database nothing changes. An inactive dataset is opened even when it
// is already bound.
void DatabasePage::BindDataset()
{
    SqlDataset* ds = m_dataset;
    if (!ds) {
        SetViewMode(ViewMode::List);
        return;
    }
    Database* db = ds->database();
    if (!db || !db->Connected())
        return;
    if (!ds->Active())
        ds->Open();
    // Already bound: the rebuild, title and scroll reset below are skipped.
    if (DataSource->DataSet() == ds)
        return;
    // After a locate the grid shows the row found.
    QPointer<DatabasePage> self(this);
    // The QPointer turns the callback into a no-op once the page is destroyed. The callback acts
    // only while this page still shows the dataset that was located.
    ds->AfterLocate = [self](SqlDataset* located) {
        if (self && self->DataSource->DataSet() == located) {
            // When the row found is not in the grid model, the layout is rebuilt before focusing
            // the view.
            if (!self->DbTree->model()->indexOfDatasetRow(located->CurrentRow()).isValid())
                self->DbTree->RefreshLayout();
            self->DbTree->view()->setFocus();
        }
    };
    // A record being edited keeps its position; otherwise the cursor starts at the first record.
    if (!ds->IsEditing())
        ds->First();
    // Both detach first so that grid and editors rebuild.
    DbTree->setDataSource(nullptr);
    DataSource->setDataSet(nullptr);
    DataSource->setDataSet(ds);
    DbTree->setDataSource(DataSource);
    // The box also splits the SQL into SqlHead and SqlTail.
    BindFilterBox();
    // The title is SFormData alone when the alias is empty, otherwise it takes the form "SFormData
    // - alias".
    setWindowTitle(ds->Alias().isEmpty() ? SFormData
                                         : SFormData + QStringLiteral(" - ") + ds->Alias());
    ScrollFormHome();
    ActionsUpdate();
}

// --- View ---------------------------------------------------------------------------------

void DatabasePage::SetViewMode(ViewMode mode)
{
    // Asking for the current mode does nothing, so the tab, title and actions are not touched.
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    ApplyViewMode();
}

void DatabasePage::ApplyViewMode()
{
    PageControl->setCurrentPage(m_viewMode == ViewMode::List ? TabDatasheet : TabDatamaster);
    UpdatePageTitle();
    ActionsUpdate();
}

void DatabasePage::UpdatePageTitle()
{
    SqlDataset* ds = m_dataset;
    if (!ds)
        return;
    // The list has one label; the form uses the insert label while a new record is open and the
    // edit label otherwise.
    if (m_viewMode == ViewMode::List)
        m_pageTitle = ds->LabelEditPageList();
    else
        m_pageTitle = ds->State() == DatasetState::Insert ? ds->LabelInsertPageForm()
                                                          : ds->LabelEditPageForm();
    // Only the shown page owns the header: a page left open behind it (refreshed by a
    // language change or a change of a shared dataset) must not write its own title
    // and search sentence there.
    ShellWindow* shell = Shell();
    if (shell && shell->ActivePage() == this) {
        shell->setPageTitle(m_pageTitle);
        shell->SetParamQuery(ds);
    }
}

QString DatabasePage::PageTitle() const
{
    return m_pageTitle;
}

void DatabasePage::dataSourceStateChanged()
{
    // A new record starts with the form scrolled to its top-left corner.
    if (DataSource->State() == DatasetState::Insert)
        ScrollFormHome();
    // The title follows every change: a saved new record is an existing one again.
    UpdatePageTitle();
    ActionsUpdate();
}

void DatabasePage::ScrollFormHome()
{
    ScrollBoxDatamaster->horizontalScrollBar()->setValue(0);
    ScrollBoxDatamaster->verticalScrollBar()->setValue(0);
}

// Measures the visible direct children of the form panel. For hand-placed editors it then sets a
// minimum size that covers them plus a 25-pixel margin, never below 600x100. For example, an
// editor whose bottom edge is at 379 gives a minimum height of 25 + 380 = 405, and a right edge of
// 499 gives max(600, 525) = 600.
void DatabasePage::UpdateFormExtent()
{
    // Activating the layout first makes the geometries below current.
    if (QLayout* l = PanEditDatamaster->layout())
        l->activate();
    int bottom = 0;
    int right = 0;
    for (QWidget* w : PanEditDatamaster->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isHidden())
            continue;
        // geometry().bottom() is y + height - 1, so adding 1 gives the first pixel below the
        // widget.
        bottom = std::max(bottom, w->geometry().bottom() + 1);
        right = std::max(right, w->geometry().right() + 1);
    }
    // A laid-out form keeps its layout's minimum size; only hand-placed editors need one.
    if (!PanEditDatamaster->layout()) {
        PanEditDatamaster->setMinimumHeight(25 + std::max(100, bottom));
        PanEditDatamaster->setMinimumWidth(std::max(600, right + 25));
    }
}

void DatabasePage::bindFormPanel(QWidget* panel)
{
    // Only panels in this set get the drag-to-scroll and double-click handling of eventFilter.
    m_panPanels.insert(panel);
    panel->setCursor(Qt::OpenHandCursor);
    panel->installEventFilter(this);
}

bool DatabasePage::eventFilter(QObject* watched, QEvent* event)
{
    auto* panel = qobject_cast<QWidget*>(watched);
    if (panel && m_panPanels.contains(watched)) {
        switch (event->type()) {
        // A double-click ends any drag and switches to the list, and the event is consumed.
        case QEvent::MouseButtonDblClick:
            m_panning = false;
            guarded([this] { SetViewMode(ViewMode::List); });
            return true;
        // Remembers where the press happened; only the left button starts a drag. Returning false
        // lets the panel still receive the press.
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_panLast = e->globalPosition().toPoint();
            m_panning = e->button() == Qt::LeftButton;
            if (m_panning)
                panel->setCursor(Qt::ClosedHandCursor);
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Moves without an active left-button drag pass through untouched.
            if (!m_panning || !(e->buttons() & Qt::LeftButton))
                return false;
            // The content follows the hand: each scroll bar moves against the mouse.
            const QPoint now = e->globalPosition().toPoint();
            // The delta is the previous point minus the new one. Moving the mouse 30 px right
            // gives -30, so the horizontal bar goes back 30 and the content follows the hand.
            // setValue clamps the value at the ends of the scroll range.
            const QPoint delta = m_panLast - now;
            m_panLast = now;
            for (QScrollBar* bar : {ScrollBoxDatamaster->horizontalScrollBar(),
                                    ScrollBoxDatamaster->verticalScrollBar()}) {
                // A hidden bar means nothing can scroll on that axis.
                if (!bar->isVisible())
                    continue;
                bar->setValue(bar->value() +
                              (bar->orientation() == Qt::Horizontal ? delta.x() : delta.y()));
            }
            return true;
        }
        // Release restores the open-hand cursor and passes the event on.
        case QEvent::MouseButtonRelease:
            if (m_panning)
                panel->setCursor(Qt::OpenHandCursor);
            m_panning = false;
            return false;
        default:
            break;
        }
    }
    // Other events, and objects that are not registered panels, go to the base class.
    return Page::eventFilter(watched, event);
}

// --- Record actions -----------------------------------------------------------------------

void DatabasePage::executeRecordAction(DatasetAction* action, bool writeEditor)
{
    // Carries out a record action. First it optionally posts open cell editors and writes the
    // editing record back. In a sorted or grouped grid the four moves are tried on the rows shown.
    // Otherwise the dataset's own operation runs, with a wait cursor when it may fetch many rows.
    QueryDataset* ds = action->Target();
    if (writeEditor) {
        PostOpenEditors();
        // Editors are posted even when there is no target, but nothing else happens then.
        if (ds && ds->IsEditing())
            ds->UpdateRecord();
    }
    if (!ds)
        return;
    if (DbTree->HasSortedOrGroupedColumns()) {
        bool done = false;
        switch (action->ActionKind) {
        case DatasetAction::Kind::First:
            done = DbTree->MoveFirst();
            break;
        case DatasetAction::Kind::Prior:
            done = DbTree->MovePrior();
            break;
        case DatasetAction::Kind::Next:
            done = DbTree->MoveNext();
            break;
        case DatasetAction::Kind::Last:
            done = DbTree->MoveLast();
            break;
        default:
            break;
        }
        // When the grid reports no move, the dataset's own operation runs instead.
        if (done) {
            ActionsUpdate();
            return;
        }
    }
    // Going to the last record of a partly read list reads the rest: a long wait.
    const bool long_ = (action->ActionKind == DatasetAction::Kind::Last ||
                        action->ActionKind == DatasetAction::Kind::Append) &&
                       ds->CanFetchMore();
    // The wait cursor is restored on both the normal path and the throwing path; the exception is
    // then rethrown unchanged.
    if (long_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        action->RunDataSetOperation();
    } catch (...) {
        if (long_)
            QApplication::restoreOverrideCursor();
        throw;
    }
    if (long_)
        QApplication::restoreOverrideCursor();
    ActionsUpdate();
}

void DatabasePage::PostOpenEditors()
{
    // The list and every detail grid: a cell still open is part of the record.
    for (DataGrid* grid : findChildren<DataGrid*>())
        grid->PostEditor();
}

// Runs a form-variant action and then switches view. Unlike executeRecordAction, it posts open
// editors without calling UpdateRecord, and it does nothing without a target.
void DatabasePage::runListForm(DatasetAction* action, ViewMode then)
{
    if (!action->Target())
        return;
    PostOpenEditors();
    // A failing operation raises before the view changes.
    action->RunDataSetOperation();
    SetViewMode(then);
    ActionsUpdate();
}

// After the base update, only the navigation bar that matches the current tab is shown.
void DatabasePage::ActionsUpdate()
{
    Page::ActionsUpdate();
    const bool sheet = PageControl->currentPage() == TabDatasheet;
    BarNavigationDatasheet->setVisible(sheet);
    BarNavigationDatamaster->setVisible(!sheet);
}

// --- Leaving --------------------------------------------------------------------------------

bool DatabasePage::CanLeavePage()
{
    // An active filter must be confirmed first; refusing keeps the page.
    if (FilterActive() && !ConfirmExitFilter())
        return false;
    SqlDataset* ds = m_dataset;
    // With nothing open there is nothing to save.
    if (!ds || !ds->Active())
        return true;
    PostOpenEditors();
    try {
        // Writes the form's values into the record before deciding whether anything needs saving.
        ds->UpdateRecord();
    } catch (const SilentAbort&) {
        return false; // a value on the form was refused: the page stays for correcting
    }
    // No pending changes: the page is left without asking.
    if (!ds->CanPost())
        return true;
    // Yes saves, No discards and leaves even if the cancel is silently aborted, and Cancel (or
    // closing the box) stays. Exceptions from Post are handled here, while ones from UpdateRecord
    // other than SilentAbort propagate.
    switch (showMessage(MsgKind::Confirmation, SConfirmExitData, YesNoCancel, MsgButton::Yes)) {
    case MsgButton::Yes:
        try {
            ds->Post();
        } catch (const SilentAbort&) {
            return false;
        } catch (const std::exception& e) {
            handleUnhandledError(e);
            return false;
        }
        // A post that did not complete (a detail still pending) keeps the page.
        return !ds->CanPost();
    case MsgButton::No:
        try {
            ds->Cancel();
        } catch (const SilentAbort&) {
        }
        return true;
    default:
        return false;
    }
}

// Calls the dataset's OnDeactivate callback, if one is set, with the dataset itself.
void DatabasePage::LeavePage()
{
    if (m_dataset && m_dataset->OnDeactivate)
        m_dataset->OnDeactivate(m_dataset);
}

// Switches the grid to loading every row. Progress is begun only when more rows remain to fetch.
// ProgressEnd runs on both the normal and the throwing path, and the exception is rethrown.
bool DatabasePage::SwitchToLoadAll()
{
    ShellWindow* shell = Shell();
    if (shell && m_dataset && m_dataset->CanFetchMore())
        shell->ProgressBegin(this, QString());
    bool result = false;
    try {
        result = DbTree->SwitchToLoadAll();
    } catch (...) {
        if (shell)
            shell->ProgressEnd(this);
        throw;
    }
    if (shell)
        shell->ProgressEnd(this);
    ActionsUpdate();
    return result;
}

// Switches the grid back to reading rows as they are shown and refreshes the actions.
void DatabasePage::SwitchToPartialLoad()
{
    DbTree->SwitchToPartialLoad();
    ActionsUpdate();
}

// Copies the grid's current selection to the clipboard.
void DatabasePage::CopyToClipboard()
{
    DbTree->CopySelectionToClipboard();
}

// Re-translates the grid and filter box. When the filter box holds a dataset, it rebuilds the
// filter fields for the new labels and puts back the conditions saved before. m_filterBusy stays
// set for the whole rebuild and restore. A bound dataset then gets every grid laid out again and
// its titles rewritten.
void DatabasePage::RefreshLanguage()
{
    Page::RefreshLanguage();
    DbTree->RefreshLanguage();
    FltBox->RefreshLanguage();
    // The filter fields take the new labels; the conditions stay.
    if (FilterModel* box = FltBox->Model(); box->DataSet()) {
        const QList<FilterCondition> conditions = box->Conditions();
        m_filterBusy = true;
        FltBox->RefreshFilterFields(box->DataSet());
        box->setConditions(conditions);
        m_filterBusy = false;
    }
    if (!m_dataset)
        return;
    // Labels of the fields are in the new language: every grid is laid out again.
    for (DataGrid* grid : findChildren<DataGrid*>())
        grid->RefreshLayout();
    // Usually the dataset is still bound, so BindDataset returns early without setting the window
    // title. That is why the title is written again here.
    BindDataset();
    setWindowTitle(m_dataset->Alias().isEmpty()
                       ? SFormData
                       : SFormData + QStringLiteral(" - ") + m_dataset->Alias());
    UpdatePageTitle();
}

// --- Grid popups, keys, showing ------------------------------------------------------------

void DatabasePage::gridContextMenu(const DataGrid::Hit& hit, const QPoint& globalPos)
{
    // Stores the hit so the column actions act on the clicked column, and refreshes them before
    // the popup opens. Any other hit kind opens no menu.
    LastHit = hit;
    ActionsUpdate();
    switch (hit.kind) {
    case DataGrid::Hit::Header:
        PopupMenuDbTreeHeader->popup(globalPos);
        break;
    case DataGrid::Hit::Cell:
        PopupMenuDbTreeEdit->popup(globalPos);
        break;
    case DataGrid::Hit::Empty:
        PopupMenuDbTreeNew->popup(globalPos);
        break;
    default:
        break;
    }
}

// The actions whose keys the page claims from the main window, used by both event and
// keyPressEvent.
QList<QAction*> DatabasePage::shortcutActions() const
{
    return {ActDataSetPost, ActDataSetCancel,   ActDataSetFirst,  ActDataSetPrior, ActDataSetNext,
            ActDataSetLast, ActDataSetDelete,   ActDataSetInsert, ActViewList,     ActViewForm,
            ActFilterPanel, ActFilterDeleteAll, ActDataPrint};
}

bool DatabasePage::event(QEvent* event)
{
    // Accepting the override stops shortcut matching, so the key arrives as an ordinary key event
    // that reaches keyPressEvent unless a child takes it.
    if (event->type() == QEvent::ShortcutOverride) {
        // The page's keys win over the main window's while the focus is in the page
        // (F5 is also the Queries root there).
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* a : shortcutActions())
            if (a->shortcut() == pressed) {
                event->accept();
                return true;
            }
    }
    return Page::event(event);
}

void DatabasePage::keyPressEvent(QKeyEvent* event)
{
    // The actions are refreshed first so isEnabled is current rather than up to 250 ms old. A key
    // of a disabled action is still swallowed and not passed to the base class.
    const QKeySequence pressed(event->keyCombination());
    for (QAction* a : shortcutActions())
        if (a->shortcut() == pressed) {
            ActionsUpdate();
            if (a->isEnabled())
                a->trigger();
            return;
        }
    Page::keyPressEvent(event);
}

// Computes the form's size and starts the idle timer. Installs the shell's copy hook for this
// page; the QPointer and visibility test make a destroyed or hidden page ignore the hook.
void DatabasePage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    UpdateFormExtent();
    m_idle.start();
    if (ShellWindow* shell = Shell()) {
        QPointer<DatabasePage> self(this);
        shell->OnCopyToClipboard = [self] {
            if (self && self->isVisible())
                self->CopyToClipboard();
        };
    }
    ActionsUpdate();
}

// Stopping the timer keeps a hidden page from polling its actions.
void DatabasePage::hideEvent(QHideEvent* event)
{
    m_idle.stop();
    Page::hideEvent(event);
}

} // namespace tenrod
