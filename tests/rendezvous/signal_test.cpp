// Signals: slots that disconnect or destroy things while an emission runs, and owners that go away.
#include "rendezvous/runtime/Signal.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pellam::rendezvous {
namespace {

// Three emissions trace the connected set: both slots for 1, only b's after disconnecting &a, and
// none after disconnectAll, so three calls come in connection order.
TEST(Signal, SlotsRunInOrderAndDisconnectByOwner)
{
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    int a = 0, b = 0;
    signal.connect(&a, [&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    signal.connect(&b, [&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
    signal.emit(1, "x");
    signal.disconnect(&a);
    signal.emit(2, "y");
    signal.disconnectAll();
    signal.emit(3, "z");
    EXPECT_EQ(calls, (std::vector<std::string>{"a1x", "b1x", "b2y"}));
    EXPECT_FALSE(signal.isConnected());
}

TEST(Signal, SlotMayDisconnectItselfOrLaterSlotsDuringAnEmission)
{
    Signal<> signal;
    std::vector<int> calls;
    int first = 0, second = 0, third = 0;
    signal.connect(&first, [&] {
        calls.push_back(1);
        signal.disconnect(&first);
        signal.disconnect(&third);
        signal.connect(&first, [&] { calls.push_back(4); });  // first called by the next emission
    });
    signal.connect(&second, [&] { calls.push_back(2); });
    signal.connect(&third, [&] { calls.push_back(3); });
    // In the first emission, slot first records 1 and removes itself and third. Second still runs,
    // third does not, and the newly connected slot waits.
    signal.emit();
    signal.emit();
    // The second emission runs second before the reconnected first, so a slot connected again
    // comes after those already connected: 1, 2, then 2, 4.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 4}));
}

TEST(Signal, SlotMayDestroyTheSignalsOwner)
{
    struct Owner {
        Signal<int> changed;
    };
    auto owner = std::make_unique<Owner>();
    int calls = 0, tag = 0;
    owner->changed.connect(&tag, [&](int) {
        ++calls;
        // Destroys the signal that is still emitting, so emit must not reach its next slot or
        // touch its own members afterwards.
        owner.reset();
    });
    owner->changed.connect(&calls, [&](int) { ++calls; });  // gone with the signal: not called
    owner->changed.emit(7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owner, nullptr);
}

TEST(Signal, SlotOwnerDisconnectsItsSlotsWhenDestroyed)
{
    struct Listener : SlotOwner {
        void onValue(int v) { values->push_back(v); }
        std::vector<int>* values;
    };
    std::vector<int> values;
    auto signal = std::make_unique<Signal<int>>();
    {
        Listener listener;
        listener.values = &values;
        signal->connect(&listener, [&listener](int v) { listener.onValue(v); });
        signal->emit(1);
    }
    // The listener's SlotOwner destructor removed its slot at the end of the block, so 2 reaches
    // nobody.
    signal->emit(2);
    EXPECT_EQ(values, (std::vector<int>{1}));

    // The signal may go first: the owner's destructor then has nothing to disconnect.
    Listener late;
    late.values = &values;
    signal->connect(&late, [&late](int v) { late.onValue(v); });
    // The signal is destroyed first, and late's destructor then runs at the test's end with no
    // signal left.
    signal.reset();
}

}  // namespace
}  // namespace pellam::rendezvous
