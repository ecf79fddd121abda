/*
 * Runs each byte of a chunk through a small tag state machine and copies it into the current
 * piece. A piece is handed out after any tag that leaves no element open below the stream element,
 * at a '<' that follows top-level text, and at the chunk's end for trailing top-level text. The
 * state, the unfinished piece and the depth carry over between feed() calls. append() bounds the
 * memory one piece can take, and emit() swaps an overlong piece for the placeholder.
 */
#include "rendezvous/xmpp/StreamLogSplitter.h"

namespace pellam::rendezvous {

namespace {

// Enough for any name the splitter must recognise; longer names are cut, never grown without bound.
constexpr std::size_t kMaxNameBytes = 64;

// These bytes end a tag's name: whitespace, the '/' of an empty element, or the end of the tag.
bool endsName(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace

std::vector<std::string> StreamLogSplitter::feed(std::string_view chunk) {
    std::vector<std::string> pieces;
    for (const char c : chunk) {
        switch (m_state) {
            case State::Text:
                if (c == '<') {
                    if (m_depth == 0)
                        emit(pieces);  // the text between top-level elements is a piece of its own
                    m_state = State::TagStart;
                }
                break;
            case State::TagStart:
                m_name.clear();
                if (c == '/') {
                    m_kind = TagKind::End;
                    m_state = State::TagName;
                } else if (c == '?' || c == '!') {
                    // XML declaration, comment, CDATA, DTD: skipped to the next '>'.
                    m_kind = TagKind::Other;
                    m_state = State::Tag;
                } else {
                    m_kind = TagKind::Start;
                    m_state = State::TagName;
                    m_name += c;
                }
                break;
            case State::TagName:
                if (!endsName(c)) {
                    // Bytes past the name cap are dropped, but the tag is still followed to its
                    // '>'.
                    if (m_name.size() < kMaxNameBytes)
                        m_name += c;
                    break;
                }
                m_state = State::Tag;
                [[fallthrough]];
            case State::Tag:
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (c == '>') {
                    // The '>' is appended before endTag so that it belongs to the piece it may
                    // complete; the continue skips the second append below.
                    append(c);
                    // An empty element is recognised by the byte before its '>', for example the
                    // '/' in "<presence/>".
                    endTag(m_previous == '/', pieces);
                    m_state = State::Text;
                    m_previous = c;
                    continue;
                }
                break;
            case State::Quoted:
                if (c == m_quote)
                    m_state = State::Tag;
                break;
        }
        append(c);
        m_previous = c;
    }
    if (m_state == State::Text && m_depth == 0)
        emit(pieces);
    return pieces;
}

void StreamLogSplitter::append(char c) {
    if (m_oversized)
        return;
    // The byte that reaches the cap is dropped along with the rest, and the buffer's memory is
    // freed. Later bytes are ignored until emit() hands out the placeholder.
    if (m_piece.size() == kMaxPieceBytes) {
        m_oversized = true;
        m_piece.clear();
        m_piece.shrink_to_fit();
        return;
    }
    m_piece += c;
}

void StreamLogSplitter::endTag(bool selfClosing, std::vector<std::string>& pieces) {
    switch (m_kind) {
        case TagKind::Other:
            break;
        case TagKind::Start:
            // A self-closing tag leaves the depth as it is, so at depth 0 it becomes a piece by
            // itself.
            if (nameIsStream() && !selfClosing)
                m_depth = 0;  // a stream header, also when the stream restarts after TLS or SASL
            else if (!selfClosing)
                ++m_depth;
            break;
        case TagKind::End:
            if (nameIsStream())
                m_depth = 0;
            else if (m_depth > 0)
                --m_depth;
            break;
    }
    // A declaration or comment at top level also ends a piece, for example "<?xml
    // version='1.0'?>".
    if (m_depth == 0)
        emit(pieces);
}

void StreamLogSplitter::emit(std::vector<std::string>& pieces) {
    if (m_oversized)
        pieces.emplace_back(kOversizedPiece);
    else if (!m_piece.empty())
        pieces.push_back(std::move(m_piece));
    m_piece.clear();
    m_oversized = false;
}

bool StreamLogSplitter::nameIsStream() const {
    // Only the part after the last ':' counts, so both "stream:stream" and a bare "stream" match.
    const std::size_t colon = m_name.rfind(':');
    const std::string_view local = colon == std::string::npos
                                       ? std::string_view(m_name)
                                       : std::string_view(m_name).substr(colon + 1);
    return local == "stream";
}

}  // namespace pellam::rendezvous
