/*
 * Checks the virtual camera exports against a fake driver that answers as told and records what it
 * was given. Each test installs its driver for its own scope before calling an export, then
 * compares the export's answer with the scripted one and looks at what reached the driver.
 */
#include <gtest/gtest.h>

#include "api/KvxApi.h"
#include "tests/fakes/FakePellucam.h"

namespace {

TEST(VirtualCameraExportsTest, DeviceNameRefusesANullBufferWithoutCallingTheDriver) {
  FakePellucam driver;
  ScopedFakePellucam installed(driver);
  EXPECT_EQ(KVX_GetVDName(nullptr, 64), E_FAIL);
  EXPECT_TRUE(driver.log.empty());
}

TEST(VirtualCameraExportsTest, DeviceNamePassesBothArgumentsAndTheResult) {
  FakePellucam driver;
  // A distinctive failure code, so the test can tell a result passed on unchanged from a general
  // E_FAIL.
  driver.nameResult = static_cast<HRESULT>(0x8007007Au);
  ScopedFakePellucam installed(driver);
  char16_t buffer[8];
  EXPECT_EQ(KVX_GetVDName(buffer, 8), static_cast<HRESULT>(0x8007007Au));
  EXPECT_EQ(driver.lastNameBuffer, buffer);
  EXPECT_EQ(driver.lastNameCapacity, 8u);
}

struct CountCase {
  HRESULT result;
  int32_t count;
  int32_t expected;
};

class AppConnNumTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(AppConnNumTest, CountsFromAZeroPresetAndAFailureIsZero) {
  FakePellucam driver;
  driver.usingResult = GetParam().result;
  driver.usingCount = GetParam().count;
  ScopedFakePellucam installed(driver);
  EXPECT_EQ(KVX_GetAppConnNum(), GetParam().expected);
  // The driver must find 0 in the count when it is called, not leftover memory.
  EXPECT_EQ(driver.usingCountOnEntry, 0);
}

// S_FALSE is a success code, so its count of 2 is kept, while E_FAIL turns a reported 7 into 0.
INSTANTIATE_TEST_SUITE_P(Results, AppConnNumTest,
                         ::testing::Values(CountCase{S_OK, 3, 3}, CountCase{S_FALSE, 2, 2},
                                           CountCase{E_FAIL, 7, 0}));

TEST(VirtualCameraExportsTest, WithoutADriverNothingIsConnected) {
  // A null component stands for a machine without the driver: the count is 0 and the name request
  // fails.
  ScopedComponent<PellucamApi> none(nullptr);
  EXPECT_EQ(KVX_GetAppConnNum(), 0);
  char16_t buffer[4];
  EXPECT_LT(KVX_GetVDName(buffer, 4), 0);
}

}  // namespace
