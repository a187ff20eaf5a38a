// libFuzzer target for the media library: every input is a media file, opened, probed, read
// at several positions (forward, back, far ahead) and output sizes, played with decode-ahead,
// sought and released. Built by scripts/fuzz-media.sh with clang, outside the normal build.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/uTessary.h"

namespace {

int g_input = -1;

// The file-open callback: every path names the current input.
intptr_t OpenInput(uintptr_t /*path*/, uintptr_t /*unused*/) {
  if (g_input < 0 || lseek(g_input, 0, SEEK_SET) != 0) return -1;
  return dup(g_input);
}

const char16_t* const kNames[] = {u"/fuzz/input",     u"/fuzz/input.mp4", u"/fuzz/input.avi",
                                  u"/fuzz/input.mkv", u"/fuzz/input.png", u"/fuzz/input.jpg",
                                  u"/fuzz/input.bmp", u"/fuzz/input.gif"};

// Every call runs whatever the ones before it answered (the (void)s): a fuzzer looks for
// crashes and leaks, not for results.
void Exercise(MediaObject object, const uint8_t* data, size_t size) {
  int32_t value = 0;
  double rate = 0;
  (void)MIGetDurations(object, &value, nullptr);
  MediaObjectInfo info{};
  info.size = sizeof(info);
  (void)MIGetMediaObjectInfo(object, &info);
  (void)MIIsVideo(object, &value, nullptr);
  (void)MIIsImage(object, &value);
  (void)MIGetVideoFrameRate(object, &rate);
  int32_t w = 0, h = 0;
  (void)MIGetVideoFrameSize(object, &w, &h);
  ImageDescriptor d{};
  // Positions taken from the input's tail, so the fuzzer steers them too.
  uint32_t positions[6] = {0, 40, 1000, 0, 500, 100000};
  for (size_t i = 0; i < 6 && size >= 2 * (i + 1); ++i) {
    positions[i] = (static_cast<uint32_t>(data[size - 1 - 2 * i]) << 8 | data[size - 2 - 2 * i]) * 10u;
  }
  for (uint32_t p : positions) {
    if (MIGetVideoFrameData(object, &d, p) >= 0 && d.pixelHeader != nullptr &&
        d.pixelHeader->pixels != nullptr) {
      // Touch the first and last byte of the picture: both must be the library's memory.
      volatile uint8_t first = d.pixelHeader->pixels[0];
      volatile uint8_t last =
          d.pixelHeader->pixels[static_cast<size_t>(d.pixelHeader->stride) * d.pixelHeader->height - 1];
      (void)first;
      (void)last;
    }
  }
  // Output sizes steered by the input too, odd widths above all: the scaler writes whole
  // blocks of pixels, and each frame ends in front of a guard page.
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 12 + 3 * i;
    const int32_t width = size > at + 2 ? 1 + ((data[size - 1 - at] << 8 | data[size - 2 - at]) % 1024) : 33;
    const int32_t height = size > at + 2 ? 1 + data[size - 3 - at] * 3 : 17;
    if (MIInitializeVideoStream(object, width, height, kMediaOutputFormatBgrx) < 0) continue;
    if (MIGetVideoFrameData(object, &d, positions[i]) >= 0 && d.pixelHeader != nullptr &&
        d.pixelHeader->pixels != nullptr) {
      volatile uint8_t last =
          d.pixelHeader->pixels[static_cast<size_t>(d.pixelHeader->stride) * d.pixelHeader->height - 1];
      (void)last;
    }
  }
  (void)MIInitializeVideoStream(object, 33, 17, kMediaOutputFormatBgrx);
  (void)MISetVideoState(object, 2, 0);
  for (uint32_t p = 0; p < 400; p += 40) (void)MIGetVideoFrameData(object, &d, p);
  (void)MIVideoSeekTo(object, 200);
  (void)MIGetVideoFrameData(object, &d, 200);
  (void)MISetVideoState(object, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  InstallRealTessary();
  MediaInitRecord record{};
  record.size = 20;
  record.fileOpen = OpenInput;
  (void)MIInitialize(&record);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char16_t* name = kNames[data[0] % (sizeof(kNames) / sizeof(kNames[0]))];
  g_input = memfd_create("media", MFD_CLOEXEC);
  if (g_input < 0) return 0;
  if (size > 1 && write(g_input, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(g_input);
    return 0;
  }
  MediaFileInfo fileInfo{};
  (void)MIGetMediaFileInfomation(name, 0, &fileInfo);
  HRESULT result = 0;
  const MediaObject object = MINewCreateMediaObject(name, (48u << 16) | 64u, kMediaOutputFormatBgrx, &result);
  if (object != 0) {
    Exercise(object, data, size);
    (void)MIReleaseMediaObject(object);
  }
  close(g_input);
  g_input = -1;
  return 0;
}
