// The shared-memory camera's segment, as both sides see it. Version 2:
//
//   offset 0      PellucamHeader (256 bytes)
//   offset 256    16 client slots of 64 bytes
//   offset 1280   3 frame slots of 64 bytes (the metadata of each frame)
//   offset 4096   3 pixel areas of kPellucamFrameCapacity bytes, one per frame slot
//
// The producer (the library) creates the segment, mode 0600, and writes the header's
// constant fields before its magic. Every field either side reads from the segment is an
// atomic or checked against the constants below before use; offsets are never taken from the
// segment, so a forged header can only make calls fail.
// Frames: the producer writes frame n into slot n % 3 under the slot's sequence word (odd
// while it writes, a seqlock), then publishes n in `latestFrame`. Deliveries: the camera
// delivers at its nominal rate whether or not a new frame came: each new frame, and each
// repeat of the newest one while nothing new comes (a still picture), advances `deliveries`
// and `frameSignal`, the word waiting clients sleep on. A producer that is gone delivers
// nothing. Clients: a client claims a free slot, states the size it wants and advances its
// heartbeat about every 200 ms; the producer counts a slot whose heartbeat has not moved for
// a second as gone and frees it.
// The producer holds the segment for as long as it lives (ProducerHold.h); the system ends
// the hold with the process, so a segment nobody holds has no producer.
// Damage: any process of the user can write the segment. The producer checks what it wrote
// in the header and writes it again when it changed (counted in `repairs`); when the
// segment's name is taken away it makes the camera anew in a new segment (counted in
// `rebuilds`, and the old one marked kProducerMoved so that its clients open the camera
// again). Clients never remove a segment whose producer still holds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kPellucamMagic = 0x4D414350u;  // "PCAM"
inline constexpr uint32_t kPellucamVersion = 2;
inline constexpr uint32_t kPellucamClientSlots = 16;
inline constexpr uint32_t kPellucamFrameSlots = 3;
inline constexpr int32_t kPellucamMaxSide = 4096;
// One 1920 x 1080 frame at 4 bytes a pixel; larger sizes are refused on both sides.
inline constexpr uint32_t kPellucamFrameCapacity = 1920u * 1080u * 4u;
inline constexpr const char* kPellucamSegmentName = "PellucamCamera";

inline constexpr uint32_t kClientFree = 0;
inline constexpr uint32_t kClientClaiming = 1;
inline constexpr uint32_t kClientLive = 2;

inline constexpr uint32_t kProducerOpen = 1;
inline constexpr uint32_t kProducerClosed = 2;
inline constexpr uint32_t kProducerMoved = 3;  // the camera lives on in a new segment: open it again

// Nominal frame intervals the camera keeps, in 100 ns units: 1 ms to 2 s; 30 frames a
// second until the producer knows better.
inline constexpr int64_t kMinTimePerFrame = 10000;
inline constexpr int64_t kMaxTimePerFrame = 20000000;
inline constexpr int64_t kDefaultTimePerFrame = 333333;

inline constexpr uint32_t kHeartbeatPeriodMs = 200;
inline constexpr uint32_t kClientStaleMs = 1000;

struct PellucamHeader {
  // The constant fields too are atomics: the producer writes them again over a damaged header
  // while its clients may be reading them.
  std::atomic<uint32_t> magic;  // written last by the producer
  std::atomic<uint32_t> version;
  std::atomic<uint32_t> headerBytes;
  std::atomic<uint32_t> clientSlotCount;
  std::atomic<uint32_t> clientSlotBytes;
  std::atomic<uint32_t> frameSlotCount;
  std::atomic<uint32_t> frameSlotBytes;
  std::atomic<uint32_t> frameCapacity;
  std::atomic<uint64_t> clientTableOffset;
  std::atomic<uint64_t> frameTableOffset;
  std::atomic<uint64_t> pixelAreaOffset;
  std::atomic<uint64_t> totalBytes;
  std::atomic<uint32_t> producerState;
  std::atomic<uint32_t> frameSignal;  // futex word: advanced after every frame
  std::atomic<uint32_t> waiters;      // clients asleep on frameSignal (a hint for the producer)
  std::atomic<uint32_t> producerPid;
  std::atomic<uint64_t> latestFrame;     // number of the newest complete frame, 0 before any
  std::atomic<uint64_t> nextToken;       // hands out client claim tokens
  std::atomic<uint64_t> deliveries;      // frames delivered, repeats included; 0 before any
  std::atomic<uint64_t> deliveryTimeNs;  // CLOCK_MONOTONIC of the latest delivery
  std::atomic<uint32_t> repairs;         // the producer found this header damaged and wrote it again
  std::atomic<uint32_t> rebuilds;        // the producer made the camera anew, its segment removed
};

