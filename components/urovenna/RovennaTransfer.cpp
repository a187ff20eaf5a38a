#include "components/urovenna/RovennaTransfer.h"

#include <libyuv/convert_argb.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/scaling/ArgbScale.h"
#include "components/scaling/ScratchMemory.h"

namespace {

// 24-bit and 4:2:2 sources are first converted to 32 bits at their own size, then scaled.
// The conversion goes into a buffer kept per thread: it grows to the largest image that
// thread has converted and is never shrunk or freed before the thread ends, so a steady
// stream of frames allocates nothing here (libyuv's scaler still takes a two-row buffer of
// its own on each call). The worker thread and a host thread taking a snapshot each have
// their own.
thread_local ScratchMemory tScratch;

HRESULT FromLibyuv(int result) { return result == 0 ? S_OK : E_FAIL; }

// Same layout, same size: the bytes move unchanged, through the C library's memcpy rather
// than libyuv's row copy, which uses `rep movsb`; on some processors (measured on AMD EPYC)
// that runs about fifteen times slower when the destination sits at another offset within a
// cache line than the source, as FrameBuffer and host memory may. A flip walks the source
// rows from the last.
void CopyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, size_t rowBytes,
              int32_t signedHeight) {
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  if (signedHeight > 0 && static_cast<size_t>(srcStride) == rowBytes &&
      static_cast<size_t>(dstStride) == rowBytes) {
    std::memcpy(dst, src, rowBytes * static_cast<size_t>(height));
    return;
  }
  const ptrdiff_t step = signedHeight < 0 ? -static_cast<ptrdiff_t>(srcStride) : srcStride;
  const uint8_t* from = signedHeight < 0 ? src + static_cast<ptrdiff_t>(height - 1) * srcStride : src;
  for (int32_t row = 0; row < height; ++row, from += step, dst += dstStride) std::memcpy(dst, from, rowBytes);
}

// Where and at what size the pixels land: the destination rectangle's first byte.
struct Target {
  uint8_t* pixels;
  int32_t stride;
  int32_t width;
  int32_t height;
};

// Puts 32-bit pixels, `width` by |signedHeight| (negative: read from the last row up), onto
// the target: moved unchanged at the same size, scaled bilinear otherwise (up or down, a flat
// colour kept as it is).
HRESULT Place32(const uint8_t* src, int32_t srcStride, int32_t width, int32_t signedHeight, const Target& t) {
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  if (width == t.width && height == t.height) {
    CopyRows(src, srcStride, t.pixels, t.stride, static_cast<size_t>(width) * 4, signedHeight);
    return S_OK;
  }
  return ScaleArgbBilinear(src, srcStride, width, signedHeight, t.pixels, t.stride, t.width, t.height);
}

// This thread's scratch for a 32-bit image of width by height, or null.
uint8_t* ScratchFor(int32_t width, int32_t height) {
  const int64_t bytes = static_cast<int64_t>(width) * 4 * height;
  // libyuv addresses the rows with int arithmetic.
  if (bytes > INT32_MAX) return nullptr;
  return tScratch.Get(static_cast<size_t>(bytes));
}

}  // namespace

HRESULT RovennaTransfer(const RovennaImage& destination, const PixelRect& destinationRect,
                        const RovennaImage& source, const PixelRect& sourceRect) {
  const int32_t sw = sourceRect.right - sourceRect.left;
  const int32_t sh = sourceRect.bottom - sourceRect.top;
  const Target target{destination.pixels + static_cast<ptrdiff_t>(destinationRect.top) * destination.stride +
                          static_cast<ptrdiff_t>(destinationRect.left) * 4,
                      destination.stride, destinationRect.right - destinationRect.left,
                      destinationRect.bottom - destinationRect.top};
  const bool sameSize = sw == target.width && sh == target.height;
  // libyuv reads a source from its last row up when given a negative height.
  const int32_t signedHeight = source.bottomUp != destination.bottomUp ? -sh : sh;
  const uint8_t* srcRows = source.pixels + static_cast<ptrdiff_t>(sourceRect.top) * source.stride;

  switch (source.layout) {
    case RovennaLayout::kBgrx32:
      return Place32(srcRows + static_cast<ptrdiff_t>(sourceRect.left) * 4, source.stride, sw, signedHeight,
                     target);

    case RovennaLayout::kBgr24: {
      const uint8_t* src = srcRows + static_cast<ptrdiff_t>(sourceRect.left) * 3;
      if (sameSize) {
        return FromLibyuv(
            libyuv::RGB24ToARGB(src, source.stride, target.pixels, target.stride, sw, signedHeight));
      }
      uint8_t* scratch = ScratchFor(sw, sh);
      if (scratch == nullptr) return E_OUTOFMEMORY;
      if (libyuv::RGB24ToARGB(src, source.stride, scratch, sw * 4, sw, sh) != 0) return E_FAIL;
      return Place32(scratch, sw * 4, sw, signedHeight, target);
    }

    case RovennaLayout::kYuyv16: {
      // A pair of pixels shares its chroma, so conversion starts on the pair that holds the
      // rectangle's first column.
      const int32_t pairLeft = sourceRect.left & ~1;
      const int32_t skip = sourceRect.left - pairLeft;
      const uint8_t* src = srcRows + static_cast<ptrdiff_t>(pairLeft) * 2;
      if (sameSize && skip == 0) {
        return FromLibyuv(
            libyuv::YUY2ToARGB(src, source.stride, target.pixels, target.stride, sw, signedHeight));
      }
      const int32_t cw = sw + skip;
      uint8_t* scratch = ScratchFor(cw, sh);
      if (scratch == nullptr) return E_OUTOFMEMORY;
      if (libyuv::YUY2ToARGB(src, source.stride, scratch, cw * 4, cw, sh) != 0) return E_FAIL;
      return Place32(scratch + static_cast<ptrdiff_t>(skip) * 4, cw * 4, sw, signedHeight, target);
    }
  }
  return E_INVALIDARG;
}
