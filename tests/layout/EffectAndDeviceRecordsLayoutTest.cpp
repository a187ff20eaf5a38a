// The host's effect records and the capture proxy's device identification on the 32-bit
// target they were laid out for.
#include <gtest/gtest.h>

#include <cstddef>

#include "compositing/EffectObject.h"
#include "platform/Nimbrel.h"

// Pointers of eight bytes would move the fields after them, so a 64-bit build stops here with this
// message.
static_assert(sizeof(void*) == 4, "the layout tests are built for a 32-bit target (-m32)");

namespace {

// Four fields, each four bytes after the one before, fill the 16 bytes with no gap.
TEST(EffectRecordsLayout, EffectFrameSetIs16Bytes) {
  EXPECT_EQ(sizeof(EffectFrameSet), 16u);
  EXPECT_EQ(offsetof(EffectFrameSet, inputImage), 0u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved1), 4u);
  EXPECT_EQ(offsetof(EffectFrameSet, outputList), 8u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved2), 12u);
}

// `aspect` starts at 16, eight bytes after `outputHeight`, and has eight bytes to itself before
// `inputWidth` at 24.
TEST(EffectRecordsLayout, EffectFormatRequestIs40Bytes) {
  EXPECT_EQ(sizeof(EffectFormatRequest), 40u);
  EXPECT_EQ(offsetof(EffectFormatRequest, size), 0u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputWidth), 4u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputHeight), 8u);
  EXPECT_EQ(offsetof(EffectFormatRequest, aspect), 16u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputWidth), 24u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputHeight), 28u);
}

// `deviceName` starts at 256 and has the remaining 264 bytes.
TEST(DeviceRecordsLayout, DeviceAreaFillsTheDescriptorsFirst520Bytes) {
  EXPECT_EQ(sizeof(NimbrelDeviceArea), 520u);
  EXPECT_EQ(offsetof(NimbrelDeviceArea, devicePath), 0u);
  EXPECT_EQ(offsetof(NimbrelDeviceArea, deviceName), 256u);
}

}  // namespace
