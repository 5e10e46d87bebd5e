// A throwaway PostgreSQL cluster for the server-backend tests: started at its first use
// in a fresh folder, listening only on a Unix socket there, and stopped and removed when
// the test program ends, however it ends. The benchmarks start one on a folder they keep,
// so that the databases copied there serve the next run.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace tenrod::test {

class PgCluster
{
public:
    // A cluster in a new temporary folder removed at the end, or in keptFolder (made by
    // initdb at its first use) whose server is stopped at the end and its data kept.
    explicit PgCluster(const QString& keptFolder = QString());
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }
    QString socketFolder() const { return m_folder; }
    QString bin() const { return m_bin; }
    // The address of a database named name on the cluster, for user.
    QString uri(const QString& name, const QString& user = QStringLiteral("postgres")) const;

    // The program and arguments run as the cluster's owner (postgres when this is root:
    // the server refuses to run as root).
    QStringList asOwner(const QStringList& command) const;
    // Runs command as the owner; false, with why() set, when it fails.
    bool run(const QStringList& command, QString* output = nullptr);
    // Runs SQL as the superuser through psql in database; false, with why() set, on a failure.
    bool superuserSql(const QString& sql, QString* output = nullptr,
                      const QString& database = QStringLiteral("postgres"));
    // Stops the server (every session ends) and starts it again on the same folder.
    bool restart();

private:
    bool start(const QString& keptFolder);
    QString serverOptions() const;
    bool initialise(const QString& data);
    void startKeeper(bool removeFolder);

    bool m_ready = false;
    QString m_why;
    QString m_bin;
    QString m_folder;
    pid_t m_keeper = -1;
    int m_keeperPipe = -1;
};

// The address of a database named name on the tests' cluster, for user (its superuser by
// default). Empty, with why set, when PostgreSQL is not installed or did not start.
QString pgDatabaseUri(const QString& name, QString* why,
                      const QString& user = QStringLiteral("postgres"));
// Runs SQL as the cluster's superuser through psql; false, with why set, on a failure.
bool pgSuperuserSql(const QString& sql, QString* why);
// The same, with what psql printed (unaligned, tuples only) in output.
bool pgSuperuserQuery(const QString& sql, QString* output, QString* why);
// Restarts the tests' cluster, as an administrator restarts a site's server.
bool pgRestartCluster(QString* why);
// The role tenrod_password, the only one the cluster asks for a password, created with
// that password unless it is there already.
bool pgPasswordRole(const QString& password, QString* why);

} // namespace tenrod::test
