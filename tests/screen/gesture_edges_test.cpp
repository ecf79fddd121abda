// The edges of the gesture engine: cancelled touches, pointer positions kept on the remote
// screen, controls switched off, and the glide after a slide.
#include <cstdio>

#include <gtest/gtest.h>

#include "gesture_rig.h"

namespace pellam {
namespace {

using test::GestureRig;
using test::Step;
using Records = std::vector<std::string>;

// After a cancel, nothing may stay pressed: no touch-screen click and no pinch, whatever the case
// started.
TEST(GestureCancel, EndsWhatTheTouchStarted)
{
    const struct {
        const char* why;
        InputSettings settings;
        std::vector<Step> steps;
        Records expected;
    } kCases[] = {
        {"a button held for a drag is released",
         test::trackpad(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}, {100, "2B 100,100"}, {200, "cancel"}},
         {"50: P1 400,300", "200: P0 400,300"}},
        {"application switching ends: the switch modifier goes up",
         test::trackpad(),
         {{0, "1B 100,100; 2B 200,100; 3B 300,100"},
          {50, "1M 160,100; 2M 260,100; 3M 360,100"},
          {100, "cancel"}},
         {"50: K+ ffe9", "50: K+ ff09", "50: K- ff09", "100: K- ffe9"}},
        {"a key pinch lets go of its zoom key",
         test::hiddenScreen(),
         {{0, "1B 300,300; 2B 500,300"}, {50, "1S 300,300; 2M 560,300"}, {100, "cancel"}},
         {"50: K+ ffe3", "100: K- ffe3"}},
        {"a slide glides no further, and the next tap is a plain tap",
         test::trackpad(),
         {{0, "1B 100,100"},
          {10, "1M 120,100"},
          {20, "1M 140,100"},
          {25, "cancel"},
          {500, "1B 100,100"},
          {550, "1E 100,100"}},
         {"10: P0 400,300", "20: P0 435,300", "550: P1 435,300", "750: P0 435,300"}},
    };
    // Each case plays its timed steps on a fresh rig and compares every record with its time.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        GestureRig rig(c.settings);
        rig.play(c.steps);
        EXPECT_EQ(rig.sink.records, c.expected);
        EXPECT_FALSE(rig.engine.isTouchscreenClicked());
        EXPECT_FALSE(rig.view.isPinching());
    }
}

TEST(GestureClamp, PointerStaysOnTheRemoteScreen)
{
    {
        // A touch at y 760 lies in the bottom snap zone and is sent as row 767. The tap presses at
        // 50 and releases 200 later.
        SCOPED_TRACE("a touch in the bottom snap zone maps to the last row");
        GestureRig rig(test::touchScreen());
        rig.play({{0, "1B 100,760"}, {50, "1E 100,760"}});
        EXPECT_EQ(rig.sink.records,
                  (Records{"50: P0 100,767", "50: P1 100,767", "250: P0 100,767"}));
    }
    {
        SCOPED_TRACE("a touch left of the screen view's frame maps to column 0");
        GestureRig rig(test::touchScreen());
        // Moving the frame 50 to the right puts a touch at x 10 outside it, so its column is
        // clamped to 0.
        rig.view.frame = {50, 0};
        rig.play({{0, "1B 10,100"}, {50, "1E 10,100"}});
        EXPECT_EQ(rig.sink.records, (Records{"50: P0 0,100", "50: P1 0,100", "250: P0 0,100"}));
    }
    {
        SCOPED_TRACE("a trackpad slide and its glide stop at the right edge");
        GestureRig rig(test::trackpad());
        // Starting at x 1000, a slide of 50 would pass the edge, so the move at 20 is held at
        // 1023, and every glide record after it is checked too.
        rig.view.pointer = {1000, 300};
        rig.play({{0, "1B 100,100"}, {10, "1M 120,100"}, {20, "1M 150,100"}, {30, "1E 150,100"}});
        ASSERT_GT(rig.sink.records.size(), 3u);
        EXPECT_EQ(rig.sink.records[1], "20: P0 1023,300");
        for (const auto& record : rig.sink.records) {
            int ms, mask, x, y;
            ASSERT_EQ(std::sscanf(record.c_str(), "%d: P%d %d,%d", &ms, &mask, &x, &y), 4);
            EXPECT_LE(x, 1023);
        }
    }
}

TEST(GestureControlsOff, NothingLeavesAndThePointerSteersTheView)
{
    InputSettings settings = test::trackpad();
    // With controls off, the slides and the tap send nothing and move the view instead.
    settings.controlsEnabled = false;
    GestureRig rig(settings);
    rig.play({{0, "1B 100,100"},
              {10, "1M 120,100"},
              {20, "1M 400,100"},
              {30, "1E 400,100"},
              {500, "1B 100,100"},
              {550, "1E 100,100"}});
    EXPECT_TRUE(rig.sink.records.empty());
    // The view was redrawn at least once, even though nothing was sent.
    EXPECT_GT(rig.sink.delayedUpdates, 0);
    // Half the view (512 - 2 points at zoom 1) from each edge of the 1024-pixel screen.
    EXPECT_EQ(rig.view.pointer.x, 1024 - 1 - 510);
}

TEST(GestureMomentum, ASlideGlidesOnUntilAFingerLands)
{
    GestureRig rig(test::trackpad());
    rig.play({{0, "1B 100,100"}, {10, "1M 120,100"}, {20, "1M 140,100"}, {30, "1E 140,100"}},
             false);
    // The 100 advanced after the lift gives the glide room to produce more than five records.
    rig.engine.advanceClock(Millis(100));
    const std::size_t afterGlide = rig.sink.records.size();
    EXPECT_GT(afterGlide, 5u) << "the pointer glides every 0.01 s after the lift";
    EXPECT_GT(rig.view.pointer.x, 500);

    // A finger that lands and stays until 2000 adds no records, which shows the glide stopped.
    rig.play({{100, "1B 100,100"}, {2000, "1E 100,100"}});
    EXPECT_EQ(rig.sink.records.size(), afterGlide) << "a landing finger stops the glide";
}

TEST(GestureMomentum, ATouchScreenSlidePansAndGlides)
{
    GestureRig rig(test::touchScreen());
    // The finger moves 40 to the left (100 to 60), so the offset grows by 40.
    rig.play({{0, "1B 100,100"}, {10, "1M 90,100"}, {20, "1M 60,100"}}, false);
    EXPECT_EQ(rig.view.offset.x, 40) << "the content follows the finger";
    rig.play({{30, "1E 60,100"}});
    EXPECT_GT(rig.view.offset.x, 100) << "and glides on after the lift";
    EXPECT_TRUE(rig.sink.records.empty());
}

TEST(GestureModifiers, PlainMoveReleasesOneShotModifiers)
{
    GestureRig rig(test::trackpad());
    // Toggling modifier 1 may produce its own records, so they are cleared before the gesture.
    rig.modifiers.toggleModifier(1);
    rig.sink.records.clear();
    rig.play({{0, "1B 100,100"}, {10, "1M 101,100"}, {400, "1E 101,100"}});
    // A move of one pixel at 10 sends the pointer and then lets the modifier go up at the same
    // moment.
    EXPECT_EQ(rig.sink.records, (Records{"10: P0 400,300", "10: K- ffe3"}));
    EXPECT_EQ(rig.modifiers.states[1], ModifierOff);
}

}  // namespace
}  // namespace pellam
