// Keeps the server-information queries of one signed-in session in check: at most one in flight
// per computer, and one started per computer at most every kMinInterval. A request that comes in
// between is not lost: it is folded into one query that may start once the query in flight has
// ended and the interval has passed. Plain logic over a clock its owner passes in; the owner
// starts the queries and arranges to come back at nextDue().
//
// It follows the computers that are present: one that went offline is forgotten (once the query
// in flight for it, if any, has ended), so computers may come and go all along a sign-in. At most
// kMaxComputers are followed at once; a request for one more is refused, so that a flood of
// resources of the own account cannot grow it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellam::rendezvous {

class ServerInfoQueryLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinInterval{2000};
    // Computers followed at once; a request for one more is refused.
    static constexpr std::size_t kMaxComputers = 64;

    // A query for computer is wanted; true when it may start now (it then counts as in flight).
    bool request(const std::string& computer, Clock::time_point now);
    // The query for computer ended (answered, failed or timed out).
    void finished(const std::string& computer);
    // The computer went offline: it is no longer followed, and a request folded for it is dropped.
    void forget(const std::string& computer);
    // The computers whose folded request may start now; each then counts as in flight.
    std::vector<std::string> takeDue(Clock::time_point now);
    // When the next folded request may start, if one waits.
    std::optional<Clock::time_point> nextDue() const;
    // Forgets everything (a new session).
    void clear() { m_computers.clear(); }

private:
    struct Computer {
        bool inFlight = false;
        bool wanted = false;
        bool present = true;  // false: gone, followed only until its query in flight ends
        Clock::time_point lastStart;
    };

    std::map<std::string, Computer> m_computers;
};

}  // namespace pellam::rendezvous
