// Which orientations the session screen allows and where it turns at the end of the reveal. On a
// desktop the "device" turns when the window's aspect changes: a window taller than wide is
// portrait, any other is landscape. The screen keeps its zoom state across such a turn (a zoom
// that fitted keeps fitting, a free zoom is kept). Plain logic: the session view asks it with the
// session's facts of the moment.
#pragma once

#include <optional>

namespace pellam {

// The platform's orientation values.
enum Orientation : int {
    OrientationPortrait = 1,
    OrientationPortraitUpsideDown = 2,
    OrientationLandscapeRight = 3,
    OrientationLandscapeLeft = 4,
};

struct RotationFacts {
    bool didGetFirstUpdate = false;
    bool didViewAppear = false;
    bool quitting = false;  // the scroll view is closing
    bool lockRotation = false;
    int lockRotationOrientation = OrientationPortrait;
    bool remotePanelVisible = false;
    int computerType = 0;
    int frameBufferWidth = 0;
    int frameBufferHeight = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

class SessionRotation {
public:
    static bool shouldAutorotateToInterfaceOrientation(int orientation, const RotationFacts& facts);
    // Where restoreRotationAndFullScreen turns the device at the end of the reveal; none to stay.
    static std::optional<int> orientationAtReveal(const RotationFacts& facts);

    // The orientation a window of this size stands for.
    static int orientationForSize(WindowSize size);
    // The size a window takes to stand for orientation: its sides swapped when its aspect says
    // otherwise.
    static WindowSize sizeForOrientation(WindowSize size, int orientation);
};

// Follows the window's aspect: a resize whose orientation differs from the current one and is
// allowed at that moment becomes a turn (the caller runs the rotation steps); a refused one leaves
// the session in its orientation until a later resize is allowed.
class RotationTracker {
public:
    struct Turn {
        int from;
        int to;
    };
    std::optional<Turn> windowResized(WindowSize size, const RotationFacts& facts);
    int orientation() const { return m_orientation; }

private:
    int m_orientation = OrientationPortrait;
};

}  // namespace pellam
