// The media library on clips that carry more than frames: a display matrix that turns or
// mirrors the picture, and timestamps that start past what 32 bits of milliseconds hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/Utf16.h"
#include "platform/uQb.h"
#include "platform/uTessary.h"
#include "tests/support/ClipWriter.h"

namespace {

// Encodes short clips with an unusual display matrix or start time, opens them through the media
// library's calls, and checks what comes out. Each test gets its own temporary folder and installs
// the library and the file opener first. Open writes a clip, opens it and keeps the handle in a
// list; TearDown releases that list before it removes the folder. Turned clips are judged by
// sampling pixels in the four quadrants of a frame, late ones by the reported duration and the
// number read from the frame.
class ShownMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRealTessary();
    InstallRealQb();
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/kvx-shown-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (MediaObject object : objects_) (void)MIReleaseMediaObject(object);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Writes the clip and opens it at the file's own size; 0 when either fails.
  MediaObject Open(const char* name, const ClipSpec& spec) {
    const std::string path = dir_ + "/" + name;
    if (!WriteClip(path, spec)) return 0;
    std::u16string wide;
    Utf8ToUtf16(path, wide);
    HRESULT result = E_FAIL;
    const MediaObject object = MINewCreateMediaObject(wide.c_str(), 0, kMediaOutputFormatBgrx, &result);
    // The library can return an object together with a result other than S_OK, so the handle is
    // kept for release even when the caller is given 0.
    if (object != 0) objects_.push_back(object);
    return result == S_OK ? object : 0;
  }

  std::string dir_;
  std::vector<MediaObject> objects_;
};

enum Colour : char { kRed = 'R', kGreen = 'G', kBlue = 'B', kWhite = 'W', kOther = '?' };

// Rows are stored bottom-up, so in a picture 96 high row 12 from the top is stored row 83. The
// bytes run blue, green, red. A channel is lit above 180 and dark below 80, which leaves room for
// compression losses; values between give kOther.
Colour ColourAt(const ImageDescriptor& d, int x, int yFromTop) {
  const PixelHeader* h = d.pixelHeader;
  const uint8_t* p = h->pixels + static_cast<ptrdiff_t>(h->height - 1 - yFromTop) * h->stride + x * 4;
  const bool r = p[2] > 180, g = p[1] > 180, b = p[0] > 180;
  const bool dr = p[2] < 80, dg = p[1] < 80, db = p[0] < 80;
  if (r && g && b) return kWhite;
  if (r && dg && db) return kRed;
  if (g && dr && db) return kGreen;
  if (b && dr && dg) return kBlue;
  return kOther;
}

// The quadrants as shown, read left to right and top to bottom.
std::string Quadrants(const ImageDescriptor& d) {
  const int w = d.pixelHeader->width, h = d.pixelHeader->height;
  // The samples lie an eighth in from the edges, away from the borders where quadrants blend: at
  // 160 by 96 the columns are 20 and 139, the rows 12 and 83.
  return {ColourAt(d, w / 8, h / 8), ColourAt(d, w - 1 - w / 8, h / 8), ColourAt(d, w / 8, h - 1 - h / 8),
          ColourAt(d, w - 1 - w / 8, h - 1 - h / 8)};
}

struct TurnCase {
  int rotation;
  bool mirrored;
  const char* shown;  // stored as red, green over blue, white: "RGBW"
};

