// uKvxCoreLib.dll alone, without the component DLLs beside it: every call that needs a
// component answers as a missing library does, and nothing crashes or hangs.
#include "platform/Win32Headers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MissingComponentsTest, TheLibraryAloneAnswersAsMissingLibraries) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"kvx-alone-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring bin(KVX_WINDOWS_BIN_W);
  const std::wstring copy = dir + L"\\uKvxCoreLib.dll";
  ASSERT_TRUE(CopyFileW((bin + L"\\uKvxCoreLib.dll").c_str(), copy.c_str(), FALSE));
  HMODULE library = LoadLibraryW(copy.c_str());  // alone: the mingw runtimes are inside it
  ASSERT_NE(library, nullptr) << GetLastError();

  using VdNameFn = int32_t (*)(char16_t*, uintptr_t);
  using InitializeFn = int32_t (*)(const uintptr_t*);
  using MediaFn = int32_t (*)(const char16_t*);
  using DevNumFn = int32_t (*)(const uint8_t*);
  using NoArgFn = int32_t (*)();
  auto proc = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
  char16_t name[64] = {u'x'};
  EXPECT_LT(reinterpret_cast<VdNameFn>(proc("KVX_GetVDName"))(name, 64), 0);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(proc("KVX_GetAppConnNum"))(), 0);
  EXPECT_EQ(reinterpret_cast<MediaFn>(proc("KVX_IsMediaSupport"))(u"C:\\\\clip.mp4"), 0);
  const uintptr_t window = 0;
  EXPECT_LT(reinterpret_cast<InitializeFn>(proc("KVX_Initialize"))(&window), 0);  // no media library
  const uint8_t selector[8] = {};
  EXPECT_EQ(reinterpret_cast<DevNumFn>(proc("KVX_GetDevNum"))(selector), 0);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(proc("KVX_Release"))(), 0);
  FreeLibrary(library);
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
