// The public records as a C host and a C++ host see them: the same sizes and offsets, the
// documented 32-bit ones on a 32-bit target, and the effect slots of the C table where the
// C++ class puts its virtual functions. Built in the 64-bit and the 32-bit (-m32) builds.
#include <gtest/gtest.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/layout/PublicRecordsC.h"

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: a pointer to a virtual
// member holds 1 plus the slot's byte offset in the table).
template <typename F>
size_t SlotOf(F member) {
  uintptr_t raw = 0;
  std::memcpy(&raw, &member, sizeof(raw));
  return (raw - 1) / sizeof(void*);
}

size_t Slot(size_t tableOffset) { return tableOffset / sizeof(void*); }

std::map<std::string, size_t> CView() {
  size_t count = 0;
  const PublicRecordEntry* entries = PublicRecordsC(&count);
  std::map<std::string, size_t> view;
  for (size_t i = 0; i < count; ++i) view[entries[i].name] = entries[i].value;
  return view;
}

}  // namespace

TEST(PublicRecordsLayout, CAndCxxAgreeAndThe32BitSizesAreTheDocumentedOnes) {
  const bool is32 = sizeof(void*) == 4;
  struct Case {
    const char* name;
    size_t cxx;
    size_t documented32;
  };
  const Case cases[] = {
      {"sizeof PixelHeader", sizeof(PixelHeader), 28},
      {"PixelHeader.pixels", offsetof(PixelHeader, pixels), 8},
      {"PixelHeader.bytesPerPixel", offsetof(PixelHeader, bytesPerPixel), 24},
      {"sizeof ImageDescriptor", sizeof(ImageDescriptor), 44},
      {"ImageDescriptor.pixelHeader", offsetof(ImageDescriptor, pixelHeader), 40},
      {"sizeof SourceDescriptor", sizeof(SourceDescriptor), 1048},
      {"SourceDescriptor.path", offsetof(SourceDescriptor, path), 520},
      {"SourceDescriptor.deviceTail", offsetof(SourceDescriptor, deviceTail), 1040},
      {"sizeof KvxDeviceArea", sizeof(KvxDeviceArea), 520},
      {"KvxDeviceArea.deviceName", offsetof(KvxDeviceArea, deviceName), 256},
      {"sizeof KvxDeviceSelector", sizeof(KvxDeviceSelector), 8},
      {"sizeof ZoomRect", sizeof(ZoomRect), 16},
      {"sizeof EffectFrameSet", sizeof(EffectFrameSet), 16},
      {"EffectFrameSet.outputList", offsetof(EffectFrameSet, outputList), 8},
      {"sizeof EffectFormatRequest", sizeof(EffectFormatRequest), 40},
      {"EffectFormatRequest.aspect", offsetof(EffectFormatRequest, aspect), 16},
      {"EffectFormatRequest.inputHeight", offsetof(EffectFormatRequest, inputHeight), 28},
      {"sizeof EffectObject", sizeof(EffectObject), 4},
      {"EffectObjectVtbl.Detach", offsetof(EffectObjectVtbl, Detach), 2 * 4},
      {"EffectObjectVtbl.GetFlags", offsetof(EffectObjectVtbl, GetFlags), 5 * 4},
      {"EffectObjectVtbl.NegotiateFormat", offsetof(EffectObjectVtbl, NegotiateFormat), 6 * 4},
      {"EffectObjectVtbl.Restart", offsetof(EffectObjectVtbl, Restart), 7 * 4},
      {"EffectObjectVtbl.Process", offsetof(EffectObjectVtbl, Process), 8 * 4},
      {"EffectObjectVtbl.GetCode", offsetof(EffectObjectVtbl, GetCode), 10 * 4},
  };
  const std::map<std::string, size_t> c = CView();
  EXPECT_EQ(c.size(), std::size(cases));
  for (const Case& k : cases) {
    ASSERT_EQ(c.count(k.name), 1u) << k.name;
    EXPECT_EQ(c.at(k.name), k.cxx) << k.name << ": C and C++ lay it out differently";
    if (is32) {
      EXPECT_EQ(k.cxx, k.documented32) << k.name;
    }
  }
}

TEST(PublicRecordsLayout, TheCTableSlotsAreTheClassesVirtualFunctions) {
  EXPECT_EQ(SlotOf(&EffectObject::ReservedSlot0), Slot(offsetof(EffectObjectVtbl, ReservedSlot0)));
  EXPECT_EQ(SlotOf(&EffectObject::Detach), Slot(offsetof(EffectObjectVtbl, Detach)));
  EXPECT_EQ(SlotOf(&EffectObject::ReservedSlot4), Slot(offsetof(EffectObjectVtbl, ReservedSlot4)));
  EXPECT_EQ(SlotOf(&EffectObject::GetFlags), Slot(offsetof(EffectObjectVtbl, GetFlags)));
  EXPECT_EQ(SlotOf(&EffectObject::NegotiateFormat), Slot(offsetof(EffectObjectVtbl, NegotiateFormat)));
  EXPECT_EQ(SlotOf(&EffectObject::Restart), Slot(offsetof(EffectObjectVtbl, Restart)));
  EXPECT_EQ(SlotOf(&EffectObject::Process), Slot(offsetof(EffectObjectVtbl, Process)));
  EXPECT_EQ(SlotOf(&EffectObject::ReservedSlot9), Slot(offsetof(EffectObjectVtbl, ReservedSlot9)));
  EXPECT_EQ(SlotOf(&EffectObject::GetCode), Slot(offsetof(EffectObjectVtbl, GetCode)));
  EXPECT_EQ(sizeof(EffectObjectVtbl), 11 * sizeof(void*));
}
