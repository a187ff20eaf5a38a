// Must not pass the check: a field guarded by a CriticalSection written without it. Shows that
// the annotations are Clang's attributes there, not the nothing they are elsewhere.
#include "platform/Os.h"

class Counter {
 public:
  void Locked() {
    ScopedLock hold(lock_);
    ++count_;
  }
  void Unlocked() { ++count_; }

 private:
  CriticalSection lock_;
  int count_ KVX_GUARDED_BY(lock_) = 0;
};
