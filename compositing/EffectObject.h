// The host's effect object, called by virtual slot, and the records it exchanges. The system
// holds effects by pointer and never creates, copies or deletes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageRecords.h"

// The images one Process call reads and writes; built afresh and zeroed for each call.
struct EffectFrameSet {
  ImageDescriptor* inputImage;
  int32_t reserved1;
  ImageDescriptor** outputList;  // a one-entry list: the image to write
  int32_t reserved2;
};
static_assert(offsetof(EffectFrameSet, outputList) == (sizeof(void*) == 4 ? 8 : 16));
static_assert(sizeof(EffectFrameSet) == (sizeof(void*) == 4 ? 16 : 32));

// Filled by the compositor, completed by the effect's NegotiateFormat.
struct EffectFormatRequest {
  int32_t size;  // 40
  int32_t outputWidth;
  int32_t outputHeight;
  uint8_t unused12[4];
  double aspect;  // display aspect of the source picture
  int32_t inputWidth;   // filled by the effect
  int32_t inputHeight;  // filled by the effect
  uint8_t unused32[8];
};
static_assert(offsetof(EffectFormatRequest, aspect) == 16);
static_assert(offsetof(EffectFormatRequest, inputWidth) == 24);
static_assert(offsetof(EffectFormatRequest, inputHeight) == 28);
static_assert(sizeof(EffectFormatRequest) == 40);

// GetFlags bits.
inline constexpr int32_t kEffectChoosesInputSize = 1;
inline constexpr int32_t kEffectZoomFirst = 2;
// redrawFlags bits that Process may set.
inline constexpr int32_t kRedrawAgain = 1;
inline constexpr int32_t kRestartPreview = 2;

class EffectObject {
 public:
  virtual void ReservedSlot0() {}
  virtual void ReservedSlot1() {}
  virtual int32_t Detach() { return 0; }
  virtual void ReservedSlot3() {}
  virtual void ReservedSlot4() {}
  virtual int32_t GetFlags() { return 0; }
  virtual int32_t NegotiateFormat(EffectFormatRequest* /*request*/) { return 0; }
  virtual int32_t Restart() { return 0; }
  // Reads set->inputImage, writes set->outputList[0]; non-zero for success.
  virtual int32_t Process(int32_t /*reserved*/, int32_t* /*flags*/, EffectFrameSet* /*set*/) { return 0; }
  virtual void ReservedSlot9() {}
  virtual int32_t GetCode() { return 0; }

 protected:
  ~EffectObject() = default;
};
