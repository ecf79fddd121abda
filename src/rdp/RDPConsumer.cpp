/*
 * Joins the RDP core's connection context to a session. The constructor fills the context from the
 * server record and hands the core a table of plain functions whose context pointer is this
 * consumer, so each core callback lands on a do* method. consumeBytes is the only path for
 * received bytes: after each core call it drops any pixel lock, turns failures into a refusal, a
 * stream error or a quiet close, records handshake progress, checks the server key once, and
 * completes the handshake when the state turns active. Key and pointer input made off the connect
 * thread is posted to it before it reaches the core.
 */
#include "rdp/RDPConsumer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <openssl/crypto.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include "core/bytes/FrameBuffer.h"
#include "core/session/SessionHost.h"
#include "core/store/ServerInfo.h"
#include "platform/system/Device.h"
#include "platform/system/RunLoop.h"
#include "rdp/AudioStreamPlayback.h"
#include "rdp/RDPAudio.h"
#include "rdp/RDPClip.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPServerKey.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcRdp, "pellam.rdp")

RDPConsumer* self(void* ctx) {
    return static_cast<RDPConsumer*>(ctx);
}

int drv_send(void* ctx, const uint8_t* bytes, int length) {
    return self(ctx)->doNetworkSend(bytes, length);
}
void drv_update_begin(void*) {}
void drv_get_rect(void* ctx, int x, int y, int w, int h, uint8_t** address, int* bytes_per_row,
                  int* bytes_per_pixel) {
    self(ctx)->doGetRect(x, y, w, h, address, bytes_per_row, bytes_per_pixel);
}
void drv_update_rect(void* ctx, int x, int y, int w, int h) {
    self(ctx)->doUpdateRect(x, y, w, h);
}
void drv_update_end(void* ctx) {
    self(ctx)->doUpdateEnd();
}
void drv_draw_rect(void*, int, int, int, int, uint32_t) {}
void drv_init_audio(void* ctx, void* sound_ctx) {
    self(ctx)->doInitAudio(sound_ctx);
}
void drv_play_audio(void* ctx, const _rdpc_playback_packet* packet) {
    self(ctx)->doPlayAudio(*packet);
}
void drv_set_audio_volume(void* ctx, float left, float right) {
    self(ctx)->doSetAudioVolume(left, right);
}
void drv_clip_available(void* ctx, void* clip_ctx) {
    self(ctx)->doClipAvailable(clip_ctx);
}
void drv_clip_settext(void* ctx, const uint16_t* units, int count) {
    self(ctx)->doClipSetText(units, count);
}

// The table is filled by position, so its order must match the fields of _rdpc_io_driver;
// update_begin and draw_rect are accepted and do nothing.
const _rdpc_io_driver s_RDPConsumerDriver = {
    drv_send,         drv_update_begin, drv_get_rect,   drv_update_rect,      drv_update_end,
    drv_draw_rect,    drv_init_audio,   drv_play_audio, drv_set_audio_volume, drv_clip_available,
    drv_clip_settext,
};

// Copies the text as UTF-16LE into a fixed field, cut to the field, whose last four bytes are
// then zeroed so that it always ends in a terminator.
template <std::size_t N>
void copyUtf16(uint8_t (&field)[N], const QString& text) {
    // Keeps the closing four-byte zeroing inside the field.
    static_assert(N > 4);
    std::memset(field, 0, N);
    // Byte length is twice the UTF-16 unit count, cut to the field: a 10-unit text in a 16-byte
    // field copies 16 bytes, then bytes 12 to 15 are zeroed, leaving 6 units and a terminator.
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(text.size()) * 2, N);
    std::memcpy(field, text.utf16(), bytes);
    std::memset(field + N - 4, 0, 4);
}

