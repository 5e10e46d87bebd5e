// Helpers shared by the schema tests: the message catalogue in a chosen language.
#pragma once

#include "language/languagemodule.h"
#include "language/translationstore.h"

using namespace tenrod;

namespace tenrod::test {

// Fills the message catalogue's globals in a language (English = 1, French = 2), as
// the language module does; the built-in translation data is loaded once.
inline void useLanguage(Language language)
{
    static const bool loaded = [] {
        TranslationStore::instance().load();
        return true;
    }();
    (void)loaded;
    loadMessageCatalogue(language);
}

} // namespace tenrod::test
