// TFrmCODatabase: the database page. It shows one dataset of the data module either
// as a list (the "Database" tab: the grid, with the filter box above it) or as a form
// (the "Form" tab: the editors a clinical descendant places on PanEditDatamaster).
// It owns the record actions and their enabling, the view switching, the question
// asked before the page is left, the grid actions, and the header title.
//
//   BarRecord, BarDatasheet (page toolbars)          ── merged menus: &Record,
//   BarLine                                             Data&sheet, &Filter, &View
//   PageControl ─┬─ TabDatamaster "Form": ScrollBoxDatamaster ▸ PanEditDatamaster
//                └─ TabDatasheet "Database": PanFilter | Splitter | PanTree ▸ DbTree
//   BarNavigationDatasheet / BarNavigationDatamaster (the one of the tab shown)
//
// The filter box FltBox sits in PanFilter, shown with its splitter while the filter is
// on; SqlHead and SqlTail hold the dataset's SQL split at its last ORDER BY for it.
// Export writes the dataset in the format chosen; print previews the grid as displayed
// or the current record's form.
#pragma once

#include "data/rxdaoquery.h"
#include "data/rxdatasource.h"
#include "ui/frmcoutlook.h"
#include "ui/rxdatasetaction.h"
#include "ui/rxdbtreelist.h"
#include "ui/rxpagecontrol.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;

class TRxFltBox;

class TFrmCODatabase : public TFrmCOutlook
{
    Q_OBJECT
public:
    enum TViewMode
    {
        vmList,
        vmForm
    };

    explicit TFrmCODatabase(QWidget* parent = nullptr);
    ~TFrmCODatabase() override;

    // --- Dataset ---------------------------------------------------------------------
    TRxDAOQuery* PageDataset() const { return m_dataset; }
    // The dataset of the data module named by a page action.
    void SetPageDataset(const QString& name) override;
    void SetPageDataset(TRxDAOQuery* dataset);
    // Finds a dataset of the data module by name (null when there is none).
    virtual TRxDAOQuery* ResolveDataset(const QString& name) const;
    void BindDataset();
    void DatabaseChanged() override { BindDataset(); }

    // --- View ----------------------------------------------------------------------------
    TViewMode ViewMode() const { return m_viewMode; }
    void SetViewMode(TViewMode mode);
    void ApplyViewMode();
    void UpdatePageTitle();
    QString PageTitle() const override;

    // --- Leaving ----------------------------------------------------------------------------
    bool CanLeavePage() override;
    void LeavePage() override;
    // The filter box: whether it filters with at least one condition, and the
    // question that clears it (true when the page may go on).
    virtual bool FilterActive() const;
    virtual bool ConfirmExitFilter();
    // Attaches the filter box to the page dataset and rebuilds its fields.
    virtual void BindFilterBox();

    // --- Filter, export, print -----------------------------------------------------------
    // Before a change of the conditions: a grouped, sorted or fully loaded grid goes
    // back to partial loading after a question (false when the user says No).
    bool ConfirmFilterChange();
    // Re-opens the dataset with the conditions (busy cursor; an SQL the engine
    // refuses is reported and leaves the dataset closed). True when it re-opened.
    bool ApplyFilter();
    // Switches the filter on or off, with the filter panel and its splitter.
    void SetFilterOn(bool on);
    void ExportData();
    // The preview of the list, or of the form when the "Form" tab shows.
    void PrintData();
    // The last filter file opened or saved.
    QString FilterFileName;

    bool SwitchToLoadAll();
    void SwitchToPartialLoad();
    // Copies the grid's selected rows as text (the main window's copy command).
    void CopyToClipboard();

    void RefreshLanguage() override;
    void ActionsUpdate() override;

    // Filter box SQL: the dataset's SQL before "ORDER BY" and from it on.
    QString SqlHead;
    QString SqlTail;
    bool ExportHidden = false;
    bool ExportWithLabels = false;
    // What lay under the mouse at the last right click on the grid.
    TRxDbTreeList::Hit LastHit;

