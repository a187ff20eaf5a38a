// The fault guard on POSIX: every fault outside an armed call reaches the signal handler that
// was there before, and the last scope puts that handler back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/FaultGuard.h"
#include "tests/support/WriteThroughNull.h"

namespace {

void ExitWith42(int, siginfo_t*, void*) { _exit(42); }

void InstallExitHandler() {
  struct sigaction action {};
  action.sa_sigaction = ExitWith42;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

class FaultGuardPosixTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(FaultGuardPosixTest, FaultsOutsideAnArmedCallReachTheHandlerThatWasThereBefore) {
  // Another thread, without a scope of its own, while this one is guarded.
  EXPECT_EXIT(
      {
        InstallExitHandler();
        FaultGuardScope scope;
        std::thread([] { WriteThroughNull(5); }).join();
        _exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  // The guarded thread itself, outside an armed call, and after an exception left one.
  EXPECT_EXIT(
      {
        InstallExitHandler();
        FaultGuardScope scope;
        try {
          CatchingFaults([] { throw 1; });
        } catch (int) {
        }
        WriteThroughNull(6);
        _exit(0);
      },
      ::testing::ExitedWithCode(42), "");
  // With nothing installed before, the default action ends the process as it would have.
  EXPECT_EXIT(
      {
        signal(SIGSEGV, SIG_DFL);
        FaultGuardScope scope;
        WriteThroughNull(7);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(FaultGuardPosixTest, TheLastScopePutsThePreviousHandlerBack) {
  EXPECT_EXIT(
      {
        InstallExitHandler();
        {
          FaultGuardScope outer;
          std::thread([] {
            FaultGuardScope worker;
            CatchingFaults([] { WriteThroughNull(8); });
          }).join();
        }
        struct sigaction current {};
        sigaction(SIGSEGV, nullptr, &current);
        _exit((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == ExitWith42 ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}
