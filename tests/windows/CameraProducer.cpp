// A producer for the camera filter's tests: loads uKvxCoreLib.dll by its full path as a
// host does, shows the test picture on the virtual camera and plays until its standard input
// ends (or two minutes passed). Commands on standard input, one a line:
//   count   writes KVX_GetAppConnNum's answer on a line of its own
// It writes "ready" once the picture plays, "failed <step> <result>" if a step fails.
//   camera_producer.exe WORK_FOLDER
#include "platform/Win32Headers.h"

#include <uKvxCoreLib/uKvxCoreLib.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/e2e/TestPicturePng.h"

namespace {

template <typename F>
F Proc(HMODULE library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int Fail(const char* step, long result) {
  std::printf("failed %s %ld\n", step, result);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage", 0);
  const std::string picture = std::string(argv[1]) + "\\producer-picture.png";
  if (!WriteTestPicturePng(picture)) return Fail("picture", 0);
  HMODULE library = LoadLibraryW(KVX_WINDOWS_BIN_W L"\\uKvxCoreLib.dll");
  if (library == nullptr) return Fail("load", static_cast<long>(GetLastError()));
  auto initialize = Proc<int32_t (*)(const uintptr_t*)>(library, "KVX_Initialize");
  auto select = Proc<int32_t (*)(const int32_t*, const SourceDescriptor*)>(library, "KVX_SelectSource");
  auto run = Proc<int32_t (*)()>(library, "KVX_Run");
  auto release = Proc<int32_t (*)()>(library, "KVX_Release");
  auto connections = Proc<int32_t (*)()>(library, "KVX_GetAppConnNum");
  if (!initialize || !select || !run || !release || !connections) return Fail("exports", 0);
  const uintptr_t window = 0;
  int32_t r = initialize(&window);
  if (r < 0) return Fail("initialize", r);
  SourceDescriptor descriptor;
  if (!KvxDescriptorFromUtf8Path(&descriptor, picture.c_str())) return Fail("path", 0);
  const int32_t kind = kSourceStillImage;
  if ((r = select(&kind, &descriptor)) < 0 || (r = run()) < 0) return Fail("select", r);
  std::printf("ready\n");
  std::fflush(stdout);
  const ULONGLONG deadline = GetTickCount64() + 120000;
  std::string line;
  while (GetTickCount64() < deadline && std::getline(std::cin, line)) {
    if (line.rfind("count", 0) == 0) std::printf("%d\n", connections());
    std::fflush(stdout);
  }
  release();
  return 0;
}
