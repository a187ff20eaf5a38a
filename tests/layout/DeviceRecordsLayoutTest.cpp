// The capture proxy's device identification on the 32-bit target it was laid out for.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/Nimbrel.h"

static_assert(sizeof(void*) == 4, "the layout tests are built for a 32-bit target (-m32)");

namespace {

TEST(DeviceRecordsLayout, DeviceAreaFillsTheDescriptorsFirst520Bytes) {
  EXPECT_EQ(sizeof(NimbrelDeviceArea), 520u);
  EXPECT_EQ(offsetof(NimbrelDeviceArea, devicePath), 0u);
  EXPECT_EQ(offsetof(NimbrelDeviceArea, deviceName), 256u);
}

}  // namespace
