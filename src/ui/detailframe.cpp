// DetailFrame: detail grid, detail actions, the notice and its border rule.
#include "ui/detailframe.h"

#include "app/errors.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "language/translator.h"
#include "ui/shellwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// The frame's panel: white, with a flat border on the chosen sides.
class BorderPanel : public QFrame
{
public:
    using QFrame::QFrame;
    // Defaults to three sides, so the panel has no top line until the notice shows;
    // ActDataSetLinkUpdate rewrites this field and repaints only when the value changes.
    Qt::Edges sides = Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;

protected:
    // Paints the whole panel white first, then draws a one-pixel grey line for each edge flagged
    // in sides; children painted later cover the interior.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QColor(0xc0, 0xc0, 0xc0));
        // The rect is one pixel smaller on the right and bottom. For a 100x50 panel the vertical
        // lines run at x 0 and 98, and the horizontal ones at y 0 and 48.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        if (sides & Qt::LeftEdge)
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (sides & Qt::RightEdge)
            p.drawLine(r.topRight(), r.bottomRight());
        if (sides & Qt::TopEdge)
            p.drawLine(r.topLeft(), r.topRight());
        if (sides & Qt::BottomEdge)
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }
};

} // namespace

// Builds the panel, the grid and the notice, creates the seven actions, and wires the data source
// signals and the idle timer to ActionsUpdate. The final ActionsUpdate runs with no dataset, so
// every action using ActDataSetLinkUpdate starts disabled while the grid stays in front.
DetailFrame::DetailFrame(QWidget* parent) : QWidget(parent)
{
    // Same string that translate() puts in front of every translation key.
    setObjectName(QStringLiteral("FrameDatabaseLink"));
    // The translator gets the dispatcher of DmTranslateRoot when that object exists, and null
    // otherwise.
    m_language = std::make_unique<Translator>(
        QString(), DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr);
    DataSource = new Datasource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PanFrame = new BorderPanel(this);
    PanFrame->setObjectName(QStringLiteral("PanFrame"));
    outer->addWidget(PanFrame);
    // The stack shows either the grid or the notice, one at a time. Its margins of one pixel on
    // the left, right and bottom keep the children off the border lines the panel draws there.
    auto* stack = new QStackedLayout(PanFrame);
    stack->setContentsMargins(1, 0, 1, 1);

    DbTree = new DataGrid(PanFrame);
    DbTree->setShowGroupPanel(false);
    DbTree->setShowBands(false);
    DbTree->setShowPreview(false);
    DbTree->setAutoWidth(true);
    DbTree->RowEditing = true;
    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPixelSize(11);
    DbTree->setFont(gridFont);
    QFont headerFont(QStringLiteral("Arial"));
    headerFont.setPixelSize(9);
    DbTree->header()->setFont(headerFont);
    // Header light grey (colour value 15395562), selection (16772582) with dark blue text.
    DbTree->header()->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background: #eaeaea; color: black; border: none;"
        " border-right: 1px solid #d4d0c8; border-bottom: 1px solid #d4d0c8; padding: 2px 4px; }"));
    // Selection colours go on the view's palette, not on the style sheet, which only covers the
    // header sections.
    QPalette gp = DbTree->view()->palette();
    gp.setColor(QPalette::Highlight, QColor(230, 238, 255));
    gp.setColor(QPalette::HighlightedText, QColor(0, 48, 179));
    DbTree->view()->setPalette(gp);
    // Lets the view receive mouse-move events with no button held.
    DbTree->view()->setMouseTracking(true);
    stack->addWidget(DbTree);

    LblWarning = new QLabel(PanFrame);
    LblWarning->setObjectName(QStringLiteral("LblWarning"));
    LblWarning->setAlignment(Qt::AlignCenter);
    // Plain text, so a translated caption containing markup is shown literally.
    LblWarning->setTextFormat(Qt::PlainText);
    LblWarning->setWordWrap(true);
    LblWarning->setCursor(Qt::PointingHandCursor);
    QFont warningFont(QStringLiteral("Arial"));
    warningFont.setPixelSize(19);
    LblWarning->setFont(warningFont);
    // Colour value 16767692: red 204, green 218, blue 255.
    LblWarning->setStyleSheet(QStringLiteral("color: rgb(204, 218, 255); background: white;"));
    // The design caption is set at once. The setter is kept for later language changes only when
    // the translation store knows the key.
    translate(QStringLiteral("LblWarning.Caption"),
              QStringLiteral("Save the master record before adding details"),
              [this](const QString& t) { LblWarning->setText(t); });
    // The frame watches the label's events; a left-button release on it saves the master (see
    // eventFilter).
    LblWarning->installEventFilter(this);
    stack->addWidget(LblWarning);
    // The grid comes first; the notice replaces it only after ActDataSetLinkUpdate finds an active
    // dataset that cannot take a detail.
    stack->setCurrentWidget(DbTree);

    // The tags 0, 2, 4, 10 and 14 are what ActDataSetLinkUpdate hands to DatasetAction::TagEnabled
    // to decide whether each action is enabled.
    ActDataSetEdit =
        datasetAction("ActDataSetEdit", QStringLiteral("Modify"), DatasetAction::Kind::Edit, 0);
    ActDataSetPost =
        datasetAction("ActDataSetPost", QStringLiteral("Post"), DatasetAction::Kind::Post, 2);
    ActDataSetCancel =
        datasetAction("ActDataSetCancel", QStringLiteral("Cancel"), DatasetAction::Kind::Cancel, 4);
    ActDataSetDelete = datasetAction("ActDataSetDelete", QStringLiteral("Delete"),
                                     DatasetAction::Kind::Delete, 10);
    ActDataSetAppend =
        datasetAction("ActDataSetAppend", QStringLiteral("New"), DatasetAction::Kind::Append, 14);

    // Shares ActDataSetLinkUpdate with the dataset actions, which enables it exactly when the
    // notice would be shown.
    ActDataSetPostMaster = new Action(this);
    ActDataSetPostMaster->setObjectName(QStringLiteral("ActDataSetPostMaster"));
    translate(QStringLiteral("ActDataSetPostMaster.Caption"),
              QStringLiteral("Click here to post the master-record before append details"),
              [this](const QString& t) { ActDataSetPostMaster->setText(t); });
    ActDataSetPostMaster->OnUpdate = [this](Action* a) { ActDataSetLinkUpdate(a); };
    onExecute(ActDataSetPostMaster, [this] { ActDataSetPostMasterExecute(); });
    ActionList.append(ActDataSetPostMaster);

    // No OnUpdate rule is set for this action here, so ActDataSetLinkUpdate never enables or
    // disables it.
    ActDataSetGo = new Action(this);
    ActDataSetGo->setObjectName(QStringLiteral("ActDataSetGo"));
    translate(QStringLiteral("ActDataSetGo.Caption"), QStringLiteral("Detail..."),
              [this](const QString& t) { ActDataSetGo->setText(t); });
    onExecute(ActDataSetGo, [this] { ActDataSetGoExecute(); });
    ActionList.append(ActDataSetGo);

    // Both data source signals and the 250 ms timer run ActionsUpdate. The timer only ticks
    // between showEvent and hideEvent.
    connect(DataSource, &Datasource::stateChanged, this, [this] { ActionsUpdate(); });
    connect(DataSource, &Datasource::dataChanged, this, [this] { ActionsUpdate(); });
    m_idle.setInterval(250);
    connect(&m_idle, &QTimer::timeout, this, [this] { ActionsUpdate(); });
    ActionsUpdate();
}

