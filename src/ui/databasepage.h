// DatabasePage: the database page. It shows one dataset of the data module either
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

#include "data/datasource.h"
#include "data/sqldataset.h"
#include "ui/datagrid.h"
#include "ui/datasetaction.h"
#include "ui/page.h"
#include "ui/tabcontrol.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;

namespace tenrod {

class FilterBox;

class DatabasePage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmCODatabase")
public:
    enum class ViewMode
    {
        List,
        Form
    };

    explicit DatabasePage(QWidget* parent = nullptr);
    ~DatabasePage() override;

    // --- Dataset ---------------------------------------------------------------------
    SqlDataset* PageDataset() const { return m_dataset; }
    // The dataset of the data module named by a page action.
    void SetPageDataset(const QString& name) override;
    void SetPageDataset(SqlDataset* dataset);
    // Finds a dataset of the data module by name (null when there is none).
    virtual SqlDataset* ResolveDataset(const QString& name) const;
    void BindDataset();
    void DatabaseChanged() override { BindDataset(); }

    // --- View ----------------------------------------------------------------------------
    ViewMode viewMode() const { return m_viewMode; }
    void SetViewMode(ViewMode mode);
    void ApplyViewMode();
    void UpdatePageTitle();
    QString PageTitle() const override;

    // --- Leaving ----------------------------------------------------------------------------
    bool CanLeavePage() override;
    // Writes the open cell editors of the list and of every detail grid into their fields.
    void PostOpenEditors();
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
    DataGrid::Hit LastHit;

    // --- Components ----------------------------------------------------------------------------
    Datasource* DataSource = nullptr;
    QWidget* BarDock = nullptr; // the page's toolbars
    QWidget* BarLine = nullptr;
    TabControl* PageControl = nullptr;
    QWidget* TabDatamaster = nullptr;
    QWidget* TabDatasheet = nullptr;
    QScrollArea* ScrollBoxDatamaster = nullptr;
    QWidget* PanEditDatamaster = nullptr;
    QWidget* BarDockDatamaster = nullptr;
    QWidget* PanFilter = nullptr;
    QWidget* BarDockDatafilter = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* PanTree = nullptr;
    DataGrid* DbTree = nullptr;
    FilterBox* FltBox = nullptr;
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
    DatasetAction* ActDataSetEdit = nullptr;
    DatasetAction* ActDataSetEditForm = nullptr;
    DatasetAction* ActDataSetPost = nullptr;
    DatasetAction* ActDataSetPostForm = nullptr;
    DatasetAction* ActDataSetCancel = nullptr;
    DatasetAction* ActDataSetCancelForm = nullptr;
    DatasetAction* ActDataSetFirst = nullptr;
    DatasetAction* ActDataSetPrior = nullptr;
    DatasetAction* ActDataSetNext = nullptr;
    DatasetAction* ActDataSetLast = nullptr;
    DatasetAction* ActDataSetDelete = nullptr;
    DatasetAction* ActDataSetInsert = nullptr;
    DatasetAction* ActDataSetInsertForm = nullptr;
    DatasetAction* ActDataSetRefresh = nullptr;
    Action* ActViewList = nullptr;
    Action* ActViewForm = nullptr;
    Action* ActDataPrintSetup = nullptr;
    Action* ActDataPrint = nullptr;
    Action* ActExport = nullptr;
    Action* ActExportHide = nullptr;
    Action* ActExportWithLabel = nullptr;
    // Filter actions (category "Action Filters").
    Action* ActFilterPanel = nullptr;
    Action* ActFilterDeleteAll = nullptr;
    Action* ActFilterAdd = nullptr;
    Action* ActFilterDelete = nullptr;
    Action* ActFilterOffsetLeft = nullptr;
    Action* ActFilterOffsetRight = nullptr;
    Action* ActFilterLoad = nullptr;
    Action* ActFilterSave = nullptr;
    Action* ActFilterLoadInMemory = nullptr;
    Action* ActFilterSaveInMemory = nullptr;
    // The cell popup's "Modify..." (F2 in the grid): modify in the form.
    Action* ActTreeModify = nullptr;

