/*
 * Turns requests into ordered KVX_ engine calls and records the outcome for whoever asks for the
 * status. A request holds calls_ for its whole length and state_ only briefly within it, to copy
 * fields out or to publish results; the order is calls_ before state_, and neither mutex is
 * recursive. Start has to succeed before sources, playback or settings are accepted. The engine
 * stops by itself at the end of a clip and reports a lost device from its own thread, so Tick
 * polls for both and moves the playback state on.
 */
#include "tools/kvxcam/CameraSession.h"

#include <atomic>
#include <cstring>

#include "components/pellucam/CameraProblem.h"
#include "tools/kvxcam/ImageCodecs.h"
#include "tools/kvxcam/ResultText.h"
#include "tools/kvxcam/SegmentationModel.h"

namespace {

// Set by the capture proxy's event callback (on the library's worker) when the device in use
// disappears; one engine a process, so one flag.
std::atomic<bool> gDeviceLost{false};
constexpr int32_t kEventDeviceLost = 1;

// Takes no lock and calls nothing in the engine, so it cannot block the worker against a thread
// that is inside a KVX_ call. TickPlayback later turns the flag into a state and a message.
void OnGraphEvent(int32_t event, intptr_t, intptr_t, uintptr_t) {
  if (event == kEventDeviceLost) gDeviceLost.store(true);
}

// "/clips/a.mp4" gives "a.mp4"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The capacity counts UTF-16 units with the terminator, so the longest path that fits has
// kSourcePathCapacity - 1 units. The copy takes one unit more than size() to bring the terminator
// along.
bool FillPath(const std::string& utf8, SourceDescriptor* d) {
  std::u16string wide;
  if (!ToUtf16(utf8, wide) || wide.size() + 1 > kSourcePathCapacity) return false;
  std::memcpy(d->path, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return true;
}

// No zoom is sent as the full 320x240 rectangle, so clearing a zoom is an ordinary zoom call too.
void ApplyZoom(const std::optional<ZoomRect>& zoom) {
  const ZoomRect whole{0, 0, kZoomFrameWidth, kZoomFrameHeight};
  KVX_SetDigitalZoom(zoom ? &*zoom : &whole);
}

}  // namespace

const char* PlayStateName(PlayState state) {
  switch (state) {
    case PlayState::kLogo:
      return "logo";
    case PlayState::kPlaying:
      return "playing";
    case PlayState::kPaused:
      return "paused";
    case PlayState::kStopped:
      return "stopped";
    case PlayState::kEnded:
      return "ended";
  }
  return "logo";
}

// Starting the sample clock now makes the first rate cover about a second; a zero time point would
// divide the first frames by the clock's whole running time.
CameraSession::CameraSession() : sampledAt_(std::chrono::steady_clock::now()) {}

// Runs while the members still exist, so the engine has let go of host_ before host_ is destroyed.
CameraSession::~CameraSession() { Shutdown(); }

// Initialises the engine, hooks up the callback and the effect object, then sends each setting,
// and publishes the settings last. A call on a started session returns true and ignores the
// settings it was given.
bool CameraSession::Start(const CameraSettings& settings, std::string* error, std::string* refused) {
  std::lock_guard<std::mutex> calls(calls_);
  if (started_) return true;
  const uintptr_t window = 0;
  const int32_t r = KVX_Initialize(&window);
  if (r < 0) {
    // The library says only that it did not start; the camera's shared memory is what fails
    // in practice, and what stops it can be seen from here.
    const std::string camera = DescribeCameraProblem(0);
    *error = camera.empty() ? "the video engine did not start: " + DescribeResult(r) : camera;
    return false;
  }
  // Set as soon as the engine is up, so that Shutdown releases it from here on.
  started_ = true;
  KVX_SetGraphEventCallback(reinterpret_cast<uintptr_t>(&OnGraphEvent));
  // At the end of a clip the camera keeps its last picture rather than the logo: kvxcam starts
  // a looping clip again at once, and a clip played once ends on its last picture.
  KVX_EnableLoop(0);
  // host_ stays selected for the whole session; a change of effect only swaps what host_ draws
  // with.
  EffectObject* host = &host_;
  const int32_t use = 1;
  KVX_SelectEffect(&host, &use);
  KVX_EnableEffect(1);
  host_.Use(effects_.Find(settings.effect));
  KVX_EnableAutoEnhance(settings.enhance ? 1 : 0);
  KVX_EnableFaceTracking(settings.face ? 1 : 0);
  KVX_SetEnhance(&settings.brightness, &settings.contrast, 0, 0);
  ApplyZoom(settings.zoom);
  // This copy becomes the recorded settings. If the background is refused it is reset here, so the
  // status does not report a blur that is not drawn.
  CameraSettings started = settings;
  std::shared_ptr<const cv::Mat> picture;
  std::string why;
  if (started.background.mode != BackgroundSetting::Mode::kNone) {
    if (PrepareBackground(started.background, &picture, &why)) {
      UseBackground(started.background, picture);
    } else {
      started.background = BackgroundSetting{};
      if (refused != nullptr) *refused = why;
    }
  }
  std::lock_guard<std::mutex> state(state_);
  settings_ = started;
  // Empty unless the background was refused, so a clean start also clears an older error.
  lastError_ = why;
  return true;
}

// Does all the work that can fail without touching what is on the camera, so a caller can still
// back out. Blur leaves `picture` null; only picture mode fills it.
bool CameraSession::PrepareBackground(const BackgroundSetting& background,
                                      std::shared_ptr<const cv::Mat>* picture, std::string* error) {
  const std::string what =
      background.mode == BackgroundSetting::Mode::kBlur ? "the background blur" : "the background picture";
  if (background.mode == BackgroundSetting::Mode::kNone) return true;
  // A failed load leaves segmenter_ null, so the next request for a background tries again. Once
  // loaded it is kept, even if the picture below then fails to decode.
  if (!segmenter_) {
    std::string why;
    std::optional<SegmentationModelFiles> files = FindSegmentationModels(&why);
    std::unique_ptr<DnnPersonSegmenter> loaded = files ? DnnPersonSegmenter::Load(*files, &why) : nullptr;
    if (!loaded) {
      *error = what + " is not available: " + why;
      return false;
    }
    segmenter_ = std::move(loaded);
  }
  if (background.mode == BackgroundSetting::Mode::kPicture) {
    BgraPicture decoded;
    std::string why;
    if (!DecodePictureFile(background.path, &decoded, &why)) {
      *error = what + " " + background.path + " cannot be used: " + why;
      return false;
    }
    // A newly made Mat of this type has its rows back to back at 4 bytes a pixel, which is why one
    // memcpy will do: 640x480 takes 1,228,800 bytes. The pixels must be packed the same way,
    // without row padding.
    auto mat = std::make_shared<cv::Mat>(decoded.height, decoded.width, CV_8UC4);
    std::memcpy(mat->data, decoded.pixels.data(), decoded.pixels.size());
    *picture = std::move(mat);
  }
  return true;
}

// background_ gets its mode, segmenter and picture before host_ is pointed at it, so when a
// background is first turned on host_ does not meet an unconfigured one. Turning it off passes no
// segmenter but leaves segmenter_ loaded for next time.
void CameraSession::UseBackground(const BackgroundSetting& background,
                                  std::shared_ptr<const cv::Mat> picture) {
  const bool on = background.mode != BackgroundSetting::Mode::kNone;
  const BackgroundMode mode = background.mode == BackgroundSetting::Mode::kBlur ? BackgroundMode::kBlur
                              : background.mode == BackgroundSetting::Mode::kPicture
                                  ? BackgroundMode::kPicture
                                  : BackgroundMode::kNone;
  background_.Use(mode, on ? segmenter_ : nullptr, background.strength, std::move(picture));
  host_.UseBackground(on ? &background_ : nullptr);
}

// Does nothing unless started, so an explicit call followed by the destructor releases the engine
// once. The effect is deselected before the release, while the engine can still take the call.
void CameraSession::Shutdown() {
  std::lock_guard<std::mutex> calls(calls_);
  if (!started_) return;
  EffectObject* none = nullptr;
  const int32_t use = 0;
  KVX_SelectEffect(&none, &use);
  KVX_Release();
  started_ = false;
}

// Only the listing holds calls_. Asking each device for its modes happens after the lock is
// dropped, so playback calls need not wait for it.
std::vector<DeviceInfo> CameraSession::Devices() {
  std::vector<DeviceInfo> devices;
  {
    std::lock_guard<std::mutex> calls(calls_);
    if (!started_) return devices;
    devices = ListCaptureDevices();
  }
  for (DeviceInfo& device : devices) AskModes(&device);  // the proxy's own calls, not the engine's
  return devices;
}

// Takes state_, so a caller must not hold it already; holding calls_ is fine.
void CameraSession::NoteError(const std::string& error) {
  std::lock_guard<std::mutex> state(state_);
  lastError_ = error;
}

// Kept apart from SelectLocked because Playback reopens a device while it already holds calls_.
bool CameraSession::SelectSource(const SourceChoice& choice, std::string* error) {
  std::lock_guard<std::mutex> calls(calls_);
  return SelectLocked(choice, error);
}

// Fills the descriptor and refuses what it can before the engine is touched, then switches, and
// records the new source only once the engine has accepted it.
bool CameraSession::SelectLocked(const SourceChoice& choice, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    NoteError(why);
    return false;
  };
  if (!started_) return fail("the video engine is not running");
  SourceDescriptor descriptor{};
  std::string label;
  int32_t kind = kSourceCaptureDevice;
  if (choice.kind == SourceChoiceKind::kDevice) {
    // Listed afresh on each selection, so the index counts the devices present now: with two
    // devices 0 and 1 are accepted and 2 is refused.
    std::vector<DeviceInfo> devices = ListCaptureDevices();
    if (choice.deviceIndex < 0 || static_cast<size_t>(choice.deviceIndex) >= devices.size()) {
      return fail("there is no capture device " + std::to_string(choice.deviceIndex) + " (" +
                  (devices.empty() ? std::string("none found; NIMBREL_TEST_PATTERN=1 adds a test pattern")
                                   : std::to_string(devices.size()) + " found; see --list-devices") +
                  ")");
    }
    const DeviceInfo& device = devices[static_cast<size_t>(choice.deviceIndex)];
    descriptor = device.descriptor;
    label = device.name + " (" + device.path + ")";
  } else {
    const std::string what = choice.kind == SourceChoiceKind::kMedia ? "the media file " : "the picture ";
    // Checked before the engine is asked, so a bad file gets a message of its own and does not
    // disturb what is playing.
    if (std::optional<std::string> problem = CheckSourceFile(choice.path)) {
      return fail(DescribeFileProblem(choice, *problem));
    }
    if (!FillPath(choice.path, &descriptor))
      return fail(what + choice.path + " did not open: the path is too long");
    kind = choice.kind == SourceChoiceKind::kMedia ? kSourceMediaFile : kSourceStillImage;
    label = BaseName(choice.path);
  }
  // Remembered for the failure path below: a source that was playing must be run again, while a
  // paused or stopped one must stay as it was.
  PlayState before;
  {
    std::lock_guard<std::mutex> state(state_);
    before = playState_;
  }
  // Cleared before the switch, so a loss of the old device is not blamed on the new one. Clearing
  // it afterwards could wipe out a loss the new device had just reported.
  gDeviceLost.store(false);
  const int32_t r = KVX_SelectSource(&kind, &descriptor);
  if (r < 0) {
    // The library keeps the source it had, but stops reading it: what played goes on playing.
    if (before == PlayState::kPlaying) KVX_Run();
    return fail(DescribeSourceFailure(choice, r));
  }
  background_.Restart();  // the mask of what was shown before does not fit the new source
  // A picture is not run, yet its state below is kPlaying too; code that asks whether frames are
  // moving must therefore test the source's kind as well.
  if (choice.kind != SourceChoiceKind::kPicture) KVX_Run();
  // All four fields change under one lock, so a status shows either the old source or the new one,
  // not a mixture.
  std::lock_guard<std::mutex> state(state_);
  source_ = choice;
  sourceLabel_ = label;
  playState_ = PlayState::kPlaying;
  lastError_.clear();
  return true;
}