DetailFrame::~DetailFrame() = default;

// Keys get the prefix "FrameDatabaseLink.", so "ActDataSetGo.Caption" is looked up as
// "FrameDatabaseLink.ActDataSetGo.Caption". The setter runs once with the design text, so the
// widget never starts empty, and is moved into the translator only when that key exists.
void DetailFrame::translate(const QString& key, const QString& design,
                            std::function<void(const QString&)> setter)
{
    setter(design);
    const QString full = QStringLiteral("FrameDatabaseLink.") + key;
    if (TranslationStore::instance().contains(full))
        m_language->bind(full, std::move(setter));
}

// Each dataset action points at the frame's single DataSource and takes its caption key from its
// object name plus ".Caption".
DatasetAction* DetailFrame::datasetAction(const char* name, const QString& caption,
                                          DatasetAction::Kind kind, int tag)
{
    auto* a = new DatasetAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->ActionKind = kind;
    a->Tag = tag;
    a->DataSource = DataSource;
    translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
              [a](const QString& t) { a->setText(t); });
    a->OnUpdate = [this](Action* self) { ActDataSetLinkUpdate(self); };
    // PostEditor runs first, so a cell still being typed in the grid reaches the dataset before
    // the operation; for example, Post then saves that value. All actions are refreshed afterwards
    // because the dataset state may have changed.
    onExecute(a, [this, a] {
        DbTree->PostEditor();
        a->RunDataSetOperation();
        ActionsUpdate();
    });
    // ActionList keeps creation order, which is the order ActionsUpdate walks.
    ActionList.append(a);
    return a;
}

