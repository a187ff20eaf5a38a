// Where every field of the records shared with the host and the outside components sits on
// the 32-bit target they were laid out for.
#include <gtest/gtest.h>

#include <cstddef>

#include "compositing/ZoomRect.h"
#include "platform/ImageRecords.h"

// The offsets below hold for four-byte pointers, so a build for another target is stopped before
// any test can run.
static_assert(sizeof(void*) == 4, "the layout tests are built for a 32-bit target (-m32)");

namespace {

// Each field starts four bytes after the one before, and 11 x 4 = 44. A field added, removed or
// widened shifts all that follow it, so the first offset to fail shows where the change is.
TEST(ImageRecordsLayout, ImageDescriptorIsElevenWordsOf44Bytes) {
  EXPECT_EQ(sizeof(ImageDescriptor), 44u);
  EXPECT_EQ(offsetof(ImageDescriptor, layout0), 0u);
  EXPECT_EQ(offsetof(ImageDescriptor, layout1), 4u);
  EXPECT_EQ(offsetof(ImageDescriptor, formatTag), 8u);
  EXPECT_EQ(offsetof(ImageDescriptor, layout3), 12u);
  EXPECT_EQ(offsetof(ImageDescriptor, layout4), 16u);
  EXPECT_EQ(offsetof(ImageDescriptor, layoutFlag), 20u);
  EXPECT_EQ(offsetof(ImageDescriptor, width), 24u);
  EXPECT_EQ(offsetof(ImageDescriptor, height), 28u);
  EXPECT_EQ(offsetof(ImageDescriptor, displayWidth), 32u);
  EXPECT_EQ(offsetof(ImageDescriptor, displayHeight), 36u);
  EXPECT_EQ(offsetof(ImageDescriptor, pixelHeader), 40u);
}

// Seven words, 7 x 4 = 28, with `bytesPerPixel` last at 24. Code that steps through rows depends
// on `stride` and `pixels` staying at 4 and 8.
TEST(ImageRecordsLayout, PixelHeaderIs28Bytes) {
  EXPECT_EQ(sizeof(PixelHeader), 28u);
  EXPECT_EQ(offsetof(PixelHeader, rowOrderTag), 0u);
  EXPECT_EQ(offsetof(PixelHeader, stride), 4u);
  EXPECT_EQ(offsetof(PixelHeader, pixels), 8u);
  EXPECT_EQ(offsetof(PixelHeader, width), 12u);
  EXPECT_EQ(offsetof(PixelHeader, height), 16u);
  EXPECT_EQ(offsetof(PixelHeader, headerReserved), 20u);
  EXPECT_EQ(offsetof(PixelHeader, bytesPerPixel), 24u);
}

// Both rectangles keep the order left, top, right, bottom. The checks fix size and place only, not
// the type of the fields.
TEST(ImageRecordsLayout, RectanglesAreFourWords) {
  EXPECT_EQ(sizeof(PixelRect), 16u);
  EXPECT_EQ(offsetof(PixelRect, left), 0u);
  EXPECT_EQ(offsetof(PixelRect, top), 4u);
  EXPECT_EQ(offsetof(PixelRect, right), 8u);
  EXPECT_EQ(offsetof(PixelRect, bottom), 12u);
  EXPECT_EQ(sizeof(ZoomRect), 16u);
  EXPECT_EQ(offsetof(ZoomRect, left), 0u);
  EXPECT_EQ(offsetof(ZoomRect, top), 4u);
  EXPECT_EQ(offsetof(ZoomRect, right), 8u);
  EXPECT_EQ(offsetof(ZoomRect, bottom), 12u);
}

}  // namespace
