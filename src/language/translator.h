// The language dispatcher and the per-form / per-module translation component.
//
// Every form and data module owns one Translator. It attaches to the dispatcher
// when created and detaches when destroyed. Setting the dispatcher's language
// visits the attached components in attach order: each re-applies the texts bound
// to it and then calls its owner's language hook.
#pragma once

#include "language/language.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace tenrod {

class Translator;

class LanguageDispatcher
{
public:
    LanguageDispatcher();
    ~LanguageDispatcher();

    Language ActiveLanguage() const { return m_active; }
    // Visits every attached component, even when the language is unchanged.
    void setActiveLanguage(Language language);
    // "English", "French", "German", "Spanish", "Portugues"
    const QStringList& LangNames() const { return m_names; }

    void attach(Translator* component);
    void detach(Translator* component);
    const QList<Translator*>& components() const { return m_components; }

private:
    Language m_active = Language::English;
    QStringList m_names;
    QList<Translator*> m_components;
};

class Translator
{
public:
    using Hook = std::function<void()>;

    // `owner` names the form or module; its object texts use keys "<owner>.<...>".
    Translator(QString owner, LanguageDispatcher* dispatcher, Hook hook = {});
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    const QString& owner() const { return m_owner; }
    void setHook(Hook hook) { m_hook = std::move(hook); }

    // Binds a text to a setter; the setter runs at once with the active language's
    // text and again at each language change. `key` is relative to the owner.
    void bind(const QString& key, std::function<void(const QString&)> setter);
    // Binds a Qt property of an object (for example "text", "toolTip", "title").
    void bindProperty(QObject* object, const char* property, const QString& key);

    // Named string of the owner ("<owner>.<name>") in the active language; the key
    // itself when no translation exists.
    QString text(const QString& name) const;

    // Called by the dispatcher: re-applies the bound texts, then runs the hook.
    void translate(Language language);
    Language language() const;

private:
    struct Binding
    {
        QString key;
        std::function<void(const QString&)> setter;
    };
    QString m_owner;
    LanguageDispatcher* m_dispatcher;
    Hook m_hook;
    QList<Binding> m_bindings;
};

} // namespace tenrod
