// The source of one still picture read from a file: the engine's idle logo, or a picture the
// host selects. The picture component decodes the file at the wanted size and draws it as
// 24-bit bottom-up rows into the FrameBuffer at every ReadFrame.
// Threads: created on a host thread (or the engine's start); opened, read and destroyed on
// the worker; GetFrameRate, GetPosition and GetDuration also run on host threads and only
// read fields. No lock of its own.
#pragma once

#include <cstdint>

#include "platform/DravCore.h"
#include "sources/FileVideoSource.h"

class PictureSource : public FileVideoSource {
 public:
  // `status` becomes S_OK when the picture component gave an object, E_FAIL otherwise.
  // The window is not read.
  PictureSource(const SourceDescriptor* descriptor, const HostWindow* window, int32_t width, int32_t height,
                HRESULT* status);
  ~PictureSource() override;
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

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

  // Row stride of 24-bit rows padded to a multiple of 4 bytes.
  static int32_t Stride24(int32_t width);

 private:
  [[nodiscard]] int32_t OpenPicture();

  PictureObject pictureObject = nullptr;  // owned; released with the source
  int32_t width = 0;                      // the size the picture is decoded to fit
  int32_t height = 0;
  SourceDescriptor descriptor{};  // own copy; only path is read
  int32_t durationMs = 0;         // nothing sets it: a picture has no duration
};
