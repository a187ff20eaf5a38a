// The fault guard: an access fault inside an armed call comes back as a false result on that
// thread; every other fault reaches the handler that was there before.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/FaultGuard.h"

namespace {

// A store through a null pointer that the compiler cannot see (and the sanitizers let through
// to the hardware).
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull(int value) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = value;
}

void ExitWith42(int, siginfo_t*, void*) { _exit(42); }

void InstallExitHandler() {
  struct sigaction action {};
  action.sa_sigaction = ExitWith42;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

class FaultGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(FaultGuardTest, AFaultInsideAnArmedCallComesBackAsFalseAndTheThreadGoesOn) {
  FaultGuardScope scope;
  ASSERT_TRUE(scope.Active());
  int after = 0;
  EXPECT_FALSE(CatchingFaults([&] {
    WriteThroughNull(1);
    after = 1;  // never reached
  }));
  EXPECT_EQ(after, 0);
  // Again and again: the signal is not left blocked, the point not left armed.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(CatchingFaults([] { WriteThroughNull(2); }));
  int ran = 0;
  EXPECT_TRUE(CatchingFaults([&] { ran = 1; }));
  EXPECT_EQ(ran, 1);
  // A fault in an inner call returns to the inner point; the outer call carries on.
  bool inner = true;
  EXPECT_TRUE(CatchingFaults([&] { inner = CatchingFaults([] { WriteThroughNull(3); }); }));
  EXPECT_FALSE(inner);
  // Exceptions pass through untouched.
  EXPECT_THROW(CatchingFaults([] { throw std::runtime_error("raised"); }), std::runtime_error);
  EXPECT_FALSE(CatchingFaults([] { WriteThroughNull(4); }));
}

TEST_F(FaultGuardTest, FaultsOutsideAnArmedCallReachTheHandlerThatWasThereBefore) {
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

TEST_F(FaultGuardTest, TheLastScopePutsThePreviousHandlerBack) {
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
