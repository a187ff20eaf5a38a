// The picture source against a scripted picture component.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compositing/FrameBuffer.h"
#include "sources/PictureSource.h"
#include "tests/fakes/FakeDravCore.h"
#include "tests/fakes/TestClock.h"

namespace {

// Value-initialising the descriptor clears its other bytes, so a test sets only what it needs. The
// path must be shorter than kSourcePathCapacity, because nothing here checks its length before the
// copy.
SourceDescriptor Descriptor(const std::u16string& path) {
  SourceDescriptor d{};
  // The extra unit carries the terminator: "/a.png" has 6 units, so 14 bytes are copied.
  std::memcpy(d.path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return d;
}

// The tests declare their FakeDravCore before calling this, so the component is there when the
// constructor asks for its object and is destroyed after the source.
std::unique_ptr<PictureSource> MakeSource(const SourceDescriptor& d, int32_t width = 320,
                                          int32_t height = 240) {
  // Starts at a value that is neither S_OK nor E_FAIL, so a constructor that leaves the status
  // unwritten fails the expectation below.
  HRESULT status = S_FALSE;
  auto source = std::make_unique<PictureSource>(&d, nullptr, width, height, &status);
  EXPECT_EQ(status, S_OK);
  return source;
}

TEST(PictureSourceTest, OpenHandsThePathAndTheWantedSizeToTheComponent) {
  FakeDravCore fake;
  TestClock clock;
  SourceDescriptor d = Descriptor(u"/pictures/Logo.jpg");
  auto source = MakeSource(d, 800, 600);
  // Open has not been called yet, so the object is requested by the constructor.
  EXPECT_EQ(fake.lastCode, kPictureObjectCode);
  // Compares the bytes as they lie in memory, which the check against the constant cannot show: a
  // constant with its bytes swapped would still equal itself.
  EXPECT_EQ(std::memcmp(&fake.lastCode, "picc", 4), 0);

  ASSERT_EQ(source->Open(nullptr), S_OK);
  EXPECT_EQ(fake.lastPath, u"/pictures/Logo.jpg");
  // Fifteen 32-bit values make 60 bytes, compared as raw memory, so the position of a field counts
  // as much as its value. The 800 and 600 at indexes 6 and 7 are the size given to MakeSource.
  const int32_t expected[15] = {60, 0, 512, 2, 0, 2, 800, 600, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&fake.lastOpen, expected, sizeof(expected)), 0);

  // A positive result is a failure too: the source has to compare with zero, not test the sign.
  fake.openResult = 5;
  EXPECT_EQ(source->Open(nullptr), E_FAIL);
  // Back to success first, so that only the exception can cause the next E_FAIL. The exception
  // must be caught inside Open, or it would end the test.
  fake.openResult = 0;
  fake.throwOnOpen = true;
  EXPECT_EQ(source->Open(nullptr), E_FAIL);
}

TEST(PictureSourceTest, AnUnterminatedPathFailsOpenWithoutReachingTheComponent) {
  FakeDravCore fake;
  SourceDescriptor d{};
  // Fills the whole path and leaves no terminator. MakeSource still expects S_OK, so the refusal
  // belongs to Open and not to the constructor.
  for (char16_t& unit : d.path) unit = u'a';
  std::memset(d.deviceTail, 0, sizeof(d.deviceTail));
  auto source = MakeSource(d);
  EXPECT_EQ(source->Open(nullptr), E_FAIL);
  // The count stays at zero because the path is checked before the component is called.
  EXPECT_EQ(fake.opens, 0);

  d.path[kSourcePathCapacity - 1] = u'\0';  // the longest path that fits
  auto longest = MakeSource(d);
  EXPECT_EQ(longest->Open(nullptr), S_OK);
  EXPECT_EQ(fake.lastPath.size(), kSourcePathCapacity - 1);
}

TEST(PictureSourceTest, NoComponentObjectFailsConstructionAndReads) {
  FakeDravCore fake;
  fake.giveObject = false;
  SourceDescriptor d = Descriptor(u"/a.png");
  HRESULT status = S_OK;
  // Built directly, since MakeSource expects S_OK. The status starts as S_OK, so E_FAIL must
  // really have been written.
  PictureSource source(&d, nullptr, 320, 240, &status);
  EXPECT_EQ(status, E_FAIL);
  FrameBuffer frames(8, 8);
  // A source whose construction failed can still be called: reads fail cleanly and the frame rate
  // keeps its fixed value.
  EXPECT_EQ(source.ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(source.GetFrameRate(), 10.0);
}

TEST(PictureSourceTest, TheObjectIsReleasedWithTheSource) {
  FakeDravCore fake;
  SourceDescriptor d = Descriptor(u"/a.png");
  { auto source = MakeSource(d); }
  // The inner scope has already destroyed the source, so one creation must be matched by exactly
  // one release, neither missing nor doubled.
  EXPECT_EQ(fake.created, 1);
  EXPECT_EQ(fake.released, 1);
}

// A row takes three bytes a pixel, rounded up to a multiple of four: width 1 gives 3 and then 4,
// width 3 gives 9 and then 12, width 5 gives 15 and then 16. Width 640 gives 1920, which needs no
// padding.
struct StrideCase {
  int32_t width;
  int32_t stride;
};

class PictureStrideTest : public ::testing::TestWithParam<StrideCase> {};

TEST_P(PictureStrideTest, ReadFrameLaysOutPaddedBottomUpRows) {
  FakeDravCore fake;
  fake.pictureWidth = GetParam().width;
  fake.pictureHeight = 3;
  SourceDescriptor d = Descriptor(u"/a.png");
  auto source = MakeSource(d);
  FrameBuffer frames;
  // Reads without an Open before it: the picture's size comes from the component during the read.
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);

  const int32_t w = GetParam().width;
  EXPECT_EQ(PictureSource::Stride24(w), GetParam().stride);
  EXPECT_EQ(frames.pixelHeader.stride, GetParam().stride);
  EXPECT_EQ(frames.pixelHeader.width, w);
  EXPECT_EQ(frames.pixelHeader.height, 3);
  EXPECT_EQ(frames.pixelHeader.bytesPerPixel, 3);
  EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
  EXPECT_EQ(frames.imageDescriptor->layoutFlag, 0);
  EXPECT_EQ(frames.imageDescriptor->formatTag, kDefaultFormatTag);
  EXPECT_EQ(frames.imageDescriptor->pixelHeader, &frames.pixelHeader);
  // Asks for room at four bytes a pixel, which for width 5 is 60 bytes although three padded rows
  // take only 48.
  EXPECT_GE(frames.capacity, static_cast<uint32_t>(w * 3 * 4));

  const PictureRenderRecord& r = fake.lastRender;
  EXPECT_EQ(r.kind, 2);
  // The component draws straight into the frame buffer's memory, with no copy in between.
  EXPECT_EQ(r.pixels, frames.pixelHeader.pixels);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, 3);
  EXPECT_EQ(r.bitsPerPixel, 24);
  EXPECT_EQ(r.stride, GetParam().stride);
  // The combined value is zero only if all five words are zero.
  EXPECT_EQ(r.word2 | r.word3 | r.word8 | r.word9 | r.word10, 0);
  // The last picture byte of the last row shows a wrong stride at once: for width 5 it is byte 2 *
  // 16 + 14 = 46.
  EXPECT_EQ(frames.pixelHeader.pixels[2 * GetParam().stride + w * 3 - 1],
            FakeDravCore::PatternByte(2, w * 3 - 1));
}

