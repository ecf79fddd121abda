// A whole session through the session controller and the RDP bridge against a real xrdp on
// 127.0.0.1 (tests/peers/xrdp.sh): from the record to xrdp's login screen in the frame buffer, at
// each colour depth with bulk compression on and off, and input that changes the picture.
#include <fstream>

#include "core/bytes/RfbTypes.h"
#include "session_test_rig.h"
#include "support/XrdpPeer.h"
#include "xrdp_login_screen.h"

namespace pellam {
namespace {

using test::pixelAt;
using test::Rgb;
using test::runUntil;
using test::SessionRig;
using test::XrdpPeer;

std::vector<uint8_t> snapshot(const FrameBuffer& fb) {
    auto lock = fb.lockPixels();
    return {fb.buffer().begin(), fb.buffer().end()};
}

// The bytes of a rectangle of the frame buffer.
std::vector<uint8_t> region(const FrameBuffer& fb, int x, int y, int w, int h) {
    auto lock = fb.lockPixels();
    std::vector<uint8_t> out;
    const std::size_t bpp = static_cast<std::size_t>(fb.clientBytesPerPixel());
    for (int row = y; row < y + h; ++row) {
        const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(row) * fb.bytesPerRow() +
                           static_cast<std::size_t>(x) * bpp;
        out.insert(out.end(), p, p + static_cast<std::size_t>(w) * bpp);
    }
    return out;
}

// Writes the frame buffer as a PPM picture, for looking at a failure.
void dump(const FrameBuffer& fb, const char* path) {
    std::ofstream out(path);
    out << "P6 " << fb.width() << " " << fb.height() << " 255\n";
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) {
            const Rgb c = pixelAt(fb, x, y);
            out << char(c.r) << char(c.g) << char(c.b);
        }
}

class SessionXrdp : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(SessionXrdp, ReachesTheLoginScreenAndInputChangesIt) {
    auto [bulk, quality] = GetParam();
    XrdpPeer xrdp(bulk);
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    SessionRig rig;
    auto record = SessionRig::record(xrdp.port(), quality);
    rig.controller->connectToServer(record);

    ASSERT_TRUE(runUntil([&] {
        return rig.screens.has("reveal") || !rig.screens.alerts().empty();
    })) << rig.screens.joined()
        << "xrdp log:\n"
        << xrdp.log();
    ASSERT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    EXPECT_TRUE(rig.controller->connected());
    const FrameBuffer* fb = rig.screens.frameBuffer();
    ASSERT_NE(nullptr, fb);
    EXPECT_EQ(quality == 0 ? 4 : 2, fb->clientBytesPerPixel());
    // The first key was pinned in full (modulus and exponent) and saved on the main thread.
    EXPECT_EQ(516, record->oldPublicKey().size());

    // The first update may be only part of the screen: wait for the whole login screen.
    ASSERT_TRUE(runUntil([&] { return test::showsLoginScreen(*fb); }, std::chrono::seconds(10)))
        << "corner " << std::hex << pixelAt(*fb, 5, 5).r << "," << pixelAt(*fb, 5, 5).g << ","
        << pixelAt(*fb, 5, 5).b << " centre " << pixelAt(*fb, 400, 300).r << ","
        << pixelAt(*fb, 400, 300).g << "," << pixelAt(*fb, 400, 300).b;

    // A click into the user-name field moves the focus (and the caret) there from the password
    // field; typing then goes into the user-name field.
    const auto nameField = [&] { return region(*fb, 340, 302, 200, 18); };
    runUntil([] { return false; }, std::chrono::milliseconds(300));  // let the drawing settle
    std::vector<uint8_t> before = snapshot(*fb);
    // The right end of the field: xrdp's logo picture reaches down over the field's left part.
    rig.controller->sendPointerInput(makePointerEvent(0, 538, 311));
    rig.controller->sendPointerInput(makePointerEvent(1, 538, 311));
    rig.controller->sendPointerInput(makePointerEvent(0, 538, 311));
    EXPECT_TRUE(runUntil([&] { return snapshot(*fb) != before; }, std::chrono::seconds(10)))
        << "clicking did not change the picture\n"
        << rig.screens.joined() << xrdp.log();

    runUntil([] { return false; }, std::chrono::milliseconds(300));
    const std::vector<uint8_t> nameBefore = nameField();
    for (uint32_t key : {uint32_t('x'), uint32_t('Y'), uint32_t('z')}) {
        rig.controller->sendKeyInput(makeKeyEvent(true, key));
        rig.controller->sendKeyInput(makeKeyEvent(false, key));
    }
    EXPECT_TRUE(runUntil([&] { return nameField() != nameBefore; }, std::chrono::seconds(10)))
        << "typing did not change the user-name field";
    if (getenv("PELLAM_SESSION_DUMP"))
        dump(*fb, getenv("PELLAM_SESSION_DUMP"));

    // The user closes the session: no alert, and the connect thread ends.
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    EXPECT_TRUE(rig.settings.shown.empty());
}

// Quality 0 asks for 8 bits (palette), 1 for 15 bits; bulk compression on and off.
INSTANTIATE_TEST_SUITE_P(BulkAndDepth, SessionXrdp,
                         ::testing::Values(std::make_tuple(true, 0), std::make_tuple(false, 0),
                                           std::make_tuple(true, 1), std::make_tuple(false, 1)));

TEST(SessionXrdpKey, ASecondSessionWithTheSameKeyGoesStraightThroughAndAChangedOneAsks) {
    XrdpPeer xrdp(true);
    ASSERT_GT(xrdp.port(), 0);
    SessionRig rig;
    auto record = SessionRig::record(xrdp.port());
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("reveal"); })) << rig.screens.joined();
    const QByteArray pinned = record->oldPublicKey();
    ASSERT_EQ(516, pinned.size());
    rig.controller->hideScreenView();

    // A modulus-only pin of the same key (an older record) matches and is saved in full again.
    record->setOldPublicKey(pinned.left(512));
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return rig.screens.lines().back() == "reveal"; }))
        << rig.screens.joined();
    EXPECT_EQ(pinned, record->oldPublicKey());
    EXPECT_FALSE(rig.screens.has("keyChanged"));
    rig.controller->hideScreenView();

    // Another key: the session pauses and asks; accepting pins the new key and goes on.
    QByteArray other = pinned;
    other[0] = static_cast<char>(other[0] ^ 0x55);
    record->setOldPublicKey(other);
    const auto earlier = rig.screens.lines();
    const auto revealsBefore = std::count(earlier.begin(), earlier.end(), std::string("reveal"));
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("keyChanged"); })) << rig.screens.joined();
    EXPECT_EQ(pinned, record->newPublicKey());
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    auto lines = rig.screens.lines();
    EXPECT_EQ(revealsBefore, std::count(lines.begin(), lines.end(), std::string("reveal")))
        << "the paused session must not go on before the answer";
    rig.controller->acceptChangedCertificate();
    EXPECT_EQ(pinned, record->oldPublicKey());
    EXPECT_TRUE(runUntil([&] {
        auto l = rig.screens.lines();
        return std::count(l.begin(), l.end(), std::string("reveal")) > revealsBefore;
    })) << rig.screens.joined();
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
