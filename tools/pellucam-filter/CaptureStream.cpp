#include "tools/pellucam-filter/CaptureStream.h"

namespace {

// How long one wait for the camera may keep the thread from seeing Stop or Pause.
constexpr uint32_t kCameraWaitMs = 100;
// How often a missing producer is looked for.
constexpr uint64_t kConnectRetryMs = 250;

}  // namespace

CaptureStream::CaptureStream() { wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

CaptureStream::~CaptureStream() {
  Stop();
  if (wake_ != nullptr) CloseHandle(wake_);
}

HRESULT CaptureStream::Start(IMemInputPin* input, IMemAllocator* allocator, const VideoFormat& format) {
  if (thread_.joinable()) return S_OK;
  if (wake_ == nullptr || input == nullptr || allocator == nullptr) return E_UNEXPECTED;
  input_ = ComPtr<IMemInputPin>::Share(input);
  allocator_ = ComPtr<IMemAllocator>::Share(allocator);
  try {
    writer_.SetFormat(format);
    reader_.RequestSize(format.width, format.height);
    stop_ = false;
    running_ = false;
    nextConnectMs_ = 0;
    thread_ = std::thread([this] { Loop(); });
  } catch (...) {
    input_.Reset();
    allocator_.Reset();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CaptureStream::Run(REFERENCE_TIME start, IReferenceClock* clock) {
  {
    std::lock_guard<std::mutex> lock(clockMutex_);
    start_ = start;
    clock_ = ComPtr<IReferenceClock>::Share(clock);
    frames_ = 0;
    discontinuity_ = true;
  }
  refused_ = false;
  running_ = true;
  SetEvent(wake_);
}

void CaptureStream::Pause() {
  running_ = false;
  SetEvent(wake_);
}

void CaptureStream::SetClock(IReferenceClock* clock) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  clock_ = ComPtr<IReferenceClock>::Share(clock);
}

void CaptureStream::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  running_ = false;
  SetEvent(wake_);
  allocator_->Decommit();  // a GetBuffer waiting for a free sample returns at once
  thread_.join();
  input_.Reset();
  allocator_.Reset();
  std::lock_guard<std::mutex> lock(clockMutex_);
  clock_.Reset();
}

void CaptureStream::Loop() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  uint64_t nextPlaceholderMs = 0;
  while (!stop_) {
    const uint64_t now = GetTickCount64();
    if (!reader_.Connected() && now >= nextConnectMs_) {
      nextConnectMs_ = now + kConnectRetryMs;
      reader_.Connect();
    }
    if (!running_ || refused_) {
      // Paused: the camera stays open (this client counts) but nothing goes out.
      WaitForSingleObject(wake_, static_cast<DWORD>(kConnectRetryMs));
      nextPlaceholderMs = 0;
    } else if (reader_.Connected()) {
      ShowCamera();
      nextPlaceholderMs = 0;
    } else {
      ShowPlaceholder(&nextPlaceholderMs);
    }
  }
  reader_.Disconnect();
  if (SUCCEEDED(com)) CoUninitialize();
}

void CaptureStream::ShowCamera() {
  CameraPicture picture;
  switch (reader_.Read(kCameraWaitMs, &picture)) {
    case CameraReader::Next::kPicture:
      Deliver(picture, picture.timePerFrame);
      break;
    case CameraReader::Next::kTimeout:
      break;
    case CameraReader::Next::kLost:
      nextConnectMs_ = 0;  // a producer that replaced it is there at once
      break;
  }
}

// One placeholder picture every frame interval of the connected format, on a schedule that
// does not drift with the time each delivery takes.
void CaptureStream::ShowPlaceholder(uint64_t* nextDueMs) {
  const VideoFormat& format = writer_.format();
  const int64_t interval = format.timePerFrame > 0 ? format.timePerFrame : kDefaultTimePerFrame;
  const uint64_t intervalMs = static_cast<uint64_t>(interval / 10000 > 0 ? interval / 10000 : 1);
  const uint64_t now = GetTickCount64();
  if (*nextDueMs != 0 && now < *nextDueMs) {
    const uint64_t wait = *nextDueMs - now;
    WaitForSingleObject(wake_, static_cast<DWORD>(wait < kConnectRetryMs ? wait : kConnectRetryMs));
    return;
  }
  *nextDueMs =
      (*nextDueMs == 0 || now - *nextDueMs > intervalMs) ? now + intervalMs : *nextDueMs + intervalMs;
  Deliver(placeholder_.At(format.width, format.height), interval);
}

void CaptureStream::Deliver(const CameraPicture& picture, int64_t interval) {
  if (interval <= 0) interval = kDefaultTimePerFrame;
  ComPtr<IMediaSample> sample;
  if (FAILED(allocator_->GetBuffer(sample.Out(), nullptr, nullptr, 0)) || !sample) return;  // stopping
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return;
  const long capacity = sample->GetSize();
  if (capacity <= 0 || !writer_.Write(picture, data, static_cast<size_t>(capacity))) return;
  sample->SetActualDataLength(static_cast<long>(writer_.SampleBytes()));
  REFERENCE_TIME start = 0;
  bool discontinuity = false;
  {
    std::lock_guard<std::mutex> lock(clockMutex_);
    REFERENCE_TIME now = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&now))) {
      start = now - start_;
    } else {
      start = frames_ * interval;
    }
    ++frames_;
    discontinuity = discontinuity_;
    discontinuity_ = false;
  }
  REFERENCE_TIME stop = start + interval;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
  // S_FALSE or a failure: the input pin wants no more samples (it is flushing or broke).
  if (input_->Receive(sample.get()) != S_OK) refused_ = true;
}
