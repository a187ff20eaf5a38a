/* The public records as a C99 compiler lays them out (the header's own static checks hold
 * already when this compiles), for the layout tests to compare with C++ and the documents. */
#include "tests/layout/PublicRecordsC.h"

#include <uKvxCoreLib/uKvxCoreLib.h>

/* Makes one initializer of the table; the cast brings each size or offset to the type of the
   `value` field. */
#define KVX_ENTRY(name, value) \
  { name, (size_t)(value) }

/* PublicRecordsLayoutTest.cpp looks these entries up by name and compares their number with its
   own list, so an entry added, removed or renamed here needs the same change there. Names must
   differ, because the test puts them in a map, where a repeated name would replace the earlier
   entry and make the count too small. The EffectObjectVtbl offsets are byte offsets in the table:
   with four-byte pointers `Detach` at 8 is slot 2. */
static const PublicRecordEntry kEntries[] = {
    KVX_ENTRY("sizeof PixelHeader", sizeof(PixelHeader)),
    KVX_ENTRY("PixelHeader.pixels", offsetof(PixelHeader, pixels)),
    KVX_ENTRY("PixelHeader.bytesPerPixel", offsetof(PixelHeader, bytesPerPixel)),
    KVX_ENTRY("sizeof ImageDescriptor", sizeof(ImageDescriptor)),
    KVX_ENTRY("ImageDescriptor.pixelHeader", offsetof(ImageDescriptor, pixelHeader)),
    KVX_ENTRY("sizeof SourceDescriptor", sizeof(SourceDescriptor)),
    KVX_ENTRY("SourceDescriptor.path", offsetof(SourceDescriptor, path)),
    KVX_ENTRY("SourceDescriptor.deviceTail", offsetof(SourceDescriptor, deviceTail)),
    KVX_ENTRY("sizeof KvxDeviceArea", sizeof(KvxDeviceArea)),
    KVX_ENTRY("KvxDeviceArea.deviceName", offsetof(KvxDeviceArea, deviceName)),
    KVX_ENTRY("sizeof KvxDeviceSelector", sizeof(KvxDeviceSelector)),
    KVX_ENTRY("sizeof ZoomRect", sizeof(ZoomRect)),
    KVX_ENTRY("sizeof EffectFrameSet", sizeof(EffectFrameSet)),
    KVX_ENTRY("EffectFrameSet.outputList", offsetof(EffectFrameSet, outputList)),
    KVX_ENTRY("sizeof EffectFormatRequest", sizeof(EffectFormatRequest)),
    KVX_ENTRY("EffectFormatRequest.aspect", offsetof(EffectFormatRequest, aspect)),
    KVX_ENTRY("EffectFormatRequest.inputHeight", offsetof(EffectFormatRequest, inputHeight)),
    KVX_ENTRY("sizeof EffectObject", sizeof(EffectObject)),
    KVX_ENTRY("EffectObjectVtbl.Detach", offsetof(EffectObjectVtbl, Detach)),
    KVX_ENTRY("EffectObjectVtbl.GetFlags", offsetof(EffectObjectVtbl, GetFlags)),
    KVX_ENTRY("EffectObjectVtbl.NegotiateFormat", offsetof(EffectObjectVtbl, NegotiateFormat)),
    KVX_ENTRY("EffectObjectVtbl.Restart", offsetof(EffectObjectVtbl, Restart)),
    KVX_ENTRY("EffectObjectVtbl.Process", offsetof(EffectObjectVtbl, Process)),
    KVX_ENTRY("EffectObjectVtbl.GetCode", offsetof(EffectObjectVtbl, GetCode)),
};

/* Sets `*count` from the table itself, so it follows when entries are added; `count` must not be
   null. */
const PublicRecordEntry* PublicRecordsC(size_t* count) {
  *count = sizeof(kEntries) / sizeof(kEntries[0]);
  /* The table is static: it stays valid for the whole run and the caller must not free it. */
  return kEntries;
}
