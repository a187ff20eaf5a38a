/*
 * Turns the command line into a CamOptions and prints the help, both from one table of options.
 * ParseCamOptions looks each argument up with FindOption, gathers its value and passes it to the
 * row's take function, which checks it and writes it into a local CamOptions. CheckCombination
 * then applies the rules that need several options at once, and only after that is the caller's
 * structure written. CamUsage walks the same table, so a new row is parsed and listed without
 * further code. The first broken rule ends the parse with one message.
 */
#include "tools/kvxcam/CamOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "tools/kvxcam/SampleEffects.h"

namespace {

// 31,536,000 seconds; --seconds refuses more and quotes this number in its message.
constexpr int64_t kMaxSeconds = 365LL * 24 * 3600;
constexpr int32_t kMaxDeviceIndex = 1023;

// One row of the table. A null value tells ParseCamOptions to refuse an attached value and to
// leave the next argument alone. A null help makes CamUsage print the list of effects instead. The
// text put in why leaves out the option's name, because ParseCamOptions puts it in front.
struct OptionSpec {
  const char* name;
  const char* value;  // null for a switch
  const char* help;
  // Takes the value (empty for a switch); false with the rule the value broke.
  std::function<bool(const std::string& value, CamOptions& o, std::string& why)> take;
};

// Reads exactly count whole numbers separated by commas, each from low to high. "80,60,240,180"
// gives four numbers; "1,,2" and "50,50," fail because an empty piece is not a number. The count
// is compared only at the end, so after a failure the vector may hold some of the numbers and must
// not be used.
bool SplitNumbers(const std::string& text, size_t count, int64_t low, int64_t high,
                  std::vector<int64_t>* numbers) {
  numbers->clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    int64_t n = 0;
    if (!ParseInteger(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), low,
                      high, &n)) {
      return false;
    }
    numbers->push_back(n);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return numbers->size() == count;
}

// Shared by --picture and --media. Only an empty path is refused here, as in "--media="; whether
// the file exists is not looked at. The whole source is replaced, with device index 0.
bool TakeFile(SourceChoiceKind kind, const std::string& value, CamOptions& o, std::string& why) {
  if (value.empty()) {
    why = "needs the path of a file";
    return false;
  }
  o.source = SourceChoice{kind, 0, value};
  return true;
}

// "none", "blur", "blur:N", or anything else as a picture's path ("./blur" for a file named so).
bool ParseBackground(const std::string& v, BackgroundSetting* background, std::string* why) {
  BackgroundSetting b;
  if (v == "none") {
    // A picture file that is itself called "none" has to be given with a folder, as "./none".
    b.mode = BackgroundSetting::Mode::kNone;
  } else if (v == "blur" || v.rfind("blur:", 0) == 0) {
    b.mode = BackgroundSetting::Mode::kBlur;
    int64_t strength = kBackgroundStrengthDefault;
    // Plain "blur" has 4 characters and keeps the default; the size test also keeps substr(5) from
    // throwing on it. "blur:" has 5, so its empty strength reaches ParseInteger and is refused.
    // "blurry.jpg" matches neither form and is taken as a picture's path.
    if (v.size() > 4 &&
        !ParseInteger(v.substr(5), kBackgroundStrengthMin, kBackgroundStrengthMax, &strength)) {
      *why =
          "\"" + v.substr(5) + "\" is not a blur strength; give blur:N with N from 1 to 100 (50 by default)";
      return false;
    }
    b.strength = static_cast<int32_t>(strength);
  } else if (v.empty()) {
    *why = "needs blur[:STRENGTH], the path of a picture, or none";
    return false;
  } else {
    b.mode = BackgroundSetting::Mode::kPicture;
    b.path = v;
  }
  // The finished setting is checked as a whole before it is copied out, so a refused value leaves
  // *background as it was.
  if (!CheckBackground(b, why)) return false;
  *background = b;
  return true;
}

