#include "shell/base/WindowPlacement.h"

namespace pellam {

WindowPlacement WindowPlacement::forScreen(const QRect& available) {
    if (available.width() < kSmallScreen.width() || available.height() < kSmallScreen.height())
        return {available, true};
    // A 500 x 900 area leaves room around the window for its frame.
    const QPoint topLeft(available.x() + (available.width() - kWindowSize.width()) / 2,
                         available.y() + (available.height() - kWindowSize.height()) / 2);
    return {QRect(topLeft, kWindowSize), false};
}

}  // namespace pellam
