// TDmDataRoot.
#include "data/dmdataroot.h"

#include "language/dmtranslateroot.h"

TDmDataRoot::TDmDataRoot(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
    // The module name prefixes the translation keys. Without DmTranslateRoot the translator has no
    // dispatcher.
    m_language = std::make_unique<TRxTranslator>(
        name, DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr,
        [this] { languageChanged(); });
}

TDmDataRoot::~TDmDataRoot() = default;

void TDmDataRoot::applyLanguage()
{
    m_language->translate(m_language->language());
}
