/*
 * Keeps one entry of flags per computer: request starts a query or folds it into wanted, takeDue
 * starts folded requests whose interval has passed, and finished clears inFlight; forget erases an
 * idle computer at once but only marks one in flight as gone, leaving the erase to finished.
 */
#include "rendezvous/ServerInfoQueryLimiter.h"

namespace pellam::rendezvous {

bool ServerInfoQueryLimiter::request(const std::string& computer, Clock::time_point now) {
    auto it = m_computers.find(computer);
    if (it == m_computers.end()) {
        // Refused, not folded: the 65th computer is not remembered, so takeDue never starts it.
        if (m_computers.size() >= kMaxComputers)
            return false;
        // In flight, not wanted, present, started now.
        m_computers[computer] = {true, false, true, now};
        return true;
    }
    Computer& c = it->second;
    c.present = true;
    // Example: started at 0 s and finished at 1.5 s, a request at 1.8 s is folded, and takeDue at
    // 2 s starts it.
    if (c.inFlight || now - c.lastStart < kMinInterval) {
        c.wanted = true;
        return false;
    }
    c.inFlight = true;
    c.lastStart = now;
    return true;
}

void ServerInfoQueryLimiter::finished(const std::string& computer) {
    auto it = m_computers.find(computer);
    if (it == m_computers.end())
        return;
    if (!it->second.present)
        m_computers.erase(it);
    else
        it->second.inFlight = false;
}

void ServerInfoQueryLimiter::forget(const std::string& computer) {
    auto it = m_computers.find(computer);
    if (it == m_computers.end())
        return;
    if (!it->second.inFlight) {
        m_computers.erase(it);
        return;
    }
    it->second.present = false;
    it->second.wanted = false;
}

std::vector<std::string> ServerInfoQueryLimiter::takeDue(Clock::time_point now) {
    std::vector<std::string> due;
    for (auto& [name, c] : m_computers) {
        if (c.wanted && !c.inFlight && now - c.lastStart >= kMinInterval) {
            c.wanted = false;
            c.inFlight = true;
            c.lastStart = now;
            due.push_back(name);
        }
    }
    return due;
}

std::optional<ServerInfoQueryLimiter::Clock::time_point> ServerInfoQueryLimiter::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto& [name, c] : m_computers) {
        if (!c.wanted || c.inFlight)
            continue;
        const Clock::time_point due = c.lastStart + kMinInterval;
        if (!next || due < *next)
            next = due;
    }
    return next;
}

}  // namespace pellam::rendezvous
