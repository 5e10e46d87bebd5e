// The upgrade as a scheduled run makes it (tenrod -D:FILE -S): killed at any moment, the
// next opening finishes it as an uninterrupted run does; and a second Tenrod process of
// the same user, opening another database meanwhile, never redirects it.
#include "app/dialogs.h"
#include "app/globals.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/olderfiles.h"
#include "clinical/upgrade.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/killedchild.h"
#include "support/queryrows.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <limits>
#include <unistd.h>

using namespace tenrod;
using test::OlderRelease;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString versionOf(const QString& path)
{
    auto db = dbEngine().openDatabase(path, false, true,
                                      connectText(ClinicalDataModule::DatabasePassword));
    const auto v = db->properties().find("Version Korvalden");
    return v ? v->value.toString() : QString();
}

QStringList contentsOf(const QString& path)
{
    auto db = dbEngine().openDatabase(path, false, true,
                                      connectText(ClinicalDataModule::DatabasePassword));
    return test::tableContents(*db);
}

class UpgradeProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = test::freshFolder("upgrade-process");
        home = test::freshFolder("upgrade-home");
    }

    QProcess* start(const QStringList& arguments)
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("TMPDIR", home);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p->setProcessEnvironment(env);
        p->start(test::builtProgram("tenrod"), arguments);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    int run(const QStringList& arguments)
    {
        std::unique_ptr<QProcess> p(start(arguments));
        EXPECT_TRUE(p->waitForFinished(300000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    QString dir, home;
};

} // namespace

TEST_F(UpgradeProcess, KilledAtAnyMomentTheNextOpeningFinishesIt)
{
    const QString original = dir + "/original.tenrod";
    test::writeOlderFile(
        data, original, {.release = OlderRelease::R131, .bulkPatients = 2000, .bulkVisits = 16000});
    const QByteArray originalBytes = bytesOf(original);
    const QString versionText = test::olderVersionText(OlderRelease::R131);

    // How long a run takes, at best: the moments fall inside it.
    const QString whole = dir + "/whole.tenrod";
    qint64 duration = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 2; ++i) {
        QFile::remove(whole);
        QFile::remove(
            clinical::UpgradeBackupPath(whole, test::olderVersionText(OlderRelease::R131)));
        ASSERT_TRUE(QFile::copy(original, whole));
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(run({"-D:" + whole, "-S"}), 0);
        duration = std::min(duration, clock.elapsed());
    }
    const QStringList expected = contentsOf(whole);
    ASSERT_GT(expected.size(), 18000);

    const bool dialogsShown = ShowUpgradeDialogs;
    ShowUpgradeDialogs = false;
    QRandomGenerator moments(20261214);
    int killed = 0;
    for (int round = 0; round < 30; ++round) {
        const QString name = QStringLiteral("round%1").arg(round);
        const QString path = dir + "/" + name + ".tenrod";
        const QString backup = clinical::UpgradeBackupPath(path, versionText);
        ASSERT_TRUE(QFile::copy(original, path));
        const int moment = int(moments.bounded(qint64(duration) + 1));
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 killed after %2 ms").arg(name).arg(moment)));
        std::unique_ptr<QProcess> p(start({"-D:" + path, "-S"}));
        if (!p->waitForFinished(moment)) {
            ::kill(pid_t(p->processId()), SIGKILL);
            p->waitForFinished();
            ++killed;
        }

        // The next opening: no question, no message, no step by hand.
        data.DAODatabase()->OpenPath(path);
        ASSERT_TRUE(data.DAODatabase()->Connected());
        data.DAODatabase()->setConnected(false);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        dialogs.clear();
        EXPECT_EQ(versionOf(path), "1711661");
        EXPECT_EQ(contentsOf(path), expected);
        EXPECT_EQ(bytesOf(backup), originalBytes);
        // Nothing else stays beside them: no copy, no journal.
        EXPECT_EQ(QDir(dir).entryList({name + "*"}, QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({QFileInfo(backup).fileName(), QFileInfo(path).fileName()}));
        QFile::remove(path);
        QFile::remove(backup);
    }
    ShowUpgradeDialogs = dialogsShown;
    // Whatever the machine's pace, a good part of the moments fall inside a run (a run
    // that ended first is checked all the same).
    EXPECT_GE(killed, 5);
}

TEST_F(UpgradeProcess, AnotherProcessOpeningAnotherDatabaseDoesNotRedirectIt)
{
    const QString older = dir + "/A.tenrod";
    test::writeOlderFile(data, older,
                         {.release = OlderRelease::R140, .bulkPatients = 1000, .bulkVisits = 8000});
    const QString other = dir + "/B.tenrod";
    ASSERT_EQ(run({"-D:" + other, "-N"}), 0);
    const QStringList otherRows = contentsOf(other);

    // B is opened again and again, in processes of the same user, while A is upgraded.
    std::unique_ptr<QProcess> upgrade(start({"-D:" + older, "-S"}));
    int opened = 0;
    while (upgrade->state() != QProcess::NotRunning || opened < 2) {
        EXPECT_EQ(run({"-D:" + other}), 0);
        ++opened;
        upgrade->waitForFinished(0);
    }
    EXPECT_EQ(upgrade->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(upgrade->exitCode(), 0) << upgrade->readAllStandardError().toStdString();
    EXPECT_EQ(versionOf(older), "1711661");
    EXPECT_TRUE(QFileInfo::exists(
        clinical::UpgradeBackupPath(older, test::olderVersionText(OlderRelease::R140))));
    EXPECT_EQ(versionOf(other), "v1.7.1.1661");
    EXPECT_EQ(contentsOf(other), otherRows);
}

// A disk that fills during the upgrade (here a limit on the size of the files the run may
// write) leaves the file at its path as it was, with nothing beside it; the next run,
// with room enough, upgrades it.
TEST_F(UpgradeProcess, AFullDiskLeavesTheFileAsItWas)
{
    const QString path = dir + "/site.tenrod";
    test::writeOlderFile(data, path,
                         {.release = OlderRelease::R150, .bulkPatients = 300, .bulkVisits = 2000});
    const QByteArray original = bytesOf(path);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    p.setProcessEnvironment(env);
    p.setChildProcessModifier(test::fullDiskAfter(original.size() / 2));
    p.start(test::builtProgram("tenrod"), {"-D:" + path, "-S"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(path) && err.contains("left as it was")) << err.toStdString();
    EXPECT_EQ(bytesOf(path), original);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"site.tenrod"});

    ASSERT_EQ(run({"-D:" + path, "-S"}), 0);
    EXPECT_EQ(versionOf(path), "1711661");
}
