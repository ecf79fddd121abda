// Frame buffer to screen: what a changed region costs from the queue to pixels in the window's
// backing image. The view keeps its picture in the window's pixel format, made again per changed
// block when the queue drains, so a paint copies; the stand-in copies the whole frame buffer for
// each paint and draws from the copy.
//
// The reference is a stand-in written here, not an independent implementation: no other client's
// screen code runs in this process. Its ratios say what drawing without a copy saves, and are
// printed as "ratio standin_<case> <value>". At the phone's fit the view also filters while the
// stand-in samples, so that ratio holds the filtering's cost too.
//
// What filtering costs: at zooms other than 1:1 the view filters (area averaging below 1, kept
// between paints, bilinear above); the same regions painted by sampling the nearest pixel, as the
// view did before, run beside it, for changed regions and for a pan. Both times are printed
// ("scaled <case> sampled <ms> filtered <ms>") with the ratio filtered over sampled ("ratio
// filtering_<case> <value>": what filtering costs).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "core/bytes/FrameBuffer.h"
#include "screen/session/ScrollView.h"

namespace {

using pellam::FrameBuffer;
using pellam::ScrollView;

std::map<std::string, double> g_ours;
std::map<std::string, double> g_reference;
std::map<std::string, double> g_sampled;
std::map<std::string, double> g_filtered;
// Wall time, the CPU time of every thread of the process (Qt's pool included), and the CPU time
// and voluntary wake-ups of Qt's pool threads alone, per update.
struct Cost {
    double wall = 0;
    double cpu = 0;
    double pool = 0;
    double poolWakeups = 0;
};
std::map<std::string, Cost> g_ratio1;
std::map<std::string, Cost> g_ratio2;
std::map<std::string, Cost> g_doubled;
std::map<std::string, Cost> g_cost;

// The CPU seconds and voluntary context switches of Qt's pool threads so far, from /proc.
struct PoolUse {
    double cpu = 0;
    double wakeups = 0;
};

PoolUse poolUse() {
    PoolUse use;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("Thread (pooled)", 0) != 0)
            continue;
        double nanoseconds = 0;
        std::ifstream(task.path() / "schedstat") >> nanoseconds;
        use.cpu += nanoseconds * 1e-9;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakeups += std::stod(line.substr(line.find(':') + 1));
    }
    return use;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class CostMeter {
public:
    Cost perIteration(const benchmark::State& state) const {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - m_wall;
        const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
        const PoolUse pool = poolUse();
        return {wall.count() / n, (processCpuSeconds() - m_cpu) / n, (pool.cpu - m_pool.cpu) / n,
                (pool.wakeups - m_pool.wakeups) / n};
    }

private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    double m_cpu = processCpuSeconds();
    PoolUse m_pool = poolUse();
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_screen";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// 32 bits a pixel, or 16 in the 5-5-5 layout of a 15-bit RDP session.
_rfbServerInitMsg sim1024(int bitsPerPixel = 32) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 1024;
    sim.framebufferHeight = 768;
    sim.format.bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    sim.format.depth = static_cast<uint8_t>(bitsPerPixel);
    sim.format.trueColour = bitsPerPixel == 16;
    return sim;
}

