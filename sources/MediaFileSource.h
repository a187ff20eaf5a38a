// The source for a video or image file, decoded by the media library. The library hands out
// the frame at any position; this source decides which position is current, from the play
// clock of FileVideoSource (fed by the tick count), and ends a video at its duration.
// Threads: created on a host thread (the factory); opened, read, controlled and destroyed on
// the engine's worker. GetFrameRate, GetPosition and GetDuration also run on host threads:
// the fields they read (mediaObject, kind, durationMs) are atomics; the library accepts calls
// on two threads. No lock of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/SourceDescriptor.h"
#include "platform/uTessary.h"
#include "sources/FileVideoSource.h"

class MediaFileSource : public FileVideoSource {
 public:
  // Copies the descriptor (a null one reads as an empty path); never fails: `status` (when
  // given) becomes S_OK. The window is not read.
  MediaFileSource(const SourceDescriptor* descriptor, const HostWindow* window, int32_t width, int32_t height,
                  HRESULT* status);
  ~MediaFileSource() override;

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

  // Frames shorter than this cannot be played.
  static constexpr int32_t kMinimumDurationMs = 50;

 private:
  [[nodiscard]] HRESULT SetVideoState(int32_t state);

  std::atomic<MediaObject> mediaObject{0};
  std::atomic<int32_t> durationMs{0};
  int32_t width;
  int32_t height;
  int32_t seekBlocked = 1;
  SourceDescriptor descriptor;
  // False when the copied path has no terminator within its field: such a path names no file.
  bool pathTerminated;
  std::atomic<int32_t> kind{kSourceOtherMedia};
};
