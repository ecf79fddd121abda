// The interfaces a Wayland compositor offers its clients, its globals ("wl_seat",
// "zwp_text_input_manager_v3", ...): asked on a connection of the program's own to the compositor
// named by WAYLAND_DISPLAY (the one its window is on), closed again once the compositor has named
// them all.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pellam::platform {

// The names of the compositor's globals; empty when there is no compositor to reach or it has not
// named them all within bound.
std::vector<std::string> waylandGlobals(std::chrono::milliseconds bound);

}  // namespace pellam::platform
