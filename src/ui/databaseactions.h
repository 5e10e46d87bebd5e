// DatabaseAction and its eight classes: the main window's database commands
// (new, open, close, backup, restore, compact, import, export), all working on one
// Database with one execution frame:
//
//     busy cursor -> [safety copy; a failure stops here] -> BeforeExecute -> DoAction
//       -> OnAccept -> MessageEnd (when DoAction succeeded)
//     an error in BeforeExecute .. MessageEnd -> MessageError; it goes no further
//
// Enabling follows the database: none assigned disables every action; Close,
// Backup, Compact, Import and Export also need it connected.
//
//     auto* backup = new BackupDatabaseAction(window);
//     backup->SetDatabase(DmData->DAODatabase());
//     backup->SetProgressModule(DmData);            // progress of the archiver
//     backup->MessageEnd = "Backup of database completed.";
//     backup->OnAccept = [](DatabaseAction* a) { ... };
#pragma once

#include "database/archiver.h"
#include "database/database.h"
#include "ui/action.h"

#include <QPointer>

#include <functional>

namespace tenrod {

class DataModule;

class DatabaseAction : public Action
{
    Q_OBJECT
public:
    explicit DatabaseAction(QObject* parent = nullptr);
    ~DatabaseAction() override;

    // Cleared when the database component is destroyed.
    Database* database() const { return m_database; }
    void SetDatabase(Database* database);
    // The data module whose progress events show long work; may be none.
    DataModule* ProgressModule() const;
    void SetProgressModule(DataModule* module);

    QString MessageEnd;   // information after a successful run, when not empty
    QString MessageError; // information after a run that raised an error, when not empty
    // Result of the last run; false while running.
    bool ExecuteResult() const { return m_executeResult; }

    using Event = std::function<void(DatabaseAction* sender)>;
    Event OnAccept;      // after every run that raised no error
    Event BeforeExecute; // before the operation

    // The action has a target when a database is assigned.
    bool HandlesTarget() const { return m_database != nullptr; }
    // Applies the enabling rule.
    void UpdateTarget();
    // The execution frame; does nothing without a database or while running.
    void ExecuteTarget();

protected:
    virtual bool DoAction() = 0;
    virtual bool SafetyCopyFirst() const = 0;
    // The enabling rule once a database is assigned.
    virtual bool EnabledFor(const Database& database) const;
    // Shows the progress of `archiver` through the progress module while alive.
    class Progress
    {
    public:
        Progress(DatabaseAction* action, Archiver& archiver, const QString& text);
        ~Progress();
        Progress(const Progress&) = delete;
        Progress& operator=(const Progress&) = delete;

    private:
        QPointer<QObject> m_module;
        Archiver& m_archiver;
        QString m_text;
        bool m_begun = false;
    };

private:
    QPointer<Database> m_database;
    QPointer<QObject> m_progressModule;
    QMetaObject::Connection m_connectedChanged;
    bool m_executeResult = false;
    bool m_running = false;
};

// The enabling rule "while connected".
class ConnectedDatabaseAction : public DatabaseAction
{
    Q_OBJECT
public:
    using DatabaseAction::DatabaseAction;

protected:
    bool EnabledFor(const Database& database) const override;
};

class NewDatabaseAction : public DatabaseAction
{
    Q_OBJECT
public:
    using DatabaseAction::DatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class OpenDatabaseAction : public DatabaseAction
{
    Q_OBJECT
public:
    using DatabaseAction::DatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return false; }
};

class CloseDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return false; }
};

class BackupDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

    tenrod::Archiver Archiver;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class RestoreDatabaseAction : public DatabaseAction
{
    Q_OBJECT
public:
    using DatabaseAction::DatabaseAction;

    tenrod::Archiver Archiver;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class CompactDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

// Checks every page and index of the open file and says whether it is sound.
class CheckDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return false; }
};

class ImportDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

    QString Version; // handed to the import handler

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

// What an export transfers is not defined: the run does nothing and reports no success.
class ExportDatabaseAction : public ConnectedDatabaseAction
{
    Q_OBJECT
public:
    using ConnectedDatabaseAction::ConnectedDatabaseAction;

protected:
    bool DoAction() override { return false; }
    bool SafetyCopyFirst() const override { return false; }
};

} // namespace tenrod
