// A scriptable media library: install it for a scope, script its answers in the public
// fields, read back what was asked of it. One instance at a time (its entry points reach it
// through a global). Thread: the test's; calls are recorded under a lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ComponentTable.h"
#include "platform/uTessary.h"

class FakeTessary {
 public:
  FakeTessary();
  ~FakeTessary();
  FakeTessary(const FakeTessary&) = delete;
  FakeTessary& operator=(const FakeTessary&) = delete;

  // Scripted answers.
  MediaObject createHandle = 0x51;
  HRESULT createResult = S_OK;
  bool createThrows = false;
  HRESULT durationResult = S_OK;
  int32_t durationMs = 10000;
  HRESULT infoResult = S_OK;
  int32_t infoSeekBlocked = 0;
  HRESULT isVideoResult = S_OK;
  int32_t isVideoFlag = 1;
  HRESULT isImageResult = S_OK;
  int32_t isImageFlag = 0;
  HRESULT stateResult = S_OK;
  HRESULT seekResult = S_OK;
  HRESULT rateResult = S_OK;
  double rate = 29.97;
  HRESULT frameSizeResult = S_OK;
  int32_t frameWidth = 320;
  int32_t frameHeight = 240;
  HRESULT initStreamResult = S_OK;
  HRESULT frameDataResult = S_OK;
  HRESULT fileInfoResult = S_OK;
  // What MIGetVideoFrameData leaves in the descriptor.
  int32_t frameDisplayWidth = 0;
  int32_t frameDisplayHeight = 0;

  // Recorded calls.
  struct Created {
    std::u16string path;
    uint32_t packedSize;
    int32_t outputFormat;
  };
  struct StreamInit {
    int32_t width;
    int32_t height;
    int32_t outputFormat;
  };
  std::vector<Created> created;
  std::vector<uint32_t> framePositions;
  std::vector<int32_t> states;
  std::vector<int32_t> seeks;
  std::vector<StreamInit> streamInits;
  std::vector<MediaObject> released;
  int32_t infoSizeSeen = 0;
  int rateCalls = 0;

  std::mutex lock;
  PixelHeader header{};  // the "library's memory" the descriptor is pointed at

 private:
  ScopedComponent<TessaryApi> installed_;
};