INSTANTIATE_TEST_SUITE_P(Widths, PictureStrideTest,
                         ::testing::Values(StrideCase{1, 4}, StrideCase{3, 12}, StrideCase{5, 16},
                                           StrideCase{640, 1920}));

TEST(PictureSourceTest, AFailedSizeOrDrawLeavesTheFrameBufferAsItWas) {
  FakeDravCore fake;
  SourceDescriptor d = Descriptor(u"/a.png");
  auto source = MakeSource(d);
  FrameBuffer frames(16, 8);
  // A marker byte, to show later that the failed reads did not touch the pixels.
  frames.pixelHeader.pixels[0] = 0x5a;

  fake.sizeResult = -1;
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(fake.renders, 0);
  // Clears the first failure, so that the zero width alone must stop the second read.
  fake.sizeResult = 0;
  fake.pictureWidth = 0;  // a size nobody can draw
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(frames.pixelHeader.width, 16);
  EXPECT_EQ(frames.pixelHeader.height, 8);
  EXPECT_EQ(frames.pixelHeader.bytesPerPixel, 4);
  EXPECT_EQ(frames.imageDescriptor->layoutFlag, 1);
  EXPECT_EQ(frames.pixelHeader.pixels[0], 0x5a);

  // A drawable size again, so the read gets past the size check and fails on the drawing. Only the
  // result is checked here.
  fake.pictureWidth = 4;
  fake.renderResult = -1;
  EXPECT_EQ(source->ReadFrame(&frames), E_FAIL);
}

