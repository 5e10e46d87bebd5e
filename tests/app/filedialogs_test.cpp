// The save dialog's extension and replace rules, the open dialog's read-only rule.
#include "app/dialogs.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace tenrod;

namespace {
// Each filter is written as "caption|pattern". The save tests use 1 for the 7z filter and 2 for
// all files.
const QStringList kFilters{"Archive 7z (*.7z)|*.7z", "All files (*.*)|*.*"};

// An ASSERT failure here only leaves this helper; the calling test carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

class FileDialogs : public ::testing::Test
{
protected:
    // The message texts are set before each test, so the expected strings below are known exactly.
    // dir is the folder test::freshFolder returns.
    void SetUp() override
    {
        SConfirmFileSwap = "The file %s already exists. Do want you to replace it ?";
        SConfirmFileOpenReadOnly =
            "The file %s is read-only. Remove this attribute in file properties form.";
        SFilterAll = "All files (*.*)|*.*";
        dir = test::freshFolder();
    }
    ScriptedDialogService dialogs;
    QString dir;
};
} // namespace

// With filter 1, ".zip" becomes ".7z", and a name without an extension gets ".7z" added. The "*.*"
// filter keeps the name as typed and reports filter index 2.
TEST_F(FileDialogs, SaveTakesTheExtensionOfTheChosenFilter)
{
    dialogs.queueFile(dir + "/backup.zip", 1);
    ASSERT_TRUE(PromptSaveFile("t", "d", kFilters));
    EXPECT_EQ(ChosenFileName.fileName, dir + "/backup.7z");

    dialogs.queueFile(dir + "/backup.zip", 2);
    ASSERT_TRUE(PromptSaveFile("t", "d", kFilters));
    EXPECT_EQ(ChosenFileName.fileName, dir + "/backup.zip");
    EXPECT_EQ(ChosenFileName.filterIndex, 2);

    dialogs.queueFile(dir + "/noext", 1);
    ASSERT_TRUE(PromptSaveFile("t", "d", kFilters));
    EXPECT_EQ(ChosenFileName.fileName, dir + "/noext.7z");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The first request recorded shows that the dialog was opened with filter 1 preselected.
    EXPECT_EQ(dialogs.fileRequests.first().filterIndex, 1);
}

// Saving over an existing file asks a Yes/No question naming the path. No gives false and leaves
// the file in place. Yes gives true and the file is deleted before returning.
TEST_F(FileDialogs, SaveOverExistingFileAsksAndDeletesOnYes)
{
    const QString file = dir + "/backup.7z";
    touch(file);
    dialogs.queueFile(file, 1);
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_FALSE(PromptSaveFile("t", "d", kFilters));
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "The file " + file + " already exists. Do want you to replace it ?");
    EXPECT_EQ(dialogs.messages[0].buttons, YesNo);

    dialogs.queueFile(file, 1);
    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_TRUE(PromptSaveFile("t", "d", kFilters));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Cancelling either dialog gives false. Opening a file without write permission is refused with an
// Information message.
TEST_F(FileDialogs, CancelAndReadOnlyOpen)
{
    dialogs.queueFileCancel();
    EXPECT_FALSE(PromptSaveFile("t", "d", kFilters));
    dialogs.queueFileCancel();
    EXPECT_FALSE(PromptOpenFile("t", "", kFilters));

    const QString file = dir + "/site.tenrod";
    touch(file);
    // Only owner and group read bits are set, so the file cannot be written.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
    dialogs.queueFile(file);
    EXPECT_FALSE(PromptOpenFile("t", "", kFilters));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, "The file " + file +
                                            " is read-only. Remove this attribute in file "
                                            "properties form.");
}

// A file listed as in use is refused with one Information message, and no replace question is
// asked, even when filter 2 keeps the name as typed.
TEST_F(FileDialogs, AFileInUseIsNeverReplaced)
{
    const QString file = dir + "/site.tenrod";
    touch(file);
    dialogs.queueFile(file, 2);
    EXPECT_FALSE(PromptSaveFile("t", "d", kFilters, {file}));
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(dialogs.messages.size(), 1); // no replace question, only the refusal
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
}
