#include "components/utessary/MediaObject.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "components/utessary/YuvToBgrx.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "components/utessary/DisplayOrientation.h"
#include "platform/JpegStructure.h"

namespace {

constexpr AVRational kMilliseconds{1, 1000};
// Damaged packets in a row, without a frame between them, after which the stream counts as
// ended.
constexpr int kMaxPacketErrors = 64;

constexpr int64_t kTimeLimit = int64_t{1} << 60;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

bool ValidRate(AVRational r) {
  if (r.num <= 0 || r.den <= 0) return false;
  const double fps = av_q2d(r);
  return fps >= 0.1 && fps <= 1000.0;
}

bool IsImageDemuxer(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  const std::string_view name(format->name);
  return name == "image2" || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

// Frame threads cost CPU of their own (each holds a context and frames wait to be handed
// between them): one thread decodes 1080p at 60 frames a second several times over, at the
// least CPU a frame (measured: 2.8 ms a frame on one thread, 3.2 on two, 3.4 on four), so a
// thread is added for each further 1080p60's worth of pixels, up to four.
int DecodingThreads(const AVStream* stream) {
  constexpr double kPixelsPerThread = 1920.0 * 1080.0 * 60.0;
  const AVCodecParameters* par = stream->codecpar;
  const AVRational rate = ValidRate(stream->avg_frame_rate) ? stream->avg_frame_rate
                          : ValidRate(stream->r_frame_rate) ? stream->r_frame_rate
                                                            : AVRational{30, 1};
  const double pixelRate = static_cast<double>(par->width) * par->height * av_q2d(rate);
  return static_cast<int>(std::clamp(std::ceil(pixelRate / kPixelsPerThread), 1.0, 4.0));
}

// A JPEG picture whose scans would take too long to decode (a progressive one may repeat its
// scans thousands of times for a few bytes each) counts as damaged and is never decoded.
bool JpegPacketAllowed(const AVPacket& packet) {
  JpegSurvey survey;
  SurveyJpeg(packet.data, static_cast<size_t>(packet.size), survey);
  return JpegWorkAllowed(survey);
}

void CopyName(char* out, size_t capacity, const char* name) {
  std::memset(out, 0, capacity);
  if (name != nullptr) std::strncpy(out, name, capacity - 1);
}

}  // namespace

std::unique_ptr<MediaObjectImpl> MediaObjectImpl::Create(const char16_t* path, uint32_t packedSize,
                                                         FileOpenCallback fileOpen, bool probeOnly,
                                                         HRESULT* result) {
  std::unique_ptr<MediaObjectImpl> object(new (std::nothrow) MediaObjectImpl());
  if (object == nullptr) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  object->input_ = MediaInput::Open(path, fileOpen, /*keepWithoutVideo=*/true, result);
  if (object->input_ == nullptr) return nullptr;
  if (*result == kMediaNoVideo) {
    const int64_t duration = object->input_->format->duration;
    object->durationKnown_ = duration > 0;
    object->durationMs_ = duration > 0 ? av_rescale(duration, 1000, AV_TIME_BASE) : 0;
    return object;
  }
  *result = object->Probe(packedSize, probeOnly);
  if (*result < 0) return nullptr;
  return object;
}

HRESULT MediaObjectImpl::Probe(uint32_t packedSize, bool probeOnly) {
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  candidate_.reset(av_frame_alloc());
  replay_[0].reset(av_frame_alloc());
  replay_[1].reset(av_frame_alloc());
  if (packet_ == nullptr || frame_ == nullptr || candidate_ == nullptr || replay_[0] == nullptr ||
      replay_[1] == nullptr) {
    return E_OUTOFMEMORY;
  }
  HRESULT result = S_OK;
  // Still images and fuzzed inputs need no frame threads; videos get as few as their pixel
  // rate needs.
  if (!input_->OpenDecoder(probeOnly ? 1 : DecodingThreads(input_->stream), &result)) return result;
  result = LearnTiming();
  if (Failed(result)) return result;
  result = DecodeFirstFrames();
  if (Failed(result)) return result;
  LearnDuration();
  if (probeOnly) return S_OK;

  const int32_t wantedWidth = static_cast<int32_t>(packedSize & 0xFFFFu);
  const int32_t wantedHeight = static_cast<int32_t>(packedSize >> 16);
  const bool wantedUsable = FrameSizeAllowed(wantedWidth, wantedHeight);
  if (!AllocatePool(wantedUsable ? wantedWidth : width_, wantedUsable ? wantedHeight : height_,
                    isImage_ ? 1 : kFramesAhead + 3)) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MediaObjectImpl::LearnTiming() {
  const AVStream* stream = input_->stream;
  timeBase_ = stream->time_base;
  if (timeBase_.num <= 0 || timeBase_.den <= 0) return kMediaUnsupported;
  startTs_ = stream->start_time != AV_NOPTS_VALUE
                 ? std::clamp<int64_t>(stream->start_time, -kTimeLimit, kTimeLimit)
                 : 0;
  AVRational rate = ValidRate(stream->avg_frame_rate) ? stream->avg_frame_rate
                    : ValidRate(stream->r_frame_rate) ? stream->r_frame_rate
                                                      : AVRational{25, 1};
  frameRate_ = av_q2d(rate);
  frameDurationTs_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase_));
  sampleAspect_ = av_guess_sample_aspect_ratio(input_->format.get(), input_->stream, nullptr);
  if (sampleAspect_.num <= 0 || sampleAspect_.den <= 0 || av_q2d(sampleAspect_) < 0.05 ||
      av_q2d(sampleAspect_) > 20.0) {
    sampleAspect_ = AVRational{1, 1};
  }
  size_t matrixBytes = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixBytes);
  if (matrix != nullptr && matrixBytes >= 9 * sizeof(int32_t)) {
    int32_t words[9];
    std::memcpy(words, matrix, sizeof(words));
    orientation_ = OrientationFromDisplayMatrix(words);
  }
  // A picture turned a quarter shows its pixels' height across.
  if (OrientationTurns(orientation_)) sampleAspect_ = AVRational{sampleAspect_.den, sampleAspect_.num};
  hasIndex_ = avformat_index_get_entries_count(stream) > 0;
  jpegFrames_ = stream->codecpar->codec_id == AV_CODEC_ID_MJPEG;
  // A stream that starts late and states no duration of its own: the container's duration
  // may be its length or the time of its end (some muxers write the latter), so the end is
  // read from the stream itself.
  if (stream->duration <= 0 && startTs_ != 0) endTs_ = input_->MeasureVideoEnd(startTs_);
  return S_OK;
}

