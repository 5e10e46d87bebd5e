// Unhandled errors: most recent handler first, silent aborts ignored, Format.
#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"

#include <gtest/gtest.h>

using namespace tenrod;

// Handler b was installed last, so it runs first. Abort() reaches no handler, so only the thrown
// Error is recorded, once by each handler.
TEST(Errors, HandlersRunMostRecentFirstAndSilentAbortsAreIgnored)
{
    QStringList seen;
    const int a = installUnhandledErrorHandler([&](const QString& m) { seen << "a:" + m; });
    const int b = installUnhandledErrorHandler([&](const QString& m) { seen << "b:" + m; });
    guarded([] { throw Error("boom"); });
    guarded([] { Abort(); });
    EXPECT_EQ(seen, (QStringList{"b:boom", "a:boom"}));
    removeUnhandledErrorHandler(a);
    removeUnhandledErrorHandler(b);

    // With both handlers removed, a standard exception ends up as a single message in the scripted
    // dialog service, and its text is what() of the exception.
    ScriptedDialogService dialogs;
    guarded([] { throw std::runtime_error("plain"); });
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "plain");
}

// Each %s or %d takes the next value in turn, and %% gives a single '%'. A placeholder with no
// value left is dropped: "v%d.%.4d" with only "1" gives "v1.".
TEST(Errors, FormatFillsPlaceholdersInOrder)
{
    EXPECT_EQ(Format("The database file %s don't exist.", "/x"),
              "The database file /x don't exist.");
    EXPECT_EQ(Format("DAO Error %d", "3044"), "DAO Error 3044");
    EXPECT_EQ(Format("%s (%s) 100%%", QStringList{"a", "b"}), "a (b) 100%");
    EXPECT_EQ(Format("v%d.%.4d", QStringList{"1"}), "v1.");
}
