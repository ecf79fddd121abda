/*
 * Works out the text a key shows and the image it is drawn with, from its title, alias and image
 * type. When the title is empty, the alias stands in for it in lower case.
 */
#include "screen/controls/RemoteButton.h"

#include <algorithm>
#include <cctype>

namespace pellam {

namespace {

// The lambda takes unsigned char so that tolower never gets a negative value from a byte above
// 127.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string RemoteButton::getTitle() const {
    if (!title.empty())
        return title;
    // An Icon key shows no text when it has no title, because its image is already named after the
    // key. A WhiteInverted key with alias "Esc" shows "esc".
    return imageType == Icon ? std::string() : lowerCased(keyAlias);
}

std::string RemoteButton::getImage(bool pressed) const {
    switch (imageType) {
        case WhiteInverted:
            return pressed ? "whitespecial" : "whitespecialinverted";
        case White:
            return "whitespecial";
        case Icon:
            break;
    }
    // Only Icon keys get here. With alias "Up" and no title, the image is named "up".
    return lowerCased(title.empty() ? keyAlias : title);
}

}  // namespace pellam
