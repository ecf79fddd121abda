#include "platform/storage/JsonRepeatedKeys.h"

#include <deque>
#include <unordered_map>

#include "platform/storage/HexDigit.h"

namespace pellam::platform {

namespace {

constexpr std::string_view kArrayInPath = "[]";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The four hexadecimal digits at text[at], or -1.
long hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return -1;
    long value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const int digit = hexDigitValue(text[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text of a JSON string's contents with its escapes resolved, so that "a" and "\u0061" are
// the same key, as the reader takes them.
std::string unescaped(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char e = raw[++i];
        switch (e) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                long c = hex4(raw, i + 1);
                if (c < 0) {
                    out.push_back(e);
                    break;
                }
                i += 4;
                // A high surrogate followed by a low one is one character.
                if (c >= 0xD800 && c <= 0xDBFF && i + 2 < raw.size() && raw[i + 1] == '\\' &&
                    raw[i + 2] == 'u') {
                    const long low = hex4(raw, i + 3);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                }
                appendUtf8(out, static_cast<unsigned long>(c));
                break;
            }
            default:
                out.push_back(e);
                break;  // \" \\ \/
        }
    }
    return out;
}

struct Frame {
    bool isObject = false;
    std::size_t members = 0;
    // Object: each key read so far, with the members of its latest value (0 for a non-object).
    std::unordered_map<std::string_view, std::size_t> keys;
    std::string_view currentKey;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    JsonRepeatedKeys run() {
        while (true) {
            while (m_at < m_text.size() && isBlank(m_text[m_at])) ++m_at;
            if (m_at >= m_text.size() || !step(m_text[m_at]))
                return std::move(m_found);
        }
    }

private:
    enum class Expect { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };

    // Takes the text from c on, which is no blank, as far as one token; false at the end of the
    // top-level value, or at a byte that does not fit.
    bool step(char c) {
        const bool inObject = m_depth > 0 && top().isObject;
        const bool closes = m_depth > 0 && c == (inObject ? '}' : ']') &&
                            (m_expect == Expect::CommaOrEnd ||
                             m_expect == (inObject ? Expect::KeyOrEnd : Expect::ValueOrEnd));
        if (closes) {
            ++m_at;
            m_expect = Expect::CommaOrEnd;
            return endOfValue(pop());
        }
        switch (m_expect) {
            case Expect::Value:
            case Expect::ValueOrEnd:
                if (c == '{' || c == '[') {
                    ++m_at;
                    push(c == '{');
                    m_expect = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
                    return true;
                }
                if (c == '"') {
                    if (!skipString())
                        return false;
                } else {
                    while (m_at < m_text.size() && !isBlank(m_text[m_at]) && m_text[m_at] != ',' &&
                           m_text[m_at] != ']' && m_text[m_at] != '}')
                        ++m_at;
                }
                m_expect = Expect::CommaOrEnd;
                return endOfValue(0);
            case Expect::Key:
            case Expect::KeyOrEnd:
                m_expect = Expect::Colon;
                return c == '"' && readKey();
            case Expect::Colon:
                ++m_at;
                m_expect = Expect::Value;
                return c == ':';
            case Expect::CommaOrEnd:
                ++m_at;
                m_expect = inObject ? Expect::Key : Expect::Value;
                return m_depth > 0 && c == ',';
        }
        return false;
    }

    Frame& top() { return m_frames[m_depth - 1]; }

    void push(bool isObject) {
        // Frames are kept for reuse: a list of many records needs one table at each depth.
        if (m_frames.size() == m_depth)
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.isObject = isObject;
        frame.members = 0;
        frame.keys.clear();
        frame.currentKey = {};
    }

    // The members of the object that ends (0 for an array).
    std::size_t pop() {
        const Frame& frame = top();
        --m_depth;
        return frame.isObject ? frame.members : 0;
    }

    // A value has ended, with that many members; false when it was the whole text.
    bool endOfValue(std::size_t members) {
        if (m_depth == 0)
            return false;
        Frame& frame = top();
        if (frame.isObject)
            frame.keys[frame.currentKey] = members;
        return true;
    }

    // Moves past a string that starts at m_at; false when it does not end.
    bool skipString() {
        for (std::size_t i = m_at + 1; i < m_text.size(); ++i) {
            if (m_text[i] == '\\') {
                ++i;
            } else if (m_text[i] == '"') {
                m_at = i + 1;
                return true;
            }
        }
        return false;
    }

    bool readKey() {
        const std::size_t start = m_at + 1;
        if (!skipString())
            return false;
        std::string_view key = m_text.substr(start, m_at - 1 - start);
        if (key.find('\\') != std::string_view::npos) {
            m_unescaped.push_back(unescaped(key));
            key = m_unescaped.back();
        }
        Frame& frame = top();
        ++frame.members;
        frame.currentKey = key;
        const auto [seen, isNew] = frame.keys.try_emplace(key, 0);
        if (!isNew)
            repeated(key, seen->second);
        return true;
    }

    void repeated(std::string_view key, std::size_t hiddenMembers) {
        ++m_found.count;
        if (m_found.listed.size() == JsonRepeatedKeys::kMaxListed)
            return;
        RepeatedJsonKey found;
        for (std::size_t d = 0; d + 1 < m_depth; ++d) {
            const Frame& outer = m_frames[d];
            found.path.emplace_back(outer.isObject ? outer.currentKey : kArrayInPath);
        }
        found.key = key;
        found.hiddenMembers = hiddenMembers;
        m_found.listed.push_back(std::move(found));
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    Expect m_expect = Expect::Value;
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    std::deque<std::string> m_unescaped;  // stable: the tables hold views into it
    JsonRepeatedKeys m_found;
};

}  // namespace

JsonRepeatedKeys JsonRepeatedKeys::find(std::string_view json) {
    return Scanner(json).run();
}

}  // namespace pellam::platform
