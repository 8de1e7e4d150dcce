// What the screens of a join tell the player: a line of text and a bar that only grows from the
// world's server starting to the world around the view having arrived; nothing once playing.
#include <gtest/gtest.h>

#include "content/langkeys.h"
#include "startup/joinprogress.h"

namespace {

using JoinProgress::Arrival;
using JoinProgress::Status;

TEST(JoinProgress, EachStepOfAJoinSaysWhatIsUnderWayWithABarThatOnlyGrows)
{
    // Rows follow the order of a join, and the growth check below compares each shown row with the
    // one before, so a new row must go in at its place in that order.
    const struct {
        const char* name;
        ScreenState state;
        ConnectStep step;
        // The last two rows differ in pending alone: with the same 10 of 10 arrived, true still
        // shows 99 and false hides the status.
        bool hosted, pending;
        // Arrived count, then total. In game the bar starts at 30 and the counts fill the rest: 5
        // of 10 gives 30 + 70 * 5 / 10 = 65, while 10 of 10 stops at 99 instead of 100 as long as
        // the join is pending.
        Arrival arrival;
        bool shown;
        int percent;
        int32_t textKey;
    } steps[] = {
        {"the hosted world's server starts", ScreenState::Connecting, ConnectStep::WaitForHost, true, false, {}, true, 0,
         LANG_LOAD_SERVER},
        {"connecting", ScreenState::Connecting, ConnectStep::Connecting, true, false, {}, true, 10, LANG_JOIN_SERVER},
        {"logged in, the hosted world placing the player", ScreenState::Joining, ConnectStep::Idle, true, true, {}, true,
         20, LANG_LOAD_SERVER},
        {"in game, nothing arrived", ScreenState::InGame, ConnectStep::Idle, true, true, {0, 10}, true, 30,
         LANG_LOAD_SERVER},
        {"half arrived", ScreenState::InGame, ConnectStep::Idle, true, true, {5, 10}, true, 65, LANG_LOAD_SERVER},
        {"all counted but still waiting", ScreenState::InGame, ConnectStep::Idle, true, true, {10, 10}, true, 99,
         LANG_LOAD_SERVER},
        {"playing", ScreenState::InGame, ConnectStep::Idle, true, false, {10, 10}, false, -1, 0},
    };
    // Below any real percentage, so the first row's 0 passes the comparison.
    int previous = -1;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const Status status = JoinProgress::Of(s.state, s.step, s.hosted, s.pending, s.arrival);
        EXPECT_EQ(status.shown, s.shown);
        EXPECT_EQ(status.percent, s.percent);
        EXPECT_EQ(status.textKey, s.textKey);
        // The hidden row reports -1, which would fail against the 99 before it. Equal percentages
        // pass.
        if (status.shown) {
            EXPECT_GE(status.percent, previous);
            previous = status.percent;
        }
    }
}

TEST(JoinProgress, OtherScreensShowNothingAndLeavingAHostedWorldSaysItSaves)
{
    // Hosted, pending and a count are all set here, so only the screen state can be what hides the
    // status.
    for (ScreenState state : {ScreenState::Logo, ScreenState::MainMenu, ScreenState::Disconnected, ScreenState::Exit})
        EXPECT_FALSE(JoinProgress::Of(state, ConnectStep::Idle, true, true, {0, 4}).shown) << static_cast<int>(state);
    const Status saving = JoinProgress::Of(ScreenState::Leaving, ConnectStep::Idle, true, false, {});
    EXPECT_TRUE(saving.shown);
    // Here -1 comes with shown true: the text stands without a bar, unlike the playing row above,
    // where nothing shows.
    EXPECT_EQ(saving.percent, -1) << "no bar";
    EXPECT_EQ(saving.textKey, LANG_SAVE_SERVER_AND_DONT_KILL_POWER);
    EXPECT_FALSE(JoinProgress::Of(ScreenState::Leaving, ConnectStep::Idle, false, false, {}).shown)
        << "leaving another server saves nothing here";
    // Counts out of range never push the bar out of its step.
    EXPECT_EQ(JoinProgress::Of(ScreenState::InGame, ConnectStep::Idle, false, true, {40, 10}).percent, 99);
    // Unclamped, -3 of 10 would give 30 - 21 = 9, less than the 20 of the joining step before it.
    EXPECT_EQ(JoinProgress::Of(ScreenState::InGame, ConnectStep::Idle, false, true, {-3, 10}).percent, 30);
    // Joining another server is joining, not loading.
    EXPECT_EQ(JoinProgress::Of(ScreenState::Joining, ConnectStep::Idle, false, true, {}).textKey, LANG_JOIN_SERVER);
}

} // namespace
