// The built-in message catalogue: every entry has both texts, and a French text fills
// the same placeholders, in the same order, as its English text.
#include "app/messages.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace tenrod;

namespace {

// The placeholders Format() fills, in order; "%%" is a literal percent sign and the
// domain macros ("%CA", "%SD") are not placeholders.
QStringList placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("%(?:%|[0-9.:-]*[sduxnf])"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QString p = it.next().captured(0);
        if (p != QLatin1String("%%"))
            found.append(p);
    }
    return found;
}

} // namespace

TEST(Catalogue, EveryEntryHasEnglishAndFrenchText)
{
    TranslationStore::instance().load();
    EXPECT_EQ(incompleteCatalogueEntries(), QStringList());
}

TEST(Catalogue, FrenchTextFillsTheSamePlaceholdersAsEnglish)
{
    auto& store = TranslationStore::instance();
    store.load();
    for (const MessageEntry& e : messageCatalogue()) {
        const auto t = store.entry(QString::fromLatin1(e.name));
        ASSERT_TRUE(t.has_value()) << e.name;
        EXPECT_EQ(placeholders(t->french), placeholders(t->english))
            << e.name << ": " << t->english.toStdString() << " / " << t->french.toStdString();
    }
}
