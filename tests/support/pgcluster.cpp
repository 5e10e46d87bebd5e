/*
 * Starts one PostgreSQL server per test process on first use, in a temporary or kept folder, and
 * lets tests reach databases on it by URI and run superuser SQL. The static cluster() builds a
 * PgCluster, whose constructor runs start(): find the server binaries, make the folder and hand it
 * over, spawn a keeper process, run initdb if needed, then pg_ctl start. Each command goes through
 * run(), which wraps it with runuser when this is root and keeps the failure text in m_why. The
 * free functions copy that text into why when a call fails. The server takes no TCP connections,
 * only its socket in the cluster folder on port 5432.
 */
#include "support/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tenrod::test {

namespace {

// The folder with initdb and pg_ctl: Debian keeps them out of PATH, per version.
QString serverBinaries()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as numbers so that version 9 comes before 16, which plain string order would reverse.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // Newest first: with 14 and 16 both complete, 16 is chosen.
    for (auto v = versions.crbegin(); v != versions.crend(); ++v) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin;
    }
    // Empty tells start() that PostgreSQL is missing.
    return QString();
}

// Hands folder to the postgres user when this is root.
bool giveToOwner(const QByteArray& folder)
{
    // Not root: the server runs as this user, who already owns the folder.
    if (::geteuid() != 0)
        return true;
    const passwd* pw = ::getpwnam("postgres");
    // As root, every server command runs as postgres through asOwner(), so the folder must belong
    // to that user.
    return pw && ::chown(folder.constData(), pw->pw_uid, pw->pw_gid) == 0;
}

} // namespace

PgCluster::PgCluster(const QString& keptFolder)
{
    m_ready = start(keptFolder);
}

PgCluster::~PgCluster()
{
    // Closing the pipe tells the keeper to stop the server (and remove a temporary folder).
    if (m_keeperPipe >= 0) {
        ::close(m_keeperPipe);
        // Waiting for the keeper means the server is stopped before this process ends.
        int status = 0;
        ::waitpid(m_keeper, &status, 0);
    }
}

QString PgCluster::uri(const QString& name, const QString& user) const
{
    // The host parameter is a folder, so the connection goes through the Unix socket there.
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=5432").arg(user, name, m_folder);
}

QStringList PgCluster::asOwner(const QStringList& command) const
{
    if (::geteuid() != 0)
        return command;
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--")} +
           command;
}

bool PgCluster::run(const QStringList& command, QString* output)
{
    const QStringList full = asOwner(command);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(full.first(), full.mid(1));
    // Two minutes at most; a timeout counts as a failure, like a nonzero exit.
    const bool finished = p.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = text;
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Names the program without the runuser prefix.
        m_why = QStringLiteral("%1 failed: %2").arg(command.first(), text.trimmed());
        return false;
    }
    return true;
}

bool PgCluster::superuserSql(const QString& sql, QString* output, const QString& database)
{
    if (!m_ready)
        return false;
    // -X skips the psqlrc file, -A and -t give bare rows, and ON_ERROR_STOP makes a failing
    // statement exit nonzero so that run() returns false.
    return run({m_bin + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", m_folder, "-p",
                "5432", "-U", "postgres", "-d", database, "-c", sql},
               output);
}

bool PgCluster::start(const QString& keptFolder)
{
    m_bin = serverBinaries();
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb; "
                               "scripts/setup installs the postgresql package)");
        return false;
    }
    // A kept folder outlives the process and its data is reused on the next run.
    const bool kept = !keptFolder.isEmpty();
    QByteArray folder;
    if (kept) {
        if (!QDir().mkpath(keptFolder)) {
            m_why = QStringLiteral("no folder %1 for the cluster").arg(keptFolder);
            return false;
        }
        folder = QDir(keptFolder).absolutePath().toLocal8Bit();
    } else {
        folder = QDir::tempPath().toLocal8Bit() + "/tenrod-pg-XXXXXX";
        // mkdtemp fills in the XXXXXX of folder in place.
        if (!::mkdtemp(folder.data())) {
            m_why = QStringLiteral("no temporary folder for the cluster");
            return false;
        }
    }
    m_folder = QString::fromLocal8Bit(folder);
    if (!giveToOwner(folder)) {
        m_why = QStringLiteral("running as root, but there is no postgres user to run the server");
        if (!kept)
            QDir(m_folder).removeRecursively();
        return false;
    }
    // Started before initdb, so a temporary folder is still removed when a later step fails.
    startKeeper(!kept);
    const QString data = m_folder + "/data";
    // A kept folder is made once; one whose initdb did not finish is made again.
    if (!QFile::exists(data + "/PG_VERSION") || !QFile::exists(data + "/pg_hba.conf")) {
        QDir(data).removeRecursively();
        if (!initialise(data))
            return false;
    }
    // -w waits until the server accepts connections.
    return run({m_bin + "/pg_ctl", "-D", data, "-l", m_folder + "/server.log", "-w", "-o",
                serverOptions(), "start"});
}

