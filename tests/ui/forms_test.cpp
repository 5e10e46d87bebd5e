// The form family: caption, modal results, the about box and the content page.
#include "ui/aboutdialog.h"
#include "ui/contentpage.h"

#include "app/dialogs.h"
#include "language/languagemodule.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <memory>

using namespace tenrod;

namespace {
ApplicationVersionInfo versionWith(const QString& company, const QString& product,
                                   const QString& version, const QString& copyright)
{
    ApplicationVersionInfo info;
    info.CompanyName = company;
    info.ProductName = product;
    info.ProductVersion = version;
    info.LegalCopyright = copyright;
    return info;
}
} // namespace

TEST(Forms, CaptionIsCompanyProductAndFileVersion)
{
    ApplicationVersionInfo info;
    EXPECT_EQ(Form::rootCaption(info), "Korvalden Tenrod  v1.7.1.1661");
}

TEST(Forms, AboutBoxShowsTheVersionInformation)
{
    // The module is created before any form and lives for the whole test, and its dispatcher later
    // switches the language of the about box that is already open.
    LanguageModule translateRoot;
    std::unique_ptr<AboutDialog> about(Form::create<AboutDialog>());
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->LblNameCompany->text(), "Korvalden");
    EXPECT_EQ(about->LblNameFile->text(), "Tenrod");
    EXPECT_EQ(about->LblFileVersion->text(), "Version 1.7.1");
    EXPECT_FALSE(about->ImgIcon->pixmap().isNull());
    // 350 pixels is the width the box keeps when the product name is short; the wide case below
    // shows that the width otherwise follows the name label.
    EXPECT_EQ(about->width(), 350) << "a short product name keeps the minimum width";
    EXPECT_EQ(about->height(), 147);
    EXPECT_FALSE(about->BtnModalOk->isHidden());
    EXPECT_TRUE(about->BtnModalCancel->isHidden());

    // Missing values leave the design texts.
    std::unique_ptr<AboutDialog> bare(Form::create<AboutDialog>(
        nullptr, versionWith(QString(), QString(), QString(), QString())));
    EXPECT_EQ(bare->LblNameCompany->text(), "NameFile");
    EXPECT_EQ(bare->LblNameFile->text(), "NameFile");
    EXPECT_EQ(bare->LblFileVersion->text(), "Version");
    EXPECT_EQ(bare->LblCopyright->text(), "Copyright");

    // A long product name widens the box to 100 pixels beyond the name.
    std::unique_ptr<AboutDialog> wide(Form::create<AboutDialog>(
        nullptr, versionWith("K", "A product name far longer than the box", "2.0", "(c) K")));
    const QLabel* name = wide->LblNameFile;
    EXPECT_GT(name->x() + name->width() + 100, 350);
    // The width is the name label's right edge plus 100, as the comment above says; the check
    // above it makes sure that this edge is past the 350 minimum, so the minimum plays no part.
    EXPECT_EQ(wide->width(), name->x() + name->width() + 100);
    EXPECT_EQ(wide->LblCopyright->text(), "(c) K");

    // In French the design texts change, the version information stays.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    // Retranslation reaches a box created before the switch: its title changes, but the labels
    // filled from the version information keep their values.
    EXPECT_EQ(about->windowTitle(), "À propos");
    EXPECT_EQ(about->LblNameFile->text(), "Tenrod");
    EXPECT_EQ(about->LblFileVersion->text(), "Version 1.7.1");
    // English is restored before the module goes out of scope.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
}

TEST(Forms, ModalDialogEndsWithTheResultOfItsActions)
{
    LanguageModule translateRoot;
    std::unique_ptr<AboutDialog> box(Form::create<AboutDialog>());
    // The zero-delay timer runs only once exec() has started its own event loop; a click sent
    // before exec() would find no loop waiting and exec() would block.
    QTimer::singleShot(0, box.get(), [&] { QTest::mouseClick(box->BtnModalOk, Qt::LeftButton); });
    EXPECT_EQ(box->exec(), ModalForm::mrOk);
    EXPECT_FALSE(box->isVisible());

    // The same box is run four times. Escape and closing the window end it with mrCancel, while
    // Return ends it with mrOk like the OK button.
    QTimer::singleShot(0, box.get(), [&] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    EXPECT_EQ(box->exec(), ModalForm::mrCancel);
    QTimer::singleShot(0, box.get(), [&] { QTest::keyClick(box.get(), Qt::Key_Return); });
    EXPECT_EQ(box->exec(), ModalForm::mrOk);
    QTimer::singleShot(0, box.get(), [&] { box->close(); });
    EXPECT_EQ(box->exec(), ModalForm::mrCancel);
}

TEST(Forms, ContentIndexChoosesTheSheetAndTheTitleBand)
{
    LanguageModule translateRoot;
    std::unique_ptr<ContentPage> page(Form::create<ContentPage>());
    EXPECT_EQ(page->ContentIndex(), -1);
    int changes = 0;
    page->OnContentChange = [&](int) { ++changes; };

    // Index 0 shows both the title band and the sheet, while 1 and -1 hide both. The last case
    // returns to 0, so that a repeated value can also be checked for a change.
    const struct
    {
        int content;
        bool titleBand;
        bool sheet;
    } cases[] = {{0, true, true}, {1, false, false}, {-1, false, false}, {0, true, true}};
    for (const auto& c : cases) {
        page->SelectContent(c.content);
        EXPECT_EQ(page->ContentIndex(), c.content);
        EXPECT_EQ(!page->PanTitle->isHidden(), c.titleBand) << c.content;
        EXPECT_EQ(!page->PageControl->isHidden(), c.sheet) << c.content;
        if (c.sheet) {
            EXPECT_EQ(page->PageControl->currentWidget(), page->Tab01);
        }
    }
    // Every step in the table changes the index (-1→0, 0→1, 1→-1, -1→0), so the callback runs 4
    // times.
    EXPECT_EQ(changes, 4);
    page->SelectContent(0);
    EXPECT_EQ(changes, 4) << "the same index again does nothing";
}
