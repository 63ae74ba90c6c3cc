// Help text to manual page sections: what each kind of line becomes.

#include "help_to_roff.h"

#include <gtest/gtest.h>

namespace vq::packaging {
namespace {

struct RoffCase {
    const char* name;
    const char* help;
    const char* roff;
};

void PrintTo(const RoffCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpToRoffTest : public ::testing::TestWithParam<RoffCase> {};

TEST_P(HelpToRoffTest, WritesTheSections) {
    EXPECT_EQ(HelpToRoff(GetParam().help), GetParam().roff);
}

INSTANTIATE_TEST_SUITE_P(
    Packaging, HelpToRoffTest,
    ::testing::Values(
        RoffCase{"UsageAndDescriptionLeftOutArgumentsToo",
                 "Usage: tool [options] FILE\n"
                 "Does things to files.\n"
                 "\n"
                 "Options:\n"
                 "  -h, --help     Show this help.\n"
                 "\n"
                 "Arguments:\n"
                 "  FILE           The file.\n",
                 ".SH OPTIONS\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow this help.\n"},
        RoffCase{"WrappedDescriptionJoinedAndValueInItalics",
                 "Usage: tool [options]\n"
                 "\n"
                 "Options:\n"
                 "  --port <PORT>  COM1..COM16 or a path such as /dev/ttyUSB0; repeat for\n"
                 "                 several radios.\n"
                 "  --quiet        No progress.\n",
                 ".SH OPTIONS\n"
                 ".TP\n\\fB\\-\\-port\\fR \\fIPORT\\fR\n"
                 "COM1..COM16 or a path such as /dev/ttyUSB0; repeat for several radios.\n"
                 ".TP\n\\fB\\-\\-quiet\\fR\nNo progress.\n"},
        RoffCase{"ItemsWithoutDescriptionShareTheOneAbove",
                 "Commands:\n"
                 "  connect [MODE]  one step; MODE 0, 1 or 2\n"
                 "  erase [MODE]\n"
                 "  write [MODE]\n"
                 "  info            the image\n",
                 ".SH COMMANDS\n"
                 ".TP\n\\fBconnect\\fR [\\fIMODE\\fR]\n"
                 ".TQ\n\\fBerase\\fR [\\fIMODE\\fR]\n"
                 ".TQ\n\\fBwrite\\fR [\\fIMODE\\fR]\n"
                 "one step; MODE 0, 1 or 2\n"
                 ".TP\n\\fBinfo\\fR\nthe image\n"},
        RoffCase{"NumberedListOverLinesAfterTheOptions",
                 "Usage: tool\n"
                 "Exit status: 0 success, 1 other failure,\n"
                 "12 port missing, busy or refused.\n"
                 "\n"
                 "Options:\n"
                 "  --quiet  No progress.\n",
                 ".SH OPTIONS\n.TP\n\\fB\\-\\-quiet\\fR\nNo progress.\n"
                 ".SH EXIT STATUS\n"
                 ".TP\n\\fB0\\fR\nsuccess\n.TP\n\\fB1\\fR\nother failure\n"
                 ".TP\n\\fB12\\fR\nport missing, busy or refused\n"},
        RoffCase{"HeadingTextThatIsNoListStaysProse",
                 "Files: records go to the state folder, one\n"
                 "database per user.\n",
                 ".SH FILES\nrecords go to the state folder, one database per user.\n"},
        RoffCase{
            "ItemsWithoutHeadingAreOptionsAndLeadingDotsEscaped",
            "usage: sim [options]\n"
            "Plays the radio.\n"
            "  --unplug-after-bytes K    close the line after K bytes\n"
            "  --unplug-in-frame N       ... of frame N (default 1)\n",
            ".SH OPTIONS\n"
            ".TP\n\\fB\\-\\-unplug\\-after\\-bytes\\fR \\fIK\\fR\nclose the line after K bytes\n"
            ".TP\n\\fB\\-\\-unplug\\-in\\-frame\\fR \\fIN\\fR\n\\&... of frame N (default 1)\n"},
        RoffCase{"ColonInProseIsNoHeading",
                 "Options:\n"
                 "  --prefix <P>  Prefix of the ports.\n"
                 "                Default: COMn on Windows.\n",
                 ".SH OPTIONS\n.TP\n\\fB\\-\\-prefix\\fR \\fIP\\fR\n"
                 "Prefix of the ports. Default: COMn on Windows.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoffText, EscapesWhatRoffWouldReadAsControl) {
    EXPECT_EQ(RoffText("C:\\fw\\a.s28"), "C:\\efw\\ea.s28");
    EXPECT_EQ(RoffText(".hidden and 'quoted"), "\\&.hidden and 'quoted");
    EXPECT_EQ(RoffText("'quoted"), "\\&'quoted");
    // Every dash a minus, so that options and commands copied from the page work.
    EXPECT_EQ(RoffText("--full-range or pin-test"), "\\-\\-full\\-range or pin\\-test");
}

}  // namespace
}  // namespace vq::packaging