// The table is built on the first call and never changed afterwards, so the pointers FindOption
// returns into it stay valid. The order of the rows is the order of the help text.
const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> options = {
      {"--picture", "PATH", "show a still picture (JPEG, PNG, BMP, WebP, TIFF, GIF)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         return TakeFile(SourceChoiceKind::kPicture, v, o, why);
       }},
      {"--media", "PATH", "play a video or image file (it starts again at its end; see --no-loop)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         return TakeFile(SourceChoiceKind::kMedia, v, o, why);
       }},
      {"--device", "INDEX", "play capture device INDEX (0, 1, ...; see --list-devices)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         int64_t n = 0;
         if (!ParseInteger(v, 0, kMaxDeviceIndex, &n)) {
           why = "\"" + v + "\" is not a device index; give a whole number from 0 (see --list-devices)";
           return false;
         }
         o.source = SourceChoice{SourceChoiceKind::kDevice, static_cast<int32_t>(n), {}};
         return true;
       }},
      {"--fps", "N", "the capture device's frame rate, 1 to 120 (the nearest it offers)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         char* end = nullptr;
         const double rate = std::strtod(v.c_str(), &end);
         // The end pointer must reach the end of the text, which refuses "30fps". The range is
         // written as a negated "inside" test so that NaN, which strtod accepts and which fails
         // every comparison, is refused too.
         if (v.empty() || end != v.c_str() + v.size() || !(rate >= 1.0 && rate <= 120.0)) {
           why = "\"" + v +
                 "\" is not a frame rate; give frames a second from 1 to 120 (for example 30 or 29.97)";
           return false;
         }
         // The rate is kept as the text given, so "29.97" is not rounded by a trip through a
         // double.
         o.fps = v;
         return true;
       }},
      {"--list-devices", nullptr, "list the capture devices with their sizes and rates, then exit",
       [](const std::string&, CamOptions& o, std::string&) { return o.listDevices = true; }},
      {"--effect", "NAME", nullptr,
       [](const std::string& v, CamOptions& o, std::string& why) {
         if (!IsSampleEffectName(v)) {
           why = "unknown effect \"" + v + "\"; choose one of " + SampleEffectNames();
           return false;
         }
         o.settings.effect = v;
         return true;
       }},
      {"--zoom", "L,T,R,B", "digital zoom: a rectangle in a 320x240 frame (e.g. 80,60,240,180 for 2x)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         std::vector<int64_t> n;
         // The limits are wide enough for a rectangle that reaches outside the 320x240 frame to
         // get as far as CheckZoom, and small enough for the casts to int32_t below to lose
         // nothing.
         if (!SplitNumbers(v, 4, -100000, 100000, &n)) {
           why = "\"" + v +
                 "\" is not four whole numbers; the zoom is left,top,right,bottom in a 320x240 frame";
           return false;
         }
         const ZoomRect z{static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]),
                          static_cast<int32_t>(n[3])};
         if (!CheckZoom(z, &why)) return false;
         // A rectangle that is the whole frame is accepted but not stored, so it leaves the
         // settings the same as no --zoom at all.
         if (!IsWholeFrame(z)) o.settings.zoom = z;
         return true;
       }},
      {"--background", "MODE",
       "behind the person: blur[:STRENGTH] (1..100, 50), a JPEG or PNG picture's PATH, or none",
       [](const std::string& v, CamOptions& o, std::string& why) {
         return ParseBackground(v, &o.settings.background, &why);
       }},
      {"--enhance", nullptr, "automatic levels and gamma",
       [](const std::string&, CamOptions& o, std::string&) { return o.settings.enhance = true; }},
      {"--face", nullptr, "face-tracking focus",
       [](const std::string&, CamOptions& o, std::string&) { return o.settings.face = true; }},
      {"--tone", "B,C", "brightness and contrast, 1..99 each, 50 neutral",
       [](const std::string& v, CamOptions& o, std::string& why) {
         std::vector<int64_t> n;
         // The full int32_t range is let through on purpose: "150,50" is two whole numbers, so it
         // is CheckTone that refuses it and explains why. The casts below still fit.
         if (!SplitNumbers(v, 2, INT32_MIN, INT32_MAX, &n)) {
           why = "\"" + v + "\" is not two whole numbers; give brightness,contrast, 1..99 each, 50 neutral";
           return false;
         }
         if (!CheckTone("brightness", n[0], &why) || !CheckTone("contrast", n[1], &why)) return false;
         o.settings.brightness = static_cast<int32_t>(n[0]);
         o.settings.contrast = static_cast<int32_t>(n[1]);
         return true;
       }},
      {"--no-loop", nullptr, "play a media file once; its last picture stays on the camera",
       [](const std::string&, CamOptions& o, std::string&) {
         // The other switches return the true they assign; this one assigns false, so it has to
         // return true separately or the option would count as refused.
         o.settings.loop = false;
         return true;
       }},
      {"--seconds", "N", "stop after N seconds (default: run until Ctrl-C; 0 is the same)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         // ParseInteger writes o.seconds only on success, so it can be given the field directly.
         if (!ParseInteger(v, 0, kMaxSeconds, &o.seconds)) {
           why = "\"" + v +
                 "\" is not a number of seconds; give a whole number from 0 (until interrupted) to " +
                 std::to_string(kMaxSeconds);
           return false;
         }
         return true;
       }},
      {"--serve", nullptr, "serve the control page and JSON API (prints its address first)",
       [](const std::string&, CamOptions& o, std::string&) { return o.serve = true; }},
      {"--port", "N", "the control page's port (default 8640; 0: any free port)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         int64_t n = 0;
         if (!ParseInteger(v, 0, 65535, &n)) {
           why = "\"" + v + "\" is not a port; give a whole number from 0 (any free port) to 65535";
           return false;
         }
         o.port = static_cast<int32_t>(n);
         return true;
       }},
      {"--listen", "ADDR", "the address the control page listens on (default 127.0.0.1, this machine only)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         in_addr v4{};
         in6_addr v6{};
         // inet_pton takes numeric addresses only, so a host name such as "localhost" is refused.
         // IPv6 is tried only when the text is not IPv4.
         const bool isV4 = inet_pton(AF_INET, v.c_str(), &v4) == 1;
         const bool isV6 = !isV4 && inet_pton(AF_INET6, v.c_str(), &v6) == 1;
         if (!isV4 && !isV6) {
           why = "\"" + v + "\" is not an IPv4 or IPv6 address (for example 127.0.0.1 or ::1)";
           return false;
         }
         if ((isV4 && v4.s_addr == htonl(INADDR_ANY)) || (isV6 && IN6_IS_ADDR_UNSPECIFIED(&v6))) {
           why =
               "\"" + v +
               "\" means every address; name one address of this machine, which the page is then reached by";
           return false;
         }
         o.listen = v;
         return true;
       }},
      {"--address-file", "PATH",
       "keep the control page's address with its token in PATH (mode 0600); print it without",
       [](const std::string& v, CamOptions& o, std::string& why) {
         if (v.empty()) {
           why = "needs a file path such as $XDG_RUNTIME_DIR/kvxcam/address";
           return false;
         }
         o.addressFile = v;
         return true;
       }},
      {"--v4l2", "DEVICE",
       "also feed a v4l2loopback device (e.g. /dev/video10) so any program sees the camera",
       [](const std::string& v, CamOptions& o, std::string& why) {
         if (v.empty()) {
           why = "needs a device path such as /dev/video10";
           return false;
         }
         o.v4l2Device = v;
         return true;
       }},
      {"--v4l2-format", "FMT", "the loopback device's format: YUYV (default), BGR32 or I420",
       [](const std::string& v, CamOptions& o, std::string& why) {
         if (v != "YUYV" && v != "BGR32" && v != "I420") {
           why = "unknown format \"" + v + "\"; choose one of YUYV, BGR32, I420";
           return false;
         }
         o.v4l2Format = v;
         return true;
       }},
      {"--v4l2-size", "WxH", "the loopback device's size (default 640x480; at most 1920x1080)",
       [](const std::string& v, CamOptions& o, std::string& why) {
         // ParseSize limits each side to 1920 and the product limits the area to 2,073,600 pixels.
         // So 1080x1920 passes, while 1920x1200 (2,304,000) does not. The fields may already be
         // written when a later test fails; that does no harm, because ParseCamOptions then
         // discards the whole of o.
         if (!ParseSize(v, 1920, &o.v4l2Width, &o.v4l2Height) || o.v4l2Width < 2 || o.v4l2Height < 2 ||
             static_cast<int64_t>(o.v4l2Width) * o.v4l2Height > 1920 * 1080) {
           why = "\"" + v + "\" is not a size; give WIDTHxHEIGHT from 2x2 to 1920x1080";
           return false;
         }
         return true;
       }},
      {"--help", nullptr, "show this help",
       [](const std::string&, CamOptions& o, std::string&) { return o.help = true; }},
  };
  return options;
}