    // Grid actions (category "Action Datasheet").
    Action* ActTreeShowPreviewPanel = nullptr;
    Action* ActTreeGroupPanel = nullptr;
    Action* ActTreeShowHeader = nullptr;
    Action* ActTreeShowBands = nullptr;
    Action* ActTreeShowIndicator = nullptr;
    Action* ActTreeShowSummaryFooter = nullptr;
    Action* ActTreeShowGrid = nullptr;
    Action* ActTreeShowButtonAlways = nullptr;
    Action* ActTreeSelectColumn = nullptr;
    Action* ActTreeDeleteColumn = nullptr;
    Action* ActTreeAutoWidth = nullptr;
    Action* ActTreeAutoWidthWindows = nullptr;
    Action* ActTreeAutoWidthGrid = nullptr;
    Action* ActTreeAutoWidthColumn = nullptr;
    Action* ActTreeSortA = nullptr;
    Action* ActTreeSortD = nullptr;
    Action* ActTreeGroupField = nullptr;
    Action* ActTreeFullExpand = nullptr;
    Action* ActTreeExpand = nullptr;
    Action* ActTreeFullCollapse = nullptr;
    Action* ActTreeCollapse = nullptr;
    Action* ActTreeLoadAll = nullptr;
    Action* ActTreeLoadPartial = nullptr;
    Action* ActTreeChangeCalcInAvg = nullptr;
    Action* ActTreeChangeCalcInSum = nullptr;
    Action* ActTreeChangeCalcInMin = nullptr;
    Action* ActTreeChangeCalcInMax = nullptr;

protected:
    DatabasePage(const QString& name, QWidget* parent);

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
    void createGridViewActions();
    void createGridColumnActions();
    void createGridGroupActions();
    void createGridLoadActions();
    void createGridSummaryActions();
    // A checkable action showing get() and flipping it through set().
    void bindToggle(Action* a, std::function<bool()> get, std::function<void(bool)> set);
    void createFilterActions();
    void createConditionActions();
    void createFilterFileActions();
    void createExportPrintActions();
    void connectFilterBox();
    // An action whose shortcut works anywhere in the page.
    Action* pageWideAction(const char* name, const QString& caption, const QString& hint,
                           const QKeySequence& shortcut = {});
    bool datasetOpen() const;
    // Whether the filter is on over an open dataset, so that its conditions can change.
    bool filterEditable() const;
    void filterConditionAdded(int index);
    void filterMemory(bool saving);
    // Runs a filter action's change after ConfirmFilterChange.
    void filterChange(const std::function<void()>& change);
    void buildMenus();
    void buildToolBars();
    void buildPopups();
    DatasetAction* recordAction(const char* name, const QString& caption, const QString& hint,
                                const QKeySequence& shortcut, DatasetAction::Kind kind, int tag);
    Action* gridAction(const char* name, const QString& caption, const QString& hint,
                       bool checkable);
    // Runs a record action: the focused editor writes first (unless `listForm`), then
    // the grid's display-order move or the dataset operation.
    void executeRecordAction(DatasetAction* action, bool writeEditor);
    void runListForm(DatasetAction* action, ViewMode then);
    void dataSourceStateChanged();
    void gridContextMenu(const DataGrid::Hit& hit, const QPoint& globalPos);
    void setClickedSummary(grid::Summary summary);
    QList<QAction*> shortcutActions() const;

    QPointer<SqlDataset> m_dataset;
    ViewMode m_viewMode = ViewMode::Form;
    QString m_pageTitle;
    QPoint m_panLast;
    bool m_panning = false;
    QTimer m_idle;
    QSet<QObject*> m_panPanels;
    // Set while the filter box is re-bound or applying: its changes are not applied.
    bool m_filterBusy = false;
    bool m_filterSized = false;
};

} // namespace tenrod