// The settings and the last error stay as they are. With source_ empty, Playback refuses every
// action until a source is chosen.
bool CameraSession::CloseSource() {
  std::lock_guard<std::mutex> calls(calls_);
  if (!started_) return false;
  KVX_Close();
  background_.Restart();
  std::lock_guard<std::mutex> state(state_);
  source_.reset();
  sourceLabel_.clear();
  playState_ = PlayState::kLogo;
  return true;
}

// Run, pause and stop leave the switch with `next` set, and it is recorded at the end. Seeking and
// reopening a device settle the state themselves and return early.
bool CameraSession::Playback(PlaybackAction action, int32_t positionMs, std::string* error) {
  std::lock_guard<std::mutex> calls(calls_);
  std::optional<SourceChoice> source;
  {
    std::lock_guard<std::mutex> state(state_);
    source = source_;
  }
  auto fail = [&](const std::string& why) {
    *error = why;
    NoteError(why);
    return false;
  };
  if (!started_ || !source) return fail("nothing is playing: choose a source first");
  PlayState next = PlayState::kPlaying;
  switch (action) {
    case PlaybackAction::kRun: {
      bool stopped = false;
      {
        std::lock_guard<std::mutex> state(state_);
        stopped = playState_ == PlayState::kStopped;
      }
      // A stopped capture device is released and running the engine does not open it again
      // (nor does choosing the same device): it is closed and chosen afresh.
      if (stopped && source->kind == SourceChoiceKind::kDevice) {
        KVX_Close();
        // calls_ is already held, so SelectSource would deadlock here. The local copy of the
        // source is passed because SelectLocked overwrites source_.
        return SelectLocked(*source, error);
      }
      KVX_Run();
      break;
    }
    case PlaybackAction::kPause:
      if (source->kind == SourceChoiceKind::kPicture) return fail("a picture cannot be paused");
      KVX_Pause();
      next = PlayState::kPaused;
      break;
    case PlaybackAction::kStop:
      KVX_Stop();
      next = PlayState::kStopped;
      break;
    case PlaybackAction::kSeek: {
      if (source->kind != SourceChoiceKind::kMedia) return fail("only a media file can seek");
      int32_t position = 0;
      int32_t duration = 0;
      // The limit applies only when the engine knows a duration. For a clip of 10000 ms, 10000 is
      // passed on and 10001 is refused.
      if (KVX_GetPlayTime(&position, &duration) >= 0 && duration > 0 && positionMs > duration) {
        return fail("the position " + std::to_string(positionMs) + " ms lies past the end (" +
                    std::to_string(duration) + " ms)");
      }
      const int32_t r = KVX_Seek(&positionMs);
      if (r < 0) return fail("seeking failed: " + DescribeResult(r) + " (some files cannot seek)");
      std::lock_guard<std::mutex> state(state_);
      // After a seek the clip no longer stands at its end but is not running either, so it counts
      // as paused. Any other state survives a seek.
      if (playState_ == PlayState::kEnded) playState_ = PlayState::kPaused;
      return true;
    }
  }
  std::lock_guard<std::mutex> state(state_);
  playState_ = next;
  return true;
}

