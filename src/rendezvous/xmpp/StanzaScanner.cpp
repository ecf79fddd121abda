/*
 * Follows an XMPP stream byte by byte as a state machine that keeps only counters and flags.
 * scan() counts the bytes of the header or the current item against the cap, then hands each byte
 * to step(), which moves through the lexical states and keeps the nesting depth. endItemIf() turns
 * a depth change into ItemEnds and the next Place. The caller calls scan() again on the rest of
 * its buffer after each event, so the bytes of one item may arrive over many calls.
 */
#include "rendezvous/xmpp/StanzaScanner.h"

#include <algorithm>

namespace pellam::rendezvous {

namespace {

// What follows "<!" in a comment and in a CDATA section; both start with a different byte.
constexpr std::string_view kCommentOpen = "--";
// Both markers are matched one byte at a time in step(), so a marker split across two reads still
// matches.
constexpr std::string_view kCDataOpen = "[CDATA[";

}  // namespace

std::size_t StanzaScanner::scan(std::string_view data, Event* event) {
    *event = Event::None;
    // After the stream's end, every byte is passed over with no event.
    if (m_place == Place::After)
        return data.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        // The '<' is left unscanned so the caller can mark where the item starts; the next call
        // counts it as the item's first byte. Text between items is never counted.
        if (m_place == Place::Between && m_state == State::Text && c == '<') {
            m_place = Place::Item;
            m_itemBytes = 0;
            m_overCap = false;
            *event = Event::ItemBegins;
            return i;
        }
        if (m_place != Place::Between) {
            // Example with a cap of 4 and the item "<iq/>": '<', 'i', 'q' and '/' count up to 4.
            // At '>' the call returns OverCap before that byte, and the next call counts it as the
            // fifth byte and ends the item. The flag limits OverCap to one per item.
            if (m_itemBytes == m_cap && !m_overCap) {
                m_overCap = true;
                *event = Event::OverCap;
                return i;
            }
            ++m_itemBytes;
        }
        if (step(c, event))
            return i + 1;
    }
    return data.size();
}

bool StanzaScanner::step(char c, Event* event) {
    switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::Open;
            return false;
        case State::Open:
            if (c == '/') {
                m_state = State::EndTag;
                return false;
            }
            if (c == '!' || c == '?') {
                m_state = c == '!' ? State::Bang : State::Instruction;
                m_matched = 0;
                return false;
            }
            // Any other byte is read again as part of the start tag, usually as the first byte of
            // its name.
            m_state = State::StartTag;
            m_slash = false;
            [[fallthrough]];
        case State::StartTag:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quoted;
            } else if (c == '>') {
                m_state = State::Text;
                if (m_slash)  // an empty element: an item by itself inside the stream element
                    return endItemIf(m_depth <= 1, event);
                return endItemIf(++m_depth == 1, event);  // the stream's header
            }
            m_slash = c == '/';
            return false;
        case State::Quoted:
            if (c == m_quote)
                m_state = State::StartTag;
            return false;
        case State::EndTag:
            if (c != '>')
                return false;
            m_state = State::Text;
            if (m_depth == 0)
                return false;  // no element to end: for the XML parser to refuse
            return endItemIf(--m_depth <= 1, event);
        case State::Bang:
            // The first byte after "<!" picks the marker: '-' for a comment, anything else for
            // CDATA. "<!DOCTYPE" fails to match at 'D' and becomes a declaration.
            if (m_matched == 0)
                m_marker = c == kCommentOpen[0] ? kCommentOpen : kCDataOpen;
            if (c == m_marker[m_matched]) {
                if (++m_matched == m_marker.size()) {
                    m_state = m_marker == kCommentOpen ? State::Comment : State::CData;
                    m_matched = 0;
                }
                return false;
            }
            m_state = State::Declaration;
            [[fallthrough]];
        case State::Declaration:
            if (c == '>')
                m_state = State::Text;
            return false;
        case State::Comment:
        case State::CData: {
            // "-->" or "]]>": the marker's byte twice (or more), then '>'.
            const char twice = m_state == State::Comment ? '-' : ']';
            // The count stops at 2, so "--->" or "]]]>" still ends the section; any other byte
            // starts the count over.
            if (c == twice)
                m_matched = std::min<std::size_t>(m_matched + 1, 2);
            else if (c == '>' && m_matched == 2)
                m_state = State::Text;
            else
                m_matched = 0;
            return false;
        }
        case State::Instruction:
            // m_matched is 1 only right after a '?', so only "?>" ends the instruction.
            if (c == '>' && m_matched == 1)
                m_state = State::Text;
            else
                m_matched = c == '?' ? 1 : 0;
            return false;
    }
    return false;
}

bool StanzaScanner::endItemIf(bool ended, Event* event) {
    if (!ended)
        return false;
    // Depth 1: inside the stream element; 0 after the header, the stream's end, or an empty root.
    m_place = m_depth == 1 ? Place::Between : Place::After;
    *event = Event::ItemEnds;
    return true;
}

}  // namespace pellam::rendezvous
