// The language data module: owns the dispatcher and the message catalogue, and makes
// Qt's own texts and the default locale follow the interface language.
#pragma once

#include "language/translator.h"

#include <QStringList>
#include <memory>

class QLocale;
class QTranslator;

namespace tenrod {

class LanguageModule
{
public:
    // Loads the translation data (with "Tenrod.sib" beside the executable when
    // present), fills the catalogue in English, then restores the saved language.
    // Qt's own French texts are read from `qtTranslations` (Qt's translations folder
    // when empty); without them Qt's texts stay in English.
    explicit LanguageModule(const QString& qtTranslations = QString());
    ~LanguageModule();

    LanguageDispatcher* LangDispatcher() { return &m_dispatcher; }
    Translator* Language() { return m_language.get(); }
    // Warnings from reading the translation data (malformed lines, unreadable file).
    QStringList loadWarnings() const;

    // Path of the external translation file: application folder, title, ".sib".
    static QString externalFile();

    // Whether Qt's own texts (standard buttons, key names, dialogs) are in French now.
    bool qtTextsTranslated() const { return m_qtInstalled; }

private:
    void languageHook();
    void applyQtTexts(tenrod::Language language);

    LanguageDispatcher m_dispatcher;
    std::unique_ptr<Translator> m_language;
    QString m_qtTranslations;
    std::unique_ptr<QTranslator> m_qtTranslator; // read on the first switch to French
    bool m_qtLoadTried = false;
    bool m_qtInstalled = false;
    std::unique_ptr<QLocale> m_previousLocale; // restored when the module goes
};

// The singleton, created first at start-up and freed last.
extern LanguageModule* DmTranslateRoot;

// Loads every catalogue entry's text for a language into its global.
void loadMessageCatalogue(Language language);
// Names of catalogue entries with no English or no French text.
QStringList incompleteCatalogueEntries();
// The active language of DmTranslateRoot's dispatcher (English without one).
Language activeLanguage();

} // namespace tenrod
