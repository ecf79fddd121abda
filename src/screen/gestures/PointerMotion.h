// Acceleration and momentum of relative pointer movement.
#pragma once

#include "screen/picture/ScreenGeometry.h"

namespace pellam {

// Accelerates one axis of a movement: the largest whole d from 10 down to minThreshold that the
// movement exceeds scales it by 1 + d / mud; a movement of minThreshold or less is kept.
float smooth(float v, int minThreshold = 1, int mud = 5);

// The glide left after a movement: momentum decays by 0.9 per 0.01 s; a movement replaces most of
// it. Computed in double precision and kept as floats, like the glide itself.
PointF accumulateMomentum(PointF momentum, PointF movement, double secondsSinceLastTouch);

}  // namespace pellam
