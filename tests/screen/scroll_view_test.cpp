#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "core/bytes/FrameBuffer.h"
#include "screen/session/ScrollView.h"

namespace pellam {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_scroll_view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

_rfbServerInitMsg simOf(int width, int height, int bitsPerPixel) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = static_cast<uint16_t>(width);
    sim.framebufferHeight = static_cast<uint16_t>(height);
    sim.format.bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    sim.format.depth = static_cast<uint8_t>(bitsPerPixel);
    sim.format.trueColour = bitsPerPixel == 16;
    return sim;
}

// Red rises to the right, green downwards, blue marks 64-pixel squares; the unused byte stays 0
// as the decoders leave it.
QRgb patternAt(int x, int y) {
    const int blue = ((x / 64 + y / 64) % 2) ? 200 : 40;
    return qRgb(x * 255 / 1023, y * 255 / 767, blue);
}

void fillPattern(FrameBuffer& fb) {
    const auto lock = fb.lockPixels();
    auto bytes = fb.buffer();
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) {
            const QRgb c = patternAt(x, y);
            uint8_t* p = &bytes[(static_cast<std::size_t>(y) * fb.width() + x) * 4];
            p[0] = static_cast<uint8_t>(qBlue(c));
            p[1] = static_cast<uint8_t>(qGreen(c));
            p[2] = static_cast<uint8_t>(qRed(c));
            p[3] = 0;
        }
}

void fillRect(FrameBuffer& fb, QRect r, QRgb c) {
    const auto lock = fb.lockPixels();
    auto bytes = fb.buffer();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            uint8_t* p = &bytes[(static_cast<std::size_t>(y) * fb.width() + x) * 4];
            p[0] = static_cast<uint8_t>(qBlue(c));
            p[1] = static_cast<uint8_t>(qGreen(c));
            p[2] = static_cast<uint8_t>(qRed(c));
            p[3] = 0;
        }
}

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

struct Screen {
    explicit Screen(QSize size) : Screen(size, simOf(1024, 768, 32)) {}
    Screen(QSize size, const _rfbServerInitMsg& sim, const SessionFacts& facts = {})
        : fb("test", sim), view(fb, facts, nullptr) {
        view.resize(size);
        view.show();
        view.viewWillAppear();
    }
    QImage shot() {
        QCoreApplication::processEvents();
        return view.grab().toImage();
    }

    QApplication& application = app();
    FrameBuffer fb;
    ScrollView view;
};

TEST(ScrollView, ShowsTheFrameBufferWholeAtFit) {
    Screen s(QSize(1024, 768));
    fillPattern(s.fb);
    s.view.update();
    EXPECT_DOUBLE_EQ(1.0, s.view.zoomFactor());
    const QImage shot = s.shot();
    // Pixels away from the cursor in the middle.
    for (QPoint p : {QPoint(0, 0), QPoint(1023, 767), QPoint(100, 700), QPoint(900, 30)}) {
        SCOPED_TRACE(p.x() * 10000 + p.y());
        const QRgb c = shot.pixel(s.view.toView(QPointF(p)).toPoint());
        EXPECT_TRUE(near(patternAt(p.x(), p.y()), c)) << std::hex << c;
        EXPECT_EQ(255, qAlpha(c)) << "the unused byte does not make the picture transparent";
    }
}

TEST(ScrollView, QueuedRectanglesFromAnotherThreadAreDrawn) {
    Screen s(QSize(1024, 768));
    fillPattern(s.fb);
    s.shot();
    std::thread writer([&] {
        fillRect(s.fb, QRect(200, 100, 50, 40), qRgb(0, 255, 0));
        s.view.updateScreenViewsWithRect({200, 100, 50, 40});
    });
    writer.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 2000));
    const QImage shot = s.shot();
    EXPECT_TRUE(near(qRgb(0, 255, 0), shot.pixel(s.view.toView(QPointF(220, 120)).toPoint())));
    EXPECT_TRUE(near(patternAt(260, 120), shot.pixel(s.view.toView(QPointF(260, 120)).toPoint())));
}

