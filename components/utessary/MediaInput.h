// One opened media file: its descriptor under a custom FFmpeg I/O context, the demuxer, the
// best video stream and its decoder. Owns all of them and frees them in its destructor.
// Thread: used by one thread at a time (the media object's decode lock guards it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/utessary/FfmpegHandles.h"
#include "platform/ImageRecords.h"
#include "platform/Result.h"
#include "platform/ScopedFd.h"
#include "platform/uTessary.h"

// Frames beyond kMaxFrameSide a side or kMaxFramePixels (platform/ImageRecords.h) are
// refused before anything is allocated for them.

// The media library's own failures.
inline constexpr HRESULT kMediaCannotOpen = static_cast<HRESULT>(0x80040200u);   // not a readable file
inline constexpr HRESULT kMediaUnsupported = static_cast<HRESULT>(0x80040201u);  // no format or codec for it
inline constexpr HRESULT kMediaNoVideo = static_cast<HRESULT>(0x80040202u);      // audio or data only
inline constexpr HRESULT kMediaTooLarge = static_cast<HRESULT>(0x80040203u);     // a frame size out of bounds
inline constexpr HRESULT kMediaEndOfStream = static_cast<HRESULT>(0x80040204u);  // past the last frame
inline constexpr HRESULT kMediaNoPictureSize =
    static_cast<HRESULT>(0x80040205u);  // a video stream of no known size

// FFmpeg's answer `error` (negative) to opening a file or a decoder as a result: no memory or
// no threads are said as E_OUTOFMEMORY (an address-space limit, say), anything else as
// `otherwise`.
HRESULT FfmpegFailure(int error, HRESULT otherwise);
// Sees each message FFmpeg logs (the media library's log callback hands them on): the stream
// analysis's decoders refuse a picture over the pixel limit before its size is kept, and only
// their message tells such a picture from one of no known size.
void NoteFfmpegMessage(const char* line);

class MediaInput {
 public:
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // Opens the file at `path` (NUL-terminated UTF-16) through `fileOpen`, or through the file
  // opener when no callback is given, and finds the best video stream. On failure returns
  // null and the reason in `result`; a file without video still opens (`videoStream` -1,
  // `result` kMediaNoVideo) when `keepWithoutVideo` is set.
  static std::unique_ptr<MediaInput> Open(const char16_t* path, FileOpenCallback fileOpen,
                                          bool keepWithoutVideo, HRESULT* result);

  // Opens the decoder of the video stream; false (and `result`) on failure.
  bool OpenDecoder(int threads, HRESULT* result);

  // Where the video stream's last packet ends (its time plus its duration, in the stream's
  // time base), read from the packets after the stream's last indexed keyframe;
  // AV_NOPTS_VALUE for a file that cannot seek or has no index. Leaves the demuxer at
  // `startTs`, where the stream begins. Before anything is decoded only.
  int64_t MeasureVideoEnd(int64_t startTs);

  AvFormatContextPtr format;
  AvCodecContextPtr decoder;
  AVStream* stream = nullptr;  // the video stream (format's), null without video
  int videoStream = -1;
  bool seekable = false;  // the file's bytes can be read at any offset

 private:
  MediaInput() = default;
  // The steps of Open: false or a failed result leaves the input to be discarded.
  bool OpenFile(const char16_t* path, FileOpenCallback fileOpen);  // a regular, non-empty file
  bool MakeIoContext();                                            // false when memory is short
  HRESULT OpenDemuxer(const std::string& utf8Path);
  HRESULT ChooseVideoStream();

  ScopedFd fd_;
  bool sizeRefused_ = false;  // the analysis refused a picture over the pixel limit
  AvioContextPtr io_;         // reads fd_
};
