// Folders, the settings file and its write-back, the per-user store.
#include "app/inifile.h"
#include "app/paths.h"
#include "app/userstore.h"
#include "app/versioninfo.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

using namespace tenrod;

// An unreadable file gives an empty string, so the contains() checks that use it fail rather than
// crash.
static QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

static void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A trailing "bin" is dropped only under a folder named exactly "build". Other paths, including
// "build" itself, come back unchanged.
TEST(Paths, RootFolderRule)
{
    EXPECT_EQ(rootFolderFor("/src/build/bin"), "/src/build");
    EXPECT_EQ(rootFolderFor("/opt/Tenrod"), "/opt/Tenrod");
    EXPECT_EQ(rootFolderFor("/src/Build/bin"), "/src/Build/bin"); // exact comparison
    EXPECT_EQ(rootFolderFor("/src/build"), "/src/build");
}

// The one version record gives the folder name "1.7.1661", the file version "1.7.1.1661" and the
// key path segment "v1.7.1".
TEST(Paths, VersionRecordAndFolders)
{
    EXPECT_EQ(applicationVersionNumber(), 1711661);
    EXPECT_EQ(versionFolderName(), "1.7.1661");
    const QString expected =
        QDir::cleanPath(test::homeFolder() + "/.local/share/Korvalden/Tenrod/v1.7.1661");
    EXPECT_EQ(QDir::cleanPath(ApplicationDataFolder()), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(QFileInfo(SettingsFile()).fileName(), "settings.ini");
    EXPECT_EQ(applicationKeyPath(), "\\Software\\Korvalden\\Tenrod\\v1.7.1\\");

    // A default-constructed info reads the application's own record. A plain text file has no
    // record, so its fields are empty and AnyFile is set.
    const ApplicationVersionInfo info;
    EXPECT_EQ(info.CompanyName, "Korvalden");
    EXPECT_EQ(info.FileVersion, "1.7.1.1661");
    const QString plain = test::freshFolder() + "/plain.txt";
    writeAll(plain, "x");
    const ApplicationVersionInfo other(plain);
    EXPECT_TRUE(other.ProductName.isEmpty());
    EXPECT_TRUE(other.AnyFile);
}

// With no setting, the folder defaults to Documents/Korvalden/Tenrod/v1.7.1661 and is created, and
// its path is written under [General] WorkingDir. A value written later is returned instead, and
// that folder is created as well.
TEST(Paths, WorkingFolderDefaultIsWrittenBack)
{
    const QString folder = WorkingFolder();
    EXPECT_EQ(QDir::cleanPath(folder),
              QDir::cleanPath(test::homeFolder() + "/Documents/Korvalden/Tenrod/v1.7.1661"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(readAll(SettingsFile()).contains("[General]\nWorkingDir=" + folder));

    writeSetting("General", "WorkingDir", test::homeFolder() + "/elsewhere");
    EXPECT_EQ(WorkingFolder(), test::homeFolder() + "/elsewhere");
    EXPECT_TRUE(QFileInfo(test::homeFolder() + "/elsewhere").isDir());
}

// Each read of an absent key writes its default back, after the section's existing keys or in a
// new section. The comment and unknown keys survive. The stored Span=0 reads as false even though
// the default given is true.
TEST(Settings, ReadsWriteBackAndKeepOtherContent)
{
    writeAll(SettingsFile(), "; kept comment\n[Backup]\nSpan=0\nCustom Key=abc\n");
    EXPECT_EQ(readSettingInt("Database", "Compact Limit", 50), 50);
    EXPECT_FALSE(readSettingBool("Backup", "Span", true));
    EXPECT_EQ(readSettingInt("Backup", "Span Size", 500), 500);
    EXPECT_EQ(readSetting("Patient", "Description Free Variable 01", "1"), "1");
    const QString text = readAll(SettingsFile());
    EXPECT_TRUE(text.contains("; kept comment"));
    EXPECT_TRUE(text.contains("[Backup]\nSpan=0\nCustom Key=abc\nSpan Size=500\n"));
    EXPECT_TRUE(text.contains("[Database]\nCompact Limit=50\n"));
    EXPECT_TRUE(text.contains("[Patient]\nDescription Free Variable 01=1\n"));
}

// The length 38 is passed explicitly because the bytes contain a NUL, which would otherwise end
// the data early. The unclosed section header and the non-numeric value both lead to the default
// 50, which is then written back.
TEST(Settings, MalformedOrUnreadableFileFallsBackToDefaults)
{
    writeAll(SettingsFile(),
             QByteArray("\x00\xff\xfe garbage\n[Database\nCompact Limit=abc\n=x\n", 38));
    EXPECT_EQ(readSettingInt("Database", "Compact Limit", 50), 50);
    // The second read asks with default 7 yet gets 50, which shows that the value stored by the
    // first read is used.
    EXPECT_EQ(readSettingInt("Database", "Compact Limit", 7), 50); // the default was written back

    // A folder where the file should be: reads give defaults, nothing crashes.
    QFile::remove(SettingsFile());
    // mkpath makes a directory at the settings file's own path, so the file cannot be opened at
    // all.
    QDir().mkpath(SettingsFile());
    EXPECT_EQ(readSettingInt("Database", "Compact Limit", 50), 50);
    QDir(SettingsFile()).removeRecursively();
}

// Absent keys give the default passed in. Written values read back unchanged, including the
// newline and the space in the MRU list. Deleting a value brings back the default.
TEST(UserStore, TypedValuesAndDefaults)
{
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 1).toInt(), 1);
    EXPECT_EQ(ReadAppSetting("MRU", QString()).toString(), "");
    ASSERT_TRUE(WriteAppSetting("ActiveLanguage", 2));
    const QString mru = "/data/a.tenrod\n/data/b c.tenrod";
    ASSERT_TRUE(WriteAppSetting("MRU", mru));
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 1).toInt(), 2);
    EXPECT_EQ(ReadAppSetting("MRU", QString()).toString(), mru);
    // A value of the wrong type reads as the default.
    WriteAppSetting("Weird", "not a number");
    EXPECT_EQ(ReadAppSetting("Weird", 5).toInt(), 5);
    DeleteRegistryValue(applicationKeyPath(), "ActiveLanguage");
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 1).toInt(), 1);
}

