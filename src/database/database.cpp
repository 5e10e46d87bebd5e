// Database and the shared engine look-up and refusal helpers.
#include "database/database.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/filedialogs.h"
#include "app/globals.h"
#include "app/messages.h"
#include "app/paths.h"
#include "app/serveraddress.h"
#include "app/userstore.h"
#include "app/versioninfo.h"
#include "database/archiver.h"
#include "database/fileclaim.h"
#include "database/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tenrod {

// Name of the database property that holds the version text a file was created with;
// CreateDatabaseFile writes it and doConnect reads it for OnCheckVersion.
const QString SVersionPropertyName = QStringLiteral("Version Korvalden");

namespace {

// Registry prefix under which each alias keeps its settings; aliasKey appends m_aliasName, and
// Path and setPath read and write the "Path" value under that key.
const QString kAliasRoot =
    QStringLiteral("\\SOFTWARE\\Opus\\DirectAccess\\Configuration\\Aliases\\");
// Put in front of the password part of the connect text when CreateDatabaseFile makes a new file.
const QString kLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");
// Blank-line separator placed between a refusal message and the cancel notice in RefusePost and
// ShowEngineRefusal.
const QString kRecordSuffix = QStringLiteral("\r\n\r\n");

// Every error of the engine's list from the second on, each in its own warning.
void showEngineErrorsAfterFirst(const EngineError& e)
{
    // An empty or one-item list shows no message at all.
    for (int i = 1; i < e.errors().size(); ++i)
        showMessage(MsgKind::Warning, e.errors()[i].description, OkOnly);
}

// The file beside path with another extension ("site.tenrod" -> "site.tmp").
QString withExtension(const QString& path, const QString& extension)
{
    // completeBaseName keeps everything before the last dot, so "a.b.tenrod" with ".bak" gives
    // "a.b.bak" in the same folder; the extension must carry its own dot.
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + extension);
}

// A reason that quotes the address as given shows it without its password.
QString withoutAddressSecret(QString text, const QString& address)
{
    // QString::replace changes every occurrence of the full address; text that quotes the address
    // in another form is left as it is.
    return text.replace(address, addressWithoutPassword(address));
}

