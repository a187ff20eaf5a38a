#include "engine/VideoEngine.h"

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "engine/EngineSeams.h"
#include "platform/FaultGuard.h"
#include "platform/InstalledData.h"
#include "platform/Oxtell.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"
#include "platform/uTessary.h"

namespace {

std::atomic<VideoEngine*> g_engine{nullptr};

// Engines whose worker did not end in time: nothing they hold may be freed, so they are kept
// here, reachable, for the life of the process.
std::mutex g_abandonedMutex;
std::vector<VideoEngine*> g_abandoned;

constexpr char16_t kLogoName[] = u"Logo.jpg";

MediaInitRecord MakeMediaInitRecord() {
  MediaInitRecord record{};
  record.size = static_cast<int32_t>(sizeof(MediaInitRecord));
  record.fileOpen = FileOpenCallbackProc;
  return record;
}

void PollTimerProc() {
  if (VideoEngine* engine = GetEngine()) engine->queue.Post({kCmdPollOutputSize, 0});
}

// What a command that leaves the queue unserved owns is released here.
void ReleaseDroppedCommand(const EngineCommand& command) {
  if (command.code == kCmdSelectSource) {
    delete reinterpret_cast<VideoSource*>(command.argument);
  } else if (command.code == kCmdEnumDevices && command.argument != 0) {
    reinterpret_cast<EnumRequest*>(command.argument)->Release();
  }
}

}  // namespace

intptr_t FileOpenCallbackProc(uintptr_t path, uintptr_t /*unused*/) {
  return QbOpenFile(reinterpret_cast<const char16_t*>(path), 0, 0);
}

VideoEngine* GetEngine() { return g_engine.load(std::memory_order_acquire); }

VideoEngine::VideoEngine() { queue.SetDropHandler(ReleaseDroppedCommand); }

VideoEngine::~VideoEngine() { Teardown(); }

