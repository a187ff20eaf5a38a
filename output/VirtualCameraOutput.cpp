// Provisional body until the shared-memory camera lands: the driver calls without the
// cross-process bracket.
#include "output/VirtualCameraOutput.h"

#include <cstring>
#include <cstdlib>
#include <vector>

#include "compositing/FrameBuffer.h"
#include "platform/Pellucam.h"

class NamedEvent {};

VirtualCameraOutput::VirtualCameraOutput() : frameFormat_{} {}
VirtualCameraOutput::~VirtualCameraOutput() { Close(); }

int32_t VirtualCameraOutput::Open() { return PellucamOpen() < 0 ? 0 : 1; }

void VirtualCameraOutput::Close() {
  serviceEvent_.reset();
  PellucamClose();
}

void VirtualCameraOutput::QueryOutputSize(int32_t* width, int32_t* height) {
  int32_t w = 320, h = 240;
  uint32_t count = 0;
  PellucamGetActualOutputVideoFormatList(nullptr, &count);
  if (count > 0 && count < 4096) {
    std::vector<VideoFormatRecord> list(count);
    uint32_t got = count;
    PellucamGetActualOutputVideoFormatList(list.data(), &got);
    for (uint32_t i = 0; i < got && i < count; ++i) {
      int32_t fw = std::abs(list[i].bmiHeader.biWidth);
      if (fw > w) {
        w = fw;
        h = std::abs(list[i].bmiHeader.biHeight);
      }
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

HRESULT VirtualCameraOutput::PushFrame(FrameBuffer* frames) {
  if (frames == nullptr || frames->pixelHeader.pixels == nullptr) return E_FAIL;
  const uint32_t bytes = static_cast<uint32_t>(frames->pixelHeader.stride) * static_cast<uint32_t>(frames->pixelHeader.height);
  if (bytes == 0) return E_FAIL;
  std::memset(&frameFormat_, 0, sizeof(frameFormat_));
  frameFormat_.bmiHeader.biSize = 40;
  frameFormat_.bmiHeader.biPlanes = 1;
  frameFormat_.bmiHeader.biBitCount = 32;
  frameFormat_.bmiHeader.biWidth = frames->pixelHeader.width;
  frameFormat_.bmiHeader.biHeight = frames->pixelHeader.height;
  frameFormat_.bmiHeader.biSizeImage = static_cast<uint32_t>(frames->pixelHeader.width) * frames->pixelHeader.height * 4u;
  return PellucamSetImageData(&frameFormat_, frames->pixelHeader.pixels, bytes);
}
