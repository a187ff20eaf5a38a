// Descriptor records of the component, and the descriptors it refuses: nothing is written
// and the result is negative.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/urovenna/RovennaTestSupport.h"

namespace {

// The new record is compared byte for byte with a zero-initialised one. Freeing null must be
// harmless; that call has no result to check, so only a crash would show otherwise.
TEST(RovennaDescriptor, CreatedZeroedAndFreed) {
  RealRovenna rovenna;
  ImageDescriptor* d = RovennaCreateDescriptor();
  ASSERT_NE(d, nullptr);
  const ImageDescriptor zero{};
  EXPECT_EQ(0, std::memcmp(d, &zero, sizeof zero));
  RovennaFreeDescriptor(d, 1);
  RovennaFreeDescriptor(nullptr, 1);
}

// One way to break a valid pair of images: `spoil` edits the descriptors or pixel headers in
// place, just before the calls under test.
struct BadCase {
  const char* name;
  std::function<void(TestImage& src, TestImage& dst)> spoil;
};

class RovennaRefuses : public testing::TestWithParam<BadCase> {
 protected:
  RealRovenna rovenna_;
};

// Runs each broken pair through both entry points. The rectangles cover the full 4 by 4 images and
// are valid themselves, so a refusal can only come from what `spoil` changed.
TEST_P(RovennaRefuses, BadDescriptorWritesNothing) {
  TestImage src(TestLayout::kBgrx, 4, 4, true);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, 4, 4, true);
  GetParam().spoil(src, dst);
  // Taken after `spoil`, so the comparison at the end sees only what the two calls wrote.
  const std::vector<uint8_t> before = dst.bytes();
  const PixelRect whole{0, 0, 4, 4};

  EXPECT_LT(RovennaCopyImage(dst.descriptor, src.descriptor, 1), 0);
  EXPECT_LT(ResizeMapDibWithRect(dst.descriptor, &whole, src.descriptor, &whole), 0);
  EXPECT_EQ(dst.bytes(), before);
}

// The images start as 4 by 4 at 4 bytes a pixel, so a row needs 16 bytes: a stride of 15 is one
// byte short and 12 is a whole pixel short.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, RovennaRefuses,
    testing::Values(
        BadCase{"SourceWithoutPixelHeader",
                [](TestImage& s, TestImage&) { s.descriptor.pixelHeader = nullptr; }},
        BadCase{"DestinationWithoutPixelHeader",
                [](TestImage&, TestImage& d) { d.descriptor.pixelHeader = nullptr; }},
        BadCase{"SourceWithoutPixels", [](TestImage& s, TestImage&) { s.header.pixels = nullptr; }},
        BadCase{"DestinationWithoutPixels", [](TestImage&, TestImage& d) { d.header.pixels = nullptr; }},
        BadCase{"ZeroWidth", [](TestImage& s, TestImage&) { s.descriptor.width = 0; }},
        BadCase{"NegativeHeight", [](TestImage& s, TestImage&) { s.descriptor.height = -4; }},
        BadCase{"DestinationZeroHeight", [](TestImage&, TestImage& d) { d.descriptor.height = 0; }},
        BadCase{"StrideSmallerThanRow", [](TestImage& s, TestImage&) { s.header.stride = 15; }},
        BadCase{"NegativeStride", [](TestImage& s, TestImage&) { s.header.stride = -16; }},
        BadCase{"DestinationStrideSmallerThanRow", [](TestImage&, TestImage& d) { d.header.stride = 12; }},
        BadCase{"ByteCountOverflows",
                [](TestImage& s, TestImage&) {
                  // The stride matches the row exactly, 0x10000 * 4 = 0x40000, so only the total
                  // is wrong: 0x40000 * 0x10000 is 2^34, whose low 32 bits are zero.
                  s.descriptor.width = 0x10000;
                  s.descriptor.height = 0x10000;
                  s.header.stride = 0x40000;
                }},
        BadCase{"DestinationByteCountOverflows",
                [](TestImage&, TestImage& d) {
                  // Again a consistent row, 0x8000 * 4 = 0x20000, with a total of 2^33 bytes, this
                  // time on the side that would be written.
                  d.descriptor.width = 0x8000;
                  d.descriptor.height = 0x10000;
                  d.header.stride = 0x20000;
                }},
        BadCase{"UnknownDepth", [](TestImage& s, TestImage&) { s.header.bytesPerPixel = 1; }},
        BadCase{"DestinationNot32Bit", [](TestImage&, TestImage& d) { d.header.bytesPerPixel = 3; }},
        BadCase{"OddWidthYuyvWithoutWholePairs",
                [](TestImage& s, TestImage&) {
                  // Three pixels of 2 bytes fill the 6-byte stride, yet 4:2:2 stores pixels in
                  // 4-byte pairs, so the third pixel needs a second whole pair and 8 bytes.
                  s.header.bytesPerPixel = 2;
                  s.descriptor.width = 3;
                  s.header.stride = 6;
                }},
        BadCase{"SameMemoryBothSides",
                [](TestImage& s, TestImage& d) { s.header.pixels = d.header.pixels; }}),
    [](const testing::TestParamInfo<BadCase>& test) { return std::string(test.param.name); });

// Both images are valid and one rectangle at a time is null, so each pointer is checked
// separately; afterwards every destination byte must still be the sentinel.
TEST(RovennaRefusesRects, NullRectangleWritesNothing) {
  RealRovenna rovenna;
  TestImage src(TestLayout::kBgrx, 4, 4, true);
  src.FillGradient();
  TestImage dst(TestLayout::kBgrx, 4, 4, true);
  const PixelRect whole{0, 0, 4, 4};
  EXPECT_LT(ResizeMapDibWithRect(dst.descriptor, nullptr, src.descriptor, &whole), 0);
  EXPECT_LT(ResizeMapDibWithRect(dst.descriptor, &whole, src.descriptor, nullptr), 0);
  for (uint8_t b : dst.bytes()) ASSERT_EQ(b, kSentinel);
}

// With a null component installed, creation gives null and a copy gives exactly E_FAIL, a stricter
// check than the negative result asked for elsewhere.
TEST(RovennaMissing, WithoutTheComponentCallsAnswerAsMissing) {
  ScopedComponent<RovennaApi> none(nullptr);
  EXPECT_EQ(RovennaCreateDescriptor(), nullptr);
  EXPECT_EQ(RovennaCopyImage(ImageDescriptor{}, ImageDescriptor{}, 1), E_FAIL);
}

}  // namespace
