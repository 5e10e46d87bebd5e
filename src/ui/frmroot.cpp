// TFrmRoot, TFrmModal and TFrmChild.
#include "ui/frmroot.h"

#include "app/errors.h"
#include "language/dmtranslateroot.h"
#include "language/translationstore.h"
#include "ui/formerrorhandler.h"
#include "ui/qtdialogservice.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tenrod {

void bindButton(QAbstractButton* button, QAction* action)
{
    // sync copies the action's text, tips, enabled and visible state to the button; it runs once
    // now and again on each changed signal, so the button mirrors the action.
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    sync();
    // The connection's context is the button, so it ends when the button is destroyed; a click
    // goes through trigger(), which does nothing while the action is disabled.
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

} // namespace tenrod

// --- TFrmRoot ---------------------------------------------------------------

TFrmRoot::TFrmRoot(const QString& name, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // The object name is the first prefix keyCandidates tries for translation keys.
    setObjectName(name);
    setWindowTitle(rootCaption(m_versionInfo));
    // Keys are complete ("<Form>.<Object>.<Property>"): the form chooses among the
    // form's own key and its classes' keys, see translate().
    m_language = std::make_unique<TRxTranslator>(
        QString(), DmTranslateRoot ? DmTranslateRoot->LangDispatcher() : nullptr,
        [this] { RefreshLanguage(); });
    // Only top-level forms get the error handler, the F1 help action and the idle timer.
    if (isWindow()) {
        // Page forms sit inside their main window, whose handler speaks for them.
        m_errors = std::make_unique<tenrod::FormErrorHandler>(this);
        m_helpRequest = new QAction(this);
        m_helpRequest->setShortcut(QKeySequence(Qt::Key_F1));
        m_helpRequest->setShortcutContext(Qt::WindowShortcut);
        connect(m_helpRequest, &QAction::triggered, this, [] { tenrod::openHelp(); });
        addAction(m_helpRequest);
        // While a window is shown, idle() runs every 250 ms inside guarded(), so action enabling
        // is refreshed about four times a second.
        m_idleTimer.setInterval(250);
        connect(&m_idleTimer, &QTimer::timeout, this,
                [this] { tenrod::guarded([this] { idle(); }); });
    }
}

TFrmRoot::~TFrmRoot() = default;

// Virtual calls made from a constructor do not reach descendant overrides, so RefreshLanguage and
// ActionsUpdate run in this separate step.
void TFrmRoot::AfterConstruction()
{
    RefreshLanguage();
    ActionsUpdate();
}

