// A media object of the media library: one opened file, its video decoder, the frames
// converted to 32-bit BGRX rows bottom-up at the output size, and a decode-ahead thread.
//
// A stream whose display matrix turns, mirrors or flips it is shown so: its frames are
// converted at their stored orientation and then turned into the output, and the file's frame
// size and pixel aspect are those of the picture as shown.
//
// Frames are chosen by position: the frame shown at a position is the last one whose
// presentation time is not after it. Moving ahead decodes forward from the last decoded
// frame; moving back, or more than kForwardDecodeMs ahead with a keyframe in between, seeks
// to the keyframe at or before the position and decodes forward from there.
// While the video state is running (2), the decode-ahead thread keeps up to kFramesAhead
// converted frames ready after the last one handed out, so that a read in steady playback
// only hands over a buffer.
//
// Threads: created and released on any thread through the handle table; FrameData,
// InitializeStream, SeekTo and SetState may be called from any thread. decodeMutex_ guards
// the demuxer, the decoder, the scaler and the pixel pool's contents; queueMutex_ guards the
// ready frames, the free slots, the state and the handed-out frame. Order: decodeMutex_,
// then queueMutex_. The facts (duration, rate, sizes, kind) never change after Create and
// are read without a lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/utessary/MediaInput.h"
#include "components/utessary/PixelPool.h"
#include "platform/ImageRecords.h"
#include "platform/ThreadAnnotations.h"
#include "platform/uTessary.h"

class MediaObjectImpl {
 public:
  // A still image reports this duration, so that it opens as a source (shorter files are
  // refused) and a host's play-time display shows one second.
  static constexpr int32_t kStillImageDurationMs = 1000;
  static constexpr int kFramesAhead = 3;
  static constexpr int64_t kForwardDecodeMs = 1000;

  // Opens the file and checks that its video decodes; the wanted output size is the packed
  // size when it is usable, else the file's own. An audio-only file gives an object and the
  // result kMediaNoVideo; other failures give null.
  // `probeOnly`: only the facts are wanted (no pixel memory, a single decoding thread).
  static std::unique_ptr<MediaObjectImpl> Create(const char16_t* path, uint32_t packedSize,
                                                 FileOpenCallback fileOpen, bool probeOnly, HRESULT* result);
  ~MediaObjectImpl();
  MediaObjectImpl(const MediaObjectImpl&) = delete;
  MediaObjectImpl& operator=(const MediaObjectImpl&) = delete;

