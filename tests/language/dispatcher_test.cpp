// Language dispatcher: hook order, stored language, external translation file.
#include "app/messages.h"
#include "app/userstore.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tenrod;

TEST(Dispatcher, HooksRunInAttachOrderAfterTheTextsAreApplied)
{
    LanguageModule root;
    TranslationStore::instance().set("FormA.Caption", {"Patient", "Patient (fr)"});
    QStringList order;
    QString caption;
    // Translators attach in construction order, and their hooks run in that order on each language
    // change.
    Translator module("Module", root.LangDispatcher(), [&] { order << "module"; });
    Translator formA("FormA", root.LangDispatcher(), [&] { order << "formA:" + caption; });
    Translator formB("FormB", root.LangDispatcher(), [&] { order << "formB"; });
    // bind applies the current text at once, so caption is already English before any switch.
    formA.bind("Caption", [&](const QString& t) { caption = t; });
    EXPECT_EQ(caption, "Patient");

    // formA's hook sees the French caption. Bound texts are therefore set before any hook runs.
    root.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(order, (QStringList{"module", "formA:Patient (fr)", "formB"}));
    // French is stored as 2; the 1 passed here is only the default used when nothing is stored.
    EXPECT_EQ(ReadAppSetting("ActiveLanguage", 1).toInt(), 2);
    EXPECT_EQ(root.LangDispatcher()->components().first(), root.Language());
    // A name with no entry comes back as the name itself.
    EXPECT_EQ(formA.text("Unknown"), "Unknown");
}

TEST(Dispatcher, SavedLanguageIsRestoredAndMissingValueMeansEnglish)
{
    // A stored 2 is read when the module is built, and SCancelPost follows whichever language is
    // active.
    WriteAppSetting("ActiveLanguage", 2);
    {
        LanguageModule root;
        EXPECT_EQ(root.LangDispatcher()->ActiveLanguage(), Language::French);
        EXPECT_EQ(SCancelPost, "L'enregistrement ne peut pas être sauvegardé.");
        root.LangDispatcher()->setActiveLanguage(Language::English);
        EXPECT_EQ(SCancelPost, "The record will not be updated.");
    }
    // With the stored value deleted, a new root falls back to English.
    DeleteRegistryValue(applicationKeyPath(), "ActiveLanguage");
    LanguageModule root;
    EXPECT_EQ(root.LangDispatcher()->ActiveLanguage(), Language::English);
}

TEST(TranslationStore, ExternalFileOverridesAndBadLinesAreSkipped)
{
    const QString sib = test::freshFolder() + "/Tenrod.sib";
    QFile f(sib);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Lines are name, English and French separated by tabs, and "#" starts a comment. In the file,
    // "\n", "\t" and "\\" are decoded to a newline, a tab and a backslash.
    f.write("# site texts\nSCancelPost\tNot saved.\tPas sauvé.\nbroken line without tabs\n"
            "SMulti\tone\\ntwo\tun\\tdeux\\\\\n");
    f.close();
    auto& store = TranslationStore::instance();
    store.load(sib);
    EXPECT_EQ(store.text("SCancelPost", Language::English), "Not saved.");
    EXPECT_EQ(store.text("SCancelPost", Language::French), "Pas sauvé.");
    EXPECT_EQ(store.text("SMulti", Language::English), "one\ntwo");
    EXPECT_EQ(store.text("SMulti", Language::French), "un\tdeux\\");
    // Only the line without tabs is warned about; the comment line is not.
    EXPECT_EQ(store.warnings().size(), 1);
    // Built-in entries the file does not name are still there.
    EXPECT_FALSE(store.text("SConfirmDelete", Language::English).isEmpty());

    // A binary file is ignored as a whole, with a warning.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The explicit length keeps the leading zero bytes, which a plain C string would end at.
    f.write(QByteArray("\x00\x01\x02SCancelPost\tx\ty\n", 17));
    f.close();
    store.load(sib);
    // The earlier override is gone too, so each load starts again from the built-in texts.
    EXPECT_EQ(store.text("SCancelPost", Language::English), "The record will not be updated.");
    EXPECT_EQ(store.warnings().size(), 1);
    // The store is shared by the whole process, so the built-in texts are restored for later
    // tests.
    store.load();
}

// A file above the limit is refused from its size, before it is read: the built-in texts
// stay, and the warning names the file, its size and the limit.
TEST(TranslationStore, ExternalFileAboveTheLimitIsRefused)
{
    // The trailing "#" turns the blanks written after it into a comment line.
    const QByteArray line = "SCancelPost\tNot saved.\tPas sauvé.\n#";
    constexpr qint64 limit = TranslationStore::kMaxExternalFileSize;
    struct Case
    {
        qint64 size;
        bool taken;
    };
    const Case cases[] = {
        {limit, true},
        {limit + 1, false},
        {qint64(1) << 30, false}, // mostly a hole: reading it whole would take a gigabyte
    };
    const QString sib = test::freshFolder() + "/Tenrod.sib";
    auto& store = TranslationStore::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        {
            // The line, a comment of blanks up to the limit, then a hole.
            QFile f(sib);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // At most limit + 1 bytes are written. resize then extends the file without writing,
            // so the gigabyte case is mostly a hole, and the limit case is exactly the limit.
            ASSERT_EQ(f.write(line + QByteArray(std::min(c.size, limit + 1) - line.size(), ' ')),
                      std::min(c.size, limit + 1));
            ASSERT_TRUE(f.resize(c.size));
        }
        store.load(sib);
        if (c.taken) {
            EXPECT_EQ(store.text("SCancelPost", Language::English), "Not saved.");
            EXPECT_EQ(store.warnings(), QStringList());
        } else {
            EXPECT_EQ(store.text("SCancelPost", Language::English),
                      "The record will not be updated.");
            ASSERT_EQ(store.warnings().size(), 1);
            const QString warning = store.warnings().first();
            // The warning begins with the path and a colon, then gives both the file size and the
            // limit in bytes.
            EXPECT_TRUE(warning.startsWith(sib + ": ")) << warning.toStdString();
            EXPECT_TRUE(warning.contains(QString::number(c.size) + " bytes"))
                << warning.toStdString();
            EXPECT_TRUE(warning.contains(QString::number(limit) + " bytes"))
                << warning.toStdString();
        }
    }
    QFile::remove(sib);
    store.load();
}
