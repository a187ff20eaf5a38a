// The fault guard: an access fault inside an armed call comes back as a false result on that
// thread. (What happens to every other fault is the platform's: FaultGuardPosixTest.cpp,
// FaultGuardWin32Test.cpp.)
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/FaultGuard.h"
#include "tests/support/WriteThroughNull.h"

TEST(FaultGuardTest, AFaultInsideAnArmedCallComesBackAsFalseAndTheThreadGoesOn) {
  FaultGuardScope scope;
  ASSERT_TRUE(scope.Active());
  int after = 0;
  EXPECT_FALSE(CatchingFaults([&] {
    WriteThroughNull(1);
    after = 1;  // never reached
  }));
  EXPECT_EQ(after, 0);
  // Again and again: nothing is left blocked, no point left armed.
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
