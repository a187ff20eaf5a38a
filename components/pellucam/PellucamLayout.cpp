#include "components/pellucam/PellucamLayout.h"

#include <unistd.h>

void InitSegmentHeader(uint8_t* base) {
  PellucamHeader* h = SegmentHeader(base);
  h->version = kPellucamVersion;
  h->headerBytes = kPellucamHeaderBytes;
  h->clientSlotCount = kPellucamClientSlots;
  h->clientSlotBytes = sizeof(PellucamClientSlot);
  h->frameSlotCount = kPellucamFrameSlots;
  h->frameSlotBytes = sizeof(PellucamFrameSlot);
  h->frameCapacity = kPellucamFrameCapacity;
  h->clientTableOffset = kPellucamClientTableOffset;
  h->frameTableOffset = kPellucamFrameTableOffset;
  h->pixelAreaOffset = kPellucamPixelAreaOffset;
  h->totalBytes = kPellucamTotalBytes;
  h->producerPid.store(static_cast<uint32_t>(getpid()), std::memory_order_relaxed);
  h->nextToken.store(1, std::memory_order_relaxed);
  h->producerState.store(kProducerOpen, std::memory_order_relaxed);
  h->magic.store(kPellucamMagic, std::memory_order_release);
}

bool SegmentHeaderValid(const uint8_t* base) {
  const auto* h = reinterpret_cast<const PellucamHeader*>(base);
  return h->magic.load(std::memory_order_acquire) == kPellucamMagic && h->version == kPellucamVersion &&
         h->headerBytes == kPellucamHeaderBytes && h->clientSlotCount == kPellucamClientSlots &&
         h->clientSlotBytes == sizeof(PellucamClientSlot) && h->frameSlotCount == kPellucamFrameSlots &&
         h->frameSlotBytes == sizeof(PellucamFrameSlot) && h->frameCapacity == kPellucamFrameCapacity &&
         h->clientTableOffset == kPellucamClientTableOffset && h->frameTableOffset == kPellucamFrameTableOffset &&
         h->pixelAreaOffset == kPellucamPixelAreaOffset && h->totalBytes == kPellucamTotalBytes;
}

bool PellucamSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kPellucamMaxSide && height <= kPellucamMaxSide &&
         width * height * 4 <= int64_t{kPellucamFrameCapacity};
}