// How far the connection sequence has come: its state, then the licensing exchange within the
// wait for the Demand Active. Only a step further than any before is progress, so a server
// cannot hold a handshake open by repeating a step (reactivating, say).
int handshakeStep(const _rdpc& ctx) {
    // Matches m_furthestStep's starting value, so this state never counts as progress.
    if (ctx.state == RDPC_STATE_INITIALISED)
        return -1;
    // Each state gets RDPC_LICENSE_DONE + 1 slots, so any license step of a later state ranks
    // above every step of an earlier one; this holds only while license_state stays between 0 and
    // RDPC_LICENSE_DONE.
    return ctx.state * (RDPC_LICENSE_DONE + 1) + ctx.license_state;
}

// The server-init record of the frame buffer for the core's final depth and desktop size; none
// for a depth the frame buffer cannot hold. 16-bit pixels keep the server's layout: 5-6-5 at 16
// bits, 5-5-5 at 15.
std::optional<_rfbServerInitMsg> serverInitFor(const _rdpc& ctx) {
    // Zero-initialised, so every field a depth does not set stays zero.
    _rfbServerInitMsg sim{};
    sim.framebufferWidth = static_cast<uint16_t>(ctx.desktopWidth);
    sim.framebufferHeight = static_cast<uint16_t>(ctx.desktopHeight);
    _rfbPixelFormat& f = sim.format;
    switch (ctx.final_color_depth) {
        // 8- and 24-bit desktops give the same record: 32-bit pixels, trueColour 0, no maxima or
        // shifts.
        case 8:
        case 24:
            f.bitsPerPixel = 32;
            f.depth = 32;
            f.trueColour = 0;
            return sim;
        case 15:
        case 16:
            f.bitsPerPixel = 16;
            f.depth = 16;
            f.trueColour = 1;
            f.redMax = 31;
            // At 16 bits red takes 5 bits at shift 11 and green 6 bits at 5; at 15 bits red sits
            // at 10 and green has 5 bits; blue stays at shift 0.
            f.greenMax = ctx.final_color_depth == 16 ? 63 : 31;
            f.blueMax = 31;
            f.redShift = ctx.final_color_depth == 16 ? 11 : 10;
            f.greenShift = 5;
            return sim;
        // Any other depth, 32 included, gives none, and completeHandshake then ends with a stream
        // error.
        default:
            return std::nullopt;
    }
}

// Size, bits per pixel and green maximum are enough to tell apart every record serverInitFor can
// make, since 8 and 24 give the same record and 15 differs from 16 in greenMax.
bool sameScreen(const _rfbServerInitMsg& a, const _rfbServerInitMsg& b) {
    return a.framebufferWidth == b.framebufferWidth && a.framebufferHeight == b.framebufferHeight &&
           a.format.bitsPerPixel == b.format.bitsPerPixel && a.format.greenMax == b.format.greenMax;
}

// Quality 0 asks for 8 bits, 1 for 15; any other value, negative included, gives 0.
int requestedDepth(int quality) {
    switch (quality) {
        case 0:
            return 8;
        case 1:
            return 15;
        default:
            return 0;
    }
}

}  // namespace

RDPConsumer::RDPConsumer(SessionHost& host)
    : DataConsumer(&host), m_host(host), m_context(std::make_unique<_rdpc>()) {
    _rdpc* ctx = m_context.get();
    rdpc_init(ctx);
    const ServerInfo& record = host.serverInfo();
    ctx->desktopWidth = record.screenWidth();
    ctx->desktopHeight = record.screenHeight();
    ctx->requested_color_depth = requestedDepth(record.quality());

    // The saved password when the record keeps one, otherwise the temporary one; an empty choice
    // turns autologon off below.
    const platform::Secret& chosen =
        record.shouldSavePassword() ? record.password() : record.tempPassword();
    QString password = QString::fromStdString(chosen.text());
    copyUtf16(ctx->password, password);
    // The temporary QString is overwritten with zeros once its text is in the context.
    std::fill(password.begin(), password.end(), QChar(0));
    copyUtf16(ctx->username, record.username());
    copyUtf16(ctx->domain, record.domain());
    copyUtf16(ctx->alternate_shell_path, record.rdpStartupAppPath());
    copyUtf16(ctx->alternate_shell_dir, record.rdpStartupAppDir());
    copyUtf16(ctx->client_name, platform::Device::name());
    ctx->try_autologon = chosen.empty() ? 0 : 1;

    ctx->performance_flags = record.rdpPrefs();
    // The same prefs value goes whole into performance_flags and gives the console bit here.
    ctx->console_session = record.rdpPrefs() & RdpPrefConsoleSession;
    if (!record.isRdpAudioOn()) {
        ctx->audio_type = 0;
    } else if (record.rdpAudioPrefs() == 0) {
        ctx->audio_type = 1;
        // Audio quality 0 and 1 set minimum rates of 16000 and 11000; 2 or an out-of-range value
        // sets 0.
        const int rates[] = {16000, 11000, 0};
        const int quality = record.rdpAudioQuality();
        ctx->audio_minimum_sample_rate = quality >= 0 && quality < 3 ? rates[quality] : 0;
    } else if (record.rdpAudioPrefs() == 1) {
        ctx->audio_type = 2;
    }
    // Every driver callback reaches this object through self(ctx), so the consumer must outlive
    // the context's use.
    ctx->piodrv = &s_RDPConsumerDriver;
    ctx->piodrv_ctx = this;
}

