// The camera with the real driver for the shared-memory camera's tests, and frames whose
// every pixel says which frame they are.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "components/pellucam/PellucamClient.h"
#include "compositing/FrameBuffer.h"
#include "platform/ComponentTable.h"
#include "platform/Futex.h"
#include "platform/Pellucam.h"
#include "tests/support/OwnNamespace.h"
#ifndef _WIN32
#include "tests/support/ProcessHelpers.h"
#endif

// The camera with the real driver, in a namespace of this test's own; the test process is
// the producer, its clients run beside it (ReaderBeside).
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnNamespace();
    InstallRealPellucam();
    ASSERT_GE(PellucamOpen(), 0);
  }
  void TearDown() override {
    PellucamClose();
    Component<PellucamApi>::Install(nullptr);
  }

  static std::vector<VideoFormatRecord> Formats() {
    uint32_t count = 0;
    // The list is what the count says; a failed query leaves it as it was.
    (void)PellucamGetActualOutputVideoFormatList(nullptr, &count);
    std::vector<VideoFormatRecord> list(count);
    if (count > 0) (void)PellucamGetActualOutputVideoFormatList(list.data(), &count);
    list.resize(count);
    return list;
  }
  static int32_t Clients() {
    int32_t n = -1;
    return PellucamUsingCheck(&n) < 0 ? -1 : n;
  }
};

// Every pixel of frame n carries n, so a frame mixed from two is seen at once.
inline void FillPixels(uint8_t* pixels, uint32_t bytes, uint32_t n) {
  auto* words = reinterpret_cast<uint32_t*>(pixels);
  for (size_t i = 0; i < bytes / 4; ++i) words[i] = n * 2654435761u + static_cast<uint32_t>(i % 7);
}

inline void FillFrame(FrameBuffer& frame, uint32_t n) {
  FillPixels(frame.pixelHeader.pixels, frame.capacity, n);
}

inline bool FrameCarries(const uint8_t* pixels, uint32_t bytes, uint32_t n) {
  const auto* words = reinterpret_cast<const uint32_t*>(pixels);
  for (size_t i = 0; i < bytes / 4; ++i) {
    if (words[i] != n * 2654435761u + static_cast<uint32_t>(i % 7)) return false;
  }
  return true;
}

// The format of a bottom-up 32-bit frame of width x height.
inline VideoFormatRecord FrameFormat(int32_t width, int32_t height, int64_t timePerFrame = 0) {
  VideoFormatRecord format{};
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;
  format.bmiHeader.biBitCount = 32;
  format.AvgTimePerFrame = timePerFrame;
  return format;
}

// A reader beside the producer running `body`, which calls `ready` once it reads: in a child
// process where processes fork; on Windows, which cannot fork, on a thread of its own that maps
// the camera through a view of its own. A reader still running when the object goes is
// stopped (on Windows by closing the camera, which ends its waits).
class ReaderBeside {
 public:
  using Body = std::function<int(const std::function<void()>& ready)>;
#ifdef _WIN32
  explicit ReaderBeside(Body body)
      : thread_([this, body] {
          result_ = body([this] { ready_.store(true); });
          ended_.store(true);
        }) {}
  ~ReaderBeside() {
    if (!thread_.joinable()) return;
    if (!ended_.load()) PellucamClose();
    thread_.join();
  }
  bool WaitReady(int ms) {
    const uint64_t end = MonotonicMs() + static_cast<uint64_t>(ms);
    while (!ready_.load() && !ended_.load() && MonotonicMs() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready_.load();
  }
  bool Ended() { return ended_.load(); }
  // The reader's result, once it has ended.
  int Result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> ready_{false};
  std::atomic<bool> ended_{false};
  int result_ = -1;
  std::thread thread_;
#else
  explicit ReaderBeside(const Body& body)
      : pid_(ForkChild([this, &body] { return body([this] { ready_.Send('r'); }); })) {}
  ~ReaderBeside() {
    if (!reaped_) KillChild(pid_);
  }
  bool WaitReady(int ms) { return ready_.Receive(ms) == 'r'; }
  bool Ended() {
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  // The child's exit code (-1 when it did not exit normally), once it has ended.
  int Result() {
    if (!reaped_) {
      reaped_ = true;
      return WaitChild(pid_);
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  Pipe ready_;
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
#endif
};

// A client beside the producer reads 200 frames as fast as they come while `push(k)` publishes
// frame k (filled with FillFrame's pattern for k), up to 5000 of them: it must never see a
// frame mixed from two, nor one older than the last. The reader's result: 0 when all was
// well; -2 when a push failed.
inline int RaceAReader(const std::function<HRESULT(uint32_t k)>& push) {
  ReaderBeside reader([](const std::function<void()>& ready) {
    auto client = PellucamClient::Open();
    if (!client) return 1;
    std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
    ready();
    uint64_t last = 0;
    int reads = 0;
    while (reads < 200) {
      const HRESULT w = client->WaitFrame(last, 5000);
      if (w != S_OK) return w == S_FALSE ? 2 : (reads > 0 ? 0 : 3);
      PellucamFrameInfo info{};
      const HRESULT r = client->ReadFrame(buffer.data(), buffer.size(), &info);
      // A producer that rewrites the slot faster than it can be copied makes the read give up
      // after its retries (it then returns no frame, never a torn one); the next read goes on.
      if (r != S_OK) continue;
      if (info.frameNumber <= last) return 5;  // never backwards
      if (!FrameCarries(buffer.data(), info.byteCount, static_cast<uint32_t>(info.frameNumber))) return 6;
      last = info.frameNumber;
      ++reads;
    }
    return 0;
  });
  if (!reader.WaitReady(5000)) return -1;
  for (uint32_t k = 1; k <= 5000; ++k) {
    if (push(k) != S_OK) return -2;
    if (k % 50 == 0 && reader.Ended()) break;
  }
  return reader.Result();
}

// The deliveries `client` gets within `ms`, each read and handed to `check` with its pixels;
// -1 once a read fails.
inline int CountDeliveries(PellucamClient& client, uint32_t ms,
                           const std::function<void(const PellucamFrameInfo&, const uint8_t*)>& check) {
  std::vector<uint8_t> buffer(PellucamClient::MaxFrameBytes());
  uint64_t last = 0;
  int deliveries = 0;
  const uint64_t end = MonotonicMs() + ms;
  while (MonotonicMs() < end) {
    if (client.WaitDelivery(last, 200) != S_OK) continue;
    PellucamFrameInfo info{};
    if (client.ReadFrame(buffer.data(), buffer.size(), &info) != S_OK) return -1;
    EXPECT_GT(info.delivery, last);
    check(info, buffer.data());
    last = info.delivery;
    ++deliveries;
  }
  return deliveries;
}
