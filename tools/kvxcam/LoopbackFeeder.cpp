/*
 * Copies the virtual camera's frames to a loopback device on a thread of its own. Start opens the
 * sink and sizes both buffers before the thread begins. Loop then waits for a frame, reads it into
 * frame_, has Normalise turn it into upright_, and writes that to the sink. Stop sets a flag that
 * Loop checks on each round, then joins the thread.
 */
#include "tools/kvxcam/LoopbackFeeder.h"

#include <libyuv.h>

#include <chrono>

#include "components/pellucam/PellucamClient.h"
#include "tools/pellucam-view/FrameSink.h"

LoopbackFeeder::LoopbackFeeder(std::string device, std::string format, int32_t width, int32_t height,
                               std::function<void(const std::string&)> onStop)
    : device_(std::move(device)),
      format_(std::move(format)),
      width_(width),
      height_(height),
      onStop_(std::move(onStop)) {}

LoopbackFeeder::~LoopbackFeeder() { Stop(); }

bool LoopbackFeeder::Start(int32_t fps, std::string* error) {
  std::string why;
  sink_ = MakeV4l2Sink(device_, format_, width_, height_, fps, &why);
  if (!sink_) {
    *error = "the loopback device cannot be fed: " + why;
    return false;
  }
  upright_.resize(static_cast<size_t>(width_) * height_ * 4);
  frame_.resize(PellucamClient::MaxFrameBytes());
  thread_ = std::thread([this, fps] { Loop(fps); });
  return true;
}

// May be called twice, or without a successful Start, because the thread is then not joinable; the
// destructor relies on this. stop_ is not cleared afterwards.
void LoopbackFeeder::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

bool LoopbackFeeder::Normalise(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                               bool bottomUp) {
  // Read the stored rows from the last one backwards when the picture is stored bottom-up.
  const uint8_t* src = bottomUp ? pixels + static_cast<size_t>(height - 1) * stride : pixels;
  // With 480 rows of 2560 bytes stored bottom-up, src starts at byte 1,226,240 (479 * 2560) and
  // the negative stride steps back to byte 0.
  const int32_t srcStride = bottomUp ? -stride : stride;
  if (width == width_ && height == height_) {
    return libyuv::ARGBCopy(src, srcStride, upright_.data(), width_ * 4, width_, height_) == 0;
  }
  // Another client asked for a wider picture, so the camera carries that size.
  return libyuv::ARGBScale(src, srcStride, width, height, upright_.data(), width_ * 4, width_, height_,
                           libyuv::kFilterBilinear) == 0;
}

void LoopbackFeeder::Loop(int32_t fps) {
  const uint32_t intervalMs = static_cast<uint32_t>(1000 / std::max(1, fps));
  std::unique_ptr<PellucamClient> camera;
  uint64_t last = 0;
  bool haveFrame = false;
  while (!stop_.load()) {
    if (!camera || camera->CameraClosed()) {
      // The camera comes back when the library opens it again; until then nothing is written.
      camera = PellucamClient::Open();
      if (!camera || camera->RequestSize(width_, height_) < 0) {
        camera.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      last = 0;
    }
    // The wait also paces the output: at 30 fps its limit is 33 ms, and a non-negative result
    // other than S_OK goes on to write the previous picture again.
    const HRESULT waited = camera->WaitFrame(last, intervalMs);
    if (waited < 0) {
      camera.reset();
      continue;
    }
    if (waited == S_OK) {
      PellucamFrameInfo info{};
      if (camera->ReadFrame(frame_.data(), frame_.size(), &info) == S_OK) {
        last = info.frameNumber;
        // Normalise stands first so that it runs for each frame read; once a picture has been
        // made, a later failure does not reset haveFrame.
        haveFrame =
            Normalise(frame_.data(), info.width, info.height, info.stride, info.bottomUp) || haveFrame;
      }
    }
    if (!haveFrame) continue;
    if (!sink_->Write(upright_.data(), width_ * 4, width_, height_)) {
      if (onStop_) onStop_("the loopback device " + device_ + " stopped taking frames");
      return;
    }
    written_.fetch_add(1);
  }
}