RDPConsumer::~RDPConsumer() {
    // A lock held from an unfinished get_rect is dropped before anything else is torn down.
    releasePixels();
    // The player goes first: its count must not reach a sound channel that is closing.
    m_audioPlayback.reset();
    rdpc_close(m_context.get());
    // Wipes the whole context after closing, so the copied password and names do not remain in
    // freed memory.
    OPENSSL_cleanse(m_context.get(), sizeof(_rdpc));
}

// ---------------------------------------------------------------------------------------------
// Consuming

void RDPConsumer::doPostConnectInit() {
    // Runs the ordinary receive path with no bytes, so the core's first step, the expected length
    // and handshake progress all go through consumeBytes.
    consumeBytes(nullptr, 0);
}

void RDPConsumer::noteHandshakeProgress() {
    const int step = handshakeStep(*m_context);
    // After the first update nothing is reported; a step equal to or below the furthest one, such
    // as a repeated one, is ignored.
    if (m_gotFirstUpdate || step <= m_furthestStep)
        return;
    m_furthestStep = step;
    m_host.handshakeProgressed();
}

bool RDPConsumer::consumeBytes(const uint8_t* bytes, int length) {
    _rdpc* ctx = m_context.get();
    if (m_audioPlayback)
        m_audioPlayback->update();
    // Passed in and out: the core may change how many bytes the next read should hold, which is
    // set back below.
    int expected = expectedLength();
    // Taken before the core call, so only a change into ACTIVE during this call completes the
    // handshake.
    const bool wasActive = ctx->state == RDPC_STATE_ACTIVE;
    // The core decrypts in place; the bytes are this consumer's own receive buffer.
    const int r = rdpc_consume_bytes(ctx, const_cast<uint8_t*>(bytes), length, &expected);
    // A get_rect left without its update_rect must not keep the frame buffer locked after the core
    // returns.
    releasePixels();
    setExpectedLength(expected);
    if (r < 0)
        qCInfo(lcRdp).nospace() << "the RDP connection failed in state " << ctx->state
                                << ": core error " << r << ", negotiation failure "
                                << ctx->negotiation_failure << ", disconnect reason "
                                << ctx->disconnect_reason;
    switch (r) {
        case RDPC_ERR_SERVER_ENDED:
            // The server ended the session on purpose: no stream error; the session ends as
            // when the server closes the stream.
            stopAndCloseConnection();
            return true;
        case RDPC_ERR_REDIRECTED:
            refuseConnection(kRedirectedText);
            return true;
        case RDPC_ERR_NEGOTIATION_FAILED:
            refuseConnection(negotiationFailureText(ctx->negotiation_failure));
            return true;
        case RDPC_ERR_NO_ENCRYPTION:
            refuseConnection(kNoEncryptionText);
            return true;
        case RDPC_ERR_UNSUPPORTED_SECURITY:
            refuseConnection(kUnsupportedSecurityText);
            return true;
        case RDPC_ERR_UNUSABLE_SERVER_KEY:
            refuseConnection(kBadServerKeyText);
            return true;
        // Every other negative code is a stream error; non-negative results go on.
        default:
            if (r < 0) {
                streamError(kUnreadableText);
                return true;
            }
            break;
    }
    noteHandshakeProgress();
    // Checked once, as soon as the state has passed the connect response and is not INITIALISED,
    // when the server's security data has been read.
    if (!m_isKeyExchangeDone && ctx->state > RDPC_STATE_AWAIT_CONNECT_RESPONSE &&
        ctx->state != RDPC_STATE_INITIALISED) {
        m_isKeyExchangeDone = true;
        checkServerKey();
        // Checking the key may have stopped the consumer; then the handshake is not completed.
        if (state() == DataConsumerStateStopped)
            return true;
    }
    if (!wasActive && ctx->state == RDPC_STATE_ACTIVE)
        completeHandshake();
    if (m_audioPlayback)
        m_audioPlayback->update();
    // Only a core result of exactly 1 reports true.
    return r == 1;
}