  bool HasVideo() const { return hasVideo_; }
  bool IsImage() const { return isImage_; }
  // As the exports carry it: INT32_MAX at most, and for a duration not known.
  int32_t DurationMs() const;
  double FrameRate() const { return frameRate_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool SeekBlocked() const { return seekBlocked_; }
  void FillInfo(MediaObjectInfo* info) const;

  HRESULT SetState(int32_t state);
  HRESULT SeekTo(int32_t positionMs);
  HRESULT InitializeStream(int32_t width, int32_t height);
  HRESULT FrameData(ImageDescriptor* descriptor, uint32_t positionMs);
  // How many scaler contexts were built: one per source format and output size that
  // libswscale converts (frames libyuv converts at their own size need none).
  int ScalerBuilds() const { return scalerBuilds_; }

 private:
  struct Ready {
    int64_t pts;  // stream time base, from the stream's start
    int slot;
    bool first;  // the stream's first frame: it also stands for every earlier position
  };
  static constexpr int64_t kNoPts = INT64_MIN;

  MediaObjectImpl() = default;
  HRESULT Probe(uint32_t packedSize, bool probeOnly);
  // The steps of Probe.
  HRESULT LearnTiming();        // time base, start, rate, sample aspect, orientation
  HRESULT DecodeFirstFrames();  // into replay_: the size, and a still image or a video
  void LearnDuration();

  // Decode side (decodeMutex_ held).
  bool DecodeNext(AVFrame* out, int64_t* pts) KVX_REQUIRES(decodeMutex_);
  bool Convert(const AVFrame* frame, int slot) KVX_REQUIRES(decodeMutex_);
  // Scales and converts `frame` into width x height rows, bottom-up, at `out`.
  bool Scale(const AVFrame* frame, uint8_t* out, int32_t stride, int32_t width, int32_t height)
      KVX_REQUIRES(decodeMutex_);
  bool SeekDemuxer(int64_t targetTs) KVX_REQUIRES(decodeMutex_);
  // To a keyframe whose first frame shows by the target.
  bool SeekBefore(int64_t targetTs) KVX_REQUIRES(decodeMutex_);
  bool ForwardBeatsSeek(int64_t targetTs) const KVX_REQUIRES(decodeMutex_);
  HRESULT DecodeTo(int64_t targetTs, bool afterSeek) KVX_REQUIRES(decodeMutex_, queueMutex_);
  bool AllocatePool(int32_t width, int32_t height, int slots) KVX_REQUIRES(decodeMutex_, queueMutex_);
  void DecodeAheadLoop();

  // Queue side (queueMutex_ held).
  enum class Cover { kFound, kEnd, kMissing };
  Cover TakeCovering(int64_t targetTs) KVX_REQUIRES(queueMutex_);
  void MakeCurrent(const Ready& frame) KVX_REQUIRES(queueMutex_);
  void DropReady() KVX_REQUIRES(queueMutex_);
  // Also the handed-out frame; a new generation of frames begins.
  void DropAll() KVX_REQUIRES(queueMutex_);
  int TakeFreeSlot() KVX_REQUIRES(queueMutex_);
  void FillDescriptor(ImageDescriptor* descriptor) KVX_REQUIRES(queueMutex_);

  std::unique_ptr<MediaInput> input_;
  AvPacketPtr packet_;
  AvFramePtr frame_;
  AvFramePtr candidate_;
  AvFramePtr replay_[2];  // frames decoded while probing, handed out first
  int64_t replayPts_[2] = {0, 0};
  int replayCount_ = 0;
  int replayNext_ = 0;
  struct ScalerKey {
    int sourceWidth, sourceHeight, sourceFormat, width, height;
    bool operator==(const ScalerKey&) const = default;
  };
  SwsContextPtr sws_;
  ScalerKey scalerKey_{};
  int scalerBuilds_ = 0;
  bool demuxEnded_ = false;
  bool decoderEnded_ = false;
  int64_t lastDecodedPts_ = kNoPts;
  int64_t positionedAtTs_ = 0;  // the demuxer's last seek target; 0 from the start
  bool atStreamStart_ = true;   // nothing decoded since the start of the stream

  // Facts.
  bool hasVideo_ = false;
  bool isImage_ = false;
  bool seekBlocked_ = true;
  // Times inside are 64 bits; only what the exports carry is held to 32.
  int64_t durationMs_ = 0;
  bool durationKnown_ = false;
  int64_t endTs_ = kNoPts;  // where the video's last packet ends, when it was measured
  double frameRate_ = 0.0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  AVRational sampleAspect_{1, 1};  // of the picture as shown
  int orientation_ = 1;            // DisplayOrientation.h
  AVRational timeBase_{1, 1000};
  int64_t startTs_ = 0;
  int64_t frameDurationTs_ = 1;
  bool hasIndex_ = false;
  bool jpegFrames_ = false;  // each packet a JPEG picture, its scans checked before decoding

  // Shared with the decode-ahead thread (queueMutex_).
  std::mutex decodeMutex_ KVX_ACQUIRED_BEFORE(queueMutex_);
  std::mutex queueMutex_;
  std::condition_variable wake_;
  std::unique_ptr<PixelPool> pool_;
  std::unique_ptr<PixelPool> retiredPool_;  // holds the frame handed out before a size change
  std::unique_ptr<PixelPool> storedPool_;   // a frame at its stored orientation, when it turns
  std::vector<int> freeSlots_ KVX_GUARDED_BY(queueMutex_);
  std::vector<Ready> ready_ KVX_GUARDED_BY(queueMutex_);
  Ready current_ KVX_GUARDED_BY(queueMutex_){kNoPts, -1, false};
  int slotInFlight_ KVX_GUARDED_BY(queueMutex_) = -1;
  bool endOfFrames_ KVX_GUARDED_BY(queueMutex_) = false;  // no frame follows the last ready one
  bool needsReposition_ KVX_GUARDED_BY(queueMutex_) = false;
  bool quit_ KVX_GUARDED_BY(queueMutex_) = false;
  uint64_t generation_ KVX_GUARDED_BY(queueMutex_) = 0;
  int32_t state_ KVX_GUARDED_BY(queueMutex_) = 0;
  int32_t outWidth_ = 0;
  int32_t outHeight_ = 0;
  int32_t imageConvertedWidth_ = 0;  // the size the still image was last converted at
  int32_t imageConvertedHeight_ = 0;
  PixelHeader header_{};
  std::thread thread_;
};
