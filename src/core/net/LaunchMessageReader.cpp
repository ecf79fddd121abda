/*
 * Collects bytes up to the first newline into one message, and refuses the message once it would
 * pass kMaxMessageBytes.
 */
#include "core/net/LaunchMessageReader.h"

namespace pellam {

LaunchMessageReader::State LaunchMessageReader::append(std::string_view bytes) {
    if (m_state != State::Incomplete)
        return m_state;
    const std::size_t newline = bytes.find('\n');
    const std::string_view line = bytes.substr(0, newline);
    // Written as a subtraction so the sum cannot overflow: with 8000 bytes held, a 200-byte piece
    // gives Refused.
    if (line.size() > kMaxMessageBytes - m_message.size()) {
        m_message.clear();
        m_state = State::Refused;
        return m_state;
    }
    m_message.append(line);
    if (newline != std::string_view::npos)
        m_state = State::Complete;
    return m_state;
}

}  // namespace pellam
