#include "support/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace tenrod::test {

namespace {

// The folder with initdb and pg_ctl: Debian keeps them out of PATH, per version.
QString serverBinaries()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto v = versions.crbegin(); v != versions.crend(); ++v) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin;
    }
    return QString();
}

class Cluster
{
public:
    Cluster() { m_ready = start(); }
    ~Cluster()
    {
        // Closing the pipe tells the keeper to stop the server and remove the folder.
        if (m_keeperPipe >= 0) {
            ::close(m_keeperPipe);
            int status = 0;
            ::waitpid(m_keeper, &status, 0);
        }
    }

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }
    QString socketFolder() const { return m_folder; }
    QString bin() const { return m_bin; }

    // The program and arguments run as the cluster's owner (postgres when this is root:
    // the server refuses to run as root).
    QStringList asOwner(const QStringList& command) const
    {
        if (::geteuid() != 0)
            return command;
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                           QStringLiteral("--")} +
               command;
    }

    bool run(const QStringList& command, QString* output = nullptr)
    {
        const QStringList full = asOwner(command);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(full.first(), full.mid(1));
        const bool finished = p.waitForFinished(120000);
        const QString text = QString::fromLocal8Bit(p.readAll());
        if (output)
            *output = text;
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_why = QStringLiteral("%1 failed: %2").arg(command.first(), text.trimmed());
            return false;
        }
        return true;
    }

private:
    bool start()
    {
        m_bin = serverBinaries();
        if (m_bin.isEmpty()) {
            m_why = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb; "
                                   "scripts/setup installs the postgresql package)");
            return false;
        }
        QByteArray folder = QDir::tempPath().toLocal8Bit() + "/tenrod-pg-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            m_why = QStringLiteral("no temporary folder for the cluster");
            return false;
        }
        m_folder = QString::fromLocal8Bit(folder);
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(folder.constData(), pw->pw_uid, pw->pw_gid) != 0) {
                m_why = QStringLiteral("running as root, but there is no postgres user to run the server");
                QDir(m_folder).removeRecursively();
                return false;
            }
        }
        startKeeper();
        const QString data = m_folder + "/data";
        if (!run({m_bin + "/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                  "--locale=C.UTF-8", "--no-sync"}))
            return false;
        // One role signs in with a password, so that the password paths can be tried.
        QString hba;
        if (!run({"sh", "-c",
                  QStringLiteral("printf 'local all tenrod_password scram-sha-256\\nlocal all all "
                                 "trust\\n' > %1/pg_hba.conf")
                      .arg(data)},
                 &hba))
            return false;
        const QString options =
            QStringLiteral("-c listen_addresses='' -k %1 -p 5432 -c fsync=off -c full_page_writes=off "
                           "-c synchronous_commit=off")
                .arg(m_folder);
        return run({m_bin + "/pg_ctl", "-D", data, "-l", m_folder + "/server.log", "-w", "-o", options,
                    "start"});
    }

    // A process of its own session that waits for this one to end (its pipe closes,
    // even on a crash) and then stops the server and removes the folder.
    void startKeeper()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const QStringList stop = asOwner({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-m", "immediate",
                                          "stop"});
        const QByteArray script =
            QStringLiteral("cat >/dev/null; %1 >/dev/null 2>&1; rm -rf '%2'").arg(stop.join(' '), m_folder).toLocal8Bit();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::dup2(fds[0], 0);
            ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[0]);
        if (pid < 0) {
            ::close(fds[1]);
            return;
        }
        m_keeper = pid;
        m_keeperPipe = fds[1];
    }

    bool m_ready = false;
    QString m_why;
    QString m_bin;
    QString m_folder;
    pid_t m_keeper = -1;
    int m_keeperPipe = -1;
};

Cluster& cluster()
{
    static Cluster c;
    return c;
}

} // namespace

QString pgDatabaseUri(const QString& name, QString* why, const QString& user)
{
    Cluster& c = cluster();
    if (!c.ready()) {
        *why = c.why();
        return QString();
    }
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=5432").arg(user, name, c.socketFolder());
}

bool pgSuperuserSql(const QString& sql, QString* why)
{
    Cluster& c = cluster();
    if (!c.ready()) {
        *why = c.why();
        return false;
    }
    if (!c.run({c.bin() + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", c.socketFolder(), "-p",
                "5432", "-U", "postgres", "-d", "postgres", "-c", sql})) {
        *why = c.why();
        return false;
    }
    return true;
}

bool pgPasswordRole(const QString& password, QString* why)
{
    return pgSuperuserSql(
        QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                       "'tenrod_password') THEN CREATE ROLE tenrod_password LOGIN PASSWORD '%1'; "
                       "END IF; END$$")
            .arg(password),
        why);
}

} // namespace tenrod::test
