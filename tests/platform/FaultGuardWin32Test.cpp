// The fault guard on Windows: an armed call's own exception handlers see its faults first, the
// thread's handler chain and its x87 registers are as before once a fault has been caught, and
// every fault outside an armed call reaches the process's unhandled-exception filter.
#include "platform/Win32Headers.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/FaultGuard.h"
#include "tests/support/WriteThroughNull.h"

namespace {

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// A callee's own handler that looks at every fault and takes none (as a crash logger would).
int g_seenByCallee = 0;
EXCEPTION_DISPOSITION NTAPI LookingHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if ((record->ExceptionFlags & EXCEPTION_UNWINDING) == 0) ++g_seenByCallee;
  return ExceptionContinueSearch;
}

// Links LookingHandler into the chain and faults with it still linked, as a callee that
// registered a handler and never got to take it off would.
__attribute__((noinline)) void FaultWithAHandlerOfItsOwn() {
  EXCEPTION_REGISTRATION_RECORD own{};
  own.Handler = LookingHandler;
  own.Next = ChainHead();
  SetChainHead(&own);
  WriteThroughNull(1);
  SetChainHead(own.Next);
}

// Faults with the x87 register stack full, as code interrupted in the middle of its sums does.
__attribute__((noinline)) void FaultWithTheFloatingPointStackFull() {
  asm volatile(
      "fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
      "movl $1, (%0)"
      :
      : "r"(static_cast<int*>(nullptr))
      : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

LONG WINAPI ExitWith42(EXCEPTION_POINTERS*) {
  ExitProcess(42);
  return EXCEPTION_CONTINUE_SEARCH;
}

class FaultGuardWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(FaultGuardWin32Test, TheCallsOwnHandlerSeesTheFaultFirstAndTheChainIsPutBack) {
  FaultGuardScope scope;
  EXCEPTION_REGISTRATION_RECORD* const before = ChainHead();
  g_seenByCallee = 0;
  EXPECT_FALSE(CatchingFaults([] { FaultWithAHandlerOfItsOwn(); }));
  EXPECT_EQ(g_seenByCallee, 1);
  // The registration the abandoned call left on its stack is no longer in the chain.
  EXPECT_EQ(ChainHead(), before);
  EXPECT_TRUE(CatchingFaults([] {}));
  EXPECT_EQ(ChainHead(), before);
}

TEST_F(FaultGuardWin32Test, TheFloatingPointStackIsEmptyAfterAFault) {
  FaultGuardScope scope;
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(CatchingFaults([] { FaultWithTheFloatingPointStackFull(); }));
  // With eight registers left loaded the next load would overflow and every sum be NaN.
  volatile double a = 1.5;
  volatile double b = 2.25;
  const double product = a * b;
  EXPECT_EQ(product, 3.375);
}

TEST_F(FaultGuardWin32Test, FaultsOutsideAnArmedCallReachTheUnhandledExceptionFilter) {
  // Another thread, without a scope of its own, while this one is guarded.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWith42);
        FaultGuardScope scope;
        std::thread([] { WriteThroughNull(5); }).join();
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(42), "");
  // The guarded thread itself, outside an armed call, after an exception left one.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWith42);
        FaultGuardScope scope;
        try {
          CatchingFaults([] { throw 1; });
        } catch (int) {
        }
        WriteThroughNull(6);
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(42), "");
  // Inside a call, once the thread's scope has ended.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWith42);
        { FaultGuardScope scope; }
        CatchingFaults([] { WriteThroughNull(7); });
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(42), "");
}
