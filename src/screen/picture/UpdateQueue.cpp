#include "screen/picture/UpdateQueue.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace pellam {

UpdateRect unionOf(const UpdateRect& a, const UpdateRect& b) {
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

static int64_t truncatedArea(const UpdateRect& r) {
    return static_cast<int64_t>(static_cast<double>(r.width) * r.height);
}

bool UpdateQueue::enqueue(const UpdateRect& rect) {
    std::lock_guard guard(m_lock);
    if (m_count < kCapacity)
        m_rects[m_count++] = rect;
    else
        m_rects[0] = unionOf(m_rects[0], rect);  // full: grow the first entry instead of the queue
    if (m_drainRequested)
        return false;
    m_drainRequested = true;
    return true;
}

UpdateQueue::DrainOutcome UpdateQueue::drain(bool quitting, bool held,
                                             const std::function<void(const UpdateRect&)>& visit) {
    if (quitting)
        return DrainOutcome::Ignored;
    if (held)
        return DrainOutcome::Held;
    std::lock_guard guard(m_lock);
    m_count = mergeOverlapping(std::span(m_rects.data(), m_count));
    for (int i = 0; i < m_count; ++i) visit(m_rects[i]);
    m_drainRequested = false;
    m_count = 0;
    return DrainOutcome::Drained;
}

int UpdateQueue::count() const {
    std::lock_guard guard(m_lock);
    return m_count;
}

bool UpdateQueue::isDrainRequested() const {
    std::lock_guard guard(m_lock);
    return m_drainRequested;
}

int UpdateQueue::mergeOverlapping(std::span<UpdateRect> rects) {
    if (rects.empty())
        return 0;
    // A strict weak ordering by row, then column (size last, so the result does not depend on
    // the order of arrival). A comparator that never answers "equal" would let the sort run
    // outside the range on equal keys.
    std::sort(rects.begin(), rects.end(), [](const UpdateRect& a, const UpdateRect& b) {
        return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
    });
    std::size_t current = 0;
    for (std::size_t next = 1; next < rects.size(); ++next) {
        const UpdateRect merged = unionOf(rects[current], rects[next]);
        if (truncatedArea(merged) < truncatedArea(rects[current]) + truncatedArea(rects[next]))
            rects[current] = merged;
        else
            rects[++current] = rects[next];
    }
    return static_cast<int>(current + 1);
}

}  // namespace pellam