// When the folder gives no valid volume the result is 0, and Compact's check then always refuses,
// because the space needed is never below zero.
qint64 freeBytesOf(const QString& folder)
{
    QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

// "1", "7", "1", "1661" -> 1711661: the first three pieces as written, the build with
// at least four digits.
qint64 combineVersion(qint64 major, qint64 minor, qint64 release, qint64 build)
{
    // The pieces are joined as text, so a piece of two digits adds two digits: (1, 10, 0, 5) gives
    // "11000005". A build of 12345 keeps all five digits.
    const QString digits = QString::number(major) + QString::number(minor) +
                           QString::number(release) +
                           QStringLiteral("%1").arg(build, 4, 10, QLatin1Char('0'));
    // A digit string too long for qint64 converts to 0.
    return digits.toLongLong();
}

// Parses one version piece; blank, non-numeric or negative text counts as 0, so the pieces "1",
// "", "x" read as 1, 0, 0.
qint64 pieceNumber(const QString& piece)
{
    bool ok = false;
    const qint64 n = piece.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------

Database::Database(QObject* owner) : QObject(owner), m_freeSpace(freeBytesOf) {}

// Listeners get beforeDisconnect while the engine still exists; unlike doDisconnect, no
// connectedChanged(false) follows.
Database::~Database()
{
    if (m_engine) {
        emit beforeDisconnect();
        m_engine.reset();
    }
}

QString Database::aliasKey() const
{
    return kAliasRoot + m_aliasName;
}

// The registry is read only while the cache m_path is empty; setPath refreshes the cache itself,
// so later calls return the cached value.
QString Database::Path() const
{
    if (!m_path)
        m_path = ReadRegistryValue(aliasKey(), QStringLiteral("Path"), QString()).toString();
    return *m_path;
}

// Ignored while m_loading. m_previousPath keeps the old path so that a failed registry write can
// be rolled back.
void Database::setPath(const QString& path)
{
    if (m_loading)
        return;
    m_previousPath = Path();
    // The address with its password is kept only in memory for connecting; any non-server path
    // clears it.
    m_serverAddress = isServerAddress(path) ? path : QString();
    // Without m_recordsPath only the cache changes and the registry is left alone; createOnServer
    // relies on this while it builds its private file.
    if (!m_recordsPath) {
        m_path = addressWithoutPassword(path);
        return;
    }
    const QString key = aliasKey();
    // The fixed engine options are written again with every path change, together with the
    // password-free path.
    const bool ok = WriteRegistryValues(
        key, {{QStringLiteral("Path"), addressWithoutPassword(path)},
              {QStringLiteral("Disable SeeChanges"), QStringLiteral("True")},
              {QStringLiteral("Prefetch Reset Every"), 25},
              {QStringLiteral("Prefetch Threshold"), 20},
              {QStringLiteral("ReportIndexesCaseSensitive"), QStringLiteral("True")},
              {QStringLiteral("Use Defaults"), QStringLiteral("True")}});
    if (ok) {
        m_path = addressWithoutPassword(path);
    } else {
        // The old Path value is written back so that the registry and the cache agree after a
        // failed write.
        WriteRegistryValue(key, "Path", m_previousPath);
        m_path = m_previousPath;
    }
}

void Database::setConnected(bool value)
{
    // Asking for the current state does nothing, so no connect or disconnect signals are sent
    // twice.
    if (value == Connected())
        return;
    if (value)
        doConnect();
    else
        doDisconnect();
}

QString Database::connectAddress(const QString& storedPath) const
{
    // The stored path never holds the password; when it matches the password-free form of the
    // remembered server address, the remembered address with its password is used. Any other
    // stored path is used as it is.
    return !m_serverAddress.isEmpty() && addressWithoutPassword(m_serverAddress) == storedPath
               ? m_serverAddress
               : storedPath;
}

// Opens the server or file, passes the stored version property (nullopt when absent) to
// OnCheckVersion, and announces the connection only when the engine opened here is still the
// current one.
void Database::doConnect()
{
    // Kept in m_connectParam so that openFile and encryptInPlace reopen and compact with the same
    // connect text.
    m_connectParam = connectText(m_password);
    const QString path = Path();
    const bool server = isServerAddress(path);
    try {
        if (server)
            m_engine = dbEngine().openDatabase(connectAddress(path), false, false, m_connectParam);
        else if (!openFile(path))
            return;
        // Remembered so that a handler which replaces the engine can be told apart from one that
        // left it alone.
        const tenrod::EngineDatabase* opened = m_engine.get();
        if (OnCheckVersion) {
            const std::optional<EngineProperty> version =
                FindEngineProperty(m_engine->properties(), SVersionPropertyName);
            try {
                OnCheckVersion(this, version);
            } catch (const SilentAbort&) {
                doDisconnect();
                return;
            } catch (const EngineError&) {
                // Rethrown to the outer handler, which resets the engine and reports the engine's
                // errors.
                throw;
            } catch (const std::exception&) {
                showMessage(
                    MsgKind::Warning,
                    Format("The database file %s is incompatible. Can't open a database created "
                           "with a previous version incompatible of this application or with a "
                           "other application.",
                           path),
                    OkOnly);
                // Closes the engine opened above, so Connected() is false when doConnect returns.
                doDisconnect();
                return;
            }
        }
        // A handler that reconnected (the upgrade does) has announced its own connection.
        if (m_engine && m_engine.get() == opened)
            emit connectedChanged(true);
    } catch (const EngineError& e) {
        // Reset before reporting, so Connected() is false whatever the error was.
        m_engine.reset();
        // The server's reason (unreachable, refused, not a Tenrod database) is the message.
        if (server)
            showMessage(MsgKind::Error,
                        Format(SServerOpenError,
                               QStringList{path, withoutAddressSecret(e.message(),
                                                                      connectAddress(path))}),
                        OkOnly);
        else
            showEngineErrorsAfterFirst(e);
    }
}

// The file steps of a connection: there, writable, encrypted. False (closed) when refused.
bool Database::openFile(const QString& path)
{
    // Engine errors from either open are not caught here; they reach doConnect's handler.
    const QFileInfo info(path);
    // An empty path is refused here, before QFileInfo or the engine gets to use it.
    if (path.isEmpty() || !info.exists()) {
        showMessage(MsgKind::Warning, Format("The database file %s don't exist.", path), OkOnly);
        return false;
    }
    // The owner's write bit is the file's read-only flag (whoever runs the program).
    if (!(info.permissions() & QFileDevice::WriteOwner)) {
        // Any answer but Yes leaves the file untouched and the database closed.
        if (showMessage(MsgKind::Warning,
                        Format("The database file %s is read-only. Do you want remove the "
                               "read-only flag ?",
                               path),
                        YesNo) != MsgButton::Yes)
            return false;
        // Owner read and write bits are added to the file's current bits; all other bits stay as
        // they were.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner |
                                        QFileDevice::ReadOwner);
    }
    // What a compaction or an upgrade killed earlier left beside the file.
    RemoveStaleCompactionFiles(resolvedFilePath(path));
    // Compaction files left by a process that still runs are kept by the cleanup above, so only
    // leftovers of ended processes are gone before this open.
    m_engine = dbEngine().openDatabase(path, false, false, m_connectParam);
    // A password is set but the file is plain: the engine is closed first, because
    // ReplaceByCompaction claims the file exclusively and replaces it by rename.
    if (!m_password.isEmpty() && !m_engine->isEncrypted()) {
        m_engine.reset();
        if (!encryptInPlace(path))
            return false;
        // Reopened with the same connect text, now on the encrypted file.
        m_engine = dbEngine().openDatabase(path, false, false, m_connectParam);
    }
    return true;
}

// Health data must not stay readable at rest: a plain file is encrypted into place with
// the user's agreement (without asking in batch runs told to upgrade silently), or not
// used at all.
bool Database::encryptInPlace(const QString& path)
{
    // With ShowUpgradeDialogs false nobody is asked and the encryption goes ahead.
    if (ShowUpgradeDialogs &&
        showMessage(MsgKind::Warning, Format(SDatabaseNotEncrypted, path), YesNo) !=
            MsgButton::Yes)
        return false;
    try {
        // Source and target are the same path: the encrypted compacted copy replaces the plain
        // file.
        ReplaceByCompaction(path, path, m_connectParam, dao::dbEncrypt);
        return true;
    } catch (const std::exception& e) {
        // The failure is reported here, so openFile only returns false and doConnect shows nothing
        // more.
        ReportReplaceFailure(e, path);
        return false;
    }
}

void Database::doDisconnect()
{
    // Closing a closed database sends no signals.
    if (!m_engine)
        return;
    emit beforeDisconnect();
    m_engine.reset();
    emit connectedChanged(false);
}

// Server addresses are built by createOnServer; a file is created encrypted, stamped with the
// version, connected through the usual path, then given its schema by OnNew.
bool Database::CreateDatabaseFile(const QString& path)
{
    if (isServerAddress(path))
        return createOnServer(path);
    try {
        setConnected(false);
        {
            // The inner scope releases the creation handle before setConnected(true) opens the
            // same file.
            auto db =
                dbEngine().createDatabase(path, kLocale + connectText(m_password), dao::dbEncrypt);
            // The text is "v" plus the file version, which StoredVersionNumber reads in its
            // lettered form.
            db->properties().append(SVersionPropertyName, ColumnType::Text,
                                    ApplicationVersionText());
        }
        setPath(path);
        // Connecting runs the file checks of openFile and the OnCheckVersion handler on the new
        // file.
        setConnected(true);
        // A file the connection refused gets no schema.
        if (!Connected())
            return false;
        if (OnNew)
            OnNew(this);
        return true;
    } catch (const std::exception&) {
        // Any exception, OnNew's included, gives false with no message here; the connection stays
        // as far as it got.
        return false;
    }
}

// The database is built the usual way in a private file, which the server database then
// receives; the file goes whatever happens, and a failure leaves the previous path current
// and the component closed.
bool Database::createOnServer(const QString& address)
{
    // The path to return to when any step fails.
    const QString previous = Path();
    const QString shown = addressWithoutPassword(address);
    // Closes, restores the previous path through setPath (so the registry too when m_recordsPath
    // is set) and shows the reason without the password; it returns false so that each failure
    // ends with return fail(...).
    const auto fail = [&](const QString& reason) {
        setConnected(false);
        setPath(previous);
        showMessage(MsgKind::Error,
                    Format(SServerCreateError,
                           QStringList{shown, withoutAddressSecret(reason, address)}),
                    OkOnly);
        return false;
    };
    // Declared outside the try blocks so the server handle outlives the private folder and its
    // file.
    std::unique_ptr<tenrod::EngineDatabase> created;
    try {
        // 0700, removed with its files at the end of the block, or at the next start.
        const PrivateFolder folder(QDir::tempPath());
        const QString file = folder.filePath(QStringLiteral("new.tenrod"));
        try {
            // The file being built is nobody's current database.
            const bool records = m_recordsPath;
            m_recordsPath = false;
            const bool made = CreateDatabaseFile(file);
            m_recordsPath = records;
            if (!made)
                return fail(QStringLiteral("the new database could not be built"));
            // Closes the private file, which the nested create left connected after OnNew built
            // its schema, before the engine hands it to the server.
            setConnected(false);
            // Only the owner may read or write the built file.
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            created = dbEngine().createServerDatabase(address, file, connectText(m_password));
            if (!created)
                return fail(QStringLiteral("the server gave no database back"));
        } catch (const std::exception& e) {
            // Any std::exception from the build or the upload becomes a failure with
            // errorMessage's text.
            return fail(errorMessage(e));
        }
    } catch (const Error& e) {
        // Catches Error from the folder's creation or removal, which the inner handler does not
        // reach.
        return fail(e.message());
    }
    // On success the address becomes the path and the returned handle becomes the connection;
    // connectedChanged(true) is sent directly and OnCheckVersion is not run.
    setPath(address);
    m_connectParam = connectText(m_password);
    m_engine = std::move(created);
    emit connectedChanged(true);
    return true;
}

// OnOpen runs while the database is closed and before the new path is connected; the result is
// true even when the connection is refused.
bool Database::OpenPath(const QString& path)
{
    setPath(path);
    setConnected(false);
    if (OnOpen)
        OnOpen(this);
    setConnected(true);
    return true;
}

namespace {

// The file or server choice; the address of a server database, empty for a file.
std::optional<QString> promptLocation(bool create, const QString& title)
{
    // The server fields last chosen, never a password.
    const QString section = QStringLiteral("Server");
    // Port 5432 is used when no port was saved; the user name falls back to loginName.
    DatabaseLocationRequest request{.create = create, .title = title, .server = {}};
    request.server.host = readSetting(section, QStringLiteral("Host"), QString());
    request.server.port = readSettingInt(section, QStringLiteral("Port"), 5432);
    request.server.database = readSetting(section, QStringLiteral("Database"), QString());
    request.server.user = readSetting(section, QStringLiteral("User"), loginName());
    request.server.sslMode = readSetting(section, QStringLiteral("TLS"), QString());
    const std::optional<DatabaseLocation> location = dialogs().databaseLocation(request);
    // A cancelled dialog gives nullopt, a file choice an empty string and a server choice its
    // address.
    if (!location)
        return std::nullopt;
    if (!location->server)
        return QString();
    const QString address = serverAddress(location->fields);
    // serverAddress gives an empty text when the fields are not enough for an address; nothing is
    // saved then.
    if (address.isEmpty()) {
        showMessage(MsgKind::Warning, SServerIncomplete, OkOnly);
        return std::nullopt;
    }
    const ServerFields& f = location->fields;
    // Saved only after a complete address, with text fields trimmed; the password is never
    // written.
    writeSetting(section, QStringLiteral("Host"), f.host.trimmed());
    writeSettingInt(section, QStringLiteral("Port"), f.port);
    writeSetting(section, QStringLiteral("Database"), f.database.trimmed());
    writeSetting(section, QStringLiteral("User"), f.user.trimmed());
    writeSetting(section, QStringLiteral("TLS"), f.sslMode);
    return address;
}

} // namespace

// An empty address means a file was chosen; the save dialog then leaves its choice in
// ChosenFileName.
bool Database::PromptNewDatabase()
{
    const std::optional<QString> address = promptLocation(true, SCreateMdb);
    if (!address)
        return false;
    if (!address->isEmpty())
        return CreateDatabaseFile(*address);
    if (!PromptSaveFile(SCreateMdb, SUntitledFileDatabase, {SFilterMdb, SFilterAll}))
        return false;
    return CreateDatabaseFile(ChosenFileName.fileName);
}

// Same flow as PromptNewDatabase, with the open dialog and the first filter chosen.
bool Database::PromptOpenDatabase()
{
    const std::optional<QString> address = promptLocation(false, SOpenMdb);
    if (!address)
        return false;
    if (!address->isEmpty())
        return OpenPath(*address);
    if (!PromptOpenFile(SOpenMdb, QString(), {SFilterMdb, SFilterAll}, 1))
        return false;
    return OpenPath(ChosenFileName.fileName);
}

bool Database::MigratePassword(const QString& oldPassword)
{
    // A server database has no file key to change.
    if (isServerAddress(Path()))
        return false;
    try {
        // Opened with the old password's connect text; the handle closes at the end of the try
        // block, after the key change.
        auto db = dbEngine().openDatabase(Path(), true, false, connectText(oldPassword));
        db->changePassword(oldPassword, m_password);
        return true;
    } catch (const EngineError&) {
        return false; // already migrated, missing or not ours: left unchanged
    }
}

bool Database::Compact(bool encrypt)
{
    // Compaction works on a file only, so a server path is refused with a message.
    const QString path = Path();
    if (isServerAddress(path)) {
        showMessage(MsgKind::Information, Format(SServerNoCompact, path), OkOnly);
        return false;
    }
    // Restores the connection state of the moment of construction on every exit, the throwing ones
    // included.
    ConnectionState state(this);
    try {
        setConnected(false);
        // Refused before anything changes when another process has the file open.
        const FileClaim claim = FileClaim::exclusive(path);
        DeleteTemporaryTables();
        const QFileInfo info(path);
        // Both sizes are counted in units of 1024 × 1000 bytes and the need is twice the file. A
        // 157,286,400-byte file needs trunc(153.6 × 2) = 307; 500,000,000 free bytes give 488, so
        // the check passes.
        const qint64 free = m_freeSpace(info.absolutePath()) / 1024 / 1000;
        const qint64 needed = static_cast<qint64>(std::trunc(info.size() / 1024.0 / 1000.0 * 2.0));
        // Equal values refuse as well.
        if (needed >= free) {
            showMessage(
                MsgKind::Warning,
                "You need more space in your hard disk to compact your database. We recommend " +
                    QString::number(needed) + " Free Mo or more.",
                OkOnly);
            return false;
        }
        // The flag chooses an encrypted or a plain result; the compacted copy replaces the file in
        // place.
        ReplaceByCompaction(path, path, connectText(m_password),
                            encrypt ? dao::dbEncrypt : dao::dbDecrypt);
        return true;
    } catch (const EngineError& e) {
        // A locked file, from the claim or from the replace, only warns and returns false; every
        // other failure is reported and rethrown.
        if (e.code() == dao::errFileLocked) {
            showMessage(MsgKind::Warning, Format(SDatabaseInUse, path), OkOnly);
            return false;
        }
        ReportReplaceFailure(e, path);
        throw;
    } catch (const std::exception& e) {
        ReportReplaceFailure(e, path);
        throw;
    }
}

bool Database::SafetyCopy()
{
    // A closed or server connection counts as success without any copy.
    if (!Connected() || m_engine->isServer())
        return true;
    const QString path = Path();
    // "site.tenrod" becomes "site.bak"; when "site.bak" is a folder, the copy goes inside it as
    // "site.bak/site.tenrod".
    QString target = withExtension(path, ".bak");
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(QFileInfo(path).fileName());
    try {
        m_engine->copyFileTo(target);
        return true;
    } catch (const EngineError&) {
        showMessage(MsgKind::Error, Format(SBackupFileError, path), OkOnly);
        return false;
    }
}

void Database::ClearAllTables()
{
    // Connects for the work and restores the earlier state on return; a refused connection leaves
    // m_engine empty and nothing is cleared.
    ConnectionState state(this);
    setConnected(true);
    if (!m_engine)
        return;
    for (const EngineTableDef& t : m_engine->tableDefs()) {
        if (t.isSystemObject())
            continue;
        // dbFailOnError makes a failing delete throw, which ends the loop with the later tables
        // untouched.
        m_engine->execute("DELETE * FROM [" + t.name() + "]", dao::dbFailOnError);
    }
}

void Database::DropAllRelations()
{
    ConnectionState state(this);
    setConnected(true);
    if (!m_engine)
        return;
    // The list is copied before deleting, and relations go from the last to the first.
    const QList<EngineRelation> relations = m_engine->relations();
    for (auto it = relations.crbegin(); it != relations.crend(); ++it)
        m_engine->deleteRelation(it->name());
}

bool Database::IsCompact() const
{
    // A server database always counts as compact.
    if (m_engine && m_engine->isServer())
        return true;
    // The encryption must match the password: encrypted when a password is set, plain when none
    // is; a closed database or a mismatch counts as not compact.
    if (!m_engine || m_engine->isEncrypted() == m_password.isEmpty())
        return false;
    // SQLite's freelist_count must be 0: any free page means a compaction would shrink the file.
    EngineStatement freePages = m_engine->prepare(QStringLiteral("PRAGMA freelist_count"));
    if (!freePages.next() || freePages.value(0).toLongLong() != 0)
        return false;
    for (const EngineTableDef& table : m_engine->tableDefs()) {
        // Any table named with one of the temporary prefixes also means not compact.
        for (const QString& prefix : m_templatesTemp) {
            if (table.name().startsWith(prefix, Qt::CaseSensitive))
                return false;
        }
    }
    return true;
}

void Database::DeleteTemporaryTables()
{
    // Connects for the work and restores the earlier state afterwards.
    ConnectionState state(this);
    setConnected(true);
    if (!m_engine)
        return;
    for (const QString& prefix : m_templatesTemp) {
        // Read again for each prefix, as the deletions of the previous prefix changed the list.
        const QList<EngineTableDef> tables = m_engine->tableDefs();
        for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
            if (!it->name().startsWith(prefix, Qt::CaseSensitive))
                continue;
            try {
                // The comparison is case-sensitive, so only names starting with the exact prefix
                // are deleted.
                m_engine->deleteTableDef(it->name());
            } catch (const EngineError&) {
                // A table that cannot go now goes at the next compaction.
            }
        }
    }
}

