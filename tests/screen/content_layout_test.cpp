/*
 * Checks how ContentLayout places content in a viewport whose third value is taken off the height.
 * Content smaller than the viewport is centred whatever offset is asked for. Larger content has
 * its wanted offset clamped to the content's edges, or, with margins ignored, only held within
 * 10000. centreOn puts a point mid-view until an edge of the content stops it.
 */
#include <gtest/gtest.h>

#include "screen/picture/ContentLayout.h"

namespace pellam {
namespace {

TEST(ContentLayout, SmallContentIsCentred) {
    ContentLayout layout;
    layout.setViewport({480, 320, 20});
    layout.setContentSize({400, 200});
    EXPECT_DOUBLE_EQ(40, layout.horizontalInset());
    // With a content width of 400 in a width of 480, the horizontal inset is (480 - 400) / 2 = 40.
    EXPECT_DOUBLE_EQ(50, layout.verticalInset());  // (320 - 20 - 200) / 2
    // The corrected offset is the negated inset on both axes, because the content is smaller than
    // the viewport both ways.
    layout.setCorrectedOffset({1000, -1000}, ContentLayout::Margins::Normal);
    EXPECT_EQ((PointF{-40, -50}), layout.offset()) << "any wanted offset ends centred";
}

// Every case uses a 480 x 320 viewport that loses 40 in height, over 1024 x 768 content.
TEST(ContentLayout, OffsetCorrection) {
    const struct {
        const char* why;
        PointF wanted;
        ContentLayout::Margins margins;
        PointF expected;
    } kCases[] = {
        {"inside the content", {100, 100}, ContentLayout::Margins::Normal, {100, 100}},
        {"past the top left", {-30, -5}, ContentLayout::Margins::Normal, {0, 0}},
        {"past the bottom right: 1024-480, 768-(320-40)",
         {2000, 2000},
         ContentLayout::Margins::Normal,
         {544, 488}},
        {"margins ignored: kept far out",
         {-3000, 2000},
         ContentLayout::Margins::Ignored,
         {-3000, 2000}},
        {"margins ignored, beyond 10000",
         {-20000, 0},
         ContentLayout::Margins::Ignored,
         {-10000, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ContentLayout layout;
        layout.setViewport({480, 320, 40});
        layout.setContentSize({1024, 768});
        EXPECT_EQ(c.expected, layout.correctedOffset(c.wanted, c.margins));
    }
}

// Centring on (512, 384) in a 480 x 320 view gives the offset (512 - 240, 384 - 160) = (272, 224).
TEST(ContentLayout, CentreOnKeepsThePointInTheMiddleWhereItCan) {
    ContentLayout layout;
    layout.setViewport({480, 320, 0});
    layout.setContentSize({1024, 768});
    layout.centreOn({512, 384});
    EXPECT_EQ((PointF{272, 224}), layout.offset());
    EXPECT_EQ((PointF{512, 384}), layout.visibleCentre());
    // Centring on (10, 10) would need the offset (-230, -150), which is clamped to the top-left
    // corner.
    layout.centreOn({10, 10});
    EXPECT_EQ((PointF{0, 0}), layout.offset()) << "held at the edge";
}

}  // namespace
}  // namespace pellam
