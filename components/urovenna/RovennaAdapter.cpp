// The image transfer component on libyuv: descriptor records, whole-image copies fitted at
// the source's display aspect, and rectangle-to-rectangle scaling.
// Thread: every entry may be called from any thread at once; nothing is shared between calls
// but each thread's conversion scratch.
#include <algorithm>
#include <new>

#include "components/urovenna/RovennaImage.h"
#include "components/urovenna/RovennaTransfer.h"
#include "platform/ComponentTable.h"
#include "platform/uRovenna.h"

namespace {

ImageDescriptor* CreateDescriptor() noexcept { return new (std::nothrow) ImageDescriptor{}; }

// The trailing argument carries no meaning here.
void FreeDescriptor(ImageDescriptor* descriptor, int32_t /*flag*/) noexcept { delete descriptor; }

bool IsEmpty(const PixelRect& r) { return r.right <= r.left || r.bottom <= r.top; }

PixelRect ClipTo(const PixelRect& r, const RovennaImage& image) {
  return PixelRect{std::clamp(r.left, 0, image.width), std::clamp(r.top, 0, image.height),
                   std::clamp(r.right, 0, image.width), std::clamp(r.bottom, 0, image.height)};
}

HRESULT DescribePair(const ImageDescriptor& destination, const ImageDescriptor& source, RovennaImage* dst,
                     RovennaImage* src) {
  HRESULT r = DescribeRovennaImage(destination, true, dst);
  if (Failed(r)) return r;
  r = DescribeRovennaImage(source, false, src);
  if (Failed(r)) return r;
  // The copies read and write row by row; images sharing memory would read what was written.
  if (RovennaImagesOverlap(*dst, *src)) return E_INVALIDARG;
  return S_OK;
}

HRESULT CopyImage(ImageDescriptor destination, ImageDescriptor source, int32_t /*flag*/) noexcept {
  try {
    RovennaImage dst;
    RovennaImage src;
    const HRESULT r = DescribePair(destination, source, &dst, &src);
    if (Failed(r)) return r;
    const PixelRect fitted = RovennaFittedRect(dst, src);
    if (IsEmpty(fitted)) return S_FALSE;
    return RovennaTransfer(dst, fitted, src, PixelRect{0, 0, src.width, src.height});
  } catch (...) {
    return E_FAIL;
  }
}

// Each rectangle is clipped to its own image and the clipped source is scaled onto the
// clipped destination; a rectangle that is empty, inverted or wholly outside writes nothing.
HRESULT MapRect(ImageDescriptor destination, const PixelRect* destinationRect, ImageDescriptor source,
                const PixelRect* sourceRect) noexcept {
  try {
    if (destinationRect == nullptr || sourceRect == nullptr) return E_POINTER;
    RovennaImage dst;
    RovennaImage src;
    const HRESULT r = DescribePair(destination, source, &dst, &src);
    if (Failed(r)) return r;
    const PixelRect to = ClipTo(*destinationRect, dst);
    const PixelRect from = ClipTo(*sourceRect, src);
    if (IsEmpty(*destinationRect) || IsEmpty(*sourceRect) || IsEmpty(to) || IsEmpty(from)) return S_FALSE;
    return RovennaTransfer(dst, to, src, from);
  } catch (...) {
    return E_FAIL;
  }
}

const RovennaApi kRealRovenna = {CreateDescriptor, FreeDescriptor, CopyImage, MapRect};

}  // namespace

void InstallRealRovenna() { Component<RovennaApi>::Install(&kRealRovenna); }
