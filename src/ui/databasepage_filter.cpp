// DatabasePage: the filter box and its actions, export of the dataset and printing
// of the list or the form.
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "data/export.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/databasepage.h"
#include "ui/filterbox.h"
#include "ui/gridprint.h"
#include "ui/pageicons.h"
#include "ui/shellwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QToolBar>

namespace tenrod {

namespace {

// Looks the key up under the page's "FrmCODatabase." prefix in the active language; an empty
// result, missing or blank, falls back to the English text, so a caption or a question is never
// empty.
QString pageText(const QString& key, const QString& english)
{
    const QString t = TranslationStore::instance().text(QStringLiteral("FrmCODatabase.") + key,
                                                        tenrod::activeLanguage());
    return t.isEmpty() ? english : t;
}

// Shows the wait cursor for the lifetime of a scope; the destructor restores it on every exit,
// also when an exception unwinds the scope. Copies are deleted because each copy would restore the
// override once more than it was set.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Shared by the open and the save prompts, so both offer the filter files first and then all
// files.
QStringList filterFileFilters()
{
    return {pageText(QStringLiteral("SFilterFlt"), QStringLiteral("Filtre (*.flt)|*.flt")),
            SFilterAll};
}

} // namespace

// --- Actions ------------------------------------------------------------------------------

void DatabasePage::createFilterActions()
{
    createConditionActions();
    createFilterFileActions();
    createExportPrintActions();
    connectFilterBox();
}

// With a window shortcut context the keys, such as F4 or Ctrl+P, work anywhere in the page's
// window, not only while the page itself has the focus.
Action* DatabasePage::pageWideAction(const char* name, const QString& caption, const QString& hint,
                                     const QKeySequence& shortcut)
{
    auto* a = createAction(QString::fromLatin1(name), caption, hint, shortcut);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
}

bool DatabasePage::datasetOpen() const
{
    // False with no dataset as well as with a closed one, so every OnUpdate can call it first.
    return m_dataset && m_dataset->Active();
}

bool DatabasePage::filterEditable() const
{
    // Conditions are editable only on an open dataset with the filter switched on; with the filter
    // off the box is disabled as well (see connectFilterBox and SetFilterOn).
    return datasetOpen() && FltBox->Model()->Filtered();
}

// Switching the filter on and off, and editing its conditions.
void DatabasePage::createConditionActions()
{
    FilterModel* box = FltBox->Model();
    ActFilterPanel =
        pageWideAction("ActFilterPanel", QStringLiteral("Active the &filter"),
                       QStringLiteral("Filter|Switch the filter of the list on or off."),
                       QKeySequence(Qt::Key_F4));
    ActFilterPanel->setCheckable(true);
    ActFilterPanel->setIcon(filterIcon(QStringLiteral("funnel")));
    // Toggles from the model's state rather than from the check mark, so a check mark not yet
    // updated cannot switch the filter the wrong way.
    onExecute(ActFilterPanel, [this] { SetFilterOn(!FltBox->Model()->Filtered()); });
    ActFilterPanel->OnUpdate = [this](Action* a) {
        a->setEnabled(datasetOpen());
        a->setChecked(FltBox->Model()->Filtered());
    };

    ActFilterDeleteAll = pageWideAction("ActFilterDeleteAll", QStringLiteral("Show &all records"),
                                        QStringLiteral("Show all records|Remove every condition of "
                                                       "the filter."),
                                        QKeySequence(Qt::SHIFT | Qt::Key_F4));
    ActFilterDeleteAll->setIcon(filterIcon(QStringLiteral("clear")));
    // Through filterChange: the question about sorted, grouped or fully loaded lists comes first,
    // and a refusal leaves every condition in place.
    onExecute(ActFilterDeleteAll, [this, box] { filterChange([box] { box->Clear(); }); });
    ActFilterDeleteAll->OnUpdate = [this](Action* a) { a->setEnabled(filterEditable()); };

    ActFilterAdd =
        pageWideAction("ActFilterAdd", QStringLiteral("&Append a condition"),
                       QStringLiteral("Append a condition|Add a condition to the filter."));
    ActFilterAdd->setIcon(filterIcon(QStringLiteral("add")));
    onExecute(ActFilterAdd, [this] {
        filterChange([this] {
            FltBox->setFocus();
            FltBox->AppendCondition();
            // The editor opens on the field part only when the new condition is the current, last
            // line and the box is on screen: with three conditions after the append, the current
            // line must be 2. If another line stayed current, no editor opens.
            if (FltBox->CurrentCondition() == FltBox->Model()->Count() - 1 &&
                FltBox->CurrentCondition() >= 0 && FltBox->isVisible())
                FltBox->EditPart(FltBox->Current(), FilterBox::Part::Field);
        });
    });
    ActFilterAdd->OnUpdate = [this](Action* a) { a->setEnabled(filterEditable()); };

    ActFilterDelete =
        pageWideAction("ActFilterDelete", QStringLiteral("&Delete condition"),
                       QStringLiteral("Delete condition|Remove the selected condition."));
    onExecute(ActFilterDelete, [this, box] {
        // Read when the action fires: with no current condition (-1) nothing happens and no
        // question is asked.
        const int line = FltBox->CurrentCondition();
        if (line >= 0)
            filterChange([box, line] { box->Delete(line); });
    });
    ActFilterDelete->OnUpdate = [this](Action* a) {
        a->setEnabled(filterEditable() && FltBox->CurrentCondition() >= 0);
    };

    ActFilterOffsetLeft =
        pageWideAction("ActFilterOffsetLeft", QStringLiteral("&Outdent"),
                       QStringLiteral("Outdent|Move the selected condition one level "
                                      "out."));
    ActFilterOffsetLeft->setIcon(filterIcon(QStringLiteral("outdent")));
    onExecute(ActFilterOffsetLeft, [this, box] {
        const int line = FltBox->CurrentCondition();
        // The line is taken before the question, so the condition moved is the one that was
        // current when the action fired.
        filterChange([box, line] { box->Outdent(line); });
    });
    ActFilterOffsetLeft->OnUpdate = [this, box](Action* a) {
        // Enabled only when the model says the current line can move one level out; the indent
        // action below uses the same check with CanIndent.
        a->setEnabled(filterEditable() && box->CanOutdent(FltBox->CurrentCondition()));
    };

    ActFilterOffsetRight =
        pageWideAction("ActFilterOffsetRight", QStringLiteral("&Indent"),
                       QStringLiteral("Indent|Move the selected condition one level "
                                      "in."));
    ActFilterOffsetRight->setIcon(filterIcon(QStringLiteral("indent")));
    onExecute(ActFilterOffsetRight, [this, box] {
        const int line = FltBox->CurrentCondition();
        filterChange([box, line] { box->Indent(line); });
    });
    ActFilterOffsetRight->OnUpdate = [this, box](Action* a) {
        a->setEnabled(filterEditable() && box->CanIndent(FltBox->CurrentCondition()));
    };
}

// Filter files and the named filters kept in memory.
void DatabasePage::createFilterFileActions()
{
    FilterModel* box = FltBox->Model();
    ActFilterLoad =
        pageWideAction("ActFilterLoad", QStringLiteral("&Open..."),
                       QStringLiteral("Open a filter|Load the conditions of a filter file."));
    onExecute(ActFilterLoad, [this, box] {
        // The question comes before the file dialog; cancelling either leaves the conditions and
        // FilterFileName as they were.
        filterChange([this, box] {
            if (!PromptOpenFile(
                    pageText(QStringLiteral("SOpenFilter"), QStringLiteral("Open a filter")),
                    FilterFileName, filterFileFilters()))
                return;
            const QString name = ChosenFileName.fileName;
            box->LoadFromFile(name);
            // FilterFileName changes only after LoadFromFile returns, so if the load throws, the
            // last name stays proposed for the next prompt.
            FilterFileName = name;
        });
    });
    ActFilterLoad->OnUpdate = [this](Action* a) { a->setEnabled(datasetOpen()); };

    ActFilterSave = pageWideAction("ActFilterSave", QStringLiteral("&Save..."),
                                   QStringLiteral("Save the filter|Save the conditions in a filter "
                                                  "file."));
    // Saving does not change the conditions, so it skips filterChange and its question.
    onExecute(ActFilterSave, [this, box] {
        // The last name, or an untitled one in the last folder.
        QString proposed = FilterFileName;
        if (proposed.isEmpty())
            proposed = SUntitled + FilterModel::FileExtension();
        if (!PromptSaveFile(
                pageText(QStringLiteral("SSaveFilter"), QStringLiteral("Save the filter")),
                proposed, filterFileFilters()))
            return;
        QString name = ChosenFileName.fileName;
        // The extension test ignores case, so a name already ending with it in capitals gets no
        // second one; any other name gets it appended.
        if (!name.endsWith(FilterModel::FileExtension(), Qt::CaseInsensitive))
            name += FilterModel::FileExtension();
        box->SaveToFile(name);
        FilterFileName = name;
    });
    ActFilterSave->OnUpdate = [this, box](Action* a) {
        // Nothing to save without at least one condition; the same rule enables the save in
        // memory.
        a->setEnabled(datasetOpen() && !box->IsEmpty());
    };

    ActFilterLoadInMemory =
        pageWideAction("ActFilterLoadInMemory", QStringLiteral("Load from the m&emory"),
                       QStringLiteral("Load from the memory|Replace the conditions "
                                      "with those kept under a name."));
    // Loading replaces the conditions and so goes through filterChange; saving in memory only
    // reads them and calls filterMemory directly.
    onExecute(ActFilterLoadInMemory, [this] { filterChange([this] { filterMemory(false); }); });
    ActFilterLoadInMemory->OnUpdate = [this](Action* a) { a->setEnabled(datasetOpen()); };

    ActFilterSaveInMemory =
        pageWideAction("ActFilterSaveInMemory", QStringLiteral("Save in &memory"),
                       QStringLiteral("Save in memory|Keep the conditions under a "
                                      "name while the page is open."));
    onExecute(ActFilterSaveInMemory, [this] { filterMemory(true); });
    ActFilterSaveInMemory->OnUpdate = [this, box](Action* a) {
        a->setEnabled(datasetOpen() && !box->IsEmpty());
    };
}

// Export and print.
void DatabasePage::createExportPrintActions()
{
    ActExport = pageWideAction("ActExport", QStringLiteral("Export..."),
                               QStringLiteral("Export|Write the list to a file."));
    onExecute(ActExport, [this] { ExportData(); });
    ActExport->OnUpdate = [this](Action* a) { a->setEnabled(datasetOpen()); };
    ActExportHide =
        pageWideAction("ActExportHide", QStringLiteral("Export the hidden variables."),
                       QStringLiteral("Hidden variables|Export the hidden columns too."));
    ActExportHide->setCheckable(true);
    // Both flags are only read by ExportData, so they can be toggled with no dataset open; the
    // check marks are taken from the flags.
    onExecute(ActExportHide, [this] { ExportHidden = !ExportHidden; });
    ActExportHide->OnUpdate = [this](Action* a) { a->setChecked(ExportHidden); };
    ActExportWithLabel = pageWideAction(
        "ActExportWithLabel", QStringLiteral("Export variables coded with their descriptions."),
        QStringLiteral("Descriptions|Write the descriptions of coded values instead of "
                       "their codes."));
    ActExportWithLabel->setCheckable(true);
    onExecute(ActExportWithLabel, [this] { ExportWithLabels = !ExportWithLabels; });
    ActExportWithLabel->OnUpdate = [this](Action* a) { a->setChecked(ExportWithLabels); };
    ActDataPrint =
        pageWideAction("ActDataPrint", QStringLiteral("&Print..."),
                       QStringLiteral("Print|Preview and print the list, or the record on the "
                                      "form."),
                       QKeySequence(Qt::CTRL | Qt::Key_P));
    onExecute(ActDataPrint, [this] { PrintData(); });
    ActDataPrint->OnUpdate = [this](Action* a) { a->setEnabled(datasetOpen()); };
}

// The box tells the page of its changes.
void DatabasePage::connectFilterBox()
{
    FilterModel* box = FltBox->Model();
    // The box asks the page before each of its own edits, with the same question as the page's
    // actions.
    FltBox->OnConfirmChange = [this] { return ConfirmFilterChange(); };
    connect(box, &FilterModel::conditionAdded, this,
            [this](int index) { guarded([&] { filterConditionAdded(index); }); });
    connect(box, &FilterModel::conditionsChanged, this, [this] {
        // m_filterBusy is set while the page itself changes the model (BindFilterBox, SetFilterOn)
        // or applies a filter; those paths apply once at their end, so the signal must not
        // re-query in between. The actions are updated in every case.
        if (!m_filterBusy)
            ApplyFilter();
        ActionsUpdate();
    });
    connect(FltBox, &FilterBox::doubleClicked, this, [this] { SetViewMode(ViewMode::Form); });
    connect(FltBox, &FilterBox::popupRequested, this, [this](const QPoint& pos) {
        ActionsUpdate();
        // Updated before the menu shows, so its items are enabled for the current condition.
        PopupMenuFilter->popup(pos);
    });
    connect(FltBox, &FilterBox::currentChanged, this, [this] { ActionsUpdate(); });
    FltBox->setEnabled(false);
}

// --- Filter -------------------------------------------------------------------------------

bool DatabasePage::FilterActive() const
{
    // A filter switched on with no condition counts as inactive.
    return FltBox->Model()->Filtered() && !FltBox->Model()->IsEmpty();
}

bool DatabasePage::ConfirmExitFilter()
{
    // Cancel is the default button; anything but Yes keeps the filter and returns false.
    if (showMessage(MsgKind::Confirmation, SConfirmExitFilter, MsgButton::Yes | MsgButton::Cancel,
                    MsgButton::Cancel) != MsgButton::Yes)
        return false;
    SwitchToPartialLoad();
    // Any open editor is cancelled before the clear, so no half-typed condition is left on an
    // empty box.
    FltBox->CancelEditor();
    FltBox->Model()->Clear();
    // A dataset that could not be re-opened without the conditions keeps the page.
    return !FilterActive() && (!m_dataset || m_dataset->Active());
}

void DatabasePage::BindFilterBox()
{
    SqlDataset* ds = m_dataset;
    if (!ds)
        return;
    FilterModel* box = FltBox->Model();
    // A dataset left filtered gets its own SQL back before the box leaves it.
    if (box->DataSet() && box->DataSet() != ds && box->Filtered() && !box->IsEmpty()) {
        FltBox->CancelEditor();
        box->Clear();
    }
    // The busy flag keeps the signals raised while the fields and the SQL are refreshed from
    // re-applying the filter on a half-bound box.
    m_filterBusy = true;
    FltBox->RefreshFilterFields(ds);
    // The box splits the SQL itself (at the last ORDER BY outside texts and
    // subqueries); a dataset without ORDER BY gets its whole text as head, never the
    // head of the dataset shown before.
    box->SplitSql(ds->SQL());
    m_filterBusy = false;
    SqlHead = box->SqlHead();
    SqlTail = box->SqlTail();
}

bool DatabasePage::ConfirmFilterChange()
{
    // No question, and true, when the list is neither sorted nor grouped nor fully loaded: the
    // change then goes ahead at once.
    if (!DbTree->HasSortedOrGroupedColumns() && !DbTree->LoadAll())
        return true;
    const QString question = pageText(
        QStringLiteral("SConfirmFilterChange"),
        QStringLiteral("The addition or the modification of a condition can overload the memory. "
                       "To avoid a decline in performances, the datasheet should be "
                       "re-standardised. Do you want to continue ?"));
    // No is the default; a refusal returns false before any grouping or sorting is touched.
    if (showMessage(MsgKind::Confirmation, question, YesNo, MsgButton::No) != MsgButton::Yes)
        return false;
    // Partial loading drops the grouping and the sorting with the loaded rows.
    SwitchToPartialLoad();
    for (int column : DbTree->GroupColumns())
        DbTree->Ungroup(column);
    DbTree->ClearSort();
    return true;
}

bool DatabasePage::ApplyFilter()
{
    // Re-entry guard: while a filter is being applied, or with no dataset bound to the box,
    // nothing is done and false is returned.
    if (m_filterBusy || !FltBox->Model()->DataSet())
        return false;
    m_filterBusy = true;
    bool reopened = false;
    try {
        // Inside the try, so the wait cursor is already restored when an error message is shown.
        BusyCursor busy;
        reopened = FltBox->Model()->ApplyFilter();
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        // A SilentAbort falls through to the normal end and returns false; any other exception is
        // reported here, with the flag reset first so later changes apply again.
        m_filterBusy = false;
        handleUnhandledError(e);
        ActionsUpdate();
        return false;
    }
    m_filterBusy = false;
    ActionsUpdate();
    return reopened;
}

void DatabasePage::SetFilterOn(bool on)
{
    FilterModel* box = FltBox->Model();
    // Re-querying a grouped or fully loaded list: the question first.
    if (on != box->Filtered() && !box->IsEmpty() && !ConfirmFilterChange())
        return;
    // The editor is cancelled before the panel hides, so no open editor is left on a hidden box.
    FltBox->CancelEditor();
    PanFilter->setVisible(on);
    // The handle between the filter panel and the list hides and shows with the panel, when the
    // splitter has one.
    if (Splitter->count() > 1)
        Splitter->handle(1)->setVisible(on);
    if (on && !m_filterSized) {
        // Room for four lines under the tool bar at first.
        m_filterSized = true;
        const int wanted = BarDockDatafilter->sizeHint().height() + 4 * FltBox->LineHeight() + 6;
        const int total = std::max(Splitter->height(), wanted + 100);
        Splitter->setSizes({wanted, total - wanted});
    }
    FltBox->setEnabled(on);
    // setFiltered may raise conditionsChanged; the busy flag keeps that from applying, so the
    // filter is applied once, on the next line.
    m_filterBusy = true;
    box->setFiltered(on);
    m_filterBusy = false;
    ApplyFilter();
    if (on)
        FltBox->setFocus();
}

// Every condition edit goes through here: the question first, then any open editor is cancelled,
// then the change runs. A refusal runs nothing and leaves the editor as it was.
void DatabasePage::filterChange(const std::function<void()>& change)
{
    if (!ConfirmFilterChange())
        return;
    FltBox->CancelEditor();
    change();
}

void DatabasePage::filterConditionAdded(int index)
{
    FilterModel* box = FltBox->Model();
    // The box has already appended the condition; a refusal removes it again when its index is
    // still in range.
    if (!ConfirmFilterChange()) {
        if (index >= 0 && index < box->Count())
            box->Delete(index);
        return;
    }
    if (FltBox->viewport()->height() < (box->Count() + 1) * FltBox->LineHeight())
        showMessage(
            MsgKind::Information,
            pageText(QStringLiteral("SErrorFilterHeight01"),
                     QStringLiteral("Some conditions are hidden because the edited zone is too "
                                    "small. You can use the vertical scroll bar or increase the "
                                    "height of the zone.")) +
                QStringLiteral("\n\n") + SErrorFilterHeight02);
}

void DatabasePage::filterMemory(bool saving)
{
    FilterModel* box = FltBox->Model();
    // One dialog serves both directions; it is opened non-modally and deletes itself when closed.
    auto* dialog = new FilterMemoryDialog(box, saving, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::Dialog);
    connect(dialog, &QDialog::accepted, this, [this, dialog, saving, box] {
        guarded([&] {
            // The name is read in the accepted handler, then saved or loaded by the model; the
            // actions are updated either way.
            const QString name = dialog->SlotName();
            if (saving)
                box->SaveToMemory(name);
            else
                box->LoadFromMemory(name);
            ActionsUpdate();
        });
    });
    dialog->open();
}

// --- Export ---------------------------------------------------------------------------------

void DatabasePage::ExportData()
{
    SqlDataset* ds = m_dataset;
    if (!ds)
        return;
    if (!PromptSaveFile(SExport, SUntitledFileExport, exportFileFilters()))
        return;
    // The chosen filter's index becomes the export format, so the order of exportFileFilters has
    // to follow ExportFormat; an index outside the range, such as -1, is clamped to the nearest
    // end.
    const int index =
        std::clamp(ChosenFileName.filterIndex, int(ExportFormat::Excel), int(ExportFormat::Xml));
    const QString fileName = ChosenFileName.fileName;
    if (!ds->Active())
        ds->Open();
    ExportOptions options;
    options.ExportHidden = ExportHidden;
    options.ExportWithLabels = ExportWithLabels;
    ShellWindow* shell = Shell();
    const QString text = hintShort(ActExport->Hint());
    if (shell)
        shell->ProgressBegin(this, text);
    BusyCursor busy;
    // -1 lets the first call, even at 0 percent, reach the progress bar.
    int lastPercent = -1;
    qint64 written = 0; // the last call gives the rows written
    const auto progress = [&](qint64 done, qint64 total) {
        written = done;
        if (shell && total > 0) {
            // Example: 250 of 1000 rows gives 25; the bar is stepped only when the whole percent
            // changes, and a total of 0 steps nothing. The callback always returns true.
            const int percent = int(done * 100 / total);
            if (percent != lastPercent) {
                lastPercent = percent;
                shell->ProgressStep(this, percent, text);
            }
        }
        return true;
    };
    bool complete = false;
    // Any exception ends the progress bar before it is rethrown; the normal path ends it below.
    try {
        complete = exportToFile(*ds, ExportFormat(index), fileName, options, progress);
    } catch (...) {
        if (shell)
            shell->ProgressEnd(this);
        throw;
    }
    if (shell)
        shell->ProgressEnd(this);
    // The count shown is the done value of the last progress call; an export that is not complete
    // shows no message.
    if (complete)
        showMessage(
            MsgKind::Information,
            Format(SExportDone, {QString::number(written), QDir::toNativeSeparators(fileName)}));
}

// --- Print ------------------------------------------------------------------------------------

void DatabasePage::PrintData()
{
    if (!m_dataset)
        return;
    // The form tab prints the edited record in portrait, any other tab the list in landscape.
    const bool form = PageControl->currentPage() == TabDatamaster;
    const QString title = m_dataset->Alias().isEmpty() ? PageTitle() : m_dataset->Alias();
    auto* preview = new QPrintPreviewDialog(this);
    preview->setObjectName(QStringLiteral("DialogPrintPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->printer()->setPageOrientation(form ? QPageLayout::Portrait : QPageLayout::Landscape);
    // The guarded pointer lets render do nothing if the page is gone when the preview asks to
    // paint.
    const QPointer<DatabasePage> self(this);
    auto render = [self, form, title](QPagedPaintDevice& device) {
        if (!self)
            return;
        if (form)
            print::printWidget(*self->PanEditDatamaster, device, title);
        else
            print::printGrid(*self->DbTree, device, title);
    };
    // The same render serves the preview, the printer and the PDF file.
    connect(preview, &QPrintPreviewDialog::paintRequested, this,
            [render](QPrinter* printer) { guarded([&] { render(*printer); }); });
    // Saving the preview as a PDF file, next to printing it.
    if (auto* bar = preview->findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf =
            bar->addAction(pageText(QStringLiteral("SSavePdf"), QStringLiteral("Save as PDF...")));
        pdf->setObjectName(QStringLiteral("ActSavePdf"));
        // Connected with the preview as context, so the slot goes away with the preview.
        connect(pdf, &QAction::triggered, preview, [preview, render] {
            guarded([&] {
                if (!PromptSaveFile(
                        pageText(QStringLiteral("SSavePdfTitle"), QStringLiteral("Save as PDF")),
                        SFilenameList, {SFilterPDF}))
                    return;
                // A list of patients is health data: written as the exports are, for its
                // owner only and complete or not at all.
                writePrivateFile(ChosenFileName.fileName, [&](QIODevice& file) {
                    QPdfWriter writer(&file);
                    // The PDF takes the preview printer's page layout, orientation included, at
                    // 300 dpi.
                    writer.setPageLayout(preview->printer()->pageLayout());
                    writer.setResolution(300);
                    render(writer);
                    return true;
                });
            });
        });
    }
    preview->open();
}

} // namespace tenrod
