// Keeps one face box steady across frames: detections are smoothed into the box, a face that
// jumps elsewhere is taken at once, the box is moved with the face between detections, and the
// last box is held for a few detection rounds in which the detector finds nothing (a turned head,
// a blurred frame) before the face counts as lost.
// Threads: used by one thread at a time (the renderer holds its lock).
#pragma once

#include <cstdint>

struct FaceBox {
  float x = 0, y = 0, width = 0, height = 0;  // pixels of the full frame, rows from the top
};

class FaceTracker {
 public:
  static constexpr int32_t kHoldFrames = 8;  // detection misses a box survives
  static constexpr float kSmoothing = 0.4f;  // share of a new detection taken per frame

  // One detection round: `found` with the box the detector reported, or a miss. A nearby
  // detection moves the box by `share` of the way to it.
  void Update(bool found, const FaceBox& detection, float share = kSmoothing);
  // The held box followed to where the face moved between detections (no detection round).
  void Move(const FaceBox& moved);
  void Reset();

  bool HasFace() const { return hasFace_; }
  const FaceBox& Box() const { return box_; }
  int32_t Misses() const { return misses_; }

 private:
  bool hasFace_ = false;
  FaceBox box_;
  int32_t misses_ = 0;
};
