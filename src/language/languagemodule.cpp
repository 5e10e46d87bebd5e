// LanguageModule and the catalogue loader.
#include "language/languagemodule.h"

#include "app/messages.h"
#include "app/paths.h"
#include "app/userstore.h"
#include "language/translationstore.h"

#include <QCoreApplication>
#include <QDir>

namespace tenrod {

LanguageModule* DmTranslateRoot = nullptr;

void loadMessageCatalogue(Language language)
{
    const auto& store = TranslationStore::instance();
    for (const MessageEntry& e : messageCatalogue()) {
        const QString key = QString::fromLatin1(e.name);
        if (store.contains(key))
            *e.text = store.text(key, language);
    }
}

QStringList incompleteCatalogueEntries()
{
    QStringList out;
    const auto& store = TranslationStore::instance();
    for (const MessageEntry& e : messageCatalogue()) {
        const auto t = store.entry(QString::fromLatin1(e.name));
        if (!t || t->english.isEmpty() || t->french.isEmpty())
            out.append(QString::fromLatin1(e.name));
    }
    return out;
}

Language activeLanguage()
{
    return DmTranslateRoot ? DmTranslateRoot->LangDispatcher()->ActiveLanguage()
                           : Language::English;
}

QString LanguageModule::externalFile()
{
    return tenrod::ApplicationFolder() + QDir::separator() + tenrod::ApplicationTitle +
           QStringLiteral(".sib");
}

LanguageModule::LanguageModule()
{
    DmTranslateRoot = this;
    tenrod::TranslationStore::instance().load(externalFile());
    tenrod::loadMessageCatalogue(tenrod::Language::English);
    m_language = std::make_unique<Translator>(QStringLiteral("DmTranslateRoot"), &m_dispatcher,
                                              [this] { languageHook(); });
    const int saved = tenrod::ReadAppSetting(QStringLiteral("ActiveLanguage"), 1).toInt();
    m_dispatcher.setActiveLanguage(saved == 2 ? tenrod::Language::French
                                              : tenrod::Language::English);
}

LanguageModule::~LanguageModule()
{
    m_language.reset();
    if (DmTranslateRoot == this)
        DmTranslateRoot = nullptr;
}

QStringList LanguageModule::loadWarnings() const
{
    return tenrod::TranslationStore::instance().warnings();
}

void LanguageModule::languageHook()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    const tenrod::Language language = m_dispatcher.ActiveLanguage();
    tenrod::WriteAppSetting(QStringLiteral("ActiveLanguage"), static_cast<int>(language));
    tenrod::loadMessageCatalogue(language);
}

} // namespace tenrod