void RDPConsumer::checkServerKey() {
    const _rdpc& ctx = *m_context;
    const std::span<const uint8_t, rdp_server_key::kModulusSize> modulus(
        ctx.serverRsaPublicKeyModulus);
    const QByteArray& pinned = m_host.serverInfo().oldPublicKey();
    // Compares the key pinned in the record with this modulus and exponent.
    const auto verdict = rdp_server_key::check(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pinned.constData()),
                                 static_cast<std::size_t>(pinned.size())),
        modulus, ctx.serverRsaPublicKey.pubExp);
    // The full pin is built for every verdict, though Same never uses it.
    const auto full = rdp_server_key::full_pin(modulus, ctx.serverRsaPublicKey.pubExp);
    const QByteArray key(reinterpret_cast<const char*>(full.data()), static_cast<int>(full.size()));
    switch (verdict) {
        case rdp_server_key::Verdict::Same:
            return;
        case rdp_server_key::Verdict::Pin:
        case rdp_server_key::Verdict::Upgrade:
            // A first key, or an old pin upgraded, is stored in the record without asking.
            m_host.pinServerKey(key);
            return;
        case rdp_server_key::Verdict::Changed:
            // The user is asked, with the new key, whether to accept the change.
            m_host.askAboutChangedServerKey(key);
            return;
    }
}

void RDPConsumer::completeHandshake() {
    // The two advances run only on the first activation; a reactivation skips them but still
    // checks the screen.
    if (!std::exchange(m_isHandShakeDone, true)) {
        m_host.advanceConnectionState();
        m_host.advanceConnectionState();
    }
    const std::optional<_rfbServerInitMsg> sim = serverInitFor(*m_context);
    if (!sim) {
        streamError(kUnsupportedDepthText);
        return;
    }
    // A reactivation keeping size and pixel format keeps the current frame buffer.
    if (const FrameBuffer* current = m_host.frameBuffer();
        current && sameScreen(current->sim(), *sim))
        return;  // a reactivation that keeps the screen as it is
    if (!m_host.completeHandshake("RDP", *sim))
        streamError(kNoScreenText);
}

void RDPConsumer::stopAndCloseConnection() {
    // Set before closing; consumeBytes tests this state after the key check.
    setState(DataConsumerStateStopped);
    m_host.closeConnection();
}

void RDPConsumer::refuseConnection(const std::string& text) {
    m_host.connectionErrorWithText(text);
    // Marks the close that follows as expected, so it raises no second alert.
    m_host.setWasExpectingDisconnection(true);
    stopAndCloseConnection();
}

