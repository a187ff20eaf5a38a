// The source for a webcam or another capture device. Every device operation goes through the
// capture proxy (platform/Nimbrel.h), which identifies the device by the address of this
// source's own copy of its descriptor.
// Threads: created, given its event callback and compared (IsSameSource) on a host thread
// before it is installed; opened, read, resized, closed and destroyed on the engine's worker.
// GetFrameRate, GetPosition, GetDuration and ShowSetupDialog are also called on host threads:
// the first reads an atomic, the next two constants, and the dialog goes to the proxy, which
// serialises its calls per device. No lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Nimbrel.h"
#include "sources/VideoSource.h"

class CaptureDeviceSource : public VideoSource {
 public:
  CaptureDeviceSource(const SourceDescriptor* descriptor, const HostWindow* window, int32_t width,
                      int32_t height, HRESULT* status);
  ~CaptureDeviceSource() override;
  CaptureDeviceSource(const CaptureDeviceSource&) = delete;
  CaptureDeviceSource& operator=(const CaptureDeviceSource&) = delete;

  int32_t IsSameSource(const int32_t* kind, const SourceDescriptor* descriptor) override;
  [[nodiscard]] HRESULT Open(FrameBuffer* frames) override;
  [[nodiscard]] HRESULT Close() override;
  [[nodiscard]] HRESULT Stop() override;
  [[nodiscard]] HRESULT Pause() override;
  [[nodiscard]] HRESULT Run() override;
  [[nodiscard]] HRESULT Seek(int32_t positionMs) override;
  double GetFrameRate() override;
  [[nodiscard]] HRESULT ShowSetupDialog(const HostWindow* parent) override;
  [[nodiscard]] HRESULT GetPosition(int32_t* positionMs) override;
  [[nodiscard]] HRESULT GetDuration(int32_t* durationMs) override;
  [[nodiscard]] HRESULT ReadFrame(FrameBuffer* frames) override;
  [[nodiscard]] HRESULT SetOutputSize(int32_t* width, int32_t* height) override;
  [[nodiscard]] HRESULT GetOutputSize(int32_t* width, int32_t* height) override;
  int32_t GetKind() override;
  [[nodiscard]] HRESULT SetEventCallback(HostEventCallback callback) override;

  // The entry whose width and height are both strictly nearer to (wantedWidth, wantedHeight)
  // than every earlier best, starting from entry 0; E_FAIL when the device listed no sizes.
  [[nodiscard]] HRESULT FindNearestSize(int32_t wantedWidth, int32_t wantedHeight, int32_t* nearestWidth,
                                        int32_t* nearestHeight) const;
  // Sets the listed rate nearest to `target` (strictly nearer than 100.0 and than every
  // earlier rate; the first rate listed when none is). E_FAIL when the device lists none.
  [[nodiscard]] HRESULT ChooseFrameRate(double target);

  const SourceDescriptor* Descriptor() const { return &descriptor; }

 private:
  // Gives `frames` a zeroed buffer of `bytes` bytes laid out as w x h at `bits` per pixel,
  // rows bottom-up. False (no pixels) when the size is impossible or memory is short.
  bool AllocateFrames(FrameBuffer* frames, int32_t w, int32_t h, int32_t bits, uint64_t bytes);
  void ReleaseSizeList();
  // The steps of Open after the device is opened.
  void LearnSizeList();
  HRESULT SetRequiredProperties();  // each property the device needs before it is configured
  void SetRequiredProperty(int32_t code);
  HRESULT StartRunning();  // configured, then running; released again when either fails

  int32_t width;
  int32_t height;
  HostWindow hostWindow;
  int32_t sizeCount;
  std::unique_ptr<NimbrelFrameSize[]> sizeList;
  std::atomic<double> frameRate;
  SourceDescriptor descriptor;
  FrameBuffer* boundFrames;  // borrowed: the buffer given to Open
  HostEventCallback eventCallback;
};
