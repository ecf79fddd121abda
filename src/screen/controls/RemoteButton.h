// One button of the remote-control panel: where it sits (page, row, column), how it looks and the
// key alias it sends.
#pragma once

#include <string>

namespace pellam {

struct RemoteButton {
    enum ImageType : int {
        WhiteInverted = 0,  // dark key that turns white while pressed
        White = 1,
        Icon = 2,  // an image named after the key
    };

    int page = 0;
    int row = 0;
    int col = 0;
    ImageType imageType = WhiteInverted;
    std::string title;  // empty: derived from the alias
    std::string keyAlias;

    // The text on the key: the title, else the alias in lower case; an icon key shows none.
    std::string getTitle() const;
    // The background image's name (without extension); pressed applies to the inverted keys.
    std::string getImage(bool pressed = false) const;
};

}  // namespace pellam
