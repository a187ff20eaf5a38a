// Registering the camera filter: machine-wide with regsvr32 and for the user alone
// (regsvr32 /i:user /n), each undone by /u with nothing left behind; and in the 64-bit build,
// a 64-bit program lists only a 64-bit filter.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/filter/DirectShowClient.h"
#include "tools/pellucam-filter/PellucamFilter.h"

namespace {

const std::wstring kFilterDll = KVX_FILTER_DLL_W;
const REGSAM kView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

TEST(FilterRegistrationTest, MachineAndUserRegistrationsAreUndoneWithNothingLeft) {
  // Machine-wide, as the tests' environment registered it.
  EXPECT_TRUE(
      SamePath(DefaultValue(HKEY_LOCAL_MACHINE, FilterClassKey() + L"\\InprocServer32", kView), kFilterDll));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, FilterInstanceKey(), kView));
  EXPECT_TRUE(FindVideoInput(kPellucamFilterName));
  ASSERT_EQ(Regsvr32(L"/u /s", kFilterDll), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), kView));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterInstanceKey(), kView));
  EXPECT_FALSE(FindVideoInput(kPellucamFilterName));

  // For the user: the user's classes only, and undone with the category keys it made there.
  const bool userCategoryBefore = KeyExists(HKEY_CURRENT_USER, FilterCategoryKey(), kView);
  ASSERT_EQ(Regsvr32(L"/s /n /i:user", kFilterDll), 0);
  EXPECT_TRUE(
      SamePath(DefaultValue(HKEY_CURRENT_USER, FilterClassKey() + L"\\InprocServer32", kView), kFilterDll));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, FilterInstanceKey(), kView));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), kView));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterInstanceKey(), kView));
  ASSERT_EQ(Regsvr32(L"/u /s /n /i:user", kFilterDll), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterClassKey(), kView));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterInstanceKey(), kView));
  EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, FilterCategoryKey(), kView), userCategoryBefore);

  // An option DllInstall does not know changes nothing.
  EXPECT_NE(Regsvr32(L"/s /n /i:nobody", kFilterDll), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterClassKey(), kView));

  // Machine-wide again, for the other tests.
  ASSERT_EQ(Regsvr32(L"/s", kFilterDll), 0);
  EXPECT_TRUE(FindVideoInput(kPellucamFilterName));
}

#ifdef KVX_FILTER32_DLL_W
TEST(FilterRegistrationTest, ASixtyFourBitProgramListsOnlyTheSixtyFourBitFilter) {
  ASSERT_EQ(Regsvr32(L"/u /s", kFilterDll), 0);
  ASSERT_EQ(Regsvr32(L"/s", KVX_FILTER32_DLL_W, /*wow64=*/true), 0);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), KEY_WOW64_32KEY));
  EXPECT_FALSE(FindVideoInput(kPellucamFilterName));
  ASSERT_EQ(Regsvr32(L"/u /s", KVX_FILTER32_DLL_W, /*wow64=*/true), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), KEY_WOW64_32KEY));
  ASSERT_EQ(Regsvr32(L"/s", kFilterDll), 0);
  EXPECT_TRUE(FindVideoInput(kPellucamFilterName));
}
#endif

}  // namespace
