// Each gesture as a script of touch frames and the exact pointer and key records it must produce.
// The screen is 1024 x 768 at zoom 1 and the remote pointer starts at (400, 300).
#include <gtest/gtest.h>

#include "gesture_rig.h"

namespace pellam {
namespace {

using test::GestureRig;
using test::Step;
using Records = std::vector<std::string>;

// One scripted case. why labels the failure trace, settings choose the input mode, steps are timed
// frames, and expected lists the stamped records in order.
struct GestureCase {
    const char* why;
    InputSettings settings;
    std::vector<Step> steps;
    Records expected;
};

// Each case gets a fresh rig, so no modifier, pointer or pending release carries over. The rig
// runs the clock 3 s past the last step, which is why delayed releases such as "250: P0" appear.
void runCases(const std::vector<GestureCase>& cases)
{
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.why);
        GestureRig rig(c.settings);
        rig.play(c.steps);
        EXPECT_EQ(rig.sink.records, c.expected);
    }
}

// Tap timing: the press goes out at the lift and the release 200 ms later (a lift at 50 gives
// 250). A 299 ms hold still clicks and a 301 ms hold does not. On a touch screen a second tap 20
// points away reuses the first place, while one 21 points away clicks where it landed.
TEST(GestureOneFinger, TapsHoldsAndDoubleTaps)
{
    using test::touchScreen;
    using test::trackpad;
    runCases({
        {"a tap presses at the lift and releases 0.2 s later",
         trackpad(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}},
         {"50: P1 400,300", "250: P0 400,300"}},
        {"a hold just under 0.3 s still clicks",
         trackpad(),
         {{0, "1B 100,100"}, {299, "1E 100,100"}},
         {"299: P1 400,300", "499: P0 400,300"}},
        {"a hold past 0.3 s sends nothing",
         trackpad(),
         {{0, "1B 100,100"}, {301, "1E 100,100"}},
         {}},
        {"a double tap: the first release waits for the second lift",
         trackpad(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}, {100, "2B 120,100"}, {150, "2E 120,100"}},
         {"50: P1 400,300", "150: P0 400,300", "150: P1 400,300", "350: P0 400,300"}},
        {"tap, touch again and slide: the pointer drags with the button held",
         trackpad(),
         {{0, "1B 100,100"},
          {50, "1E 100,100"},
          {100, "2B 100,100"},
          {150, "2M 130,100"},
          {200, "2M 160,100"},
          {600, "2E 160,100"}},
         {"50: P1 400,300", "150: P1 400,300", "200: P1 453,300", "600: P0 453,300"}},
        {"touch screen: a tap moves to the finger, then clicks",
         touchScreen(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}},
         {"50: P0 100,100", "50: P1 100,100", "250: P0 100,100"}},
        {"touch screen: a second tap 20 points away clicks at the first",
         touchScreen(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}, {100, "2B 120,100"}, {150, "2E 120,100"}},
         {"50: P0 100,100", "50: P1 100,100", "150: P0 100,100", "150: P0 100,100",
          "150: P1 100,100", "350: P0 100,100"}},
        {"touch screen: a second tap 21 points away clicks at its own place",
         touchScreen(),
         {{0, "1B 100,100"}, {50, "1E 100,100"}, {100, "2B 121,100"}, {150, "2E 121,100"}},
         {"50: P0 100,100", "50: P1 100,100", "150: P0 100,100", "150: P0 121,100",
          "150: P1 121,100", "350: P0 121,100"}},
        {"touch screen: a slide pans and clicks nothing",
         touchScreen(),
         {{0, "1B 100,100"}, {50, "1M 90,100"}, {100, "1M 60,100"}, {150, "1E 60,100"}},
         {}},
        {"touch panel: a 0.7 s hold starts a drag at the finger",
         test::touchPanel(),
         {{0, "1B 100,100"}, {800, "1M 150,100"}, {900, "1E 150,100"}},
         {"700: P0 100,100", "700: P1 100,100", "800: P1 150,100", "900: P0 150,100"}},
    });
}

