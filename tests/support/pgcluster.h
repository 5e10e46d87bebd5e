// A throwaway PostgreSQL cluster for the server-backend tests: started at its first use
// in a fresh folder, listening only on a Unix socket there, and stopped and removed when
// the test program ends, however it ends.
#pragma once

#include <QString>

namespace tenrod::test {

// The address of a database named name on the cluster, for user (its superuser by
// default). Empty, with why set, when PostgreSQL is not installed or did not start.
QString pgDatabaseUri(const QString& name, QString* why,
                      const QString& user = QStringLiteral("postgres"));
// Runs SQL as the cluster's superuser through psql; false, with why set, on a failure.
bool pgSuperuserSql(const QString& sql, QString* why);
// The role tenrod_password, the only one the cluster asks for a password, created with
// that password unless it is there already.
bool pgPasswordRole(const QString& password, QString* why);

} // namespace tenrod::test
