// DataModule.
#include "data/datamodule.h"

#include "language/languagemodule.h"

namespace tenrod {

DataModule::DataModule(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
    // With no DmTranslateRoot the translator gets no dispatcher. Each retranslation calls
    // languageChanged.
    m_language = std::make_unique<Translator>(
        name, DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr,
        [this] { languageChanged(); });
}

DataModule::~DataModule() = default;

void DataModule::applyLanguage()
{
    // Retranslates into the translator's current language.
    m_language->translate(m_language->language());
}

} // namespace tenrod
