// A fake of every outside component that stands in front of the component installed before it
// (a real adapter or another fake) and forwards each call to it, until the test arms a fault
// on one entry: from then on that entry answers as a failing library would, with an error, or
// where the real library can, with a short read, a zero size or a frame of another size. It
// also counts what the components hand out and take back (media objects, picture objects,
// image descriptors, opened devices, the camera), so a test can see that nothing was lost.
// Threads: any; the counts and the armed fault are atomics. One instance at a time, installed
// for its lifetime over the tables in place when it was made.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum class FaultMode {
  kError,      // the call fails with the library's error answer (E_FAIL, null, -1, 0)
  kShortRead,  // a frame read answers success with fewer bytes than its size needs
  kZeroSize,   // a size, duration, rate, format or frame of zero
  kWrongSize,  // a frame (or a listed size) of another size than the one asked for
};

const char* FaultModeName(FaultMode mode);

// One entry point of a component, by the system's name for it.
struct FaultEntry {
  const char* name;  // "NimbrelReadData", "MIGetVideoFrameData", ...
  std::vector<FaultMode> modes;
};

class FaultingComponents {
 public:
  FaultingComponents();
  ~FaultingComponents();
  FaultingComponents(const FaultingComponents&) = delete;
  FaultingComponents& operator=(const FaultingComponents&) = delete;

  // Every entry the fake can fail, with the modes the real library could show.
  static const std::vector<FaultEntry>& Entries();

  // Every later call of `entry` fails in `mode` until Disarm.
  void Arm(const std::string& entry, FaultMode mode);
  void Disarm();
  // Calls the armed fault answered.
  int Hits() const { return hits_.load(); }

  // Stands in for the camera's clients: while set (not 0 x 0) the driver's format list holds
  // one client asking for this size, so the engine's size negotiation runs.
  void SetClientSize(int32_t width, int32_t height) {
    clientWidth_ = width;
    clientHeight_ = height;
  }

  // What the components handed out and have not taken back.
  int LiveMediaObjects() const { return mediaObjects_.load(); }
  int LivePictureObjects() const { return pictureObjects_.load(); }
  int LiveDescriptors() const { return descriptors_.load(); }
  int LiveMediaInitializations() const { return mediaInits_.load(); }
  // Frames offered to the camera driver, and those it took (SetImageData answered success).
  int FramesOffered() const { return framesOffered_.load(); }
  int FramesDelivered() const { return framesDelivered_.load(); }

  static FaultingComponents* current;

  // Used by the entry points (FaultingComponents.cpp).
  bool Due(const char* entry, FaultMode* mode);
  void Hit() { ++hits_; }
  std::atomic<int> mediaObjects_{0};
  std::atomic<int> pictureObjects_{0};
  std::atomic<int> descriptors_{0};
  std::atomic<int> mediaInits_{0};
  std::atomic<int32_t> clientWidth_{0};
  std::atomic<int32_t> clientHeight_{0};
  std::atomic<int> framesOffered_{0};
  std::atomic<int> framesDelivered_{0};

 private:
  std::atomic<int> armedEntry_{-1};  // index into Entries(), -1 none
  std::atomic<FaultMode> armedMode_{FaultMode::kError};
  std::atomic<int> hits_{0};
};
