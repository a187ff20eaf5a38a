// POSIX implementation of the OS layer.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Os.h"
#include "platform/OsReal.h"
#include "platform/Utf16.h"

// ---- Event -------------------------------------------------------------------------------

struct Event::State {
  // Guards signalled. manualReset is written only while the event is being constructed, so it is
  // read without the lock.
  std::mutex mutex;
  std::condition_variable cond;
  bool signalled = false;
  bool manualReset = false;
};

Event::Event(bool manualReset, bool initiallySignalled) : state_(std::make_unique<State>()) {
  state_->manualReset = manualReset;
  state_->signalled = initiallySignalled;
}

Event::~Event() = default;

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signalled = true;
  }
  // An auto-reset signal can satisfy one waiter only, so waking the others would just send them
  // back to sleep. A manual-reset signal stays up and releases them all.
  if (state_->manualReset)
    state_->cond.notify_all();
  else
    state_->cond.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = false;
}

WaitResult Event::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Testing the flag rather than the wake-up itself covers spurious wake-ups and a Set that came
  // before the Wait.
  auto ready = [this] { return state_->signalled; };
  // kInfinite is a marker, not a duration, so it must not reach wait_for. With 0 ms the call only
  // polls the flag.
  if (ms == kInfinite) {
    state_->cond.wait(lock, ready);
  } else if (!state_->cond.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
    return WaitResult::kTimeout;
  }
  // The signal is consumed under the lock that saw it, so two waiters cannot both take one Set.
  // Signals are not counted: two Sets before a Wait on an auto-reset event release one waiter.
  if (!state_->manualReset) state_->signalled = false;
  return WaitResult::kSignalled;
}

// ---- CriticalSection ---------------------------------------------------------------------

struct CriticalSection::State {
  // Recursive, so the owning thread may Enter again; it must Leave once for each Enter before
  // another thread gets in.
  std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : state_(std::make_unique<State>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() { state_->mutex.lock(); }
void CriticalSection::Leave() { state_->mutex.unlock(); }
bool CriticalSection::TryEnter() { return state_->mutex.try_lock(); }

// ---- Thread ------------------------------------------------------------------------------

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// Shared between the Thread object and the running thread, so either may go first.
struct Thread::State {
  Entry entry = nullptr;
  void* parameter = nullptr;
  pthread_t handle{};
  std::mutex mutex;
  std::condition_variable cond;
  // Lets the trampoline go on. The destructor sets it too, together with cancelled, so on its own
  // it does not mean that the entry runs.
  bool resumed = false;
  bool cancelled = false;  // destroyed before Resume: the entry never runs
  bool started = false;    // the thread has published its id
  bool ended = false;
  // The pthread handle has been given up, by Join or by the detach in the destructor, and must not
  // be used again.
  bool joined = false;
  uint32_t tid = 0;
  int32_t exitCode = 0;
};

namespace {

void* ThreadTrampoline(void* raw) {
  // The trampoline holds its own reference: the Thread object may be gone before we end.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(raw);
  std::shared_ptr<Thread::State> state = *holder;
  delete holder;
  {
    // The new thread publishes its id, wakes CreateSuspended and then parks until Resume or the
    // destructor sets resumed. One condition variable serves all these waits, hence notify_all
    // throughout.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->tid = CurrentThreadId();
    state->started = true;
    state->cond.notify_all();
    state->cond.wait(lock, [&] { return state->resumed; });
    if (state->cancelled) return nullptr;
  }
  // The entry runs without the mutex, so Id, Join and the destructor can take it meanwhile.
  int32_t code = state->entry(state->parameter);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The code is stored before the lock is released with ended set, so whoever sees ended also
    // reads the final exit code.
    state->exitCode = code;
    state->ended = true;
  }
  state->cond.notify_all();
  return nullptr;
}

}  // namespace

Thread::Thread() : state_(std::make_shared<State>()) {}

std::unique_ptr<Thread> Thread::CreateSuspended(Entry entry, void* parameter) {
  if (entry == nullptr) return nullptr;
  std::unique_ptr<Thread> thread(new (std::nothrow) Thread());
  if (!thread) return nullptr;
  thread->state_->entry = entry;
  thread->state_->parameter = parameter;
  // pthread_create passes a single raw pointer, so the shared reference travels in a heap box. The
  // trampoline deletes the box; if no thread was started, this function does.
  auto* holder = new (std::nothrow) std::shared_ptr<State>(thread->state_);
  if (holder == nullptr) return nullptr;
  if (pthread_create(&thread->state_->handle, nullptr, ThreadTrampoline, holder) != 0) {
    delete holder;
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(thread->state_->mutex);
  // Waiting for started guarantees that Id() is already valid when the caller receives the object.
  thread->state_->cond.wait(lock, [&] { return thread->state_->started; });
  return thread;
}

// Does not wait for a running entry, so whatever its parameter points to must outlive the entry,
// not just this object.
Thread::~Thread() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A successful Join has already released the handle, so there is nothing to detach.
    if (state_->joined) return;
    // A thread never resumed is released without running its entry; a running one is left
    // to end by itself.
    if (!state_->resumed) {
      state_->cancelled = true;
      state_->resumed = true;
    }
    pthread_detach(state_->handle);
    state_->joined = true;
  }
  state_->cond.notify_all();
}

