/*
 * Two pure helpers with no shared state: smooth scales one axis by a step picked from its size,
 * and accumulateMomentum blends a decayed glide with the newest movement.
 */
#include "screen/gestures/PointerMotion.h"

#include <cmath>

namespace pellam {

float smooth(float v, int minThreshold, int mud)
{
    // Example with the defaults: v = 3.5 first exceeds d = 3, giving 3.5 × (1 + 3/5) = 5.6; v =
    // 0.8 exceeds nothing and is returned unchanged.
    for (int d = 10; d >= minThreshold; --d)
        if (std::fabs(v) > static_cast<float>(d))
            return v * (1.0f + static_cast<float>(d) / static_cast<float>(mud));
    return v;
}

PointF accumulateMomentum(PointF momentum, PointF movement, double secondsSinceLastTouch)
{
    // After 0.02 s the decay is 0.9² = 0.81.
    const double decay = std::pow(0.9, secondsSinceLastTouch / 0.01);
    double x = momentum.x * decay;
    double y = momentum.y * decay;
    if (movement.x != 0 || movement.y != 0) {
        x = movement.x * 0.9 + x * 0.1;
        y = movement.y * 0.9 + y * 0.1;
    }
    return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace pellam
