// Level 0 (the table) and the one-unit arithmetic form used for the tails of levels 1 and 2.
#include <cstring>

#include "imaging/ToneKernels.h"

namespace {

// Combines two bytes low first, so the result depends on neither the host's byte order nor the
// alignment of p.
inline uint16_t LoadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Only the low 16 bits of v are stored; higher bits are dropped.
inline void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Needs a table built in the byte layout, since bytes and words share the same storage. A count of
// zero or less writes nothing.
void ToneRowByteTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = table.bytes[src[i]];
}

// Here count is in two-byte units, so a row covers 2 * count bytes. The odd byte is copied
// unmapped, as dst may be another buffer.
void ToneRowLumaEvenTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    dst[2 * i] = table.bytes[src[2 * i]];
    dst[2 * i + 1] = src[2 * i + 1];
  }
}

// The mirrored byte order: luma is the odd byte, and the even one passes through.
void ToneRowLumaOddTable(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    dst[2 * i] = src[2 * i];
    dst[2 * i + 1] = table.bytes[src[2 * i + 1]];
  }
}

void ToneRow565Table(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count) {
  const uint16_t* r = table.words + kTable565Red;
  const uint16_t* g = table.words + kTable565Green;
  const uint16_t* b = table.words + kTable565Blue;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = LoadWord(src + 2 * i);
    // Red needs no mask: c holds 16 bits, so c >> 11 is at most 31. The entries are already in
    // place and are simply ORed.
    StoreWord(dst + 2 * i, g[(c >> 5) & 0x3F] | r[c >> 11] | b[c & 0x1F]);
  }
}

void ToneRow555Table(const ToneTable& table, const uint8_t* src, uint8_t* dst, int32_t count) {
  const uint16_t* r = table.words + kTable555Red;
  const uint16_t* g = table.words + kTable555Green;
  const uint16_t* b = table.words + kTable555Blue;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = LoadWord(src + 2 * i);
    // Red is masked here because bit 15 belongs to no channel and would otherwise push the index
    // past 31.
    StoreWord(dst + 2 * i, g[(c >> 5) & 0x1F] | r[(c >> 10) & 0x1F] | b[c & 0x1F]);
  }
}

void ToneRowByteLanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = ToneMapLane(params, src[i]);
}

void ToneRowLumaEvenLanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    dst[2 * i] = ToneMapLane(params, src[2 * i]);
    dst[2 * i + 1] = src[2 * i + 1];
  }
}

// Each channel is widened to 8 bits (new low bits zero), mapped and cut back to its width.
void ToneRow565Lanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = LoadWord(src + 2 * i);
    // With gain 128 and h = -8192, red 20 widens to 160, maps to (20480 - 8192) / 64 = 192 and is
    // stored as 24.
    const uint32_t r = ToneMapLane(params, (c >> 11) << 3) >> 3;
    const uint32_t g = ToneMapLane(params, ((c >> 5) & 0x3F) << 2) >> 2;
    const uint32_t b = ToneMapLane(params, (c & 0x1F) << 3) >> 3;
    StoreWord(dst + 2 * i, (r << 11) | (g << 5) | b);
  }
}

void ToneRow555Lanes(const ToneSimdParams& params, const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = LoadWord(src + 2 * i);
    const uint32_t r = ToneMapLane(params, ((c >> 10) & 0x1F) << 3) >> 3;
    const uint32_t g = ToneMapLane(params, ((c >> 5) & 0x1F) << 3) >> 3;
    const uint32_t b = ToneMapLane(params, (c & 0x1F) << 3) >> 3;
    // Bit 15 of the source is not carried over; it comes out as 0.
    StoreWord(dst + 2 * i, (r << 10) | (g << 5) | b);
  }
}
