#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "core/bytes/FrameBuffer.h"
#include "screen/ScrollView.h"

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
    Screen(QSize size, const _rfbServerInitMsg& sim)
        : fb("test", sim), view(fb, SessionFacts{}, nullptr) {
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

// 16-bit pixels are drawn in the frame buffer's layout: 5-5-5, or 5-6-5 where the server's
// format gives green 6 bits (an RDP server at 16 bits per pixel).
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
        SCOPED_TRACE(c.why);
        _rfbServerInitMsg sim = simOf(1024, 768, 16);
        sim.format.greenMax = c.greenMax;
        Screen s(QSize(1024, 768), sim);
        {
            const auto lock = s.fb.lockPixels();
            auto bytes = s.fb.buffer();
            for (std::size_t i = 0; i < bytes.size(); i += 2) std::memcpy(&bytes[i], &c.pixel, 2);
        }
        s.view.update();
        const QRgb drawn = s.shot().pixel(10, 10);
        EXPECT_TRUE(near(c.drawn, drawn)) << std::hex << drawn;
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
