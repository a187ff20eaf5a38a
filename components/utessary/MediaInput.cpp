#ifdef _WIN32
#include "platform/Win32Headers.h"

#include <io.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "components/utessary/MediaInput.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Paths longer than this many code units are refused (the longest POSIX path).
constexpr size_t kMaxPathUnits = 4096;

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int fd = static_cast<const ScopedFd*>(opaque)->get();
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<const ScopedFd*>(opaque)->get();
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

MediaInput::~MediaInput() {
  // The demuxer reads through io_ until it is closed, so it goes first (io_ then goes before
  // the descriptor it reads).
  decoder.reset();
  format.reset();
}

// Set on the thread whose stream analysis met a picture over the limit.
thread_local bool t_sizeRefused = false;

void NoteFfmpegMessage(const char* line) {
  if (std::strstr(line, "exceeds specified max pixel count") != nullptr) t_sizeRefused = true;
}

HRESULT FfmpegFailure(int error, HRESULT otherwise) {
  // EAGAIN: a decoder's threads could not be made (pthread_create's "no resources").
  return error == AVERROR(ENOMEM) || error == AVERROR(EAGAIN) ? E_OUTOFMEMORY : otherwise;
}

std::unique_ptr<MediaInput> MediaInput::Open(const char16_t* path, FileOpenCallback fileOpen,
                                             bool keepWithoutVideo, HRESULT* result) {
  *result = kMediaCannotOpen;
  std::string utf8;
  if (!PathField16ToUtf8(path, kMaxPathUnits, utf8)) return nullptr;
  std::unique_ptr<MediaInput> input(new (std::nothrow) MediaInput());
  if (input == nullptr) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (!input->OpenFile(path, fileOpen)) return nullptr;
  *result = E_OUTOFMEMORY;
  if (!input->MakeIoContext()) return nullptr;
  *result = input->OpenDemuxer(utf8);
  if (Failed(*result)) return nullptr;
  *result = input->ChooseVideoStream();
  if (*result == kMediaNoVideo) return keepWithoutVideo ? std::move(input) : nullptr;
  if (Failed(*result)) return nullptr;
  return input;
}

bool MediaInput::OpenFile(const char16_t* path, FileOpenCallback fileOpen) {
  const intptr_t handle =
      fileOpen != nullptr ? fileOpen(reinterpret_cast<uintptr_t>(path), 0) : QbOpenFile(path, 0, 0);
  if (handle < 0 || handle > INT32_MAX) return false;
#ifdef _WIN32
  // The opener hands out a Windows file handle; the C runtime's descriptor on it reads,
  // seeks and closes it like a POSIX one.
  fd_ = ScopedFd(_open_osfhandle(handle, _O_RDONLY | _O_BINARY));
  if (!fd_.valid()) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return false;
  }
#else
  fd_ = ScopedFd(static_cast<int>(handle));
#endif
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  seekable = ::lseek(fd_.get(), 0, SEEK_SET) == 0;
  return true;
}

bool MediaInput::MakeIoContext() {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return false;
  io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &fd_, ReadPacket, nullptr,
                               seekable ? SeekPacket : nullptr));
  if (io_ == nullptr) {
    av_free(buffer);
    return false;
  }
  io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  format.reset(avformat_alloc_context());
  if (format == nullptr) return false;
  format->pb = io_.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

HRESULT MediaInput::OpenDemuxer(const std::string& utf8Path) {
  // The file name only hints the format (image files are told apart by their extension
  // when their content does not say); the bytes come through the I/O context.
  AVFormatContext* opened = format.release();
  const int opens = avformat_open_input(&opened, utf8Path.c_str(), nullptr, nullptr);
  if (opens < 0) return FfmpegFailure(opens, kMediaUnsupported);  // freed
  format.reset(opened);
  // Sizes in the headers are checked before any frame is decoded; the decoders that the
  // stream analysis opens refuse oversized frames as ours do.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width != 0 || par->height != 0) &&
        !FrameSizeAllowed(par->width, par->height)) {
      return kMediaTooLarge;
    }
  }
  const unsigned streams = format->nb_streams;
  std::vector<AVDictionary*> options(streams, nullptr);
  for (AVDictionary*& o : options) av_dict_set_int(&o, "max_pixels", kMaxFramePixels, 0);
  t_sizeRefused = false;
  const int found = avformat_find_stream_info(format.get(), streams > 0 ? options.data() : nullptr);
  sizeRefused_ = t_sizeRefused;
  for (AVDictionary*& o : options) av_dict_free(&o);
  return found < 0 ? FfmpegFailure(found, kMediaUnsupported) : S_OK;
}

HRESULT MediaInput::ChooseVideoStream() {
  const int best = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best < 0) return kMediaNoVideo;
  videoStream = best;
  stream = format->streams[best];
  const AVCodecParameters* par = stream->codecpar;
  // A stream whose size nothing told (a kind FFmpeg cannot decode, a damaged one) is not a
  // large one, unless the analysis refused it for its size.
  if (par->width <= 0 || par->height <= 0) return sizeRefused_ ? kMediaTooLarge : kMediaNoPictureSize;
  if (!FrameSizeAllowed(par->width, par->height)) return kMediaTooLarge;
  // Only the video stream's packets are wanted.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != best) format->streams[i]->discard = AVDISCARD_ALL;
  }
  return S_OK;
}

bool MediaInput::OpenDecoder(int threads, HRESULT* result) {
  *result = kMediaUnsupported;
  if (stream == nullptr) {
    *result = kMediaNoVideo;
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return false;
  decoder.reset(avcodec_alloc_context3(codec));
  if (decoder == nullptr) {
    *result = E_OUTOFMEMORY;
    return false;
  }
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return false;
  decoder->pkt_timebase = stream->time_base;
  decoder->thread_count = threads;
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // The decoder refuses frames beyond the limit before allocating them, whatever the
  // container claimed.
  decoder->max_pixels = kMaxFramePixels;
  const int opened = avcodec_open2(decoder.get(), codec, nullptr);
  if (opened < 0) {
    *result = FfmpegFailure(opened, kMediaUnsupported);
    return false;
  }
  *result = S_OK;
  return true;
}

int64_t MediaInput::MeasureVideoEnd(int64_t startTs) {
  // A file without an index would be read whole to find its end.
  if (!seekable || stream == nullptr || avformat_index_get_entries_count(stream) <= 0) return AV_NOPTS_VALUE;
  // The packets of the last group of pictures and what follows it: a few seconds' worth.
  constexpr int kMaxPackets = 4096;
  AVFormatContext* f = format.get();
  int64_t end = AV_NOPTS_VALUE;
  if (avformat_seek_file(f, videoStream, INT64_MIN, INT64_MAX, INT64_MAX, 0) >= 0) {
    AvPacketPtr packet(av_packet_alloc());
    for (int i = 0; packet != nullptr && i < kMaxPackets && av_read_frame(f, packet.get()) >= 0; ++i) {
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      int64_t packetEnd;
      if (packet->stream_index == videoStream && pts != AV_NOPTS_VALUE &&
          !__builtin_add_overflow(pts, std::max<int64_t>(packet->duration, 0), &packetEnd)) {
        end = end == AV_NOPTS_VALUE ? packetEnd : std::max(end, packetEnd);
      }
      av_packet_unref(packet.get());
    }
  }
  if (avformat_seek_file(f, videoStream, INT64_MIN, startTs, startTs, 0) < 0) {
    av_seek_frame(f, videoStream, startTs, AVSEEK_FLAG_BACKWARD);
  }
  return end;
}
