/*
 * Drives a CommandQueue directly, with no engine around it, and checks what comes out: order, the
 * merging of equal neighbours, blocking, the hand-over of unserved commands and memory use. Each
 * test gets a fresh queue that SetUp has initialised, posts commands and reads them back through
 * Take or Drain. Where blocking or wake-ups matter, a second thread posts or takes while the test
 * thread does the other half.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/CommandQueue.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Looks at the size before each Take, because Take blocks on an empty queue. That holds only while
// no other thread takes.
std::vector<int32_t> Drain(CommandQueue& q) {
  std::vector<int32_t> codes;
  while (q.SizeForTest() > 0) codes.push_back(q.Take().code);
  return codes;
}

class CommandQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(queue.InitQueue(), S_OK); }
  CommandQueue queue;
};

}  // namespace

TEST_F(CommandQueueTest, AnEqualCommandAtTheBackIsDroppedOthersKeepTheirOrder) {
  queue.Post({kCmdRedraw, 0});
  queue.Post({kCmdRedraw, 0});
  EXPECT_EQ(Drain(queue), std::vector<int32_t>({kCmdRedraw}));

  // Only the back is compared: the poll between the two redraws keeps them apart, so all three
  // stay.
  queue.Post({kCmdRedraw, 0});
  queue.Post({kCmdPollOutputSize, 0});
  queue.Post({kCmdRedraw, 0});
  EXPECT_EQ(Drain(queue), std::vector<int32_t>({kCmdRedraw, kCmdPollOutputSize, kCmdRedraw}));
}

TEST_F(CommandQueueTest, SeeksMergeOnlyWithTheSamePosition) {
  queue.Post({kCmdSeek, 100});
  queue.Post({kCmdSeek, 200});
  queue.Post({kCmdSeek, 200});
  EXPECT_EQ(queue.Take().argument, 100u);
  EXPECT_EQ(queue.Take().argument, 200u);
  EXPECT_EQ(queue.SizeForTest(), 0u);
}

TEST_F(CommandQueueTest, ContainsLooksAtEveryCommandAndComparesCodesOnly) {
  EXPECT_FALSE(queue.Contains(kCmdRefresh));
  queue.Post({kCmdRefresh, 5});
  queue.Post({kCmdTick, 0});
  EXPECT_TRUE(queue.Contains(kCmdRefresh));
  EXPECT_TRUE(queue.Contains(kCmdTick));
  EXPECT_FALSE(queue.Contains(kCmdRedraw));
}

TEST_F(CommandQueueTest, ClearEmptiesAndALaterPostIsTheOnlyCommand) {
  // Clearing a queue that holds nothing is allowed too.
  queue.ClearQueue();
  EXPECT_EQ(queue.SizeForTest(), 0u);
  queue.Post({kCmdTick, 0});
  queue.Post({kCmdRedraw, 0});
  queue.ClearQueue();
  queue.Post({kCmdTick, 0});
  EXPECT_EQ(Drain(queue), std::vector<int32_t>({kCmdTick}));
}

TEST_F(CommandQueueTest, TakeBlocksUntilAnotherThreadPosts) {
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the Post, so a Take that returned without waiting would find it still false.
    posted = true;
    queue.Post({kCmdSeek, 42});
  });
  EngineCommand c = queue.Take();
  EXPECT_TRUE(posted.load());
  EXPECT_EQ(c.code, kCmdSeek);
  EXPECT_EQ(c.argument, 42u);
  poster.join();
}

TEST_F(CommandQueueTest, ACommandPostedWhileTheWorkerSleepsIsAlwaysServed) {
  constexpr int kCount = 2000;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(queue.Take().argument, static_cast<uintptr_t>(i));
  });
  // Each argument differs from the one before, so nothing merges. A merged or lost command would
  // leave the worker waiting for its 2000th forever.
  for (int i = 0; i < kCount; ++i) queue.Post({kCmdSeek, static_cast<uintptr_t>(i)});
  worker.join();
}

TEST_F(CommandQueueTest, CommandsThatLeaveUnservedAreHandedToTheDropHandler) {
  std::vector<int32_t> dropped;
  queue.SetDropHandler([&](const EngineCommand& c) { dropped.push_back(c.code); });
  queue.Post({kCmdSelectSource, 1});
  queue.Post({kCmdTick, 0});
  // The clear hands over the first two commands in posting order, DestroyCommands the third.
  queue.ClearQueue();
  queue.Post({kCmdEnumDevices, 2});
  queue.DestroyCommands();
  EXPECT_EQ(dropped, std::vector<int32_t>({kCmdSelectSource, kCmdTick, kCmdEnumDevices}));
}

TEST_F(CommandQueueTest, ABurstBeyondTheRingGrowsItAndLosesNothing) {
  const size_t n = CommandQueue::kInitialCapacity * 5 + 3;
  // Taken part-way first, so that the ring wraps before it grows.
  for (size_t i = 0; i < 10; ++i) queue.Post({kCmdSeek, i});
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(queue.Take().argument, i);
  for (size_t i = 0; i < n; ++i) queue.Post({kCmdSeek, i});
  queue.Post({kCmdSeek, n - 1});  // merges with the back across the growth
  EXPECT_EQ(queue.SizeForTest(), n);
  EXPECT_GE(queue.CapacityForTest(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(queue.Take().argument, i);
  EXPECT_EQ(queue.SizeForTest(), 0u);
}

TEST_F(CommandQueueTest, SteadyPostingAndTakingAllocatesNothing) {
  // A tick a frame, with a poll or a redraw between some of them, for many times the ring's
  // size: the ring wraps and keeps its memory.
  queue.Post({kCmdTick, 0});
  // One round before the count starts keeps first-use allocations out of it.
  queue.Take();
  ScopedAllocationCount allocations;
  for (int i = 0; i < 1000; ++i) {
    queue.Post({kCmdTick, 0});
    // When i is 0, 7, 14 and so on, three posts leave two commands: the tick and one poll.
    if (i % 7 == 0) queue.Post({kCmdPollOutputSize, 0});
    if (i % 7 == 0) queue.Post({kCmdPollOutputSize, 0});  // merged
    while (queue.SizeForTest() > 0) queue.Take();
  }
  EXPECT_EQ(allocations.Count(), 0u);
  EXPECT_EQ(queue.CapacityForTest(), CommandQueue::kInitialCapacity);
}
