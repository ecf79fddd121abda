// A count of the bytes a parser of outside input holds, against a limit it may not pass.
#pragma once

#include <cstddef>

namespace pellam::rendezvous {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : m_limit(limit) {}

    // Counts bytes more; false, counting nothing, when they would pass the limit.
    bool take(std::size_t bytes) {
        if (bytes > m_limit - m_held)
            return false;
        m_held += bytes;
        return true;
    }
    // Counts bytes that were taken as given back.
    void give(std::size_t bytes) { m_held -= bytes; }
    std::size_t held() const { return m_held; }

private:
    std::size_t m_limit;
    std::size_t m_held = 0;
};

}  // namespace pellam::rendezvous
