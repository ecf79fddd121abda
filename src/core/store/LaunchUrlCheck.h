// Whether the program can take a launch URL (pellam://user:password@host:port?port=...), checked
// on its text before anything acts on it, by a start as by the running program, so that both refuse
// the same URLs with the same words instead of changing them in silence. Qt-free, so it can be
// fuzzed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/LaunchMessageReader.h"

namespace pellam {

// The longest launch URL taken, in bytes: what the single-instance channel carries to the running
// program.
inline constexpr std::size_t kMaxLaunchUrlBytes = LaunchMessageReader::kMaxMessageBytes;

// Why the URL cannot be taken, in words that fit after "The launch URL cannot be used: ", or
// nothing when it can: longer than kMaxLaunchUrlBytes, or a port after the host, or a "port" value
// in the query, that is not a whole number from 1 to 65535. An empty "port" value, and a host
// without a port, leave the port to the other (or 3389). The text never repeats the URL, which
// may hold a password.
std::optional<std::string> launchUrlProblem(std::string_view url);

}  // namespace pellam