TEST(PictureSourceTest, MemoryLaidOutTighterByAnotherSourceIsReplacedBeforeDrawing) {
  FakeDravCore fake;
  fake.pictureWidth = 5;
  fake.pictureHeight = 3;
  SourceDescriptor d = Descriptor(u"/a.png");
  auto source = MakeSource(d);
  FrameBuffer frames(5, 3);
  ASSERT_TRUE(frames.AllocatePixels(5 * 3 * 3));  // as a capture source leaves it: 45 bytes
  ASSERT_EQ(source->ReadFrame(&frames), S_OK);    // 3 rows of 16 bytes
  EXPECT_GE(frames.capacity, 16u * 3u);
  // Byte 46 lies beyond the 45 bytes allocated above, so the pattern can be there only if the
  // memory was replaced.
  EXPECT_EQ(frames.pixelHeader.pixels[2 * 16 + 14], FakeDravCore::PatternByte(2, 14));
}

TEST(PictureSourceTest, SetOutputSizeDecodesAgainOnlyForANewSize) {
  FakeDravCore fake;
  SourceDescriptor d = Descriptor(u"/a.png");
  auto source = MakeSource(d, 320, 240);
  ASSERT_EQ(source->Open(nullptr), S_OK);
  int32_t w = 320, h = 240;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  // The size equals the one given at construction, so the only decode is the one made by Open.
  EXPECT_EQ(fake.opens, 1);

  w = 640;
  h = 480;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  EXPECT_EQ(fake.opens, 2);
  EXPECT_EQ(fake.lastOpen.width, 640);
  EXPECT_EQ(fake.lastOpen.height, 480);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  // A failed decode keeps the new size: asking for it again does not decode again.
  fake.openResult = 1;
  w = 100;
  h = 50;
  EXPECT_EQ(source->SetOutputSize(&w, &h), E_FAIL);
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);
  // The three are Open, the 640 by 480 change and the failed 100 by 50. The repeated request gave
  // S_OK while the fake was still set to fail, so it cannot have reached the component.
  EXPECT_EQ(fake.opens, 3);
}

TEST(PictureSourceTest, IsSameSourceComparesOnlyThePathCaseSensitively) {
  FakeDravCore fake;
  SourceDescriptor d = Descriptor(u"/pictures/Logo.jpg");
  auto source = MakeSource(d);
  const int32_t kind = kSourceStillImage;

  SourceDescriptor otherBytes = Descriptor(u"/pictures/Logo.jpg");
  std::memset(otherBytes.deviceArea, 0x77, sizeof(otherBytes.deviceArea));
  std::memset(otherBytes.deviceTail, 0x77, sizeof(otherBytes.deviceTail));
  // The path has 18 units and its terminator is at index 18, so a comparison of the whole array
  // would wrongly see a difference here.
  otherBytes.path[100] = u'x';  // after the terminator
  EXPECT_NE(source->IsSameSource(&kind, &otherBytes), 0);
  EXPECT_NE(source->IsSameSource(nullptr, &otherBytes), 0);

  SourceDescriptor caseDiffers = Descriptor(u"/pictures/logo.jpg");
  EXPECT_EQ(source->IsSameSource(&kind, &caseDiffers), 0);
  // Shares its first 18 units with the source's path, so a comparison that stops at the shorter
  // length would take the two for equal.
  SourceDescriptor longer = Descriptor(u"/pictures/Logo.jpg2");
  EXPECT_EQ(source->IsSameSource(&kind, &longer), 0);
  EXPECT_EQ(source->IsSameSource(&kind, nullptr), 0);
}

TEST(PictureSourceTest, InertOperationsAndTheClockAtZero) {
  FakeDravCore fake;
  TestClock clock;
  SourceDescriptor d = Descriptor(u"/a.png");
  auto source = MakeSource(d);
  EXPECT_EQ(source->Open(nullptr), S_OK);
  // Five seconds pass, yet the position read below must still be zero: a still picture has no
  // running time.
  clock.Advance(5000);
  EXPECT_EQ(source->Run(), S_OK);
  EXPECT_EQ(source->Seek(3000), S_OK);
  EXPECT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(source->Close(), S_OK);
  EXPECT_EQ(source->ShowSetupDialog(nullptr), S_OK);
  EXPECT_EQ(source->SetEventCallback(0), S_OK);
  EXPECT_EQ(source->GetKind(), kSourceStillImage);
  EXPECT_EQ(source->GetFrameRate(), 10.0);
  // Starting at -1 shows that both zeros are written by the calls.
  int32_t position = -1, duration = -1;
  EXPECT_EQ(source->GetPosition(&position), S_OK);
  EXPECT_EQ(source->GetDuration(&duration), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(duration, 0);
  // The source was made with 320 by 240, so getting 11 and 12 back shows that the call succeeds
  // without writing its arguments.
  int32_t w = 11, h = 12;
  EXPECT_EQ(source->GetOutputSize(&w, &h), S_OK);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(fake.opens, 1);
}

}  // namespace