    // --- Components ----------------------------------------------------------------------------
    TRxDatasource* DataSource = nullptr;
    QWidget* BarDock = nullptr; // the page's toolbars
    QWidget* BarLine = nullptr;
    TRxPageControl* PageControl = nullptr;
    QWidget* TabDatamaster = nullptr;
    QWidget* TabDatasheet = nullptr;
    QScrollArea* ScrollBoxDatamaster = nullptr;
    QWidget* PanEditDatamaster = nullptr;
    QWidget* BarDockDatamaster = nullptr;
    QWidget* PanFilter = nullptr;
    QWidget* BarDockDatafilter = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* PanTree = nullptr;
    TRxDbTreeList* DbTree = nullptr;
    TRxFltBox* FltBox = nullptr;
    QWidget* BarDockDatasheet = nullptr;
    QWidget* BarDockNavigation = nullptr;

    QMenu* MnuData = nullptr;
    QMenu* MnuGrid = nullptr;
    QMenu* MnuFilter = nullptr;
    QMenu* MnuGridExpand = nullptr;
    QMenu* MnuGridOptions = nullptr;
    QMenu* PopupMenuDbTreeEdit = nullptr;
    QMenu* PopupMenuDbTreeHeader = nullptr;
    QMenu* PopupMenuDbTreeNew = nullptr;
    QMenu* PopupMenuFilter = nullptr;
    QMenu* PopupMenuExport = nullptr;

    QToolBar* BarStandard = nullptr;
    QToolBar* BarRecord = nullptr;
    QToolBar* BarDatasheet = nullptr;
    QToolBar* BarDatafilter = nullptr;
    QToolBar* BarNavigationDatasheet = nullptr;
    QToolBar* BarNavigationDatamaster = nullptr;

    // Record actions (their Tag selects the enabling predicate).
    TRxDataSetAction* ActDataSetEdit = nullptr;
    TRxDataSetAction* ActDataSetEditForm = nullptr;
    TRxDataSetAction* ActDataSetPost = nullptr;
    TRxDataSetAction* ActDataSetPostForm = nullptr;
    TRxDataSetAction* ActDataSetCancel = nullptr;
    TRxDataSetAction* ActDataSetCancelForm = nullptr;
    TRxDataSetAction* ActDataSetFirst = nullptr;
    TRxDataSetAction* ActDataSetPrior = nullptr;
    TRxDataSetAction* ActDataSetNext = nullptr;
    TRxDataSetAction* ActDataSetLast = nullptr;
    TRxDataSetAction* ActDataSetDelete = nullptr;
    TRxDataSetAction* ActDataSetInsert = nullptr;
    TRxDataSetAction* ActDataSetInsertForm = nullptr;
    TRxDataSetAction* ActDataSetRefresh = nullptr;
    TRxCustomAction* ActViewList = nullptr;
    TRxCustomAction* ActViewForm = nullptr;
    TRxCustomAction* ActDataPrintSetup = nullptr;
    TRxCustomAction* ActDataPrint = nullptr;
    TRxCustomAction* ActExport = nullptr;
    TRxCustomAction* ActExportHide = nullptr;
    TRxCustomAction* ActExportWithLabel = nullptr;
    // Filter actions (category "Action Filters").
    TRxCustomAction* ActFilterPanel = nullptr;
    TRxCustomAction* ActFilterDeleteAll = nullptr;
    TRxCustomAction* ActFilterAdd = nullptr;
    TRxCustomAction* ActFilterDelete = nullptr;
    TRxCustomAction* ActFilterOffsetLeft = nullptr;
    TRxCustomAction* ActFilterOffsetRight = nullptr;
    TRxCustomAction* ActFilterLoad = nullptr;
    TRxCustomAction* ActFilterSave = nullptr;
    TRxCustomAction* ActFilterLoadInMemory = nullptr;
    TRxCustomAction* ActFilterSaveInMemory = nullptr;
    // The cell popup's "Modify..." (F2 in the grid): modify in the form.
    TRxCustomAction* ActTreeModify = nullptr;

