// The language data module: owns the dispatcher and the message catalogue.
#pragma once

#include "language/translator.h"

#include <QStringList>
#include <memory>

namespace tenrod {

class LanguageModule
{
public:
    // Loads the translation data (with "Tenrod.sib" beside the executable when
    // present), fills the catalogue in English, then restores the saved language.
    LanguageModule();
    ~LanguageModule();

    LanguageDispatcher* LangDispatcher() { return &m_dispatcher; }
    Translator* Language() { return m_language.get(); }
    // Warnings from reading the translation data (malformed lines, unreadable file).
    QStringList loadWarnings() const;

    // Path of the external translation file: application folder, title, ".sib".
    static QString externalFile();

private:
    void languageHook();

    LanguageDispatcher m_dispatcher;
    std::unique_ptr<Translator> m_language;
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
