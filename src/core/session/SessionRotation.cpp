/*
 * Decides which orientations the session screen allows and where it turns at the reveal, from a
 * snapshot of facts, and tracks the window's aspect as portrait or landscape. Before the reveal
 * only portrait is allowed; a locked rotation allows its own orientation; a visible remote panel
 * forces portrait; otherwise portrait and both landscapes are allowed. The tracker turns only when
 * the window's aspect flips between portrait and landscape and the rules allow the target.
 */
#include "core/session/SessionRotation.h"

#include <utility>

namespace pellam {

namespace {

// The touch-panel computer type, whose landscape desktops turn the device at the reveal.
constexpr int kTouchPanelComputerType = 3;

bool isPortrait(int orientation) {
    return orientation == OrientationPortrait || orientation == OrientationPortraitUpsideDown;
}

}  // namespace

bool SessionRotation::shouldAutorotateToInterfaceOrientation(int orientation,
                                                             const RotationFacts& facts) {
    // Revealed needs both the first update and the view on screen; quitting before that falls
    // through to the lock rules.
    const bool revealed = facts.didGetFirstUpdate && facts.didViewAppear;
    if (!revealed && !facts.quitting)
        return orientation == OrientationPortrait;
    if (facts.lockRotation) {
        // While quitting, a locked session allows only portrait, whatever it was locked to.
        if (facts.quitting)
            return orientation == OrientationPortrait;
        return orientation == facts.lockRotationOrientation;
    }
    if (facts.remotePanelVisible)
        return orientation == OrientationPortrait;
    return orientation == OrientationPortrait || orientation == OrientationLandscapeRight ||
           orientation == OrientationLandscapeLeft;
}

std::optional<int> SessionRotation::orientationAtReveal(const RotationFacts& facts) {
    if (facts.lockRotation) {
        if (facts.lockRotationOrientation != OrientationPortrait)
            return facts.lockRotationOrientation;
        return std::nullopt;
    }
    // A touch panel with a frame buffer wider than tall, such as 1280×800, turns to landscape
    // left; one of 800×1280 stays put.
    if (facts.computerType == kTouchPanelComputerType &&
        facts.frameBufferWidth > facts.frameBufferHeight)
        return OrientationLandscapeLeft;
    return std::nullopt;
}

int SessionRotation::orientationForSize(WindowSize size) {
    // A square window counts as landscape: 800×800 gives LandscapeRight.
    return size.height > size.width ? OrientationPortrait : OrientationLandscapeRight;
}

WindowSize SessionRotation::sizeForOrientation(WindowSize size, int orientation) {
    // A 1024×768 window asked for portrait becomes 768×1024, while one asked for either landscape
    // stays as it is.
    if (isPortrait(orientation) != isPortrait(orientationForSize(size)))
        std::swap(size.width, size.height);
    return size;
}

std::optional<RotationTracker::Turn> RotationTracker::windowResized(WindowSize size,
                                                                    const RotationFacts& facts) {
    const int wanted = SessionRotation::orientationForSize(size);
    // Both landscapes look alike on a desktop: a turn between them is no turn.
    if (isPortrait(wanted) == isPortrait(m_orientation))
        return std::nullopt;
    // A locked landscape session takes its own landscape, not the one the aspect names.
    int to = wanted;
    // A session locked to LandscapeLeft whose window goes from 600×800 to 800×600 turns to
    // LandscapeLeft, not LandscapeRight.
    if (!isPortrait(wanted) && facts.lockRotation && !isPortrait(facts.lockRotationOrientation))
        to = facts.lockRotationOrientation;
    if (!SessionRotation::shouldAutorotateToInterfaceOrientation(to, facts))
        return std::nullopt;
    const Turn turn{m_orientation, to};
    // Only an allowed turn updates the tracker, so a refused one is tried again on the next
    // resize.
    m_orientation = to;
    return turn;
}

}  // namespace pellam
