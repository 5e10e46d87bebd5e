// HomePage: the clinical home page, first page after start-up. The title
// band shows the product and version over the title image; below, the
// confidentiality warning, a click on which opens the help.
#pragma once

#include "ui/contentpage.h"

namespace tenrod {

class HomePage : public ContentPage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuContent")
public:
    explicit HomePage(QWidget* parent = nullptr,
                      const ApplicationVersionInfo& info = ApplicationVersionInfo());

    // "<product>  v<first three characters of the product version>"
    static QString titleText(const ApplicationVersionInfo& info);

    QLabel* LblKorvalden = nullptr;
    QLabel* LblTitle = nullptr;
    QLabel* LblTitleSub = nullptr;
    QLabel* LblWarning = nullptr;
    Action* ActShowHelp = nullptr;

    // Runs the main window's help action ("Help Topics"), hidden or not.
    void ActShowHelpExecute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void LblHelpClick() override { ActShowHelpExecute(); }
};

} // namespace tenrod
