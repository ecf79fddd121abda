// A single-threaded signal: slots are functions keyed by their owner and are called in the order
// connected. Emitting is safe when a slot connects or disconnects slots, or destroys the signal
// (and its owner): a slot disconnected during an emission is not called by it afterwards, and a
// slot connected during an emission is first called by the next one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "rendezvous/runtime/SlotOwner.h"

namespace pellam::rendezvous {

template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() { disconnectAll(); }

    // Connects a slot kept until disconnect(owner) or disconnectAll().
    void connect(const void* owner, Slot slot)
    {
        m_slots->push_back(std::make_shared<Entry>(Entry{owner, std::move(slot), true}));
    }
    // Connects a slot that the owner's destruction disconnects by itself.
    void connect(SlotOwner* owner, Slot slot)
    {
        connect(static_cast<const void*>(owner), std::move(slot));
        owner->track([weak = std::weak_ptr<Slots>(m_slots), key = static_cast<const void*>(owner)] {
            if (auto slots = weak.lock())
                remove(*slots, key);
        });
    }
    void disconnect(const void* owner) { remove(*m_slots, owner); }
    void disconnect(SlotOwner* owner) { remove(*m_slots, static_cast<const void*>(owner)); }
    void disconnectAll()
    {
        for (auto& entry : *m_slots)
            entry->connected = false;
        m_slots->clear();
    }
    bool isConnected() const { return !m_slots->empty(); }

    void emit(Args... args) const
    {
        const Slots snapshot = *m_slots;  // the signal may be gone once a slot returns
        for (const auto& entry : snapshot) {
            if (entry->connected)
                entry->slot(args...);
        }
    }

private:
    struct Entry {
        const void* owner;
        Slot slot;
        bool connected;
    };
    using Slots = std::vector<std::shared_ptr<Entry>>;

    static void remove(Slots& slots, const void* owner)
    {
        std::erase_if(slots, [owner](const std::shared_ptr<Entry>& entry) {
            if (entry->owner != owner)
                return false;
            entry->connected = false;
            return true;
        });
    }

    std::shared_ptr<Slots> m_slots = std::make_shared<Slots>();
};

}  // namespace pellam::rendezvous
