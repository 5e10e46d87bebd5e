// The execution frame, the enabling rules and the operations of the database actions.
#include "ui/rxdaodatabaseaction.h"

#include "app/dialogs.h"
#include "app/messages.h"
#include "data/dmdataroot.h"
#include "database/rxdaodatabase.h"
#include "database/rxdaodatabasemaintenance.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {

// The hourglass for the whole run, given back in every case.
class BusyCursor
{
public:
    // The cursor is changed only when the running application is a QGuiApplication; under a plain
    // QCoreApplication there is none. m_set records that choice so the destructor restores only
    // what was set.
    BusyCursor() : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would call restoreOverrideCursor a second time for a single set.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set;
};

} // namespace

TRxDAODatabaseAction::TRxDAODatabaseAction(QObject* parent) : TRxCustomAction(parent)
{
    // Enabling is recomputed through the OnUpdate hook as well as by the direct calls from
    // SetDatabase and the frame. The UpdateTarget at the end of the constructor leaves an action
    // with no database disabled from the start.
    OnUpdate = [](TRxCustomAction* a) { static_cast<TRxDAODatabaseAction*>(a)->UpdateTarget(); };
    tenrod::onExecute(this, [this] { ExecuteTarget(); });
    UpdateTarget();
}

TRxDAODatabaseAction::~TRxDAODatabaseAction() = default;

void TRxDAODatabaseAction::SetDatabase(TRxDAODatabase* database)
{
    if (database == m_database)
        return;
    // The old database's connectedChanged link is cut so that only the current database drives
    // enabling.
    disconnect(m_connectedChanged);
    m_database = database;
    if (database) {
        // Enabling follows the connection at once, not only at the next idle pass.
        m_connectedChanged =
            connect(database, &TRxDAODatabase::connectedChanged, this, [this] { UpdateTarget(); });
        // Queued so that UpdateTarget runs after the destruction has finished, when the QPointer
        // reads as none and the action disables.
        connect(
            database, &QObject::destroyed, this, [this] { UpdateTarget(); }, Qt::QueuedConnection);
    }
    UpdateTarget();
}

TDmDataRoot* TRxDAODatabaseAction::ProgressModule() const
{
    return qobject_cast<TDmDataRoot*>(m_progressModule.data());
}

void TRxDAODatabaseAction::SetProgressModule(TDmDataRoot* module)
{
    m_progressModule = module;
}

bool TRxDAODatabaseAction::EnabledFor(const TRxDAODatabase&) const
{
    return true;
}

void TRxDAODatabaseAction::UpdateTarget()
{
    setEnabled(m_database && EnabledFor(*m_database));
}

void TRxDAODatabaseAction::ExecuteTarget()
{
    if (!m_database || m_running)
        return;
    m_running = true;
    // Reset first, so an early return below (no database, failed safety copy) or an exception from
    // DoAction leaves the result false.
    m_executeResult = false;
    struct Finish
    {
        TRxDAODatabaseAction* action;
        // Runs on every way out of the frame, including the early returns and the path after the
        // catch, so the action is not left marked running.
        ~Finish()
        {
            action->m_running = false;
            action->UpdateTarget();
        }
    } finish{this};
    // Declared after finish, so it is destroyed first: the cursor is given back before enabling is
    // updated.
    const BusyCursor cursor;
    // Lets the wait cursor and pending repaints show before the work starts while keeping clicks
    // and keys out. Queued calls, such as a database's destroyed handler, can run here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // m_database is read again because the events just processed may have cleared the QPointer.
    TRxDAODatabase* database = m_database;
    if (!database)
        return;
    // A failed safety copy has shown SBackupFileError: nothing else happens.
    if (SafetyCopyFirst() && !database->SafetyCopy())
        return;
    try {
        if (BeforeExecute)
            BeforeExecute(this);
        m_executeResult = DoAction();
        // OnAccept follows any DoAction that returned, whether true or false; only an exception
        // skips it.
        if (OnAccept)
            OnAccept(this);
        if (m_executeResult && !MessageEnd.isEmpty())
            tenrod::showMessage(tenrod::MsgKind::Information, MessageEnd, tenrod::OkOnly);
    } catch (...) {
        // With an empty MessageError the exception ends the run without any message.
        if (!MessageError.isEmpty())
            tenrod::showMessage(tenrod::MsgKind::Information, MessageError, tenrod::OkOnly);
    }
}

TRxDAODatabaseAction::Progress::Progress(TRxDAODatabaseAction* action, tenrod::Archiver& archiver,
                                         const QString& text)
    : m_module(action->ProgressModule()), m_archiver(archiver), m_text(text)
{
    // The bar shows from the first report (0 once the dialog is closed and work begins).
    m_archiver.OnProgress = [this](int percent) {
        // The module is looked up at each report, so a module destroyed mid-run simply drops the
        // remaining reports.
        auto* module = qobject_cast<TDmDataRoot*>(m_module.data());
        if (!module)
            return;
        if (!m_begun) {
            m_begun = true;
            module->progressBegin(m_text);
        }
        module->progress(percent);
    };
}

TRxDAODatabaseAction::Progress::~Progress()
{
    // The hook is cleared first because it captures this. progressEnd is sent only after a
    // progressBegin, which keeps the pair balanced.
    m_archiver.OnProgress = nullptr;
    if (auto* module = qobject_cast<TDmDataRoot*>(m_module.data()); module && m_begun)
        module->progressEnd();
}

bool TRxDAODatabaseConnectedAction::EnabledFor(const TRxDAODatabase& database) const
{
    return database.Connected();
}

bool TRxDAODatabaseNew::DoAction()
{
    return Database()->PromptNewDatabase();
}

bool TRxDAODatabaseOpen::DoAction()
{
    return Database()->PromptOpenDatabase();
}

bool TRxDAODatabaseClose::DoAction()
{
    Database()->setConnected(false);
    return true;
}

bool TRxDAODatabaseBackup::DoAction()
{
    // Held until the function returns, so progress shows for the whole backup and the hook is
    // removed right after it.
    const Progress progress(this, Archiver, SSaveDbBackup);
    return BackupDatabase(*Database(), Archiver);
}

bool TRxDAODatabaseRestore::DoAction()
{
    const Progress progress(this, Archiver, SOpenDbRestore);
    return RestoreDatabase(*Database(), Archiver);
}

bool TRxDAODatabaseCompact::DoAction()
{
    return Database()->Compact(true);
}

bool TRxDAODatabaseImport::DoAction()
{
    return ImportDatabase(*Database(), Version);
}
