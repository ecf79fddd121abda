// Where the zoomed content sits in the view: its size, the margins that centre content smaller
// than the view, and the offset (the content point at the view's top-left corner), always moved
// through the correction that keeps it within the content and its margins.
#pragma once

#include "screen/picture/ScreenGeometry.h"

namespace pellam {

class ContentLayout {
public:
    enum class Margins {
        Normal,   // the centring insets
        Ignored,  // so wide that any offset stands (keeps a point in place during a zoom)
    };

    void setViewport(const Viewport& viewport);
    const Viewport& viewport() const { return m_viewport; }
    void setContentSize(SizeF size);
    SizeF contentSize() const { return m_content; }

    double horizontalInset() const { return m_horizontalInset; }
    double verticalInset() const { return m_verticalInset; }

    PointF offset() const { return m_offset; }
    PointF correctedOffset(PointF wanted, Margins margins) const;
    void setCorrectedOffset(PointF wanted, Margins margins);
    // Moves the content so that point (content coordinates) sits in the middle of the visible
    // area as far as the margins allow.
    void centreOn(PointF point);
    PointF visibleCentre() const;

    PointF toView(PointF content) const { return {content.x - m_offset.x, content.y - m_offset.y}; }
    PointF toContent(PointF view) const { return {view.x + m_offset.x, view.y + m_offset.y}; }

private:
    void updateInsets();

    Viewport m_viewport;
    SizeF m_content;
    PointF m_offset;
    double m_horizontalInset = 0;
    double m_verticalInset = 0;
};

}  // namespace pellam
