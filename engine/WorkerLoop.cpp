// The worker's command loop: one command at a time, each handled to its end.
#include "compositing/EffectCompositor.h"
#include "engine/VideoEngine.h"

int32_t VideoEngine::WorkerLoop() {
  for (;;) {
    EngineCommand command = queue_.Take();
    if (Abandoned()) {
      // KVX_Release gave up on this worker: nothing more is served, and what the commands
      // still queued own is released with them.
      ReleaseUnservedArgument(command);
      queue_.ClearQueue();
      return 0;
    }
    int32_t result = 1;
    try {
      result = Dispatch(command);
    } catch (...) {
      // A source or component that raised must not end the worker: the command counts as
      // failed. A command that answers is answered, so its caller goes on; one that does not
      // leaves responseEvent_ alone, or a caller waiting for a later command would take this
      // for its answer.
      DebugOutput("uKvxCoreLib: a command raised an exception; it failed\n");
      ReleaseUnservedArgument(command);
      if (Answers(command.code)) {
        lastResult_ = E_FAIL;
        responseEvent_->Set();
      }
    }
    if (result != 1) return result;
    if (Abandoned()) {
      queue_.ClearQueue();
      return 0;
    }
  }
}

// Handles one command: 1 to go on, or the loop's result (0 after kCmdQuit, -1 for a code
// outside the table).
int32_t VideoEngine::Dispatch(const EngineCommand& command) {
  {
    switch (command.code) {
      case kCmdQuit:
        DeleteCurrentSource();
        state_ = kStateEnded;
        return 0;
      case kCmdStop:
        HandleStop();
        break;
      case kCmdPause:
        HandlePause();
        break;
      case kCmdTick:
        HandleTick();
        break;
      case 3:
        break;
      case kCmdSelectSource:
        HandleSelectSource(reinterpret_cast<VideoSource*>(command.argument));
        break;
      case kCmdClose:
        HandleClose();
        break;
      case kCmdSeek:
        HandleSeek(static_cast<int32_t>(static_cast<uint32_t>(command.argument)));
        break;
      case kCmdRun:
        HandleRun();
        break;
      case kCmdPollOutputSize:
        PollOutputSize();
        break;
      case kCmdEnumDevices:
        HandleEnumDevices(reinterpret_cast<EnumRequest*>(command.argument));
        break;
      case kCmdSelectEffect:
        HandleSelectEffect(reinterpret_cast<EffectObject*>(command.argument));
        break;
      case kCmdEnableEffect:
        HandleEnableEffect(static_cast<int32_t>(static_cast<uint32_t>(command.argument)));
        break;
      case kCmdRefresh:
        HandleRefresh();
        break;
      case kCmdRedraw:
        HandleRedraw();
        break;
      case kCmdRescaleStill:
        RescaleStill();
        break;
      case kCmdCopyPreview:
        CopyPreview();
        break;
      default:
        return -1;
    }
  }
  return 1;
}

bool VideoEngine::Answers(int32_t code) {
  switch (code) {
    case kCmdStop:
    case kCmdPause:
    case kCmdSelectSource:
    case kCmdClose:
    case kCmdSeek:
    case kCmdRun:
    case kCmdEnumDevices:
    case kCmdSelectEffect:
    case kCmdEnableEffect:
      return true;
    default:
      return false;
  }
}

void VideoEngine::ReleaseUnservedArgument(const EngineCommand& command) {
  if (command.code == kCmdSelectSource) {
    // A source that raised before it was installed is no one's but this command's.
    auto* newSource = reinterpret_cast<VideoSource*>(command.argument);
    if (newSource != nullptr && source_.load() != newSource) delete newSource;
  } else if (command.code == kCmdEnumDevices && command.argument != 0) {
    // Only the proxy's call can raise, before the worker let go of the request.
    auto* request = reinterpret_cast<EnumRequest*>(command.argument);
    request->result = E_FAIL;
    request->done.store(true, std::memory_order_release);
    request->Release();
  }
}

void VideoEngine::ReleaseScratch() {
  if (compositor_) compositor_->ReleaseScratch();
}

void VideoEngine::DeleteCurrentSource() {
  VideoSource* old;
  {
    // Host threads use the source only while they hold the lock, so once the pointer is
    // swapped out under it no host call can still be inside the old source.
    ScopedLock lock(sourceLock_);
    old = source_.exchange(nullptr);
  }
  DeleteSource(old);
}

void VideoEngine::DeleteSource(VideoSource* old) {
  if (old == nullptr) return;
  delete old;
  // A source may have left the capture buffer's descriptor describing memory of its own (the
  // media library's frame); that memory went with it.
  ForgetSourceFrame();
}

bool VideoEngine::ForgetSourceFrame() {
  if (!captureBuffer_ || captureBuffer_->imageDescriptor->pixelHeader == &captureBuffer_->pixelHeader)
    return false;
  captureBuffer_->imageDescriptor->pixelHeader = &captureBuffer_->pixelHeader;
  return true;
}

