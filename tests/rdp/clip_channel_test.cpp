// The static channel slots and the clipboard channel, against scripted server PDUs on an active,
// encrypted session: Monitor Ready, Format List, Format Data Response, split and refused chunks.
#include <gtest/gtest.h>

#include "rdp/RDPVirtChan.h"
#include "vchan_test_fixture.h"

namespace {

using namespace pellam::test;

// Builds a clipboard PDU of a 16-bit type, a 16-bit flags field and a 32-bit data length, all
// little-endian, followed by the data; clipPdu(1, 0, {}) is the 8-byte Monitor Ready used below.
Bytes clipPdu(uint16_t type, uint16_t flags, const Bytes& data) {
    Bytes b;
    putU16le(b, type);
    putU16le(b, flags);
    putU32le(b, static_cast<uint32_t>(data.size()));
    append(b, data);
    return b;
}

// Writes each UTF-16 unit as two little-endian bytes with no terminator; tests append Bytes{0, 0}
// where they need one.
Bytes utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) putU16le(b, c);
    return b;
}

// What the client sends on the clipboard channel: the chunk header (whole message, first and
// last, shown to the server) and the message.
Bytes clientChunk(const Bytes& message) {
    return chunk(static_cast<uint32_t>(message.size()), 0x13, message);
}

const Bytes kClientCaps = hexBytes("0700 0000 10000000 0100 0000 0100 0c00 02000000 0e000000");
// kFormatListOk has the same bytes as clipPdu(3, 1, {}), which the refusal cases compare against,
// and kTextRequest asks with type 4 for format 13, the first id in the format list test.
const Bytes kEmptyFormatList = hexBytes("0200 0000 00000000");
const Bytes kFormatListOk = hexBytes("0300 0100 00000000");
const Bytes kTextRequest = hexBytes("0400 0000 04000000 0d000000");

struct ClipboardSession : ChannelSession {
    ClipboardSession() { open(); }
    // Tests call this after each step and expect only what that step sent, so each sent PDU is
    // handed out once; every one must be on the clipboard channel.
    std::vector<Bytes> sentOnClipboard() {
        std::vector<Bytes> out;
        for (auto& [channel, body] : openChannelPdus()) {
            EXPECT_EQ(clipChannel(), channel);
            out.push_back(body);
        }
        return out;
    }
};

TEST(VChanSlots, RegistrationTakesSlotsInOrderAndRefusesAFifth) {
    RdpcTestDriver driver;
    auto ctx = makeContext(&driver);
    // The drivers are zero-filled because only their addresses are checked: slot i must hold
    // &drivers[i].
    const _rdpc_vchannel_driver drivers[5] = {};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(1, rdpc_vchannel_register_for_open(ctx.get(), &drivers[i]));
        EXPECT_EQ(&drivers[i], ctx->vchannel[i].pdriver);
        EXPECT_EQ(RDPC_VCHANNEL_REGISTERED, ctx->vchannel[i].state);
    }
    EXPECT_EQ(-1, rdpc_vchannel_register_for_open(ctx.get(), &drivers[4]));
}

TEST(ClipChannel, MonitorReadyAnnouncesCapabilitiesAndNoFormats) {
    ClipboardSession s;
    // Monitor Ready is answered with two chunked messages: the capabilities, then a format list
    // with no entries.
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(1, 0, {})));
    EXPECT_EQ((std::vector<Bytes>{clientChunk(kClientCaps), clientChunk(kEmptyFormatList)}),
              s.sentOnClipboard());

    // A Monitor Ready that carries data (or flags) is skipped.
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(1, 0, {0})));
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(1, 1, {})));
    EXPECT_TRUE(s.sentOnClipboard().empty());
}

TEST(ClipChannel, FormatListFetchesTheTextAndTheResponseReachesTheDevice) {
    ClipboardSession s;
    // Two long-format entries: 13 with an empty name, 0xC004 "Rich Text Format"-like name.
    const Bytes list =
        hexBytes("0d000000 0000") + hexBytes("04c00000") + utf16(u"RTF") + Bytes{0, 0};
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(2, 0, list)));
    EXPECT_EQ(1, s.channels.clip_available_calls);
    // One format list response and one data request for format 13 go out, and the device is told
    // once that clipboard data is available.
    EXPECT_EQ((std::vector<Bytes>{clientChunk(kFormatListOk), clientChunk(kTextRequest)}),
              s.sentOnClipboard());

    // The response comes back in three chunks; the text is handed over once, when the last one
    // arrives.
    const Bytes response = clipPdu(5, 1, utf16(u"Hello, clipboard") + Bytes{0, 0});
    // The response is 8 + 34 = 42 bytes, cut into 5, 15 and 22; every chunk carries the full
    // total, flag 0x01 marks the first, 0x02 the last, and the middle chunk has neither.
    const uint32_t total = static_cast<uint32_t>(response.size());
    const Bytes a(response.begin(), response.begin() + 5);
    const Bytes b(response.begin() + 5, response.begin() + 20);
    const Bytes c(response.begin() + 20, response.end());
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(total, 0x01, a)));
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(total, 0x00, b)));
    EXPECT_TRUE(s.channels.texts.empty());
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(total, 0x02, c)));
    ASSERT_EQ(1u, s.channels.texts.size());
    EXPECT_EQ(std::u16string(u"Hello, clipboard") + u'\0', s.channels.texts[0]);
}

