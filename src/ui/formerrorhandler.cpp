// FormErrorHandler.
#include "ui/formerrorhandler.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"

namespace tenrod {

// The handler returns an id kept in m_id so the destructor can remove it; the lambda captures
// this, so it must not run after destruction.
FormErrorHandler::FormErrorHandler(QWidget* form) : m_form(form)
{
    m_id = installUnhandledErrorHandler([this](const QString& message) {
        // m_form is a QPointer, so a destroyed form makes the handler silent instead of dangling.
        if (applicationTerminating() || !m_form)
            return;
        const QString text = message + QStringLiteral("\n\n") + SErrorUnknow;
        if (showMessage(MsgKind::Error, text, YesNo) == MsgButton::Yes)
            m_form->close();
    });
}

FormErrorHandler::~FormErrorHandler()
{
    removeUnhandledErrorHandler(m_id);
}

} // namespace tenrod
