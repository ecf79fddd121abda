// Where the program's window opens on a screen: a phone-shaped window in the middle of the
// screen's free area (what panels leave); on a screen where a 500 x 900 box does not fit (a phone,
// upright or turned, or a small laptop) the window fills the free area instead. Plain geometry,
// so the rule is tested without a screen.
#pragma once

#include <QRect>
#include <QSize>

namespace pellam {

struct WindowPlacement {
    static constexpr QSize kWindowSize{400, 760};
    static constexpr QSize kSmallScreen{500, 900};

    QRect geometry;  // where the window's frame goes
    bool fillsScreen = false;

    static WindowPlacement forScreen(const QRect& available);
};

}  // namespace pellam
