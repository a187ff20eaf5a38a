#include "components/scaling/ArgbScale.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// The channel planes of one scale: the source's four, then the destination's four.
class ChannelPlanes {
 public:
  uint8_t* Get(size_t bytes) {
    if (bytes > size_) {
      data_.reset();
      size_ = 0;
      data_.reset(new (std::nothrow) uint8_t[bytes]);
      if (data_ != nullptr) size_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

thread_local ChannelPlanes tPlanes;

}  // namespace

HRESULT ScaleArgbBilinear(const uint8_t* src, int32_t srcStride, int32_t width, int32_t signedHeight,
                          uint8_t* dst, int32_t dstStride, int32_t dstWidth, int32_t dstHeight, bool opaque) {
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
    return E_INVALIDARG;
  if (width == dstWidth) {
    return libyuv::ARGBScale(src, srcStride, width, signedHeight, dst, dstStride, dstWidth, dstHeight,
                             libyuv::kFilterBilinear) == 0
               ? S_OK
               : E_FAIL;
  }
  const uint64_t srcBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t dstBytes = static_cast<uint64_t>(dstWidth) * static_cast<uint64_t>(dstHeight);
  const int channels = opaque ? 3 : 4;
  const uint64_t all = (srcBytes + dstBytes) * static_cast<uint64_t>(channels);
  // libyuv addresses a plane with int arithmetic; all of them must fit this address space.
  if (srcBytes > INT32_MAX || dstBytes > INT32_MAX || all > SIZE_MAX) return E_OUTOFMEMORY;
  const auto srcPlane = static_cast<size_t>(srcBytes);
  const auto dstPlane = static_cast<size_t>(dstBytes);
  uint8_t* planes = tPlanes.Get(static_cast<size_t>(all));
  if (planes == nullptr) return E_OUTOFMEMORY;
  uint8_t* from[4] = {};
  uint8_t* to[4] = {};
  for (int c = 0; c < channels; ++c) {
    from[c] = planes + static_cast<size_t>(c) * srcPlane;
    to[c] = planes + static_cast<size_t>(channels) * srcPlane + static_cast<size_t>(c) * dstPlane;
  }
  // A source read from its last row up is split from there, with a negative stride (libyuv's
  // own negative height would move a discarded fourth plane's null pointer). libyuv names the
  // bytes of a 32-bit pixel from the last: B, G, R, A in memory are its "ARGB".
  const uint8_t* first = signedHeight < 0 ? src + static_cast<ptrdiff_t>(height - 1) * srcStride : src;
  const int32_t step = signedHeight < 0 ? -srcStride : srcStride;
  libyuv::SplitARGBPlane(first, step, from[2], width, from[1], width, from[0], width, from[3], width, width,
                         height);
  for (int c = 0; c < channels; ++c) {
    libyuv::ScalePlane(from[c], width, width, height, to[c], dstWidth, dstWidth, dstHeight,
                       libyuv::kFilterBilinear);
  }
  // A null fourth plane: discarded by the split, 255 in the merge.
  libyuv::MergeARGBPlane(to[2], dstWidth, to[1], dstWidth, to[0], dstWidth, to[3], dstWidth, dst, dstStride,
                         dstWidth, dstHeight);
  return S_OK;
}
