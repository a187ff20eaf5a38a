// The abstract source the engine drives: a capture device, a media file or a still picture.
// The virtual operations keep their slot order; results are tested by sign only.
// Threads: created on a host thread; opened, read and destroyed on the engine's worker;
// GetFrameRate, ShowSetupDialog, GetPosition and GetDuration are also called on host threads.
#pragma once

#include <cstdint>

#include "platform/Result.h"
#include "platform/SourceDescriptor.h"

class FrameBuffer;

// A window handle as the host passes it; opaque here.
using HostWindow = uintptr_t;
// The host's event callback, pointer-sized and opaque to the engine.
using HostEventCallback = uintptr_t;

class VideoSource {
 public:
  virtual int32_t IsSameSource(const int32_t* kind, const SourceDescriptor* descriptor) = 0;  // slot 0
  [[nodiscard]] virtual HRESULT Open(FrameBuffer* frames) = 0;                                // 1
  [[nodiscard]] virtual HRESULT Close() = 0;                                                  // 2
  [[nodiscard]] virtual HRESULT Stop() = 0;                                                   // 3
  [[nodiscard]] virtual HRESULT Pause() = 0;                                                  // 4
  [[nodiscard]] virtual HRESULT Run() = 0;                                                    // 5
  [[nodiscard]] virtual HRESULT Seek(int32_t positionMs) = 0;                                 // 6
  virtual double GetFrameRate() = 0;                                                          // 7
  [[nodiscard]] virtual HRESULT ShowSetupDialog(const HostWindow* parent) = 0;                // 8
  [[nodiscard]] virtual HRESULT GetPosition(int32_t* positionMs) = 0;                         // 9
  [[nodiscard]] virtual HRESULT GetDuration(int32_t* durationMs) = 0;                         // 10
  [[nodiscard]] virtual HRESULT ReadFrame(FrameBuffer* frames) = 0;                           // 11
  [[nodiscard]] virtual HRESULT SetOutputSize(int32_t* width, int32_t* height) = 0;           // 12
  [[nodiscard]] virtual HRESULT GetOutputSize(int32_t* width, int32_t* height) = 0;           // 13
  virtual int32_t GetKind() = 0;                                                              // 14
  [[nodiscard]] virtual HRESULT SetEventCallback(HostEventCallback callback) = 0;             // 15
  virtual ~VideoSource() = default;                                                           // 16
};

// Builds the source for `kind` (read once): 0 capture device, 1 media file, 2 still picture;
// null for any other kind or when the new source reports a failed construction.
VideoSource* CreateVideoSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t width,
                               int32_t height, const HostWindow* window);