// Finds a row by its exact name; abbreviations are not matched. "-h" leads to the --help row, so
// "-h --help" counts as the same option given twice. Returns null for an unknown name.
const OptionSpec* FindOption(const std::string& name) {
  if (name == "-h") return FindOption("--help");
  for (const OptionSpec& spec : Options()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// The rules between options, once each option's own value is known.
bool CheckCombination(const std::set<std::string>& given, const CamOptions& o, std::string* error) {
  auto has = [&](const char* name) { return given.count(name) != 0; };
  // Help wins over the rules below, so "--help --port 80" is accepted without --serve. Each value
  // has still been checked by then.
  if (has("--help")) return true;
  // Each test adds 0 or 1, so the sum is the number of source options given. None at all is
  // allowed.
  const int sources = has("--picture") + has("--media") + has("--device");
  if (sources > 1) {
    *error = "--picture, --media and --device each choose the source: give only one of them";
    return false;
  }
  // given holds each option once, --list-devices included. With "--list-devices --fps 30" its size
  // is 2 and passes; adding --serve makes it 3 and is refused.
  if (o.listDevices && given.size() > (has("--fps") ? 2u : 1u)) {
    *error = "--list-devices lists the capture devices and exits: give it alone (or with --fps)";
    return false;
  }
  for (const char* name : {"--port", "--listen", "--address-file"}) {
    // These rules run after the whole line is read, so --port may come before --serve.
    if (has(name) && !o.serve) {
      *error = std::string(name) + " sets up the control page: add --serve";
      return false;
    }
  }
  for (const char* name : {"--v4l2-format", "--v4l2-size"}) {
    // --v4l2 refuses an empty path, so an empty v4l2Device here means the option was not given.
    if (has(name) && o.v4l2Device.empty()) {
      *error = std::string(name) + " sets up the loopback device: add --v4l2 DEVICE";
      return false;
    }
  }
  return true;
}

}  // namespace

// Accepts text that is one decimal number and nothing else: from_chars skips no leading spaces and
// takes no plus sign, and the ptr test refuses a tail as in "12x". A number too large for int64_t
// sets ec. Both limits are included. *value is written only on success, so callers can preset a
// default, as ParseBackground does.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  int64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high) return false;
  *value = n;
  return true;
}

