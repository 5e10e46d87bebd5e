// Database, the connection to the one database file (path kept in the alias
// store, password, version check, create, compact, safety copy, table clean-up), and the
// shared helpers that look up engine objects and report engine errors and refusals.
//
//     Database db;
//     db.setAliasName("Tenrod v1.7.1");
//     db.setPassword(password);
//     db.setTemplatesTemp({"TbTemp", "TbOld"});
//     db.OnCheckVersion = [](Database*, const std::optional<tenrod::EngineProperty>& v) {
//         if (versionNumber(v) < 1400000) throw tenrod::Error("too old");
//     };
//     db.setPath("/home/me/site.tenrod");
//     db.setConnected(true);                  // messages on failure, stays closed
//     tenrod::EngineDatabase* e = db.EngineDatabase();   // schema work, null when closed
//
// Datasets attach by DatabaseName ("Database") and follow beforeDisconnect() /
// connectedChanged(); they run SQL on EngineDatabase().
#pragma once

#include "database/engine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tenrod {

class Database;

using CheckVersionEvent =
    std::function<void(Database* sender, const std::optional<tenrod::EngineProperty>& version)>;
using DatabaseNotifyEvent = std::function<void(Database* sender)>;
using ImportEvent =
    std::function<void(Database* sender, const QString& version, const QString& fileName)>;

// Name of the version property every file carries.
extern const QString SVersionPropertyName; // "Version Korvalden"

class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(QObject* owner = nullptr);
    ~Database() override;

    // Path of the file, or address of the server database. Read from the alias store at
    // the first access and kept: the store is shared by every process of the user, and
    // another process's choice must never redirect this one's work.
    QString Path() const;
    // Keeps the path and writes the six alias values for the next start; on a failed
    // write the previous path is restored. Nothing is written while the component is
    // loading. A server address is stored without its password (kept in memory only, for
    // this address's connections).
    void setPath(const QString& path);
    // Whether setPath records the path in the alias store (the default) or keeps it for
    // this component alone: a working copy or a file being built is nobody's current
    // database.
    void setRecordsPath(bool value) { m_recordsPath = value; }
    bool recordsPath() const { return m_recordsPath; }

    QString Password() const { return m_password; }
    void setPassword(const QString& value) { m_password = value; }
    QStringList TemplatesTemp() const { return m_templatesTemp; }
    void setTemplatesTemp(const QStringList& value) { m_templatesTemp = value; }

    QString AliasName() const { return m_aliasName; }
    // Another alias is another record: its path is read at the next access.
    void setAliasName(const QString& value)
    {
        m_aliasName = value;
        m_path.reset();
    }
    QString DatabaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& value) { m_databaseName = value; }
    // The connection parameter "CONNECT" (";PWD=<password>", empty without one).
    QString ConnectParam() const { return m_connectParam; }

    // Loading from a stored form: setPath writes nothing between these two.
    void BeginLoading() { m_loading = true; }
    void Loaded() { m_loading = false; }
    bool IsLoading() const { return m_loading; }

    bool Connected() const { return m_engine != nullptr; }
    // Connect shows its own messages and leaves the component closed on failure;
    // errors other than engine errors reach the caller.
    void setConnected(bool value);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // The engine's database object while connected, else null.
    tenrod::EngineDatabase* EngineDatabase() const { return m_engine.get(); }

    // A path that is a server address (postgresql://...) makes the database in that
    // empty server database and opens it.
    bool CreateDatabaseFile(const QString& path);
    bool OpenPath(const QString& path);
    bool PromptNewDatabase();
    bool PromptOpenDatabase();
    // Before an open by path: rekeys the recorded file from an older password to
    // Password(). False (file unchanged) when the old password does not open it.
    bool MigratePassword(const QString& oldPassword);
    // Refused with a message on a server database (the server manages its space).
    bool Compact(bool encrypt);
    // True on a server database. Whether Compact(true) would give the connected file back as it is: no free pages,
    // no temporary tables, and encrypted when there is a password.
    bool IsCompact() const;
    // Nothing to copy on a server database: true.
    bool SafetyCopy();
    void ClearAllTables();
    void DropAllRelations();
    void DeleteTemporaryTables();

    // Free bytes of the drive holding a folder; replaceable for tests.
    using FreeSpaceSource = std::function<qint64(const QString& folder)>;
    void setFreeSpaceSource(FreeSpaceSource source) { m_freeSpace = std::move(source); }

    CheckVersionEvent OnCheckVersion;
    DatabaseNotifyEvent OnNew;
    DatabaseNotifyEvent OnOpen;
    ImportEvent OnImport;

    // Version numbers: 1.7.1.1661 gives 1711661.
    static qint64 VersionNumber(const QString& fileVersion);        // "1.7.1.1661"
    static qint64 StoredVersionNumber(const QVariant& storedValue); // "v1.4.0.0000", 1400000
    static QString VersionText(qint64 number);                      // 1400000 -> "v1.4.0.0000"
    static QString ApplicationVersionText();                        // "v1.7.1.1661"

