// The identification confirmation dialog: what it returns for Ok, Cancel and Tab, its
// 20-character edit, its look, and its place as the application's confirmation while
// the main window exists.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/identificationdialog.h"

#include "app/dialogs.h"
#include "language/languagemodule.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>

using namespace tenrod;

namespace {

// Decodes a UTF-8 literal, so expected texts such as the "N°" title compare as the dialog shows
// them.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

class NidTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // English is set before the dialog is built, so its captions match the English strings
        // these tests expect.
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        // The unique_ptr owns the created dialog, and each test gets a new one.
        dialog.reset(Form::create<IdentificationDialog>());
    }

    // Asks, and answers from inside the modal loop once the dialog shows.
    std::optional<QString> ask(NidMode mode, std::function<void(IdentificationDialog*)> answer)
    {
        // The zero-delay timer fires only once an event loop runs, which is the modal loop inside
        // askIdentification. So the answer runs while the dialog is open, and the flag proves it
        // was visible then. The by-reference captures stay valid because askIdentification blocks
        // until the loop ends.
        bool shownWhenAnswered = false;
        QTimer::singleShot(0, dialog.get(), [&] {
            shownWhenAnswered = dialog->isVisible();
            answer(dialog.get());
        });
        std::optional<QString> result = dialog->askIdentification(mode);
        EXPECT_TRUE(shownWhenAnswered);
        // Each question must leave the dialog hidden, because the same dialog object is asked
        // again.
        EXPECT_FALSE(dialog->isVisible());
        return result;
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    std::unique_ptr<IdentificationDialog> dialog;
};

} // namespace