class DisplayMatrixTest : public ShownMediaTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(DisplayMatrixTest, TheClipIsShownAsItsMatrixSaysWithItsSizeTurned) {
  const TurnCase& c = GetParam();
  ClipSpec spec{"mpeg4", "mp4", 160, 96, 25, 1, 5};
  spec.quadrants = true;
  spec.rotation = c.rotation;
  spec.mirrored = c.mirrored;
  const MediaObject clip = Open("turned.mp4", spec);
  ASSERT_NE(clip, 0u);
  const bool turned = c.rotation == 90 || c.rotation == 270;
  int32_t w = 0, h = 0;
  ASSERT_EQ(MIGetVideoFrameSize(clip, &w, &h), S_OK);
  EXPECT_EQ(w, turned ? 96 : 160);
  EXPECT_EQ(h, turned ? 160 : 96);
  // At the file's size, then at another size of the shown shape.
  for (const auto& [outWidth, outHeight] : {std::pair{w, h}, std::pair{w / 2 + 6, h / 2 + 2}}) {
    ASSERT_EQ(MIInitializeVideoStream(clip, outWidth, outHeight, kMediaOutputFormatBgrx), S_OK);
    ImageDescriptor d{};
    ASSERT_EQ(MIGetVideoFrameData(clip, &d, 0), S_OK);
    ASSERT_EQ(d.pixelHeader->width, outWidth);
    ASSERT_EQ(d.pixelHeader->height, outHeight);
    EXPECT_EQ(Quadrants(d), c.shown) << outWidth << "x" << outHeight;
    // The second size is slightly off the shown shape on purpose: 160 by 96 becomes 86 by 50, a
    // ratio of 1.72 against 1.667. A display size merely copied from the output would miss the
    // tolerance of 0.02.
    EXPECT_NEAR(static_cast<double>(d.displayWidth) / d.displayHeight, static_cast<double>(w) / h, 0.02);
  }
}

// The turns are clockwise: at 90 the stored bottom-left blue comes to the top left and red to the
// top right, giving BRWG. The mirrored cases are the turned picture flipped left to right, so BRWG
// becomes RBGW.
INSTANTIATE_TEST_SUITE_P(Turns, DisplayMatrixTest,
                         ::testing::Values(TurnCase{0, false, "RGBW"}, TurnCase{0, true, "GRWB"},
                                           TurnCase{90, false, "BRWG"}, TurnCase{90, true, "RBGW"},
                                           TurnCase{180, false, "WBGR"}, TurnCase{180, true, "BWRG"},
                                           TurnCase{270, false, "GWRB"}, TurnCase{270, true, "WGBR"}),
                         [](const ::testing::TestParamInfo<TurnCase>& test) {
                           return std::to_string(test.param.rotation) +
                                  (test.param.mirrored ? "Mirrored" : "");
                         });

// 30 days and 24.9 days: both past the 2^31 ms (24.8 days) of an int32.
class LateTimestampTest : public ShownMediaTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LateTimestampTest, DurationAndPositionsCountFromTheFirstFrame) {
  for (const int64_t startMs : {int64_t{2592000000}, int64_t{2151000000}}) {
    ClipSpec spec{"mpeg4", GetParam(), 160, 120, 25, 1, 50};
    spec.startMs = startMs;
    const MediaObject clip = Open("late", spec);
    ASSERT_NE(clip, 0u) << startMs;
    int32_t duration = 0;
    ASSERT_EQ(MIGetDurations(clip, &duration, nullptr), S_OK);
    EXPECT_NEAR(duration, 2000, 40) << startMs;
    MediaObjectInfo info{};
    info.size = sizeof(info);
    ASSERT_EQ(MIGetMediaObjectInfo(clip, &info), S_OK);
    EXPECT_EQ(info.seekBlocked, 0) << startMs;
    ASSERT_EQ(MIVideoSeekTo(clip, 1000), S_OK) << startMs;
    ImageDescriptor d{};
    ASSERT_EQ(MIGetVideoFrameData(clip, &d, 1020), S_OK) << startMs;
    EXPECT_EQ(ReadFrameNumber(d), 25) << startMs;
    // Without a seek, the read goes back from 1020 ms to 30 ms, which lies in frame 0 (0 to 40
    // ms).
    EXPECT_EQ(MIGetVideoFrameData(clip, &d, 30), S_OK) << startMs;
    EXPECT_EQ(ReadFrameNumber(d), 0) << startMs;
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, LateTimestampTest, ::testing::Values("mp4", "matroska"));

}  // namespace
