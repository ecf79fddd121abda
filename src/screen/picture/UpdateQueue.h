// The queue of changed frame-buffer rectangles between the session's connect thread, which writes
// the pixels, and the main thread, which redraws them in batches.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <span>

namespace pellam {

// A frame-buffer region in pixels. Floats, as the queue merges unions of them.
struct UpdateRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool operator==(const UpdateRect&) const = default;
};

UpdateRect unionOf(const UpdateRect& a, const UpdateRect& b);

class UpdateQueue {
public:
    static constexpr int kCapacity = 512;

    enum class DrainOutcome {
        Ignored,  // quitting: nothing happened and nothing more will be scheduled
        Held,     // zooming or pinching: the queue stays; the caller schedules another drain
        Drained,  // merged, visited and emptied
    };

    // Any thread. Appends the rectangle, or when the queue is full widens the first entry to take
    // it in. Answers true when this call armed a drain that the caller must now schedule.
    bool enqueue(const UpdateRect& rect);

    // Main thread. Merges the queued rectangles and hands each to visit (under the queue's lock,
    // so visit must not enqueue), then empties the queue.
    DrainOutcome drain(bool quitting, bool held,
                       const std::function<void(const UpdateRect&)>& visit);

    int count() const;
    bool isDrainRequested() const;

    // Sorts by y, then x, and folds each rectangle into the one kept before it when their union
    // covers less area than the two apart (so they overlap enough to redraw as one). Answers the
    // number of rectangles kept at the front of rects.
    static int mergeOverlapping(std::span<UpdateRect> rects);

private:
    mutable std::mutex m_lock;
    std::array<UpdateRect, kCapacity> m_rects{};
    int m_count = 0;
    bool m_drainRequested = false;
};

}  // namespace pellam