// The pointer is stored even when null. A null dataset returns at once, leaving the data source
// and grid bound as they were.
void DetailFrame::setDataset(QueryDataset* dataset)
{
    m_dataset = dataset;
    if (!dataset)
        return;
    // Opens the dataset only when its database exists and is connected and the dataset is still
    // closed.
    if (Database* db = dataset->database(); db && db->Connected() && !dataset->Active())
        dataset->Open();
    // Rebinding the same dataset stops here, after a possible Open: no rewind, no rebinding and no
    // new master connection.
    if (DataSource->DataSet() == dataset)
        return;
    // Rewinds to the first record only when the dataset is active and not editing, so a record
    // being edited is not left.
    if (dataset->Active() && !dataset->IsEditing())
        dataset->First();
    // Both the data source and the grid are detached before the new dataset is attached, and the
    // grid is reattached only after the data source holds the new dataset.
    DataSource->setDataSet(nullptr);
    DbTree->setDataSource(nullptr);
    DataSource->setDataSet(dataset);
    DbTree->setDataSource(DataSource);
    // The notice follows the master's state as soon as it changes.
    disconnect(m_masterConnection);
    if (QueryDataset* master = dataset->MasterDataSet())
        m_masterConnection =
            connect(master, &QueryDataset::stateChanged, this, [this] { ActionsUpdate(); });
    ActionsUpdate();
}

// Runs once per action through OnUpdate. Each run repeats setNotice and the border check, which is
// harmless because both act only on a change.
void DetailFrame::ActDataSetLinkUpdate(Action* action)
{
    QueryDataset* ds = m_dataset;
    // Only an SqlDataset counts; a QueryDataset of any other type, or none, disables the action
    // and leaves the notice as it is.
    auto* query = qobject_cast<SqlDataset*>(ds);
    if (!query || !query->Active()) {
        // Not usable: the action is off and the notice stays as it is.
        action->setEnabled(false);
    } else {
        // The post-master action mirrors the notice (enabled when CanAddDetail is false). Every
        // other action asks TagEnabled with its own Tag.
        if (action == ActDataSetPostMaster)
            action->setEnabled(!query->CanAddDetail());
        else
            action->setEnabled(DatasetAction::TagEnabled(query, action->Tag));
        setNotice(!query->CanAddDetail());
    }
    // The border follows NoticeShown even on the disabled branch, so a notice left in view keeps
    // its four-sided frame.
    auto* panel = static_cast<BorderPanel*>(PanFrame);
    const Qt::Edges sides = NoticeShown()
                                ? (Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge | Qt::TopEdge)
                                : (Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    // Repaints only on a change, since this runs for every action on every idle tick.
    if (panel->sides != sides) {
        panel->sides = sides;
        panel->update();
    }
}

// Switches the stack only when the wanted widget is not already current.
void DetailFrame::setNotice(bool shown)
{
    auto* stack = static_cast<QStackedLayout*>(PanFrame->layout());
    QWidget* target = shown ? static_cast<QWidget*>(LblWarning) : static_cast<QWidget*>(DbTree);
    if (stack->currentWidget() != target)
        stack->setCurrentWidget(target);
}

bool DetailFrame::NoticeShown() const
{
    return static_cast<QStackedLayout*>(PanFrame->layout())->currentWidget() == LblWarning;
}

Qt::Edges DetailFrame::BorderSides() const
{
    return static_cast<BorderPanel*>(PanFrame)->sides;
}

void DetailFrame::ActionsUpdate()
{
    for (Action* a : ActionList)
        a->Update();
}

void DetailFrame::ActDataSetPostMasterExecute()
{
    // The master is the dataset of the detail's master datasource; saving it lets
    // the details follow its new key.
    QueryDataset* ds = m_dataset;
    // With no dataset or no master there is nothing to save. The master is posted only when it is
    // active and editing, and the actions are refreshed in every case.
    QueryDataset* master = ds ? ds->MasterDataSet() : nullptr;
    if (master && master->Active() && master->IsEditing())
        master->Post();
    ActionsUpdate();
}

// Selects the first DataPageAction of the shell whose Dataset equals DatasetQuery's object name.
// Nothing happens when DatasetQuery is null (the QPointer clears itself when the dataset is
// destroyed), when the window is not a ShellWindow, or when no page matches.
void DetailFrame::ActDataSetGoExecute()
{
    if (!DatasetQuery)
        return;
    auto* shell = qobject_cast<ShellWindow*>(window());
    if (!shell)
        return;
    for (PageAction* page : shell->ActionPages()) {
        auto* data = qobject_cast<DataPageAction*>(page);
        if (data && data->Dataset == DatasetQuery->objectName()) {
            shell->SelectPage(data);
            return;
        }
    }
}

bool DetailFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only to a left-button release on the notice label. The event is consumed, so the
    // label itself never sees it.
    if (watched == LblWarning && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        guarded([this] { ActDataSetPostMasterExecute(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The idle timer runs only while the frame is visible. The immediate update shows any state
    // change made while the frame was hidden.
    m_idle.start();
    ActionsUpdate();
}

void DetailFrame::hideEvent(QHideEvent* event)
{
    // Stops the timer before the base class handles the hide, so no tick fires on a hidden frame.
    m_idle.stop();
    QWidget::hideEvent(event);
}

} // namespace tenrod