// Splits at the first 'x': "640x480" gives 640 and 480. In "640x480x2" the second part is "480x2",
// which ParseInteger refuses, and "640x" fails on its empty second part. Neither output is written
// unless both sides are valid from 1 to maxSide.
bool ParseSize(const std::string& text, int32_t maxSide, int32_t* width, int32_t* height) {
  const size_t x = text.find('x');
  int64_t w = 0;
  int64_t h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), 1, maxSide, &w) ||
      !ParseInteger(text.substr(x + 1), 1, maxSide, &h)) {
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

// Everything is collected in o, so on failure *options keeps what the caller had and *error holds
// the message. Reading starts at 1 because argv[0] is the program. A null argument becomes an
// empty name, which no option has.
bool ParseCamOptions(int argc, const char* const* argv, CamOptions* options, std::string* error) {
  CamOptions o;
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i] != nullptr ? argv[i] : "";
    std::optional<std::string> attached;  // --name=value
    // Cuts at the first '=' only, so "--media=a=b.mp4" gives the value "a=b.mp4". The value is
    // copied out before name is shortened.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      attached = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) {
      *error = "unknown option \"" + name + "\" (kvxcam --help lists the options)";
      return false;
    }
    // The table's name is stored, not the text typed, so CheckCombination finds "--help" for "-h"
    // as well.
    if (!given.insert(spec->name).second) {
      *error = std::string(spec->name) + " is given twice";
      return false;
    }
    std::string value;
    if (spec->value != nullptr) {
      if (attached) {
        // An attached value may be empty, as in "--v4l2="; the row's take function decides whether
        // that is allowed.
        value = *attached;
      } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        // The next argument is taken whatever it begins with, which lets "--zoom -10,0,310,240"
        // work. The increment stops the loop from reading the value as an option.
        value = argv[++i];
      } else {
        *error = std::string(spec->name) + " needs a value: " + spec->name + " " + spec->value;
        return false;
      }
    } else if (attached) {
      *error = std::string(spec->name) + " takes no value";
      return false;
    }
    std::string why;
    if (!spec->take(value, o, why)) {
      *error = std::string(spec->name) + ": " + why;
      return false;
    }
  }
  // Runs last because it needs the full set of names and the values already stored in o.
  if (!CheckCombination(given, o, error)) return false;
  *options = std::move(o);
  return true;
}

