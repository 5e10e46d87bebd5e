// The about box (AboutDialog) and the dialog component that shows it
// (AboutBoxDialog): icon, company, product, version and copyright.
#pragma once

#include "ui/form.h"

class QLabel;

namespace tenrod {

class AboutDialog : public ModalForm
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmDialogAbout")
public:
    // `info` is the version information shown; the application's by default.
    explicit AboutDialog(QWidget* parent = nullptr,
                         const ApplicationVersionInfo& info = ApplicationVersionInfo());

    QLabel* ImgIcon = nullptr;
    QLabel* LblNameCompany = nullptr;
    QLabel* LblNameFile = nullptr;
    QLabel* LblFileVersion = nullptr;
    QLabel* LblCopyright = nullptr;

    void RefreshLanguage() override;

private:
    void applyVersionInfo();

    ApplicationVersionInfo m_info;
    QString m_versionPrefix;
};

// Base of the dialog components: Execute shows the dialog.
class AboutBox
{
public:
    virtual ~AboutBox() = default;
    bool Active = false;
    virtual void Execute() = 0;
};

class AboutBoxDialog : public AboutBox
{
public:
    // Shows a new about box modally over the active window and frees it when the
    // modal loop ends, also after an error.
    void Execute() override;
};

} // namespace tenrod