struct alignas(64) PellucamClientSlot {
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> heartbeat;
  std::atomic<uint64_t> token;          // who holds the claim
  std::atomic<uint64_t> requestedSize;  // width << 32 | height; 0 before the client asks
  std::atomic<int32_t> pid;
};

struct alignas(64) PellucamFrameSlot {
  std::atomic<uint64_t> sequence;  // odd while the producer writes the slot
  std::atomic<uint64_t> frameNumber;
  std::atomic<uint64_t> timestampNs;  // CLOCK_MONOTONIC when the producer published it
  std::atomic<int32_t> width;
  std::atomic<int32_t> height;  // positive: rows stored bottom-up; negative: top-down
  std::atomic<int32_t> stride;  // bytes from one stored row to the next
  std::atomic<uint32_t> byteCount;
  std::atomic<uint32_t> bitCount;     // 32: bytes blue, green, red and a fourth
  std::atomic<int64_t> timePerFrame;  // the camera's nominal frame interval, 100 ns units
};

inline constexpr uint64_t kPellucamHeaderBytes = 256;
inline constexpr uint64_t kPellucamClientTableOffset = kPellucamHeaderBytes;
inline constexpr uint64_t kPellucamFrameTableOffset =
    kPellucamClientTableOffset + kPellucamClientSlots * sizeof(PellucamClientSlot);
inline constexpr uint64_t kPellucamPixelAreaOffset = 4096;
inline constexpr uint64_t kPellucamTotalBytes =
    kPellucamPixelAreaOffset + uint64_t{kPellucamFrameSlots} * kPellucamFrameCapacity;

static_assert(sizeof(PellucamHeader) <= kPellucamHeaderBytes);
static_assert(sizeof(PellucamClientSlot) == 64);
static_assert(sizeof(PellucamFrameSlot) == 64);
static_assert(kPellucamFrameTableOffset + kPellucamFrameSlots * sizeof(PellucamFrameSlot) <=
              kPellucamPixelAreaOffset);
static_assert(kPellucamFrameCapacity % 4096 == 0, "pixel areas start on page boundaries");
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the segment's atomics must be plain words shared between processes");

// Views of the regions of a mapped segment of kPellucamTotalBytes.
inline PellucamHeader* SegmentHeader(uint8_t* base) { return reinterpret_cast<PellucamHeader*>(base); }
inline PellucamClientSlot* SegmentClients(uint8_t* base) {
  return reinterpret_cast<PellucamClientSlot*>(base + kPellucamClientTableOffset);
}
inline PellucamFrameSlot* SegmentFrames(uint8_t* base) {
  return reinterpret_cast<PellucamFrameSlot*>(base + kPellucamFrameTableOffset);
}
inline uint8_t* SegmentPixels(uint8_t* base, uint32_t slot) {
  return base + kPellucamPixelAreaOffset + uint64_t{slot % kPellucamFrameSlots} * kPellucamFrameCapacity;
}

// Writes the constant fields and, last, the magic (the producer, on a zeroed segment).
void InitSegmentHeader(uint8_t* base);
// Writes the constant fields, the producer's pid and state and, last, the magic again over a
// header someone changed; the counters are the producer's to write.
void RewriteSegmentHeader(uint8_t* base);
// True when the header's constant fields are exactly those of this version.
bool SegmentHeaderValid(const uint8_t* base);

// Removes the camera's segment when its producer is gone (killed, say, so that it never
// closed it). Leaves a live producer's segment alone, and anything that is not a camera
// segment of this user. True when it found one to remove. (On Windows there is nothing to
// remove: a mapping goes with the last handle on it, and this one's is let go at once.)
bool RemoveDeadCameraSegment();

// A size a client may ask for: both sides within 1..kPellucamMaxSide, 4 bytes a pixel within
// one frame slot.
bool PellucamSizeAllowed(int64_t width, int64_t height);
inline uint64_t PackSize(uint32_t width, uint32_t height) { return (uint64_t{width} << 32) | height; }
