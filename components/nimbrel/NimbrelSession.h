// One device held by the proxy, from opening to release: its state value, the properties set
// on it and the device that carries them out.
//   released (0)   no session exists
//   opened (2)     the node is open and its modes are known
//   configured     the chosen size and rate are applied and the buffers are ready
//   running flag   streaming; frames can be read
// Threads: any thread may call; one lock serialises the calls. The state is also readable
// without the lock, so that a host thread asking for it never waits on a frame read. The
// event callback is called with the lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"
#include "platform/Nimbrel.h"
#include "platform/ThreadAnnotations.h"

class NimbrelSession {
 public:
  explicit NimbrelSession(std::unique_ptr<CaptureDevice> device);
  ~NimbrelSession();
  NimbrelSession(const NimbrelSession&) = delete;
  NimbrelSession& operator=(const NimbrelSession&) = delete;

  uint64_t State();
  // Moves one state up or any number down; E_INVALIDARG for a value that is not a state or a
  // move that skips one.
  HRESULT SetState(uint64_t target);
  HRESULT ListValues(int32_t code, uint32_t* count, void* values);
  HRESULT GetProperty(int32_t code, NimbrelPropertyValue* value);
  HRESULT SetProperty(int32_t code, const NimbrelPropertyValue& value);
  HRESULT ReadData(VideoFormatRecord* record, uint8_t* pixels, uint32_t* byteCount);

  static bool IsState(uint64_t value);

 private:
  void LearnSizes() KVX_REQUIRES(mutex_);
  // The mode used for size `index`: among the modes of that size the one offering the
  // fastest rate, then the one cheapest to convert (FrameConverter::Cost).
  const DeviceMode& ModeForSize(size_t index) const KVX_REQUIRES(mutex_);
  size_t SizeInUse() const KVX_REQUIRES(mutex_) {
    return chosenSize_ >= 0 ? static_cast<size_t>(chosenSize_) : 0;
  }
  FrameInterval IntervalInUse() const KVX_REQUIRES(mutex_);
  // The intervals of `mode` the proxy lists and takes: all, or the user's choice (FrameRateChoice.h).
  std::vector<FrameInterval> Offered(const DeviceMode& mode) const KVX_REQUIRES(mutex_);

  std::mutex mutex_;
  std::unique_ptr<CaptureDevice> device_ KVX_GUARDED_BY(mutex_);
  std::atomic<uint64_t> state_{kProxyStateReleased};  // written under mutex_
  std::vector<NimbrelFrameSize> sizes_ KVX_GUARDED_BY(mutex_);
  int64_t chosenSize_ KVX_GUARDED_BY(mutex_) = -1;
  bool rateChosen_ KVX_GUARDED_BY(mutex_) = false;
  FrameInterval chosenInterval_ KVX_GUARDED_BY(mutex_){1, 30};
  std::optional<double> userRate_ KVX_GUARDED_BY(mutex_);  // NIMBREL_FRAME_RATE when opened
  NimbrelWindow window_ KVX_GUARDED_BY(mutex_) = 0;
  uintptr_t callback_ KVX_GUARDED_BY(mutex_) = 0;
  NimbrelWindow callbackWindow_ KVX_GUARDED_BY(mutex_) = 0;
  bool lossReported_ KVX_GUARDED_BY(mutex_) = false;
};
