// Types shared by the tone engine and its pixel kernels: the processor level, the cached
// conversion table and the per-call SIMD parameters. Plain data; no locking of its own (the
// engine's try-lock guards its cached table, see ToneEngine.h).
#pragma once

#include <cstdint>

// Which kernels an engine runs: chosen once when the engine is built.
enum SimdLevel : int32_t {
  kSimdNone = 0,  // no MMX: the 256-entry table
  kSimdMmx = 1,   // MMX without SSE2: 64-bit kernels, 8 bytes a step
  kSimdSse2 = 2,  // MMX and SSE2: 128-bit kernels, 16 bytes a step
};

// 256 bytes in one of three layouts chosen by the format code: a byte table (codes 1 to 11,
// 14); 5-6-5 word tables R[0..31], G[0..63], B[0..31] (code 12); 5-5-5 word tables R[0..31],
// G[0..31], B[0..31] (code 13). Word entries already sit in their channel's bits.
union alignas(16) ToneTable {
  uint8_t bytes[256];
  uint16_t words[128];
};
static_assert(sizeof(ToneTable) == 256);

inline constexpr int kTable565Red = 0, kTable565Green = 32, kTable565Blue = 96;
inline constexpr int kTable555Red = 0, kTable555Green = 32, kTable555Blue = 64;

// The sample mapping in the arithmetic form the SIMD kernels use:
// out(x) = min(max(gain * x + h, 0) / 64, 255). Each 16-bit value is held twice in its word
// so that a kernel broadcasts the word to every lane.
struct ToneSimdParams {
  uint32_t gain;           // contrast gain in 1/64 units, 0..256
  uint32_t offsetAbs;      // |h| in 1/64 units
  uint8_t offsetNegative;  // 1 when h < 0
};

// Fills `params` for `gain` (0..256) and the combined offset h (-32768..32767).
inline void SetToneSimdParams(ToneSimdParams* params, int32_t gain, int32_t h) {
  const uint32_t g = static_cast<uint16_t>(gain);
  const uint32_t abs = static_cast<uint16_t>(h < 0 ? -h : h);
  params->gain = g | (g << 16);
  params->offsetAbs = abs | (abs << 16);
  params->offsetNegative = h < 0 ? 1 : 0;
}

// Pivot level of the mapping: 16 for the luma formats (codes below 9), 128 otherwise.
inline int32_t TonePivot(uint32_t format) { return format < 9 ? 16 : 128; }

// h = 64 * offset + 64 * P - P * gain.
inline int32_t ToneCombinedOffset(int32_t offset, int32_t gain, uint32_t format) {
  const int32_t pivot = TonePivot(format);
  return 64 * offset + 64 * pivot - pivot * gain;
}

// Builds the table for a format code; false (table untouched) for codes without a table.
bool BuildToneTable(ToneTable* table, int32_t offset, int32_t gain, uint32_t format);
