// LanguageModule and the catalogue loader.
#include "language/languagemodule.h"

#include "app/messages.h"
#include "app/paths.h"
#include "app/userstore.h"
#include "language/interfacelocale.h"
#include "language/translationstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tenrod {

// Set by the module's constructor and cleared by its destructor; activeLanguage() falls back to
// English while it is null.
LanguageModule* DmTranslateRoot = nullptr;

// Writes through each entry's text pointer only when the store knows its name, so an entry absent
// from the store keeps the text it already had. For French, store.text gives the English text
// where the French one is empty.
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
        // An entry counts as incomplete when its key is missing from the store or either of its
        // texts is empty.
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

LanguageModule::LanguageModule(const QString& qtTranslations)
    : m_qtTranslations(qtTranslations.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                                : qtTranslations),
      m_previousLocale(std::make_unique<QLocale>())
{
    DmTranslateRoot = this;
    tenrod::TranslationStore::instance().load(externalFile());
    // The catalogue holds English texts before the saved language is applied. The Translator must
    // exist before setActiveLanguage, whose call runs languageHook and loads the catalogue again
    // in the saved language.
    tenrod::loadMessageCatalogue(tenrod::Language::English);
    m_language = std::make_unique<Translator>(QStringLiteral("DmTranslateRoot"), &m_dispatcher,
                                              [this] { languageHook(); });
    const int saved = tenrod::ReadAppSetting(QStringLiteral("ActiveLanguage"), 1).toInt();
    // Any saved value but 2 means English, so a missing or unknown setting such as 3 starts in
    // English; the hook then writes the value back.
    m_dispatcher.setActiveLanguage(saved == 2 ? tenrod::Language::French
                                              : tenrod::Language::English);
}

LanguageModule::~LanguageModule()
{
    // The translator goes first, detaching from the dispatcher, before Qt's translator is removed
    // and the locale in force at construction is restored.
    m_language.reset();
    if (m_qtInstalled)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    QLocale::setDefault(*m_previousLocale);
    // Clears the root only while it still points here, so a module created later is not unhooked.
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
    // Only 1 or 2 is stored, since setActiveLanguage turns any other language into English.
    tenrod::WriteAppSetting(QStringLiteral("ActiveLanguage"), static_cast<int>(language));
    tenrod::loadMessageCatalogue(language);
    QLocale::setDefault(interfaceLocale(language));
    applyQtTexts(language);
}

void LanguageModule::applyQtTexts(tenrod::Language language)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    const bool wanted = language == Language::French;
    if (wanted && !m_qtLoadTried) {
        // Set before loading so that a failed load is not retried: later switches to French find
        // no translator and fall through to the LanguageChange event.
        m_qtLoadTried = true;
        // Missing when Qt's translations are not installed: Qt's texts stay English.
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("qtbase_fr"), m_qtTranslations))
            m_qtTranslator = std::move(translator);
    }
    // Installing or removing a translator tells every widget of the change.
    if (wanted && m_qtTranslator && !m_qtInstalled) {
        m_qtInstalled = QCoreApplication::installTranslator(m_qtTranslator.get());
        return;
    }
    if (!wanted && m_qtInstalled) {
        // removeTranslator returns true on success, so the flag is cleared only when the removal
        // worked.
        m_qtInstalled = !QCoreApplication::removeTranslator(m_qtTranslator.get());
        return;
    }
    // No translator came or went: widgets that build texts of their own (placeholders,
    // Qt's buttons) hear of the change all the same.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(app, &change);
}

} // namespace tenrod
