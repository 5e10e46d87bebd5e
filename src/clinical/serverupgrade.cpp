/*
 * Decides whether a server database may stay connected when its version stamp or its server-side
 * code generation differs from this build's. It builds a database file of this build in a private
 * folder to read the catalogue this build makes, and compares the server's catalogue with it. The
 * database is accepted as it is, refused with a warning, or upgraded in place and reconnected so
 * the new catalogue is read. Nothing on the server is changed unless the server allows schema
 * changes and, when dialogs are shown, the user agrees to the table changes.
 */
#include "clinical/serverupgrade.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/messages.h"
#include "app/versioninfo.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/upgrade.h"
#include "database/archiver.h"
#include "database/database.h"
#include "database/server/serverdatabase.h"

#include <QDir>
#include "language/languagemodule.h"

namespace tenrod::clinical {

ServerSchema thisBuildsSchema()
{
    const PrivateFolder folder(QDir::tempPath());
    const QString path = folder.filePath(QStringLiteral("schema.tenrod"));
    {
        // A module of its own builds the file: the running one stays on its database.
        ClinicalDataModule* const running = DmData;
        {
            ClinicalDataModule scratch;
            // The scratch module must not record this temporary path as the database to open at
            // the next start.
            scratch.DAODatabase()->setRecordsPath(false);
            if (!scratch.DAODatabase()->CreateDatabaseFile(path))
                throw Error(QStringLiteral("This version's database could not be built in %1.")
                                .arg(folder.path()));
            scratch.DAODatabase()->Close();
        }
        // Set back after the scratch module's scope has ended, so DmData names the running module
        // again.
        DmData = running;
    }
    auto file = dbEngine().openDatabase(path, false, true,
                                        connectText(ClinicalDataModule::DatabasePassword));
    return schemaOf(*file);
}

bool checkServerDatabase(ClinicalDataModule& data, Database* database, qint64 serverNumber)
{
    ServerDatabase* server = database->EngineDatabase()->server();
    const qint64 application = applicationVersionNumber();
    const QString serverText = Database::VersionText(serverNumber);
    const int generation = server->codeGeneration();
    const auto refuseNewer = [&] {
        showMessage(MsgKind::Warning,
                    Format(data.Language()->text(QStringLiteral("IDS_139")),
                           serverText));
        return false;
    };
    // A newer code generation is refused before any schema is built, whatever the version stamps
    // say.
    if (generation > ServerDatabase::kCodeGeneration)
        return refuseNewer();
    const bool olderCode = generation < ServerDatabase::kCodeGeneration;
    // Same stamp and same code generation: accepted without building the scratch file.
    if (serverNumber == application && !olderCode)
        return true;
    const ServerSchema target = thisBuildsSchema();
    const ServerSchemaChanges changes = serverSchemaChanges(server->schema(), target);
    // The stamps differ but the catalogues match, so the database opens as it is, for example one
    // written by another build of the same schema.
    if (changes.isEmpty() && !olderCode)
        return true;
    if (serverNumber > application)
        return refuseNewer();
    if (!server->mayChangeSchema()) {
        // Older triggers still keep the rules: the work goes on until the administrator
        // comes; older tables would lack what this build writes.
        if (changes.isEmpty())
            return true;
        showMessage(MsgKind::Warning, Format(SServerDatabaseOlder, {serverText}));
        return false;
    }
    // The question is asked only for table changes; a code-generation upgrade with an unchanged
    // catalogue goes ahead without asking.
    if (!changes.isEmpty() && ShowUpgradeDialogs &&
        showMessage(MsgKind::Warning, Format(SServerUpgradeAsk, {serverText}), YesNo) !=
            MsgButton::Yes)
        return false;
    try {
        server->upgradeInPlace(target, {SVersionPropertyName, ColumnType::Text,
                                        QString::number(application)});
    } catch (const std::exception& e) {
        showMessage(MsgKind::Error, Format(SServerUpgradeFailed, {errorMessage(e)}));
        return false;
    }
    // The catalogue is read again with the new tables and fields.
    reconnectWithoutCheck(database);
    // The result follows the reconnection, so a failed reconnect after a successful upgrade still
    // returns false.
    return database->Connected();
}

} // namespace tenrod::clinical
