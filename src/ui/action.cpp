// Hints and the action classes.
#include "ui/action.h"

#include "app/errors.h"

namespace tenrod {

QString hintShort(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString hintLong(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString hintStatusText(const QString& hint)
{
    return u' ' + hintLong(hint);
}

void onExecute(QAction* action, std::function<void()> handler)
{
    QObject::connect(action, &QAction::triggered, action,
                     [handler = std::move(handler)] { guarded(handler); });
}

Action::Action(QObject* parent) : QAction(parent) {}

void Action::setHint(const QString& hint)
{
    m_hint = hint;
    setToolTip(tenrod::hintShort(hint));
    // An empty status tip would clear the pane instead of showing the hint.
    setStatusTip(hint.isEmpty() ? QString() : tenrod::hintStatusText(hint));
}

void Action::Update()
{
    if (OnUpdate)
        OnUpdate(this);
}

} // namespace tenrod