HRESULT MediaObjectImpl::DecodeFirstFrames() {
  // The first frames show that the stream decodes at all and whether it holds one frame
  // (a still image) or more; they are handed out again before anything new is decoded.
  if (!DecodeNext(replay_[0].get(), &replayPts_[0])) return kMediaUnsupported;
  const bool turns = OrientationTurns(orientation_);
  width_ = turns ? replay_[0]->height : replay_[0]->width;
  height_ = turns ? replay_[0]->width : replay_[0]->height;
  if (!FrameSizeAllowed(width_, height_)) return kMediaTooLarge;
  const bool second = DecodeNext(replay_[1].get(), &replayPts_[1]);
  replayCount_ = second ? 2 : 1;
  isImage_ = !second || IsImageDemuxer(input_->format->iformat) ||
             (input_->stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  hasVideo_ = true;
  lastDecodedPts_ = kNoPts;
  atStreamStart_ = true;
  return S_OK;
}

void MediaObjectImpl::LearnDuration() {
  if (isImage_) {
    durationMs_ = kStillImageDurationMs;
    frameRate_ = 15.0;
    replayCount_ = 0;  // replay_[0] is the picture itself
  } else {
    const AVStream* stream = input_->stream;
    int64_t duration = kNoPts;
    int64_t length;
    if (stream->duration > 0) {
      duration = av_rescale_q(stream->duration, timeBase_, kMilliseconds);
    } else if (endTs_ != kNoPts && !__builtin_sub_overflow(endTs_, startTs_, &length) && length > 0) {
      duration = av_rescale_q(length, timeBase_, kMilliseconds);
    } else if (input_->format->duration > 0) {
      duration = av_rescale(input_->format->duration, 1000, AV_TIME_BASE);
    }
    // Without a known duration the video plays until its frames end.
    durationKnown_ = duration != kNoPts && duration > 0;
    durationMs_ = durationKnown_ ? duration : 0;
  }
  if (isImage_) durationKnown_ = true;
  seekBlocked_ = !input_->seekable || isImage_ || !durationKnown_;
}

int32_t MediaObjectImpl::DurationMs() const { return durationKnown_ ? ClampToInt32(durationMs_) : INT32_MAX; }

MediaObjectImpl::~MediaObjectImpl() {
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MediaObjectImpl::FillInfo(MediaObjectInfo* info) const {
  const int32_t size = info->size;
  std::memset(info, 0, sizeof(*info));
  info->size = size;
  info->hasVideo = hasVideo_ ? 1 : 0;
  info->isImage = isImage_ ? 1 : 0;
  info->width = width_;
  info->height = height_;
  info->durationMs = DurationMs();
  info->frameRateMilli = static_cast<int32_t>(std::lround(frameRate_ * 1000.0));
  info->sampleAspectNum = sampleAspect_.num;
  info->sampleAspectDen = sampleAspect_.den;
  const AVFormatContext* format = input_->format.get();
  CopyName(info->formatName, sizeof(info->formatName),
           format->iformat != nullptr ? format->iformat->name : nullptr);
  CopyName(info->codecName, sizeof(info->codecName),
           input_->decoder != nullptr && input_->decoder->codec != nullptr ? input_->decoder->codec->name
                                                                           : nullptr);
  info->seekBlocked = seekBlocked_ ? 1 : 0;
}

bool MediaObjectImpl::AllocatePool(int32_t width, int32_t height, int slots) {
  std::unique_ptr<PixelPool> pool = PixelPool::Create(width, height, slots);
  if (pool == nullptr) return false;
  std::unique_ptr<PixelPool> stored;
  if (orientation_ != 1) {
    const bool turns = OrientationTurns(orientation_);
    stored = PixelPool::Create(turns ? height : width, turns ? width : height, 1);
    if (stored == nullptr) return false;
  }
  storedPool_ = std::move(stored);
  // The frame handed out last may still be in use (a redraw of a paused clip after a size
  // change): its memory stays until a new frame takes its place.
  if (current_.slot >= 0 && pool_ != nullptr) retiredPool_ = std::move(pool_);
  pool_ = std::move(pool);
  outWidth_ = width;
  outHeight_ = height;
  freeSlots_.clear();
  freeSlots_.reserve(static_cast<size_t>(slots));
  for (int i = slots - 1; i >= 0; --i) {
    if (i != slotInFlight_) freeSlots_.push_back(i);
  }
  ready_.clear();
  ready_.reserve(static_cast<size_t>(slots));
  current_ = Ready{kNoPts, -1, false};
  imageConvertedWidth_ = 0;
  imageConvertedHeight_ = 0;
  return true;
}

bool MediaObjectImpl::DecodeNext(AVFrame* out, int64_t* pts) {
  if (replayNext_ < replayCount_) {
    av_frame_unref(out);
    av_frame_move_ref(out, replay_[replayNext_].get());
    *pts = replayPts_[replayNext_];
    ++replayNext_;
    lastDecodedPts_ = *pts;
    return true;
  }
  if (decoderEnded_) return false;
  AVCodecContext* decoder = input_->decoder.get();
  int errors = 0;
  for (;;) {
    int r = avcodec_receive_frame(decoder, out);
    if (r == 0) {
      if (!FrameSizeAllowed(out->width, out->height)) {
        av_frame_unref(out);
        continue;
      }
      const int64_t ts = out->best_effort_timestamp;
      int64_t rel;
      if (ts == AV_NOPTS_VALUE || __builtin_sub_overflow(ts, startTs_, &rel)) {
        rel = lastDecodedPts_ == kNoPts ? positionedAtTs_ : SaturatingAdd(lastDecodedPts_, frameDurationTs_);
      }
      // Times stay far from the limits of 64 bits, so differences of them never overflow.
      rel = std::clamp<int64_t>(rel, -kTimeLimit, kTimeLimit);
      // Damaged streams may repeat or reorder times; frames are kept in decoding order.
      if (lastDecodedPts_ != kNoPts && rel <= lastDecodedPts_) rel = SaturatingAdd(lastDecodedPts_, 1);
      lastDecodedPts_ = rel;
      *pts = rel;
      return true;
    }
    // The end of the frames, or a decoder that gave up: either way no frame follows.
    if (r != AVERROR(EAGAIN) || demuxEnded_) {
      decoderEnded_ = true;
      return false;
    }
    r = av_read_frame(input_->format.get(), packet_.get());
    if (r < 0) {
      // The end of the file, or a file that breaks here: the frames end like at the end.
      demuxEnded_ = true;
      avcodec_send_packet(decoder, nullptr);
      continue;
    }
    if (packet_->stream_index != input_->videoStream) {
      av_packet_unref(packet_.get());
      continue;
    }
    r = jpegFrames_ && !JpegPacketAllowed(*packet_) ? AVERROR_INVALIDDATA
                                                    : avcodec_send_packet(decoder, packet_.get());
    av_packet_unref(packet_.get());
    if (r < 0 && r != AVERROR(EAGAIN) && ++errors > kMaxPacketErrors) {
      decoderEnded_ = true;
      return false;
    }
  }
}

bool MediaObjectImpl::Convert(const AVFrame* frame, int slot) {
  if (pool_ == nullptr || slot < 0 || slot >= pool_->Images()) return false;
  if (orientation_ == 1) return Scale(frame, pool_->Image(slot), pool_->Stride(), outWidth_, outHeight_);
  // At the stored orientation first, then turned into the slot.
  const bool turns = OrientationTurns(orientation_);
  const int32_t storedWidth = turns ? outHeight_ : outWidth_;
  const int32_t storedHeight = turns ? outWidth_ : outHeight_;
  return storedPool_ != nullptr &&
         Scale(frame, storedPool_->Image(0), storedPool_->Stride(), storedWidth, storedHeight) &&
         OrientBottomUp(storedPool_->Image(0), storedPool_->Stride(), storedWidth, storedHeight, orientation_,
                        pool_->Image(slot), pool_->Stride());
}

bool MediaObjectImpl::Scale(const AVFrame* frame, uint8_t* out, int32_t stride, int32_t width,
                            int32_t height) {
  // At its own size a common YUV frame converts in one pass through libyuv.
  if (frame->width == width && frame->height == height && YuvToBgrxTakes(frame->format))
    return ConvertYuvToBgrx(frame, out, stride, /*bottomUp=*/true);
  const ScalerKey key{frame->width, frame->height, frame->format, width, height};
  if (sws_ == nullptr || key != scalerKey_) {
    // Built once per source format and output size and kept: libswscale's own cache does not
    // recognise formats it stores under another name (BGR0 as BGRA, full-range YUV as YUV),
    // and a context rebuilt each frame costs dozens of allocations.
    sws_.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                              height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    scalerKey_ = key;
    ++scalerBuilds_;
    if (sws_ == nullptr) return false;
  }
  // Rows bottom-up: the picture's top row goes to the last stored row. The pool's rows are
  // padded for the blocks the scaler writes.
  uint8_t* destination[4] = {out + static_cast<ptrdiff_t>(height - 1) * stride, nullptr, nullptr, nullptr};
  int destinationStride[4] = {-stride, 0, 0, 0};
  return sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, destination,
                   destinationStride) > 0;
}

bool MediaObjectImpl::SeekDemuxer(int64_t targetTs) {
  if (!input_->seekable) return false;
  for (AvFramePtr& replay : replay_) av_frame_unref(replay.get());
  replayCount_ = 0;
  replayNext_ = 0;
  const int64_t target = SaturatingAdd(targetTs, startTs_);
  int r = av_seek_frame(input_->format.get(), input_->videoStream, target, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = avformat_seek_file(input_->format.get(), input_->videoStream, INT64_MIN, target, target, 0);
  if (r < 0) return false;
  avcodec_flush_buffers(input_->decoder.get());
  demuxEnded_ = false;
  decoderEnded_ = false;
  lastDecodedPts_ = kNoPts;
  positionedAtTs_ = targetTs;
  atStreamStart_ = targetTs <= 0;
  return true;
}

bool MediaObjectImpl::SeekBefore(int64_t targetTs) {
  // Keyframe indexes may hold decoding times, which run ahead of presentation times when
  // frames are reordered: a keyframe found for the target can still show after it. The
  // first frame is looked at, and the seek goes further back until it shows in time.
  const int64_t step0 = std::max<int64_t>(1, av_rescale_q(kForwardDecodeMs, kMilliseconds, timeBase_));
  int64_t seekTs = targetTs;
  int64_t step = step0;
  for (int attempt = 0;; ++attempt) {
    if (!SeekDemuxer(seekTs)) return false;
    int64_t pts;
    if (!DecodeNext(replay_[0].get(), &pts)) return true;  // nothing there: the reads find the end
    replayPts_[0] = pts;
    replayCount_ = 1;
    replayNext_ = 0;
    if (pts <= targetTs || seekTs <= 0 || attempt >= 5) return true;
    seekTs = std::max<int64_t>(0, SaturatingAdd(std::min(seekTs, pts), -step));
    step = step > INT64_MAX / 2 ? step : step * 2;
  }
}

bool MediaObjectImpl::ForwardBeatsSeek(int64_t targetTs) const {
  const int64_t from = lastDecodedPts_ != kNoPts ? lastDecodedPts_ : positionedAtTs_;
  if (targetTs < from) return false;
  if (!input_->seekable) return true;
  if (SaturatingAdd(targetTs, -std::max(from, -kTimeLimit)) <=
      av_rescale_q(kForwardDecodeMs, kMilliseconds, timeBase_))
    return true;
  if (hasIndex_) {
    // Far ahead, but no keyframe lies between the decoder and the target: seeking would
    // only go back.
    const int index =
        av_index_search_timestamp(input_->stream, SaturatingAdd(targetTs, startTs_), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(input_->stream, index) : nullptr;
    int64_t keyTs;
    if (entry != nullptr && !__builtin_sub_overflow(entry->timestamp, startTs_, &keyTs) && keyTs <= from)
      return true;
  }
  return false;
}

int MediaObjectImpl::TakeFreeSlot() {
  if (freeSlots_.empty()) return -1;
  const int slot = freeSlots_.back();
  freeSlots_.pop_back();
  return slot;
}

void MediaObjectImpl::DropReady() {
  for (const Ready& frame : ready_) freeSlots_.push_back(frame.slot);
  ready_.clear();
}

void MediaObjectImpl::DropAll() {
  DropReady();
  if (current_.slot >= 0) freeSlots_.push_back(current_.slot);
  current_ = Ready{kNoPts, -1, false};
  endOfFrames_ = false;
  ++generation_;
}

void MediaObjectImpl::MakeCurrent(const Ready& frame) {
  if (current_.slot >= 0 && current_.slot != frame.slot) freeSlots_.push_back(current_.slot);
  current_ = frame;
}

MediaObjectImpl::Cover MediaObjectImpl::TakeCovering(int64_t targetTs) {
  // The candidates in time order: the frame handed out last, then the ready ones.
  const bool haveCurrent = current_.slot >= 0;
  int best = -2;  // -1: the current frame; i >= 0: ready_[i]
  if (haveCurrent && current_.pts <= targetTs) best = -1;
  for (size_t i = 0; i < ready_.size() && ready_[i].pts <= targetTs; ++i) best = static_cast<int>(i);
  if (best == -2) {
    // Before every candidate: only the stream's first frame stands for earlier positions.
    if (haveCurrent && current_.first) {
      best = -1;
    } else if (!haveCurrent && !ready_.empty() && ready_[0].first) {
      best = 0;
    } else {
      return Cover::kMissing;
    }
  }
  const Ready& chosen = best == -1 ? current_ : ready_[static_cast<size_t>(best)];
  const bool hasSuccessor = best + 1 < static_cast<int>(ready_.size());
  Cover cover = Cover::kFound;
  if (!hasSuccessor && targetTs >= SaturatingAdd(chosen.pts, frameDurationTs_)) {
    if (!endOfFrames_) return Cover::kMissing;
    cover = Cover::kEnd;
  }
  if (best >= 0) {
    const Ready taken = ready_[static_cast<size_t>(best)];
    for (int i = 0; i < best; ++i) freeSlots_.push_back(ready_[static_cast<size_t>(i)].slot);
    ready_.erase(ready_.begin(), ready_.begin() + best + 1);
    MakeCurrent(taken);
  }
  return cover;
}

void MediaObjectImpl::FillDescriptor(ImageDescriptor* descriptor) {
  if (current_.slot < 0) return;
  header_ =
      PixelHeader{kBottomUpTag, pool_->Stride(), pool_->Image(current_.slot), outWidth_, outHeight_, 0, 4};
  retiredPool_.reset();  // nothing points into it any more
  descriptor->layout0 = 1;
  descriptor->layout1 = 0;
  descriptor->formatTag = kBottomUpTag;
  descriptor->layout3 = 0;
  descriptor->layout4 = 0;
  descriptor->layoutFlag = 0;
  descriptor->width = outWidth_;
  descriptor->height = outHeight_;
  // The picture's shape on display is the file's (its pixels' aspect applied), whatever size
  // it was decoded at, so that a 16:9 clip decoded at a 4:3 camera size is fitted, not
  // stretched. Given on the output's height.
  const double fileAspect =
      static_cast<double>(width_) * av_q2d(sampleAspect_) / static_cast<double>(height_);
  const double displayWidth = std::round(outHeight_ * fileAspect);
  descriptor->displayWidth = static_cast<int32_t>(std::clamp(displayWidth, 1.0, 1.0 * kMaxFrameSide * 20));
  descriptor->displayHeight = outHeight_;
  descriptor->pixelHeader = &header_;
}

HRESULT MediaObjectImpl::DecodeTo(int64_t targetTs, bool afterSeek) {
  bool haveCandidate = false;
  bool haveNext = false;
  Ready candidate{kNoPts, -1, false};
  int64_t nextPts = kNoPts;
  for (;;) {
    const bool first = atStreamStart_;
    int64_t pts;
    if (!DecodeNext(frame_.get(), &pts)) {
      endOfFrames_ = true;
      break;
    }
    atStreamStart_ = false;
    // Frames up to the target replace each other unconverted; after a seek the first frame
    // stands in when the seek landed past the target.
    if (pts <= targetTs || (!haveCandidate && (first || afterSeek))) {
      av_frame_unref(candidate_.get());
      av_frame_move_ref(candidate_.get(), frame_.get());
      haveCandidate = true;
      candidate = Ready{pts, -1, first};
      if (pts > targetTs) break;
      continue;
    }
    haveNext = true;
    nextPts = pts;
    break;
  }
  if (haveCandidate) {
    DropReady();
    const int slot = TakeFreeSlot();
    if (slot < 0 || !Convert(candidate_.get(), slot)) {
      if (slot >= 0) freeSlots_.push_back(slot);
      av_frame_unref(candidate_.get());
      av_frame_unref(frame_.get());
      return E_FAIL;
    }
    candidate.slot = slot;
    MakeCurrent(candidate);
    av_frame_unref(candidate_.get());
  }
  if (haveNext) {
    const int slot = TakeFreeSlot();
    if (slot >= 0 && Convert(frame_.get(), slot)) {
      ready_.push_back(Ready{nextPts, slot, false});
    } else if (slot >= 0) {
      freeSlots_.push_back(slot);
    }
    av_frame_unref(frame_.get());
  }
  if (haveCandidate) return S_OK;
  switch (TakeCovering(targetTs)) {
    case Cover::kFound:
      return S_OK;
    case Cover::kEnd:
      return kMediaEndOfStream;
    case Cover::kMissing:
      break;
  }
  return endOfFrames_ ? kMediaEndOfStream : E_FAIL;
}

HRESULT MediaObjectImpl::FrameData(ImageDescriptor* descriptor, uint32_t positionMs) {
  if (descriptor == nullptr) return E_POINTER;
  if (!hasVideo_) return kMediaNoVideo;
  if (isImage_) {
    std::lock_guard<std::mutex> decode(decodeMutex_);
    std::lock_guard<std::mutex> queue(queueMutex_);
    if (imageConvertedWidth_ != outWidth_ || imageConvertedHeight_ != outHeight_) {
      if (!Convert(replay_[0].get(), 0)) return E_FAIL;
      imageConvertedWidth_ = outWidth_;
      imageConvertedHeight_ = outHeight_;
    }
    current_ = Ready{0, 0, true};
    FillDescriptor(descriptor);
    return S_OK;
  }
  const int64_t targetTs = av_rescale_q_rnd(positionMs, kMilliseconds, timeBase_, AV_ROUND_DOWN);
  {
    // Steady playback: the frame is ready, only the buffer changes hands.
    std::lock_guard<std::mutex> queue(queueMutex_);
    if (!needsReposition_) {
      const Cover cover = TakeCovering(targetTs);
      if (cover != Cover::kMissing) {
        FillDescriptor(descriptor);
        wake_.notify_one();
        return cover == Cover::kFound ? S_OK : kMediaEndOfStream;
      }
    }
  }
  HRESULT result;
  {
    std::lock_guard<std::mutex> decode(decodeMutex_);
    std::lock_guard<std::mutex> queue(queueMutex_);
    Cover cover = needsReposition_ ? Cover::kMissing : TakeCovering(targetTs);
    if (cover != Cover::kMissing) {
      result = cover == Cover::kFound ? S_OK : kMediaEndOfStream;
    } else if (!needsReposition_ && ForwardBeatsSeek(targetTs)) {
      result = DecodeTo(targetTs, false);
    } else {
      needsReposition_ = false;
      DropAll();
      // A file that cannot seek goes on from where its decoder stands.
      SeekBefore(targetTs);
      result = DecodeTo(targetTs, true);
    }
    FillDescriptor(descriptor);
  }
  wake_.notify_one();
  return result;
}

HRESULT MediaObjectImpl::InitializeStream(int32_t width, int32_t height) {
  if (!hasVideo_) return kMediaNoVideo;
  if (!FrameSizeAllowed(width, height)) return E_INVALIDARG;
  std::lock_guard<std::mutex> decode(decodeMutex_);
  std::lock_guard<std::mutex> queue(queueMutex_);
  if (width == outWidth_ && height == outHeight_) return S_OK;
  const bool decodedAny = current_.slot >= 0 || !ready_.empty() || replayNext_ > 0;
  if (!AllocatePool(width, height, isImage_ ? 1 : kFramesAhead + 3)) return E_OUTOFMEMORY;
  ++generation_;
  endOfFrames_ = false;
  // The converted frames are gone; the decoder stands after them, so the next read finds
  // its frame again from a keyframe.
  if (!isImage_ && decodedAny) needsReposition_ = true;
  return S_OK;
}

HRESULT MediaObjectImpl::SeekTo(int32_t positionMs) {
  if (positionMs < 0) return E_INVALIDARG;
  if (!hasVideo_) return kMediaNoVideo;
  if (seekBlocked_) return E_FAIL;
  {
    std::lock_guard<std::mutex> decode(decodeMutex_);
    std::lock_guard<std::mutex> queue(queueMutex_);
    DropAll();
    needsReposition_ = false;
    const int64_t targetTs = av_rescale_q_rnd(positionMs, kMilliseconds, timeBase_, AV_ROUND_DOWN);
    if (!SeekBefore(targetTs)) {
      needsReposition_ = true;
      return E_FAIL;
    }
  }
  wake_.notify_one();
  return S_OK;
}

HRESULT MediaObjectImpl::SetState(int32_t state) {
  if (state < 0 || state > 2) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> queue(queueMutex_);
    state_ = state;
  }
  if (state == 2 && hasVideo_ && !isImage_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { DecodeAheadLoop(); });
    } catch (...) {
      // Without the thread every read decodes for itself.
    }
  }
  wake_.notify_one();
  return S_OK;
}

