/*
 * Keeps the centring insets recomputed whenever the viewport or content size changes, so each
 * later correction clamps against the current sizes; the offset only ever moves through
 * correctedOffset.
 */
#include "screen/picture/ContentLayout.h"

#include <algorithm>

namespace pellam {

namespace {
// Both insets under Margins::Ignored: an offset up to this far past the content's edges passes the
// clamp unchanged.
constexpr double kIgnoredMargin = 10000;
}  // namespace

void ContentLayout::setViewport(const Viewport& viewport) {
    m_viewport = viewport;
    updateInsets();
}

void ContentLayout::setContentSize(SizeF size) {
    m_content = size;
    updateInsets();
}

void ContentLayout::updateInsets() {
    // Half the room the content leaves over, or 0 once it fills the view: content 600 wide in an
    // 800-wide view gives 100.
    m_verticalInset = std::max(0.0, (m_viewport.visibleHeight() - m_content.height) / 2);
    m_horizontalInset = std::max(0.0, (m_viewport.width - m_content.width) / 2);
}

// With those numbers x is held to [-100, 600 - 800 + 100], that is exactly -100, so content
// smaller than the view stays centred.
PointF ContentLayout::correctedOffset(PointF wanted, Margins margins) const {
    const bool ignored = margins == Margins::Ignored;
    const double h = ignored ? kIgnoredMargin : m_horizontalInset;
    const double v = ignored ? kIgnoredMargin : m_verticalInset;
    // max(low, min(value, high)) rather than std::clamp: high may fall below low by rounding.
    const double x = std::max(-h, std::min(wanted.x, m_content.width - m_viewport.width + h));
    const double y =
        std::max(-v, std::min(wanted.y, m_content.height - m_viewport.visibleHeight() + v));
    return {x, y};
}

void ContentLayout::setCorrectedOffset(PointF wanted, Margins margins) {
    m_offset = correctedOffset(wanted, margins);
}

void ContentLayout::centreOn(PointF point) {
    setCorrectedOffset({point.x - m_viewport.width / 2, point.y - m_viewport.visibleHeight() / 2},
                       Margins::Normal);
}

PointF ContentLayout::visibleCentre() const {
    return {m_offset.x + m_viewport.width / 2, m_offset.y + m_viewport.visibleHeight() / 2};
}

}  // namespace pellam
