#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "components/pellucam/DeliveryClock.h"
#include "components/pellucam/PellucamLayout.h"

namespace {

constexpr uint64_t kMs = 1000000;  // nanoseconds

struct IntervalCase {
  const char* name;
  std::vector<int64_t> stated;   // per frame, 100 ns units
  std::vector<uint64_t> gapsMs;  // before each frame after the first
  int64_t expected;              // the interval given for the last frame
};

class FrameIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(FrameIntervalTest, GivesTheStatedIntervalOrTheOneTheFramesShow) {
  const IntervalCase& c = GetParam();
  FrameInterval interval;
  uint64_t now = 5000 * kMs;
  int64_t got = 0;
  for (size_t i = 0; i < c.stated.size(); ++i) {
    if (i > 0) now += c.gapsMs[i - 1] * kMs;
    got = interval.Next(c.stated[i], now);
  }
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameIntervalTest,
    ::testing::Values(IntervalCase{"StatedWins", {400000, 400000}, {10}, 400000},
                      IntervalCase{"NothingStatedBeforeASecondFrame", {0}, {}, kDefaultTimePerFrame},
                      IntervalCase{"NothingStatedMeasured", {0, 0, 0, 0}, {40, 40, 40}, 400000},
                      IntervalCase{
                          "AbsurdStatementsMeasured", {1, -5, kMaxTimePerFrame + 1}, {100, 100}, 1000000},
                      IntervalCase{"GapsHeldToTheLimits", {0, 0}, {100000}, kMaxTimePerFrame},
                      IntervalCase{"FramesAtOneInstantShowNoInterval", {0, 0}, {0}, kDefaultTimePerFrame},
                      IntervalCase{"AnAverageNotTheLastGap", {0, 0, 0}, {40, 120}, 500000}),
    [](const ::testing::TestParamInfo<IntervalCase>& test) { return std::string(test.param.name); });

// The clock's thread against the real time, with generous bounds only.
TEST(DeliveryClockTest, RepeatsAtTheIntervalUntilStoppedAndANewFrameRearmsIt) {
  std::atomic<int> repeats{0};
  DeliveryClock clock([&] { repeats.fetch_add(1); });
  clock.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(repeats.load(), 0);  // nothing was published: nothing to repeat
  clock.Published(200000);       // 20 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int seen = repeats.load();
  EXPECT_GE(seen, 10);  // about 24
  EXPECT_LE(seen, 30);
  // Frames that come well within the interval leave nothing to repeat.
  clock.Published(10000000);  // 1 s
  const int before = repeats.load();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clock.Published(10000000);
  }
  EXPECT_EQ(repeats.load(), before);
  clock.Kick();  // a new client wants the frame now
  for (int i = 0; i < 100 && repeats.load() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(repeats.load(), before + 1);
  clock.Stop();
  const int stopped = repeats.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(repeats.load(), stopped);
}

}  // namespace
