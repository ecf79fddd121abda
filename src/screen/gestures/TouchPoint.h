// One finger in a touch frame: its identity, its position in the session view's coordinates and
// what happened to it in this frame.
#pragma once

#include "screen/picture/ScreenGeometry.h"

namespace pellam {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct TouchPoint {
    int id = 0;
    PointF position;
    TouchPhase phase = TouchPhase::Stationary;
};

}  // namespace pellam
