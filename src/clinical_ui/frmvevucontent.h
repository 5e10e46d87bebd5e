// TFrmVevuContent: the clinical home page, first page after start-up. The title
// band shows the product and version over the title image; below, the
// confidentiality warning, a click on which opens the help.
#pragma once

#include "ui/frmcocontent.h"

class TFrmVevuContent : public TFrmCOContent
{
    Q_OBJECT
public:
    explicit TFrmVevuContent(QWidget* parent = nullptr,
                             const TRxApplicationVersionInfo& info = TRxApplicationVersionInfo());

    // "<product>  v<first three characters of the product version>"
    static QString titleText(const TRxApplicationVersionInfo& info);

    QLabel* LblKorvalden = nullptr;
    QLabel* LblTitle = nullptr;
    QLabel* LblTitleSub = nullptr;
    QLabel* LblWarning = nullptr;
    TRxCustomAction* ActShowHelp = nullptr;

    // Runs the main window's help action ("Help Topics"), hidden or not.
    void ActShowHelpExecute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void LblHelpClick() override { ActShowHelpExecute(); }
};