void MediaObjectImpl::DecodeAheadLoop() {
  // A batch thread does not preempt the reader it is woken by: the read that frees a slot
  // returns first, and the refill runs beside it.
#ifdef SCHED_BATCH
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  pthread_setname_np(pthread_self(), "utessary-decode");  // the name measurements count it by
#endif  // elsewhere (Windows) the time-critical reader is never preempted by a normal thread
  for (;;) {
    int slot;
    uint64_t generation;
    {
      std::unique_lock<std::mutex> queue(queueMutex_);
      wake_.wait(queue, [this] {
        return quit_ || (state_ == 2 && !endOfFrames_ && !needsReposition_ &&
                         ready_.size() < static_cast<size_t>(kFramesAhead) && !freeSlots_.empty());
      });
      if (quit_) return;
      slot = TakeFreeSlot();
      slotInFlight_ = slot;
      generation = generation_;
    }
    std::lock_guard<std::mutex> decode(decodeMutex_);
    bool stale;
    {
      std::lock_guard<std::mutex> queue(queueMutex_);
      // A seek, a new size or a read that decoded for itself came in between.
      stale = generation != generation_ || needsReposition_ || state_ != 2 || endOfFrames_ || quit_;
    }
    bool decoded = false;
    bool converted = false;
    bool first = false;
    int64_t pts = kNoPts;
    if (!stale) {
      first = atStreamStart_;
      decoded = DecodeNext(frame_.get(), &pts);
      if (decoded) atStreamStart_ = false;
      converted = decoded && Convert(frame_.get(), slot);
      av_frame_unref(frame_.get());
    }
    std::lock_guard<std::mutex> queue(queueMutex_);
    slotInFlight_ = -1;
    if (converted && generation == generation_) {
      ready_.push_back(Ready{pts, slot, first});
    } else {
      freeSlots_.push_back(slot);
      if (!stale && !decoded) endOfFrames_ = true;
    }
  }
}