std::string RDPConsumer::negotiationFailureText(uint32_t failureCode) {
    const std::string setLayerToRdp =
        " On that computer, set the security layer of Remote Desktop connections to RDP.";
    const std::string checkSettings =
        " Check the Remote Desktop security settings on that computer.";
    switch (failureCode) {
        case 1:  // SSL_REQUIRED_BY_SERVER
            return "The server requires TLS security, which this program does not support." +
                   setLayerToRdp;
        case 2:  // SSL_NOT_ALLOWED_BY_SERVER, although standard RDP security is what we ask for
            return "The server allows only standard RDP security, and yet it refused this "
                   "program's request for it." +
                   checkSettings;
        case 3:  // SSL_CERT_NOT_ON_SERVER
            return "The server requires TLS security but has no certificate for it, and this "
                   "program does not support TLS." +
                   setLayerToRdp;
        case 4:  // INCONSISTENT_FLAGS
            return "The server found this program's security request inconsistent with the "
                   "security in effect." +
                   checkSettings;
        case 5:  // HYBRID_REQUIRED_BY_SERVER
            return "The server requires Network Level Authentication (NLA), which this program "
                   "does not support. On that computer, turn off the requirement of Network Level "
                   "Authentication for Remote Desktop connections.";
        case 6:  // SSL_WITH_USER_AUTH_REQUIRED_BY_SERVER
            return "The server requires TLS security with a client certificate, which this "
                   "program does not support." +
                   setLayerToRdp;
        // Covers 0 and every code above 6, showing the number.
        default:
            return "The server refused the standard RDP security this program uses (code " +
                   std::to_string(failureCode) + ")." + checkSettings;
    }
}

// ---------------------------------------------------------------------------------------------
// Driver

int RDPConsumer::doNetworkSend(const uint8_t* bytes, int length) {
    // Zero or negative lengths send nothing; 1 is returned whatever the host does with the bytes.
    if (length > 0)
        m_host.sendData(std::span<const uint8_t>(bytes, static_cast<std::size_t>(length)));
    return 1;
}

void RDPConsumer::doGetRect(int x, int y, int w, int h, uint8_t** address, int* bytesPerRow,
                            int* bytesPerPixel) {
    *address = nullptr;
    FrameBuffer* frameBuffer = m_host.frameBuffer();
    // Refused rectangles leave address null: with width 800, x 790 and w 20 reach 810 and are
    // refused.
    if (!frameBuffer || x < 0 || y < 0 || w < 0 || h < 0 || x + w > frameBuffer->width() ||
        y + h > frameBuffer->height())
        return;
    const int bpp = frameBuffer->serverBytesPerPixel();
    const int row = bpp * frameBuffer->width();
    // Taken only when not already held, so several get_rects before one update_rect share a single
    // lock.
    if (!m_pixelLock.owns_lock())
        m_pixelLock = frameBuffer->lockPixels();
    *bytesPerPixel = bpp;
    *bytesPerRow = row;
    *address = frameBuffer->buffer().data() + static_cast<std::size_t>(y) * row +
               static_cast<std::size_t>(x) * bpp;
}

void RDPConsumer::doUpdateRect(int x, int y, int w, int h) {
    // The pixels are released before queuing, so the screen can read the finished rectangle.
    releasePixels();
    if (!m_host.connected())
        return;
    // Two pixels wider and taller, one further left and up unless already at the edge, and
    // kept inside the desktop.
    const int width = m_context->desktopWidth;
    const int height = m_context->desktopHeight;
    // For x 0, y 5, w 10, h 4 on a 100 by 100 desktop: left 0, top 4, right 12, bottom 10, so a 12
    // by 6 rectangle at 0,4.
    const int left = x > 0 ? x - 1 : 0;
    const int top = y > 0 ? y - 1 : 0;
    const int right = std::min(left + w + 2, width);
    const int bottom = std::min(top + h + 2, height);
    // A rectangle left empty after clipping queues nothing.
    if (right <= left || bottom <= top)
        return;
    _rfbRectangle rect;
    rect.x = static_cast<uint16_t>(left);
    rect.y = static_cast<uint16_t>(top);
    rect.w = static_cast<uint16_t>(right - left);
    rect.h = static_cast<uint16_t>(bottom - top);
    m_host.queueChangedRect(rect);
}

