// Plain geometry of the screen view: points of the view, independent of the widget toolkit.
#pragma once

namespace pellam {

struct PointF {
    double x = 0;
    double y = 0;

    bool operator==(const PointF&) const = default;
};

struct SizeF {
    double width = 0;
    double height = 0;

    bool operator==(const SizeF&) const = default;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const RectF&) const = default;
};

RectF intersected(const RectF& a, const RectF& b);

// The view's bounds and the strip at the bottom that the on-screen keyboard covers.
struct Viewport {
    double width = 0;
    double height = 0;
    double keyboardHeight = 0;

    double visibleHeight() const { return height - keyboardHeight; }
};

}  // namespace pellam
