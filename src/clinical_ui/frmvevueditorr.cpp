// TFrmVevuEditorR.
#include "clinical_ui/frmvevueditorr.h"

#include "clinical/dmdata.h"
#include "database/rxdaodatabase.h"
#include "statistics/rsession.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>

TFrmVevuEditorR::TFrmVevuEditorR(QWidget* parent)
    : TFrmCOEditorR(QStringLiteral("FrmVevuEditorR"), parent)
{
    // The inherited ActRSource action gets its caption through the form's translation binding.
    translate(QStringLiteral("ActRSource.Caption"), QStringLiteral("Run R File..."),
              [this](const QString& t) { ActRSource->setText(t); });

    ActRProgram = createAction(QStringLiteral("ActRProgram"), QStringLiteral("Run Program"),
                               QStringLiteral("Run Program|Run the cohort report on the "
                                              "connected database."));
    // With a widget shortcut context, the shortcut fires only while the action's widget has focus.
    ActRProgram->setShortcutContext(Qt::WidgetShortcut);
    ActRProgram->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowForward));
    tenrod::onExecute(ActRProgram, [this] { sendCommand(tenrod::reportCommand()); });
    // The action is enabled only while the R session is running, and this is re-checked whenever
    // the action is updated.
    ActRProgram->OnUpdate = [this](TRxCustomAction* a) { a->setEnabled(isRunning()); };
    insertToolAction(ActRProgram);
    // The new action goes on the toolbar and, in the R menu, just before "Run R File...".
    MnuR->insertAction(ActRSource, ActRProgram);
}

std::optional<QString> TFrmVevuEditorR::DatabasePath() const
{
    // With DmData set and its DAO database connected, that database's path is used; in any other
    // case, including a null DmData, the base class answers.
    if (DmData && DmData->DAODatabase()->Connected())
        return DmData->DAODatabase()->Path();
    return TFrmCOEditorR::DatabasePath();
}