signals:
    void beforeDisconnect();
    void connectedChanged(bool connected);

private:
    void doConnect();
    void doDisconnect();
    bool encryptInPlace(const QString& path);
    bool openFile(const QString& path);
    bool createOnServer(const QString& address);
    // The address to connect to: the one given with its password when it is the stored one.
    QString connectAddress(const QString& storedPath) const;
    QString aliasKey() const;

    QString m_password;
    QStringList m_templatesTemp;
    QString m_aliasName;
    QString m_databaseName = QStringLiteral("Database");
    QString m_connectParam;
    QString m_previousPath;
    mutable std::optional<QString> m_path; // as read from or written to the alias store
    QString m_serverAddress; // as given, possibly with a password; never stored
    bool m_loading = false;
    bool m_recordsPath = true;
    FreeSpaceSource m_freeSpace;
    std::unique_ptr<tenrod::EngineDatabase> m_engine;
};

// Saves Connected on construction, restores it on destruction.
class ConnectionState
{
public:
    explicit ConnectionState(Database* database);
    ~ConnectionState();
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

private:
    Database* m_database;
    bool m_connected;
};

// `source` compacted (dao::dbEncrypt or dao::dbDecrypt) into a temporary file beside
// `target`, which then replaces target in one rename, all under the exclusive claim on
// target. Throws EngineError dao::errFileLocked when target is open elsewhere (nothing
// is written then), dao::errCorrupt when source fails the quick check.
void ReplaceByCompaction(const QString& source, const QString& target, const QString& connect,
                         int options);
// The temporary file of this process's compaction into target (or of another whole-file
// operation, named by purpose: "upgrade"), and the removal of those left by processes
// that died; other files beside target are never touched.
QString CompactionTempPath(const QString& target, const QString& purpose = QString());
void RemoveStaleCompactionFiles(const QString& target);
// The messages of a failed ReplaceByCompaction: the file in use, the file damaged, or the
// engine's errors and SCompactFileError.
void ReportReplaceFailure(const std::exception& e, const QString& path);

// The password prompt of server connections: a masked entry through the dialog service.
ServerPasswordPrompt serverPasswordPrompt();
// Gives the engine that prompt; done once at startup.
void installServerPasswordPrompt();

// Look-ups: names compare exactly (case matters).
std::optional<tenrod::EngineTableDef> FindEngineTableDef(tenrod::EngineDatabase* database,
                                                         const QString& name);
std::optional<tenrod::EngineField> FindEngineField(const tenrod::EngineTableDef& table,
                                                   const QString& name);
// On an open result set: the index of the column, -1 when none.
int FindEngineField(const tenrod::EngineStatement& recordset, const QString& name);
std::optional<tenrod::EngineQueryDef> FindEngineQueryDef(tenrod::EngineDatabase* database,
                                                         const QString& name);
std::optional<tenrod::EngineRelation> FindEngineRelation(tenrod::EngineDatabase* database,
                                                         const QString& name);
std::optional<tenrod::EngineProperty> FindEngineProperty(const tenrod::EngineProperties& owner,
                                                         const QString& name);
bool EngineTableExists(tenrod::EngineDatabase* database, const QString& name);
bool EngineQueryDefExists(tenrod::EngineDatabase* database, const QString& name);
bool EngineFieldExists(tenrod::EngineDatabase* database, const QString& tableName,
                       const QString& fieldName);

// Plain box: prefix, "DAO Error %d", then "\n%s (%s)" for each error of the list.
void ReportEngineError(const QString& prefix, const tenrod::EngineError& error);
// Warning: message, two line breaks, SCancelPost; then a silent abort.
[[noreturn]] void RefusePost(const QString& message);
// The same text as an error box; returns.
void ShowEngineRefusal(const QString& message);

} // namespace tenrod
