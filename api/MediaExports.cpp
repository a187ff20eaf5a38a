// KVX_IsMediaSupport: asks the media library whether a file can be played. Needs no engine.
#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "platform/Utf16.h"
#include "platform/uTessary.h"

KVX_API int32_t KVX_IsMediaSupport(const char16_t* path) {
  return GuardExport<int32_t>(0, [&]() -> int32_t {
    // A path is at most a path field long: one without a terminator within it names no file
    // and is not read any further.
    if (path == nullptr || BoundedLength16(path, kSourcePathCapacity) >= kSourcePathCapacity) return 0;
    MediaFileInfo info{};
    return MIGetMediaFileInfomation(path, 0, &info) >= 0 ? 1 : 0;
  });
}
