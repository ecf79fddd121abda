// The zoom of the screen view: the fit factors, the range [fit-all, 2.0], the dead zones that snap
// a pinch to 1.0 and to the best fit, and the memory that keeps a fitting zoom fitting when the
// visible area changes.
#pragma once

#include "screen/picture/ScreenGeometry.h"

namespace pellam {

class ZoomModel {
public:
    static constexpr double kMaxZoom = 2.0;

    struct Step {
        double zoom = 1.0;
        bool animated = false;  // the zoom jumped into or out of a dead zone: ease it over 0.2 s
    };

    void setViewport(const Viewport& viewport) { m_viewport = viewport; }
    void setFrameBufferSize(SizeF size) { m_frameBuffer = size; }

    double fitWidth() const;
    double fitHeight() const;
    double fitAll() const;   // the smaller fit: the whole screen shows
    double fitBest() const;  // the larger fit: one side fills the view

    double zoom() const { return m_zoom; }
    void setZoom(double zoom) { m_zoom = zoom; }
    // The factor the content was last laid out for; 0 before the first layout.
    double laidOutZoom() const { return m_laidOutZoom; }
    bool needsLayout() const { return m_zoom != m_laidOutZoom; }
    void markLaidOut() { m_laidOutZoom = m_zoom; }
    double initialZoom() const { return m_initialZoom; }

    // A pinch (or a run of zoom steps) begins at the current zoom.
    void beginPinch();
    // Takes a wanted factor, keeps it in range and applies the dead zones. A nice zoom is never
    // snapped; rotating suppresses the snap animation.
    Step zoomTo(double wanted, bool niceZooming = false, bool rotating = false);
    // The target of a three-finger tap: the best fit from 1.0 or above, else 1.0.
    double niceZoomTarget() const;

    // Remembers which fit the zoom equals before the visible area changes...
    void saveState();
    // ...and answers the zoom that fits the same way afterwards (a free zoom is kept), forcing the
    // next layout.
    double restoredZoom();
    // The zoom a rotation animates to, from the saved state.
    double rotationTarget() const;

private:
    Viewport m_viewport;
    SizeF m_frameBuffer;
    double m_zoom = 1.0;
    double m_laidOutZoom = 0;
    double m_initialZoom = 1.0;
    bool m_zoomStartedAtOne = false;
    bool m_wasInDeadZone = false;
    bool m_fitsWidth = false;
    bool m_fitsHeight = false;
    bool m_fitsAll = false;
};

}  // namespace pellam