TEST(ClipChannel, FormatListWhoseEntryRunsPastTheDataIsRefused) {
    ClipboardSession s;
    const struct {
        const char* why;
        Bytes list;
        // This is the flags field of the format list response: 1 accepts the list and counts as
        // clipboard data available, 2 refuses it and does not count.
        uint16_t answer_flags;
    } kCases[] = {
        {"empty list", {}, 1},
        {"a zero format id ends the walk", hexBytes("00000000 ffff"), 1},
        {"name without its terminator", hexBytes("0d000000 4100"), 2},
        {"half a format id", hexBytes("0d00"), 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The session is shared across cases, so the count is compared with its value before each
        // case.
        const int before = s.channels.clip_available_calls;
        ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(2, 0, c.list)));
        std::vector<Bytes> sent = s.sentOnClipboard();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(clientChunk(clipPdu(3, c.answer_flags, {})), sent[0]);
        EXPECT_EQ(before + (c.answer_flags == 1 ? 1 : 0), s.channels.clip_available_calls);
    }
}

TEST(ClipChannel, FormatDataResponseRules) {
    const struct {
        const char* why;
        Bytes message;
        int units;  // -1: skipped
    } kCases[] = {
        {"ten bytes: five units", clipPdu(5, 1, utf16(u"abcd") + Bytes{0, 0}), 5},
        {"odd length", clipPdu(5, 1, Bytes{'a', 0, 'b', 0, 'c', 0, 0}), -1},
        {"empty", clipPdu(5, 1, {}), -1},
        {"failure response", clipPdu(5, 2, utf16(u"ab")), -1},
        // The text lands on an odd offset after a 1-byte PDU; it is still read as units.
        {"after an odd-sized PDU", clipPdu(3, 1, {0}) + clipPdu(5, 1, utf16(u"xy")), 2},
    };
    ClipboardSession s;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        s.channels.texts.clear();
        ASSERT_EQ(1, s.sendMessage(s.clipChannel(), c.message));
        if (c.units < 0) {
            EXPECT_TRUE(s.channels.texts.empty());
        } else {
            ASSERT_EQ(1u, s.channels.texts.size());
            EXPECT_EQ(static_cast<size_t>(c.units), s.channels.texts[0].size());
        }
    }
    // The last case sent no terminator, so its text arrives as exactly the units x and y.
    EXPECT_EQ(u"xy", s.channels.texts.at(0));
}

TEST(ClipChannel, DataRequestFromTheServerIsAnsweredWithAFailure) {
    ClipboardSession s;
    // A server request for format 13 is answered with a format data response that has flags 2 and
    // no data.
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(4, 0, hexBytes("0d000000"))));
    EXPECT_EQ((std::vector<Bytes>{clientChunk(hexBytes("0500 0200 00000000"))}),
              s.sentOnClipboard());
}

TEST(ClipChannel, MalformedMessagesFailTheChannelOnly) {
    ClipboardSession s;
    const struct {
        const char* why;
        Bytes pdu;  // a whole (sealed) channel PDU body: chunk header and data
    } kCases[] = {
        {"header cut short", chunk(6, 3, hexBytes("0100 0000 0000"))},
        {"dataLen beyond the message", chunk(12, 3, hexBytes("0500 0100 08000000 41004200"))},
        {"temporary directory", chunk(8, 3, hexBytes("0600 0000 00000000"))},
        {"compressed chunk", chunk(8, 0x00200003, hexBytes("0100 0000 00000000"))},
        {"chunk shorter than its header", hexBytes("08000000 03")},
        {"unknown channel", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // An empty pdu marks the unknown-channel case: a valid Monitor Ready goes to channel 1010
        // instead of the clipboard channel.
        const uint16_t channel = c.pdu.empty() ? 1010 : s.clipChannel();
        const Bytes pdu = c.pdu.empty() ? chunk(8, 3, hexBytes("0100 0000 00000000")) : c.pdu;
        EXPECT_EQ(1, s.send(channel, pdu)) << "the session goes on";
        EXPECT_TRUE(s.sentOnClipboard().empty());
    }
    // The channel still works.
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), clipPdu(1, 0, {})));
    // After every malformed input a Monitor Ready still gets its two replies, so each bad message
    // drops only itself.
    EXPECT_EQ(2u, s.sentOnClipboard().size());
}

