// The records shared with the host's effect objects, on the 32-bit target (the effect slots are
// checked with the C table in PublicRecordsLayoutTest.cpp).
#include <gtest/gtest.h>

#include <cstddef>

#include "compositing/EffectObject.h"

namespace {

TEST(EffectRecordsLayout, FrameSetIsFourWordsAndFormatRequestForty) {
  EXPECT_EQ(sizeof(EffectFrameSet), 16u);
  EXPECT_EQ(offsetof(EffectFrameSet, inputImage), 0u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved1), 4u);
  EXPECT_EQ(offsetof(EffectFrameSet, outputList), 8u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved2), 12u);
  EXPECT_EQ(sizeof(EffectFormatRequest), 40u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputWidth), 4u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputHeight), 8u);
  EXPECT_EQ(offsetof(EffectFormatRequest, aspect), 16u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputWidth), 24u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputHeight), 28u);
}

}  // namespace
