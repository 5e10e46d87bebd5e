// Several clerks entering visits at once on one server database: every visit and drug
// line arrives once, none is lost, and a deadlock or a conflict the server reports is
// retried rather than left to the clerk. The throughput against one clerk alone is
// reported, not asserted.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "database/server/pgconnection.h"
#include "language/languagemodule.h"
#include "support/killedchild.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tenrod;

namespace {

constexpr int kVisits = 200;

// One clerk's work in a process of its own, as on a workstation: a visit and its two
// drug lines in one transaction, again when the server asks for it. Returns the exit
// status: 0 when every visit was saved.
int clerk(const QString& uri, qint64 patient, const QList<qint64>& drugs)
{
    try {
        auto db = dbEngine().openDatabase(uri);
        for (int i = 0; i < kVisits; ++i) {
            for (int attempt = 0;; ++attempt) {
                try {
                    db->transaction([&] {
                        db->execute("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, "
                                    "FddVisit) VALUES (:p, 0, :d)",
                                    {{"p", patient},
                                     {"d", calendarDateTime(QDate(2020, 1, 1).addDays(i),
                                                            QTime(6, 0))}});
                        const qint64 visit = db->lastInsertId();
                        for (qint64 drug : drugs)
                            db->execute("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, "
                                        "FdxReferenceDrug, FdnPrescription) VALUES (:v, :d, 0)",
                                        {{"v", visit}, {"d", drug}});
                    });
                    break;
                } catch (const EngineError& e) {
                    if (e.code() != dao::errWriteConflict || attempt >= 5)
                        throw;
                }
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "clerk of patient %lld: %s\n", static_cast<long long>(patient),
                     e.what());
        return 1;
    }
}

// Runs one clerk per patient at once, each in a child process; the seconds they took.
// A clerk still running after two minutes is stopped and fails the test.
double runClerks(const QString& uri, const QList<qint64>& patients, const QList<qint64>& drugs)
{
    QElapsedTimer timer;
    timer.start();
    QList<pid_t> children;
    for (qint64 patient : patients) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(clerk(uri, patient, drugs)); // no exit handlers: they are the parent's
        EXPECT_GT(pid, 0);
        children.append(pid);
    }
    int failed = 0;
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (timer.elapsed() > 120000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "a clerk was still waiting after two minutes";
                break;
            }
            ::usleep(20000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    EXPECT_EQ(failed, 0);
    return timer.elapsed() / 1000.0;
}

qint64 number(EngineDatabase& db, const QString& sql, const EngineParams& params = {})
{
    EngineStatement st = db.prepare(sql);
    for (const auto& [name, v] : params)
        st.bind(name, v);
    return st.next() ? st.value(0).toLongLong() : -1;
}

} // namespace

TEST(ServerLoad, EightClerksEnterVisitsAtOnceWithoutLossOrDuplicate)
{
    QString why;
    const QString uri = test::pgDatabaseUri(QStringLiteral("load"), &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString file = test::freshFolder() + "/load.tenrod";
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(file));
    data.DAODatabase()->Close();
    auto db = dbEngine().createServerDatabase(uri, file,
                                              connectText(ClinicalDataModule::DatabasePassword));
    QList<qint64> patients;
    for (int i = 0; i <= 8; ++i) {
        db->execute("INSERT INTO TbPatient (FdsId) VALUES (:id)",
                    {{"id", QStringLiteral("LOAD-%1").arg(i)}});
        patients.append(db->lastInsertId());
    }
    const QList<qint64> drugs = {
        number(*db, "SELECT FdxReference FROM TbReference WHERE FdsGroup = 'KDRG' AND FdnValue = 90"),
        number(*db,
               "SELECT FdxReference FROM TbReference WHERE FdsGroup = 'KDRG' AND FdnValue = 130")};
    ASSERT_GT(drugs[0], 0);
    ASSERT_GT(drugs[1], 0);

    const double alone = runClerks(uri, patients.mid(0, 1), drugs);
    const double together = runClerks(uri, patients.mid(1), drugs);
    // Visits per second of eight clerks at once against one clerk alone.
    const double ratio = (8 * kVisits / together) / (kVisits / alone);
    std::printf("one clerk: %.2f s for %d visits; eight clerks: %.2f s for %d visits; "
                "throughput ratio %.2f\n",
                alone, kVisits, together, 8 * kVisits, ratio);
    ::testing::Test::RecordProperty("throughput_ratio", QString::number(ratio, 'f', 2).toStdString());

    EXPECT_EQ(number(*db, "SELECT Count(*) FROM TbFollowUp"), 9 * kVisits);
    EXPECT_EQ(number(*db, "SELECT Count(*) FROM TbFollowUpDrug"), 9 * kVisits * 2);
    for (qint64 patient : patients) {
        SCOPED_TRACE(patient);
        // Each clerk's days once each, each visit with its own two lines.
        EXPECT_EQ(number(*db,
                         "SELECT Count(*) FROM (SELECT DISTINCT FddVisit FROM TbFollowUp WHERE "
                         "FdxReferencePatient = :p) AS d",
                         {{"p", patient}}),
                  kVisits);
        EXPECT_EQ(number(*db,
                         "SELECT Count(*) FROM TbFollowUpDrug AS l INNER JOIN TbFollowUp AS v ON "
                         "v.FdxReference = l.FdxReferenceFollowUp WHERE v.FdxReferencePatient = :p",
                         {{"p", patient}}),
                  2 * kVisits);
    }
    EXPECT_EQ(number(*db,
                     "SELECT Count(*) FROM (SELECT FdxReferenceFollowUp, FdxReferenceDrug FROM "
                     "TbFollowUpDrug GROUP BY FdxReferenceFollowUp, FdxReferenceDrug HAVING "
                     "Count(*) > 1) AS twice"),
              0);
}

// A copy of a file into a new server database killed at any moment leaves that database
// as it found it, without a table, and the next copy goes through.
TEST(ServerCopyProcess, KilledAtAnyMomentLeavesNothingAndTheNextCopyWorks)
{
    QString why;
    const QString measured = test::pgDatabaseUri(QStringLiteral("killedcopytimed"), &why);
    if (measured.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString file = test::freshFolder() + "/cohort.tenrod";
    ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(file));
    data.DAODatabase()->Close();
    {
        auto db = dbEngine().openDatabase(file, false, false,
                                          connectText(ClinicalDataModule::DatabasePassword));
        db->transaction([&] {
            for (int i = 0; i < 3000; ++i)
                db->execute("INSERT INTO TbPatient (FdsId) VALUES (:id)",
                            {{"id", QStringLiteral("KILL-%1").arg(i)}});
        });
    }
    const auto copy = [&](const QString& uri) {
        dbEngine().createServerDatabase(uri, file,
                                        connectText(ClinicalDataModule::DatabasePassword));
    };
    QElapsedTimer timer;
    timer.start();
    copy(measured);
    const qint64 whole = timer.elapsed();

    auto watcher = PgConnection::open(test::pgDatabaseUri(QStringLiteral("postgres"), &why));
    const auto tenrodSessions = [&](const QString& name) {
        return watcher
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND "
                   "application_name = 'Tenrod'",
                   {name})
            .rows[0][0]
            .toInt();
    };
    // Tables left in the database: none, or the whole copy when the kill came after it.
    const auto tablesLeft = [&](const QString& uri) -> qint64 {
        std::unique_ptr<PgConnection> c;
        try {
            c = PgConnection::open(uri);
        } catch (const EngineError&) {
            return 0; // killed before the database was made
        }
        return c
            ->exec("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                   "current_schema()")
            .rows[0][0]
            .toLongLong();
    };
    QStringList emptied;
    int round = 0;
    for (const double at : {0.2, 0.4, 0.6, 0.8}) {
        SCOPED_TRACE(at);
        const QString name = QStringLiteral("killedcopy%1").arg(++round);
        const QString uri = test::pgDatabaseUri(name, &why);
        {
            test::KilledChild child([&] {
                copy(uri);
                ::pause();
            });
            QThread::msleep(static_cast<unsigned long>(whole * at));
        }
        // The server drops the transaction when it sees the client gone.
        for (int i = 0; i < 500 && tenrodSessions(name) > 0; ++i)
            QThread::msleep(20);
        if (tablesLeft(uri) == 0) {
            emptied.append(uri);
            continue;
        }
        auto db = dbEngine().openDatabase(uri);
        EXPECT_EQ(number(*db, "SELECT Count(*) FROM TbPatient"), 3000) << "a copy left half done";
    }
    ASSERT_GE(emptied.size(), 2) << "the copy ended before it could be killed";
    copy(emptied.last());
    auto db = dbEngine().openDatabase(emptied.last());
    EXPECT_EQ(number(*db, "SELECT Count(*) FROM TbPatient"), 3000);
}
