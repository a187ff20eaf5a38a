// A VideoSource that records every call in a log that outlives it and answers with scripted
// results; its calls can be held at a gate to keep the worker busy.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "compositing/FrameBuffer.h"
#include "platform/Os.h"
#include "sources/VideoSource.h"

struct FakeSourceLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<bool> destroyed{false};

  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
  }
};

class FakeVideoSource : public VideoSource {
 public:
  explicit FakeVideoSource(std::shared_ptr<FakeSourceLog> log, int32_t kind = kSourceMediaFile)
      : log_(std::move(log)), kind_(kind) {}
  ~FakeVideoSource() override { log_->destroyed = true; }

  // Scripted answers.
  HRESULT openResult = S_OK;
  HRESULT runResult = S_OK;
  HRESULT stopResult = S_OK;
  HRESULT pauseResult = S_OK;
  HRESULT seekResult = S_OK;
  bool seekThrows = false;
  HRESULT setOutputSizeResult = S_OK;
  double frameRate = 25.0;
  int32_t position = 1234;
  int32_t duration = 10000;
  // Reads succeed this many times, then fail (the end of the stream); -1: never fail.
  int32_t readsBeforeEnd = -1;
  // When set, ReadFrame and Stop wait here before answering.
  Event* gate = nullptr;
  // When set, Seek waits here before answering.
  Event* seekGate = nullptr;
  // ReadFrame describes a frame in memory of the source's own, as a media library does, and
  // SetOutputSize frees that memory (as the library's new pixel pool replaces the old).
  bool describesOwnFrame = false;
  // Open releases the frame buffer's pixels, as the file sources do, instead of drawing one.
  bool opensEmpty = false;
  // The size of the frames Open and ReadFrame draw.
  int32_t frameWidth = 8;
  int32_t frameHeight = 6;
  std::vector<uint8_t> ownPixels;
  PixelHeader ownHeader{};
  // Runs inside every ReadFrame (a test advances its clock here to make a read take time).
  std::function<void()> onRead;

  // Answers "same" for a descriptor whose path equals this one (when set).
  std::u16string path;

  int32_t IsSameSource(const int32_t*, const SourceDescriptor* d) override {
    log_->Add("IsSameSource");
    return !path.empty() && d != nullptr && path == d->path ? 1 : 0;
  }
  HRESULT Open(FrameBuffer* frames) override {
    log_->Add("Open");
    if (frames != nullptr && opensEmpty) frames->Reset();
    // A buffer that cannot be had stays empty, as it would for a real source.
    if (frames != nullptr && !opensEmpty) (void)frames->Resize(frameWidth, frameHeight);
    return openResult;
  }
  HRESULT Close() override { return S_OK; }
  HRESULT Stop() override {
    log_->Add("Stop");
    if (gate) gate->Wait(kInfinite);
    return stopResult;
  }
  HRESULT Pause() override {
    log_->Add("Pause");
    return pauseResult;
  }
  HRESULT Run() override {
    log_->Add("Run");
    return runResult;
  }
  HRESULT Seek(int32_t ms) override {
    log_->Add("Seek " + std::to_string(ms));
    if (seekGate) seekGate->Wait(kInfinite);
    if (seekThrows) throw std::runtime_error("seek");
    return seekResult;
  }
  double GetFrameRate() override { return frameRate; }
  HRESULT ShowSetupDialog(const HostWindow*) override { return S_OK; }
  HRESULT GetPosition(int32_t* ms) override {
    *ms = position;
    return S_OK;
  }
  HRESULT GetDuration(int32_t* ms) override {
    *ms = duration;
    return S_OK;
  }
  HRESULT ReadFrame(FrameBuffer* frames) override {
    log_->Add("ReadFrame");
    if (gate) gate->Wait(kInfinite);
    if (onRead) onRead();
    if (readsBeforeEnd == 0) return E_FAIL;
    if (readsBeforeEnd > 0) --readsBeforeEnd;
    if (frames != nullptr && describesOwnFrame) {
      // As the media library does: the descriptor describes a frame in the source's memory.
      ownPixels.assign(8 * 6 * 4, 0x80);
      ownHeader = PixelHeader{kBottomUpTag, 32, ownPixels.data(), 8, 6, 0, 4};
      frames->Reset();
      frames->imageDescriptor->width = 8;
      frames->imageDescriptor->height = 6;
      frames->imageDescriptor->pixelHeader = &ownHeader;
    } else if (frames != nullptr) {
      (void)frames->Resize(frameWidth, frameHeight);  // as in Open
    }
    return S_OK;
  }
  HRESULT SetOutputSize(int32_t* w, int32_t* h) override {
    log_->Add("SetOutputSize " + std::to_string(*w) + "x" + std::to_string(*h));
    if (describesOwnFrame) std::vector<uint8_t>().swap(ownPixels);
    return setOutputSizeResult;
  }
  HRESULT GetOutputSize(int32_t*, int32_t*) override { return S_OK; }
  int32_t GetKind() override { return kind_; }
  HRESULT SetEventCallback(HostEventCallback) override { return S_OK; }

 private:
  std::shared_ptr<FakeSourceLog> log_;
  int32_t kind_;
};