TEST(ScrollView, WriterAndPainterShareThePixels) {
    // The connect thread writes and queues while the main thread paints; under ThreadSanitizer
    // this shows that pixels are handed over under the frame buffer's lock only.
    Screen s(QSize(1024, 768));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            const QRect r((i * 37) % 960, (i * 53) % 700, 64, 64);
            fillRect(s.fb, r, qRgb(i % 256, 0, 255 - i % 256));
            s.view.updateScreenViewsWithRect(
                {static_cast<float>(r.x()), static_cast<float>(r.y()), 64, 64});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    while (!done) {
        s.view.repaint();
        QCoreApplication::processEvents();
    }
    writer.join();
    fillRect(s.fb, QRect(0, 0, 10, 10), qRgb(255, 255, 255));
    s.view.updateScreenViewsWithRect({0, 0, 10, 10});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 2000));
    EXPECT_TRUE(near(qRgb(255, 255, 255), s.shot().pixel(s.view.toView(QPointF(5, 5)).toPoint())));
}

TEST(ScrollView, RectanglesWaitForThePinchToEnd) {
    Screen s(QSize(480, 320));
    s.view.setPinching(true);
    s.view.updateScreenViewsWithRect({0, 0, 10, 10});
    QTest::qWait(300);
    EXPECT_EQ(1, s.view.pendingUpdates()) << "held while pinching";
    s.view.setPinching(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 500));
}

TEST(ScrollView, QuittingStopsDrains) {
    Screen s(QSize(480, 320));
    s.view.setQuitting(true);
    s.view.updateScreenViewsWithRect({0, 0, 10, 10});
    QTest::qWait(250);
    EXPECT_EQ(1, s.view.pendingUpdates());
}

TEST(ScrollView, ZoomBetweenFitAndTwo) {
    Screen s(QSize(480, 320));
    EXPECT_DOUBLE_EQ(480.0 / 1024, s.view.zoomFactor()) << "fit-best to start";
    s.view.beginPinch();
    s.view.doZoom(3.0);
    EXPECT_TRUE(s.view.isZooming());
    s.view.doZoomFinal();
    EXPECT_FALSE(s.view.isZooming());
    EXPECT_DOUBLE_EQ(2.0, s.view.zoomFactor());
    EXPECT_EQ((SizeF{2048, 1536}), s.view.contentLayout().contentSize());

    s.view.beginPinch();
    s.view.doZoom(0.1);
    s.view.doZoomFinal();
    EXPECT_DOUBLE_EQ(320.0 / 768, s.view.zoomFactor()) << "fit-all";
    EXPECT_GT(s.view.contentLayout().horizontalInset(), 0) << "narrower than the view: centred";
}

TEST(ScrollView, FittingZoomFollowsAResize) {
    Screen s(QSize(480, 320));
    s.view.resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(640.0 / 1024, s.view.zoomFactor());
}

TEST(ScrollView, CtrlWheelZoomsAndTheWheelPans) {
    Screen s(QSize(480, 320));
    fillPattern(s.fb);
    const QPointF at(240, 160);
    for (int i = 0; i < 10; ++i) {
        QWheelEvent wheel(at, s.view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&s.view, &wheel);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.view.isZooming(); }, 1000));
    EXPECT_DOUBLE_EQ(1.46875, s.view.zoomFactor()) << "ten notches of 0.1 from fit-best";

    const PointF before = s.view.contentLayout().offset();
    QWheelEvent wheel(at, s.view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&s.view, &wheel);
    EXPECT_DOUBLE_EQ(before.y + 40, s.view.contentLayout().offset().y);
}

// A remote screen's fine print: one-pixel black lines on white, seven pixels apart so that they
// fall at every phase of the shown pixels, and text drawn without smoothing, so its strokes are one
// pixel wide. Both lie where a 480 x 360 view shows them at 0.75, 1.0 and 1.5.
constexpr int kLinesTop = 130;
constexpr int kLinesBottom = 230;
constexpr QRect kTextBox(172, 264, 288, 64);  // x and width multiples of 4: 0.75 maps it exactly

QImage finePrint() {
    QImage print(640, 480, QImage::Format_RGB32);
    print.fill(Qt::white);
    QPainter painter(&print);
    for (int x = 170; x < 470; x += 7)
        painter.fillRect(x, kLinesTop, 1, kLinesBottom - kLinesTop, Qt::black);
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(kTextBox, Qt::AlignCenter, QStringLiteral("username OK\nPassword: mmm iii"));
    return print;
}

