// Base of an object whose member functions are connected to signals: its destructor disconnects
// every slot it connected, so no signal can call into a destroyed object.
#pragma once

#include <functional>
#include <vector>

namespace pellam::rendezvous {

class SlotOwner {
public:
    SlotOwner() = default;
    SlotOwner(const SlotOwner&) = delete;
    SlotOwner& operator=(const SlotOwner&) = delete;
    ~SlotOwner() { disconnectSlots(); }

    // Disconnects every slot this object connected so far.
    void disconnectSlots()
    {
        auto disconnects = std::move(m_disconnects);
        m_disconnects.clear();
        for (auto& disconnect : disconnects)
            disconnect();
    }

private:
    template <class... Args>
    friend class Signal;
    void track(std::function<void()> disconnect) { m_disconnects.push_back(std::move(disconnect)); }

    std::vector<std::function<void()>> m_disconnects;
};

}  // namespace pellam::rendezvous
