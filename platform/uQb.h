// The file opener that the media library calls back into.
#pragma once

#include <cstdint>

struct QbApi {
  intptr_t (*openFile)(const char16_t* path, int32_t mode, int32_t flags);
};

// Opens the file at the NUL-terminated UTF-16 `path` for reading and returns its handle (a
// file descriptor), or a negative value on failure. `mode` and `flags` are 0 here.
intptr_t QbOpenFile(const char16_t* path, int32_t mode, int32_t flags);

void InstallRealQb();
