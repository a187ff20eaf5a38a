// The picture component's open and render records on the 32-bit target they were laid out for.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/DravCore.h"

// Sizes counted in four-byte words hold only for this target, so others do not compile.
static_assert(sizeof(void*) == 4, "the layout tests are built for a 32-bit target (-m32)");

namespace {

// Fifteen words make 60 bytes. The number in a field's name is its word index: `word5` is at 5 x 4
// = 20 and `word8` at 32.
TEST(PictureRecordsLayout, OpenRecordIsFifteenWords) {
  EXPECT_EQ(sizeof(PictureOpenRecord), 60u);
  EXPECT_EQ(offsetof(PictureOpenRecord, word2), 8u);
  EXPECT_EQ(offsetof(PictureOpenRecord, word3), 12u);
  EXPECT_EQ(offsetof(PictureOpenRecord, word5), 20u);
  EXPECT_EQ(offsetof(PictureOpenRecord, width), 24u);
  EXPECT_EQ(offsetof(PictureOpenRecord, height), 28u);
  EXPECT_EQ(offsetof(PictureOpenRecord, word8), 32u);
}

// Eleven words make 44 bytes. The fields from `width` to `stride` follow each other without gaps
// from 16 to 28.
TEST(PictureRecordsLayout, RenderRecordIsElevenWords) {
  EXPECT_EQ(sizeof(PictureRenderRecord), 44u);
  EXPECT_EQ(offsetof(PictureRenderRecord, kind), 0u);
  EXPECT_EQ(offsetof(PictureRenderRecord, pixels), 4u);
  EXPECT_EQ(offsetof(PictureRenderRecord, width), 16u);
  EXPECT_EQ(offsetof(PictureRenderRecord, height), 20u);
  EXPECT_EQ(offsetof(PictureRenderRecord, bitsPerPixel), 24u);
  EXPECT_EQ(offsetof(PictureRenderRecord, stride), 28u);
}

}  // namespace
