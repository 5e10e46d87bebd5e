// The glossary of clinical terms (resources/translations/glossary.tsv) and the
// translation data: one English text has one French translation across every file
// unless the glossary lists the exception, the glossary's choices are the ones used,
// and French texts follow one typography.
#include "language/translationstore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <map>

using namespace tenrod;

namespace {

// A text as the user reads it: no accelerator mark, no closing colon, no case.
QString normalised(QString text)
{
    text.replace(QStringLiteral("&&"), QChar(1));
    text.remove(u'&');
    text.replace(QChar(1), u'&');
    text = text.trimmed();
    if (text.endsWith(u':'))
        text = text.chopped(1).trimmed();
    return text.toCaseFolded();
}

struct Use
{
    QString french; // as written
    QString key;
};

// Every English text of the built-in data with its French translations; the choices
// of a list ("Male;Female;Not specified") count one by one as well.
std::map<QString, QList<Use>> translationsByEnglish()
{
    auto& store = TranslationStore::instance();
    store.load();
    std::map<QString, QList<Use>> out;
    for (const QString& key : store.keys()) {
        const Translation t = *store.entry(key);
        if (t.english.isEmpty() || t.french.isEmpty())
            continue;
        out[normalised(t.english)].append({t.french, key});
        const QStringList en = t.english.split(u';');
        const QStringList fr = t.french.split(u';');
        if (en.size() > 1 && en.size() == fr.size())
            for (qsizetype i = 0; i < en.size(); ++i)
                out[normalised(en[i])].append({fr[i], key + u'[' + QString::number(i) + u']'});
    }
    return out;
}

// English term (normalised) -> the French translations the glossary allows.
QHash<QString, QSet<QString>> readGlossary()
{
    QFile file(QStringLiteral(TENROD_SOURCE_DIR "/resources/translations/glossary.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QHash<QString, QSet<QString>> out;
    int lineNo = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        ++lineNo;
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        EXPECT_TRUE(fields.size() == 2 || fields.size() == 3) << "glossary line " << lineNo;
        if (fields.size() >= 2)
            out[normalised(unescapeTranslation(fields[0]))].insert(
                normalised(unescapeTranslation(fields[1])));
    }
    return out;
}

QString describe(const QList<Use>& uses)
{
    QStringList out;
    for (const Use& u : uses)
        out << u.key + QStringLiteral(": ") + u.french;
    return out.join(QStringLiteral("\n  "));
}

} // namespace

TEST(Glossary, OneEnglishTextHasOneFrenchTranslationUnlessTheGlossarySaysOtherwise)
{
    const auto glossary = readGlossary();
    for (const auto& [english, uses] : translationsByEnglish()) {
        QSet<QString> french;
        for (const Use& u : uses)
            french.insert(normalised(u.french));
        if (french.size() < 2)
            continue;
        const QSet<QString> allowed = glossary.value(english);
        EXPECT_TRUE(allowed.size() > 1 && allowed.contains(french))
            << "\"" << english.toStdString() << "\" is translated " << french.size()
            << " ways; choose one, or list each with its context in glossary.tsv:\n  "
            << describe(uses).toStdString();
    }
}

TEST(Glossary, TheGlossarysTermsAreTranslatedAsItSays)
{
    const auto glossary = readGlossary();
    ASSERT_FALSE(glossary.isEmpty());
    const auto data = translationsByEnglish();
    for (auto it = glossary.cbegin(); it != glossary.cend(); ++it) {
        const auto found = data.find(it.key());
        // A term no screen shows is a misspelt or outdated entry.
        ASSERT_NE(found, data.end()) << "glossary term not used: " << it.key().toStdString();
        for (const Use& u : found->second)
            EXPECT_TRUE(it.value().contains(normalised(u.french)))
                << "\"" << it.key().toStdString()
                << "\" is not translated as the glossary says: " << u.key.toStdString() << ": "
                << u.french.toStdString();
    }
}

TEST(Glossary, FrenchTextsPutANoBreakSpaceBeforeDoublePunctuation)
{
    auto& store = TranslationStore::instance();
    store.load();
    // An ordinary space lets a line break before the sign, or none at all was typed
    // ("%SD:"); times ("hh:mm"), addresses, lists ("Oui;Non") and the parameters of a
    // search sentence (" :PxPatient") are not concerned.
    static const QRegularExpression plainSpace(QStringLiteral("[ \\t](?:[;?!]|:(?![A-Za-z]))"));
    static const QRegularExpression hint(QStringLiteral("%SD(?!\u00a0: )"));
    for (const QString& key : store.keys()) {
        const QString french = store.entry(key)->french;
        EXPECT_FALSE(plainSpace.match(french).hasMatch())
            << key.toStdString() << ": " << french.toStdString();
        EXPECT_FALSE(hint.match(french).hasMatch())
            << key.toStdString() << ": " << french.toStdString();
    }
}
