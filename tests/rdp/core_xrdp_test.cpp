// The RDP core against a real xrdp on 127.0.0.1 (tests/peers/xrdp.sh): the whole connection
// sequence with standard RDP security, licensing and finalization, up to xrdp's login screen
// painted with bitmap updates. A blocking socket and a recording driver stand in for the bridge.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "rdp/RDPCore.h"
#include "rdpc_test_driver.h"
#include "support/TestSupport.h"
#include "support/XrdpPeer.h"

namespace {

using pellam::test::RdpcTestDriver;
using pellam::test::XrdpPeer;

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval bound{10, 0};  // a silent server fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readExactly(int fd, uint8_t* out, int n) {
    int done = 0;
    while (done < n) {
        ssize_t r = read(fd, out + done, static_cast<size_t>(n - done));
        if (r <= 0)
            return false;
        done += static_cast<int>(r);
    }
    return true;
}

struct Session {
    RdpcTestDriver driver;
    pellam::test::RdpcContext ctx;
    int fd = -1;

    ~Session() {
        if (ctx)
            rdpc_close(ctx.get());
        if (fd >= 0)
            close(fd);
    }

    int expected = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);

    int start() { return rdpc_consume_bytes(ctx.get(), nullptr, 0, &expected); }

    // Feeds the core the way the bridge's framing loop does, until `done` holds or the core fails.
    template <typename Done>
    int run(Done done, int max_packets = 2000) {
        int r = 1;
        int have = 0;
        for (int i = 0; r >= 0 && !done() && i < max_packets; ++i) {
            if (!readExactly(fd, buffer.data() + have, expected - have))
                return -100;
            have = expected;
            r = rdpc_consume_bytes(ctx.get(), buffer.data(), have, &expected);
            if (r == 1)
                have = 0;
        }
        return r;
    }
};

class CoreXrdp : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(CoreXrdp, ConnectsThroughLicensingToTheLoginScreen) {
    auto [bulk, depth] = GetParam();
    XrdpPeer xrdp(bulk);
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    Session s;
    s.fd = connectLoopback(xrdp.port());
    ASSERT_GE(s.fd, 0);
    s.driver.socket = s.fd;
    s.ctx = pellam::test::makeContext(&s.driver);
    s.ctx->desktopWidth = 800;
    s.ctx->desktopHeight = 600;
    s.ctx->requested_color_depth = depth;
    pellam::test::setUtf16(s.ctx->client_name, "pellam-test");
    pellam::test::setUtf16(s.ctx->username, "rdptest");
    pellam::test::setUtf16(s.ctx->password, "not-a-real-password");
    s.ctx->try_autologon = 0;  // autologon would make xrdp go to a session manager we do not run

    ASSERT_EQ(1, s.start());
    int r = s.run([&] {
        if (s.ctx->state == RDPC_STATE_ACTIVE && s.driver.frame.empty())
            s.driver.resize(
                800, 600, s.ctx->final_color_depth == 15 || s.ctx->final_color_depth == 16 ? 2 : 4);
        return s.driver.updates_ended > 0 && s.driver.rects > 0;
    });
    ASSERT_EQ(1, r) << "core state " << s.ctx->state << "; xrdp log:\n" << xrdp.log();
    EXPECT_EQ(RDPC_STATE_ACTIVE, s.ctx->state);
    EXPECT_EQ(depth, s.ctx->final_color_depth);
    EXPECT_EQ(2u, s.ctx->encryptionMethod & 0x02) << "128-bit RC4 at crypt_level high";
    EXPECT_EQ(RDPC_LICENSE_DONE, s.ctx->license_state);
    // The password left the context with the Client Info.
    EXPECT_TRUE(std::all_of(std::begin(s.ctx->password), std::end(s.ctx->password),
                            [](uint8_t b) { return b == 0; }));
    // The login screen is not blank.
    EXPECT_TRUE(std::any_of(s.driver.frame.begin(), s.driver.frame.end(),
                            [](uint8_t b) { return b != 0; }));

    // Input is accepted once active: a move and a click reach xrdp without breaking the session.
    EXPECT_EQ(1, rdpc_send_pointer_buttons(s.ctx.get(), 0, 1, 400, 300));
    EXPECT_EQ(1, rdpc_send_pointer_buttons(s.ctx.get(), 1, 0, 400, 300));
    EXPECT_EQ(1, rdpc_send_key(s.ctx.get(), 0x4000, 0x1E));
    EXPECT_EQ(1, rdpc_send_key(s.ctx.get(), 0x8000, 0x1E));
    int updates = s.driver.updates_ended;
    r = s.run([&] { return s.driver.updates_ended > updates; }, 200);
    EXPECT_EQ(1, r) << "xrdp answers input with more screen updates";
}

INSTANTIATE_TEST_SUITE_P(BulkAndDepth, CoreXrdp,
                         ::testing::Values(std::make_tuple(true, 15), std::make_tuple(false, 15),
                                           std::make_tuple(true, 8)));

}  // namespace
