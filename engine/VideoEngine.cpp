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

constexpr char16_t kLogoName[] = u"Logo.jpg";

// How long KVX_Initialize waits for the worker's first frame.
constexpr uint32_t kFirstFrameWaitMs = 3000;

MediaInitRecord MakeMediaInitRecord() {
  MediaInitRecord record{};
  record.size = static_cast<int32_t>(sizeof(MediaInitRecord));
  record.fileOpen = FileOpenCallbackProc;
  return record;
}

void PollTimerProc() {
  if (VideoEngine* engine = GetEngine()) engine->Post({kCmdPollOutputSize, 0});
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

VideoEngine::VideoEngine() { queue_.SetDropHandler(ReleaseDroppedCommand); }

VideoEngine::~VideoEngine() { Teardown(); }

HRESULT VideoEngine::Construct(const HostWindow* hostWindowArgument) {
  try {
    hostWindow_ = hostWindowArgument != nullptr ? *hostWindowArgument : 0;
    comInitialized_ = Succeeded(ComInitialize());
    responseEvent_.reset(new (std::nothrow) Event(true, false));
    if (!responseEvent_) return E_FAIL;
    callGate_.reset(new (std::nothrow) Event(false, true));
    firstFrame_.reset(new (std::nothrow) Event(true, false));
    if (!callGate_ || !firstFrame_) return E_FAIL;

    const MediaInitRecord record = MakeMediaInitRecord();
    if (Failed(MIInitialize(&record))) return E_FAIL;
    mediaInitialized_ = true;

    captureBuffer_.reset(new (std::nothrow) FrameBuffer());
    outputBuffer_.reset(new (std::nothrow) FrameBuffer());
    output_.reset(new (std::nothrow) VirtualCameraOutput());
    if (!captureBuffer_ || !outputBuffer_ || !output_) return E_FAIL;

    (void)OxtellStart();  // its answer means nothing to the engine
    oxtellStarted_ = true;
    OpenLogoSource(hostWindowArgument);

    compositor_.reset(new (std::nothrow) EffectCompositor());
    // Construction goes on whatever Init answers: a stage it could not make is skipped.
    if (compositor_) (void)compositor_->Init();

    if (output_->Open() == 0) return E_FAIL;

    outputWidth_ = 320;
    outputHeight_ = 240;
    sourceRequestWidth_ = 320;
    sourceRequestHeight_ = 240;
    PrepareOutputBuffer(320, 240);
    // Until a frame is delivered, a snapshot is a black frame of the first output size.
    (void)deliveredFrame_.Resize(320, 240);  // empty when it cannot be had: no snapshot is copied

    if (EngineFaultsForTest().failQueueInit || Failed(queue_.InitQueue())) return E_FAIL;
    if (Failed(StartWorker())) return E_FAIL;
    // Bounded: a worker that cannot draw in time still serves its commands afterwards.
    (void)firstFrame_->Wait(kFirstFrameWaitMs);

    pollTimer_.reset(new (std::nothrow) PollTimer(PollTimerProc, EngineLimitsForTest().pollPeriodMs));
    if (pollTimer_) timerId_ = pollTimer_->Start();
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
    std::memcpy(hostDirectory_, exe, slash * sizeof(char16_t));
    hostDirectory_[slash] = u'\0';
    std::memcpy(logo.path, exe, slash * sizeof(char16_t));
    std::memcpy(logo.path + slash, kLogoName, sizeof(kLogoName));
  }
  // An installed library shows the logo installed with it when the host's folder has none.
  FallBackToInstalledFile(logo.path, kSourcePathCapacity, "Logo.jpg");
  const int32_t stillKind = kSourceStillImage;
  logoSource_.reset(EngineCreateSource(&stillKind, &logo, 800, 600, hostWindowArgument));
  if (logoSource_) (void)logoSource_->Open(captureBuffer_.get());  // a logo that cannot open is not shown
}

HRESULT VideoEngine::StartWorker() {
  workerThreadId_ = 0;
  if (!EngineFaultsForTest().failThreadCreate)
    workerThread_ = Thread::CreateSuspended(WorkerThreadProc, this);
  if (!workerThread_) return E_FAIL;
  workerThreadId_ = workerThread_->Id();
  workerThread_->RaisePriority();
  workerThread_->Resume();
  return S_OK;
}

void VideoEngine::Teardown() {
  if (pollTimer_) {
    pollTimer_->Kill();
    pollTimer_.reset();
  }
  timerId_ = 0;
  workerThread_.reset();
  queue_.CloseQueue();
  captureBuffer_.reset();
  outputBuffer_.reset();
  delete source_.exchange(nullptr);
  logoSource_.reset();
  compositor_.reset();
  // These may show the camera's memory, which goes with the camera.
  cameraFrame_.Reset();
  deliveredFrame_.Reset();
  output_.reset();
  if (oxtellStarted_) {
    (void)OxtellStop();
    oxtellStarted_ = false;
  }
  responseEvent_.reset();
  if (mediaInitialized_) {
    (void)MIUnInitialize();  // nothing is left to do about a library that fails to let go
    mediaInitialized_ = false;
  }
  if (comInitialized_) {
    ComUninitialize();
    comInitialized_ = false;
  }
  queue_.DestroyCommands();
  previewCopy_.Reset();
  previewImage_.Reset();
  previewRender_.Reset();
  deliveredFrame_.Reset();
}

int32_t VideoEngine::WorkerThreadProc(void* parameter) {
  auto* engine = static_cast<VideoEngine*>(parameter);
  // An access fault inside the host's effect or the image transfer ends that frame, not the
  // host (the compositor arms the guard around those calls).
  FaultGuardScope faultGuard;
  int32_t code = -1;
  {
    // Every call into the host's code on this thread goes through the engine's gate.
    HostCallGate::ThreadBinding hostCalls(&engine->hostCalls_);
    if (Succeeded(ComInitialize())) {
      const MediaInitRecord record = MakeMediaInitRecord();
      if (Succeeded(MIInitialize(&record))) {
        // Nothing plays yet: the camera and the snapshots show the logo from the first frame on.
        engine->ShowLogoFrame();
        engine->firstFrame_->Set();
        code = engine->WorkerLoop();
        (void)MIUnInitialize();
      }
      ComUninitialize();
    }
  }
  // Nobody is left to answer: wake any caller still waiting.
  engine->workerEnded_.store(true, std::memory_order_release);
  if (engine->responseEvent_) engine->responseEvent_->Set();
  if (engine->firstFrame_) engine->firstFrame_->Set();
  engine->EndWorker();  // the engine may be gone after this
  return code;
}

VideoEngine::Answer VideoEngine::SyncCall(EngineCommand command, bool clears, bool presetResult,
                                          uint32_t waitMs, const std::atomic<bool>* ownAnswer) {
  if (workerThread_ && workerThread_->IsCurrent()) {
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
  responseEvent_->Reset();
  if (clears) queue_.ClearQueue();
  if (presetResult) lastResult_ = E_ENGINE_TIMEOUT;
  queue_.Post(command);
  return WaitForAnswer(answerWaitMs, ownAnswer);
}

VideoEngine::Answer VideoEngine::WaitForAnswer(uint32_t waitMs, const std::atomic<bool>* ownAnswer) {
  const uint32_t start = TickCount();
  for (;;) {
    if (workerEnded_.load(std::memory_order_acquire)) return Answer::kWorkerGone;
    const uint32_t waited = TickCount() - start;
    const uint32_t left = waitMs == kInfinite ? kInfinite : (waited < waitMs ? waitMs - waited : 0);
    const WaitResult r = responseEvent_->Wait(left);
    if (workerEnded_.load(std::memory_order_acquire)) return Answer::kWorkerGone;
    if (r != WaitResult::kSignalled) return Answer::kTimedOut;
    if (ownAnswer == nullptr || ownAnswer->load(std::memory_order_acquire)) return Answer::kAnswered;
    // The late answer of a call that stopped waiting earlier, not this call's: the worker
    // marks this one's before it answers, so after the reset either the mark shows or the
    // answer is still to come.
    responseEvent_->Reset();
    if (ownAnswer->load(std::memory_order_acquire)) return Answer::kAnswered;
    if (left == 0) return Answer::kTimedOut;
  }
}

HRESULT EngineInitialize(const HostWindow* hostWindow) {
  if (GetEngine() != nullptr) return S_OK;
  auto* engine = new (std::nothrow) VideoEngine();
  if (engine == nullptr) return E_FAIL;
  HRESULT result = engine->Construct(hostWindow);
  g_engine.store(engine, std::memory_order_release);
  if (Failed(result)) {
    // A worker that started was never given a command; it ends on kCmdQuit.
    if (engine->workerThread_) {
      engine->Post({kCmdQuit, 0});
      engine->workerThread_->Join(kInfinite);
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
  if (engine->workerThread_) {
    engine->Post({kCmdQuit, 0});
    ended = engine->workerThread_->Join(EngineLimitsForTest().quitWaitMs) == WaitResult::kSignalled;
  }
  if (!ended) {
    // A thread cannot be ended by force safely: the worker gets the engine instead, and frees
    // it when its call in progress returns. From here on no export reaches this engine.
    g_engine.store(nullptr, std::memory_order_release);
    if (engine->HandOverToWorker()) return S_OK;
    engine->workerThread_->Join(kInfinite);  // it ended while being handed over
  }
  delete engine;  // tears down
  g_engine.store(nullptr, std::memory_order_release);
  return S_OK;
}

void VideoEngine::StopPollTimer() {
  if (pollTimer_) pollTimer_->Kill();
}

void VideoEngine::RequestRefresh() {
  if (state_.load() != kStatePlaying) queue_.Post({kCmdRefresh, 0});
}