// Only the permission bits are kept; 07777 masks off the file type. A failed stat gives 0, which
// matches none of the modes expected below.
static mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Under umask 000, the settings file and the per-user store are still their owner's
// alone, and so are the folders Tenrod makes for them, when new and when an earlier
// write left them open; the XDG folders above keep their own modes.
TEST(OwnFiles, SettingsAndStoreAreTheOwnersAloneWhateverTheUmask)
{
    // The umask is cleared so that new files get exactly the modes the code asks for. The
    // destructor restores the old mask even when an ASSERT leaves the test early.
    struct Umask
    {
        mode_t previous = ::umask(0);
        ~Umask() { ::umask(previous); }
    } umask;
    struct Case
    {
        const char* name;
        QString base;
        QStringList folders; // inside base, the first one Tenrod's
        QString file;
        std::function<bool()> write;
        bool removes = false; // the write removes a value, first written without a check
    };
    const QString data = test::homeFolder() + "/.local/share";
    const QString config = test::homeFolder() + "/.config";
    const Case cases[] = {
        {"settings",
         data,
         {"Korvalden", "Korvalden/Tenrod", "Korvalden/Tenrod/v1.7.1661"},
         "Korvalden/Tenrod/v1.7.1661/settings.ini",
         [] {
             writeSetting("General", "Probe", "1");
             return readSetting("General", "Probe", "0") == "1";
         }},
        {"store",
         config,
         {"Korvalden", "Korvalden/Tenrod"},
         "Korvalden/Tenrod/registry.ini",
         [] { return WriteAppSetting("Probe", 1); }},
        {"store, a value removed",
         config,
         {"Korvalden", "Korvalden/Tenrod"},
         "Korvalden/Tenrod/registry.ini",
         [] {
             DeleteRegistryValue(applicationKeyPath(), "Probe");
             return ReadAppSetting("Probe", 0).toInt() == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent folder is set to 0750 (owner rwx, group r-x) so the last check can show that
        // its mode is left alone.
        ASSERT_TRUE(QFile::setPermissions(
            c.base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        const mode_t baseMode = modeOf(c.base);
        // Removing Tenrod's top folder makes the first pass create every folder and the file anew.
        QDir(c.base + "/" + c.folders.first()).removeRecursively();
        // The first pass checks files just created. The second first widens the file to 0666 and
        // the folders to 0777, and after the write each must again be 0600 and 0700.
        for (const bool opened : {false, true}) {
            SCOPED_TRACE(opened ? "left open by an earlier write" : "made new");
            if (c.removes) {
                // Writing Probe first gives the removal something to delete, and makes sure the
                // store file exists before the chmod of the second pass.
                ASSERT_TRUE(WriteAppSetting("Probe", 1));
            }
            if (opened) {
                ASSERT_EQ(::chmod(QFile::encodeName(c.base + "/" + c.file).constData(), 0666), 0);
                for (const QString& folder : c.folders)
                    ASSERT_EQ(::chmod(QFile::encodeName(c.base + "/" + folder).constData(), 0777),
                              0);
            }
            ASSERT_TRUE(c.write());
            EXPECT_EQ(modeOf(c.base + "/" + c.file), mode_t(0600));
            for (const QString& folder : c.folders)
                EXPECT_EQ(modeOf(c.base + "/" + folder), mode_t(0700)) << folder.toStdString();
            EXPECT_EQ(modeOf(c.base), baseMode);
        }
    }
}