// Builds the text shown for --help. Each row gives a left column with the name and its value, then
// the help.
std::string CamUsage() {
  std::string usage =
      "usage: kvxcam [options]\n"
      "Feeds the virtual camera with a webcam, a media file or a picture, through an effect,\n"
      "zoom, face focus, tone and a background blurred or replaced behind the person. Without a\n"
      "source the camera shows Logo.jpg from the program's folder. Runs until Ctrl-C (or\n"
      "--seconds N).\n\n";
  for (const OptionSpec& spec : Options()) {
    std::string left =
        std::string("  ") + spec.name + (spec.value != nullptr ? std::string(" ") + spec.value : "");
    // Pads only: a left part longer than 24 characters is kept whole, since resize would otherwise
    // cut it, and the space added below still separates it from the help.
    if (left.size() < 24) left.resize(24, ' ');
    const std::string help = spec.help != nullptr ? spec.help : "the effect (default none):";
    usage += left + " " + help + "\n";
    if (spec.help == nullptr) {
      for (const SampleEffectInfo& info : SampleEffectList()) {
        std::string line = std::string("      ") + info.name;
        // Descriptions start at column 18, or one space after a longer name. With the 6 spaces of
        // indent, a name of 4 characters is padded from 10 to 18, while one of 14 makes 20 and
        // gets 21.
        line.resize(std::max<size_t>(line.size() + 1, 18), ' ');
        usage += line + info.description + "\n";
      }
    }
  }
  usage +=
      "\nWith --serve, open the address kvxcam prints (http://127.0.0.1:PORT/?token=...; with\n"
      "--address-file, the one in that file) in a browser: a live preview and every control,\n"
      "and a JSON API under /api/ (see README).\n"
      "Set NIMBREL_TEST_PATTERN=1 for a built-in test-pattern camera, KVX_DEBUG=1 for the\n"
      "library's debug output. Exit status: 0 done, 1 the camera or its source failed,\n"
      "2 a command line that cannot be followed.\n";
  return usage;
}
