// The camera as the filter reads it: a client of the shared-memory camera (the one
// pellucam-view uses), behind a header that names neither COM's result type nor the library's,
// which clash. The camera's frames are 32-bit B, G, R, X.
// Threads: one thread at a time (the filter's streaming thread); Peek from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PellucamClient;

struct CameraPicture {
  const uint8_t* pixels = nullptr;  // valid until the reader's next call
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one stored row to the next
  bool bottomUp = true;
  int64_t timePerFrame = 0;  // the camera's nominal interval, 100 ns units
  uint64_t frameNumber = 0;  // the producer's; the same again when it repeats its newest frame
};

struct CameraState {
  int32_t width = 0;  // 0 before the camera's first frame
  int32_t height = 0;
  int64_t timePerFrame = 0;
};

class CameraReader {
 public:
  CameraReader();
  ~CameraReader();
  CameraReader(const CameraReader&) = delete;
  CameraReader& operator=(const CameraReader&) = delete;

  // Opens the camera when a producer runs; true when it is open after the call. The client
  // counts among the camera's clients, asking for the size given to RequestSize.
  bool Connect();
  void Disconnect();
  bool Connected() const { return client_ != nullptr; }
  // The size this client asks the camera for, now and whenever it opens again.
  void RequestSize(int32_t width, int32_t height);

  enum class Next { kPicture, kTimeout, kLost };
  // Waits at most `ms` for the camera's next delivery (a new frame, or its newest frame
  // again) and reads the newest frame. kLost: the producer closed the camera or died; the
  // reader is disconnected.
  Next Read(uint32_t ms, CameraPicture* picture);

  // The running camera's newest frame size and rate, without becoming its client; false
  // when no producer runs.
  static bool Peek(CameraState* state);

 private:
  std::unique_ptr<PellucamClient> client_;
  std::vector<uint8_t> frame_;  // grows to the largest frame read, then stays
  uint64_t lastDelivery_ = 0;
  int32_t wantWidth_ = 0;
  int32_t wantHeight_ = 0;
};
