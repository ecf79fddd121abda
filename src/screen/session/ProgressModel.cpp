/*
 * Tracks the connection stage and its status text, when the progress sheet shows, and whether a
 * fatal error has been reported yet.
 */
#include "screen/session/ProgressModel.h"

#include <array>

namespace pellam {

namespace {
constexpr std::array<const char*, 5> kStateTexts = {
    "Checking connectivity...",
    "Waiting for connection...",
    "Authenticating...",
    "Loading screen...",
    "Connected!",
};
}  // namespace

void ProgressModel::setState(int state) {
    m_state = state;
    // States outside 0-4 keep the previous text.
    if (state >= 0 && state < static_cast<int>(kStateTexts.size()))
        m_text = kStateTexts[state];
}

bool ProgressModel::shouldShowSheet(bool connectingOrConnected) const {
    return connectingOrConnected && m_state != kConnected && m_canShowSheet;
}

bool ProgressModel::takeFatalError() {
    // Only the first call answers true.
    if (m_shownFatalError)
        return false;
    m_shownFatalError = true;
    return true;
}

}  // namespace pellam