// Tries the strongest priority first and returns the first nice value the system accepts. If the
// limit is -5, the fifteen tries from -20 to -6 fail and -5 is returned; if every try fails, the
// result is the current value.
int Thread::RaisePriority() {
  uint32_t tid;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    tid = state_->tid;
  }
  // Linux keeps a nice value per thread; lower it as far as we are allowed.
  for (int nice = -20; nice < 0; ++nice) {
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return nice;
  }
  // getpriority can return -1 as a genuine nice value, so only errno, cleared beforehand, tells an
  // error apart.
  errno = 0;
  int current = getpriority(PRIO_PROCESS, tid);
  return errno == 0 ? current : 0;
}

void Thread::Resume() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->resumed = true;
  }
  state_->cond.notify_all();
}

WaitResult Thread::Join(uint32_t ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // A handle can be joined only once; repeating a Join that succeeded reports kSignalled from the
  // stored flag.
  if (state_->joined) return state_->ended ? WaitResult::kSignalled : WaitResult::kFailed;
  // A thread waiting for itself would never return, since ended is set only after its entry has
  // finished.
  if (pthread_equal(state_->handle, pthread_self())) return WaitResult::kFailed;
  auto done = [&] { return state_->ended; };
  if (ms == kInfinite) {
    state_->cond.wait(lock, done);
  } else if (!state_->cond.wait_for(lock, std::chrono::milliseconds(ms), done)) {
    // The handle is still unjoined after a timeout, so Join may be called again. A thread that was
    // never resumed also ends up here, or waits without end under kInfinite.
    return WaitResult::kTimeout;
  }
  pthread_t handle = state_->handle;
  state_->joined = true;
  lock.unlock();
  // ended is already set, so this waits only for the trampoline's last steps; the ms limit does
  // not cover it.
  pthread_join(handle, nullptr);
  return WaitResult::kSignalled;
}

int32_t Thread::ExitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Stays 0 until the entry has returned, so 0 alone does not show that the thread has finished.
  return state_->exitCode;
}

uint32_t Thread::Id() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->tid;
}

bool Thread::IsCurrent() const { return Id() == CurrentThreadId(); }

// ---- Clock, executable path, debug output (beneath OsShared.cpp) ------------------------

uint32_t OsRealTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened to 64 bits before multiplying. The cut to 32 bits then wraps about every
  // 49.7 days, so compare ticks by unsigned subtraction.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void OsRealSleep(uint32_t ms) {
  // nanosleep wants the nanoseconds below one billion, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  // An interrupted nanosleep writes the remaining time back into ts, so the loop sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::u16string OsRealExecutablePath() {
  char raw[PATH_MAX + 1];
  // readlink adds no terminator, so the text is taken by its returned length.
  ssize_t n = readlink("/proc/self/exe", raw, PATH_MAX);
  if (n <= 0) return {};
  std::u16string wide;
  if (!Utf8ToUtf16(std::string_view(raw, static_cast<size_t>(n)), wide)) return {};
  return wide;
}

// Silent unless KVX_DEBUG=1.
void OsRealDebugOutput(std::string_view text) {
  if (OsDebugToStderr()) std::fwrite(text.data(), 1, text.size(), stderr);
}

// ---- COM ---------------------------------------------------------------------------------

HRESULT ComInitialize() { return S_OK; }
void ComUninitialize() {}
