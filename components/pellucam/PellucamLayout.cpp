#include "components/pellucam/PellucamLayout.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "components/pellucam/ProducerHold.h"
#include "platform/SharedMemory.h"

void InitSegmentHeader(uint8_t* base) {
  SegmentHeader(base)->nextToken.store(1, std::memory_order_relaxed);
  RewriteSegmentHeader(base);
}

void RewriteSegmentHeader(uint8_t* base) {
  PellucamHeader* h = SegmentHeader(base);
  // Clients that open meanwhile see no magic and try again.
  h->magic.store(0, std::memory_order_release);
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
  h->producerState.store(kProducerOpen, std::memory_order_relaxed);
  h->magic.store(kPellucamMagic, std::memory_order_release);
}

bool SegmentHeaderValid(const uint8_t* base) {
  const auto* h = reinterpret_cast<const PellucamHeader*>(base);
  return h->magic.load(std::memory_order_acquire) == kPellucamMagic && h->version == kPellucamVersion &&
         h->headerBytes == kPellucamHeaderBytes && h->clientSlotCount == kPellucamClientSlots &&
         h->clientSlotBytes == sizeof(PellucamClientSlot) && h->frameSlotCount == kPellucamFrameSlots &&
         h->frameSlotBytes == sizeof(PellucamFrameSlot) && h->frameCapacity == kPellucamFrameCapacity &&
         h->clientTableOffset == kPellucamClientTableOffset &&
         h->frameTableOffset == kPellucamFrameTableOffset && h->pixelAreaOffset == kPellucamPixelAreaOffset &&
         h->totalBytes == kPellucamTotalBytes;
}

bool PellucamSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kPellucamMaxSide && height <= kPellucamMaxSide &&
         width * height * 4 <= int64_t{kPellucamFrameCapacity};
}

bool RemoveDeadCameraSegment() {
  // Only an object of at most the camera's size that is private to this user is looked at.
  std::unique_ptr<SharedMemory> memory =
      SharedMemory::Open(SharedObjectName(kPellucamSegmentName), kPellucamHeaderBytes, kPellucamTotalBytes);
  if (!memory) return false;
  // The magic is written after the producer took its lock: a segment without it may be one
  // that a producer is making right now. Any version counts: a dead producer's segment of an
  // older build is as useless.
  if (SegmentHeader(memory->data())->magic.load(std::memory_order_acquire) != kPellucamMagic) return false;
  if (ProducerHold::Held(*memory)) return false;
  memory->UnlinkIfOurs();
  return true;
}