// Uses no session state and takes no lock, so it can be called before the camera starts. Enhance,
// face and loop are plain switches with no bad values to check.
bool CameraSession::CheckChange(const SettingsChange& change, std::string* error) {
  if (change.effect && !IsSampleEffectName(*change.effect)) {
    *error = "unknown effect \"" + *change.effect + "\"; choose one of " + SampleEffectNames();
    return false;
  }
  if (change.brightness && !CheckTone("brightness", *change.brightness, error)) return false;
  if (change.contrast && !CheckTone("contrast", *change.contrast, error)) return false;
  // The outer optional says whether the change mentions the zoom, the inner one whether there is a
  // rectangle; a zoom set to nothing has no rectangle to check and passes.
  if (change.zoom && *change.zoom && !CheckZoom(**change.zoom, error)) return false;
  if (change.background && !CheckBackground(*change.background, error)) return false;
  return true;
}

void CameraSession::RedrawIfStill() {
  // While a source plays, its next frame shows the change; otherwise the frame on the camera
  // is drawn again (the library's refresh, which a zoom of the same rectangle asks for).
  std::optional<ZoomRect> zoom;
  {
    std::lock_guard<std::mutex> state(state_);
    // A picture has the state kPlaying but no next frame to show the change, so it is treated as
    // still.
    const bool moving =
        playState_ == PlayState::kPlaying && source_ && source_->kind != SourceChoiceKind::kPicture;
    if (moving) return;
    zoom = settings_.zoom;
  }
  ApplyZoom(zoom);
}

