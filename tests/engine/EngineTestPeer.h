// The tests' read access to the engine's private state: what a test checks that no caller of
// the engine needs (the frames it keeps, the values it negotiated, its worker). Reading these
// while the worker runs is the test's own business (the atomics are read atomically).
#pragma once

#include "engine/VideoEngine.h"

class EngineTestPeer {
 public:
  explicit EngineTestPeer(VideoEngine* engine) : engine_(*engine) {}

  const FrameBuffer& CaptureBuffer() const { return *engine_.captureBuffer_; }
  const FrameBuffer& OutputBuffer() const { return *engine_.outputBuffer_; }
  const FrameBuffer& DeliveredFrame() const { return engine_.deliveredFrame_; }
  const FrameBuffer& PreviewImage() const { return engine_.previewImage_; }
  const FrameBuffer& PreviewCopy() const { return engine_.previewCopy_; }
  VideoSource* Source() const { return engine_.source_.load(); }
  uint32_t FrameInterval() const { return engine_.frameInterval_.load(); }
  int32_t OutputWidth() const { return engine_.outputWidth_.load(); }
  int32_t OutputHeight() const { return engine_.outputHeight_.load(); }
  int32_t SourceRequestWidth() const { return engine_.sourceRequestWidth_.load(); }
  int32_t SourceRequestHeight() const { return engine_.sourceRequestHeight_.load(); }
  double CurrentScale() const { return engine_.currentScale_.load(); }
  double RequestedScale() const { return engine_.requestedScale_.load(); }
  int32_t LogoShow() const { return engine_.logoShow_.load(); }
  int32_t LoopOff() const { return engine_.loopOff_.load(); }
  int32_t PreviewReady() const { return engine_.previewReady_.load(); }
  HostEventCallback GraphEventCallback() const { return engine_.graphEventCallback_.load(); }
  HostWindow Window() const { return engine_.hostWindow_; }
  const char16_t* HostDirectory() const { return engine_.hostDirectory_; }
  uint32_t TimerId() const { return engine_.timerId_; }
  bool WorkerEnded() const { return engine_.workerEnded_.load(); }
  Thread& WorkerThread() const { return *engine_.workerThread_; }
  Event& ResponseEvent() const { return *engine_.responseEvent_; }

 private:
  VideoEngine& engine_;
};

inline EngineTestPeer Peer(VideoEngine* engine) { return EngineTestPeer(engine); }
