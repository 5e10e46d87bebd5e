// Base of every data module that holds data: a translation component attached to
// the dispatcher, the version record, and progress events for long work.
#pragma once

#include "app/versioninfo.h"
#include "language/translator.h"

#include <QObject>
#include <memory>

namespace tenrod {

class DataModule : public QObject
{
    Q_OBJECT
public:
    // `name` is the module's name, which prefixes its translation keys.
    explicit DataModule(const QString& name, QObject* parent = nullptr);
    ~DataModule() override;

    Translator* Language() { return m_language.get(); }
    const ApplicationVersionInfo& applicationVersionInfo() const { return m_versionInfo; }

    // Progress of long work (export, backup, upgrade); texts may be empty.
    void progressBegin(const QString& text = QString()) { emit OnProgressBegin(text); }
    void progress(int percent, const QString& text = QString()) { emit OnProgress(percent, text); }
    void progressEnd(const QString& text = QString()) { emit OnProgressEnd(text); }

signals:
    void OnProgressBegin(const QString& text);
    void OnProgress(int percent, const QString& text);
    void OnProgressEnd(const QString& text);

protected:
    // Runs after the module's texts are retranslated; the base does nothing.
    virtual void languageChanged() {}
    // Derived constructors call this once they are complete, so that the module
    // is shown in the active language from the start.
    void applyLanguage();

private:
    std::unique_ptr<Translator> m_language;
    ApplicationVersionInfo m_versionInfo;
};

} // namespace tenrod