qint64 Database::VersionNumber(const QString& fileVersion)
{
    // "1.7.1.1661" gives 1711661; "1,7" gives 1, 7 and two missing pieces read as 0, so 1700000.
    const QStringList parts = fileVersion.split(QRegularExpression(QStringLiteral("[.,]")));
    return combineVersion(pieceNumber(parts.value(0)), pieceNumber(parts.value(1)),
                          pieceNumber(parts.value(2)), pieceNumber(parts.value(3)));
}

qint64 Database::StoredVersionNumber(const QVariant& storedValue)
{
    // A missing, null or empty value counts as version 0.
    if (!storedValue.isValid() || storedValue.isNull())
        return 0;
    const QString v = storedValue.toString();
    if (v.isEmpty())
        return 0;
    // "v1.4.0.0000": 2nd, 4th and 6th characters, then four from the 8th;
    // "1400000" (early files, and the number the upgrade writes): 1st, 2nd, 3rd, four from the 4th.
    const bool lettered = v.startsWith('v');
    // "v1.4.0.0000" takes '1', '4', '0' and "0000"; "1400000" takes '1', '4', '0' and "0000"; both
    // give 1400000.
    const int m = lettered ? 1 : 0, n = lettered ? 3 : 1, r = lettered ? 5 : 2,
              b = lettered ? 7 : 3;
    const qint64 number = combineVersion(pieceNumber(v.mid(m, 1)), pieceNumber(v.mid(n, 1)),
                                         pieceNumber(v.mid(r, 1)), pieceNumber(v.mid(b, 4)));
    return number;
}

