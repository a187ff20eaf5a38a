// The Windows package's installer as a user runs it, silently: no administrator, everything
// in the folder given, both camera filters registered for this user alone (the 32-bit one in
// the 32-bit registry view, the 64-bit one in the 64-bit view), an entry in the user's list of
// programs; and its uninstaller, which leaves none of it behind.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/filter/ChildProcess.h"
#include "tests/windows/filter/DirectShowClient.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\uKvxCoreLib";

// Whether the user's CLSID keys are one for 32-bit and 64-bit programs. Windows keeps them
// apart (since Windows 7), wine 8 does not: there the 64-bit filter's registration is the one
// both kinds of program find, and the 32-bit one cannot be seen beside it.
bool UserClassViewsShared() {
  const std::wstring probe =
      L"Software\\Classes\\CLSID\\{kvx-view-probe-" + std::to_wstring(GetCurrentProcessId()) + L"}";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, probe.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  const bool shared = KeyExists(HKEY_CURRENT_USER, probe, KEY_WOW64_64KEY);
  RegDeleteKeyExW(HKEY_CURRENT_USER, probe.c_str(), KEY_WOW64_32KEY, 0);
  return shared;
}

TEST(InstallerTest, InstallsForTheUserRegistersBothFiltersAndUninstallsLeavingNothing) {
  ASSERT_TRUE(Exists(KVX_INSTALLER_W)) << "scripts/package-windows.sh makes the installer";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"kvx-install-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_EQ(RunProgram(L"\"" + std::wstring(KVX_INSTALLER_W) + L"\" /S /D=" + dir, 180000), 0);

  for (const wchar_t* file :
       {L"\\bin\\uKvxCoreLib.dll", L"\\bin\\PellucamFilter.dll", L"\\bin\\PellucamFilter64.dll",
        L"\\bin\\Logo.jpg", L"\\lib\\uKvxCoreLib.lib", L"\\lib\\libuKvxCoreLib.dll.a",
        L"\\include\\uKvxCoreLib\\uKvxCoreLib.h", L"\\README.md", L"\\LICENSE",
        L"\\licenses\\THIRD-PARTY.txt", L"\\licenses\\ffmpeg.copyright",
        L"\\licenses\\gcc-mingw-w64.copyright", L"\\Uninstall.exe"}) {
    EXPECT_TRUE(Exists(dir + file)) << std::wstring(file).c_str();
  }
  const std::wstring server = FilterClassKey() + L"\\InprocServer32";
  const std::wstring own32 = dir + L"\\bin\\PellucamFilter.dll";
  const std::wstring found32 = DefaultValue(HKEY_CURRENT_USER, server, KEY_WOW64_32KEY);
  if (UserClassViewsShared()) {
    EXPECT_TRUE(SamePath(found32, own32) || SamePath(found32, dir + L"\\bin\\PellucamFilter64.dll"));
  } else {
    EXPECT_TRUE(SamePath(found32, own32));
  }
  EXPECT_TRUE(SamePath(DefaultValue(HKEY_CURRENT_USER, server, KEY_WOW64_64KEY),
                       dir + L"\\bin\\PellucamFilter64.dll"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, FilterInstanceKey(), KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, FilterInstanceKey(), KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FilterClassKey(), KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstallKey, KEY_WOW64_64KEY));

  // The uninstaller runs from a copy of itself in the temporary folder, so that it can remove
  // its own file: this one returns at once, and the folder goes once the copy is done.
  ASSERT_EQ(RunProgram(L"\"" + dir + L"\\Uninstall.exe\" /S", 60000), 0);
  for (int i = 0; i < 600 && Exists(dir); ++i) Sleep(100);
  EXPECT_FALSE(Exists(dir));
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterClassKey(), view));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterInstanceKey(), view));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FilterCategoryKey(), view));
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey, KEY_WOW64_64KEY));
}

}  // namespace
