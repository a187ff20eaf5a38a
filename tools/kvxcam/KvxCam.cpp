// kvxcam: a host program for the library. It starts the engine, selects a source (a picture,
// a media file or a capture device), an effect and the enhancements, and plays until the time
// is up or it is interrupted, feeding the virtual camera that pellucam-view and other programs
// read.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/KvxApi.h"
#include "platform/Nimbrel.h"
#include "platform/Utf16.h"
#include "tools/kvxcam/SampleEffects.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

void Usage() {
  std::puts(
      "usage: kvxcam [options]\n"
      "  --picture PATH         show a still picture\n"
      "  --media PATH           play a video or image file (loops)\n"
      "  --device INDEX         play capture device INDEX (see --list-devices)\n"
      "  --list-devices         list the capture devices and exit\n"
      "  --effect NAME          mirror | sepia | gray (default: none)\n"
      "  --zoom L,T,R,B         digital zoom in a 320x240 frame (e.g. 80,60,240,180)\n"
      "  --enhance              automatic levels and gamma\n"
      "  --face                 face-tracking focus\n"
      "  --tone B,C             brightness and contrast, 1..99 each, 50 neutral\n"
      "  --seconds N            run for N seconds (default 10; 0: until interrupted)\n"
      "Without a source the camera shows Logo.jpg from the program's folder.\n"
      "Set NIMBREL_TEST_PATTERN=1 for a built-in test-pattern camera, KVX_DEBUG=1 for debug output.");
}

bool FillPath(const char* utf8, SourceDescriptor& d) {
  std::u16string wide;
  if (!Utf8ToUtf16(utf8, wide) || wide.size() + 1 > kSourcePathCapacity) return false;
  std::memcpy(d.path, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture, media, effectName, zoom, tone;
  int device = -1;
  bool listDevices = false, enhance = false, face = false;
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kvxcam: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--picture") picture = next();
    else if (a == "--media") media = next();
    else if (a == "--device") device = std::atoi(next());
    else if (a == "--list-devices") listDevices = true;
    else if (a == "--effect") effectName = next();
    else if (a == "--zoom") zoom = next();
    else if (a == "--enhance") enhance = true;
    else if (a == "--face") face = true;
    else if (a == "--tone") tone = next();
    else if (a == "--seconds") seconds = std::atoi(next());
    else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "kvxcam: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  uintptr_t window = 0;
  int32_t r = KVX_Initialize(&window);
  if (r < 0) {
    std::fprintf(stderr, "kvxcam: the engine did not start (0x%08x); is the virtual camera available?\n",
                 static_cast<unsigned>(r));
    return 1;
  }
  char16_t name[128] = {};
  if (KVX_GetVDName(name, 128) >= 0) {
    std::string utf8;
    Utf16ToUtf8(name, utf8);
    std::printf("kvxcam: feeding the virtual camera \"%s\"\n", utf8.c_str());
  }

  const uint8_t selector[8] = {};
  if (listDevices || device >= 0) {
    int32_t count = KVX_GetDevNum(selector);
    std::vector<SourceDescriptor> list(count > 0 ? count : 0);
    int32_t n = count;
    if (count > 0) KVX_EnumDev(selector, &n, reinterpret_cast<uintptr_t>(list.data()));
    for (int32_t k = 0; k < n && listDevices; ++k) {
      NimbrelDeviceArea area;
      std::memcpy(&area, list[k].deviceArea, sizeof(area));
      area.devicePath[127] = u'\0';
      area.deviceName[131] = u'\0';
      std::string path, label;
      Utf16ToUtf8(area.devicePath, path);
      Utf16ToUtf8(area.deviceName, label);
      std::printf("%d: %s (%s)\n", k, label.c_str(), path.c_str());
    }
    if (listDevices) {
      KVX_Release();
      return 0;
    }
    if (device >= n) {
      std::fprintf(stderr, "kvxcam: no capture device %d (%d found)\n", device, n);
      KVX_Release();
      return 1;
    }
    int32_t kind = kSourceCaptureDevice;
    r = KVX_SelectSource(&kind, &list[device]);
  } else if (!picture.empty() || !media.empty()) {
    SourceDescriptor d{};
    if (!FillPath(picture.empty() ? media.c_str() : picture.c_str(), d)) {
      std::fprintf(stderr, "kvxcam: path too long\n");
      KVX_Release();
      return 2;
    }
    int32_t kind = picture.empty() ? kSourceMediaFile : kSourceStillImage;
    r = KVX_SelectSource(&kind, &d);
  }
  if (r < 0) {
    std::fprintf(stderr, "kvxcam: the source did not open (0x%08x)\n", static_cast<unsigned>(r));
    KVX_Release();
    return 1;
  }

  auto effect = MakeSampleEffect(effectName);
  if (effect) {
    EffectObject* chosen = effect.get();
    int32_t use = 1;
    KVX_SelectEffect(&chosen, &use);
    KVX_EnableEffect(1);
  }
  if (!zoom.empty()) {
    ZoomRect z{};
    if (std::sscanf(zoom.c_str(), "%d,%d,%d,%d", &z.left, &z.top, &z.right, &z.bottom) == 4) KVX_SetDigitalZoom(&z);
  }
  if (enhance) KVX_EnableAutoEnhance(1);
  if (face) KVX_EnableFaceTracking(1);
  if (!tone.empty()) {
    int32_t b = 50, c = 50;
    if (std::sscanf(tone.c_str(), "%d,%d", &b, &c) == 2) KVX_SetEnhance(&b, &c, 0, 0);
  }
  KVX_Run();

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < until)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int32_t position = 0, duration = 0;
    // A media file that ended is played again.
    if (!media.empty() && KVX_GetPlayTime(&position, &duration) >= 0 && position >= duration && duration > 0) {
      KVX_Run();
    }
  }
  if (effect) {
    EffectObject* none = nullptr;
    int32_t use = 0;
    KVX_SelectEffect(&none, &use);
  }
  KVX_Release();
  return 0;
}
