// The execution frame, the enabling rules and the operations of the database actions.
#include "ui/databaseactions.h"

#include "app/dialogs.h"
#include "app/messages.h"
#include "data/datamodule.h"
#include "database/database.h"
#include "database/maintenance.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace tenrod {

namespace {

// The hourglass for the whole run, given back in every case.
class BusyCursor
{
public:
    // Without a QGuiApplication no cursor is set, and m_set keeps the destructor from restoring
    // one it never set.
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
    // Copying is deleted so one override is never restored twice.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set;
};

} // namespace

DatabaseAction::DatabaseAction(QObject* parent) : Action(parent)
{
    // The update pass re-applies the enabling rule; the call below starts the action disabled, as
    // no database is assigned yet.
    OnUpdate = [](Action* a) { static_cast<DatabaseAction*>(a)->UpdateTarget(); };
    onExecute(this, [this] { ExecuteTarget(); });
    UpdateTarget();
}

DatabaseAction::~DatabaseAction() = default;

void DatabaseAction::SetDatabase(Database* database)
{
    if (database == m_database)
        return;
    // Only the connectedChanged link of the old database is dropped before the new one is stored.
    disconnect(m_connectedChanged);
    m_database = database;
    if (database) {
        // Enabling follows the connection at once, not only at the next idle pass.
        m_connectedChanged =
            connect(database, &Database::connectedChanged, this, [this] { UpdateTarget(); });
        // Queued, so the update runs from the event loop after destruction, when the QPointer
        // already reads null and the action ends disabled.
        connect(
            database, &QObject::destroyed, this, [this] { UpdateTarget(); }, Qt::QueuedConnection);
    }
    UpdateTarget();
}

DataModule* DatabaseAction::ProgressModule() const
{
    // The module is held as a QPointer, so this returns null once it is destroyed.
    return qobject_cast<DataModule*>(m_progressModule.data());
}

void DatabaseAction::SetProgressModule(DataModule* module)
{
    m_progressModule = module;
}

bool DatabaseAction::EnabledFor(const Database&) const
{
    // Any assigned database enables the action unless a subclass narrows the rule.
    return true;
}

void DatabaseAction::UpdateTarget()
{
    setEnabled(m_database && EnabledFor(*m_database));
}

void DatabaseAction::ExecuteTarget()
{
    // m_running stops a second run from starting while processEvents below delivers events during
    // this one.
    if (!m_database || m_running)
        return;
    m_running = true;
    m_executeResult = false;
    // Finish clears the running flag and re-applies the enabling rule on every exit, early returns
    // and caught errors included.
    struct Finish
    {
        DatabaseAction* action;
        ~Finish()
        {
            action->m_running = false;
            action->UpdateTarget();
        }
    } finish{this};
    const BusyCursor cursor;
    // Lets the busy cursor show before the work starts; user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Read again, as events processed above may have destroyed the database and cleared the
    // pointer.
    Database* database = m_database;
    if (!database)
        return;
    // A failed safety copy has shown SBackupFileError: nothing else happens.
    if (SafetyCopyFirst() && !database->SafetyCopy())
        return;
    try {
        if (BeforeExecute)
            BeforeExecute(this);
        // If DoAction raises, m_executeResult stays false and OnAccept is skipped; OnAccept still
        // runs when DoAction returns false.
        m_executeResult = DoAction();
        if (OnAccept)
            OnAccept(this);
        if (m_executeResult && !MessageEnd.isEmpty())
            showMessage(MsgKind::Information, MessageEnd, OkOnly);
    } catch (...) {
        // Every error is caught here; with an empty MessageError the failure passes without a
        // message.
        if (!MessageError.isEmpty())
            showMessage(MsgKind::Information, MessageError, OkOnly);
    }
}

DatabaseAction::Progress::Progress(DatabaseAction* action, Archiver& archiver, const QString& text)
    : m_module(action->ProgressModule()), m_archiver(archiver), m_text(text)
{
    // The bar shows from the first report (0 once the dialog is closed and work begins).
    m_archiver.OnProgress = [this](int percent) {
        auto* module = qobject_cast<DataModule*>(m_module.data());
        if (!module)
            return;
        if (!m_begun) {
            m_begun = true;
            module->progressBegin(m_text);
        }
        module->progress(percent);
    };
}

DatabaseAction::Progress::~Progress()
{
    // Detaching the callback first means the archiver never calls into this object once it is
    // gone; the bar is ended only if a report began it.
    m_archiver.OnProgress = nullptr;
    if (auto* module = qobject_cast<DataModule*>(m_module.data()); module && m_begun)
        module->progressEnd();
}

bool ConnectedDatabaseAction::EnabledFor(const Database& database) const
{
    return database.Connected();
}

bool NewDatabaseAction::DoAction()
{
    return database()->PromptNewDatabase();
}

bool OpenDatabaseAction::DoAction()
{
    return database()->PromptOpenDatabase();
}

bool CloseDatabaseAction::DoAction()
{
    // Closing is reported as a success in every case.
    database()->setConnected(false);
    return true;
}

bool BackupDatabaseAction::DoAction()
{
    // The progress object lives until BackupDatabase returns, and its destructor then ends the
    // bar.
    const Progress progress(this, Archiver, SSaveDbBackup);
    return BackupDatabase(*database(), Archiver);
}

bool RestoreDatabaseAction::DoAction()
{
    const Progress progress(this, Archiver, SOpenDbRestore);
    return RestoreDatabase(*database(), Archiver);
}

bool CompactDatabaseAction::DoAction()
{
    return database()->Compact(true);
}

bool CheckDatabaseAction::DoAction()
{
    Database* db = database();
    // Without an engine database the check returns false and shows nothing.
    if (!db->EngineDatabase())
        return false;
    const QString path = db->Path();
    if (db->EngineDatabase()->isServer()) {
        showMessage(MsgKind::Information, Format(SCheckServer, path), OkOnly);
        return false;
    }
    auto* module = qobject_cast<DataModule*>(ProgressModule());
    if (module)
        module->progressBegin(SCheckProgress);
    QString problems;
    try {
        problems = db->EngineDatabase()->integrityCheck(false, [module](int percent) {
            if (module)
                module->progress(percent);
            // Events other than user input are processed so the progress bar repaints during the
            // check.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        // A raised error becomes the problem text and is then reported as damage.
        problems = errorMessage(e);
    }
    if (module)
        module->progressEnd();
    // Only the exact text "ok" counts as sound.
    if (problems == QLatin1String("ok")) {
        showMessage(MsgKind::Information, Format(SCheckSound, path), OkOnly);
        return true;
    }
    // At most the first three lines are shown, joined by "; ": "a\nb\nc\nd" gives "a; b; c".
    const QStringList lines = problems.split(u'\n');
    showMessage(
        MsgKind::Error,
        Format(SCheckDamaged, QStringList{path, lines.mid(0, 3).join(QStringLiteral("; "))}),
        OkOnly);
    // True even for a damaged file: the check itself ran, so MessageEnd still follows.
    return true;
}

bool ImportDatabaseAction::DoAction()
{
    return ImportDatabase(*database(), Version);
}

} // namespace tenrod
