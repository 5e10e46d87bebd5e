// Raw access to a connection, for the benchmarks only: they compare the engine and the
// datasets with a plain SQLite loop over the same statement on the same connection.
// The application never uses it; everything else goes through engine.h.
#pragma once

struct sqlite3;

namespace tenrod {

class EngineDatabase;

namespace bench {
sqlite3* rawHandle(const EngineDatabase& database);
} // namespace bench

} // namespace tenrod
