// The order-update parser: primary orders it reads (OPAQUERECT drawn, PATBLT with a plain brush
// accepted), secondary orders skipped, everything else refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rdp/DrawingOrders.h"
#include "rdp/RDPContext.h"

namespace {

struct DrawLog {
    std::vector<std::string> rects;
    static void drawRect(void* ctx, int x, int y, int w, int h, uint32_t colour) {
        char text[64];
        std::snprintf(text, sizeof text, "%d,%d %dx%d %06X", x, y, w, h, colour);
        static_cast<DrawLog*>(ctx)->rects.push_back(text);
    }
};

const _rdpc_io_driver kDriver = {nullptr, nullptr, nullptr, nullptr, nullptr, DrawLog::drawRect};

class OrderUpdate : public testing::Test {
protected:
    OrderUpdate() : m_ctx(std::make_unique<_rdpc>()) {
        m_ctx->piodrv = &kDriver;
        m_ctx->piodrv_ctx = &m_log;
    }
    // The update after its updateType: pad, numberOrders, pad, then the orders.
    int process(int numberOrders, std::vector<uint8_t> orders) {
        m_bytes = {0, 0, uint8_t(numberOrders), uint8_t(numberOrders >> 8), 0, 0};
        m_bytes.insert(m_bytes.end(), orders.begin(), orders.end());
        sb_init_read(&m_ctx->recv, m_bytes.data(), int32_t(m_bytes.size()));
        return rdpc_bio_process_order_update(m_ctx.get());
    }

    DrawLog m_log;
    std::unique_ptr<_rdpc> m_ctx;
    std::vector<uint8_t> m_bytes;
};

TEST_F(OrderUpdate, NoOrdersReadsNothingMore) {
    EXPECT_EQ(1, process(0, {}));
    EXPECT_EQ(6, m_ctx->recv.curr);
}

TEST_F(OrderUpdate, OpaqueRectReachesTheDriverOnceEach) {
    EXPECT_EQ(1, process(2, {
                             // type change to OPAQUERECT, all 7 fields: x 10, y 20, w 30, h 40, r, g, b
                             0x09, 10, 0x7F, 10, 0, 20, 0, 30, 0, 40, 0, 0x11, 0x22, 0x33,
                             // same type, delta coordinates: x + 5, y - 2; new blue only
                             0x11, 0x43, 5, 0xFE, 0x44,
                         }));
    EXPECT_EQ((std::vector<std::string>{"10,20 30x40 112233", "15,18 30x40 112244"}), m_log.rects);
}

TEST_F(OrderUpdate, BoundsAreReadAndSkippedOver) {
    // bounds: left absolute 1, top delta +2, right absolute 100, bottom delta -1
    EXPECT_EQ(1, process(1, {0x0D, 10, 0x01, 0xA5, 1, 0, 2, 100, 0, 0xFF, 7, 0}));
    EXPECT_EQ((std::vector<std::string>{"7,0 0x0 000000"}), m_log.rects);
}

TEST_F(OrderUpdate, PatBltWithAPlainBrushIsAcceptedUndrawn) {
    // Default type is PATBLT; fields 0-4 and brush style (9) 0, hatch (10) 0.
    EXPECT_EQ(1, process(1, {0x01, 0x1F, 0x06, 1, 0, 2, 0, 3, 0, 4, 0, 0xF0, 0, 0}));
    EXPECT_TRUE(m_log.rects.empty());
}

TEST_F(OrderUpdate, SecondaryOrdersAreSkipped) {
    // orderLength 5: 5 + 7 bytes follow the 6-byte header; then an alternate secondary byte.
    std::vector<uint8_t> orders = {0x03, 5, 0, 0, 0, 2};
    orders.insert(orders.end(), 12, 0xAB);
    orders.push_back(0x02);
    EXPECT_EQ(1, process(2, orders));
    EXPECT_EQ(int32_t(m_bytes.size()), m_ctx->recv.curr);
}

TEST_F(OrderUpdate, OrdersThatFail) {
    const struct {
        const char* why;
        std::vector<uint8_t> orders;
    } kCases[] = {
        {"secondary order with orderLength 4", {0x03, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"secondary order shorter than its length", {0x03, 5, 0, 0, 0, 2, 0, 0, 0}},
        {"DSTBLT", {0x09, 0, 0}},
        {"an order type the parser does not know", {0x09, 2, 0}},
        {"order type 32 or above", {0x09, 32}},
        {"control flags without the standard bit", {0x00}},
        {"PATBLT with a hatched brush", {0x01, 0x00, 0x06, 2, 1}},
        {"OPAQUERECT cut short", {0x09, 10, 0x7F, 10, 0}},
        {"fewer orders than announced", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(-1, process(1, c.orders));
    }
    EXPECT_TRUE(m_log.rects.empty());
}

} // namespace
