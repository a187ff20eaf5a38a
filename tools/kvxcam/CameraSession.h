// The running camera as kvxcam drives it: the library's engine, the one effect object it
// selects (HostEffect) with the sample effects behind it, the source, the settings and the
// playback state, and the last error in words. The command line, the status line and the
// control page all go through it.
// Threads: any. The library answers one synchronous call at a time, so calls_ serialises every
// call that changes the engine; state_ guards the fields the status reads, so a status never
// waits behind a slow call (opening a device takes a while).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/kvxcam/BackgroundEffect.h"
#include "tools/kvxcam/CameraSettings.h"
#include "tools/kvxcam/CameraWatch.h"
#include "tools/kvxcam/DeviceCatalog.h"
#include "tools/kvxcam/HostEffect.h"
#include "tools/kvxcam/SampleEffects.h"
#include "tools/kvxcam/SourceChoice.h"

enum class PlayState { kLogo, kPlaying, kPaused, kStopped, kEnded };
const char* PlayStateName(PlayState state);  // "logo", "playing", "paused", "stopped", "ended"

enum class PlaybackAction { kRun, kPause, kStop, kSeek };

// A change to some of the settings; what is not set stays. `zoom` set to nothing: no zoom.
struct SettingsChange {
  std::optional<std::string> effect;
  std::optional<bool> enhance;
  std::optional<bool> face;
  std::optional<int32_t> brightness;
  std::optional<int32_t> contrast;
  std::optional<std::optional<ZoomRect>> zoom;
  std::optional<bool> loop;
  std::optional<BackgroundSetting> background;
};

struct SessionStatus {
  PlayState state = PlayState::kLogo;
  std::optional<SourceChoice> source;
  std::string sourceLabel;  // "Test pattern (nimbrel:test-pattern)", "clip.mp4"; empty for the logo
  int32_t width = 0;        // the frames delivered to the camera
  int32_t height = 0;
  double sourceRate = 0.0;  // frames per second the source runs at
  // Frames the camera delivered a second over the last second or so: new ones and the newest
  // again while nothing new is made (a picture, a paused clip), as its clients receive them.
  double deliveredFps = 0.0;
  uint64_t framesMade = 0;
  int32_t clients = 0;      // programs reading the virtual camera
  int32_t positionMs = -1;  // a media file's play position and duration; -1 for others
  int32_t durationMs = -1;
  CameraSettings settings;
  CameraHealth camera;    // what became of the virtual camera's shared memory
  std::string lastError;  // empty when nothing failed
};

class CameraSession {
 public:
  CameraSession();
  ~CameraSession();  // shuts the engine down
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Starts the engine with these settings; false with the reason. A background the camera
  // cannot draw (its model is missing, its picture does not decode) is left off, with the
  // reason in `refused` (and as the last error); everything else starts.
  bool Start(const CameraSettings& settings, std::string* error, std::string* refused = nullptr);
  void Shutdown();

  // Each returns false with the reason in words, which also becomes the last error; the camera
  // then goes on with what it showed before.
  bool SelectSource(const SourceChoice& choice, std::string* error);
  bool CloseSource();  // back to the logo
  bool Playback(PlaybackAction action, int32_t positionMs, std::string* error);
  // False, with the rule broken, when a value of the change is not one the settings take.
  static bool CheckChange(const SettingsChange& change, std::string* error);
  // Checks every value first: a change with one bad value changes nothing, nor does one whose
  // background cannot be drawn.
  bool Apply(const SettingsChange& change, std::string* error);

  // Makes `error` the last error the status shows (a request refused before the camera was
  // asked, such as a file that is not there).
  void NoteError(const std::string& error);

  SessionStatus Status();
  // The capture devices with their sizes and rates.
  std::vector<DeviceInfo> Devices();
  HostEffect& Effect() { return host_; }

  // From the main thread about every 100 ms: starts a media file again at its end, notices an
  // end or a lost device, and once a second looks at the virtual camera's shared memory: what
  // became of it, and the rate it delivers at (from its own count of deliveries; the frames
  // made when it cannot be read).
  void Tick();

 private:
  bool SelectLocked(const SourceChoice& choice, std::string* error);  // calls_ held
  void RedrawIfStill();                                               // calls_ held
  void TickPlayback();
  // What a background setting needs before it can be used: the segmenter (loaded once) and the
  // decoded picture. False with the reason.
  bool PrepareBackground(const BackgroundSetting& background, std::shared_ptr<const cv::Mat>* picture,
                         std::string* error);  // calls_ held
  void UseBackground(const BackgroundSetting& background, std::shared_ptr<const cv::Mat> picture);

  // Declared before the host effect, which borrows them, so they outlive it.
  std::shared_ptr<PersonSegmenter> segmenter_;  // loaded at the first background; calls_
  BackgroundEffect background_;
  SampleEffects effects_;
  HostEffect host_;
  bool started_ = false;

  std::mutex calls_;
  std::mutex state_;
  PlayState playState_ = PlayState::kLogo;
  std::optional<SourceChoice> source_;
  std::string sourceLabel_;
  CameraSettings settings_;
  std::string lastError_;
  double deliveredFps_ = 0.0;
  CameraHealth camera_;
  CameraWatch watch_;  // the ticking thread's only
  uint64_t sampledFrames_ = 0;
  uint64_t sampledDeliveries_ = 0;
  bool deliveriesKnown_ = false;  // sampledDeliveries_ was read from the camera
  std::chrono::steady_clock::time_point sampledAt_;
};
