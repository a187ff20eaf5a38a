/*
 * Encodes camera frames as JPEG on one thread and hands the newest to waiting viewers. OnFrame
 * marks a frame as pending and wakes Loop, which holds back to the allowed rate, calls
 * EncodeNewest and then signals published_ to release WaitFrame. Viewer objects only count
 * themselves, and a count of zero keeps Loop asleep. The flags, the count and latest_ are shared
 * under mutex_, which is not held during the snapshot and the encode.
 */
#include "tools/kvxcam/PreviewPump.h"

#include <libyuv.h>

#include <algorithm>

PreviewPump::Viewer::Viewer(PreviewPump& pump) : pump_(pump) {
  {
    std::lock_guard<std::mutex> lock(pump_.mutex_);
    ++pump_.viewers_;
  }
  pump_.wake_.notify_all();
}

PreviewPump::Viewer::~Viewer() {
  std::lock_guard<std::mutex> lock(pump_.mutex_);
  --pump_.viewers_;
}

PreviewPump::PreviewPump(HostEffect& effect) : effect_(effect) {
  effect_.SetFrameObserver([this] { OnFrame(); });
}

PreviewPump::~PreviewPump() {
  Stop();
  effect_.SetFrameObserver(nullptr);
}

void PreviewPump::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { Loop(); });
}

void PreviewPump::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  published_.notify_all();
  // Joined without the lock, since Loop must take the mutex again to see stop_ and leave.
  if (thread_.joinable()) thread_.join();
}

void PreviewPump::OnFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set even with no viewers, so the next one to arrive gets a picture encoded without waiting
    // for another frame.
    framePending_ = true;
    if (viewers_ == 0) return;
  }
  wake_.notify_one();
}

std::optional<PreviewPump::Frame> PreviewPump::WaitFrame(uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // On a timeout the caller gets latest_ unchanged, so its number tells whether it is new: it must
  // exceed `after`.
  published_.wait_for(lock, timeout, [&] { return stop_ || latest_.number > after; });
  if (stop_) return std::nullopt;
  return latest_;
}

void PreviewPump::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait(lock, [this] { return stop_ || (viewers_ > 0 && framePending_); });
    if (stop_) break;
    // At most the source's rate (and kMaxRate): frames that come meanwhile only leave
    // framePending_ set, and the newest is taken when the time comes. The library is asked
    // without the lock, which the worker's OnFrame takes.
    lock.unlock();
    const double rate = std::clamp(KVX_GetSrcFps(), 1.0, kMaxRate);
    lock.lock();
    // A 25 fps source gives 40,000 microseconds between encodes; a 60 fps one is clamped to 30,
    // giving 33,333.
    const auto due = lastEncode_ + std::chrono::microseconds(static_cast<int64_t>(1e6 / rate));
    if (wake_.wait_until(lock, due, [this] { return stop_; })) break;
    // Cleared before the snapshot, so a frame that arrives during the encode sets it again and
    // gets a round of its own.
    framePending_ = false;
    lock.unlock();
    lastEncode_ = std::chrono::steady_clock::now();
    const bool made = EncodeNewest();
    lock.lock();
    if (made) published_.notify_all();
  }
}

bool PreviewPump::EncodeNewest() {
  int32_t width = 0;
  int32_t height = 0;
  effect_.LastFrameSize(&width, &height);
  if (width <= 0 || height <= 0) {
    width = 320;  // no frame was made yet: the camera's first size
    height = 240;
  }
  snapshot_.Resize(width, height);
  if (!snapshot_.TakeSnapshot()) return false;
  const uint8_t* picture = snapshot_.pixels();
  int32_t stride = snapshot_.stride();
  if (width > kMaxWidth) {
    // 1280x720 becomes 640x360. The minimum of 1 keeps a very flat picture from rounding down to
    // no rows.
    const int32_t shrunkHeight = std::max(1, height * kMaxWidth / width);
    shrunk_.resize(static_cast<size_t>(kMaxWidth) * shrunkHeight * 4);
    if (libyuv::ARGBScale(picture, stride, width, height, shrunk_.data(), kMaxWidth * 4, kMaxWidth,
                          shrunkHeight, libyuv::kFilterBilinear) != 0) {
      return false;
    }
    picture = shrunk_.data();
    stride = kMaxWidth * 4;
    width = kMaxWidth;
    height = shrunkHeight;
  }
  // Each JPEG gets a new string, so a viewer still sending the previous one keeps it alive through
  // its own shared_ptr.
  auto jpeg = std::make_shared<std::string>();
  if (!encoder_.Encode(picture, stride, width, height, kQuality, jpeg.get())) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  latest_.number += 1;
  latest_.jpeg = std::move(jpeg);
  return true;
}
