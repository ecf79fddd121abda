// One step of a key sequence: a key (an alias or a character) and how it is pressed.
#pragma once

#include <string>

namespace pellam {

enum KeyPressType : int {
    KeyPressDown = 0,
    KeyPressUp = 1,
    KeyPressDownUp = 2,  // a press followed at once by a release
};

struct KeyTypePair {
    std::string key;
    KeyPressType keyType = KeyPressDownUp;

    bool operator==(const KeyTypePair&) const = default;
};

}  // namespace pellam
