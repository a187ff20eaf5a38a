// A recording fake of the host's effect object: logs each slot call in order (with the images
// of Process and the lock state seen inside), answers scripted flags, a scripted input size for
// NegotiateFormat and a scripted code, and can raise from Process.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compositing/EffectObject.h"
#include "platform/Os.h"

// True when another thread cannot enter `lock` at this moment (it is held by someone).
inline bool HeldByAnotherThread(CriticalSection& lock) {
  bool entered = false;
  std::thread probe([&] {
    entered = lock.TryEnter();
    if (entered) lock.Leave();
  });
  probe.join();
  return !entered;
}

class RecordingEffect : public EffectObject {
 public:
  struct Call {
    std::string what;
    const PixelHeader* input = nullptr;   // Process: the image read
    const PixelHeader* output = nullptr;  // Process: the image written
    ImageDescriptor inputImage{};
    ImageDescriptor outputImage{};
    EffectFormatRequest request{};  // NegotiateFormat: as received
    bool lockHeld = false;          // the watched lock was held during the call
  };

  int32_t flags = 0;
  int32_t code = 0;
  int32_t inputWidth = 160;
  int32_t inputHeight = 120;
  int32_t processResult = 1;
  int32_t redrawBits = 0;  // ORed into the flags word by Process
  bool throwInProcess = false;
  CriticalSection* watchedLock = nullptr;
  std::vector<Call> calls;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.what);
    return names;
  }

  int32_t Detach() override {
    Record("Detach");
    return 0;
  }
  int32_t GetFlags() override {
    Record("GetFlags");
    return flags;
  }
  int32_t NegotiateFormat(EffectFormatRequest* request) override {
    Call& c = Record("NegotiateFormat");
    c.request = *request;
    request->inputWidth = inputWidth;
    request->inputHeight = inputHeight;
    return 0;
  }
  int32_t Restart() override {
    Record("Restart");
    return 0;
  }
  int32_t Process(int32_t, int32_t* flagsWord, EffectFrameSet* set) override {
    Call& c = Record("Process");
    c.input = set->inputImage->pixelHeader;
    c.output = set->outputList[0]->pixelHeader;
    c.inputImage = *set->inputImage;
    c.outputImage = *set->outputList[0];
    if (throwInProcess) throw std::runtime_error("effect failed");
    *flagsWord |= redrawBits;
    return processResult;
  }
  int32_t GetCode() override {
    Record("GetCode");
    return code;
  }

 private:
  Call& Record(const char* what) {
    Call c;
    c.what = what;
    if (watchedLock != nullptr) c.lockHeld = HeldByAnotherThread(*watchedLock);
    calls.push_back(c);
    return calls.back();
  }
};
