/*
 * Turns the command line into a ViewOptions and supplies the help text. ParseViewOptions walks the
 * arguments once, storing each accepted value in the caller's struct, and number and size values
 * go through ParseInt and ParseSize, which enforce the ranges. The first argument that fails ends
 * the walk with a message, so after a false return the struct may hold the options read before it.
 * The limit on the picture's area is checked last, when the final width and height are known.
 */
#include "tools/pellucam-view/ViewOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts a decimal number only if it fills the whole text and lies in lo..hi, both included; *out
// is left alone otherwise. strtoll itself skips leading blanks and takes a sign, so "+30" reads as
// 30.
bool ParseInt(const char* text, int64_t lo, int64_t hi, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // The errno test matters for --frames, whose upper bound is INT64_MAX: a longer number is
  // clamped to that value and would pass the range test. The *end test refuses "30fps", and also
  // "abc", where end stays at the first letter.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Splits at the first lower-case x: "640x480" gives "640" and "480", while "640x480x2" fails
// because "480x2" is not a number. Neither side is written unless both are good. text must not be
// null.
bool ParseSize(const char* text, int* w, int* h) {
  const char* x = std::strchr(text, 'x');
  if (x == nullptr) return false;
  std::string left(text, x);
  int64_t a = 0;
  int64_t b = 0;
  if (!ParseInt(left.c_str(), 1, 4096, &a) || !ParseInt(x + 1, 1, 4096, &b)) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

}  // namespace

#ifdef _WIN32
// Windows programs open the camera through the camera filter; there is no loopback device.
#define KVX_VIEW_V4L2_HELP                                                                         \
  "  --v4l2 DEVICE        Linux only (a v4l2loopback device). On Windows, programs open the\n"     \
  "                       camera as the webcam \"Pellucam Virtual Camera\" once its filter is\n"   \
  "                       registered: regsvr32 PellucamFilter.dll (and PellucamFilter64.dll for\n" \
  "                       64-bit programs), or the installer (README.md)\n"
#else
// Has to stay a plain string literal ending in a newline, since ViewUsage joins it to its
// neighbours at compile time.
#define KVX_VIEW_V4L2_HELP                                                                              \
  "  --v4l2 /dev/videoN   feed a v4l2loopback device so that browsers and video-call programs\n"        \
  "                       see the camera. Load the module first, for example:\n"                        \
  "                         sudo modprobe v4l2loopback exclusive_caps=1 card_label=\"Pellucam Virtual " \
  "Camera\"\n"                                                                                          \
  "                       (exclusive_caps=1 is what browsers need to list the device). On a\n"          \
  "                       PipeWire desktop browsers see the camera without it (README.md)\n"            \
  "  --format F           pixel format for --v4l2: YUYV (default; what most programs accept),\n"        \
  "                       BGR32 or I420. YUYV and I420 keep the width even (and I420 the height)\n"
#endif

// The text is static, so the caller must not free it. Defaults and limits are written out by hand
// here and must be kept in step with ViewOptions and the checks in ParseViewOptions.
const char* ViewUsage() {
  return "usage: pellucam-view [options]\n"
         "Opens the virtual camera as a client, asks it for a frame size and writes what it shows,\n"
         "at the camera's rate (a still picture is delivered again every frame interval). With no\n"
         "output option it only reads the frames and says how many came.\n"
         "It also stands in for the camera's service event (QuorvanKvxSvrMutexEvent) while it runs.\n"
         "\n"
         "  --size WxH           the size to ask the camera for, and the size written (default 640x480;\n"
         "                       at most 1920x1080 pixels); frames of another size are scaled to it\n"
         "  --frames N           stop after N frames (default: run until interrupted)\n"
         "  --png DIR            write every frame as DIR/frame-000001.png, ... (libpng); DIR is\n"
         "                       made when it does not exist\n"
         "  --y4m -              write a YUV4MPEG2 4:2:0 stream to stdout (libyuv), for example\n"
         "                         pellucam-view --y4m - | ffplay -\n"
         "                         pellucam-view --frames 90 --y4m - | ffmpeg -i - "
         "out.mp4\n" KVX_VIEW_V4L2_HELP
         "  --fps N              frame rate stated to the Y4M stream and the v4l2 device (default: the\n"
         "                       camera's own rate, which comes with its frames)\n"
         "  --stats N            every N seconds, a line on stderr with the rate the frames came at over\n"
         "                       those seconds and the count since the start, for example\n"
         "                         pellucam-view: 30.0 frames a second (300 in 10.00 s); 4500 frames in "
         "150.03 s\n"
         "  --timeout MS         give up when the camera cannot be opened or delivers no frame for\n"
         "                       this long (default 5000); a camera whose producer has gone delivers none\n"
         "  --help               this text\n"
         "\n"
         "PELLUCAM_NAMESPACE, when set, prefixes the camera's shared names (as for the producer).\n";
}

// error must not be null, as it is written without a test. A repeated option overrides the earlier
// one, and --help does not stop the walk, so a bad argument after it still fails.
bool ParseViewOptions(int argc, char** argv, ViewOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value so that the loop does not read it as an option. The next argument is
    // taken even when it begins with a dash, which lets "--y4m -" through.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    int64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--size") {
      if (!value(&v)) return false;
      if (!ParseSize(v, &o->width, &o->height)) {
        *error = "--size wants WxH with sides of 1 to 4096, not " + std::string(v);
        return false;
      }
    } else if (arg == "--frames") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, INT64_MAX, &n)) {
        *error = "--frames wants a positive count";
        return false;
      }
      o->frames = n;
    } else if (arg == "--png") {
      if (!value(&v)) return false;
      o->pngDir = v;
    } else if (arg == "--y4m") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "-") != 0) {
        *error = "--y4m writes to stdout only: use --y4m -";
        return false;
      }
      o->y4m = true;
    } else if (arg == "--v4l2") {
      if (!value(&v)) return false;
      o->v4l2Device = v;
    } else if (arg == "--format") {
      if (!value(&v)) return false;
      o->v4l2Format = v;
      if (o->v4l2Format != "YUYV" && o->v4l2Format != "BGR32" && o->v4l2Format != "I420") {
        *error = "--format is one of YUYV, BGR32, I420";
        return false;
      }
    } else if (arg == "--fps") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, 240, &n)) {
        *error = "--fps wants 1 to 240";
        return false;
      }
      o->fps = static_cast<int>(n);
    } else if (arg == "--stats") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, 3600, &n)) {
        *error = "--stats wants seconds, 1 to 3600";
        return false;
      }
      o->statsSeconds = static_cast<int>(n);
    } else if (arg == "--timeout") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, 3600000, &n)) {
        *error = "--timeout wants milliseconds, 1 to 3600000";
        return false;
      }
      o->timeoutMs = static_cast<uint32_t>(n);
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // Sides of up to 4096 pass ParseSize, but the area is limited too: 1080x1920 is exactly at the
  // limit of 2073600, and 4096x507 is over it with 2076672.
  if (int64_t{o->width} * o->height > 1920 * 1080) {
    *error = "--size: the camera carries at most 1920x1080 pixels";
    return false;
  }
  return true;
}
