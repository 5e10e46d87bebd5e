// Fuzz target: the translation store file "Tenrod.sib" (TranslationStore::load,
// src/language/translationstore.cpp). The input is the file's bytes. Besides not
// crashing, every entry taken must be found by its key, and escaping a text and
// reading it back must give the same text.
#include "language/translationstore.h"
#include "support/fuzzfile.h"

using namespace tenrod;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratch("Tenrod.sib", data, size);
    TranslationStore& store = TranslationStore::instance();
    store.load(path); // the built-in data is not compiled in: only the file is read
    for (const QString& key : store.keys()) {
        const auto entry = store.entry(key);
        FUZZ_CHECK(entry.has_value(), "a listed key has no entry");
        FUZZ_CHECK(store.text(key, Language::English) == entry->english, "English text");
        const QString french = store.text(key, Language::French);
        FUZZ_CHECK(french == (entry->french.isEmpty() ? entry->english : entry->french),
                   "French text");
        for (const QString& text : {entry->english, entry->french})
            FUZZ_CHECK(unescapeTranslation(escapeTranslation(text)) == text,
                       "escaping does not read back");
    }
    return 0;
}