void VideoEngine::PostRedrawIfIdle(int32_t flags) {
  const int32_t s = state_.load();
  if ((flags & kRedrawAgain) != 0 &&
      (s == kStateStopped || s == kStatePaused || s == kStateSourceSelected || s == kStateClosed)) {
    queue_.Post({kCmdRedraw, 0});
  }
}

void VideoEngine::HandleStop() {
  VideoSource* s = source_.load();
  if (s != nullptr) lastResult_ = s->Stop();
  state_ = kStateStopped;
  responseEvent_->Set();
  if (s == nullptr || !IsStill(s)) ShowLogoFrame();
  ReleaseScratch();
}

void VideoEngine::HandlePause() {
  state_ = kStatePaused;
  if (VideoSource* s = source_.load()) lastResult_ = s->Pause();
  responseEvent_->Set();
  queue_.Post({kCmdRedraw, 0});
}

void VideoEngine::HandleTick() {
  if (state_.load() != kStatePlaying) return;
  VideoSource* s = source_.load();
  int32_t flags = 0;
  if (s != nullptr && Succeeded(ReadAndDeliverFrame(&flags))) {
    queue_.Post({kCmdTick, 0});
    return;
  }
  // End of the stream, or a read that failed.
  if (s != nullptr) (void)s->Stop();  // stopped either way
  state_ = kStateStopped;
  if (loopOff_.load() == 0 && !IsStill(s)) ShowLogoFrame();
}

void VideoEngine::HandleSelectSource(VideoSource* newSource) {
  lastResult_ = InstallSource(newSource);
  ReleaseScratch();
  state_ = kStateSourceSelected;
  responseEvent_->Set();
}

void VideoEngine::HandleClose() {
  state_ = kStateClosed;
  const bool wasStill = IsStill(source_.load());
  DeleteCurrentSource();
  if (!wasStill || logoShow_.load() != 0) ShowLogoFrame();
  responseEvent_->Set();
}

void VideoEngine::HandleSeek(int32_t position) {
  lastResult_ = E_FAIL;
  if (VideoSource* s = source_.load()) {
    HRESULT r = s->Seek(position);
    lastResult_ = r;
    if (Succeeded(r)) {
      // The caller gets the seek's result; the frame there is shown when it can be read.
      int32_t flags = 0;
      (void)ReadAndDeliverFrame(&flags);
    }
  }
  responseEvent_->Set();
}

void VideoEngine::HandleRun() {
  VideoSource* s = source_.load();
  if (s == nullptr) {
    lastResult_ = E_FAIL;
  } else if (IsStill(s)) {
    state_ = kStateStopped;
    PrepareOutputBuffer(outputWidth_, outputHeight_);
    int32_t flags = 0;
    (void)ReadAndDeliverFrame(&flags);  // a still answers 0 whatever its read answers
    if ((flags & kRedrawAgain) != 0)
      queue_.Post({kCmdRedraw, 0});
    else
      ReleaseScratch();
    lastResult_ = S_OK;
  } else {
    PrepareOutputBuffer(outputWidth_, outputHeight_);
    lastResult_ = s->Run();
    state_ = kStatePlaying;
    queue_.Post({kCmdTick, 0});
  }
  responseEvent_->Set();
}

void VideoEngine::HandleEnumDevices(EnumRequest* request) {
  if (request == nullptr) {
    lastResult_ = E_FAIL;
  } else {
    request->result =
        NimbrelEnumDevices(&request->record, &request->record.count, request->record.listArgument);
    lastResult_ = request->result;
    request->done.store(true, std::memory_order_release);
  }
  responseEvent_->Set();
  if (request != nullptr) request->Release();
}

void VideoEngine::HandleSelectEffect(EffectObject* effect) {
  PrepareOutputBuffer(outputWidth_, outputHeight_);
  if (compositor_) compositor_->SelectEffect(effect);
  responseEvent_->Set();
}

void VideoEngine::HandleEnableEffect(int32_t flag) {
  PrepareOutputBuffer(outputWidth_, outputHeight_);
  if (compositor_) compositor_->EnableEffect(flag);
  responseEvent_->Set();
}

void VideoEngine::HandleRefresh() {
  PrepareOutputBuffer(outputWidth_, outputHeight_);
  int32_t flags = 0;
  RedrawFrame(&flags);
  if ((flags & kRedrawAgain) != 0) {
    const int32_t s = state_.load();
    if (IsStill(source_.load()) || s == kStateStopped || s == kStatePaused || s == kStateSourceSelected ||
        s == kStateClosed) {
      queue_.Post({kCmdRedraw, 0});
    }
  } else {
    ReleaseScratch();
  }
}

void VideoEngine::HandleRedraw() {
  int32_t flags = 0;
  RedrawFrame(&flags);
  if ((flags & kRedrawAgain) != 0 && state_.load() != kStatePlaying)
    queue_.Post({kCmdRedraw, 0});
  else
    ReleaseScratch();
}
