// The framing of one message on the single-instance channel: a start that finds the program
// running sends its launch URL (or nothing) as one line. The reader gathers a connection's bytes
// until the line is whole, and refuses a line longer than any launch URL. The bytes come from
// another process, so nothing here trusts them. Qt-free, so it can be fuzzed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellam {

class LaunchMessageReader {
public:
    // The longest message taken, the newline not counted: a launch URL is far shorter.
    static constexpr std::size_t kMaxMessageBytes = 8192;

    enum class State {
        Incomplete,  // more bytes are needed
        Complete,    // message() holds the line without its newline; later bytes are ignored
        Refused,     // the line is longer than kMaxMessageBytes; later bytes are ignored
    };

    // Takes the connection's next bytes.
    State append(std::string_view bytes);
    State state() const { return m_state; }
    // The message, once Complete: its bytes as sent (UTF-8 unchecked).
    const std::string& message() const { return m_message; }

private:
    State m_state = State::Incomplete;
    std::string m_message;
};

}  // namespace pellam