void show(FrameBuffer& fb, const QImage& picture) {
    const auto lock = fb.lockPixels();
    auto bytes = fb.buffer();
    for (int y = 0; y < fb.height(); ++y)
        std::memcpy(&bytes[static_cast<std::size_t>(y) * fb.bytesPerRow()],
                    picture.constScanLine(y), fb.bytesPerRow());
}

// Scaled, the picture is filtered: a line between two shown pixels greys them both instead of
// vanishing or snapping whole to one of them, and text keeps every stroke; at 1:1 every pixel is
// exactly the remote one. A part redrawn later meets the rest without a seam.
TEST(ScrollView, ScaledPictureIsFilteredNotSampled) {
    SessionFacts noCursor;
    noCursor.controlsEnabled = false;  // no local cursor over the picture
    app();
    const QImage print = finePrint();
    for (double zoom : {0.75, 1.5, 1.0}) {
        SCOPED_TRACE(zoom);
        Screen s(QSize(480, 360), simOf(640, 480, 32), noCursor);
        show(s.fb, print);
        s.view.beginPinch();
        s.view.doZoom(zoom);
        s.view.doZoomFinal();
        ASSERT_DOUBLE_EQ(zoom, s.view.zoomFactor());
        s.view.update();
        const QImage shot = s.shot().convertToFormat(QImage::Format_RGB32);
        const auto grey = [&](int x, int y) { return qGray(shot.pixel(x, y)); };

        // Each line: the darkest of the shown pixels it covers, half way down the lines.
        const int row = s.view.toView(QPointF(0, (kLinesTop + kLinesBottom) / 2)).toPoint().y();
        int lost = 0;
        int between = 0;
        for (int x = 170; x < 470; x += 7) {
            const int from = static_cast<int>(std::floor(s.view.toView(QPointF(x, 0)).x()));
            const int to = static_cast<int>(std::ceil(s.view.toView(QPointF(x + 1, 0)).x()));
            int darkest = 255;
            for (int v = from; v < to; ++v) {
                darkest = std::min(darkest, grey(v, row));
                between += grey(v, row) > 40 && grey(v, row) < 215;
            }
            lost += darkest > 170;
        }
        EXPECT_EQ(0, lost) << "lines that vanished";
        if (zoom == 1.0) {
            EXPECT_EQ(0, between) << "no grey at 1:1";
            const QRect seen(s.view.toView(QPointF(0, 0)).toPoint(), print.size());
            int differ = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    differ += shot.pixel(x, y) != print.pixel(x - seen.x(), y - seen.y());
            EXPECT_EQ(0, differ) << "pixels that are not exactly the remote ones";
        } else {
            EXPECT_GT(between, 10) << "lines between shown pixels are grey";
        }

        // Text: every frame-buffer column with ink still has ink where it is shown.
        int strokesLost = 0;
        for (int x = kTextBox.left(); x <= kTextBox.right(); ++x) {
            bool ink = false;
            for (int y = kTextBox.top(); y <= kTextBox.bottom(); ++y)
                ink = ink || qGray(print.pixel(x, y)) < 128;
            if (!ink)
                continue;
            const QRect shown = QRectF(s.view.toView(QPointF(x, kTextBox.top())),
                                       s.view.toView(QPointF(x + 1, kTextBox.bottom() + 1)))
                                    .toAlignedRect();
            int darkest = 255;
            for (int y = shown.top(); y <= shown.bottom(); ++y)
                for (int v = shown.left(); v <= shown.right(); ++v)
                    darkest = std::min(darkest, grey(v, y));
            strokesLost += darkest > 230;
        }
        EXPECT_EQ(0, strokesLost) << "text columns whose strokes vanished";
        if (zoom == 0.75) {
            // Qt's own area-averaging scaler, over a box that 0.75 maps onto whole shown pixels,
            // is the oracle: the same picture within rounding.
            const QImage expected = print.copy(kTextBox).scaled(
                kTextBox.size() * 0.75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QPoint at = s.view.toView(QPointF(kTextBox.topLeft())).toPoint();
            int worst = 0;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    worst = std::max(worst, std::abs(qGray(expected.pixel(x, y)) -
                                                     grey(at.x() + x, at.y() + y)));
            EXPECT_LE(worst, 3) << "largest difference from an area-averaged reference";
        }

        // A part redrawn on its own, through the lines and the text, matches the whole.
        s.view.updateScreenViewsWithRect({201, 131, 137, 181});
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 5000));
        EXPECT_EQ(shot, s.shot().convertToFormat(QImage::Format_RGB32)) << "a seam";

        // So do parts redrawn together, side by side as a server sends them, and one apart.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 6; ++col)
                s.view.updateScreenViewsWithRect({150.0f + 37 * col, 100.0f + 29 * row, 37, 29});
        s.view.updateScreenViewsWithRect({20, 20, 5, 7});
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 5000));
        EXPECT_EQ(shot, s.shot().convertToFormat(QImage::Format_RGB32)) << "a seam between parts";
    }
}