TEST_F(NidTest, ReturnsTheTypedTextOnOkAndNothingOnCancelOrTab)
{
    // close is the gesture that ends the dialog; an expected nullopt means the question counts as
    // cancelled.
    struct Case
    {
        const char* name;
        const char* typed;
        std::function<void(IdentificationDialog*)> close;
        std::optional<QString> expected;
    };
    const auto enter = [](IdentificationDialog* d) {
        QTest::keyClick(d->EdtMaskIdConfirm, Qt::Key_Return);
    };
    // Only Enter and the Ok button give back the text, even an empty one. Cancel, Tab, Shift+Tab,
    // Tab from Ok and Escape all give back nothing.
    const Case cases[] = {
        {"enter", "DEMO-000012", enter, S("DEMO-000012")},
        // Kept as typed: the comparison with the record is exact.
        {"case and blanks kept", " demo-000012 ", enter, S(" demo-000012 ")},
        {"empty", "", enter, S("")},
        {"ok button", "A1",
         [](IdentificationDialog* d) { QTest::mouseClick(d->BtnModalOk, Qt::LeftButton); },
         S("A1")},
        {"cancel button", "A1",
         [](IdentificationDialog* d) { QTest::mouseClick(d->BtnModalCancel, Qt::LeftButton); },
         std::nullopt},
        {"tab", "A1",
         [](IdentificationDialog* d) { QTest::keyClick(d->EdtMaskIdConfirm, Qt::Key_Tab); },
         std::nullopt},
        {"shift tab", "A1",
         [](IdentificationDialog* d) {
             // Qt reports Shift+Tab as Key_Backtab with the Shift modifier.
             QTest::keyClick(d->EdtMaskIdConfirm, Qt::Key_Backtab, Qt::ShiftModifier);
         },
         std::nullopt},
        {"tab from the ok button", "A1",
         [](IdentificationDialog* d) { QTest::keyClick(d->BtnModalOk, Qt::Key_Tab); },
         std::nullopt},
        {"escape", "A1",
         [](IdentificationDialog* d) { QTest::keyClick(d->EdtMaskIdConfirm, Qt::Key_Escape); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as "?" so the emptiness check fails if the answer callback never ran.
        QString startText = S("?");
        const auto result = ask(NidMode::Patient, [&](IdentificationDialog* d) {
            startText = d->EdtMaskIdConfirm->text();
            QTest::keyClicks(d->EdtMaskIdConfirm, S(c.typed));
            c.close(d);
        });
        // Every question starts empty, whatever the last one left.
        EXPECT_EQ(startText, QString());
        // All cases reuse one dialog, so a text left from the previous case would show up in
        // startText.
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(NidTest, TheEditTakesTwentyCharactersAndTheModeIsKept)
{
    const auto result = ask(NidMode::FollowUp, [](IdentificationDialog* d) {
        // Typing 23 characters into a 20-character edit keeps the first 20: "XYZ" is dropped.
        QTest::keyClicks(d->EdtMaskIdConfirm, S("ABCDEFGHIJ0123456789XYZ"));
        // Key_Enter (keypad) accepts just like Return.
        QTest::keyClick(d->EdtMaskIdConfirm, Qt::Key_Enter);
    });
    EXPECT_EQ(result, S("ABCDEFGHIJ0123456789"));
    // Mode() reports the mode of the latest question, and a cancelled question still sets it.
    EXPECT_EQ(dialog->Mode(), NidMode::FollowUp);
    ask(NidMode::Patient, [](IdentificationDialog* d) { d->ActModalCancel->trigger(); });
    EXPECT_EQ(dialog->Mode(), NidMode::Patient);
}

TEST_F(NidTest, LooksAsAConfirmationAboveTheMainWindow)
{
    EXPECT_EQ(dialog->windowTitle(), S("Confirm N° Identification Cohort"));
    EXPECT_EQ(dialog->EdtMaskIdConfirm->maxLength(), 20);
    // Stays on top and shows no close, minimise or maximise buttons in its title bar.
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint);
    // The "&" marks the accelerator letter of each button.
    EXPECT_EQ(dialog->BtnModalOk->text(), S("&Ok"));
    EXPECT_EQ(dialog->BtnModalCancel->text(), S("&Cancel"));

    std::unique_ptr<ClinicalMainWindow> window(Form::create<ClinicalMainWindow>());
    window->setGeometry(100, 80, 1000, 700);
    window->show();
    QPoint dialogCentre, editCentre;
    QColor client;
    // Measured from inside the modal loop, while the dialog is placed over the shown 1000×700
    // window.
    ask(NidMode::Patient, [&](IdentificationDialog* d) {
        dialogCentre = d->frameGeometry().center();
        editCentre = d->EdtMaskIdConfirm->geometry().center();
        // Renders the client panel and samples a pixel near its corner, which shows its
        // background.
        client = d->PanClient->grab().toImage().pixelColor(2, 2);
        d->ActModalCancel->trigger();
    });
    // Centres of odd sizes round down: a pixel either way.
    EXPECT_LE((dialogCentre - window->frameGeometry().center()).manhattanLength(), 4);
    // The edit's geometry is in its parent's coordinates and is compared with half the client
    // panel's width, which is integer-divided.
    EXPECT_LE(qAbs(editCentre.x() - dialog->PanClient->width() / 2), 1);
    EXPECT_EQ(client, QColor(Qt::white));
    // Hidden before the unique_ptr deletes the window.
    window->hide();
}

TEST_F(NidTest, TheMainWindowInstallsItWhileItExists)
{
    // Answers every question with "scripted"; it is installed first so the test can see it return
    // once the window is gone.
    struct Scripted : INidConfirmation
    {
        std::optional<QString> askIdentification(NidMode) override { return S("scripted"); }
    } scripted;
    // setNidConfirmation returns the current confirmation, kept here so it can be restored at the
    // end for later tests.
    INidConfirmation* before = setNidConfirmation(&scripted);
    {
        // The window lives only inside these braces; destroying it is what hands the confirmation
        // back.
        std::unique_ptr<ClinicalMainWindow> window(Form::create<ClinicalMainWindow>());
        ASSERT_NE(window->NidDialog(), nullptr);
        EXPECT_EQ(nidConfirmation(), window->NidDialog());
        // The dialog is a child of the main window.
        EXPECT_EQ(window->NidDialog()->parentWidget(), window.get());
    }
    // After the window is destroyed, the global is the one installed before the window existed,
    // not null.
    EXPECT_EQ(nidConfirmation(), &scripted);
    setNidConfirmation(before);
}

// The title shows whole in both languages, and a label says what to type.
TEST_F(NidTest, TheTitleFitsAndALabelSaysWhatToType)
{
    for (Language language : {Language::English, Language::French}) {
        translateRoot.LangDispatcher()->setActiveLanguage(language);
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        // The width is measured in the dialog's own font and must exceed the title's advance by
        // more than 100 pixels.
        EXPECT_GT(dialog->minimumWidth(),
                  dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 100);
        // The French check needs only the word "identification".
        EXPECT_TRUE(dialog->LblMaskIdConfirm->text().contains(
            language == Language::English ? S("identification number") : S("identification")));
        // The buddy lets the label's accelerator move focus into the edit.
        EXPECT_EQ(dialog->LblMaskIdConfirm->buddy(), dialog->EdtMaskIdConfirm);
    }
    // Puts English back for the tests that follow.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
}
