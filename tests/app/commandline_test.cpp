// Switch matching: prefix characters, case, name length, first match.
#include "app/commandline.h"

#include <gtest/gtest.h>

using namespace tenrod;

using tenrod::HasSwitch;
using tenrod::SwitchValue;

// Each row gives an argument list, a switch name and whether HasSwitch should find it. The prefix
// may be '-' or '/', letter case is ignored, and only as many characters as the name holds are
// compared. So "-DX:/x.tenrod" misses "D:", because 'X' stands where ':' is expected. "-D" and
// "-F" are too short for "D:" and "FR".
TEST(CommandLine, SwitchMatching)
{
    struct Case
    {
        QStringList args;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {{"-S"}, "S", true},
        {{"/s"}, "S", true},
        {{"-Silent"}, "S", true}, // only as many characters as the name has
        {{"/n"}, "N", true},
        {{"-Nothing"}, "N", true}, // carries N; meaningful only with D:
        {{"S"}, "S", false},       // no prefix
        {{"\\S"}, "S", false},     // backslash counts only for values
        {{""}, "S", false},        // empty argument is not a switch
        {{"-"}, "S", false},
        {{"-d:/x.tenrod"}, "D:", true},
        {{"-DX:/x.tenrod"}, "D:", false},
        {{"-Dx"}, "D:", false},
        {{"-D"}, "D:", false},
        {{"-US", "-FR"}, "FR", true},
        {{"-fr"}, "FR", true},
        {{"-F"}, "FR", false},
    };
    // The failure message names the switch and the joined arguments, so a failing row can be told
    // apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(HasSwitch(QString::fromLatin1(c.name), c.args), c.expected)
            << c.name << " in " << c.args.join(u' ').toStdString();
}

// The value is the text after the prefix and the name. A backslash prefix is also accepted for
// values, the first argument carrying the switch wins, no carrier gives an empty string, and a
// 300-character value is cut to 260.
TEST(CommandLine, SwitchValueTakesFirstCarrierAndAtMost260Characters)
{
    EXPECT_EQ(SwitchValue("D:", {"-D:/data/site.tenrod"}), "/data/site.tenrod");
    EXPECT_EQ(SwitchValue("D:", {"\\d:/a", "-D:/b"}), "/a");
    EXPECT_EQ(SwitchValue("D:", {"-S", "-FR"}), "");
    const QString longPath(300, u'x');
    EXPECT_EQ(SwitchValue("D:", {"-D:" + longPath}).size(), 260);
}

// A whole server address, with its ':', '@' and query, is taken as the value of "D:".
// FirstUnknownArgument returns an empty string when every argument is a known switch.
TEST(CommandLine, ServerAddressIsTheDatabaseValue)
{
    const QStringList args = {"-D:postgresql://clinic@db.example.org:5433/site", "-N"};
    EXPECT_EQ(SwitchValue("D:", args), "postgresql://clinic@db.example.org:5433/site");
    EXPECT_TRUE(HasSwitch("N", args));
    EXPECT_EQ(FirstUnknownArgument(args, {"S", "D:", "N", "FR", "US"}), "");
    const QStringList socket = {"/d:postgresql://clinic@/site?host=/run/postgresql&port=5432"};
    EXPECT_EQ(SwitchValue("D:", socket), "postgresql://clinic@/site?host=/run/postgresql&port=5432");
}