// Works on a copy of the settings, sends each changed part to the engine, and publishes the copy
// in one step. Holding calls_ from the copy to the publishing keeps two changes made at once from
// overwriting each other.
bool CameraSession::Apply(const SettingsChange& change, std::string* error) {
  if (!CheckChange(change, error)) return false;
  std::lock_guard<std::mutex> calls(calls_);
  if (!started_) {
    *error = "the video engine is not running";
    return false;
  }
  CameraSettings next;
  {
    std::lock_guard<std::mutex> state(state_);
    next = settings_;
  }
  // The one part of a change that can fail, prepared before anything changes.
  std::shared_ptr<const cv::Mat> picture;
  if (change.background && !PrepareBackground(*change.background, &picture, error)) {
    NoteError(*error);
    return false;
  }
  bool redraw = false;
  if (change.background) {
    next.background = *change.background;
    UseBackground(next.background, std::move(picture));
    redraw = true;
  }
  if (change.effect) {
    next.effect = *change.effect;
    host_.Use(effects_.Find(next.effect));
    redraw = true;
  }
  if (change.enhance) {
    next.enhance = *change.enhance;
    KVX_EnableAutoEnhance(next.enhance ? 1 : 0);
  }
  if (change.face) {
    next.face = *change.face;
    KVX_EnableFaceTracking(next.face ? 1 : 0);
    redraw = true;  // the library draws face focus from the next frame only
  }
  // The engine takes both values in one call, so the one not mentioned comes from the current
  // settings: brightness 70 alone, with contrast at 50, sends 70 and 50.
  if (change.brightness || change.contrast) {
    next.brightness = change.brightness.value_or(next.brightness);
    next.contrast = change.contrast.value_or(next.contrast);
    KVX_SetEnhance(&next.brightness, &next.contrast, 0, 0);
  }
  if (change.zoom) {
    next.zoom = *change.zoom;
    // 0,0,320,240 is stored as no zoom, so the status has one way to say it.
    if (next.zoom && IsWholeFrame(*next.zoom)) next.zoom.reset();
    ApplyZoom(next.zoom);
    redraw = false;  // the zoom itself redraws
  }
  // Not sent to the engine, whose own looping Start turned off; TickPlayback reads it when a clip
  // ends.
  if (change.loop) next.loop = *change.loop;
  {
    std::lock_guard<std::mutex> state(state_);
    settings_ = next;
  }
  // Comes after settings_ is published, because the redraw reads the zoom from there, and after
  // state_ is released, because the redraw takes it again.
  if (redraw) RedrawIfStill();
  return true;
}

