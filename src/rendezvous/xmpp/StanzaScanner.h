// Follows the bytes of an XMPP stream just far enough to tell where its header ends and where each
// item inside the stream element (a stanza, or the stream's closing tag) begins and ends, holding
// none of them: it knows start, end and empty-element tags with their quoted attribute values,
// CDATA sections, comments, processing instructions and declarations, and counts nesting. It also
// counts the bytes of the current item (the header counts from the stream's first byte) and says
// once when they pass a cap.
//
// It checks nothing: bytes that are not well-formed are for the XML parser to refuse. With it the
// stream parser finds the end of a stanza that it does not build without reading the stanza, so in
// the same few bytes of memory however long the stanza, or any one tag in it, is.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellam::rendezvous {

class StanzaScanner {
public:
    enum class Event {
        None,        // the bytes ran out
        ItemBegins,  // the next byte, '<' inside the stream element, begins an item
        ItemEnds,    // the last byte scanned ended the header, a stanza or the stream
        OverCap,     // the last byte scanned took the current item past the cap
    };
    enum class Place {
        Header,   // before the end of the stream's header
        Between,  // inside the stream element, between items
        Item,     // inside an item
        After,    // after the stream's end
    };

    explicit StanzaScanner(std::size_t cap) : m_cap(cap) {}

    // Scans data from its start up to the next event, or to its end; returns the bytes scanned. An
    // ItemBegins comes with the bytes before the item's '<', which the next call scans first.
    std::size_t scan(std::string_view data, Event* event);
    // Where the next byte falls.
    Place place() const { return m_place; }
    // Starts over for a new stream.
    void reset() { *this = StanzaScanner(m_cap); }

private:
    enum class State {
        Text,
        Open,         // after '<'
        StartTag,     // inside a start tag, outside its quoted values
        Quoted,       // inside a quoted attribute value
        EndTag,       // inside an end tag
        Bang,         // after "<!": a comment, a CDATA section or a declaration
        Comment,      // after "<!--"
        CData,        // after "<![CDATA["
        Declaration,  // after "<!" and anything else, up to '>'
        Instruction,  // after "<?"
    };

    // The byte c was scanned; true when it raised an event.
    bool step(char c, Event* event);
    bool endItemIf(bool ended, Event* event);

    std::size_t m_cap;
    Place m_place = Place::Header;
    State m_state = State::Text;
    std::size_t m_depth = 0;      // open elements, the stream element included
    std::size_t m_itemBytes = 0;  // of the header or the current item
    bool m_overCap = false;       // the current item passed the cap
    std::string_view m_marker;    // what "<!" begins, as far as m_matched bytes of it came
    std::size_t m_matched = 0;    // of the marker the current state looks for
    char m_quote = 0;
    bool m_slash = false;  // the last byte of a start tag was '/'
};

}  // namespace pellam::rendezvous
