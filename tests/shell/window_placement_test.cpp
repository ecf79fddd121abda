// Where the window opens: phone-sized in the middle of the screen's free area where a 500 x 900
// box fits, the whole free area where it does not; always whole on the screen.
#include <gtest/gtest.h>

#include "shell/base/WindowPlacement.h"

namespace pellam {
namespace {

TEST(WindowPlacement, WholeOnTheScreenAndFillingSmallOnes) {
    const struct {
        const char* why;
        QRect available;
        bool fills;
    } kCases[] = {
        {"a small phone", QRect(0, 0, 320, 568), true},
        {"a Linux phone with its top bar", QRect(0, 24, 360, 696), true},
        {"a larger phone", QRect(0, 0, 480, 854), true},
        {"a phone turned", QRect(0, 0, 854, 480), true},
        {"a laptop lower than 900", QRect(0, 0, 1280, 800), true},
        {"just room: 500 x 900", QRect(0, 0, 500, 900), false},
        {"one pixel too narrow", QRect(0, 0, 499, 1000), true},
        {"one pixel too low", QRect(0, 0, 1000, 899), true},
        {"a desktop with a panel on the left", QRect(48, 0, 1872, 1080), false},
        {"the second of two screens", QRect(1920, 0, 2560, 1400), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const WindowPlacement placement = WindowPlacement::forScreen(c.available);
        EXPECT_EQ(c.fills, placement.fillsScreen);
        EXPECT_TRUE(c.available.contains(placement.geometry));
        if (c.fills) {
            EXPECT_EQ(c.available, placement.geometry);
        } else {
            EXPECT_EQ(WindowPlacement::kWindowSize, placement.geometry.size());
            EXPECT_EQ(c.available.center().x(), placement.geometry.center().x());
            EXPECT_LE(std::abs(c.available.center().y() - placement.geometry.center().y()), 1);
        }
    }
}

}  // namespace
}  // namespace pellam
