// LanguageDispatcher and Translator.
#include "language/translator.h"

#include "language/translationstore.h"

#include <QObject>
#include <QVariant>

namespace tenrod {

LanguageDispatcher::LanguageDispatcher()
    : m_names{QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("German"),
              QStringLiteral("Spanish"), QStringLiteral("Portugues")}
{
}

LanguageDispatcher::~LanguageDispatcher() = default;

// Anything but French becomes English. The copy lets a hook attach or detach components; the
// contains check skips one that an earlier hook in this pass detached.
void LanguageDispatcher::setActiveLanguage(Language language)
{
    if (language != Language::French)
        language = Language::English;
    m_active = language;
    // Copy: a hook may create or destroy components.
    const QList<Translator*> list = m_components;
    for (Translator* c : list) {
        if (m_components.contains(c))
            c->translate(language);
    }
}

void LanguageDispatcher::attach(Translator* component)
{
    // A component attached twice is listed once.
    if (!m_components.contains(component))
        m_components.append(component);
}

void LanguageDispatcher::detach(Translator* component)
{
    m_components.removeAll(component);
}

Translator::Translator(QString owner, LanguageDispatcher* dispatcher, Hook hook)
    : m_owner(std::move(owner)), m_dispatcher(dispatcher), m_hook(std::move(hook))
{
    if (m_dispatcher)
        m_dispatcher->attach(this);
}

Translator::~Translator()
{
    if (m_dispatcher)
        m_dispatcher->detach(this);
}

Language Translator::language() const
{
    return m_dispatcher ? m_dispatcher->ActiveLanguage() : Language::English;
}

// An empty owner leaves the key as it is; owner "DmTranslateRoot" with key "Title" gives
// "DmTranslateRoot.Title".
static QString fullKey(const QString& owner, const QString& key)
{
    return owner.isEmpty() ? key : owner + u'.' + key;
}

void Translator::bind(const QString& key, std::function<void(const QString&)> setter)
{
    const QString full = fullKey(m_owner, key);
    // The setter runs at once with the current text, which is empty for an unknown key, and is
    // kept for later switches.
    setter(TranslationStore::instance().text(full, language()));
    m_bindings.append(Binding{full, std::move(setter)});
}

void Translator::bindProperty(QObject* object, const char* property, const QString& key)
{
    // The guard turns the setter into a no-op once the object is destroyed. The name is copied
    // because the caller's pointer need not outlive the binding.
    QPointer<QObject> guard(object);
    const QByteArray name(property);
    bind(key, [guard, name](const QString& text) {
        if (guard)
            guard->setProperty(name.constData(), text);
    });
}

QString Translator::text(const QString& name) const
{
    const QString full = fullKey(m_owner, name);
    const QString t = TranslationStore::instance().text(full, language());
    // An unknown key returns the name itself; a known key with an empty text stays empty.
    return t.isEmpty() && !TranslationStore::instance().contains(full) ? name : t;
}

void Translator::translate(Language language)
{
    const auto& store = TranslationStore::instance();
    for (const Binding& b : m_bindings) {
        // Bindings whose key is unknown keep their last text; the hook runs after all bindings are
        // set.
        if (store.contains(b.key))
            b.setter(store.text(b.key, language));
    }
    if (m_hook)
        m_hook();
}

} // namespace tenrod
