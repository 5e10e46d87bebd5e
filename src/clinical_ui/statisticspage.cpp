// StatisticsPage.
#include "clinical_ui/statisticspage.h"

#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "statistics/rsession.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace tenrod {

StatisticsPage::StatisticsPage(QWidget* parent)
    : RConsolePage(QStringLiteral("FrmVevuEditorR"), parent)
{
    translate(QStringLiteral("ActRSource.Caption"), QStringLiteral("Run R File..."),
              [this](const QString& t) { ActRSource->setText(t); });

    ActRProgram = createAction(QStringLiteral("ActRProgram"), QStringLiteral("Run Program"),
                               QStringLiteral("Run Program|Run the cohort report on the "
                                              "connected database."));
    ActRProgram->setShortcutContext(Qt::WidgetShortcut);
    ActRProgram->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowForward));
    onExecute(ActRProgram, [this] { sendCommand(reportCommand()); });
    ActRProgram->OnUpdate = [this](Action* a) { a->setEnabled(isRunning()); };
    insertToolAction(ActRProgram);
    MnuR->insertAction(ActRSource, ActRProgram);
}

std::optional<QString> StatisticsPage::DatabasePath() const
{
    if (DmData && DmData->DAODatabase()->Connected())
        return DmData->DAODatabase()->Path();
    return RConsolePage::DatabasePath();
}

QString StatisticsPage::DatabasePassword() const
{
    if (!DmData || !DmData->DAODatabase()->Connected())
        return QString();
    EngineDatabase* db = DmData->DAODatabase()->EngineDatabase();
    return db && db->isServer() ? db->server()->connection().password() : QString();
}

} // namespace tenrod
