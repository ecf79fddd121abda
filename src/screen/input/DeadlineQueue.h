// One-shot deadlines on a clock that its owner advances: the gesture engine's timers. Advancing
// runs every deadline that has come, in the order of their times (then of scheduling), each with
// the clock standing at its own time; a deadline scheduled while running runs too if it is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellam {

using Millis = std::chrono::milliseconds;

class DeadlineQueue {
public:
    using Id = uint64_t;

    Millis now() const { return m_now; }
    // Sets the clock without running anything; it never goes back.
    void setNow(Millis now);
    // Runs what is due up to now, then leaves the clock at now.
    void advanceTo(Millis now);
    std::optional<Millis> nextDeadline() const;

    Id schedule(Millis delay, std::function<void()> fn);
    void cancel(Id id);

private:
    struct Entry {
        Millis due;
        Id id;
        std::function<void()> fn;
    };

    Millis m_now{0};
    Id m_nextId = 1;
    std::vector<Entry> m_entries;
};

}  // namespace pellam