    // Grid actions (category "Action Datasheet").
    TRxCustomAction* ActTreeShowPreviewPanel = nullptr;
    TRxCustomAction* ActTreeGroupPanel = nullptr;
    TRxCustomAction* ActTreeShowHeader = nullptr;
    TRxCustomAction* ActTreeShowBands = nullptr;
    TRxCustomAction* ActTreeShowIndicator = nullptr;
    TRxCustomAction* ActTreeShowSummaryFooter = nullptr;
    TRxCustomAction* ActTreeShowGrid = nullptr;
    TRxCustomAction* ActTreeShowButtonAlways = nullptr;
    TRxCustomAction* ActTreeSelectColumn = nullptr;
    TRxCustomAction* ActTreeDeleteColumn = nullptr;
    TRxCustomAction* ActTreeAutoWidth = nullptr;
    TRxCustomAction* ActTreeAutoWidthWindows = nullptr;
    TRxCustomAction* ActTreeAutoWidthGrid = nullptr;
    TRxCustomAction* ActTreeAutoWidthColumn = nullptr;
    TRxCustomAction* ActTreeSortA = nullptr;
    TRxCustomAction* ActTreeSortD = nullptr;
    TRxCustomAction* ActTreeGroupField = nullptr;
    TRxCustomAction* ActTreeFullExpand = nullptr;
    TRxCustomAction* ActTreeExpand = nullptr;
    TRxCustomAction* ActTreeFullCollapse = nullptr;
    TRxCustomAction* ActTreeCollapse = nullptr;
    TRxCustomAction* ActTreeLoadAll = nullptr;
    TRxCustomAction* ActTreeLoadPartial = nullptr;
    TRxCustomAction* ActTreeChangeCalcInAvg = nullptr;
    TRxCustomAction* ActTreeChangeCalcInSum = nullptr;
    TRxCustomAction* ActTreeChangeCalcInMin = nullptr;
    TRxCustomAction* ActTreeChangeCalcInMax = nullptr;

protected:
    TFrmCODatabase(const QString& name, QWidget* parent);

    // Panels of the form that pan with the left button and switch to the list on a
    // double click (PanEditDatamaster is bound at creation).
    void bindFormPanel(QWidget* panel);
    // The form's scroll range: 25 pixels below the lowest control (at least 100).
    void UpdateFormExtent();
    void ScrollFormHome();

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void createRecordActions();
    void createGridActions();
    void createFilterActions();
    void filterConditionAdded(int index);
    void filterMemory(bool saving);
    // Runs a filter action's change after ConfirmFilterChange.
    void filterChange(const std::function<void()>& change);
    void buildMenus();
    void buildToolBars();
    void buildPopups();
    TRxDataSetAction* recordAction(const char* name, const QString& caption, const QString& hint,
                                   const QKeySequence& shortcut, TRxDataSetAction::Kind kind,
                                   int tag);
    TRxCustomAction* gridAction(const char* name, const QString& caption, const QString& hint,
                                bool checkable);
    // Runs a record action: the focused editor writes first (unless `listForm`), then
    // the grid's display-order move or the dataset operation.
    void executeRecordAction(TRxDataSetAction* action, bool writeEditor);
    void runListForm(TRxDataSetAction* action, TViewMode then);
    void dataSourceStateChanged();
    void gridContextMenu(const TRxDbTreeList::Hit& hit, const QPoint& globalPos);
    void setClickedSummary(tenrod::grid::Summary summary);
    QList<QAction*> shortcutActions() const;

    QPointer<TRxDAOQuery> m_dataset;
    TViewMode m_viewMode = vmForm;
    QString m_pageTitle;
    QPoint m_panLast;
    bool m_panning = false;
    QTimer m_idle;
    QSet<QObject*> m_panPanels;
    // Set while the filter box is re-bound or applying: its changes are not applied.
    bool m_filterBusy = false;
    bool m_filterSized = false;
};