TEST(ClipChannel, ReassemblyRules) {
    ClipboardSession s;
    const Bytes ready = clipPdu(1, 0, {});
    // A chunk without the first flag appends to whatever is buffered.
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(16, 0x01, Bytes(ready.begin(), ready.begin() + 3))));
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(16, 0x00, Bytes(ready.begin() + 3, ready.end()))));
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(16, 0x02, ready)));
    EXPECT_EQ(4u, s.sentOnClipboard().size()) << "two Monitor Ready PDUs in one message";

    // A message that claims more than the cap is refused with all its chunks; the next one works.
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(0x100001, 0x01, Bytes(1000, 0))));
    ASSERT_EQ(1, s.send(s.clipChannel(), chunk(0x100001, 0x02, ready)));
    EXPECT_TRUE(s.sentOnClipboard().empty());
    ASSERT_EQ(1, s.sendMessage(s.clipChannel(), ready));
    EXPECT_EQ(2u, s.sentOnClipboard().size());
}

TEST(VChanReassembly, GrowsToTheCapAndNoFurther) {
    _rdpc_reassembly r;
    // Returns 0 for an accepted piece of an unfinished message, 1 when the last piece completes
    // it, and -1 when a piece is refused; every header here claims the cap as the total.
    ASSERT_TRUE(rdpc_reassembly_init(&r, 16));
    const Bytes piece(0x10000, 0xAB);
    const Bytes first = chunk(kRdpcChannelMessageCap, 0x01, {});
    const Bytes middle = chunk(kRdpcChannelMessageCap, 0x00, {});
    ASSERT_EQ(0, rdpc_vchannel_reassemble_packet(&r, first.data(), piece.data(), 0x10000));
    for (int i = 1; i < 15; ++i)
        ASSERT_EQ(0, rdpc_vchannel_reassemble_packet(&r, middle.data(), piece.data(), 0x10000));
    const Bytes last = chunk(kRdpcChannelMessageCap, 0x02, {});
    // Exactly at the cap: whole.
    ASSERT_EQ(1, rdpc_vchannel_reassemble_packet(&r, last.data(), piece.data(), 0x10000));
    EXPECT_EQ(kRdpcChannelMessageCap, r.buffer.end);
    EXPECT_LE(r.buffer.buff_size, kRdpcChannelMessageCap);
    // One byte past it: refused, and the rest of that message with it.
    ASSERT_EQ(0, rdpc_vchannel_reassemble_packet(&r, first.data(), piece.data(), 0x10000));
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(0, rdpc_vchannel_reassemble_packet(&r, middle.data(), piece.data(), 0x10000));
    // Sixteen full pieces already reach the cap, so one more byte is refused; the last chunk of
    // that message is refused too, and the buffer is emptied.
    EXPECT_EQ(-1, rdpc_vchannel_reassemble_packet(&r, middle.data(), piece.data(), 1));
    EXPECT_EQ(-1, rdpc_vchannel_reassemble_packet(&r, last.data(), piece.data(), 1));
    EXPECT_EQ(0, r.buffer.end);
    const Bytes whole = chunk(3, 0x03, {});
    // A new 3-byte message flagged first and last is accepted after the refusal.
    EXPECT_EQ(1, rdpc_vchannel_reassemble_packet(&r, whole.data(), piece.data(), 3));
    EXPECT_EQ(3, r.buffer.end);
    rdpc_reassembly_free(&r);
}

TEST(VChanSend, MessageLimitAndClosedSlots) {
    ClipboardSession s;
    const int slot = 0;
    const Bytes big(1599, 0x41);
    // Spans of 1000 and 599 bytes go out as one PDU: an 8-byte chunk header whose first 32-bit
    // field is the 1599-byte total, followed by the data.
    EXPECT_EQ(1, rdpc_vchannel_send(s.ctx.get(), slot, {big.data(), 1000}, {big.data(), 599}));
    auto sent = s.openChannelPdus();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(8u + 1599u, sent[0].second.size());
    EXPECT_EQ(1599u, getU32le(sent[0].second, 0));
    // A total of 1600 bytes is refused, and so are slots 3 and 7; none of these refusals sends
    // anything.
    EXPECT_EQ(-1, rdpc_vchannel_send(s.ctx.get(), slot, {big.data(), 1599}, {big.data(), 1}));
    EXPECT_EQ(-1, rdpc_vchannel_send(s.ctx.get(), 3, {big.data(), 1}));
    EXPECT_EQ(-1, rdpc_vchannel_send(s.ctx.get(), 7, {big.data(), 1}));
    EXPECT_TRUE(s.openChannelPdus().empty());
}

}  // namespace
