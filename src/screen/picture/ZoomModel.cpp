#include "screen/picture/ZoomModel.h"

#include <algorithm>
#include <cmath>

namespace pellam {

namespace {
constexpr double kOneZone = 0.2;   // |zoom - 1.0| below this snaps to 1.0
constexpr double kBestZone = 0.1;  // |zoom - fit-best| below this snaps to the best fit
}  // namespace

double ZoomModel::fitWidth() const {
    return m_frameBuffer.width > 0 ? m_viewport.width / m_frameBuffer.width : 1.0;
}

double ZoomModel::fitHeight() const {
    return m_frameBuffer.height > 0 ? m_viewport.visibleHeight() / m_frameBuffer.height : 1.0;
}

double ZoomModel::fitAll() const {
    return fitWidth() < fitHeight() ? fitWidth() : fitHeight();
}

double ZoomModel::fitBest() const {
    return fitWidth() > fitHeight() ? fitWidth() : fitHeight();
}

void ZoomModel::beginPinch() {
    m_initialZoom = m_zoom;
    m_zoomStartedAtOne = m_wasInDeadZone = (m_zoom == 1.0 || m_zoom == fitBest());
}

ZoomModel::Step ZoomModel::zoomTo(double wanted, bool niceZooming, bool rotating) {
    double zoom = std::min(wanted, kMaxZoom);
    if (zoom <= fitAll())
        zoom = fitAll();  // fit-all wins even above 2.0: the whole screen always fits
    Step step{zoom, false};
    if (zoom == fitWidth() || zoom == fitHeight() || niceZooming) {
        m_zoom = zoom;
        return step;
    }
    const bool nearOne = std::fabs(zoom - 1.0) < kOneZone;
    const bool nearBest = std::fabs(zoom - fitBest()) < kBestZone;
    const bool inZone = nearOne || nearBest;
    const double snapped = nearOne ? 1.0 : fitBest();
    if (m_zoomStartedAtOne) {
        // A pinch that began on a snap point moves freely until it has left every zone once.
        m_zoomStartedAtOne = inZone;
    } else if (inZone) {
        step.zoom = snapped;
        step.animated = !m_wasInDeadZone && !rotating;
    } else {
        step.animated = m_wasInDeadZone && !rotating;
    }
    m_wasInDeadZone = inZone;
    m_zoom = step.zoom;
    return step;
}

double ZoomModel::niceZoomTarget() const {
    return m_zoom >= 1.0 ? fitBest() : 1.0;
}

void ZoomModel::saveState() {
    m_fitsAll = m_zoom == fitAll();
    m_fitsWidth = m_zoom == fitWidth();
    m_fitsHeight = m_zoom == fitHeight();
}

double ZoomModel::restoredZoom() {
    m_laidOutZoom *= 0.999;  // the next final layout always runs
    return rotationTarget();
}

double ZoomModel::rotationTarget() const {
    if (m_fitsAll)
        return fitAll();
    if (m_fitsWidth || m_fitsHeight)
        return fitBest();
    return m_zoom;
}

}  // namespace pellam
