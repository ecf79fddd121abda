// Times our side and the reference side of one benchmark case in alternating rounds on the
// calling thread's processor clock, so that a machine shared with other work disturbs both sides
// of a ratio alike: each round times a sample of each side (in an order that turns from round to
// round), and the case's ratio is the median of the rounds' ratios. A sample repeats its side's
// work enough times to last about a millisecond. Header-only; used by the single-threaded benches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <time.h>

namespace pellam::bench {

// Rounds per case: the given number, or the one PELLAM_BENCH_ROUNDS names (more to profile).
inline int roundsPerCase(int otherwise) {
    const char* value = std::getenv("PELLAM_BENCH_ROUNDS");
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : otherwise;
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double threadSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class PairedRounds {
public:
    PairedRounds(std::function<void()> ours, std::function<void()> reference)
        : m_sides{std::move(ours), std::move(reference)} {
        m_sides[0]();  // warm caches and lazily made state before anything is timed
        m_sides[1]();
        while (sample(0) < kSampleSeconds && m_repeats < (1 << 20)) m_repeats *= 2;
    }

    void round() {
        const int first = static_cast<int>(m_ratios.size() % 2);
        double seconds[2];
        seconds[first] = sample(first);
        seconds[1 - first] = sample(1 - first);
        m_ratios.push_back(seconds[1] / seconds[0]);
        for (int side = 0; side < 2; ++side) m_total[side] += seconds[side];
    }

    // The reference's time over ours: above 1 when ours is faster.
    double medianRatio() const { return median(m_ratios); }
    // Mean seconds of one run of a side (0 ours, 1 the reference) over the rounds.
    double secondsPerRun(int side) const {
        return m_ratios.empty() ? 0
                                : m_total[side] / static_cast<double>(m_ratios.size()) /
                                      static_cast<double>(m_repeats);
    }

private:
    static constexpr double kSampleSeconds = 1e-3;

    double sample(int side) {
        const double start = threadSeconds();
        for (int64_t i = 0; i < m_repeats; ++i) m_sides[side]();
        return threadSeconds() - start;
    }

    std::function<void()> m_sides[2];
    int64_t m_repeats = 1;
    std::vector<double> m_ratios;
    double m_total[2] = {0, 0};
};

}  // namespace pellam::bench
