/*
 * Checks how ZoomModel derives its fit factors from the viewport and frame buffer, clamps
 * requested zooms, and snaps to dead zones during a pinch. Every case builds a fresh model, sets
 * its viewport and frame-buffer size, then sets a start zoom. Each zoomTo call here follows a
 * beginPinch on the same model. Each step's zoom and animated flag are checked against a worked
 * expectation. The last test saves the state and resizes the viewport, then checks which zoom the
 * model restores.
 */
#include <gtest/gtest.h>

#include "screen/picture/ZoomModel.h"

namespace pellam {
namespace {

// A 1024 x 768 desktop in a 480 x 320 view: fit-width 0.46875, fit-height 0.41667.
ZoomModel phoneModel() {
    ZoomModel model;
    model.setViewport({480, 320, 0});
    model.setFrameBufferSize({1024, 768});
    return model;
}

TEST(ZoomModel, FitFactors) {
    ZoomModel model = phoneModel();
    EXPECT_DOUBLE_EQ(480.0 / 1024, model.fitWidth());
    EXPECT_DOUBLE_EQ(320.0 / 768, model.fitHeight());
    // fitAll is the smaller factor here: 0.41667 is below 0.46875. fitBest picks fit-width.
    EXPECT_DOUBLE_EQ(model.fitHeight(), model.fitAll());
    EXPECT_DOUBLE_EQ(model.fitWidth(), model.fitBest());

    // The expected 160/768 shows the third viewport value is taken off the height: 320 - 160 =
    // 160.
    model.setViewport({480, 320, 160});  // the keyboard takes half the height
    EXPECT_DOUBLE_EQ(160.0 / 768, model.fitHeight());
}

// A 100 x 80 frame buffer gives fit-width 4.8 and fit-height 4.0, so fit-all is 4.0. That is above
// the 2.0 cap, and fit-all wins, so every request yields 4.0.
TEST(ZoomModel, RangeIsFitAllToTwo) {
    const struct {
        const char* why;
        SizeF frameBuffer;
        double wanted;
        double expected;
    } kCases[] = {
        {"above the maximum", {1024, 768}, 3.0, 2.0},
        {"below fit-all", {1024, 768}, 0.1, 320.0 / 768},
        {"a tiny screen: fit-all above 2.0 wins", {100, 80}, 3.0, 4.0},
        {"a tiny screen: every request gives fit-all", {100, 80}, 1.0, 4.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ZoomModel model;
        model.setViewport({480, 320, 0});
        model.setFrameBufferSize(c.frameBuffer);
        model.setZoom(1.5);
        model.beginPinch();
        EXPECT_DOUBLE_EQ(c.expected, model.zoomTo(c.wanted).zoom);
    }
}

// animated is true on the moves where the shown zoom jumps away from the finger, into a snap or
// out of it. It is false while the zoom follows the finger or stays held in a zone.
TEST(ZoomModel, DeadZonesDuringOnePinch) {
    struct Move {
        double wanted;
        double zoom;
        bool animated;
    };
    const struct {
        const char* why;
        double start;
        std::vector<Move> moves;
    } kCases[] = {
        {"from 1.3 down: snaps to 1.0 with an animation, stays, then lets go at 0.75",
         1.3,
         {{1.15, 1.0, true}, {0.9, 1.0, false}, {0.75, 0.75, true}, {0.7, 0.7, false}}},
        {"starting exactly at 1.0: no snap until every zone has been left once",
         1.0,
         {{1.1, 1.1, false}, {1.19, 1.19, false}, {1.5, 1.5, false}, {1.1, 1.0, true}}},
        {"near the best fit (0.46875) snaps to it", 0.8, {{0.55, 0.46875, true}, {0.6, 0.6, true}}},
        {"fit-width exactly is never snapped", 1.3, {{0.46875, 0.46875, false}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ZoomModel model = phoneModel();
        model.setZoom(c.start);
        model.beginPinch();
        for (const Move& m : c.moves) {
            SCOPED_TRACE(m.wanted);
            const ZoomModel::Step step = model.zoomTo(m.wanted);
            EXPECT_DOUBLE_EQ(m.zoom, step.zoom);
            EXPECT_EQ(m.animated, step.animated);
        }
    }
}

// With niceZooming, 1.1 passes through although 1.15 would snap from 1.3. While rotating, the snap
// to 1.0 still happens but without animation.
TEST(ZoomModel, NiceZoomAndRotationAreNotSnapped) {
    ZoomModel model = phoneModel();
    model.setZoom(1.3);
    model.beginPinch();
    EXPECT_DOUBLE_EQ(1.1, model.zoomTo(1.1, /*niceZooming=*/true).zoom);
    const ZoomModel::Step rotating = model.zoomTo(1.15, false, /*rotating=*/true);
    EXPECT_DOUBLE_EQ(1.0, rotating.zoom);
    EXPECT_FALSE(rotating.animated);
}

TEST(ZoomModel, NiceZoomTarget) {
    ZoomModel model = phoneModel();
    model.setZoom(1.0);
    // From 1.0 the target is the best fit, 0.46875. From 0.9 it is 1.0.
    EXPECT_DOUBLE_EQ(model.fitBest(), model.niceZoomTarget());
    model.setZoom(0.9);
    EXPECT_DOUBLE_EQ(1.0, model.niceZoomTarget());
}

// The new 640 x 480 viewport gives 640/1024 = 0.625 and 480/768 = 0.625. So both fitted cases land
// on 0.625, while 1.3 stays.
TEST(ZoomModel, FittingZoomFitsTheNewArea) {
    const struct {
        const char* why;
        double zoomBefore;  // 0: fit-all, -1: fit-best (fit-width here)
        double expectedAfter;
    } kCases[] = {
        {"fit-all fits all again", 0, 480.0 / 768},
        {"fit-width gives the new best fit", -1, 640.0 / 1024},
        {"a free zoom is kept", 1.3, 1.3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ZoomModel model = phoneModel();
        model.setZoom(c.zoomBefore == 0  ? model.fitAll()
                      : c.zoomBefore < 0 ? model.fitBest()
                                         : c.zoomBefore);
        // The state is saved after a layout and before the viewport changes, so restoredZoom can
        // tell a fitted zoom from a free one.
        model.markLaidOut();
        model.saveState();
        model.setViewport({640, 480, 0});  // the toolbar and status bar went away
        EXPECT_DOUBLE_EQ(c.expectedAfter, model.restoredZoom());
        // A free zoom passes whatever needsLayout says. The fitted zooms must ask for a layout.
        EXPECT_TRUE(model.needsLayout() || c.zoomBefore > 0) << "the next layout always runs";
    }
}

}  // namespace
}  // namespace pellam
