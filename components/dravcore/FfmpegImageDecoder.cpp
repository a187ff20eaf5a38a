// BMP, WebP, TIFF and GIF through FFmpeg. The bytes are probed in memory and only FFmpeg's
// single-image demuxers of these formats are accepted, so a file can never make FFmpeg open
// another file or a URL (as a playlist demuxer would). FFmpeg's decoders hold a picture
// whole, so the decoder is held to kPictureWholeBytes of B, G, R, A pixels through
// max_pixels, which FFmpeg checks before allocating a frame; the first decoded frame is
// converted to B, G, R, A with libswscale, at the fitted size when it shrinks. The reads and
// the packet loop stop once the deadline has passed.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/planar_functions.h>

#include <cstring>

#include "components/dravcore/PictureDecoder.h"
#include "platform/DravCore.h"

namespace {

constexpr int64_t kMaxWholePixels = static_cast<int64_t>(kPictureWholeBytes / 4u);

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
  const DecodeDeadline* deadline;
};

int ReadPacket(void* opaque, uint8_t* out, int capacity) {
  auto* in = static_cast<MemoryInput*>(opaque);
  if (in->deadline->Passed()) return AVERROR_EXIT;
  const size_t left = in->size - in->position;
  if (left == 0) return AVERROR_EOF;
  const size_t n = left < static_cast<size_t>(capacity) ? left : static_cast<size_t>(capacity);
  std::memcpy(out, in->data + in->position, n);
  in->position += n;
  return static_cast<int>(n);
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<MemoryInput*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(in->size);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(in->position);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(in->size);
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < -base || offset > static_cast<int64_t>(in->size) - base) return AVERROR(EINVAL);
  in->position = static_cast<size_t>(base + offset);
  return static_cast<int64_t>(in->position);
}

bool AllowedDemuxer(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  static const char* const kNames[] = {"bmp_pipe", "webp_pipe", "tiff_pipe", "gif", "gif_pipe"};
  for (const char* name : kNames) {
    if (std::strcmp(format->name, name) == 0) return true;
  }
  return false;
}

bool AllowedCodec(AVCodecID id) {
  return id == AV_CODEC_ID_BMP || id == AV_CODEC_ID_WEBP || id == AV_CODEC_ID_TIFF || id == AV_CODEC_ID_GIF;
}

const AVInputFormat* Probe(const uint8_t* data, size_t size) {
  const size_t probeBytes = size < (1u << 20) ? size : (1u << 20);
  std::vector<uint8_t> buffer(probeBytes + AVPROBE_PADDING_SIZE, 0);
  std::memcpy(buffer.data(), data, probeBytes);
  AVProbeData probe{};
  probe.filename = "";
  probe.buf = buffer.data();
  probe.buf_size = static_cast<int>(probeBytes);
  return av_probe_input_format(&probe, 1);
}

