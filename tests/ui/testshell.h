// A navigation shell and page forms built for the tests: a Home root with a
// content page, a Data root with two page classes (one derived from the other),
// a separator node, a second action on a shared class and an unregistered class.
#pragma once

#include "ui/frmcocontent.h"
#include "ui/frmmoutlook.h"
#include "ui/pageregistry.h"

class TFrmTestPageA : public TFrmCOutlook
{
    Q_OBJECT
public:
    explicit TFrmTestPageA(QWidget* parent = nullptr)
        : TFrmCOutlook(QStringLiteral("FrmTestPage"), parent)
    {
    }

    bool allowLeave = true;
    int asked = 0;
    int left = 0;
    int databaseChanged = 0;
    bool CanLeavePage() override
    {
        ++asked;
        return allowLeave;
    }
    void LeavePage() override { ++left; }
    void DatabaseChanged() override { ++databaseChanged; }
};

class TFrmTestPageB : public TFrmTestPageA
{
    Q_OBJECT
public:
    explicit TFrmTestPageB(QWidget* parent = nullptr) : TFrmTestPageA(parent) {}
};

class TFrmTestPageB2 : public TFrmTestPageB
{
    Q_OBJECT
public:
    explicit TFrmTestPageB2(QWidget* parent = nullptr) : TFrmTestPageB(parent) {}
};

class TFrmTestShell : public TFrmMOutlook
{
    Q_OBJECT
public:
    explicit TFrmTestShell(QWidget* parent = nullptr)
        : TFrmMOutlook(QStringLiteral("FrmTestShell"), parent)
    {
        tenrod::RegisterPageClass<TFrmCOContent>();
        tenrod::RegisterPageClass<TFrmTestPageA>();
        tenrod::RegisterPageClass<TFrmTestPageB>();
        tenrod::RegisterPageClass<TFrmTestPageB2>();
        home = addPageAction<TRxActionPageContent>("ActHome", ActPageRootContent, "Home",
                                                   "TFrmCOContent");
        translateContentTitle(home, "Welcome");
        pageA = addPageAction<TRxActionPage>("ActA", ActPageRootData, "Page A", "TFrmTestPageA",
                                             "Page A|The first page.");
        pageB = addPageAction<TRxActionPage>("ActB", ActPageRootData, "Page B", "TFrmTestPageB");
        sep = addPageAction<TRxActionPage>("ActSep", ActPageRootData, "", "");
        sep->setEnabled(false);
        pageB2 =
            addPageAction<TRxActionPage>("ActB2", ActPageRootData, "Page B2", "TFrmTestPageB2");
        pageBAgain = addPageAction<TRxActionPage>("ActBAgain", ActPageRootData, "Page B again",
                                                  "TFrmTestPageB");
        nowhere =
            addPageAction<TRxActionPage>("ActNowhere", ActPageRootData, "Nowhere", "TFrmNowhere");
    }

    QString connectedPath;
    QStringList opened;
    QString ConnectedDatabasePath() const override { return connectedPath; }
    void openRecent(const QString& path) override
    {
        opened.append(path);
        TFrmMOutlook::openRecent(path);
    }

    TRxActionPageContent* home = nullptr;
    TRxActionPage* pageA = nullptr;
    TRxActionPage* pageB = nullptr;
    TRxActionPage* sep = nullptr;
    TRxActionPage* pageB2 = nullptr;
    TRxActionPage* pageBAgain = nullptr;
    TRxActionPage* nowhere = nullptr;
};
