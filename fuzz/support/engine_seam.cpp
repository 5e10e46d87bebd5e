// The seam that lets the Jet SQL translator run without the rest of the engine: the
// translator and the catalogue and function files it is compiled with refer to the
// connection (used only by DDL statements on an open database, which the harness never
// runs) and to the engine's error type, defined in src/database/engine.cpp. The error
// keeps its code and text; the connection's members abort.
#include "database/engine_p.h"

#include <cstdio>
#include <cstdlib>

namespace tenrod {

EngineError::EngineError(int code, const QString& description, const QString& source)
    : EngineError(code, QList<EngineErrorItem>{{description, source, code}})
{
}

EngineError::EngineError(int code, QList<EngineErrorItem> errors)
    : Error(errors.isEmpty() ? QString() : errors.first().description), m_code(code),
      m_errors(std::move(errors))
{
}

namespace detail {

[[noreturn]] static void notInTheHarness(const char* what)
{
    std::fprintf(stderr, "fuzz harness: %s called without a database\n", what);
    std::abort();
}

const Catalogue& Connection::catalogue()
{
    notInTheHarness("Connection::catalogue");
}
void Connection::invalidate()
{
    notInTheHarness("Connection::invalidate");
}
void Connection::exec(const QString&)
{
    notInTheHarness("Connection::exec");
}
int Connection::execBound(const QString&, const QVariantList&)
{
    notInTheHarness("Connection::execBound");
}
void Connection::fail(int, const QString&)
{
    notInTheHarness("Connection::fail");
}
void Connection::refuseOnServer() const
{
    notInTheHarness("Connection::refuseOnServer");
}
QHash<QString, QString> trailTriggerSql(const Catalogue&)
{
    notInTheHarness("trailTriggerSql");
}
void regenerateTrail(Connection*, const QString&)
{
    notInTheHarness("regenerateTrail");
}

} // namespace detail

} // namespace tenrod
