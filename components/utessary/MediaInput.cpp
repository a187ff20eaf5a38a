#ifdef _WIN32
#include "platform/Win32Headers.h"

#include <io.h>
#endif

#include "components/utessary/MediaInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/Utf16.h"
#include "platform/uQb.h"

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Paths longer than this many code units are refused (the longest POSIX path).
constexpr size_t kMaxPathUnits = 4096;

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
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
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MediaInput> MediaInput::Open(const char16_t* path, FileOpenCallback fileOpen, bool keepWithoutVideo,
                                             HRESULT* result) {
  *result = kMediaCannotOpen;
  std::string utf8;
  if (!PathField16ToUtf8(path, kMaxPathUnits, utf8)) return nullptr;
  std::unique_ptr<MediaInput> input(new (std::nothrow) MediaInput());
  if (input == nullptr) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  const intptr_t handle = fileOpen != nullptr ? fileOpen(reinterpret_cast<uintptr_t>(path), 0) : QbOpenFile(path, 0, 0);
  if (handle < 0 || handle > INT32_MAX) return nullptr;
#ifdef _WIN32
  // The opener hands out a Windows file handle; the C runtime's descriptor on it reads,
  // seeks and closes it like a POSIX one.
  input->fd_ = _open_osfhandle(handle, _O_RDONLY | _O_BINARY);
  if (input->fd_ < 0) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return nullptr;
  }
#else
  input->fd_ = static_cast<int>(handle);
#endif
  struct stat st {};
  if (::fstat(input->fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return nullptr;
  input->seekable = ::lseek(input->fd_, 0, SEEK_SET) == 0;

  *result = E_OUTOFMEMORY;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  input->io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &input->fd_, ReadPacket, nullptr,
                                  input->seekable ? SeekPacket : nullptr);
  if (input->io_ == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  input->io_->seekable = input->seekable ? AVIO_SEEKABLE_NORMAL : 0;
  input->format = avformat_alloc_context();
  if (input->format == nullptr) return nullptr;
  input->format->pb = input->io_;
  input->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  *result = kMediaUnsupported;
  // The file name only hints the format (image files are told apart by their extension
  // when their content does not say); the bytes come through the I/O context.
  if (avformat_open_input(&input->format, utf8.c_str(), nullptr, nullptr) < 0) {
    input->format = nullptr;  // freed by the failed open
    return nullptr;
  }
  // Sizes in the headers are checked before any frame is decoded; the decoders that the
  // stream analysis opens refuse oversized frames as ours do.
  for (unsigned i = 0; i < input->format->nb_streams; ++i) {
    const AVCodecParameters* par = input->format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width != 0 || par->height != 0) &&
        !FrameSizeAllowed(par->width, par->height)) {
      *result = kMediaTooLarge;
      return nullptr;
    }
  }
  const unsigned streams = input->format->nb_streams;
  std::vector<AVDictionary*> options(streams, nullptr);
  for (AVDictionary*& o : options) av_dict_set_int(&o, "max_pixels", kMaxFramePixels, 0);
  const int found = avformat_find_stream_info(input->format, streams > 0 ? options.data() : nullptr);
  for (AVDictionary*& o : options) av_dict_free(&o);
  if (found < 0) return nullptr;

  const int best = av_find_best_stream(input->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best < 0) {
    *result = kMediaNoVideo;
    return keepWithoutVideo ? std::move(input) : nullptr;
  }
  input->videoStream = best;
  input->stream = input->format->streams[best];
  const AVCodecParameters* par = input->stream->codecpar;
  if (!FrameSizeAllowed(par->width, par->height)) {
    *result = kMediaTooLarge;
    return nullptr;
  }
  // Only the video stream's packets are wanted.
  for (unsigned i = 0; i < input->format->nb_streams; ++i) {
    if (static_cast<int>(i) != best) input->format->streams[i]->discard = AVDISCARD_ALL;
  }
  *result = S_OK;
  return input;
}

bool MediaInput::OpenDecoder(int threads, HRESULT* result) {
  *result = kMediaUnsupported;
  if (stream == nullptr) {
    *result = kMediaNoVideo;
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return false;
  decoder = avcodec_alloc_context3(codec);
  if (decoder == nullptr) {
    *result = E_OUTOFMEMORY;
    return false;
  }
  if (avcodec_parameters_to_context(decoder, stream->codecpar) < 0) return false;
  decoder->pkt_timebase = stream->time_base;
  decoder->thread_count = threads;
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // The decoder refuses frames beyond the limit before allocating them, whatever the
  // container claimed.
  decoder->max_pixels = kMaxFramePixels;
  if (avcodec_open2(decoder, codec, nullptr) < 0) return false;
  *result = S_OK;
  return true;
}
