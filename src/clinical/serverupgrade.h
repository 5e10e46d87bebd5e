// A server database whose version stamp is not this build's: opened as it is when its
// catalogue and server-side code are the ones this build makes (builds of one schema open
// each other's databases), brought forward in place by an administrator's login when they
// are older, refused otherwise.
//
//     // from DmData's version check, for a server database:
//     if (!tenrod::clinical::checkServerDatabase(*this, database, serverNumber))
//         database->setConnected(false);
#pragma once

#include <QtGlobal>

namespace tenrod {

class ClinicalDataModule;
class Database;
struct ServerSchema;

namespace clinical {

// The catalogue a new database of this build has, from a file built in a private folder.
ServerSchema thisBuildsSchema();

// Shows its own messages; true when the database may stay connected (it may have been
// reconnected after an upgrade).
bool checkServerDatabase(ClinicalDataModule& data, Database* database, qint64 serverNumber);

} // namespace clinical

} // namespace tenrod