// Does not take calls_. The recorded fields are copied together under state_; the engine's figures
// are read after that and may be a moment newer.
SessionStatus CameraSession::Status() {
  SessionStatus s;
  {
    std::lock_guard<std::mutex> state(state_);
    s.state = playState_;
    s.source = source_;
    s.sourceLabel = sourceLabel_;
    s.settings = settings_;
    s.camera = camera_;
    s.lastError = lastError_;
    s.deliveredFps = deliveredFps_;
  }
  host_.LastFrameSize(&s.width, &s.height);
  s.framesMade = host_.FramesMade();
  s.sourceRate = KVX_GetSrcFps();
  s.clients = std::max(0, KVX_GetAppConnNum());
  if (s.source && s.source->kind == SourceChoiceKind::kMedia) {
    int32_t position = 0;
    int32_t duration = 0;
    // When the engine gives no play time, position and duration keep their -1.
    if (KVX_GetPlayTime(&position, &duration) >= 0) {
      s.durationMs = duration;
      // A stopped engine reports the duration as the position; stopped by the user, the clip
      // starts again from its beginning.
      s.positionMs = s.state == PlayState::kStopped ? 0 : std::clamp(position, 0, std::max(duration, 0));
    }
  }
  return s;
}

// Looks only at a source that should be moving: a clip for its end, a device for its loss. Paused,
// stopped and ended sources are left alone.
void CameraSession::TickPlayback() {
  std::unique_lock<std::mutex> calls(calls_, std::try_to_lock);
  if (!calls.owns_lock() || !started_) return;  // a slow call is under way; next tick
  std::optional<SourceChoice> source;
  bool loop = true;
  {
    std::lock_guard<std::mutex> state(state_);
    if (playState_ != PlayState::kPlaying) return;
    source = source_;
    loop = settings_.loop;
  }
  if (!source || source->kind == SourceChoiceKind::kPicture) return;
  int32_t position = 0;
  int32_t duration = 0;
  if (KVX_GetPlayTime(&position, &duration) < 0) return;
  if (source->kind == SourceChoiceKind::kMedia) {
    // The engine stops by itself at the end of a clip; a stopped engine reports the duration
    // as the position.
    if (duration <= 0 || position < duration) return;
    // With a duration of 8000, position 7990 goes on and 8000 is the end. A looping clip is run
    // again without leaving kPlaying, so the status shows no end between rounds.
    if (loop) {
      KVX_Run();
      return;
    }
    std::lock_guard<std::mutex> state(state_);
    playState_ = PlayState::kEnded;
    return;
  }
  // A capture device plays at position 0 with no duration; stopped, it reports -1 for both.
  const bool lost = gDeviceLost.exchange(false);
  // The exchange above also clears the flag, so one loss is reported once. Either sign is enough:
  // the event, or a negative position.
  if (!lost && position >= 0) return;
  std::lock_guard<std::mutex> state(state_);
  // kStopped, not kPaused, so that a later run closes the device and opens it afresh.
  playState_ = PlayState::kStopped;
  lastError_ = "capture device " + std::to_string(source->deviceIndex) +
               (lost ? " was lost (unplugged?)" : " stopped sending pictures");
}

