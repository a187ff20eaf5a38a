// The one process-wide engine: built by KVX_Initialize, torn down by KVX_Release. It owns the
// command queue, the worker thread, the poll timer, the current and the logo source, the
// frame buffers, the compositor and the virtual camera output.
// Threads: constructed and torn down on the host thread that calls KVX_Initialize and
// KVX_Release. Every command handler, frame routine and source operation runs on the worker,
// except the direct source queries of host threads, which hold sourceLock_ while they use the
// source; the worker takes sourceLock_ to swap the source out. Host threads post commands and
// wait on responseEvent_; callGate_ keeps one synchronous call of this process in flight (a
// bounded call waits for it within its own limit).
// Ownership: the thread that calls KVX_Release frees the engine once the worker has ended. When
// the worker does not end within its limit, the engine is handed over to it instead
// (engine/WorkerHandOver.cpp): it serves nothing more, calls no host code, and frees the engine
// itself when its call in progress returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "compositing/EffectCompositor.h"
#include "compositing/FrameBuffer.h"
#include "engine/CommandQueue.h"
#include "engine/PollTimer.h"
#include "output/VirtualCameraOutput.h"
#include "platform/HostCallGate.h"
#include "platform/Nimbrel.h"
#include "platform/Os.h"
#include "platform/ThreadAnnotations.h"
#include "sources/VideoSource.h"

inline constexpr size_t kHostDirectoryCapacity = 256;  // UTF-16 units, terminator included

