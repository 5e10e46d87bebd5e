// Form, ModalForm and ChildForm.
#include "ui/form.h"

#include "app/errors.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/formerrorhandler.h"
#include "ui/qtdialogservice.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaClassInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace tenrod {

void bindButton(QAbstractButton* button, QAction* action)
{
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    sync();
    // The connection uses the button as its context, so it is dropped when the button is
    // destroyed; the sync lambda copies all five properties again on every change the action
    // reports.
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

// --- Form ---------------------------------------------------------------

Form::Form(const QString& name, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setObjectName(name);
    setWindowTitle(rootCaption(m_versionInfo));
    // Keys are complete ("<Form>.<Object>.<Property>"): the form chooses among the
    // form's own key and its classes' keys, see translate().
    m_language = std::make_unique<Translator>(
        QString(), DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr,
        [this] { RefreshLanguage(); });
    // isWindow() depends on the parent and flags already passed to QWidget, so a form created with
    // a parent and no window flag gets no error handler, no F1 action and no idle timer.
    if (isWindow()) {
        // Page forms sit inside their main window, whose handler speaks for them.
        m_errors = std::make_unique<tenrod::FormErrorHandler>(this);
        m_helpRequest = new QAction(this);
        m_helpRequest->setShortcut(QKeySequence(Qt::Key_F1));
        m_helpRequest->setShortcutContext(Qt::WindowShortcut);
        connect(m_helpRequest, &QAction::triggered, this, [] { tenrod::openHelp(); });
        addAction(m_helpRequest);
        // The timer only runs while a window form is shown (see showEvent and hideEvent), so
        // ActionsUpdate runs about four times a second there; guarded wraps each pass.
        m_idleTimer.setInterval(250);
        connect(&m_idleTimer, &QTimer::timeout, this,
                [this] { tenrod::guarded([this] { idle(); }); });
    }
}

Form::~Form() = default;

// RefreshLanguage is virtual, and a call from Form's constructor would not reach a derived
// override, which is why create() calls this once the most derived constructor has returned.
void Form::AfterConstruction()
{
    RefreshLanguage();
    ActionsUpdate();
}

Action* Form::findAction(const QString& name) const
{
    for (Action* a : m_actions) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

void Form::ActionsUpdate()
{
    for (Action* a : m_actions)
        a->Update();
}

// Both separators are added before " v", so company "X", product "Y" and version "1.0" give "X Y
// v1.0" with two spaces.
QString Form::rootCaption(const ApplicationVersionInfo& info)
{
    return info.CompanyName + u' ' + info.ProductName + u' ' + QStringLiteral(" v") +
           info.FileVersion;
}

// An empty shortcut leaves the action's shortcut untouched. Caption and hint are bound under
// "<name>.Caption" and "<name>.Hint", so they follow every language change.
void Form::setupAction(Action* action, const QString& name, const QString& caption,
                       const QString& hint, const QKeySequence& shortcut)
{
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    translate(name + QStringLiteral(".Caption"), caption,
              [action](const QString& t) { action->setText(t); });
    translate(name + QStringLiteral(".Hint"), hint,
              [action](const QString& t) { action->setHint(t); });
    m_actions.append(action);
    // Shortcuts work without a menu item.
    addAction(action);
}

// Candidates go from the form's own name to the most derived class and up to Form, stopping before
// QWidget. Starting at classInfoOffset reads only each class's own TextKey, not inherited entries.
// For a ModalForm subclass named "FrmX" without a TextKey of its own, "Btn.Caption" yields
// "FrmX.Btn.Caption", "FrmModal.Btn.Caption", "FrmRoot.Btn.Caption".
QStringList Form::keyCandidates(const QString& key) const
{
    // Translation keys name the form, then each form class by its text key, a name
    // kept apart from the C++ class name so that stored translations outlive renames.
    QStringList out{objectName() + u'.' + key};
    for (const QMetaObject* m = metaObject(); m && m != &QWidget::staticMetaObject;
         m = m->superClass()) {
        for (int i = m->classInfoOffset(); i < m->classInfoCount(); ++i) {
            if (qstrcmp(m->classInfo(i).name(), "TextKey") != 0)
                continue;
            const QString candidate = QString::fromLatin1(m->classInfo(i).value()) + u'.' + key;
            if (!out.contains(candidate))
                out.append(candidate);
        }
    }
    return out;
}

void Form::translate(const QString& key, const QString& design,
                     std::function<void(const QString&)> setter)
{
    // The design text is applied first, so the text is set even when no stored translation
    // matches.
    setter(design);
    const auto& store = tenrod::TranslationStore::instance();
    const QStringList candidates = keyCandidates(key);
    // The first candidate present in the store wins and takes over the setter. If none matches,
    // the setter is dropped and the text keeps its design value. A non-empty design text is then
    // listed as missing under the form-specific key.
    for (const QString& k : candidates) {
        if (store.contains(k)) {
            m_keys.append(k);
            m_language->bind(k, std::move(setter));
            return;
        }
    }
    if (!design.isEmpty())
        m_missing.append(candidates.first());
}

void Form::translateProperty(QObject* object, const char* property, const QString& key)
{
    // The guard makes later language changes skip an object that has been deleted. The property
    // name is copied so the setter does not depend on the caller's char pointer.
    QPointer<QObject> guard(object);
    const QByteArray name(property);
    translate(key, object->property(property).toString(), [guard, name](const QString& t) {
        if (guard)
            guard->setProperty(name.constData(), t);
    });
}

void Form::idle()
{
    ActionsUpdate();
}

void Form::setHelpShortcutEnabled(bool enabled)
{
    // m_helpRequest exists only on window forms, so the call does nothing elsewhere.
    if (m_helpRequest)
        m_helpRequest->setEnabled(enabled);
}

void Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isWindow())
        m_idleTimer.start();
}

