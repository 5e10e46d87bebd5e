// TRxDAODatabaseAction and its eight classes: the main window's database commands
// (new, open, close, backup, restore, compact, import, export), all working on one
// TRxDAODatabase with one execution frame:
//
//     busy cursor -> [safety copy; a failure stops here] -> BeforeExecute -> DoAction
//       -> OnAccept -> MessageEnd (when DoAction succeeded)
//     an error in BeforeExecute .. MessageEnd -> MessageError; it goes no further
//
// Enabling follows the database: none assigned disables every action; Close,
// Backup, Compact, Import and Export also need it connected.
//
//     auto* backup = new TRxDAODatabaseBackup(window);
//     backup->SetDatabase(DmData->DAODatabase());
//     backup->SetProgressModule(DmData);            // progress of the archiver
//     backup->MessageEnd = "Backup of database completed.";
//     backup->OnAccept = [](TRxDAODatabaseAction* a) { ... };
#pragma once

#include "database/archiver.h"
#include "database/rxdaodatabase.h"
#include "ui/rxaction.h"

#include <QPointer>

#include <functional>

class TDmDataRoot;

class TRxDAODatabaseAction : public TRxCustomAction
{
    Q_OBJECT
public:
    explicit TRxDAODatabaseAction(QObject* parent = nullptr);
    ~TRxDAODatabaseAction() override;

    // Cleared when the database component is destroyed.
    TRxDAODatabase* Database() const { return m_database; }
    void SetDatabase(TRxDAODatabase* database);
    // The data module whose progress events show long work; may be none.
    TDmDataRoot* ProgressModule() const;
    void SetProgressModule(TDmDataRoot* module);

    QString MessageEnd;   // information after a successful run, when not empty
    QString MessageError; // information after a run that raised an error, when not empty
    // Result of the last run; false while running.
    bool ExecuteResult() const { return m_executeResult; }

    using Event = std::function<void(TRxDAODatabaseAction* sender)>;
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
    virtual bool EnabledFor(const TRxDAODatabase& database) const;
    // Shows the progress of `archiver` through the progress module while alive.
    class Progress
    {
    public:
        Progress(TRxDAODatabaseAction* action, tenrod::Archiver& archiver, const QString& text);
        ~Progress();
        Progress(const Progress&) = delete;
        Progress& operator=(const Progress&) = delete;

    private:
        QPointer<QObject> m_module;
        tenrod::Archiver& m_archiver;
        QString m_text;
        bool m_begun = false;
    };

private:
    QPointer<TRxDAODatabase> m_database;
    QPointer<QObject> m_progressModule;
    QMetaObject::Connection m_connectedChanged;
    bool m_executeResult = false;
    bool m_running = false;
};

// The enabling rule "while connected".
class TRxDAODatabaseConnectedAction : public TRxDAODatabaseAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseAction::TRxDAODatabaseAction;

protected:
    bool EnabledFor(const TRxDAODatabase& database) const override;
};

class TRxDAODatabaseNew : public TRxDAODatabaseAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseAction::TRxDAODatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class TRxDAODatabaseOpen : public TRxDAODatabaseAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseAction::TRxDAODatabaseAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return false; }
};

class TRxDAODatabaseClose : public TRxDAODatabaseConnectedAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseConnectedAction::TRxDAODatabaseConnectedAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return false; }
};

class TRxDAODatabaseBackup : public TRxDAODatabaseConnectedAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseConnectedAction::TRxDAODatabaseConnectedAction;

    tenrod::Archiver Archiver;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class TRxDAODatabaseRestore : public TRxDAODatabaseAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseAction::TRxDAODatabaseAction;

    tenrod::Archiver Archiver;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class TRxDAODatabaseCompact : public TRxDAODatabaseConnectedAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseConnectedAction::TRxDAODatabaseConnectedAction;

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

class TRxDAODatabaseImport : public TRxDAODatabaseConnectedAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseConnectedAction::TRxDAODatabaseConnectedAction;

    QString Version; // handed to the import handler

protected:
    bool DoAction() override;
    bool SafetyCopyFirst() const override { return true; }
};

// What an export transfers is not defined: the run does nothing and reports no success.
class TRxDAODatabaseExport : public TRxDAODatabaseConnectedAction
{
    Q_OBJECT
public:
    using TRxDAODatabaseConnectedAction::TRxDAODatabaseConnectedAction;

protected:
    bool DoAction() override { return false; }
    bool SafetyCopyFirst() const override { return false; }
};
