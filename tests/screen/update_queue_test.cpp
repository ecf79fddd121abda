/*
 * Tests UpdateQueue, which collects changed rectangles from any thread and hands them out in
 * drain. mergeOverlapping sorts rectangles by row, then column, and merges a pair whose bounding
 * box has less area than the two together. It returns how many rectangles remain at the front of
 * the vector. enqueue returns true only for the rectangle that arms a drain. drain then visits,
 * holds or ignores the entries according to its two flags.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "screen/picture/UpdateQueue.h"

namespace pellam {
namespace {

// mergeOverlapping works in place and returns the count kept; the tail past that count is dropped
// so whole vectors can be compared.
std::vector<UpdateRect> merged(std::vector<UpdateRect> rects) {
    rects.resize(static_cast<std::size_t>(UpdateQueue::mergeOverlapping(rects)));
    return rects;
}

// Worked sums: 10×10 squares at (0,0) and (2,2) have a 12×12 box, 144 under 200, so they merge. At
// (0,0) and (5,5) the box is 15×15, 225 over 200, so they stay apart. In the sorting case, (0,0)
// and (8,0) give an 18×10 box, 180 under 200, so they merge.
TEST(UpdateQueueMerge, KeepsOrMergesByArea) {
    const struct {
        const char* why;
        std::vector<UpdateRect> in;
        std::vector<UpdateRect> out;
    } kCases[] = {
        {"empty queue", {}, {}},
        {"one rectangle", {{5, 5, 10, 10}}, {{5, 5, 10, 10}}},
        {"side by side: the union's area equals the sum, so they stay apart",
         {{10, 0, 10, 10}, {0, 0, 10, 10}},
         {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"a rectangle inside another merges into it",
         {{20, 20, 5, 5}, {0, 0, 100, 100}},
         {{0, 0, 100, 100}}},
        {"an L of two strips: the bounding box (10000) beats the sum (2000)",
         {{0, 0, 100, 10}, {0, 0, 10, 100}},
         {{0, 0, 100, 10}, {0, 0, 10, 100}}},
        {"two squares overlapping much: the union (144) is below the sum (200)",
         {{0, 0, 10, 10}, {2, 2, 10, 10}},
         {{0, 0, 12, 12}}},
        {"two squares overlapping little: the union (225) is above the sum, so apart",
         {{5, 5, 10, 10}, {0, 0, 10, 10}},
         {{0, 0, 10, 10}, {5, 5, 10, 10}}},
        {"sorted by row, then column; a far rectangle stays",
         {{500, 500, 4, 4}, {8, 0, 10, 10}, {0, 0, 10, 10}},
         {{0, 0, 18, 10}, {500, 500, 4, 4}}},
        {"equal rectangles merge into one",
         {{3, 3, 7, 7}, {3, 3, 7, 7}, {3, 3, 7, 7}},
         {{3, 3, 7, 7}}},
    };
    for (const auto& c : kCases) {
        // Names the failing case in the report.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.out, merged(c.in));
    }
}

TEST(UpdateQueueMerge, ManyEqualKeysSortSafely) {
    // A comparator that never answers "equal" lets a sort run outside the range on runs of equal
    // keys; the ordering by row, then column, is a strict weak ordering.
    std::vector<UpdateRect> rects(512, UpdateRect{64, 64, 1, 1});
    // Every third of the 512 entries moves to row 0 with x from 0 to 6, leaving long runs of equal
    // keys at (64,64) and repeated small keys.
    for (int i = 0; i < 512; i += 3)
        rects[static_cast<std::size_t>(i)] = {static_cast<float>(i % 7), 0, 1, 1};
    const auto out = merged(rects);
    // Each neighbouring pair must be in row, then column, order; equal positions may sit next to
    // each other.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_TRUE(out[i - 1].y < out[i].y ||
                    (out[i - 1].y == out[i].y && out[i - 1].x <= out[i].x));
}

TEST(UpdateQueue, OverflowWidensTheFirstEntry) {
    UpdateQueue queue;
    EXPECT_TRUE(queue.enqueue({0, 0, 1, 1}));  // the first arms a drain
    // The other entries, at x = 2i on row 100, never arm another drain while the first is pending.
    for (int i = 1; i < UpdateQueue::kCapacity; ++i)
        EXPECT_FALSE(queue.enqueue({static_cast<float>(2 * i), 100, 1, 1}));
    EXPECT_EQ(UpdateQueue::kCapacity, queue.count());
    EXPECT_FALSE(queue.enqueue({50, 50, 10, 10}));  // the 513th
    // Once the queue is full, its count stays the same and the extra rectangle is folded into slot
    // 0.
    EXPECT_EQ(UpdateQueue::kCapacity, queue.count());

    std::vector<UpdateRect> visited;
    queue.drain(false, false, [&](const UpdateRect& r) { visited.push_back(r); });
    ASSERT_FALSE(visited.empty());
    // Slot 0, {0,0,1,1}, widened to cover {50,50,10,10}, spans 0 to 60 on both axes.
    EXPECT_EQ((UpdateRect{0, 0, 60, 60}), visited.front()) << "slot 0 took the union";
}

TEST(UpdateQueue, DrainObeysQuittingAndHolds) {
    UpdateQueue queue;
    queue.enqueue({0, 0, 10, 10});
    int visits = 0;
    auto count = [&](const UpdateRect&) { ++visits; };

    // With the second flag set, the drain is Held: nothing is visited and the entry stays.
    EXPECT_EQ(UpdateQueue::DrainOutcome::Held, queue.drain(false, true, count));
    EXPECT_EQ(1, queue.count());
    EXPECT_TRUE(queue.isDrainRequested()) << "a held queue stays armed";
    EXPECT_FALSE(queue.enqueue({20, 20, 5, 5})) << "no second drain while one is pending";

    // With the first flag set, the drain is Ignored and the entries are kept, as the two visits
    // below show.
    EXPECT_EQ(UpdateQueue::DrainOutcome::Ignored, queue.drain(true, false, count));
    EXPECT_EQ(0, visits);

    // With both flags clear, each entry is visited once and the queue is emptied and disarmed.
    EXPECT_EQ(UpdateQueue::DrainOutcome::Drained, queue.drain(false, false, count));
    EXPECT_EQ(2, visits);
    EXPECT_EQ(0, queue.count());
    EXPECT_FALSE(queue.isDrainRequested());
    EXPECT_TRUE(queue.enqueue({0, 0, 1, 1})) << "the next rectangle arms a new drain";
}

TEST(UpdateQueue, ProducersOnOtherThreadsLoseNothing) {
    UpdateQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 100;  // 400 in all: below the capacity, so every one is kept
    std::vector<std::thread> producers;
    // Each thread writes its own row, y = 20t and x = 20i, with 10×10 rectangles. Every two
    // rectangles are at least 10 pixels apart, so their bounding box always outweighs their sum.
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < kEach; ++i)
                queue.enqueue({static_cast<float>(i * 20), static_cast<float>(t * 20), 10, 10});
        });
    for (auto& p : producers) p.join();
    // The count is read before the drain, so it shows that no enqueue was lost to a race between
    // threads.
    EXPECT_EQ(kThreads * kEach, queue.count());
    int visits = 0;
    queue.drain(false, false, [&](const UpdateRect&) { ++visits; });
    EXPECT_EQ(kThreads * kEach, visits) << "apart by 10 pixels: nothing merges";
}

}  // namespace
}  // namespace pellam
