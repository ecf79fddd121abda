// The session screen's orientation rules: portrait until the reveal, a locked orientation held
// until closing (then portrait), never upside down, portrait while the remote panel shows; the
// turn at the end of the reveal; and, on a desktop, turns that follow the window's aspect.
#include <set>

#include <gtest/gtest.h>

#include "core/session/SessionRotation.h"

namespace pellam {
namespace {

RotationFacts revealed() {
    RotationFacts f;
    f.didGetFirstUpdate = true;
    f.didViewAppear = true;
    return f;
}

std::set<int> allowed(const RotationFacts& facts) {
    std::set<int> out;
    for (int o = 1; o <= 4; ++o) {
        if (SessionRotation::shouldAutorotateToInterfaceOrientation(o, facts))
            out.insert(o);
    }
    return out;
}

TEST(SessionRotation, AllowedOrientations) {
    RotationFacts noUpdate = revealed();
    noUpdate.didGetFirstUpdate = false;
    RotationFacts notAppeared = revealed();
    notAppeared.didViewAppear = false;
    RotationFacts closingEarly = notAppeared;
    closingEarly.quitting = true;
    RotationFacts locked = revealed();
    locked.lockRotation = true;
    locked.lockRotationOrientation = OrientationLandscapeRight;
    RotationFacts lockedClosing = locked;
    lockedClosing.quitting = true;
    RotationFacts lockedBeforeReveal = locked;
    lockedBeforeReveal.didGetFirstUpdate = false;
    RotationFacts panel = revealed();
    panel.remotePanelVisible = true;
    RotationFacts lockedWithPanel = locked;
    lockedWithPanel.remotePanelVisible = true;

    const struct {
        const char* why;
        RotationFacts facts;
        std::set<int> expected;
    } kCases[] = {
        {"before the first update: portrait only", noUpdate, {1}},
        {"before the view appeared: portrait only", notAppeared, {1}},
        {"closing before the reveal: the usual three", closingEarly, {1, 3, 4}},
        {"revealed: never upside down", revealed(), {1, 3, 4}},
        {"locked: only its orientation", locked, {3}},
        {"locked and closing: held in portrait", lockedClosing, {1}},
        {"locked before the reveal: portrait", lockedBeforeReveal, {1}},
        {"remote panel shown: portrait only", panel, {1}},
        {"a lock wins over the panel", lockedWithPanel, {3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.expected, allowed(c.facts));
    }
}

TEST(SessionRotation, TurnAtTheReveal) {
    RotationFacts locked = revealed();
    locked.lockRotation = true;
    locked.lockRotationOrientation = OrientationLandscapeRight;
    RotationFacts lockedPortrait = locked;
    lockedPortrait.lockRotationOrientation = OrientationPortrait;
    RotationFacts panelWide = revealed();
    panelWide.computerType = 3;
    panelWide.frameBufferWidth = 1024;
    panelWide.frameBufferHeight = 768;
    RotationFacts panelTall = panelWide;
    panelTall.frameBufferWidth = 768;
    panelTall.frameBufferHeight = 1024;
    RotationFacts windowsWide = panelWide;
    windowsWide.computerType = 1;
    RotationFacts lockedPanel = panelWide;
    lockedPanel.lockRotation = true;

    const struct {
        const char* why;
        RotationFacts facts;
        std::optional<int> expected;
    } kCases[] = {
        {"locked landscape turns there", locked, 3},
        {"locked portrait stays", lockedPortrait, std::nullopt},
        {"touch panel with a wide desktop turns to 4", panelWide, 4},
        {"touch panel with a tall desktop stays", panelTall, std::nullopt},
        {"other computers stay", windowsWide, std::nullopt},
        {"a portrait lock wins over the touch panel", lockedPanel, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.expected, SessionRotation::orientationAtReveal(c.facts));
    }
}

TEST(SessionRotation, WindowAspect) {
    EXPECT_EQ(1, SessionRotation::orientationForSize({600, 800}));
    EXPECT_EQ(3, SessionRotation::orientationForSize({800, 600}));
    EXPECT_EQ(3, SessionRotation::orientationForSize({700, 700}));  // square: landscape
    EXPECT_EQ(800, SessionRotation::sizeForOrientation({600, 800}, 4).width);
    EXPECT_EQ(600, SessionRotation::sizeForOrientation({600, 800}, 1).width);
    EXPECT_EQ(600, SessionRotation::sizeForOrientation({800, 600}, 1).width);
}

TEST(RotationTracker, TurnsFollowTheAspectWhenAllowed) {
    RotationTracker tracker;
    RotationFacts early;
    // Before the reveal a landscape window is no turn.
    EXPECT_FALSE(tracker.windowResized({800, 600}, early));
    EXPECT_EQ(1, tracker.orientation());

    const RotationFacts facts = revealed();
    auto turn = tracker.windowResized({800, 600}, facts);
    ASSERT_TRUE(turn);
    EXPECT_EQ(1, turn->from);
    EXPECT_EQ(3, turn->to);
    // Wider still: the same landscape, no turn.
    EXPECT_FALSE(tracker.windowResized({1000, 600}, facts));
    turn = tracker.windowResized({600, 800}, facts);
    ASSERT_TRUE(turn);
    EXPECT_EQ(3, turn->from);
    EXPECT_EQ(1, turn->to);

    // With the panel shown the session stays portrait.
    RotationFacts panel = facts;
    panel.remotePanelVisible = true;
    EXPECT_FALSE(tracker.windowResized({800, 600}, panel));

    // A session locked to 4 takes its own landscape.
    RotationFacts locked = facts;
    locked.lockRotation = true;
    locked.lockRotationOrientation = OrientationLandscapeLeft;
    turn = tracker.windowResized({800, 600}, locked);
    ASSERT_TRUE(turn);
    EXPECT_EQ(4, turn->to);
    // ...and a portrait window is refused while it holds.
    EXPECT_FALSE(tracker.windowResized({600, 800}, locked));
    EXPECT_EQ(4, tracker.orientation());
}

}  // namespace
}  // namespace pellam
