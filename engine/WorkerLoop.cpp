// The worker's command loop: one command at a time, each handled to its end.
#include "compositing/EffectCompositor.h"
#include "engine/VideoEngine.h"

int32_t VideoEngine::WorkerLoop() {
  for (;;) {
    EngineCommand command = queue.Take();
    int32_t result = 1;
    try {
      result = Dispatch(command);
    } catch (...) {
      // A source or component that raised must not end the worker: the command counts as
      // failed. A command that answers is answered, so its caller goes on; one that does not
      // leaves responseEvent alone, or a caller waiting for a later command would take this
      // for its answer.
      DebugOutput("uKvxCoreLib: a command raised an exception; it failed\n");
      ReleaseUnservedArgument(command);
      if (Answers(command.code)) {
        lastResult = E_FAIL;
        responseEvent->Set();
      }
    }
    if (result != 1) return result;
  }
}

// Handles one command: 1 to go on, or the loop's result (0 after kCmdQuit, -1 for a code
// outside the table).
int32_t VideoEngine::Dispatch(const EngineCommand& command) {
  {
    switch (command.code) {
      case kCmdQuit:
        DeleteCurrentSource();
        state = kStateEnded;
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
    if (newSource != nullptr && source.load() != newSource) delete newSource;
  } else if (command.code == kCmdEnumDevices && command.argument != 0) {
    // Only the proxy's call can raise, before the worker let go of the request.
    reinterpret_cast<EnumRequest*>(command.argument)->Release();
  }
}

void VideoEngine::ReleaseScratch() {
  if (compositor) compositor->ReleaseScratch();
}

void VideoEngine::DeleteCurrentSource() {
  VideoSource* old;
  {
    // Host threads use the source only while they hold the lock, so once the pointer is
    // swapped out under it no host call can still be inside the old source.
    ScopedLock lock(sourceLock);
    old = source.exchange(nullptr);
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
  if (!captureBuffer || captureBuffer->imageDescriptor->pixelHeader == &captureBuffer->pixelHeader) return false;
  captureBuffer->imageDescriptor->pixelHeader = &captureBuffer->pixelHeader;
  return true;
}

void VideoEngine::PostRedrawIfIdle(int32_t flags) {
  const int32_t s = state.load();
  if ((flags & kRedrawAgain) != 0 &&
      (s == kStateStopped || s == kStatePaused || s == kStateSourceSelected || s == kStateClosed)) {
    queue.Post({kCmdRedraw, 0});
  }
}

void VideoEngine::HandleStop() {
  VideoSource* s = source.load();
  if (s != nullptr) lastResult = s->Stop();
  state = kStateStopped;
  responseEvent->Set();
  if (s == nullptr || !IsStill(s)) ShowLogoFrame();
  ReleaseScratch();
}

void VideoEngine::HandlePause() {
  state = kStatePaused;
  if (VideoSource* s = source.load()) lastResult = s->Pause();
  responseEvent->Set();
  queue.Post({kCmdRedraw, 0});
}

void VideoEngine::HandleTick() {
  if (state.load() != kStatePlaying) return;
  VideoSource* s = source.load();
  int32_t flags = 0;
  if (s != nullptr && Succeeded(ReadAndDeliverFrame(&flags))) {
    queue.Post({kCmdTick, 0});
    return;
  }
  // End of the stream, or a read that failed.
  if (s != nullptr) s->Stop();
  state = kStateStopped;
  if (loopOff.load() == 0 && !IsStill(s)) ShowLogoFrame();
}

void VideoEngine::HandleSelectSource(VideoSource* newSource) {
  lastResult = InstallSource(newSource);
  ReleaseScratch();
  state = kStateSourceSelected;
  responseEvent->Set();
}

void VideoEngine::HandleClose() {
  state = kStateClosed;
  const bool wasStill = IsStill(source.load());
  DeleteCurrentSource();
  if (!wasStill || logoShow.load() != 0) ShowLogoFrame();
  responseEvent->Set();
}

void VideoEngine::HandleSeek(int32_t position) {
  lastResult = E_FAIL;
  if (VideoSource* s = source.load()) {
    HRESULT r = s->Seek(position);
    lastResult = r;
    if (Succeeded(r)) {
      int32_t flags = 0;
      ReadAndDeliverFrame(&flags);
    }
  }
  responseEvent->Set();
}

void VideoEngine::HandleRun() {
  VideoSource* s = source.load();
  if (s == nullptr) {
    lastResult = E_FAIL;
  } else if (IsStill(s)) {
    state = kStateStopped;
    PrepareOutputBuffer(outputWidth, outputHeight);
    int32_t flags = 0;
    ReadAndDeliverFrame(&flags);
    if ((flags & kRedrawAgain) != 0)
      queue.Post({kCmdRedraw, 0});
    else
      ReleaseScratch();
    lastResult = S_OK;
  } else {
    PrepareOutputBuffer(outputWidth, outputHeight);
    lastResult = s->Run();
    state = kStatePlaying;
    queue.Post({kCmdTick, 0});
  }
  responseEvent->Set();
}

void VideoEngine::HandleEnumDevices(EnumRequest* request) {
  if (request == nullptr) {
    lastResult = E_FAIL;
  } else {
    lastResult = NimbrelEnumDevices(&request->record, &request->record.count, request->record.listArgument);
  }
  responseEvent->Set();
  if (request != nullptr) request->Release();
}

void VideoEngine::HandleSelectEffect(EffectObject* effect) {
  PrepareOutputBuffer(outputWidth, outputHeight);
  if (compositor) compositor->SelectEffect(effect);
  responseEvent->Set();
}

void VideoEngine::HandleEnableEffect(int32_t flag) {
  PrepareOutputBuffer(outputWidth, outputHeight);
  if (compositor) compositor->EnableEffect(flag);
  responseEvent->Set();
}

void VideoEngine::HandleRefresh() {
  PrepareOutputBuffer(outputWidth, outputHeight);
  int32_t flags = 0;
  RedrawFrame(&flags);
  if ((flags & kRedrawAgain) != 0) {
    const int32_t s = state.load();
    if (IsStill(source.load()) || s == kStateStopped || s == kStatePaused || s == kStateSourceSelected ||
        s == kStateClosed) {
      queue.Post({kCmdRedraw, 0});
    }
  } else {
    ReleaseScratch();
  }
}

void VideoEngine::HandleRedraw() {
  int32_t flags = 0;
  RedrawFrame(&flags);
  if ((flags & kRedrawAgain) != 0 && state.load() != kStatePlaying)
    queue.Post({kCmdRedraw, 0});
  else
    ReleaseScratch();
}
