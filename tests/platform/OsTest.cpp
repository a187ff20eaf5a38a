/*
 * Checks the operating-system layer: events, the re-entrant lock, threads that start suspended,
 * the clock, the program's path and debug output. Tests that need a second party start a thread
 * and join it before reading what it left. The clock is tested once through a TestClock, with
 * exact numbers, and once for real, with loose bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Os.h"
#include "tests/fakes/TestClock.h"

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  // The first argument selects manual reset, the second the initial state.
  Event event(true, false);
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
  event.Set();
  EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
  event.Reset();
  EXPECT_EQ(event.Wait(10), WaitResult::kTimeout);
}

TEST(EventTest, AutoResetReleasesOneWaitThenFallsBack) {
  Event event(false, true);
  EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
}

TEST(EventTest, WaitWakesOnSetFromAnotherThread) {
  Event event(true, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  // The order of Set and Wait does not matter here, because a manual-reset event stays signalled
  // for a wait that begins late.
  EXPECT_EQ(event.Wait(kInfinite), WaitResult::kSignalled);
  setter.join();
}

TEST(CriticalSectionTest, IsReentrantForItsOwnerAndExcludesOthers) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  // Starts as true, so a false afterwards can only come from a refused attempt.
  std::atomic<bool> otherGotIt{true};
  // The attempt needs a thread of its own; the owner's would succeed.
  std::thread other([&] { otherGotIt = cs.TryEnter(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
  cs.Leave();
  // Two Enters take two Leaves; after the first one the section is still held.
  cs.Leave();
  std::thread again([&] {
    otherGotIt = cs.TryEnter();
    if (otherGotIt) cs.Leave();
  });
  again.join();
  EXPECT_TRUE(otherGotIt);
}

namespace {
std::atomic<int> g_ran{0};
int32_t CountAndReturn(void* parameter) {
  g_ran.fetch_add(1);
  // The parameter supplies the exit code, so it must outlive the thread's run.
  return *static_cast<int32_t*>(parameter);
}
int32_t WaitOnEvent(void* parameter) {
  static_cast<Event*>(parameter)->Wait(kInfinite);
  return 7;
}
}  // namespace

TEST(ThreadTest, RunsOnlyAfterResumeAndReportsExitCode) {
  g_ran = 0;
  int32_t code = -1;
  auto thread = Thread::CreateSuspended(CountAndReturn, &code);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread->Id(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_ran.load(), 0);
  thread->RaisePriority();
  thread->Resume();
  EXPECT_EQ(thread->Join(5000), WaitResult::kSignalled);
  EXPECT_EQ(g_ran.load(), 1);
  // The -1 passed in comes back, so negative exit codes keep their sign.
  EXPECT_EQ(thread->ExitCode(), -1);
}

TEST(ThreadTest, JoinTimesOutWhileTheThreadRuns) {
  Event release(true, false);
  auto thread = Thread::CreateSuspended(WaitOnEvent, &release);
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  EXPECT_EQ(thread->Join(20), WaitResult::kTimeout);
  release.Set();
  EXPECT_EQ(thread->Join(5000), WaitResult::kSignalled);
  EXPECT_EQ(thread->ExitCode(), 7);
}

TEST(ThreadTest, ANeverResumedThreadCanBeDestroyed) {
  int32_t code = 0;
  auto thread = Thread::CreateSuspended(CountAndReturn, &code);
  ASSERT_NE(thread, nullptr);
  // The thread function never ran, so destruction must not wait for it to finish.
  thread.reset();
}

TEST(ClockTest, TestClockDrivesTickCountAndSleepAndWraps) {
  // Starts 16 ticks before the 32-bit wrap: 0xFFFFFFF0 plus 32 gives 0x10, and the unsigned
  // difference is still 32.
  TestClock clock(0xFFFFFFF0u);
  EXPECT_EQ(TickCount(), 0xFFFFFFF0u);
  SleepMs(32);
  EXPECT_EQ(TickCount(), 0x10u);
  EXPECT_EQ(static_cast<uint32_t>(TickCount() - 0xFFFFFFF0u), 32u);
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>({32}));
}

TEST(ClockTest, RealClockAdvances) {
  uint32_t before = TickCount();
  SleepMs(40);  // beyond the 16 ms steps in which a Windows tick count moves
  EXPECT_GE(static_cast<uint32_t>(TickCount() - before), 10u);
}

TEST(ExecutablePathTest, NamesThisBinaryAndRefusesABufferTooSmall) {
  char16_t buffer[4096];
  size_t n = ExecutablePath(buffer, 4096);
  ASSERT_GT(n, 0u);
#ifdef _WIN32
  EXPECT_EQ(buffer[1], u':');  // a drive
#else
  EXPECT_EQ(buffer[0], u'/');
#endif
  EXPECT_EQ(buffer[n], u'\0');
  // Filled with letters so that the check below shows the refusal itself writing an empty string.
  char16_t tiny[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(ExecutablePath(tiny, 4), 0u);
  EXPECT_EQ(tiny[0], u'\0');
}

TEST(DebugOutputTest, GoesToTheInstalledSink) {
  DebugCapture capture;
  DebugOutput("one ");
  DebugOutputW(u"two\n");
  EXPECT_EQ(capture.Text(), "one two\n");
}
