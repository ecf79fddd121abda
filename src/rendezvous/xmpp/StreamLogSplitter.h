// Cuts one direction of raw XMPP traffic, which arrives in chunks of any size, into log pieces:
// the stream's opening and closing tags, each complete top-level element (a stanza or a stream
// negotiation element such as a SASL exchange step), and the text between them. A piece that a
// chunk leaves unfinished waits for the next chunk, so an element split across reads is still
// judged as a whole by the log sanitiser.
//
// This is a tag scanner, not a parser: it follows quotes in attribute values and counts start and
// end tags, and takes any start tag with the local name "stream" as a (re)opened stream header.
// Malformed input yields odd pieces, never an overread. A top-level element longer than
// kMaxPieceBytes is replaced by kOversizedPiece once it ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellam::rendezvous {

class StreamLogSplitter {
public:
    static constexpr std::size_t kMaxPieceBytes = 256 * 1024;
    static constexpr std::string_view kOversizedPiece = "<oversized_element_removed/>";

    // Takes one chunk; returns the pieces it completed, in order. Text between top-level elements
    // (for example a whitespace keep-alive) is returned at the end of the chunk that carried it.
    std::vector<std::string> feed(std::string_view chunk);

private:
    enum class State { Text, TagStart, TagName, Tag, Quoted };
    enum class TagKind { Start, End, Other };

    void append(char c);
    void endTag(bool selfClosing, std::vector<std::string>& pieces);
    void emit(std::vector<std::string>& pieces);
    bool nameIsStream() const;

    State m_state = State::Text;
    TagKind m_kind = TagKind::Start;
    char m_quote = 0;
    char m_previous = 0;
    std::string m_name;  // qualified name of the tag being read (capped)
    std::string m_piece;
    bool m_oversized = false;
    int m_depth = 0;  // open elements below the stream element
};

}  // namespace pellam::rendezvous
