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
    // ActRSource belongs to the base console page; here only its caption gets a text key, and the
    // lambda puts the translated text on the action.
    translate(QStringLiteral("ActRSource.Caption"), QStringLiteral("Run R File..."),
              [this](const QString& t) { ActRSource->setText(t); });

    ActRProgram = createAction(QStringLiteral("ActRProgram"), QStringLiteral("Run Program"),
                               QStringLiteral("Run Program|Run the cohort report on the "
                                              "connected database."));
    ActRProgram->setShortcutContext(Qt::WidgetShortcut);
    ActRProgram->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowForward));
    // Running the program sends the command built by reportCommand to the R session.
    onExecute(ActRProgram, [this] { sendCommand(reportCommand()); });
    // The action is enabled only while isRunning is true, so it cannot send a report command when
    // no R session runs.
    ActRProgram->OnUpdate = [this](Action* a) { a->setEnabled(isRunning()); };
    insertToolAction(ActRProgram);
    MnuR->insertAction(ActRSource, ActRProgram);
    // DmData may be null; then no connection changes are watched, and DatabasePath falls back to
    // the base class.
    if (DmData)
        connect(DmData->DAODatabase(), &Database::connectedChanged, this,
                [this] { scheduleDatabaseSessionCheck(); });
}

std::optional<QString> StatisticsPage::DatabasePath() const
{
    // A connected data module's database wins; otherwise the base class chooses the path.
    if (DmData && DmData->DAODatabase()->Connected())
        return DmData->DAODatabase()->Path();
    return RConsolePage::DatabasePath();
}

std::optional<RServerLogin> StatisticsPage::DatabaseLogin() const
{
    // No login is given when there is no data module, no connection, or the engine database is
    // missing or not a server database. These are checked in that order.
    if (!DmData || !DmData->DAODatabase()->Connected())
        return std::nullopt;
    EngineDatabase* db = DmData->DAODatabase()->EngineDatabase();
    if (!db || !db->isServer())
        return std::nullopt;
    // As libpq matches a pass file's lines: the settings the connection was made with.
    const PgConnection& c = db->server()->connection();
    // The password comes from the live connection, next to the host, port, dbname and user
    // settings it was opened with.
    return RServerLogin{c.setting("host"), c.setting("port"), c.setting("dbname"),
                        c.setting("user"), c.password()};
}

} // namespace tenrod