HRESULT VideoEngine::Construct(const HostWindow* hostWindowArgument) {
  try {
    hostWindow = hostWindowArgument != nullptr ? *hostWindowArgument : 0;
    comInitialized_ = Succeeded(ComInitialize());
    responseEvent.reset(new (std::nothrow) Event(true, false));
    if (!responseEvent) return E_FAIL;
    callGate_.reset(new (std::nothrow) Event(false, true));
    if (!callGate_) return E_FAIL;

    const MediaInitRecord record = MakeMediaInitRecord();
    if (Failed(MIInitialize(&record))) return E_FAIL;
    mediaInitialized_ = true;

    captureBuffer.reset(new (std::nothrow) FrameBuffer());
    outputBuffer.reset(new (std::nothrow) FrameBuffer());
    output.reset(new (std::nothrow) VirtualCameraOutput());
    if (!captureBuffer || !outputBuffer || !output) return E_FAIL;

    OxtellStart();
    oxtellStarted_ = true;
    OpenLogoSource(hostWindowArgument);

    compositor.reset(new (std::nothrow) EffectCompositor());
    if (compositor) compositor->Init();

    if (output->Open() == 0) return E_FAIL;

    outputWidth = 320;
    outputHeight = 240;
    sourceRequestWidth = 320;
    sourceRequestHeight = 240;
    PrepareOutputBuffer(320, 240);
    // Until a frame is delivered, a snapshot is a black frame of the first output size.
    deliveredFrame.Resize(320, 240);

    if (EngineFaultsForTest().failQueueInit || Failed(queue.InitQueue())) return E_FAIL;
    if (Failed(StartWorker())) return E_FAIL;

    pollTimer_.reset(new (std::nothrow) PollTimer(PollTimerProc, EngineLimitsForTest().pollPeriodMs));
    if (pollTimer_) timerId = pollTimer_->Start();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

void VideoEngine::OpenLogoSource(const HostWindow* hostWindowArgument) {
  // The logo beside the host executable. A directory that does not fit gives no logo (as
  // if the file were missing), never a truncated path.
  SourceDescriptor logo{};
  char16_t exe[kSourcePathCapacity];
  size_t length = ExecutablePath(exe, kSourcePathCapacity);
  size_t slash = length;
  while (slash > 0 && !IsPathSeparator(exe[slash - 1])) --slash;
  const size_t logoUnits = sizeof(kLogoName) / sizeof(char16_t);  // with the terminator
  if (slash > 0 && slash + 1 <= kHostDirectoryCapacity && slash + logoUnits <= kSourcePathCapacity) {
    std::memcpy(hostDirectory, exe, slash * sizeof(char16_t));
    hostDirectory[slash] = u'\0';
    std::memcpy(logo.path, exe, slash * sizeof(char16_t));
    std::memcpy(logo.path + slash, kLogoName, sizeof(kLogoName));
  }
  // An installed library shows the logo installed with it when the host's folder has none.
  FallBackToInstalledFile(logo.path, kSourcePathCapacity, "Logo.jpg");
  const int32_t stillKind = kSourceStillImage;
  logoSource.reset(EngineCreateSource(&stillKind, &logo, 800, 600, hostWindowArgument));
  if (logoSource) logoSource->Open(captureBuffer.get());
}

HRESULT VideoEngine::StartWorker() {
  workerThreadId = 0;
  if (!EngineFaultsForTest().failThreadCreate) workerThread = Thread::CreateSuspended(WorkerThreadProc, this);
  if (!workerThread) return E_FAIL;
  workerThreadId = workerThread->Id();
  workerThread->RaisePriority();
  workerThread->Resume();
  return S_OK;
}

void VideoEngine::Teardown() {
  if (pollTimer_) {
    pollTimer_->Kill();
    pollTimer_.reset();
  }
  timerId = 0;
  workerThread.reset();
  queue.CloseQueue();
  captureBuffer.reset();
  outputBuffer.reset();
  delete source.exchange(nullptr);
  logoSource.reset();
  compositor.reset();
  // These may show the camera's memory, which goes with the camera.
  cameraFrame.Reset();
  deliveredFrame.Reset();
  output.reset();
  if (oxtellStarted_) {
    OxtellStop();
    oxtellStarted_ = false;
  }
  responseEvent.reset();
  if (mediaInitialized_) {
    MIUnInitialize();
    mediaInitialized_ = false;
  }
  if (comInitialized_) {
    ComUninitialize();
    comInitialized_ = false;
  }
  queue.DestroyCommands();
  previewCopy.Reset();
  previewImage.Reset();
  previewRender.Reset();
  deliveredFrame.Reset();
}

int32_t VideoEngine::WorkerThreadProc(void* parameter) {
  auto* engine = static_cast<VideoEngine*>(parameter);
  // An access fault inside the host's effect or the image transfer ends that frame, not the
  // host (the compositor arms the guard around those calls).
  FaultGuardScope faultGuard;
  int32_t code = -1;
  if (Succeeded(ComInitialize())) {
    const MediaInitRecord record = MakeMediaInitRecord();
    if (Succeeded(MIInitialize(&record))) {
      code = engine->WorkerLoop();
      MIUnInitialize();
    }
    ComUninitialize();
  }
  // Nobody is left to answer: wake any caller still waiting.
  engine->workerEnded.store(true, std::memory_order_release);
  if (engine->responseEvent) engine->responseEvent->Set();
  return code;
}

VideoEngine::Answer VideoEngine::SyncCall(EngineCommand command, bool clears, bool presetResult,
                                          uint32_t waitMs) {
  if (workerThread && workerThread->IsCurrent()) {
    // Called back on the worker itself (from inside an effect or a source): the worker cannot
    // answer its own call, so it is refused rather than left to hang.
    ReleaseDroppedCommand(command);
    return Answer::kWorkerGone;
  }
  // A bounded call spends its limit waiting for the call in flight and for its own answer
  // together: behind a call without limit on a stuck worker it still returns in time.
  const uint32_t start = TickCount();
  if (callGate_->Wait(waitMs) != WaitResult::kSignalled) {
    ReleaseDroppedCommand(command);  // never posted
    return Answer::kTimedOut;
  }
  struct GateRelease {
    Event& gate;
    ~GateRelease() { gate.Set(); }
  } release{*callGate_};
  const uint32_t waited = TickCount() - start;
  const uint32_t answerWaitMs = waitMs == kInfinite ? kInfinite : (waited < waitMs ? waitMs - waited : 0);
  responseEvent->Reset();
  if (clears) queue.ClearQueue();
  if (presetResult) lastResult = E_ENGINE_TIMEOUT;
  queue.Post(command);
  if (workerEnded.load(std::memory_order_acquire)) return Answer::kWorkerGone;
  WaitResult r = responseEvent->Wait(answerWaitMs);
  if (workerEnded.load(std::memory_order_acquire)) return Answer::kWorkerGone;
  return r == WaitResult::kSignalled ? Answer::kAnswered : Answer::kTimedOut;
}

HRESULT EngineInitialize(const HostWindow* hostWindow) {
  if (GetEngine() != nullptr) return S_OK;
  auto* engine = new (std::nothrow) VideoEngine();
  if (engine == nullptr) return E_FAIL;
  HRESULT result = engine->Construct(hostWindow);
  g_engine.store(engine, std::memory_order_release);
  if (Failed(result)) {
    // A worker that started was never given a command; it ends on kCmdQuit.
    if (engine->workerThread) {
      engine->queue.Post({kCmdQuit, 0});
      engine->workerThread->Join(kInfinite);
    }
    g_engine.store(nullptr, std::memory_order_release);
    delete engine;
    return result;
  }
  return S_OK;
}

HRESULT EngineRelease() {
  VideoEngine* engine = GetEngine();
  if (engine == nullptr) return S_OK;
  bool ended = true;
  if (engine->workerThread) {
    engine->queue.Post({kCmdQuit, 0});
    ended = engine->workerThread->Join(EngineLimitsForTest().quitWaitMs) == WaitResult::kSignalled;
  }
  if (!ended) {
    // A thread cannot be ended by force safely here: the engine and everything the worker may
    // still touch stay alive; only the timer stops.
    DebugOutput("uKvxCoreLib: the worker did not end within its limit; its engine is left alive\n");
    engine->StopPollTimer();
    g_engine.store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    g_abandoned.push_back(engine);
    return S_OK;
  }
  delete engine;  // tears down
  g_engine.store(nullptr, std::memory_order_release);
  return S_OK;
}

void VideoEngine::StopPollTimer() {
  if (pollTimer_) pollTimer_->Kill();
}

void VideoEngine::RequestRefresh() {
  if (state.load() != kStatePlaying) queue.Post({kCmdRefresh, 0});
}

void JoinAbandonedEnginesForTest() {
  std::vector<VideoEngine*> engines;
  {
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    engines.swap(g_abandoned);
  }
  for (VideoEngine* engine : engines) {
    if (engine->workerThread) engine->workerThread->Join(kInfinite);
    delete engine;
  }
}