void RDPConsumer::doUpdateEnd() {
    releasePixels();
    m_host.finishedReceivingUpdate();
    // The first update is reported once; it also ends handshake progress reports.
    if (!std::exchange(m_gotFirstUpdate, true))
        m_host.gotFirstUpdate();
}

void RDPConsumer::doInitAudio(void* soundContext) {
    if (m_audioPlayback)
        return;  // the sound channel asks once
    m_soundContext = soundContext;
    // The player's pump runs on this (the connect) thread, every kUpdateInterval while it plays.
    m_audioPlayback = std::make_unique<AudioStreamPlayback>(
        [](std::chrono::milliseconds interval,
           std::function<void()> tick) -> std::shared_ptr<void> {
            return std::shared_ptr<platform::Timer>(
                platform::Timer::repeating(interval, std::move(tick)));
        });
    // Each count of played packets goes back to the core's sound channel, with the context it gave
    // at init.
    m_audioPlayback->observePlayedPackets(
        [this](unsigned played) { rdpc_sound_playback_done(m_soundContext, played); });
}

void RDPConsumer::doPlayAudio(const _rdpc_playback_packet& packet) {
    if (m_audioPlayback)
        m_audioPlayback->queueAudio(packet);
}

// Only the left volume is used; right is ignored.
void RDPConsumer::doSetAudioVolume(float left, float) {
    if (m_audioPlayback)
        m_audioPlayback->setVolume(left);
}

void RDPConsumer::doClipAvailable(void* clipContext) {
    // Hands the channel's own context back to ask for unicode text; the answer arrives through
    // doClipSetText.
    rdpclip_get_unicode_data(clipContext);
}

void RDPConsumer::doClipSetText(const uint16_t* units, int count) {
    // Unicode clipboard text comes with its terminating null, which is not part of the text, and
    // nothing after a null is.
    std::u16string_view text(reinterpret_cast<const char16_t*>(units),
                             static_cast<std::size_t>(std::max(count, 0)));
    // Units "hi\0" with count 3 give "hi"; with no null, find returns npos and substr keeps
    // everything.
    text = text.substr(0, text.find(u'\0'));
    if (!text.empty())
        m_host.copyText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void RDPConsumer::releasePixels() {
    if (m_pixelLock.owns_lock())
        m_pixelLock.unlock();
}

// ---------------------------------------------------------------------------------------------
// Input

bool RDPConsumer::isOnConnectThread() const {
    return platform::currentThread() == m_host.connectThread();
}

void RDPConsumer::sendKeyEvent(_rfbKeyEventMsg msg) {
    // The event is copied into the task and replayed on the connect thread, where it takes the
    // other branch; order is kept by that queue.
    if (!isOnConnectThread()) {
        m_host.performWithConsumer([msg](DataConsumer& c) { c.sendKeyEvent(msg); });
        return;
    }
    // One key can yield several RDP events: unicode ones carry a character code, the rest flags
    // and a code.
    const RdpKeyEvents out = m_keys.translate(keyOf(msg), msg.down != 0,
                                              m_host.serverInfo().rdpUnicodeKeyboardEnabled());
    for (int i = 0; i < out.count; ++i) {
        const RdpKeyEvent& e = out.events[static_cast<std::size_t>(i)];
        // Input before the connection is active, or after it failed, is refused by the core.
        if (e.unicode)
            rdpc_send_key_unicode(m_context.get(), e.code);
        else
            rdpc_send_key(m_context.get(), e.flags, e.code);
    }
}

void RDPConsumer::sendPointerEvent(_rfbPointerEventMsg msg) {
    if (!isOnConnectThread()) {
        m_host.performWithConsumer([msg](DataConsumer& c) { c.sendPointerEvent(msg); });
        return;
    }
    // The previous mask goes to the core with the new one so it can tell which buttons changed;
    // coordinates arrive big-endian.
    const uint8_t previous = std::exchange(m_lastMouseButtonMask, msg.buttonMask);
    rdpc_send_pointer_buttons(m_context.get(), previous, msg.buttonMask, fromBigEndian16(msg.x),
                              fromBigEndian16(msg.y));
}

}  // namespace pellam