// A size times a scale, truncated toward zero and held within the int32 range.
inline int32_t ScaledSize(int32_t size, double scale) {
  const double scaled = static_cast<double>(size) * scale;
  if (!(scaled > -2147483648.0)) return scaled < 0.0 ? INT32_MIN : 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

// A device enumeration request shared by the caller and the worker: whichever lets go last
// frees it, so a caller that stopped waiting never leaves the worker writing freed memory.
struct EnumRequest {
  std::atomic<int32_t> references{2};
  DeviceEnumRecord record{};
  // Set by the worker, with `result`, once the proxy is done with the request and before the
  // worker answers: the caller takes only that answer for its own.
  std::atomic<bool> done{false};
  HRESULT result = E_FAIL;
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

class VideoEngine {
 public:
  // How a synchronous call's wait ended.
  enum class Answer { kAnswered, kTimedOut, kWorkerGone };

  VideoEngine();
  ~VideoEngine();
  VideoEngine(const VideoEngine&) = delete;
  VideoEngine& operator=(const VideoEngine&) = delete;

  // Builds the engine in its fixed order; 0 or E_FAIL. A failure leaves a partly built engine
  // that Teardown releases. Both run while no other thread uses the engine, so they take none
  // of its locks.
  [[nodiscard]] HRESULT Construct(const HostWindow* hostWindowArgument) KVX_NO_THREAD_SAFETY_ANALYSIS;
  // Releases everything the construction made, in the teardown's order. Only after the worker
  // has ended (or never started).
  void Teardown() KVX_NO_THREAD_SAFETY_ANALYSIS;

  // The synchronous call: reset the answer event, clear the queue when asked, preset
  // lastResult_ when asked, post, wait at most waitMs (kInfinite: until answered or the worker
  // is gone). With `ownAnswer`, which the worker sets before it answers this command, only an
  // answer after it is set counts: a late answer to a call that stopped waiting earlier does
  // not end this one's wait.
  Answer SyncCall(EngineCommand command, bool clears, bool presetResult, uint32_t waitMs,
                  const std::atomic<bool>* ownAnswer = nullptr);

  // Host side: any thread.
  void Post(const EngineCommand& command) { queue_.Post(command); }
  bool IsQueued(int32_t code) { return queue_.Contains(code); }
  void RequestRefresh();
  void StopPollTimer();
  int32_t State() const { return state_.load(); }
  // What the worker stored for the last command that answers with a result.
  [[nodiscard]] HRESULT LastResult() const { return lastResult_.load(); }
  // Made by the construction and kept until the teardown; null when it could not be made.
  EffectCompositor* Compositor() const { return compositor_.get(); }
  void SetLoop(bool on) { loopOff_ = on ? 0 : 1; }
  void SetLogoShow(int32_t flag) { logoShow_ = flag; }
  void SetGraphEventCallback(HostEventCallback callback) { graphEventCallback_ = callback; }

  // Host side of the current source (engine/SourceSelection.cpp): a selection is created on the
  // caller's thread and installed by the worker; the zoom is set here and the worker follows
  // it; the direct queries use the source under sourceLock_. Pointers are the caller's to
  // check (the exports refuse null ones).
  [[nodiscard]] HRESULT SelectSource(const int32_t* kind, const SourceDescriptor* descriptor);
  // The host's rectangle, taken by value: read once.
  [[nodiscard]] HRESULT SetDigitalZoom(ZoomRect zoom);
  [[nodiscard]] HRESULT GetPlayTime(int32_t* positionMs, int32_t* durationMs);
  double SourceFrameRate();
  [[nodiscard]] HRESULT ShowSourceSetupDialog(const uintptr_t* parentWindow);

  // The host's preview and snapshots (engine/PreviewSnapshot.cpp), on the caller's thread. The
  // sizes (FrameSizeAllowed), the pointers and the effect's table are the caller's to check.
  [[nodiscard]] HRESULT BeginPreview(int32_t width, int32_t height);
  [[nodiscard]] HRESULT EndPreview();
  // The newest preview copy rendered into the host's image through the host's preview effect.
  [[nodiscard]] HRESULT GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image);
  // The last frame the virtual camera got, copied into the host's image.
  [[nodiscard]] HRESULT TakeSnapshot(ImageDescriptor* image);

  static bool IsStill(VideoSource* s) { return s != nullptr && s->GetKind() == kSourceStillImage; }

 private:
  friend HRESULT EngineInitialize(const HostWindow* hostWindow);
  friend HRESULT EngineRelease();
  // The tests' read access to what they check (tests/engine/EngineTestPeer.h).
  friend class EngineTestPeer;

  // Worker.
  static int32_t WorkerThreadProc(void* engine);
  int32_t WorkerLoop();
  // Handing the engine over to a worker that did not end in time (engine/WorkerHandOver.cpp).
  // KVX_Release's side: the worker stops serving and the host's code stops being called; true
  // when the worker now owns the engine, false when it ended meanwhile (the caller frees it).
  bool HandOverToWorker();
  // The worker's last step: frees the engine when it was handed over (and `this` is gone).
  void EndWorker();
  // Set once KVX_Release gave up on the worker: no frame is read, composed or delivered any
  // more and no command is served (worker).
  bool Abandoned() const { return abandoned_.load(std::memory_order_acquire); }
  // The steps of Construct.
  void OpenLogoSource(const HostWindow* hostWindowArgument);  // and learns hostDirectory_
  [[nodiscard]] HRESULT StartWorker();                        // at raised priority
  int32_t Dispatch(const EngineCommand& command);
  // The rest of a synchronous call, after it posted: see SyncCall.
  Answer WaitForAnswer(uint32_t waitMs, const std::atomic<bool>* ownAnswer);
  // Whether the worker answers a command of this code (sets responseEvent_).
  static bool Answers(int32_t code);
  // After a command raised: frees what it owned and had not handed on.
  void ReleaseUnservedArgument(const EngineCommand& command);
  void HandleStop();
  void HandlePause();
  void HandleTick();
  void HandleSelectSource(VideoSource* newSource);
  void HandleClose();
  void HandleSeek(int32_t position);
  void HandleRun();
  void HandleEnumDevices(EnumRequest* request);
  void HandleSelectEffect(EffectObject* effect);
  void HandleEnableEffect(int32_t flag);
  void HandleRefresh();
  void HandleRedraw();

  // Frame routines (worker).
  void ShowLogoFrame();
  HRESULT RedrawFrame(int32_t* flags);  // always S_OK
  [[nodiscard]] HRESULT ReadAndDeliverFrame(int32_t* flags);
  int32_t PrepareOutputBuffer(int32_t width, int32_t height);
  void ProcessAndDeliver(int32_t* flags);
  // Points cameraFrame_ at the camera's memory for the next frame; false when the camera lends
  // none (the frame is then composed in outputBuffer_).
  bool LendCameraFrame(int32_t width, int32_t height);
  // Sleeps out the rest of the frame interval from `startTick`; an idle frame (the logo, a
  // redraw) does not when a host's synchronous call waits in the queue, nor the first one.
  void Pace(uint32_t startTick, bool idleFrame = false);
  // After the worker's first frame was pushed (or found nothing to push): lets KVX_Initialize
  // return.
  void MarkFirstFrameOut();
  void PostRedrawIfIdle(int32_t flags);

  // Source selection and size negotiation (worker).
  [[nodiscard]] HRESULT InstallSource(VideoSource* newSource);
  void PollOutputSize();
  void RescaleStill();
  void DeleteCurrentSource();
  void DeleteSource(VideoSource* old);
  // Points the capture buffer's descriptor back at the buffer's own header: the frame a source
  // described in its own memory (the media library's) is gone once the source is deleted or
  // asked for another size. True when it described such a frame.
  bool ForgetSourceFrame();
  void ReleaseScratch();

  // Preview and snapshot: the worker's side (engine/PreviewSnapshot.cpp).
  [[nodiscard]] HRESULT SetPreview(bool on, int32_t width, int32_t height);
  void CopyPreview();
  void KeepDeliveredFrame(const FrameBuffer& frame, bool inCamera);

  // Fields, in the engine's order.
  std::unique_ptr<Event> responseEvent_;
  std::atomic<int32_t> lastResult_{E_FAIL};
  std::unique_ptr<Thread> workerThread_;
  uint32_t workerThreadId_ = 0;
  uint32_t timerId_ = 0;
  HostWindow hostWindow_ = 0;
  std::atomic<int32_t> state_{kStateStopped};
  std::atomic<int32_t> loopOff_{0};
  std::atomic<int32_t> previewReady_{0};
  std::atomic<int32_t> outputWidth_{320};
  std::atomic<int32_t> outputHeight_{240};
  std::atomic<int32_t> sourceRequestWidth_{320};
  std::atomic<int32_t> sourceRequestHeight_{240};
  std::atomic<double> currentScale_{1.0};
  std::atomic<double> requestedScale_{1.0};
  std::unique_ptr<EffectCompositor> compositor_;
  std::unique_ptr<VirtualCameraOutput> output_;
  std::atomic<VideoSource*> source_{nullptr};  // owned: deleted when replaced or closed
  std::unique_ptr<VideoSource> logoSource_;
  std::atomic<uint32_t> frameInterval_{60};
  std::unique_ptr<FrameBuffer> captureBuffer_;
  std::unique_ptr<FrameBuffer> outputBuffer_;
  FrameBuffer previewImage_ KVX_GUARDED_BY(previewHostLock_);
  FrameBuffer previewCopy_ KVX_GUARDED_BY(previewLock_);
  // Host side of the preview: the copy of previewCopy_ the host's preview effect renders from,
  // outside previewLock_.
  FrameBuffer previewRender_ KVX_GUARDED_BY(previewHostLock_);
  // The frame the virtual camera got last, for snapshots: set by the worker after each push,
  // so that a snapshot never waits for a frame in the making (and so for the host's effect).
  // A frame composed in the camera's memory is shown where the camera keeps it (the camera
  // lends the memory of another frame next, never this one's); any other frame is copied.
  FrameBuffer deliveredFrame_ KVX_GUARDED_BY(snapshotLock_);
  // The frame composed in the camera's own memory when its driver lends it (worker only); the
  // frame is then composed there instead of in outputBuffer_, and the push only publishes it.
  FrameBuffer cameraFrame_;
  char16_t hostDirectory_[kHostDirectoryCapacity] = {};
  std::atomic<int32_t> logoShow_{1};
  std::atomic<HostEventCallback> graphEventCallback_{0};
  CommandQueue queue_;

  // Guards the current source against deletion while a host thread uses it.
  CriticalSection sourceLock_;
  // The locks the worker shares with host threads are held only for copies, never across a
  // call into the host's code: snapshotLock_ guards deliveredFrame_ (and the camera memory it
  // shows against being lent again); previewLock_ guards
  // previewCopy_. previewHostLock_, taken by host threads only (before previewLock_), keeps one
  // preview call at a time on previewImage_ and previewRender_ while the host's preview effect
  // renders. outputBuffer_ is the worker's alone.
  CriticalSection snapshotLock_;
  CriticalSection previewLock_;
  CriticalSection previewHostLock_ KVX_ACQUIRED_BEFORE(previewLock_);
  // Set when the worker has ended (or could not start serving).
  std::atomic<bool> workerEnded_{false};
  // Who frees the engine: KVX_Release's thread (kWorkerRunning, then kWorkerEnded), or the
  // worker (kHandedOver). Each side moves it from kWorkerRunning once, by exchange.
  enum Ownership : int32_t { kWorkerRunning, kWorkerEnded, kHandedOver };
  std::atomic<int32_t> ownership_{kWorkerRunning};
  std::atomic<bool> abandoned_{false};
  // The worker's door to the host's code; closed when KVX_Release gives up on it.
  HostCallGate hostCalls_;

  // Whether outputBuffer_ holds a frame the compositor made since it was last prepared
  // (zeroed): a client of the camera only ever gets a composed frame (worker).
  bool outputHoldsFrame_ = false;
  // Whether frames are composed in the camera's memory when it lends some: not after a frame
  // needed more memory than the camera lends (an effect that takes a larger input), until the
  // output buffer is prepared again (worker).
  bool lendFrames_ = true;
  std::unique_ptr<PollTimer> pollTimer_;
  // Signalled while no synchronous call is in flight; a caller takes it by waiting on it.
  std::unique_ptr<Event> callGate_;
  // Set by the worker once its first frame (the logo) is out, or when it ends without one:
  // KVX_Initialize returns only then, so the camera and a snapshot show the logo from the start.
  std::unique_ptr<Event> firstFrame_;
  bool firstFrameOut_ = false;  // worker only
  bool startPaced_ = false;     // worker only: an idle frame has been paced since the start
  bool comInitialized_ = false;
  bool mediaInitialized_ = false;
  bool oxtellStarted_ = false;
};

// The singleton: null while no engine exists.
VideoEngine* GetEngine();
// KVX_Initialize and KVX_Release.
[[nodiscard]] HRESULT EngineInitialize(const HostWindow* hostWindow);
[[nodiscard]] HRESULT EngineRelease();
// Engines that KVX_Release handed over to their workers and that are not freed yet.
size_t HandedOverEngines();
// Waits at most `ms` for every handed-over engine to be freed by its worker; true when none
// is left.
bool WaitForHandedOverEngines(uint32_t ms);
// The media library's file-open callback: the file opener with the path and two zeros.
intptr_t FileOpenCallbackProc(uintptr_t path, uintptr_t unused);