// A two-finger tap of 150 ms right-clicks and one of 200 ms sends nothing, and fingers landing 30
// ms apart still count as one tap. On the trackpad, right-click and wheel records stay at the
// pointer's start, (400, 300).
TEST(GestureTwoFingers, RightClickScrollSwipeAndKeyPinch)
{
    using test::trackpad;
    // In the wheel case each step is three records, "P16, P16, P0" down or "P8, P8, P0" up. So the
    // count of 63 at 50 gives six records, 60 at 100 gives three, and the reversal at 250 gives
    // one step with mask 8. In the hidden-screen pinch, spreading sends 2b and closing sends 2d,
    // all inside a Ctrl held from the pinch's start to the lift.
    runCases({
        {"a two-finger tap under 0.2 s right-clicks",
         trackpad(),
         {{0, "1B 100,100; 2B 200,100"}, {150, "1E 100,100; 2E 200,100"}},
         {"150: P4 400,300", "150: P0 400,300"}},
        {"a two-finger touch of 0.2 s does not",
         trackpad(),
         {{0, "1B 100,100; 2B 200,100"}, {200, "1E 100,100; 2E 200,100"}},
         {}},
        {"fingers that land one after the other still right-click",
         trackpad(),
         {{0, "1B 100,100"}, {30, "1S 100,100; 2B 200,100"}, {100, "1E 100,100; 2E 200,100"}},
         {"100: P4 400,300", "100: P0 400,300"}},
        {"wheel: 63 gives two steps and keeps 3; 60 gives one step and keeps 0; a reversal "
         "starts over",
         trackpad(),
         {{0, "1B 100,100; 2B 300,100"},
          {50, "1M 100,110; 2M 300,111"},       // 21 points: count 63
          {100, "1M 100,119; 2M 300,121"},      // 19 points: count 3 + 57 = 60
          {150, "1M 100,124; 2M 300,126"},      // 10 points: count 28
          {200, "1M 100,124.5; 2M 300,126.5"},  // 1 point: count 29
          {250, "1M 100,119.5; 2M 300,120.5"},  // -11 points: count 0 - 33
          {300, "1E 100,119.5; 2E 300,120.5"}},
         {"50: P16 400,300", "50: P16 400,300", "50: P0 400,300", "50: P16 400,300",
          "50: P16 400,300", "50: P0 400,300", "100: P16 400,300", "100: P16 400,300",
          "100: P0 400,300", "250: P8 400,300", "250: P8 400,300", "250: P0 400,300"}},
        {"a swipe to the right is the Right key",
         trackpad(),
         {{0, "1B 100,100; 2B 100,200"},
          {50, "1M 160,100; 2M 160,200"},
          {100, "1E 160,100; 2E 160,200"}},
         {"50: K+ ff53", "50: K- ff53"}},
        {"with the screen hidden a pinch plays the zoom keys, one per 20 points",
         test::hiddenScreen(),
         {{0, "1B 300,300; 2B 500,300"},
          {50, "1S 300,300; 2M 549,300"},   // inside the 50-point dead band
          {100, "1S 300,300; 2M 551,300"},  // begins
          {150, "1S 300,300; 2M 572,300"},  // 72 from the start
          {200, "1S 300,300; 2M 590,300"},  // 18 more: nothing
          {250, "1S 300,300; 2M 593,300"},  // 21 more
          {300, "1S 300,300; 2M 560,300"},  // 33 less
          {350, "1E 300,300; 2E 560,300"}},
         {"100: K+ ffe3", "150: K+ 2b", "150: K- 2b", "250: K+ 2b", "250: K- 2b", "300: K+ 2d",
          "300: K- 2d", "350: K- ffe3"}},
    });
}

// Four fingers 100 points apart on the line y = 100, all beginning.
const char* const kFourDown = "1B 100,100; 2B 200,100; 3B 300,100; 4B 400,100";

// Builds the same four fingers at height y in one phase. For example, fourAt(130, 'M') gives "1M
// 100,130; 2M 200,130; 3M 300,130; 4M 400,130".
std::string fourAt(int y, char phase)
{
    std::string text;
    for (int i = 1; i <= 4; ++i)
        text += (i > 1 ? "; " : "") + std::to_string(i) + phase + " " + std::to_string(i * 100) +
                "," + std::to_string(y);
    return text;
}

