// The interface language's notation and Qt's own texts: typed numbers are read the way
// the language writes them (a French "1.500" is refused rather than guessed), the
// default locale and Qt's catalogue follow every switch, and a missing catalogue
// leaves Qt's texts in English without a word.
#include "app/messages.h"
#include "language/interfacelocale.h"
#include "language/languagemodule.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <optional>

using namespace tenrod;

TEST(InterfaceNumbers, TypedNumbersAreReadInTheInterfaceLanguage)
{
    struct Case
    {
        Language language;
        const char* typed;
        std::optional<double> read;
    };
    const Case cases[] = {
        {Language::English, "107.3", 107.3},
        {Language::English, " -0.25 ", -0.25},
        {Language::English, "1,500", 1500}, // a thousands separator, as before
        {Language::English, "107,3", std::nullopt},
        {Language::English, "", std::nullopt},
        {Language::English, "abc", std::nullopt},
        {Language::French, "107,3", 107.3},
        {Language::French, "1,5", 1.5},
        {Language::French, "1,500", 1.5},   // the decimal comma
        {Language::French, "1 500", 1500},  // a space groups thousands
        {Language::French, "107.3", 107.3}, // a keyboard's point, kindly
        {Language::French, "1.5", 1.5},     // never 15
        {Language::French, "0.500", 0.5},   // no thousands start with 0
        {Language::French, "1234.500", 1234.5},
        {Language::French, "1.500", std::nullopt},      // 1500 or 1.5: refused
        {Language::French, "12.000.000", std::nullopt}, // thousands
        {Language::French, "1,5.2", std::nullopt},
        {Language::French, "1.5e400", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language == Language::French ? "fr " : "en ") + c.typed);
        EXPECT_EQ(parseInterfaceNumber(QString::fromUtf8(c.typed), c.language), c.read);
    }
}

TEST(InterfaceNumbers, TheDefaultLocaleFollowsTheLanguageAndIsRestored)
{
    // Captures the default locale before any LanguageModule exists, so that the check after the
    // inner block shows the module's destruction puts that locale back.
    const QLocale before;
    {
        // The module lives only inside this block, so its destructor runs before the final
        // comparison with the saved locale.
        LanguageModule root;
        root.LangDispatcher()->setActiveLanguage(Language::French);
        EXPECT_EQ(QLocale().decimalPoint(), ",");
        // With 'g' and 15 digits, 107.3 keeps its one decimal, and 1234567 must come out without a
        // group separator. The French default locale therefore has to omit thousands grouping when
        // writing numbers.
        EXPECT_EQ(QLocale().toString(107.3, 'g', 15), "107,3");
        EXPECT_EQ(QLocale().toString(1234567.0, 'g', 15), "1234567");
        // The same day-first short date appears again after switching to English, so the English
        // interface locale also writes 5 March as 05/03/2024 rather than with the month first.
        EXPECT_EQ(QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat), "05/03/2024");
        // Without a language argument, parseInterfaceNumber reads the text in the active language:
        // "107,3" is a number in French and is refused after the switch to English below.
        EXPECT_EQ(parseInterfaceNumber("107,3"), 107.3);

        root.LangDispatcher()->setActiveLanguage(Language::English);
        EXPECT_EQ(QLocale().toString(107.3, 'g', 15), "107.3");
        EXPECT_EQ(QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat), "05/03/2024");
        EXPECT_EQ(parseInterfaceNumber("107,3"), std::nullopt);
    }
    EXPECT_EQ(QLocale(), before);
}

TEST(QtTexts, QtsOwnTextsFollowTheInterfaceLanguage)
{
    // The test is skipped, with the helper's reason, when Qt's French catalogue cannot be found;
    // the French expectations that follow depend on it.
    if (const QString why = test::missingQtFrenchCatalogue(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    LanguageModule root;
    root.LangDispatcher()->setActiveLanguage(Language::French);
    // qtTextsTranslated reports whether Qt's own catalogue is in effect: true in French, false
    // after switching to English.
    EXPECT_TRUE(root.qtTextsTranslated());
    EXPECT_EQ(QCoreApplication::translate("QShortcut", "Shift"), "Maj");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), "&Non");

    root.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_FALSE(root.qtTextsTranslated());
    EXPECT_EQ(QCoreApplication::translate("QShortcut", "Shift"), "Shift");

    // Switching to French a second time must bring Qt's French texts back, so a switch that
    // removed the catalogue has not left it unusable.
    root.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(QCoreApplication::translate("QShortcut", "Shift"), "Maj");
}

TEST(QtTexts, WithoutQtsCatalogueTheInterfaceIsFrenchAndQtStaysEnglish)
{
    // The module is given an empty new folder, where, as these expectations show, Qt's catalogue
    // is not found; the application's own French messages and the French locale still apply.
    LanguageModule root(test::freshFolder());
    root.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_FALSE(root.qtTextsTranslated());
    EXPECT_EQ(QCoreApplication::translate("QShortcut", "Shift"), "Shift");
    EXPECT_EQ(SCancelPost, "L'enregistrement ne peut pas être sauvegardé.");
    EXPECT_EQ(QLocale().decimalPoint(), ",");
    // A missing Qt catalogue must not be recorded as a load warning.
    EXPECT_TRUE(root.loadWarnings().isEmpty());
}
