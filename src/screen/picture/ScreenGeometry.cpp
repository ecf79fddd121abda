/*
 * Intersects rectangles, answering an empty rectangle when they miss or only touch.
 */
#include "screen/picture/ScreenGeometry.h"

#include <algorithm>

namespace pellam {

RectF intersected(const RectF& a, const RectF& b) {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    // Edges that meet count as no overlap: x 0..10 and 10..20 give right == left == 10.
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace pellam
