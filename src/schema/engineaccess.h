// Shared steps of the build operations: opening the engine database and raising the
// engine's own error for an object that is not there.
#pragma once

#include "database/database.h"

namespace tenrod {

namespace schema {

// Opens the component when it is closed (the caller keeps a ConnectionState) and
// returns the engine database; null when the file cannot be opened (the component
// has told the user).
inline tenrod::EngineDatabase* openEngine(Database* database)
{
    if (!database->Connected())
        database->Open();
    return database->EngineDatabase();
}

// The engine's failure for a table or column that a build step needs and that the
// file does not have.
[[noreturn]] inline void throwItemNotFound(const QString& name, const QString& source)
{
    throw tenrod::EngineError(tenrod::dao::errItemNotFound,
                              QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                              source);
}

} // namespace schema

} // namespace tenrod
