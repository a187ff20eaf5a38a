// The library as a host loads it, with one seam for the lifetime host: a media file named
// "gate" plays a source whose next read waits for a byte on the descriptor KVX_LIFETIME_GATE_FD
// names, having first written one on KVX_LIFETIME_BUSY_FD, so that the host can keep the
// worker busy past KVX_Release's limit (shortened here) and let it go when it chooses without
// calling into the library; the source holds a descriptor as long as it lives. Every other
// selection is the library's own.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "engine/EngineSeams.h"
#include "tests/fakes/FakeVideoSource.h"

namespace {

constexpr int kGateWaitMs = 30000;  // a host that never opens the gate does not hold us for good

int DescriptorFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : -1;
}

// The first read waits for the gate; the reads after it do not.
void WaitAtTheGate(const std::shared_ptr<std::atomic<bool>>& passed) {
  if (passed->exchange(true)) return;
  const char busy = 'b';
  if (write(DescriptorFromEnvironment("KVX_LIFETIME_BUSY_FD"), &busy, 1) != 1) return;
  pollfd gate{DescriptorFromEnvironment("KVX_LIFETIME_GATE_FD"), POLLIN, 0};
  char byte = 0;
  if (poll(&gate, 1, kGateWaitMs) == 1) (void)read(gate.fd, &byte, 1);
}

// Holds a descriptor while it lives, as a source holds its file or device.
class GatedSource : public FakeVideoSource {
 public:
  GatedSource() : FakeVideoSource(std::make_shared<FakeSourceLog>(), kSourceMediaFile) {
    onRead = [passed = std::make_shared<std::atomic<bool>>(false)] { WaitAtTheGate(passed); };
  }
  ~GatedSource() override {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
};

VideoSource* CreateSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                          int32_t height, const HostWindow* window) {
  static constexpr char16_t kGate[] = u"gate";  // with its terminator
  if (kind != nullptr && *kind == kSourceMediaFile && descriptor != nullptr &&
      std::equal(kGate, kGate + 5, descriptor->path)) {
    return new GatedSource();
  }
  return CreateVideoSource(kind, descriptor, width, height, window);
}

__attribute__((constructor)) void InstallSeams() {
  EngineLimitsForTest().quitWaitMs = 200;
  EngineFaultsForTest().sourceFactory = CreateSource;
}

}  // namespace