// What the view paints on a device with ratio device pixels a point, in device pixels.
QImage shotAt(ScrollView& view, double ratio) {
    QCoreApplication::processEvents();
    QImage shot((QSizeF(view.size()) * ratio).toSize(), QImage::Format_RGB32);
    shot.setDevicePixelRatio(ratio);
    view.render(&shot);
    shot.setDevicePixelRatio(1);
    return shot;
}

// The print as a device shows it at scale device pixels a frame-buffer pixel, made in one pass
// by Qt: area averages below 1, the pixels themselves at 1, above 1 interpolated between the four
// nearest, or the nearest one alone.
QImage printAt(const QImage& print, double scale, bool nearest) {
    if (scale == 1)
        return print;
    const QSize size = (QSizeF(print.size()) * scale).toSize();
    if (scale < 1)
        return print.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage shown(size, QImage::Format_RGB32);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !nearest);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(print.size()) * scale), print);
    return shown;
}

// The picture is made for the device's pixels. On a phone (two device pixels a point) text and
// one-pixel lines shown at 0.75 and 0.87 are as fine as the device shows them: neither a picture
// of the view's points with each pixel doubled (most aligned 2 x 2 squares of one colour) nor
// sampled from the frame buffer. Where a device pixel is a remote pixel (0.5) they are the remote
// pixels exactly, below that area averages of them, and at a zoom of 1 each remote pixel is a
// square of device pixels. Above 1:1 the view shows what Qt's own interpolation draws.
TEST(ScrollView, PictureIsMadeForTheDevicesPixels) {
    SessionFacts noCursor;
    noCursor.controlsEnabled = false;
    app();
    const QImage print = finePrint();
    const struct {
        double zoom;
        double ratio;
        QSize view;
        int tolerance;  // grey levels from the print made for the device's pixels
    } kCases[] = {
        {0.75, 2, {480, 360}, 3}, {0.87, 2, {480, 360}, 3}, {0.5, 2, {320, 240}, 0},
        {0.4, 2, {256, 192}, 3},  {1.0, 2, {480, 360}, 0},  {1.5, 1, {480, 360}, 2},
        {2.0, 1, {480, 360}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " at " + std::to_string(c.ratio));
        Screen s(c.view, simOf(640, 480, 32), noCursor);
        show(s.fb, print);
        if (s.view.zoomFactor() != c.zoom) {
            s.view.beginPinch();
            s.view.doZoom(c.zoom);
            s.view.doZoomFinal();
        }
        ASSERT_DOUBLE_EQ(c.zoom, s.view.zoomFactor());
        const double scale = c.zoom * c.ratio;
        const QImage shot = shotAt(s.view, c.ratio);
        const QImage expected = printAt(print, scale, c.zoom == 1);
        // The device pixel of the view that shows the frame buffer's origin.
        const QPoint origin = (s.view.toView(QPointF(0, 0)) * c.ratio).toPoint();
        const QRect fine(QPoint(170, kLinesTop), QPoint(kTextBox.right(), kTextBox.bottom()));
        const QRect shown = QRectF(QPointF(fine.topLeft()) * scale, QSizeF(fine.size()) * scale)
                                .toAlignedRect()
                                .adjusted(2, 2, -2, -2) &
                            QRect(-origin, shot.size());
        int worst = 0;
        int inked = 0;
        int uniform = 0;
        for (int y = shown.top() & ~1; y < shown.bottom(); y += 2) {
            for (int x = shown.left() & ~1; x < shown.right(); x += 2) {
                const QRgb block[] = {shot.pixel(origin.x() + x, origin.y() + y),
                                      shot.pixel(origin.x() + x + 1, origin.y() + y),
                                      shot.pixel(origin.x() + x, origin.y() + y + 1),
                                      shot.pixel(origin.x() + x + 1, origin.y() + y + 1)};
                for (int i = 0; i < 4; ++i)
                    worst = std::max(worst, std::abs(qGray(block[i]) -
                                                     qGray(expected.pixel(x + i % 2, y + i / 2))));
                if (std::all_of(std::begin(block), std::end(block),
                                [](QRgb p) { return qGray(p) > 250; }))
                    continue;  // paper: alike however it is drawn
                ++inked;
                uniform += std::all_of(std::begin(block), std::end(block),
                                       [&](QRgb p) { return p == block[0]; });
            }
        }
        ASSERT_GT(inked, 1000);
        if (c.ratio == 2 && c.zoom != 1) {
            EXPECT_LT(uniform * 4, inked) << uniform << " of " << inked
                                          << " inked 2 x 2 squares are one colour: pixels doubled";
        }
        EXPECT_LE(worst, c.tolerance) << "largest difference from the print made for the "
                                         "device's pixels in one pass";
    }
}

