// The records and the virtual slots shared with the host's effect objects, on the 32-bit target.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "compositing/EffectObject.h"

namespace {

// The vtable slot a virtual member function occupies (Itanium C++ ABI: a pointer to a virtual
// member holds 1 plus the slot's byte offset in the table).
template <typename F>
size_t SlotOf(F member) {
  uintptr_t raw = 0;
  std::memcpy(&raw, &member, sizeof(raw));
  return (raw - 1) / sizeof(void*);
}

TEST(EffectRecordsLayout, FrameSetIsFourWordsAndFormatRequestForty) {
  EXPECT_EQ(sizeof(EffectFrameSet), 16u);
  EXPECT_EQ(offsetof(EffectFrameSet, inputImage), 0u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved1), 4u);
  EXPECT_EQ(offsetof(EffectFrameSet, outputList), 8u);
  EXPECT_EQ(offsetof(EffectFrameSet, reserved2), 12u);
  EXPECT_EQ(sizeof(EffectFormatRequest), 40u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputWidth), 4u);
  EXPECT_EQ(offsetof(EffectFormatRequest, outputHeight), 8u);
  EXPECT_EQ(offsetof(EffectFormatRequest, aspect), 16u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputWidth), 24u);
  EXPECT_EQ(offsetof(EffectFormatRequest, inputHeight), 28u);
}

TEST(EffectRecordsLayout, EffectOperationsSitInTheirSlots) {
  EXPECT_EQ(SlotOf(&EffectObject::Detach), 2u);
  EXPECT_EQ(SlotOf(&EffectObject::GetFlags), 5u);
  EXPECT_EQ(SlotOf(&EffectObject::NegotiateFormat), 6u);
  EXPECT_EQ(SlotOf(&EffectObject::Restart), 7u);
  EXPECT_EQ(SlotOf(&EffectObject::Process), 8u);
  EXPECT_EQ(SlotOf(&EffectObject::GetCode), 10u);
}

}  // namespace
