// A navigation shell and page forms built for the tests: a Home root with a
// content page, a Data root with two page classes (one derived from the other),
// a separator node, a second action on a shared class and an unregistered class.
#pragma once

#include "ui/contentpage.h"
#include "ui/pageregistry.h"
#include "ui/shellwindow.h"

using namespace tenrod;

class TestPageA : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmTestPageA")
public:
    explicit TestPageA(QWidget* parent = nullptr) : Page(QStringLiteral("FrmTestPage"), parent) {}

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

class TestPageB : public TestPageA
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmTestPageB")
public:
    explicit TestPageB(QWidget* parent = nullptr) : TestPageA(parent) {}
};

class TestPageB2 : public TestPageB
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmTestPageB2")
public:
    explicit TestPageB2(QWidget* parent = nullptr) : TestPageB(parent) {}
};

class TestShell : public ShellWindow
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmTestShell")
public:
    explicit TestShell(QWidget* parent = nullptr)
        : ShellWindow(QStringLiteral("FrmTestShell"), parent)
    {
        tenrod::RegisterPageClass<ContentPage>();
        tenrod::RegisterPageClass<TestPageA>();
        tenrod::RegisterPageClass<TestPageB>();
        tenrod::RegisterPageClass<TestPageB2>();
        home =
            addPageAction<ContentPageAction>("ActHome", ActPageRootContent, "Home", "ContentPage");
        translateContentTitle(home, "Welcome");
        pageA = addPageAction<PageAction>("ActA", ActPageRootData, "Page A", "TestPageA",
                                          "Page A|The first page.");
        pageB = addPageAction<PageAction>("ActB", ActPageRootData, "Page B", "TestPageB");
        sep = addPageAction<PageAction>("ActSep", ActPageRootData, "", "");
        sep->setEnabled(false);
        pageB2 = addPageAction<PageAction>("ActB2", ActPageRootData, "Page B2", "TestPageB2");
        pageBAgain =
            addPageAction<PageAction>("ActBAgain", ActPageRootData, "Page B again", "TestPageB");
        nowhere =
            addPageAction<PageAction>("ActNowhere", ActPageRootData, "Nowhere", "NowherePage");
    }

    QString connectedPath;
    QStringList opened;
    QString ConnectedDatabasePath() const override { return connectedPath; }
    void openRecent(const QString& path) override
    {
        opened.append(path);
        ShellWindow::openRecent(path);
    }

    ContentPageAction* home = nullptr;
    PageAction* pageA = nullptr;
    PageAction* pageB = nullptr;
    PageAction* sep = nullptr;
    PageAction* pageB2 = nullptr;
    PageAction* pageBAgain = nullptr;
    PageAction* nowhere = nullptr;
};
