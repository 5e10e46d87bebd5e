// The user guide and the technical guide as the build leaves them beside the
// executable: the guide of the interface language (English when there is none),
// opened by "Help Topics" and F1, both languages covering the same sections in the
// words the screens use, and the technical guide rendered as a PDF.
#include "clinical_ui/clinicalmainwindow.h"

#include "app/dialogs.h"
#include "app/paths.h"
#include "data/filtertemplates.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "reports/indicators.h"
#include "support/testenv.h"
#include "ui/qtdialogservice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QRegularExpression>
#include <QSet>

using namespace tenrod;

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList anchors(const QString& html)
{
    QStringList out;
    static const QRegularExpression id(QStringLiteral("<h2 id=\"([a-z]+)\""));
    for (const auto& m : id.globalMatch(html))
        out << m.captured(1);
    return out;
}

} // namespace

TEST(HelpFiles, TheGuideOfTheInterfaceLanguageElseTheEnglishOne)
{
    const QString bin = ApplicationFolder();
    EXPECT_EQ(helpFile(bin, Language::English), bin + "/Help/en/Tenrod.html");
    EXPECT_EQ(helpFile(bin, Language::French), bin + "/Help/fr/Tenrod.html");

    // An installation without the French guide shows the English one.
    const QString bare = test::freshFolder();
    ASSERT_TRUE(QDir(bare).mkpath("Help/en"));
    EXPECT_EQ(helpFile(bare, Language::French), bare + "/Help/en/Tenrod.html");
    ASSERT_TRUE(QDir(bare).mkpath("Help/fr"));
    QFile french(bare + "/Help/fr/Tenrod.html");
    ASSERT_TRUE(french.open(QIODevice::WriteOnly));
    french.close();
    EXPECT_EQ(helpFile(bare, Language::French), bare + "/Help/fr/Tenrod.html");
}

TEST(HelpFiles, BothGuidesAreBuiltWithTheSameSections)
{
    const QString english = readAll(helpFile(ApplicationFolder(), Language::English));
    const QString french = readAll(helpFile(ApplicationFolder(), Language::French));
    ASSERT_FALSE(english.isEmpty());
    ASSERT_FALSE(french.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(ApplicationFolder() + "/Help/help.css"));
    EXPECT_TRUE(english.contains("<html lang=\"en\">"));
    EXPECT_TRUE(french.contains("<html lang=\"fr\">"));

    // What the guide must explain, in both languages.
    const QStringList sections = {"window",   "pages",      "records",    "patient", "visit",
                                  "tb",       "pmtct",      "lists",      "filter",  "export",
                                  "database", "statistics", "indicators", "quality", "keys"};
    EXPECT_EQ(anchors(english), sections);
    EXPECT_EQ(anchors(french), sections);
    for (const QString& a : sections) {
        EXPECT_TRUE(english.contains("href=\"#" + a + "\"")) << qPrintable(a);
        EXPECT_TRUE(french.contains("href=\"#" + a + "\"")) << qPrintable(a);
    }
    EXPECT_TRUE(english.contains("Weeks start on Monday."));
    EXPECT_TRUE(french.contains("Les semaines commencent le lundi."));
    // Every programme indicator is defined in both guides.
    for (const reports::IndicatorDefinition& d : reports::indicatorDefinitions()) {
        EXPECT_TRUE(english.contains("<code>" + d.id + "</code>")) << qPrintable(d.id);
        EXPECT_TRUE(french.contains("<code>" + d.id + "</code>")) << qPrintable(d.id);
    }
}

TEST(HelpFiles, HelpTopicsAndF1OpenTheGuideInTheInterfaceLanguage)
{
    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
    std::unique_ptr<ClinicalMainWindow> window(Form::create<ClinicalMainWindow>());
    EXPECT_EQ(window->ActHelpContents->shortcut(), QKeySequence(Qt::Key_F1));

    dialogs.clear();
    window->ActHelpContents->trigger();
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    window->ActHelpContents->trigger();
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(dialogs.openedDocuments, (QStringList{ApplicationFolder() + "/Help/en/Tenrod.html",
                                                    ApplicationFolder() + "/Help/fr/Tenrod.html"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(HelpFiles, TheTechnicalGuideIsAPdfInDocument)
{
    const QString pdf = ClinicalMainWindow::technicalGuideFile();
    EXPECT_EQ(QDir::fromNativeSeparators(pdf),
              ApplicationFolder() + "/Document/Technical Guide.pdf");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(pdf);
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    // Several pages of text, not an empty document.
    EXPECT_GT(bytes.size(), 20000);
    EXPECT_GE(bytes.count("/Type /Page\n"), 3);
    EXPECT_FALSE(QFileInfo::exists(pdf + ".part"));
}

// The guide names the conditions of the filter box and the keys as the screens show
// them in its language: the French guide once described « égal à » and "Maj+F4" while
// the screens showed "equals" and "Shift+F4".
TEST(HelpFiles, TheGuideNamesConditionsAndKeysAsTheScreensShowThem)
{
    LanguageModule translateRoot;
    for (Language language : {Language::English, Language::French}) {
        SCOPED_TRACE(static_cast<int>(language));
        translateRoot.LangDispatcher()->setActiveLanguage(language);
        QSet<QString> shown{filter::boxText(QStringLiteral("SAnd"), QString()),
                            filter::boxText(QStringLiteral("SOr"), QString())};
        for (const FilterTemplate& t : filter::allTemplates())
            shown.insert(t.PlainCaption());

        const QString guide = readAll(helpFile(ApplicationFolder(), language));
        const qsizetype from = guide.indexOf(QStringLiteral("<h2 id=\"filter\""));
        const QString section =
            guide.mid(from, guide.indexOf(QStringLiteral("<h2"), from + 1) - from);
        static const QRegularExpression named(QStringLiteral("<em>([^<]+)</em>"));
        int count = 0;
        for (const auto& m : named.globalMatch(section)) {
            const QString condition = m.captured(1).simplified();
            EXPECT_TRUE(shown.contains(condition)) << qPrintable(condition);
            ++count;
        }
        EXPECT_GE(count, 10);

        if (language == Language::French && !translateRoot.qtTextsTranslated())
            continue; // Qt's catalogue is not installed: its key names stay English
        for (const char* keys : {"Shift+F4", "Shift+F9", "Ctrl+Del"}) {
            const QString text =
                QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
            EXPECT_TRUE(guide.contains(text)) << qPrintable(text);
        }
    }
}
