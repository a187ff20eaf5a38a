// Playback and device exports: each is one synchronous call served by the worker, except the
// play-time query and the loop flag.
#include <cstring>
#include <new>

#include "api/ExportGuard.h"
#include "api/KvxApi.h"
#include "engine/EngineSeams.h"
#include "engine/VideoEngine.h"

namespace {

int32_t PlaybackCall(int32_t code) {
  VideoEngine* engine = GetEngine();
  if (engine == nullptr) return E_FAIL;
  if (code == kCmdRun && engine->State() == kStatePlaying) return S_OK;
  engine->SyncCall({code, 0}, true, false, EngineLimitsForTest().playbackWaitMs);
  return S_OK;
}

// Enumeration through the worker with a request both sides own; returns the answer and, when
// the worker answered this request, the count it wrote and the proxy's result.
VideoEngine::Answer Enumerate(VideoEngine* engine, const uint8_t* selector, int32_t count, uintptr_t list,
                              int32_t* countOut, HRESULT* resultOut) {
  auto* request = new EnumRequest();
  std::memcpy(request->record.selector, selector, sizeof(request->record.selector));
  request->record.count = count;
  request->record.listArgument = list;
  VideoEngine::Answer answer =
      engine->SyncCall({kCmdEnumDevices, reinterpret_cast<uintptr_t>(request)}, false, true,
                       EngineLimitsForTest().enumWaitMs, &request->done);
  const bool answered = answer == VideoEngine::Answer::kAnswered;
  *countOut = answered ? request->record.count : 0;
  *resultOut = answered ? request->result : E_ENGINE_TIMEOUT;
  request->Release();
  return answer;
}

}  // namespace

KVX_API int32_t KVX_Run() {
  return GuardExport<int32_t>(E_FAIL, [] { return PlaybackCall(kCmdRun); });
}

KVX_API int32_t KVX_Pause() {
  return GuardExport<int32_t>(E_FAIL, [] { return PlaybackCall(kCmdPause); });
}

KVX_API int32_t KVX_Stop() {
  return GuardExport<int32_t>(E_FAIL, [] { return PlaybackCall(kCmdStop); });
}

KVX_API int32_t KVX_Close() {
  return GuardExport<int32_t>(E_FAIL, [] { return PlaybackCall(kCmdClose); });
}

KVX_API int32_t KVX_Seek(const int32_t* positionMs) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || positionMs == nullptr) return E_FAIL;
    const uint32_t position = static_cast<uint32_t>(*positionMs);
    const VideoEngine::Answer answer =
        engine->SyncCall({kCmdSeek, position}, false, true, EngineLimitsForTest().playbackWaitMs);
    // No worker to answer (it has ended, or this is the worker calling back): nothing was
    // sought, whatever LastResult() holds from before.
    if (answer == VideoEngine::Answer::kWorkerGone) return E_ENGINE_TIMEOUT;
    // Not answered in time (possibly never posted, behind another call): whatever LastResult()
    // holds is not this seek's.
    if (answer == VideoEngine::Answer::kTimedOut) return E_ENGINE_TIMEOUT;
    return engine->LastResult();
  });
}

KVX_API int32_t KVX_GetPlayTime(int32_t* positionMs, int32_t* durationMs) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || positionMs == nullptr || durationMs == nullptr) return E_FAIL;
    return engine->GetPlayTime(positionMs, durationMs);
  });
}

KVX_API int32_t KVX_EnableLoop(int32_t flag) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr) return E_FAIL;
    engine->SetLoop(flag != 0);
    return S_OK;
  });
}

KVX_API int32_t KVX_GetDevNum(const uint8_t* selector) {
  return GuardExport<int32_t>(0, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || selector == nullptr) return 0;
    int32_t count = 0;
    HRESULT result = E_FAIL;
    Enumerate(engine, selector, 0, 0, &count, &result);
    return count;
  });
}

KVX_API int32_t KVX_EnumDev(const uint8_t* selector, int32_t* count, uintptr_t list) {
  return GuardExport<int32_t>(E_FAIL, [&]() -> int32_t {
    VideoEngine* engine = GetEngine();
    if (engine == nullptr || selector == nullptr || count == nullptr) return E_FAIL;
    int32_t written = 0;
    HRESULT result = E_FAIL;
    (void)Enumerate(engine, selector, *count, list, &written, &result);
    *count = written;
    return result;
  });
}
