// The fault guard on 32-bit Windows: structured exceptions, caught by an exception registration
// of our own that RunCatchingFaults links into the thread's chain (fs:0) around the call, as a
// __try/__except block would. So the call's own handlers (a host effect's __try) see its faults
// first, ours takes an access fault that none of them took, and a fault anywhere else never
// meets us: it goes along the chain to whatever handles it (an outer frame, the process's
// unhandled-exception filter) exactly as before. Vectored handlers, which the system asks before
// any frame, still see every fault first. (The system accepts a handler in our DLLs: they carry
// no SafeSEH table and are not marked as using no exception handlers.)
//
// The handler does not jump out of the dispatcher, which would leave the system's dispatch
// state behind. It rewrites the faulting thread's context to resume in ResumeAtRecoveryPoint,
// on the abandoned call's stack where it faulted, and answers ExceptionContinueExecution.
// That function then puts the chain back as it was before the call (registrations the call
// left behind are dropped, none of their handlers is run), empties the x87 register stack the
// call may have left loaded (a double-returning function would otherwise overflow it), and
// returns to the recovery point with __builtin_setjmp/__builtin_longjmp, which restore the
// stack and frame pointers and nothing else: unlike msvcrt's longjmp they unwind no frames.
#include "platform/Win32Headers.h"

#include <cstdint>

#include "platform/FaultGuard.h"

#if !defined(__i386__)
#error "the Windows fault guard is written for 32-bit x86 (exception registrations on fs:0)"
#endif

namespace {

constexpr DWORD kDirectionFlag = 0x400;

// One armed call. The registration comes first: the dispatcher hands its address to the
// handler, which finds the rest behind it.
struct RecoveryFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  void* jump[5];  // __builtin_setjmp's buffer
};

thread_local bool t_guarded = false;

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

bool IsAccessFault(DWORD code) {
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR ||
         code == EXCEPTION_DATATYPE_MISALIGNMENT;
}

// Entered in place of the faulting instruction, with `frame` in ECX; never returns.
[[noreturn]] __attribute__((fastcall, noinline, force_align_arg_pointer)) void ResumeAtRecoveryPoint(
    RecoveryFrame* frame) {
  SetChainHead(frame->registration.Next);
  uint16_t control;
  asm volatile("fnstcw %0\n\tfninit\n\tfldcw %0" : "=m"(control) : : "memory");
  __builtin_longjmp(frame->jump, 1);
}

EXCEPTION_DISPOSITION NTAPI OnException(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                        void*) {
  constexpr DWORD kNotOurs = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND | EXCEPTION_NONCONTINUABLE;
  if ((record->ExceptionFlags & kNotOurs) != 0 || !IsAccessFault(record->ExceptionCode)) {
    return ExceptionContinueSearch;
  }
  context->Eip = reinterpret_cast<DWORD>(&ResumeAtRecoveryPoint);
  context->Ecx = reinterpret_cast<DWORD>(static_cast<RecoveryFrame*>(establisher));
  context->EFlags &= ~kDirectionFlag;  // the ABI's state for a call
  return ExceptionContinueExecution;
}

}  // namespace

FaultGuardScope::FaultGuardScope() {
  if (t_guarded) return;  // the thread is guarded already, by an outer scope
  t_guarded = true;
  slot_ = 0;
}

FaultGuardScope::~FaultGuardScope() {
  if (slot_ >= 0) t_guarded = false;
}

bool RunCatchingFaults(void (*body)(void*), void* context) {
  if (!t_guarded) {
    body(context);
    return true;
  }
  RecoveryFrame frame;
  frame.registration.Handler = OnException;
  frame.registration.Next = ChainHead();
  // Back here through ResumeAtRecoveryPoint, which has already put the chain back.
  if (__builtin_setjmp(frame.jump) != 0) return false;
  SetChainHead(&frame.registration);
  try {
    body(context);
  } catch (...) {
    SetChainHead(frame.registration.Next);
    throw;
  }
  SetChainHead(frame.registration.Next);
  return true;
}
