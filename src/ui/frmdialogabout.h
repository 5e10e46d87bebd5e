// The about box (TFrmDialogAbout) and the dialog component that shows it
// (TRxDialogAbout): icon, company, product, version and copyright.
#pragma once

#include "ui/frmroot.h"

class QLabel;

class TFrmDialogAbout : public TFrmModal
{
    Q_OBJECT
public:
    // `info` is the version information shown; the application's by default.
    explicit TFrmDialogAbout(QWidget* parent = nullptr,
                             const TRxApplicationVersionInfo& info = TRxApplicationVersionInfo());

    QLabel* ImgIcon = nullptr;
    QLabel* LblNameCompany = nullptr;
    QLabel* LblNameFile = nullptr;
    QLabel* LblFileVersion = nullptr;
    QLabel* LblCopyright = nullptr;

    void RefreshLanguage() override;

private:
    void applyVersionInfo();

    TRxApplicationVersionInfo m_info;
    QString m_versionPrefix;
};

// Base of the dialog components: Execute shows the dialog.
class TRxDialog
{
public:
    virtual ~TRxDialog() = default;
    bool Active = false;
    virtual void Execute() = 0;
};

class TRxDialogAbout : public TRxDialog
{
public:
    // Shows a new about box modally over the active window and frees it when the
    // modal loop ends, also after an error.
    void Execute() override;
};
