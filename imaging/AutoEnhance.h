// The automatic enhancement engine: measures a frame's luma histogram, stretches the levels
// between a tracked black and white point, applies a gamma searched from the histogram, and
// stretches the chroma by the same factor. Frames are changed in place.
//
// Threads: one thread at a time creates, uses and destroys an engine (the frame pipeline);
// nothing in it is locked. The YUV-to-RGB tables are constant and shared.
//
// Formats: 1 planar 4:2:0 (luma plane, then height rows of width / 2 chroma bytes at stride
// / 2), 2 packed 4:2:2 (luma in the even bytes), 3 24-bit B,G,R, 4 32-bit B,G,R,X. Formats 3
// and 4 are converted to a packed 4:2:2 work image kept by the engine and back.
//
// Choices of this implementation:
// - A new engine has format 0 and mode 0: apply refuses (returns 0, frame untouched) until a
//   format is set; mode 0 (analyse only) is in force until a mode is set.
// - Width or height below 1, a stride shorter than one row of the format, or more than
//   2^31 - 1 pixels: apply returns 0 and touches nothing.
// - Odd widths in formats 3 and 4: the conversions work on pixel pairs, so the last column
//   takes part in the analysis with its own luma (and neutral chroma) but is left as it was.
// - When the work buffer cannot be grown, apply returns 0 and the frame is untouched.
#pragma once

#include <cstddef>
#include <cstdint>

struct EnhanceKernelSet;

struct AutoEnhanceEngine {
  int32_t mean = -1;  // luma mean last settled on; -1: none yet
  int32_t a = 0;      // white point minus black point
  int32_t b = 0;      // the black point, negated
  double gamma = 0.0;
  int32_t format = 0;  // 0 until the owner sets one
  int32_t mode = 0;    // 0 analyse only, 1 right half of each row, 2 whole image
  int32_t analysisDue = 1;
  int32_t reanalyse = 1;
  float strength = 1.0f;  // blend factor of the curves; nothing changes it

  // The work image of formats 3 and 4, grown when a frame needs more and kept for the next.
  uint8_t* workBuffer = nullptr;  // owned (new[])
  size_t workCapacity = 0;
  // Both curves as one table of pixel words, for large packed frames (null until needed).
  uint16_t* pairCurve = nullptr;  // owned (new[])
  // The conversion rows, chosen from the CPU features when the engine is created (null in a
  // record made otherwise: apply then uses the current features' set).
  const EnhanceKernelSet* kernels = nullptr;
};

// A new engine, or null when its memory cannot be had. Its conversion kernels are chosen here.
AutoEnhanceEngine* AutoEnhanceCreate();
void AutoEnhanceDestroy(AutoEnhanceEngine* engine);
// Each returns 0 for a null engine.
int32_t AutoEnhanceSetFormat(AutoEnhanceEngine* engine, int32_t format);        // stored untested
int32_t AutoEnhanceSetMode(AutoEnhanceEngine* engine, int32_t mode);            // 0..2; 0 also resets
int32_t AutoEnhanceSetReanalyse(AutoEnhanceEngine* engine, int32_t reanalyse);  // 0 or 1
// 1 when the frame was processed; 0, frame untouched, when refused.
int32_t AutoEnhanceApply(AutoEnhanceEngine* engine, uint8_t* pixels, int32_t width, int32_t height,
                         int32_t stride);