QString PgCluster::serverOptions() const
{
    // Durability is given up for speed; a test cluster does not need to survive a crash.
    return QStringLiteral(
               "-c listen_addresses='' -k %1 -p 5432 -c fsync=off -c full_page_writes=off "
               "-c synchronous_commit=off")
        .arg(m_folder);
}

bool PgCluster::restart()
{
    if (!m_ready)
        return false;
    // Fast mode ends open sessions rather than waiting for them.
    return run({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-l", m_folder + "/server.log", "-w",
                "-m", "fast", "-o", serverOptions(), "restart"});
}

bool PgCluster::initialise(const QString& data)
{
    // Every role is trusted on the socket, with postgres as the superuser.
    if (!run({m_bin + "/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
              "--locale=C.UTF-8", "--no-sync"}))
        return false;
    // One role signs in with a password, so that the password paths can be tried.
    return run({"sh", "-c",
                QStringLiteral("printf 'local all tenrod_password scram-sha-256\\nlocal all all "
                               "trust\\n' > %1/pg_hba.conf")
                    .arg(data)});
}

// A process of its own session that waits for this one to end (its pipe closes, even on
// a crash) and then stops the server and removes a temporary folder.
void PgCluster::startKeeper(bool removeFolder)
{
    int fds[2];
    // O_CLOEXEC keeps the write end out of later children, such as the server, which would hold
    // the pipe open and keep the keeper waiting.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // A temporary cluster is about to be deleted, so immediate is enough; a kept one stops fast to
    // leave its data consistent.
    const QStringList stop =
        asOwner({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-m", removeFolder ? "immediate" : "fast",
                 "stop"});
    // cat reads until every write end is closed, whether by the destructor or by this process
    // dying.
    QString script = QStringLiteral("cat >/dev/null; %1 >/dev/null 2>&1").arg(stop.join(' '));
    if (removeFolder)
        script += QStringLiteral("; rm -rf '%1'").arg(m_folder);
    const QByteArray command = script.toLocal8Bit();
    const pid_t pid = ::fork();
    // A session of its own keeps the keeper out of the signals sent to the test's process group.
    if (pid == 0) {
        ::setsid();
        ::dup2(fds[0], 0);
        ::execl("/bin/sh", "sh", "-c", command.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    // fork failed: no keeper, and m_keeperPipe is left unset.
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    m_keeper = pid;
    m_keeperPipe = fds[1];
}

namespace {

PgCluster& cluster()
{
    // One cluster for the whole process, built on first use and destroyed at exit.
    static PgCluster c;
    return c;
}

} // namespace

QString pgDatabaseUri(const QString& name, QString* why, const QString& user)
{
    PgCluster& c = cluster();
    // why must not be null here.
    if (!c.ready()) {
        *why = c.why();
        return QString();
    }
    return c.uri(name, user);
}

bool pgSuperuserSql(const QString& sql, QString* why)
{
    PgCluster& c = cluster();
    if (!c.superuserSql(sql)) {
        *why = c.why();
        return false;
    }
    return true;
}

bool pgSuperuserQuery(const QString& sql, QString* output, QString* why)
{
    PgCluster& c = cluster();
    if (!c.superuserSql(sql, output)) {
        *why = c.why();
        return false;
    }
    return true;
}

bool pgRestartCluster(QString* why)
{
    PgCluster& c = cluster();
    if (!c.restart()) {
        *why = c.why();
        return false;
    }
    return true;
}

bool pgPasswordRole(const QString& password, QString* why)
{
    // The role is created only when absent, so a later call keeps the first password.
    return pgSuperuserSql(
        QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                       "'tenrod_password') THEN CREATE ROLE tenrod_password LOGIN PASSWORD '%1'; "
                       "END IF; END$$")
            .arg(password),
        why);
}

} // namespace tenrod::test