QString Database::VersionText(qint64 number)
{
    // Any number of zero or below is shown as "v0".
    if (number <= 0)
        return QStringLiteral("v0");
    const QString digits = QString::number(number);
    // Fewer than four digits are shown whole: 42 gives "v42".
    if (digits.size() < 4)
        return "v" + digits;
    // 1711661 gives "v1.7.1.1661"; 1234 gives "v1.2.3.0004", as the build is padded to four
    // digits.
    return QStringLiteral("v%1.%2.%3.%4")
        .arg(digits.mid(0, 1), digits.mid(1, 1), digits.mid(2, 1),
             QStringLiteral("%1").arg(digits.mid(3).toLongLong(), 4, 10, QLatin1Char('0')));
}

QString Database::ApplicationVersionText()
{
    // The text written as the version property of new files.
    return "v" + applicationVersionRecord().fileVersion;
}

// ---------------------------------------------------------------------------------------

namespace {

// Placed between the base name and the process id in compaction file names.
const QString kTempMarker = QStringLiteral(".tenrod-");

bool processRuns(qint64 pid)
{
    // Signal 0 only probes: success or EPERM (the process exists but belongs to another user)
    // means it runs; ids of zero or below count as not running.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString CompactionTempPath(const QString& target, const QString& purpose)
{
    const QFileInfo info(target);
    // In process 4242, "site.tenrod" gives "site.tenrod-4242.tmp", and with purpose "upgrade" it
    // gives "site.tenrod-4242-upgrade.tmp", in the target's own folder.
    const QString tag = purpose.isEmpty() ? QString::number(::getpid())
                                          : QString::number(::getpid()) + u'-' + purpose;
    return info.dir().filePath(info.completeBaseName() + kTempMarker + tag +
                               QStringLiteral(".tmp"));
}

void RemoveStaleCompactionFiles(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = info.completeBaseName() + kTempMarker;
    // Hidden files are included, and journals left next to a temporary file are matched as well.
    const QStringList names = info.dir().entryList(
        {prefix + QStringLiteral("*.tmp"), prefix + QStringLiteral("*.tmp-journal")},
        QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        bool ok = false;
        // "<pid>.tmp", or "<pid>-<what>.tmp" for an upgrade's working copy.
        const qint64 pid =
            name.mid(prefix.size()).section(u'.', 0, 0).section(u'-', 0, 0).toLongLong(&ok);
        // Only names with a parsable id of a process that has ended are removed, so the files of
        // this process and of other running ones stay.
        if (ok && !processRuns(pid))
            QFile::remove(info.dir().filePath(name));
    }
}

void ReplaceByCompaction(const QString& source, const QString& linkedTarget, const QString& connect,
                         int options)
{
    // A link keeps leading to the database: the file it names is the one replaced.
    const QString target = resolvedFilePath(linkedTarget);
    // Nobody else may have target open from here to the rename; openers wait.
    FileClaim claim = FileClaim::exclusive(target);
    // Cleaning runs under the claim, so no other opener can start while leftovers go.
    RemoveStaleCompactionFiles(target);
    const QString tmp = CompactionTempPath(target);
    // A leftover file of this process with the same name is removed, so the compaction writes to a
    // fresh file.
    QFile::remove(tmp);
    // The source may differ from the target; the compacted copy is written next to the target.
    dbEngine().compactDatabase(source, tmp, connect, options);
    // A shared claim still held in this process means the target is open elsewhere in the program:
    // the copy is dropped and errFileLocked is thrown, which callers show as the database being in
    // use.
    if (claim.sharedInProcess() > 0) {
        QFile::remove(tmp);
        throw EngineError(dao::errFileLocked, FileClaim::inUseText(target), "DAO.DBEngine");
    }
    // One rename replaces the file: there is no moment without a database file.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) !=
        0) {
        // The copy is removed and the original file stays in place.
        QFile::remove(tmp);
        throw Error(QStringLiteral("Cannot replace %1 by %2.").arg(target, tmp));
    }
    syncFolder(QFileInfo(target).absolutePath());
}

void ReportReplaceFailure(const std::exception& e, const QString& path)
{
    // Non-engine exceptions skip both special cases and get the general compaction message.
    const auto* engineError = dynamic_cast<const EngineError*>(&e);
    if (engineError && engineError->code() == dao::errFileLocked) {
        showMessage(MsgKind::Warning, Format(SDatabaseInUse, path), OkOnly);
        return;
    }
    if (engineError && engineError->code() == dao::errCorrupt) {
        const QList<EngineErrorItem>& items = engineError->errors();
        // With more than one error item the last item's description is shown, otherwise the
        // error's own message.
        showMessage(MsgKind::Error,
                    Format(SDatabaseDamaged,
                           QStringList{path, items.size() > 1 ? items.last().description
                                                               : engineError->message()}),
                    OkOnly);
        return;
    }
    // Other engine errors show their items from the second on before the general message.
    if (engineError)
        showEngineErrorsAfterFirst(*engineError);
    showMessage(MsgKind::Error, Format(SCompactFileError, path), OkOnly);
}

// ---------------------------------------------------------------------------------------

ConnectionState::ConnectionState(Database* database)
    : m_database(database), m_connected(database->Connected())
{
}

ConnectionState::~ConnectionState()
{
    try {
        // Exceptions are swallowed because a destructor that throws during unwinding would end the
        // program.
        m_database->setConnected(m_connected);
    } catch (...) {
        // Restoring is best effort: Connect reports its own failures.
    }
}

// ---------------------------------------------------------------------------------------

ServerPasswordPrompt serverPasswordPrompt()
{
    return [](const QString& user, const QString& server) {
        // Returns whatever the password dialog returns for that user and server.
        return dialogs().passwordEntry(SServerPasswordTitle,
                                       Format(SServerPassword, QStringList{user, server}));
    };
}

void installServerPasswordPrompt()
{
    // The engine then uses this dialog whenever a server connection needs a password.
    dbEngine().setServerPasswordPrompt(serverPasswordPrompt());
}

// ---------------------------------------------------------------------------------------
// Shared helpers.

std::optional<EngineTableDef> FindEngineTableDef(EngineDatabase* database, const QString& name)
{
    // A null database gives nullopt; the list is refreshed first so tables created since the last
    // read are found, and names match exactly, case included.
    if (!database)
        return std::nullopt;
    database->refreshTableDefs();
    for (const EngineTableDef& t : database->tableDefs()) {
        if (t.name() == name)
            return t;
    }
    return std::nullopt;
}

std::optional<EngineField> FindEngineField(const EngineTableDef& table, const QString& name)
{
    table.refreshFields();
    for (const EngineField& f : table.fields()) {
        if (f.name() == name)
            return f;
    }
    return std::nullopt;
}

// Index of the first column with that exact name, or -1; the recordset is not refreshed.
int FindEngineField(const EngineStatement& recordset, const QString& name)
{
    for (int i = 0; i < recordset.columnCount(); ++i) {
        if (recordset.column(i).name == name)
            return i;
    }
    return -1;
}

std::optional<EngineQueryDef> FindEngineQueryDef(EngineDatabase* database, const QString& name)
{
    if (!database)
        return std::nullopt;
    database->refreshQueryDefs();
    for (const EngineQueryDef& q : database->queryDefs()) {
        if (q.name() == name)
            return q;
    }
    return std::nullopt;
}

std::optional<EngineRelation> FindEngineRelation(EngineDatabase* database, const QString& name)
{
    if (!database)
        return std::nullopt;
    // Unlike the other look-ups, the relations are searched without a refresh.
    for (const EngineRelation& r : database->relations()) {
        if (r.name() == name)
            return r;
    }
    return std::nullopt;
}

std::optional<EngineProperty> FindEngineProperty(const EngineProperties& owner, const QString& name)
{
    owner.refresh();
    for (const EngineProperty& p : owner.list()) {
        if (p.name == name)
            return p;
    }
    return std::nullopt;
}

bool EngineTableExists(EngineDatabase* database, const QString& name)
{
    return FindEngineTableDef(database, name).has_value();
}

bool EngineQueryDefExists(EngineDatabase* database, const QString& name)
{
    return FindEngineQueryDef(database, name).has_value();
}

bool EngineFieldExists(EngineDatabase* database, const QString& tableName, const QString& fieldName)
{
    // A missing table gives false without looking for the field.
    const auto table = FindEngineTableDef(database, tableName);
    return table && FindEngineField(*table, fieldName).has_value();
}

void ReportEngineError(const QString& prefix, const EngineError& error)
{
    // The prefix is followed by the code and then one line per error item, each with its source in
    // parentheses.
    QString text = prefix + Format(QStringLiteral("DAO Error %d"), QString::number(error.code()));
    for (const EngineErrorItem& item : error.errors())
        text +=
            "\n" + Format(QStringLiteral("%s (%s)"), QStringList{item.description, item.source});
    showMessage(MsgKind::Plain, text, OkOnly);
}

void RefusePost(const QString& message)
{
    // The cancel notice follows a blank line, and Abort is called once the warning is closed.
    showMessage(MsgKind::Warning, message + kRecordSuffix + SCancelPost, OkOnly);
    Abort();
}

void ShowEngineRefusal(const QString& message)
{
    // Same text as RefusePost, shown as an error, with no Abort, so the caller goes on.
    showMessage(MsgKind::Error, message + kRecordSuffix + SCancelPost, OkOnly);
}

} // namespace tenrod
