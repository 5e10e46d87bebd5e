// Start-up: language switches, the settings file of a first start.
#include "app/paths.h"
#include "app/userstore.h"
#include "clinical/clinicaldatamodule.h"
#include "language/languagemodule.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tenrod;

namespace {
// Constructs both modules before applying the switches, then reads the language the dispatcher
// reports.
Language startAndReadLanguage(const QStringList& args)
{
    LanguageModule root;
    ClinicalDataModule data;
    applyStartupSwitches(args);
    return root.LangDispatcher()->ActiveLanguage();
}
} // namespace

TEST(Startup, LanguageSwitchesAreStoredForTheNextStart)
{
    EXPECT_EQ(startAndReadLanguage({"-FR"}), Language::French);
    // The French switch is also written as ActiveLanguage 2; the 1 passed here is only the value
    // used when the setting is absent.
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 1).toInt(), 2);
    // With no switch, the stored 2 brings French back.
    EXPECT_EQ(startAndReadLanguage({}), Language::French);
    EXPECT_EQ(startAndReadLanguage({"-FR", "-US"}), Language::English);
    EXPECT_EQ(startAndReadLanguage({"/us", "/fr"}),
              Language::English); // English wins whatever the order
    // An unknown switch changes nothing, so the English stored by the calls above remains.
    EXPECT_EQ(startAndReadLanguage({"-Nothing"}), Language::English);
}

TEST(Startup, FirstStartWritesCompactLimit)
{
    // With the settings file gone, the modules below see a first start.
    QFile::remove(SettingsFile());
    LanguageModule root;
    ClinicalDataModule data;
    EXPECT_EQ(data.CompactLimit, 50);
    QFile f(SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds exactly this one section with the default limit of 50 and nothing else.
    EXPECT_EQ(f.readAll(), "[Database]\nCompact Limit=50\n");
}
