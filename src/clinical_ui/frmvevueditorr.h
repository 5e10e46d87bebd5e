// TFrmVevuEditorR: the clinical statistics console. It adds the command that runs
// the cohort report of the R package and names its script command "Run R File...".
#pragma once

#include "ui/frmcoeditorr.h"

class TFrmVevuEditorR : public TFrmCOEditorR
{
    Q_OBJECT
public:
    explicit TFrmVevuEditorR(QWidget* parent = nullptr);

    // The data module's database when it is connected.
    std::optional<QString> DatabasePath() const override;

    TRxCustomAction* ActRProgram = nullptr;
};
