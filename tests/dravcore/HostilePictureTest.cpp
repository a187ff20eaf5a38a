// The picture component on files made to cost it: JPEGs whose scans would take minutes,
// four-channel JPEGs, PNGs whose headers claim far more than their data holds or that are
// large and flat, and decodes that run out of time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Os.h"
#include "tests/dravcore/DravCoreTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HostileFiles.h"

namespace {

// Feeds generated picture files to the picture component through the fixture's Open and Decode,
// and checks that costly ones are refused while heavy but reasonable ones still come out right.
// Each test builds its bytes with a helper, stores them with Write and decodes the returned path
// into a box; the fixture's width, height and At then describe the result, so they mean something
// only after a successful Decode. The memory tests also count allocations around the decode, and
// the last test swaps the system clock so that time runs out at once.
struct ScanCase {
  const char* name;
  int width, height, acScans;
  bool decodes;
};

class JpegScanTest : public DravCoreTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(JpegScanTest, ScansThatWouldTakeTooLongAreRefusedBeforeDecoding) {
  const ScanCase& c = GetParam();
  const std::string path = Write("scans.jpg", ManyScanJpeg(c.width, c.height, c.acScans));
  ASSERT_EQ(Decode(path, 64, 64), c.decodes);
  // The bare width and height are the decoded picture's, not the case's, and a refused file leaves
  // no pixel worth checking.
  if (c.decodes) ExpectNear(At(width / 2, height / 2), Rgba{128, 128, 128, 255}, 2, "mid grey");
}

// Both the number of scans and their total cost matter. 256 x 256 x 400 is about 26 million pixel
// visits and passes, while 64 x 64 x 2000 is only about 8 million and is refused for its count.
// 4096 x 4096 x 300 has fewer scans than the passing 400 but comes to about 5 billion.
INSTANTIATE_TEST_SUITE_P(
    Scans, JpegScanTest,
    ::testing::Values(ScanCase{"AFewScans", 64, 64, 9, true},
                      ScanCase{"ManyScansOfASmallPicture", 256, 256, 400, true},
                      ScanCase{"MoreScansThanTheLimit", 64, 64, 2000, false},
                      ScanCase{"ScansTooCostlyForThePicturesSize", 4096, 4096, 300, false}),
    [](const ::testing::TestParamInfo<ScanCase>& test) { return std::string(test.param.name); });

TEST_F(DravCoreTest, AnHonestProgressiveJpegDecodes) {
  auto pixel = [](int x, int y) { return Quadrants(x, y, 1000, 800); };
  const std::string path = Write("p.jpg", EncodeJpeg(1000, 800, pixel, 0, ExifOrder::kLittle, true, true));
  ASSERT_TRUE(Decode(path, 200, 160));
  ExpectNear(At(20, 20), kRed, 40, "top left");
  ExpectNear(At(180, 20), kGreen, 40, "top right");
  ExpectNear(At(20, 140), kBlue, 40, "bottom left");
  ExpectNear(At(180, 140), kWhite, 40, "bottom right");
}

// Colours that need the black ink and each of the others, and white, which needs none.
constexpr Rgba kDarkRed{128, 0, 0, 255}, kOrange{255, 128, 0, 255}, kDarkGrey{64, 64, 64, 255};

// The middle column and row belong to the right and bottom: at 96 x 64 the split falls at x = 48
// and y = 32.
Rgba InkQuadrants(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  return bottom ? (right ? kWhite : kDarkGrey) : (right ? kOrange : kDarkRed);
}

class InkJpegTest : public DravCoreTest, public ::testing::WithParamInterface<InkStore> {};

TEST_P(InkJpegTest, FourChannelJpegsDecodeFromTheirInks) {
  auto pixel = [](int x, int y) { return InkQuadrants(x, y, 96, 64); };
  const std::string path = Write("inks.jpg", CmykJpeg(96, 64, pixel, GetParam()));
  for (const int box : {96, 48}) {  // at its size, and decoded at half its size
    ASSERT_TRUE(Decode(path, box, box));
    ASSERT_EQ(width, box);
    // Samples sit an eighth in from the edges, clear of the colour borders: for 96 x 64 they are
    // (12, 8) and, opposite, (83, 55).
    ExpectNear(At(width / 8, height / 8), kDarkRed, 6, "top left");
    ExpectNear(At(width - 1 - width / 8, height / 8), kOrange, 6, "top right");
    ExpectNear(At(width / 8, height - 1 - height / 8), kDarkGrey, 6, "bottom left");
    ExpectNear(At(width - 1 - width / 8, height - 1 - height / 8), kWhite, 6, "bottom right");
  }
}

std::string StoreName(const ::testing::TestParamInfo<InkStore>& test) {
  // Indexed by the enumerator's value, so the order must match InkStore and a new enumerator needs
  // a name here.
  static const char* const kNames[] = {"AdobeCmyk", "AdobeYcck", "PlainCmyk"};
  return kNames[static_cast<int>(test.param)];
}

INSTANTIATE_TEST_SUITE_P(Stores, InkJpegTest,
                         ::testing::Values(InkStore::kAdobeCmyk, InkStore::kAdobeYcck, InkStore::kPlainCmyk),
                         StoreName);

TEST_F(DravCoreTest, AHeaderClaimingAHugePictureTakesNoMemoryForIt) {
  const std::string path = Write("huge.png", HugeHeaderPng(9999, 9999));
  // Counting starts once the file is written, so building it does not count.
  ScopedAllocationCount allocations;
  EXPECT_NE(Open(path, 640, 480), 0);
  EXPECT_LT(allocations.Largest(), 4u << 20) << "9999 x 9999 would be 400 MB";
}

struct LargePngCase {
  const char* name;
  int width, height;
  bool interlaced;
};

class LargePngTest : public DravCoreTest, public ::testing::WithParamInterface<LargePngCase> {};

TEST_P(LargePngTest, IsFittedAsItsRowsAreReadNeverHeldWhole) {
  const LargePngCase& c = GetParam();
  const std::string path =
      Write("large.png", QuadrantPng(c.width, c.height, {kRed, kGreen, kBlue, kWhite}, c.interlaced));
  // Widened before multiplying, so the product is made in 64 bits. For 6000 x 4000 it is
  // 96,000,000 bytes, which caps the largest single allocation below 6,000,000, or 250 full rows.
  const uint64_t whole = static_cast<uint64_t>(c.width) * c.height * 4u;
  ScopedAllocationCount allocations;
  ASSERT_TRUE(Decode(path, 320, 240));
  EXPECT_LT(allocations.Largest(), whole / 16);
  EXPECT_EQ(width, 320);
  // Integer division drops the fraction: 320 * 4000 / 6000 gives 213, within the box's 240.
  EXPECT_EQ(height, 320 * c.height / c.width);
  ExpectNear(At(width / 8, height / 8), kRed, 2, "top left");
  ExpectNear(At(width - 1 - width / 8, height / 8), kGreen, 2, "top right");
  ExpectNear(At(width / 8, height - 1 - height / 8), kBlue, 2, "bottom left");
  ExpectNear(At(width - 1 - width / 8, height - 1 - height / 8), kWhite, 2, "bottom right");
}

INSTANTIATE_TEST_SUITE_P(Pngs, LargePngTest,
                         ::testing::Values(LargePngCase{"RowByRow", 6000, 4000, false},
                                           LargePngCase{"Interlaced", 6000, 4000, true}),
                         [](const ::testing::TestParamInfo<LargePngCase>& test) {
                           return std::string(test.param.name);
                         });

// A clock that runs on ten seconds every time it is read.
class RunawayClock : public OsClock {
 public:
  // The clock is in force exactly as long as the object lives.
  RunawayClock() { SetOsClock(this); }
  ~RunawayClock() override { SetOsClock(nullptr); }
  uint32_t Now() override { return now_ += 10000; }
  // Returns at once and only moves the time on, so nothing really waits.
  void Sleep(uint32_t ms) override { now_ += ms; }

 private:
  uint32_t now_ = 0;
};

TEST_F(DravCoreTest, ADecodeThatRunsOutOfTimeFails) {
  auto pixel = [](int x, int y) { return Quadrants(x, y, 64, 64); };
  const std::vector<std::string> paths = {Write("p.png", EncodePng(64, 64, pixel, false)),
                                          Write("p.bmp", EncodeWithFfmpeg("bmp", 64, 64, pixel))};
  for (const std::string& path : paths) {
    {
      // The inner block ends the clock's life before the second decode.
      RunawayClock clock;
      EXPECT_NE(Open(path, 64, 64), 0) << path;
    }
    // The same file must decode under the normal clock, which shows that time, not the file,
    // caused the failure above.
    EXPECT_TRUE(Decode(path, 64, 64)) << path << " decodes in time";
  }
}

}  // namespace
