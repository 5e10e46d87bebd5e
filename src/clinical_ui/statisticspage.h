// StatisticsPage: the clinical statistics console. It adds the command that runs
// the cohort report of the R package and names its script command "Run R File...".
#pragma once

#include "ui/rconsolepage.h"

namespace tenrod {

class StatisticsPage : public RConsolePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuEditorR")
public:
    explicit StatisticsPage(QWidget* parent = nullptr);

    // The data module's database when it is connected.
    std::optional<QString> DatabasePath() const override;
    std::optional<RServerLogin> DatabaseLogin() const override;

    Action* ActRProgram = nullptr;
};

} // namespace tenrod
