// Rows of every user table between a database file and a server database of the same
// schema, keys kept, in one transaction on the receiving side and counted table by table:
// a count that differs undoes the whole copy.
//
//     auto server = copyFileToServer(*file, emptyServerDatabase(uri));
#pragma once

#include "database/server/serverdatabase.h"

namespace tenrod {

// A connection to the database the address names, created when it does not exist, with
// the Jet functions; throws tenrod::Error when it already holds tables.
std::unique_ptr<PgConnection> emptyServerDatabase(const QString& uri,
                                                  const PgConnection::PasswordPrompt& prompt = {});

// The rows of the file's user tables into the server's tables of the same names. On a
// failure the server's rows are rolled back and the error thrown.
void copyRowsToServer(EngineDatabase& file, ServerDatabase& server);
// The file's schema and rows into the connection's empty database in one transaction: a
// copy that fails or is killed leaves the database as empty as it was.
std::unique_ptr<ServerDatabase> copyFileToServer(EngineDatabase& file,
                                                 std::unique_ptr<PgConnection> connection);

// The server's rows into the file's tables of the same names, which lose the rows they
// held (a new file's code lists); every table and field of the server must be in the file.
void copyRowsToFile(ServerDatabase& server, EngineDatabase& file);

} // namespace tenrod