// Owns every object it holds, and frees them in the order FFmpeg needs.
struct Session {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  ~Session() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // does not free a caller's io context
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// Reads packets until the decoder gives its first frame; bounded, so a stream of packets
// that never decodes ends.
bool DecodeFirstFrame(Session& s, int streamIndex, const DecodeDeadline& deadline) {
  constexpr int kMaxPackets = 256;
  for (int i = 0; i < kMaxPackets && !deadline.Passed(); ++i) {
    const int read = av_read_frame(s.format, s.packet);
    if (read < 0) {
      avcodec_send_packet(s.codec, nullptr);
      return avcodec_receive_frame(s.codec, s.frame) == 0;
    }
    int sent = 0;
    if (s.packet->stream_index == streamIndex) sent = avcodec_send_packet(s.codec, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) return true;
    if (got != AVERROR(EAGAIN)) return false;
  }
  return false;
}

// The decoded frame as B, G, R, A: at the fitted size when that is smaller, else at its own.
bool ConvertFrame(Session& s, int32_t boxWidth, int32_t boxHeight, ArgbImage& image) {
  const int sourceWidth = s.frame->width;
  const int sourceHeight = s.frame->height;
  int32_t width = 0, height = 0;
  if (sourceWidth <= 0 || sourceHeight <= 0 ||
      static_cast<int64_t>(sourceWidth) * static_cast<int64_t>(sourceHeight) > kMaxWholePixels ||
      !FitInside(sourceWidth, sourceHeight, boxWidth, boxHeight, width, height)) {
    return false;
  }
  const bool shrinks = width < sourceWidth;
  if (!shrinks) {
    width = sourceWidth;
    height = sourceHeight;
  }
  const auto pixelFormat = static_cast<AVPixelFormat>(s.frame->format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixelFormat);
  if (descriptor == nullptr) return false;
  // Palettes carry transparency in their entries; colours mixed by shrinking must be
  // composited first, so a picture with transparency is converted at its own size.
  const bool alpha = (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
  if (alpha) {
    width = sourceWidth;
    height = sourceHeight;
  }
  s.sws = sws_getContext(sourceWidth, sourceHeight, pixelFormat, width, height, AV_PIX_FMT_BGRA,
                         shrinks && !alpha ? SWS_AREA : SWS_POINT, nullptr, nullptr, nullptr);
  if (s.sws == nullptr) return false;
  // libswscale's vector code writes whole blocks of pixels, past the end of a row that is not
  // a multiple of the block: its destination gets rows aligned to 64 bytes and a spare row,
  // and the image is copied out of it.
  const int alignedStride = (width * 4 + 63) & ~63;
  std::vector<uint8_t> converted(static_cast<size_t>(alignedStride) * (static_cast<size_t>(height) + 1u), 0);
  uint8_t* planes[4] = {converted.data(), nullptr, nullptr, nullptr};
  int strides[4] = {alignedStride, 0, 0, 0};
  if (sws_scale(s.sws, s.frame->data, s.frame->linesize, 0, sourceHeight, planes, strides) != height)
    return false;
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
  if (libyuv::ARGBCopy(converted.data(), alignedStride, image.pixels.data(), width * 4, width, height) != 0) {
    image.pixels.clear();
    return false;
  }
  image.width = width;
  image.height = height;
  image.hasAlpha = alpha;
  image.orientation = 1;
  return true;
}

}  // namespace

bool DecodeWithFfmpeg(const uint8_t* data, size_t size, int32_t boxWidth, int32_t boxHeight,
                      const DecodeDeadline& deadline, ArgbImage& image) {
  if (data == nullptr || size == 0) return false;
  const AVInputFormat* format = Probe(data, size);
  if (!AllowedDemuxer(format)) return false;

  Session s;
  MemoryInput input{data, size, 0, &deadline};
  constexpr int kIoBufferBytes = 32 * 1024;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (ioBuffer == nullptr) return false;
  s.io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &input, ReadPacket, nullptr, SeekInput);
  if (s.io == nullptr) {
    av_free(ioBuffer);
    return false;
  }
  s.format = avformat_alloc_context();
  if (s.format == nullptr) return false;
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&s.format, nullptr, format, nullptr) < 0) return false;  // frees format on failure
  if (s.format->nb_streams < 1) return false;
  const AVStream* stream = s.format->streams[0];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !AllowedCodec(stream->codecpar->codec_id))
    return false;
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return false;
  s.codec = avcodec_alloc_context3(decoder);
  if (s.codec == nullptr || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) return false;
  s.codec->max_pixels = kMaxWholePixels;
  s.codec->thread_count = 1;
  if (avcodec_open2(s.codec, decoder, nullptr) < 0) return false;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.packet == nullptr || s.frame == nullptr) return false;
  if (!DecodeFirstFrame(s, 0, deadline)) return false;

  return ConvertFrame(s, boxWidth, boxHeight, image);
}