void Form::hideEvent(QHideEvent* event)
{
    m_idleTimer.stop();
    QWidget::hideEvent(event);
}

// --- ModalForm --------------------------------------------------------------

ModalForm::ModalForm(const QString& name, QWidget* parent)
    : Form(name, parent,
           Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // PanClient takes the extra height; the leading stretch in BarBottom pushes the two buttons to
    // the right.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanClient = new QWidget(this);
    PanClient->setObjectName(QStringLiteral("PanClient"));
    layout->addWidget(PanClient, 1);

    BarBottom = new QWidget(this);
    BarBottom->setObjectName(QStringLiteral("BarBottom"));
    auto* bar = new QHBoxLayout(BarBottom);
    bar->setContentsMargins(8, 6, 8, 8);
    bar->addStretch(1);
    layout->addWidget(BarBottom);

    ActModalOk = createAction(QStringLiteral("ActModalOk"), QStringLiteral("&Ok"));
    ActModalCancel = createAction(QStringLiteral("ActModalCancel"), QStringLiteral("&Cancel"));
    tenrod::onExecute(ActModalOk, [this] { setModalResult(mrOk); });
    tenrod::onExecute(ActModalCancel, [this] { setModalResult(mrCancel); });

    BtnModalOk = new QPushButton(BarBottom);
    BtnModalOk->setObjectName(QStringLiteral("BtnModalOk"));
    BtnModalOk->setDefault(true);
    BtnModalOk->setMinimumWidth(80);
    tenrod::bindButton(BtnModalOk, ActModalOk);
    bar->addWidget(BtnModalOk);
    BtnModalCancel = new QPushButton(BarBottom);
    BtnModalCancel->setObjectName(QStringLiteral("BtnModalCancel"));
    BtnModalCancel->setMinimumWidth(80);
    tenrod::bindButton(BtnModalCancel, ActModalCancel);
    bar->addWidget(BtnModalCancel);
}

int ModalForm::exec()
{
    // Clearing the result first lets a result set while the dialog is being shown skip the loop
    // entirely instead of waiting.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    if (m_modalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    // m_loop points at a local object, so it is cleared before exec returns to keep setModalResult
    // from quitting a loop that no longer exists.
    m_loop = nullptr;
    hide();
    return m_modalResult;
}

void ModalForm::setModalResult(int result)
{
    m_modalResult = result;
    // mrNone only stores the value. Any other result quits exec's loop when one runs; otherwise it
    // hides a form that was shown without exec.
    if (result == mrNone)
        return;
    if (m_loop)
        m_loop->quit();
    else
        hide();
}

void ModalForm::keyPressEvent(QKeyEvent* event)
{
    // Enter confirms and Escape cancels, whichever control has the focus.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ActModalOk->trigger();
        return;
    case Qt::Key_Escape:
        ActModalCancel->trigger();
        return;
    default:
        Form::keyPressEvent(event);
    }
}

void ModalForm::closeEvent(QCloseEvent* event)
{
    // Closing through the title bar without a result counts as Cancel. Accepting the event lets
    // the window close, and exec then hides it and returns the result.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    if (m_loop)
        m_loop->quit();
    event->accept();
}

// --- ChildForm --------------------------------------------------------------

ChildForm::ChildForm(const QString& name, QWidget* parent) : Form(name, parent)
{
    // Page forms get a fixed white background, independent of the main window's palette.
    setMinimumSize(640, 480);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

} // namespace tenrod