// Writes bytes that differ from pixel to pixel into rect, whatever the frame buffer's depth.
void scribble(FrameBuffer& fb, QRect r, int seed) {
    const auto lock = fb.lockPixels();
    auto bytes = fb.buffer();
    const int bytesPerPixel = static_cast<int>(fb.bytesPerRow()) / fb.width();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left() * bytesPerPixel; x < (r.right() + 1) * bytesPerPixel; ++x)
            bytes[static_cast<std::size_t>(y) * fb.bytesPerRow() + x] =
                static_cast<uint8_t>(x * 7 + y * 13 + seed);
}

// The view keeps its picture between paints: after changed rectangles (single pixels beside the
// edges of its blocks, and some where the view does not look) and after pans, short and across
// tiles, it shows what a fresh view of the same pixels shows, shrunk and enlarged, at one and two
// device pixels a point, from 32-bit and 16-bit pixels. The views paint only when a test asks.
TEST(ScrollView, TheKeptPictureFollowsChangedPixelsAndPans) {
    const struct {
        double zoom;  // 0: the fit
        double ratio;
        int bitsPerPixel;
    } kCases[] = {{0, 1, 32}, {0.87, 2, 32}, {1.5, 1, 16}, {1.0, 2, 16}, {0, 2, 16}, {2.0, 1, 32}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " at " + std::to_string(c.ratio) + ", " +
                     std::to_string(c.bitsPerPixel));
        const auto open = [&](Screen& screen) {
            screen.view.hide();
            if (c.zoom > 0) {
                screen.view.beginPinch();
                screen.view.doZoom(c.zoom);
                screen.view.doZoomFinal();
            }
        };
        Screen s(QSize(480, 360), simOf(1024, 768, c.bitsPerPixel));
        open(s);
        scribble(s.fb, QRect(0, 0, 1024, 768), 0);
        // Seen from one place and then from another: what the first showed is kept beside the
        // view.
        const PointF o = s.view.contentOffset();
        s.view.setCorrectedContentOffset(QPointF(o.x + 200, o.y + 150), false);
        shotAt(s.view, c.ratio);
        const QRect keptBeside =
            QRectF(s.view.toFrameBuffer(QPointF(400, 300)), s.view.toFrameBuffer(QPointF(470, 350)))
                .toAlignedRect();
        s.view.setCorrectedContentOffset(QPointF(o.x, o.y), false);
        shotAt(s.view, c.ratio);
        // At the fit, 64 shown pixels, the kept blocks' side, are 136.5 frame-buffer pixels.
        const QRect changes[] = {{136, 20, 1, 1},   {137, 20, 1, 1},   {272, 273, 2, 1},
                                 {0, 0, 1, 1},      {1023, 767, 1, 1}, {300, 135, 40, 3},
                                 {405, 409, 1, 90}, {500, 380, 30, 9}, keptBeside};
        int seed = 1;
        for (const QRect& r : changes) {
            scribble(s.fb, r, seed++);
            s.view.updateScreenViewsWithRect({static_cast<float>(r.x()), static_cast<float>(r.y()),
                                              static_cast<float>(r.width()),
                                              static_cast<float>(r.height())});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.pendingUpdates() == 0; }, 5000));
        Screen fresh(QSize(480, 360), simOf(1024, 768, c.bitsPerPixel));
        open(fresh);
        {
            const auto lock = s.fb.lockPixels();
            std::copy(s.fb.buffer().begin(), s.fb.buffer().end(), fresh.fb.buffer().begin());
        }
        const auto both = [&](QPointF offset) {
            s.view.setCorrectedContentOffset(offset, false);
            fresh.view.setCorrectedContentOffset(offset, false);
        };
        both(QPointF(o.x, o.y));
        EXPECT_EQ(shotAt(fresh.view, c.ratio), shotAt(s.view, c.ratio));
        both(QPointF(o.x + 200, o.y + 150));
        EXPECT_EQ(shotAt(fresh.view, c.ratio), shotAt(s.view, c.ratio)) << "where it was kept";
        both(QPointF(o.x + 37, o.y + 11));
        EXPECT_EQ(shotAt(fresh.view, c.ratio), shotAt(s.view, c.ratio)) << "after a pan";
        both(QPointF(0, 0));
        EXPECT_EQ(shotAt(fresh.view, c.ratio), shotAt(s.view, c.ratio)) << "at the top left";
        both(QPointF(1e6, 1e6));
        EXPECT_EQ(shotAt(fresh.view, c.ratio), shotAt(s.view, c.ratio)) << "at the bottom right";
    }
}

