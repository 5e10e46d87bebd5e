// Raw access to a connection, for the benchmarks and tests only: benchmarks compare the
// engine and the datasets with a plain SQLite loop over the same statement on the same
// connection; tests watch the statements the engine runs (an authorizer callback).
// The application never includes this header; everything else goes through engine.h.
#pragma once

struct sqlite3;

namespace tenrod {

class EngineDatabase;

struct BenchAccess
{
    static sqlite3* rawHandle(const EngineDatabase& database);
};

} // namespace tenrod