TEST(GestureManyFingers, ShowDesktopAndAppSwitching)
{
    // Show desktop on a PC is Win+D (ff5b, then 64), as the key alias test lists.
    const Records showDesktop = {"K+ ff5b", "K+ 64", "K- 64", "K- ff5b"};
    // Prefixes every record with the same engine time, matching the rig's stamped form.
    const auto at = [](int ms, const Records& records) {
        Records stamped;
        for (const auto& r : records) stamped.push_back(std::to_string(ms) + ": " + r);
        return stamped;
    };
    // Fingers held after the swipe and lifted at 1300 send Win+D a second time, so it appears at
    // 150 and at 1300.
    Records heldThenLifted = at(150, showDesktop);
    for (const auto& r : at(1300, showDesktop)) heldThenLifted.push_back(r);

    // In the switching case a swipe to the right sends Tab and one to the left sends Shift+Tab
    // while Alt stays down. The closing one-finger tap first releases Alt at 1050, then clicks as
    // a normal tap, releasing 200 ms later.
    runCases({
        {"a four-finger swipe of 500 shows the desktop once",
         test::trackpad(),
         {{0, kFourDown},
          {50, fourAt(130, 'M')},   // count 180
          {100, fourAt(160, 'M')},  // 360
          {150, fourAt(190, 'M')},  // 540: acts
          {200, fourAt(220, 'M')},  // no second time in this touch
          {1100, fourAt(220, 'E')}},
         at(150, showDesktop)},
        {"resting the fingers 1 s before lifting brings the windows back",
         test::trackpad(),
         {{0, kFourDown},
          {50, fourAt(130, 'M')},
          {100, fourAt(160, 'M')},
          {150, fourAt(190, 'M')},
          {1300, fourAt(190, 'E')}},
         heldThenLifted},
        {"three-finger swipes switch applications; a tap ends the switching and clicks",
         test::trackpad(),
         {{0, "1B 100,100; 2B 200,100; 3B 300,100"},
          {50, "1M 160,100; 2M 260,100; 3M 360,100"},
          {100, "1E 160,100; 2E 260,100; 3E 360,100"},
          {500, "1B 300,100; 2B 400,100; 3B 500,100"},
          {550, "1M 240,100; 2M 340,100; 3M 440,100"},
          {600, "1E 240,100; 2E 340,100; 3E 440,100"},
          {1000, "1B 100,100"},
          {1050, "1E 100,100"}},
         {"50: K+ ffe9", "50: K+ ff09", "50: K- ff09",                     // Alt locked, Tab
          "550: K+ ffe1", "550: K+ ff09", "550: K- ff09", "550: K- ffe1",  // Shift+Tab
          "1050: K- ffe9", "1050: P1 400,300", "1250: P0 400,300"}},
    });
}

// Index 2 is Alt in the non-Mac FakeModifiers. A three-finger swipe leaves it locked rather than
// one-shot, so clearNonStickyModifiers would not release it.
TEST(GestureManyFingers, AppSwitchingLocksTheModifier)
{
    GestureRig rig(test::trackpad());
    rig.play({{0, "1B 100,100; 2B 200,100; 3B 300,100"},
              {50, "1M 160,100; 2M 260,100; 3M 360,100"},
              {100, "1E 160,100; 2E 260,100; 3E 360,100"}});
    EXPECT_EQ(rig.modifiers.states[2], ModifierLocked);
}

// These cases read only the view log, and each also checks that nothing reached the sink.
TEST(GestureViewOperations, PinchDeadBandAndThreeFingerGestures)
{
    // Pinch arithmetic: the second finger starts at 500, 549 is inside the band and 551 begins the
    // pinch. 651 is then 100 past 551 for zoom 1.25, and 751 is 200 past for 1.5. The status-bar
    // swipe moves each finger 30 points per frame, yet the bar is shown only once.
    const struct {
        const char* why;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } kCases[] = {
        {"a pinch ignores 50 points, then 400 points per 1.0 of zoom from where it began",
         {{0, "1B 300,300; 2B 500,300"},
          {50, "1S 300,300; 2M 549,300"},
          {100, "1S 300,300; 2M 551,300"},
          {150, "1S 300,300; 2M 651,300"},
          {200, "1S 300,300; 2M 751,300"},
          {250, "1E 300,300; 2E 751,300"}},
         {"beginPinch", "doZoom 1.25", "doZoom 1.5", "doZoomFinal"}},
        {"a three-finger tap zooms nicely",
         {{0, "1B 100,100; 2B 200,100; 3B 300,100"}, {100, "1E 100,100; 2E 200,100; 3E 300,100"}},
         {"beginPinch", "doNiceZoom"}},
        {"a three-finger swipe down of 400 shows the status bar, once",
         {{0, "1B 100,100; 2B 200,100; 3B 300,100"},
          {50, "1M 100,130; 2M 200,130; 3M 300,130"},
          {100, "1M 100,160; 2M 200,160; 3M 300,160"},
          {150, "1M 100,190; 2M 200,190; 3M 300,190"},
          {200, "1M 100,220; 2M 200,220; 3M 300,220"},
          {250, "1M 100,250; 2M 200,250; 3M 300,250"},
          {300, "1M 100,280; 2M 200,280; 3M 300,280"},
          {350, "1E 100,280; 2E 200,280; 3E 300,280"}},
         {"beginPinch", "showStatusBar"}},
    };
    // Every case runs on a trackpad rig of its own, so the pinch state and the status bar start
    // fresh.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        GestureRig rig(test::trackpad());
        rig.play(c.steps);
        EXPECT_EQ(rig.view.log, c.expected);
        EXPECT_TRUE(rig.sink.records.empty());
    }
}

}  // namespace
}  // namespace pellam
