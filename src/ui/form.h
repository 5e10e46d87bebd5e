// The root of the form family and its first descendants: Form (actions,
// translations, caption, error and help handlers), ModalForm (dialogs with Ok and
// Cancel) and ChildForm (page forms shown in a main window's page area).
#pragma once

#include "app/versioninfo.h"
#include "language/translator.h"
#include "ui/action.h"

#include <QKeySequence>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QEventLoop;
class QPushButton;

namespace tenrod {

class FormErrorHandler;
// Keeps a button's text, hint, enabling and visibility on an action's; a click
// executes the action.
void bindButton(QAbstractButton* button, QAction* action);

class Form : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmRoot")
public:
    ~Form() override;

    // Creates a form and completes it: RefreshLanguage runs once at the end of
    // creation, once the most derived constructor has finished.
    template <class T, class... Args> static T* create(Args&&... args)
    {
        T* form = new T(std::forward<Args>(args)...);
        form->AfterConstruction();
        return form;
    }
    void AfterConstruction();

    Translator* Language() const { return m_language.get(); }
    const ApplicationVersionInfo& applicationVersionInfo() const { return m_versionInfo; }
    const QList<Action*>& ActionList() const { return m_actions; }
    Action* findAction(const QString& name) const;

    // Runs at the end of creation and after every change of interface language,
    // once the form's texts are in the new language.
    virtual void RefreshLanguage() {}
    // The update handlers of the actions; run at idle time while the form shows.
    virtual void ActionsUpdate();

    // "<company> <product>  v<file version>": the caption of every form.
    static QString rootCaption(const ApplicationVersionInfo& info);

    // Translation keys this form's texts are bound to, and the keys of texts for
    // which no translation exists (they keep their built-in English text).
    const QStringList& translationKeys() const { return m_keys; }
    const QStringList& missingTranslations() const { return m_missing; }

protected:
    // `name` is the form's name ("FrmVevuMDI"); it prefixes its translation keys.
    explicit Form(const QString& name, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // An action of this form with its translated caption and hint ("short|long").
    template <class A = Action>
    A* createAction(const QString& name, const QString& caption, const QString& hint = {},
                    const QKeySequence& shortcut = {})
    {
        auto* action = new A(this);
        setupAction(action, name, caption, hint, shortcut);
        return action;
    }
    void setupAction(Action* action, const QString& name, const QString& caption,
                     const QString& hint, const QKeySequence& shortcut);

    // Binds a text of the form: `setter` gets `design` now, then the text stored
    // under the key ("<Object>.<Property>" or a string name) in the active language,
    // again at every language change. The key is looked up under the form's name
    // and then under the names of its classes ("FrmCOutlook.MnuView.Caption"), so
    // texts common to a class are stored once.
    void translate(const QString& key, const QString& design,
                   std::function<void(const QString&)> setter);
    // Same for a Qt property; the design text is the property's current value.
    void translateProperty(QObject* object, const char* property, const QString& key);

    // One idle pass: action updates; main windows add their status text.
    virtual void idle();
    // The help request handler's shortcut (F1); a main window whose help action
    // carries F1 switches it off while that action is visible.
    void setHelpShortcutEnabled(bool enabled);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QStringList keyCandidates(const QString& key) const;

    ApplicationVersionInfo m_versionInfo;
    std::unique_ptr<Translator> m_language;
    std::unique_ptr<tenrod::FormErrorHandler> m_errors;
    QList<Action*> m_actions;
    QAction* m_helpRequest = nullptr;
    QTimer m_idleTimer;
    QStringList m_keys;
    QStringList m_missing;
};

class ModalForm : public Form
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmModal")
public:
    enum
    {
        mrNone = 0,
        mrOk = 1,
        mrCancel = 2
    };

    // Shows the dialog modally and returns its modal result.
    int exec();
    int ModalResult() const { return m_modalResult; }
    // Setting a result ends the modal loop.
    void setModalResult(int result);

    QWidget* PanClient = nullptr;
    QWidget* BarBottom = nullptr;
    QPushButton* BtnModalOk = nullptr;
    QPushButton* BtnModalCancel = nullptr;
    Action* ActModalOk = nullptr;
    Action* ActModalCancel = nullptr;

protected:
    explicit ModalForm(const QString& name, QWidget* parent = nullptr);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_modalResult = mrNone;
    QEventLoop* m_loop = nullptr;
};

class ChildForm : public Form
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmChild")
public:
    // Asked before the page is closed and freed; false keeps it open.
    virtual bool CloseQuery() { return true; }

protected:
    explicit ChildForm(const QString& name, QWidget* parent = nullptr);
};

} // namespace tenrod
