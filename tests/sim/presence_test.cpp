#include "presence.h"

#include <gtest/gtest.h>

#include "sim_options.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using Change = Presence::Change;

TEST(Presence, ScheduleAlternatesAndRequestsOrSignalsCutIt) {
    const auto t0 = Presence::Clock::time_point{};
    PresenceOptions options;
    options.absentAtStart = true;
    options.presentFor = 500ms;
    options.absentFor = 200ms;
    options.removeAfterRequests = 3;
    Presence presence(options, t0);

    EXPECT_FALSE(presence.present());
    EXPECT_EQ(presence.advance(t0 + 199ms), Change::None);
    EXPECT_EQ(presence.advance(t0 + 200ms), Change::Attached);
    EXPECT_EQ(presence.nextChange(), t0 + 700ms);
    // The third request of this visit takes the radio away before its time is up.
    EXPECT_EQ(presence.requestArrived(t0 + 300ms), Change::None);
    EXPECT_EQ(presence.requestArrived(t0 + 301ms), Change::None);
    EXPECT_EQ(presence.requestArrived(t0 + 302ms), Change::Removed);
    EXPECT_EQ(presence.requestArrived(t0 + 303ms), Change::None);  // nobody to hear it
    EXPECT_EQ(presence.nextChange(), t0 + 502ms);
    // The pulled radio was the only one: the next ones stay until their time is up.
    EXPECT_EQ(presence.advance(t0 + 502ms), Change::Attached);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(presence.requestArrived(t0 + 600ms), Change::None);
    EXPECT_EQ(presence.advance(t0 + 1002ms), Change::Removed);
    // A signal attaches at once and restarts the present time.
    EXPECT_EQ(presence.toggle(t0 + 1100ms), Change::Attached);
    EXPECT_EQ(presence.nextChange(), t0 + 1600ms);
    EXPECT_EQ(presence.attach(t0 + 1101ms), Change::None);
}

TEST(Presence, WithoutScheduleOnlySignalsChangeIt) {
    Presence presence({}, {});
    EXPECT_TRUE(presence.present());
    EXPECT_FALSE(presence.nextChange());
    EXPECT_EQ(presence.advance(Presence::Clock::time_point::max()), Change::None);
    EXPECT_EQ(presence.toggle({}), Change::Removed);
    EXPECT_FALSE(presence.nextChange());
}

TEST(Presence, OptionsAreRead) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--absent-at-start", "--present-for", "400", "--absent-for", "50",
                                 "--remove-after-requests", "7", "--remove-after-end"},
                                options, error))
        << error;
    EXPECT_TRUE(options.presence.absentAtStart);
    EXPECT_EQ(options.presence.presentFor, 400ms);
    EXPECT_EQ(options.presence.absentFor, 50ms);
    EXPECT_EQ(options.presence.removeAfterRequests, 7);
    EXPECT_TRUE(options.presence.removeAfterEnd);
    for (const char* bad : {"0", "-1", "x"}) {
        SimOptions refused;
        EXPECT_FALSE(ParseSimOptions({"--absent-for", bad}, refused, error)) << bad;
    }
}

}  // namespace
}  // namespace vq::sim