struct Fixture {
    // zoom 0: the fit for the view; ratio: device pixels a point of the target.
    explicit Fixture(QSize viewSize, double zoom = 0, double ratio = 1, int bitsPerPixel = 32)
        : fb("bench", sim1024(bitsPerPixel)), view(fb, pellam::SessionFacts{}, nullptr) {
        auto bytes = fb.buffer();
        std::mt19937 random(7);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        view.resize(viewSize);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        view.viewWillAppear();
        if (zoom > 0) {
            view.beginPinch();
            view.doZoom(zoom);
            view.doZoomFinal();
        }
        target = QImage((QSizeF(viewSize) * ratio).toSize(), QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
    }

    QApplication& application = app();
    FrameBuffer fb;
    ScrollView view;
    QImage target;
};

double secondsPerIteration(std::chrono::steady_clock::time_point start,
                           const benchmark::State& state) {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0;
}

pellam::UpdateRect updateRectOf(const QRect& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
}

// Queues the rectangles, as the connect thread does, and drains them.
void queueAndDrain(ScrollView& view, const std::vector<QRect>& rects) {
    for (const QRect& r : rects) view.updateScreenViewsWithRect(updateRectOf(r));
    view.consumeUpdateArray();
}

// The region the drain leaves: per tile, the bounding box of the parts the rectangles touch.
QRegion dirtyFor(const ScrollView& view, const std::vector<QRect>& rects) {
    const pellam::TileGrid& grid = view.tileGrid();
    QRegion region;
    for (const pellam::Tile& tile : grid.tiles()) {
        QRectF box;
        for (const QRect& r : rects) {
            const auto part = grid.dirtyPartOf(tile, updateRectOf(r), view.contentZoom());
            if (part)
                box |= QRectF(part->x, part->y, part->width, part->height);
        }
        const pellam::RectF frame = grid.frameOf(tile);
        const QPointF origin = view.toView(QPointF(0, 0));
        region += box.translated(frame.x + origin.x(), frame.y + origin.y()).toAlignedRect();
    }
    return region & view.rect();
}

void runOurs(benchmark::State& state, QSize viewSize, const std::vector<QRect>& rects,
             const std::string& name, double zoom = 0,
             std::map<std::string, double>& results = g_ours) {
    Fixture f(viewSize, zoom);
    const QRegion dirty = dirtyFor(f.view, rects);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        queueAndDrain(f.view, rects);
        f.view.render(&f.target, QPoint(), dirty, QWidget::DrawChildren);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    results[name] = secondsPerIteration(start, state);
}

// The same regions painted from a private copy of the frame buffer taken for each paint.
void runReference(benchmark::State& state, QSize viewSize, const std::vector<QRect>& rects,
                  const std::string& name) {
    Fixture f(viewSize);
    const QRegion dirty = dirtyFor(f.view, rects);
    const double zoom = f.view.contentZoom();
    const QPointF origin = f.view.toView(QPointF(0, 0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QImage copy;
        {
            const auto lock = f.fb.lockPixels();
            copy = QImage(f.fb.buffer().data(), f.fb.width(), f.fb.height(),
                          static_cast<qsizetype>(f.fb.bytesPerRow()), QImage::Format_RGB32)
                       .copy();
        }
        QPainter painter(&f.target);
        painter.setClipRegion(dirty);
        painter.drawImage(QRectF(origin, QSizeF(copy.size()) * zoom), copy);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    g_reference[name] = secondsPerIteration(start, state);
}

// A pan: the view moves by a pixel and paints all of itself, with no frame-buffer change. Shrunk,
// the view paints from the filtered picture it keeps.
void runPan(benchmark::State& state, QSize viewSize, double zoom, const std::string& name) {
    Fixture f(viewSize, zoom);
    f.view.render(&f.target);
    double step = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const pellam::PointF o = f.view.contentOffset();
        f.view.setCorrectedContentOffset(QPointF(o.x + step, o.y), false);
        step = -step;
        f.view.render(&f.target, QPoint(), QRegion(f.view.rect()), QWidget::DrawChildren);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    g_filtered[name] = secondsPerIteration(start, state);
}

// The same regions painted straight from the frame buffer by sampling the nearest pixel, as the
// view drew scaled pictures before it filtered them.
void runSampled(benchmark::State& state, QSize viewSize, const std::vector<QRect>& rects,
                const std::string& name, double zoom = 0) {
    Fixture f(viewSize, zoom);
    const QRegion dirty = dirtyFor(f.view, rects);
    const double scale = f.view.contentZoom();
    const QPointF origin = f.view.toView(QPointF(0, 0));
    const QImage pixels(f.fb.buffer().data(), f.fb.width(), f.fb.height(),
                        static_cast<qsizetype>(f.fb.bytesPerRow()), QImage::Format_RGB32);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter painter(&f.target);
        painter.setClipRegion(dirty);
        const auto lock = f.fb.lockPixels();
        painter.drawImage(QRectF(origin, QSizeF(pixels.size()) * scale), pixels);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    g_sampled[name] = secondsPerIteration(start, state);
}

// Changed rectangles painted on a target of ratio device pixels a point.
void runDevice(benchmark::State& state, QSize viewSize, double zoom, double ratio,
               const std::vector<QRect>& rects, const std::string& name) {
    Fixture f(viewSize, zoom, ratio);
    const QRegion dirty = dirtyFor(f.view, rects);
    const CostMeter meter;
    for (auto _ : state) {
        queueAndDrain(f.view, rects);
        f.view.render(&f.target, QPoint(), dirty, QWidget::DrawChildren);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    (ratio == 1 ? g_ratio1 : g_ratio2)[name] = meter.perIteration(state);
}

// The stand-in of the view before: the picture made for the view's points, then doubled by Qt
// onto a target of two device pixels a point.
void runDoubled(benchmark::State& state, QSize viewSize, double zoom,
                const std::vector<QRect>& rects, const std::string& name) {
    Fixture f(viewSize, zoom, 2);
    const QRegion dirty = dirtyFor(f.view, rects);
    QImage points(viewSize, QImage::Format_RGB32);
    const CostMeter meter;
    for (auto _ : state) {
        queueAndDrain(f.view, rects);
        f.view.render(&points, QPoint(), dirty, QWidget::DrawChildren);
        QPainter painter(&f.target);
        painter.setClipRegion(dirty);
        painter.drawImage(QPointF(0, 0), points);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    g_doubled[name] = meter.perIteration(state);
}

// The screen with ratio device pixels a point among the bench platform's screens (main() gives
// the offscreen platform one of each), or none.
QScreen* screenWith(double ratio) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// Updates drained and painted as in the program: the view is a window of its own on a screen of
// ratio device pixels a point, and Qt's own repaint paints what the drain marked, under the
// paint's clip, into the window's backing store.
void runCost(benchmark::State& state, QSize viewSize, double ratio, int bitsPerPixel,
             const std::vector<QRect>& rects, const std::string& name) {
    QApplication& application = app();
    QScreen* screen = screenWith(ratio);
    if (!screen) {
        state.SkipWithError("no screen with that many device pixels a point");
        return;
    }
    FrameBuffer fb("bench", sim1024(bitsPerPixel));
    std::mt19937 random(7);
    for (auto& b : fb.buffer()) b = static_cast<uint8_t>(random());
    ScrollView view(fb, pellam::SessionFacts{}, nullptr);
    view.setScreen(screen);
    view.move(screen->geometry().topLeft());
    view.resize(viewSize);
    view.show();
    view.viewWillAppear();
    for (int i = 0; i < 1000 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
        application.processEvents(QEventLoop::AllEvents, 10);
    view.repaint();
    const CostMeter meter;
    for (auto _ : state) {
        queueAndDrain(view, rects);
        QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
    }
    g_cost[name] = meter.perIteration(state);
}

std::vector<QRect> animation() {
    return {QRect(191, 143, 642, 482)};
}

std::vector<QRect> pageOfText() {
    // An xterm's 24 lines of 80 characters, 6 x 13 pixels each, redrawn line by line; the RDP
    // bridge queues each grown by a pixel on every side.
    std::vector<QRect> lines;
    for (int i = 0; i < 24; ++i) lines.emplace_back(271, 227 + 13 * i, 482, 15);
    return lines;
}

std::vector<QRect> fullUpdate() {
    return {QRect(0, 0, 1024, 768)};
}

std::vector<QRect> smallRects() {
    // 400 scattered 16 x 16 rectangles, like a busy desktop's small changes.
    std::vector<QRect> rects;
    std::mt19937 random(11);
    for (int i = 0; i < 400; ++i)
        rects.emplace_back(static_cast<int>(random() % 1008), static_cast<int>(random() % 752), 16,
                           16);
    return rects;
}

void BM_Full1024x768_Zoom1(benchmark::State& s) {
    runOurs(s, {1024, 768}, fullUpdate(), "full_zoom1");
}
void BM_Full1024x768_Zoom1_Copy(benchmark::State& s) {
    runReference(s, {1024, 768}, fullUpdate(), "full_zoom1");
}
void BM_Full1024x768_PhoneFit(benchmark::State& s) {
    runOurs(s, {480, 320}, fullUpdate(), "full_phonefit");
}
void BM_Full1024x768_PhoneFit_Copy(benchmark::State& s) {
    runReference(s, {480, 320}, fullUpdate(), "full_phonefit");
}
void BM_SmallRects400_Zoom1(benchmark::State& s) {
    runOurs(s, {1024, 768}, smallRects(), "small_zoom1");
}
void BM_SmallRects400_Zoom1_Copy(benchmark::State& s) {
    runReference(s, {1024, 768}, smallRects(), "small_zoom1");
}

// Scaled: the phone's fit (480 x 320, 0.47), 0.75 and 1.5; each filtered and sampled.
void BM_Scaled_Full_PhoneFit(benchmark::State& s) {
    runOurs(s, {480, 320}, fullUpdate(), "full_phonefit", 0, g_filtered);
}
void BM_Scaled_Full_PhoneFit_Sampled(benchmark::State& s) {
    runSampled(s, {480, 320}, fullUpdate(), "full_phonefit");
}
void BM_Scaled_Full_Zoom075(benchmark::State& s) {
    runOurs(s, {768, 576}, fullUpdate(), "full_zoom075", 0, g_filtered);
}
void BM_Scaled_Full_Zoom075_Sampled(benchmark::State& s) {
    runSampled(s, {768, 576}, fullUpdate(), "full_zoom075");
}
void BM_Scaled_Full_Zoom15(benchmark::State& s) {
    runOurs(s, {1024, 768}, fullUpdate(), "full_zoom15", 1.5, g_filtered);
}
void BM_Scaled_Full_Zoom15_Sampled(benchmark::State& s) {
    runSampled(s, {1024, 768}, fullUpdate(), "full_zoom15", 1.5);
}
void BM_Scaled_SmallRects400_Zoom075(benchmark::State& s) {
    runOurs(s, {768, 576}, smallRects(), "small_zoom075", 0, g_filtered);
}
void BM_Scaled_SmallRects400_Zoom075_Sampled(benchmark::State& s) {
    runSampled(s, {768, 576}, smallRects(), "small_zoom075");
}
void BM_Scaled_SmallRects400_Zoom15(benchmark::State& s) {
    runOurs(s, {1024, 768}, smallRects(), "small_zoom15", 1.5, g_filtered);
}
void BM_Scaled_SmallRects400_Zoom15_Sampled(benchmark::State& s) {
    runSampled(s, {1024, 768}, smallRects(), "small_zoom15", 1.5);
}

void BM_Scaled_Pan_Zoom09(benchmark::State& s) {
    runPan(s, {768, 576}, 0.9, "pan_zoom09");
}
void BM_Scaled_Pan_Zoom09_Sampled(benchmark::State& s) {
    runSampled(s, {768, 576}, fullUpdate(), "pan_zoom09", 0.9);
}

// 1:1 on a desktop, and the fit of a 360-point phone (0.88) and a 320-point one (0.68) at two
// device pixels a point, the toolbar's 44 points taken.
void BM_Cost_Animation_Desktop_Rgb555(benchmark::State& s) {
    runCost(s, {1024, 768}, 1, 16, animation(), "animation_desktop_rgb555");
}
void BM_Cost_Animation_Desktop_Bgrx32(benchmark::State& s) {
    runCost(s, {1024, 768}, 1, 32, animation(), "animation_desktop_bgrx32");
}
void BM_Cost_Animation_Phone360_Rgb555(benchmark::State& s) {
    runCost(s, {360, 676}, 2, 16, animation(), "animation_phone360_rgb555");
}
void BM_Cost_Animation_Phone320_Rgb555(benchmark::State& s) {
    runCost(s, {320, 524}, 2, 16, animation(), "animation_phone320_rgb555");
}
void BM_Cost_Text_Desktop_Rgb555(benchmark::State& s) {
    runCost(s, {1024, 768}, 1, 16, pageOfText(), "text_desktop_rgb555");
}
void BM_Cost_Text_Phone360_Rgb555(benchmark::State& s) {
    runCost(s, {360, 676}, 2, 16, pageOfText(), "text_phone360_rgb555");
}
void BM_Cost_Text_Phone320_Rgb555(benchmark::State& s) {
    runCost(s, {320, 524}, 2, 16, pageOfText(), "text_phone320_rgb555");
}

// A 320-point phone (fit 0.68 for 1024 x 768) and a view at 0.75, at one and two device pixels a
// point, and doubled.
void BM_Device_Full_Phone320_Ratio1(benchmark::State& s) {
    runDevice(s, {320, 524}, 0, 1, fullUpdate(), "full_phone320");
}
void BM_Device_Full_Phone320_Ratio2(benchmark::State& s) {
    runDevice(s, {320, 524}, 0, 2, fullUpdate(), "full_phone320");
}
void BM_Device_Full_Phone320_Doubled(benchmark::State& s) {
    runDoubled(s, {320, 524}, 0, fullUpdate(), "full_phone320");
}
void BM_Device_Full_Zoom075_Ratio1(benchmark::State& s) {
    runDevice(s, {768, 576}, 0, 1, fullUpdate(), "full_zoom075");
}
void BM_Device_Full_Zoom075_Ratio2(benchmark::State& s) {
    runDevice(s, {768, 576}, 0, 2, fullUpdate(), "full_zoom075");
}
void BM_Device_Full_Zoom075_Doubled(benchmark::State& s) {
    runDoubled(s, {768, 576}, 0, fullUpdate(), "full_zoom075");
}
void BM_Device_Small_Phone320_Ratio1(benchmark::State& s) {
    runDevice(s, {320, 524}, 0, 1, smallRects(), "small_phone320");
}
void BM_Device_Small_Phone320_Ratio2(benchmark::State& s) {
    runDevice(s, {320, 524}, 0, 2, smallRects(), "small_phone320");
}
void BM_Device_Small_Phone320_Doubled(benchmark::State& s) {
    runDoubled(s, {320, 524}, 0, smallRects(), "small_phone320");
}

BENCHMARK(BM_Full1024x768_Zoom1)->MinTime(1.0);
BENCHMARK(BM_Full1024x768_Zoom1_Copy)->MinTime(1.0);
BENCHMARK(BM_Full1024x768_PhoneFit)->MinTime(1.0);
BENCHMARK(BM_Full1024x768_PhoneFit_Copy)->MinTime(1.0);
BENCHMARK(BM_SmallRects400_Zoom1)->MinTime(1.0);
BENCHMARK(BM_SmallRects400_Zoom1_Copy)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_PhoneFit)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_PhoneFit_Sampled)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_Zoom075)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_Zoom075_Sampled)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_Zoom15)->MinTime(1.0);
BENCHMARK(BM_Scaled_Full_Zoom15_Sampled)->MinTime(1.0);
BENCHMARK(BM_Scaled_SmallRects400_Zoom075)->MinTime(1.0);
BENCHMARK(BM_Scaled_SmallRects400_Zoom075_Sampled)->MinTime(1.0);
BENCHMARK(BM_Scaled_SmallRects400_Zoom15)->MinTime(1.0);
BENCHMARK(BM_Scaled_SmallRects400_Zoom15_Sampled)->MinTime(1.0);
BENCHMARK(BM_Scaled_Pan_Zoom09)->MinTime(1.0);
BENCHMARK(BM_Scaled_Pan_Zoom09_Sampled)->MinTime(1.0);
BENCHMARK(BM_Cost_Animation_Desktop_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Cost_Animation_Desktop_Bgrx32)->MinTime(1.0);
BENCHMARK(BM_Cost_Animation_Phone360_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Cost_Animation_Phone320_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Cost_Text_Desktop_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Cost_Text_Phone360_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Cost_Text_Phone320_Rgb555)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Phone320_Ratio1)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Phone320_Ratio2)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Phone320_Doubled)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Zoom075_Ratio1)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Zoom075_Ratio2)->MinTime(1.0);
BENCHMARK(BM_Device_Full_Zoom075_Doubled)->MinTime(1.0);
BENCHMARK(BM_Device_Small_Phone320_Ratio1)->MinTime(1.0);
BENCHMARK(BM_Device_Small_Phone320_Ratio2)->MinTime(1.0);
BENCHMARK(BM_Device_Small_Phone320_Doubled)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Qt's offscreen platform with two screens, the second scaled by Qt to two device pixels a
    // point as QT_SCALE_FACTOR=2 scales a phone's.
    QTemporaryDir configDir;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() && configDir.isValid()) {
        QFile config(configDir.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [
                {"name": "one", "x": 0, "y": 0, "width": 2048, "height": 2048},
                {"name": "two", "x": 2048, "y": 0, "width": 2048, "height": 2048}]})");
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
            qputenv("QT_SCREEN_SCALE_FACTORS", "one=1;two=2");
        }
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Throughput of ours over the stand-in's: the stand-in's time per update over ours.
    std::printf("reference: a stand-in of ours (a copy of the frame buffer per paint)\n");
    for (const auto& [name, ours] : g_ours)
        if (auto ref = g_reference.find(name); ref != g_reference.end() && ours > 0)
            std::printf("ratio standin_%s %.2f\n", name.c_str(), ref->second / ours);
    std::printf("scaled: sampling the nearest pixel (before) and filtering (now), ms per update\n");
    for (const auto& [name, filtered] : g_filtered)
        if (auto sampled = g_sampled.find(name);
            sampled != g_sampled.end() && sampled->second > 0) {
            std::printf("scaled %s sampled %.3f filtered %.3f\n", name.c_str(),
                        sampled->second * 1e3, filtered * 1e3);
            std::printf("ratio filtering_%s %.2f\n", name.c_str(), filtered / sampled->second);
        }
    std::printf(
        "device: ms per update at 1 and 2 device pixels a point, and doubled (before); cpu is "
        "every "
        "thread's\n");
    for (const auto& [name, two] : g_ratio2) {
        const Cost one = g_ratio1[name];
        const Cost doubled = g_doubled[name];
        std::printf(
            "device %s ratio1 cpu %.3f wall %.3f ratio2 cpu %.3f wall %.3f doubled cpu %.3f wall "
            "%.3f\n",
            name.c_str(), one.cpu * 1e3, one.wall * 1e3, two.cpu * 1e3, two.wall * 1e3,
            doubled.cpu * 1e3, doubled.wall * 1e3);
        if (doubled.cpu > 0)
            std::printf("ratio device_%s %.2f\n", name.c_str(), two.cpu / doubled.cpu);
    }
    std::printf("cost: ms per update (drain and paint), every thread's CPU and the pool's\n");
    for (const auto& [name, cost] : g_cost)
        std::printf("cost %s cpu %.3f pool %.3f pool_wakeups %.1f wall %.3f\n", name.c_str(),
                    cost.cpu * 1e3, cost.pool * 1e3, cost.poolWakeups, cost.wall * 1e3);
    for (const char* workload : {"animation", "text"})
        for (const char* phone : {"phone360", "phone320"}) {
            const std::string one = std::string(workload) + "_desktop_rgb555";
            const std::string fit = std::string(workload) + "_" + phone + "_rgb555";
            if (g_cost.count(one) && g_cost.count(fit) && g_cost[one].cpu > 0)
                std::printf("ratio fit_%s_%s %.2f\n", phone, workload,
                            g_cost[fit].cpu / g_cost[one].cpu);
        }
    return 0;
}
