// The settings of the session's record that decide how touches and keys reach the remote computer.
// The session controller fills them from its record each time they are asked for, so a change made
// in the session's options screen applies to the next touch or key.
#pragma once

namespace pellam {

// Values of the record's computer type that change input.
inline constexpr int kInputComputerTypeMac = 0;
inline constexpr int kInputComputerTypeTouchPanel = 3;

struct InputSettings {
    int computerType = 1;         // 0 Mac, 1 Windows, 2 Linux, 3 touch panel, 5 hosted desktop
    bool controlsEnabled = true;  // off: nothing leaves; the pointer only steers the view
    bool isTouchScreen = false;   // the pointer goes where the finger is (always for a touch panel)
    bool isQuendel = true;        // relative movement follows the finger (off in touch-screen mode)
    bool screenView = true;       // off: the screen is a black touch surface
    bool momentum = true;         // the pointer or the view glides on after a slide
};

}  // namespace pellam
