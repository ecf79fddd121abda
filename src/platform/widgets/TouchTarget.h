// The smallest area a finger hits reliably. Every control that a finger taps answers over at
// least this many pixels each way, however small its picture is drawn; rows and bars are at least
// this high.
#pragma once

namespace pellam::platform {

inline constexpr int kTouchTarget = 44;

}  // namespace pellam::platform
