/*
 * Represents a living producer by an exclusive flock on the segment's descriptor, and probes for
 * one by briefly asking for a shared lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "components/pellucam/ProducerHold.h"
#include "platform/ScopedFd.h"
#include "platform/SharedMemory.h"

namespace {

// A shared lock is refused while the producer holds its exclusive one.
bool HeldBehind(int fd) {
  int r;
  do {
    r = flock(fd, LOCK_SH | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  // Any failure other than an interruption counts as held, so an unexpected error never makes a
  // segment look abandoned.
  if (r != 0) return true;
  // Dropped at once, since a lingering shared lock would refuse a producer its exclusive one.
  flock(fd, LOCK_UN);
  return false;
}

}  // namespace

std::unique_ptr<ProducerHold> ProducerHold::Take(const SharedMemory& memory) {
  if (memory.fd() < 0 || flock(memory.fd(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  // Only the descriptor's number is kept; `memory` still owns it, so the destructor unlocks
  // without closing.
  return std::unique_ptr<ProducerHold>(new ProducerHold(memory.fd()));
}

bool ProducerHold::Held(const SharedMemory& memory) { return memory.fd() >= 0 && HeldBehind(memory.fd()); }

bool ProducerHold::NameHeld(const std::string& name) {
  // A fresh open has its own lock state, so it conflicts even with a hold taken in this process.
  const ScopedFd fd(shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  return fd.valid() && HeldBehind(fd.get());
}

ProducerHold::~ProducerHold() { flock(static_cast<int>(handle_), LOCK_UN); }