// 16-bit pixels are drawn in the frame buffer's layout: 5-5-5, or 5-6-5 where the server's
// format gives green 6 bits (an RDP server at 16 bits per pixel), at 1:1 and shrunk to a phone.
TEST(ScrollView, SixteenBitPixels) {
    const struct {
        const char* why;
        uint16_t greenMax;
        uint16_t pixel;
        QRgb drawn;
    } kCases[] = {
        {"5-5-5 red", 0, 31 << 10, qRgb(255, 0, 0)},
        {"5-6-5 red", 63, 31 << 11, qRgb(255, 0, 0)},
        {"5-6-5 mid grey, purple when read as 5-5-5", 63, 0x8410, qRgb(132, 130, 132)},
        {"5-6-5 green, the top green bit where 5-5-5 has red", 63, 0x0400, qRgb(0, 130, 0)},
    };
    for (const auto& c : kCases) {
        for (QSize size : {QSize(1024, 768), QSize(333, 250)}) {
            SCOPED_TRACE(std::string(c.why) + " at " + std::to_string(size.width()));
            _rfbServerInitMsg sim = simOf(1024, 768, 16);
            sim.format.greenMax = c.greenMax;
            Screen s(size, sim);
            {
                const auto lock = s.fb.lockPixels();
                auto bytes = s.fb.buffer();
                for (std::size_t i = 0; i < bytes.size(); i += 2)
                    std::memcpy(&bytes[i], &c.pixel, 2);
            }
            s.view.update();
            const QRgb drawn = s.shot().pixel(10, 10);
            EXPECT_TRUE(near(c.drawn, drawn)) << std::hex << drawn;
        }
    }
}

TEST(ScrollView, Screenshot) {
    const char* dir = std::getenv("PELLAM_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "set PELLAM_SCREENSHOT_DIR to keep screenshots";
    for (QSize size : {QSize(1024, 768), QSize(480, 320)}) {
        Screen s(size);
        fillPattern(s.fb);
        s.view.update();
        s.shot().save(QStringLiteral("%1/scrollview-%2x%3.png")
                          .arg(QString::fromLocal8Bit(dir))
                          .arg(size.width())
                          .arg(size.height()));
    }
}

}  // namespace
}  // namespace pellam
