/*
 * Turns an errno into a sentence about the camera's shared memory object under /dev/shm. An error
 * handed in goes straight to the wording; 0 first sends the code looking through the same
 * obstacles a start would meet, and the errno found is then worded the same way. The helpers look
 * at the system again while wording, so the sentence describes the state at that moment, which may
 * have changed since the failure.
 */
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "components/pellucam/CameraProblem.h"
#include "components/pellucam/PellucamLayout.h"
#include "components/pellucam/ProducerHold.h"
#include "platform/SharedMemory.h"

namespace {

constexpr const char* kShmFolder = "/dev/shm";

// Rounds up to whole mebibytes, so 1 byte reads "1 MB" and 1048577 bytes read "2 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Who holds the camera: the producer's pid from its header when the header reads as a camera's.
std::string Holder(const std::string& name) {
  std::unique_ptr<SharedMemory> memory = SharedMemory::Open(name, kPellucamHeaderBytes, kPellucamTotalBytes);
  if (memory) {
    const PellucamHeader* header = SegmentHeader(memory->data());
    const uint32_t pid = header->producerPid.load(std::memory_order_relaxed);
    if (header->magic.load(std::memory_order_acquire) == kPellucamMagic && pid != 0) {
      return "process " + std::to_string(pid);
    }
  }
  return "another program";
}

std::string InUse(const std::string& object, const std::string& name) {
  const std::string ns = SharedNamespace();
  return object + " is in use: " + Holder(name) + " already runs this user's camera" +
         (ns.empty() ? "" : " in the namespace \"" + ns + "\"") +
         " (a second camera needs a PELLUCAM_NAMESPACE of its own)";
}

// The owner is checked before the folder: another user's object explains the failure even where
// the folder itself is writable. If neither check finds a cause, the text of the errno passed in
// is used.
std::string Taken(const std::string& object, const std::string& path, int error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) {
    return object + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), so it cannot be replaced while it is there";
  }
  if (access(kShmFolder, W_OK) != 0) {
    return object + " cannot be made: " + kShmFolder + " is not writable (" + std::strerror(errno) + ")";
  }
  return object + " cannot be made: " + std::strerror(error);
}

std::string NoRoom(const std::string& object) {
  struct statvfs fs {};
  const std::string free = statvfs(kShmFolder, &fs) == 0
                               ? Megabytes(static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize) + " free"
                               : "no room";
  return object + " cannot be made: " + kShmFolder + " has " + free + " and the camera needs " +
         Megabytes(kPellucamTotalBytes);
}

// The cause of a failed start, found by looking: the errno the start would have met, or 0.
int LookForProblem(const std::string& name, const std::string& path) {
  // Must come first: a running producer's segment belongs to this user too, and would otherwise be
  // counted below as room to be regained.
  if (ProducerHold::NameHeld(name)) return EBUSY;
  struct stat st {};
  uint64_t replaced = 0;  // a stale segment of ours gives its room back when it is replaced
  if (lstat(path.c_str(), &st) == 0) {
    if (st.st_uid != geteuid()) return EEXIST;
    // st_blocks counts 512-byte units whatever the file system's block size, and only what is
    // really allocated: 2048 blocks give back 1 MB.
    replaced = static_cast<uint64_t>(st.st_blocks) * 512u;
  }
  struct statvfs fs {};
  if (statvfs(kShmFolder, &fs) != 0) return errno;
  if (access(kShmFolder, W_OK) != 0) return EACCES;
  if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize + replaced < kPellucamTotalBytes) return ENOSPC;
  // Address space for the mapping (an address-space limit counts every mapping).
  void* probe =
      mmap(nullptr, kPellucamTotalBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // The probe asks for addresses only (no access, no reserved swap), so a failure here points to
  // the address space and not to used-up memory.
  if (probe == MAP_FAILED) return ENOMEM;
  munmap(probe, kPellucamTotalBytes);
  return 0;
}

}  // namespace

std::string DescribeCameraProblem(int error) {
  const std::string name = SharedObjectName(kPellucamSegmentName);
  // Nothing is put between folder and name, so the name has to bring its own leading slash.
  const std::string path = kShmFolder + name;
  const std::string object = "the camera's shared memory " + path;
  if (error == 0) error = LookForProblem(name, path);
  switch (error) {
    case 0:
      return {};
    case EBUSY:
    case EWOULDBLOCK:
      return InUse(object, name);
    case EEXIST:
    case EACCES:
    case EPERM:
    case EROFS:
      return Taken(object, path, error);
    case ENOSPC:
      return NoRoom(object);
    case ENOMEM:
      return object + " cannot be mapped: there is not enough memory or address space for its " +
             Megabytes(kPellucamTotalBytes) + " (is a limit set with ulimit -v?)";
    // Also reached from the search, when statvfs finds no such folder.
    case ENOENT:
      return object + " cannot be made: no shared memory is mounted at " + kShmFolder;
    default:
      return object + " cannot be made: " + std::strerror(error);
  }
}