// Playback is checked on every call; the rest runs once at least a second has passed since the
// last sample.
void CameraSession::Tick() {
  TickPlayback();
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> state(state_);
    if (now - sampledAt_ < std::chrono::seconds(1)) return;
  }
  const uint64_t frames = host_.FramesMade();
  // Outside the lock: a look maps the camera's memory, and the status need not wait for it.
  const std::optional<std::string> news = watch_.Look();
  const std::optional<uint64_t> deliveries = watch_.Deliveries();
  std::lock_guard<std::mutex> state(state_);
  // Divides by the time that really passed, since ticks come late: 45 deliveries in 1.5 seconds
  // are 30 a second.
  const double seconds = std::chrono::duration<double>(now - sampledAt_).count();
  // A camera made anew since (a count that went back) starts a new sample.
  if (deliveries && deliveriesKnown_ && *deliveries >= sampledDeliveries_) {
    deliveredFps_ = static_cast<double>(*deliveries - sampledDeliveries_) / seconds;
  } else if (!deliveries) {
    // Used only while the camera's own count cannot be read. When the count has just become
    // readable, or went back, neither branch runs and the old rate stands until the next sample.
    deliveredFps_ = static_cast<double>(frames - sampledFrames_) / seconds;
  }
  sampledFrames_ = frames;
  sampledDeliveries_ = deliveries.value_or(0);
  // Keeps the 0 stored for an unreadable count from serving as a real starting point for the next
  // rate.
  deliveriesKnown_ = deliveries.has_value();
  sampledAt_ = now;
  camera_ = watch_.Health();
  // Without news an earlier error stays in place.
  if (news) lastError_ = *news;
}