TRxCustomAction* TFrmRoot::findAction(const QString& name) const
{
    // Linear search over the actions registered by setupAction; the first name match wins, and
    // null is returned when none matches.
    for (TRxCustomAction* a : m_actions) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

void TFrmRoot::ActionsUpdate()
{
    for (TRxCustomAction* a : m_actions)
        a->Update();
}

QString TFrmRoot::rootCaption(const TRxApplicationVersionInfo& info)
{
    // With CompanyName "C", ProductName "P" and FileVersion "1.0" this gives "C P  v1.0". There
    // are two spaces before the v because a space is added and the literal starts with one.
    return info.CompanyName + u' ' + info.ProductName + u' ' + QStringLiteral(" v") +
           info.FileVersion;
}

void TFrmRoot::setupAction(TRxCustomAction* action, const QString& name, const QString& caption,
                           const QString& hint, const QKeySequence& shortcut)
{
    action->setObjectName(name);
    // An empty shortcut leaves the action's existing shortcut untouched.
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    translate(name + QStringLiteral(".Caption"), caption,
              [action](const QString& t) { action->setText(t); });
    translate(name + QStringLiteral(".Hint"), hint,
              [action](const QString& t) { action->setHint(t); });
    // m_actions is the list that ActionsUpdate and findAction walk.
    m_actions.append(action);
    // Shortcuts work without a menu item.
    addAction(action);
}

QStringList TFrmRoot::keyCandidates(const QString& key) const
{
    // The form's own key comes first, then one per class from the most derived up to but excluding
    // QWidget, with a leading T dropped. For a form "FrmX" of class TFrmChild and key "A.Caption":
    // "FrmX.A.Caption", "FrmChild.A.Caption", "FrmRoot.A.Caption".
    QStringList out{objectName() + u'.' + key};
    for (const QMetaObject* m = metaObject(); m && m != &QWidget::staticMetaObject;
         m = m->superClass()) {
        QString name = QString::fromLatin1(m->className());
        if (name.startsWith(u'T'))
            name.remove(0, 1);
        const QString candidate = name + u'.' + key;
        // Duplicates are skipped, for instance when the object name equals a stripped class name.
        if (!out.contains(candidate))
            out.append(candidate);
    }
    return out;
}

void TFrmRoot::translate(const QString& key, const QString& design,
                         std::function<void(const QString&)> setter)
{
    // The design text is applied first, so the property is set even when no translation exists.
    setter(design);
    const auto& store = tenrod::TranslationStore::instance();
    const QStringList candidates = keyCandidates(key);
    // The first candidate present in the store wins; that key is recorded in m_keys and the setter
    // is bound to it in m_language.
    for (const QString& k : candidates) {
        if (store.contains(k)) {
            m_keys.append(k);
            m_language->bind(k, std::move(setter));
            return;
        }
    }
    // When no candidate exists, the form's own key is recorded as missing, but only for a
    // non-empty design text.
    if (!design.isEmpty())
        m_missing.append(candidates.first());
}

void TFrmRoot::translateProperty(QObject* object, const char* property, const QString& key)
{
    // The guard makes the setter do nothing once the object is gone, and the property name is
    // copied so the caller's pointer need not outlive the call.
    QPointer<QObject> guard(object);
    const QByteArray name(property);
    // The property's current value serves as the design text.
    translate(key, object->property(property).toString(), [guard, name](const QString& t) {
        if (guard)
            guard->setProperty(name.constData(), t);
    });
}

void TFrmRoot::idle()
{
    ActionsUpdate();
}

void TFrmRoot::setHelpShortcutEnabled(bool enabled)
{
    // m_helpRequest exists only for top-level forms; otherwise this does nothing.
    if (m_helpRequest)
        m_helpRequest->setEnabled(enabled);
}

void TFrmRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only windows start the timer, while hiding stops it in every case.
    if (isWindow())
        m_idleTimer.start();
}

void TFrmRoot::hideEvent(QHideEvent* event)
{
    m_idleTimer.stop();
    QWidget::hideEvent(event);
}

// --- TFrmModal --------------------------------------------------------------

TFrmModal::TFrmModal(const QString& name, QWidget* parent)
    : TFrmRoot(name, parent,
               Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint)
{
    // PanClient takes all spare height (stretch 1) and BarBottom keeps its natural height below
    // it.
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
    // The leading stretch pushes the Ok and Cancel buttons to the right edge.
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

int TFrmModal::exec()
{
    // The result is reset before showing, so a previous run's result cannot end this one at once.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    // If a result was set while the dialog was being shown, setModalResult already hid it and the
    // loop is skipped.
    if (m_modalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    // m_loop is cleared before the stack-local loop goes away, so later setModalResult calls hide
    // the window instead of quitting a dead loop.
    m_loop = nullptr;
    hide();
    return m_modalResult;
}

void TFrmModal::setModalResult(int result)
{
    m_modalResult = result;
    // mrNone only stores the value and keeps the dialog open.
    if (result == mrNone)
        return;
    // Inside exec() this quits the loop, and exec hides the dialog and returns the result; outside
    // exec the dialog is hidden directly.
    if (m_loop)
        m_loop->quit();
    else
        hide();
}

void TFrmModal::keyPressEvent(QKeyEvent* event)
{
    // Enter confirms and Escape cancels, whichever control has the focus.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key goes through the action, so Enter does nothing while ActModalOk is disabled.
        ActModalOk->trigger();
        return;
    case Qt::Key_Escape:
        ActModalCancel->trigger();
        return;
    default:
        TFrmRoot::keyPressEvent(event);
    }
}

void TFrmModal::closeEvent(QCloseEvent* event)
{
    // Closing from the title bar counts as Cancel unless a result was already set.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    if (m_loop)
        m_loop->quit();
    event->accept();
}

// --- TFrmChild --------------------------------------------------------------

TFrmChild::TFrmChild(const QString& name, QWidget* parent) : TFrmRoot(name, parent)
{
    // Child pages are at least 640×480 and paint a white background.
    setMinimumSize(640, 480);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}
