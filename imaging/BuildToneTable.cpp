/*
 * Precomputes what each sample value becomes under a gain and an offset, so that pixels can be
 * adjusted by lookup. Formats 1 to 11 and 14 fill 256 bytes. Formats 12 and 13 fill one word per
 * 5- or 6-bit field value, already shifted into place so that a pixel's three words can be ORed
 * together. For other formats it returns false and leaves the table untouched.
 */
#include "imaging/ToneTypes.h"

namespace {

// clamp(floor(gain * (x - pivot) / 64) + offset + pivot, 0, 255); the floor is an arithmetic
// shift of the signed product.
inline int32_t MapSample(int32_t x, int32_t offset, int32_t gain, int32_t pivot) {
  // A gain of 64 is unity. With gain 128, offset 0 and pivot 128, sample 100 gives (128 * -28) >>
  // 6 = -56, hence 72.
  const int32_t v = ((gain * (x - pivot)) >> 6) + offset + pivot;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

bool BuildToneTable(ToneTable* table, int32_t offset, int32_t gain, uint32_t format) {
  if (format >= 1 && format <= 11) {
    const int32_t pivot = TonePivot(format);
    for (int32_t x = 0; x < 256; ++x)
      table->bytes[x] = static_cast<uint8_t>(MapSample(x, offset, gain, pivot));
    return true;
  }
  if (format == 14) {
    for (int32_t x = 0; x < 256; ++x) table->bytes[x] = static_cast<uint8_t>(MapSample(x, offset, gain, 128));
    return true;
  }
  if (format == 12) {
    for (int32_t i = 0; i < 32; ++i) {
      const int32_t v = MapSample(8 * i, offset, gain, 128);
      table->words[kTable565Red + i] = static_cast<uint16_t>((v & 0xF8) << 8);
      table->words[kTable565Blue + i] = static_cast<uint16_t>(v >> 3);
    }
    for (int32_t j = 0; j < 64; ++j) {
      const int32_t w = MapSample(4 * j, offset, gain, 128);
      table->words[kTable565Green + j] = static_cast<uint16_t>((w & 0xFC) << 3);
    }
    return true;
  }
  if (format == 13) {
    for (int32_t i = 0; i < 32; ++i) {
      const int32_t v = MapSample(8 * i, offset, gain, 128);
      table->words[kTable555Red + i] = static_cast<uint16_t>((v & 0xF8) << 7);
      table->words[kTable555Green + i] = static_cast<uint16_t>((v & 0xF8) << 2);
      table->words[kTable555Blue + i] = static_cast<uint16_t>(v >> 3);
    }
    return true;
  }
  return false;
}
