// The media library's initialisation pair. FFmpeg needs no global set-up; the library counts
// initialisations (the engine initialises on its host thread and on its worker) and keeps
// the file-open callback of the first for opening media files.
#include <atomic>
#include <mutex>

#include "platform/ComponentTable.h"
#include "platform/uTessary.h"

namespace {

std::mutex g_initMutex;
int g_initCount = 0;
FileOpenCallback g_fileOpen = nullptr;

HRESULT Initialize(const MediaInitRecord* record) {
  if (record == nullptr || record->size < static_cast<int32_t>(sizeof(int32_t))) return E_POINTER;
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (g_initCount == 0) g_fileOpen = record->fileOpen;
  ++g_initCount;
  return S_OK;
}

HRESULT Uninitialize() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (g_initCount == 0) return S_FALSE;
  if (--g_initCount == 0) g_fileOpen = nullptr;
  return S_OK;
}

const TessaryApi kRealTessary = [] {
  TessaryApi api{};
  api.initialize = Initialize;
  api.uninitialize = Uninitialize;
  return api;
}();

}  // namespace

void InstallRealTessary() { Component<TessaryApi>::Install(&kRealTessary); }
