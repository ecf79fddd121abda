// The single-instance channel's framing: one line, taken whole however the bytes arrive, and
// refused as soon as it is longer than any launch URL.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/LaunchMessageReader.h"

namespace pellam {
namespace {

using State = LaunchMessageReader::State;
// A line of exactly kMax bytes before its newline is accepted, and kMax + 1 bytes are refused as
// soon as they arrive, newline or not.
constexpr std::size_t kMax = LaunchMessageReader::kMaxMessageBytes;

TEST(LaunchMessage, OneLineHoweverTheBytesArrive) {
    const std::string longest(kMax, 'u');
    const struct {
        const char* why;
        std::vector<std::string> pieces;
        State state;
        std::string message;
    } kCases[] = {
        {"whole", {"pellam://h\n"}, State::Complete, "pellam://h"},
        {"in pieces", {"pella", "m://", "h", "\n"}, State::Complete, "pellam://h"},
        {"empty: bring the window forward", {"\n"}, State::Complete, ""},
        {"bytes after the line are ignored", {"a\nb", "c\n"}, State::Complete, "a"},
        {"no newline yet", {"pellam://h"}, State::Incomplete, ""},
        {"the longest line", {longest, "\n"}, State::Complete, longest},
        {"one byte more, before its newline", {longest, "u"}, State::Refused, ""},
        {"one byte more, in one piece", {longest + "u\n"}, State::Refused, ""},
        {"nothing taken once refused", {longest + "u", "\n"}, State::Refused, ""},
    };
    // Each case starts a fresh reader. The state from the last append must match state(), and the
    // message is checked only for complete lines.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        LaunchMessageReader reader;
        State state = State::Incomplete;
        // Refused is final: the last case's newline, arriving after the refusal, still leaves the
        // reader refused.
        for (const std::string& piece : c.pieces) state = reader.append(piece);
        EXPECT_EQ(c.state, state);
        EXPECT_EQ(c.state, reader.state());
        if (c.state == State::Complete) {
            EXPECT_EQ(c.message, reader.message());
        }
    }
}

}  // namespace
}  // namespace pellam
