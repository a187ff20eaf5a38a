/*
 * Manages the pixel memory of one image and keeps its header, capacity and descriptor in step
 * while the image is sized, lent, shared, cleared or copied. Pixels come from AllocatePixels, or
 * from another owner through UseLentMemory and ShareFrom; lent_ records which, and FreePixels
 * deletes only the buffer's own. Sizing and copying reuse memory when the capacity suffices and
 * allocate otherwise. When either fails, the buffer is left with null pixels and capacity 0, so
 * callers must check the result before touching the image.
 */
#include "compositing/FrameBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/uRovenna.h"

FrameBuffer::FrameBuffer()
    : imageDescriptor(nullptr),
      pixelHeader{},
      capacity(0),
      displayWidth(0),
      displayHeight(0),
      fallbackDescriptor_{},
      ownsComponentDescriptor_(false) {
  imageDescriptor = RovennaCreateDescriptor();
  if (imageDescriptor != nullptr) {
    // Remembers where the descriptor came from: the destructor hands a component descriptor back,
    // while the fallback is a member and must not be freed.
    ownsComponentDescriptor_ = true;
  } else {
    imageDescriptor = &fallbackDescriptor_;
  }
  imageDescriptor->pixelHeader = &pixelHeader;
}

// A buffer whose memory cannot be had stays empty, as its users see.
FrameBuffer::FrameBuffer(int32_t width, int32_t height) : FrameBuffer() { (void)Resize(width, height); }

FrameBuffer::~FrameBuffer() {
  FreePixels();
  if (ownsComponentDescriptor_) RovennaFreeDescriptor(imageDescriptor, 1);
}

// Leaves capacity and the header's layout untouched, so each caller has to set or zero them
// afterwards.
void FrameBuffer::FreePixels() {
  if (!lent_) delete[] pixelHeader.pixels;
  pixelHeader.pixels = nullptr;
  lent_ = false;
}

namespace {

// The bytes of a width x height image at 4 bytes a pixel; false for sizes the buffer refuses:
// negative sides, a row whose stride does not fit an int32, more bytes than 32 bits count.
bool ImageBytes(int32_t width, int32_t height, uint64_t* bytes) {
  *bytes = static_cast<uint64_t>(width < 0 ? 0 : width) * static_cast<uint64_t>(height < 0 ? 0 : height) * 4u;
  return width >= 0 && height >= 0 && width <= INT32_MAX / 4 && *bytes <= UINT32_MAX;
}

}  // namespace

bool FrameBuffer::AllocatePixels(uint32_t bytes) {
  // The old pixels go first, so the two blocks never exist together, but a failed allocation loses
  // the previous image.
  FreePixels();
  capacity = 0;
  // At least one byte, so that a zero-sized image still has memory to point at.
  uint8_t* memory = new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
  if (memory == nullptr) return false;
  std::memset(memory, 0, bytes == 0 ? 1 : bytes);
  pixelHeader.pixels = memory;
  // A zero-sized image has capacity 0 although its pointer is set, which is why Clear tests both.
  capacity = bytes;
  return true;
}

int32_t FrameBuffer::Resize(int32_t width, int32_t height) {
  return ResizeImpl(width, height, width, height);
}

int32_t FrameBuffer::ResizeWithDisplay(int32_t width, int32_t height, int32_t displayW, int32_t displayH) {
  return ResizeImpl(width, height, displayW, displayH);
}

int32_t FrameBuffer::ResizeImpl(int32_t width, int32_t height, int32_t displayW, int32_t displayH) {
  ImageDescriptor* d = imageDescriptor;
  // Header and descriptor are both compared, because the descriptor is reachable from outside and
  // may have been given another size.
  if (pixelHeader.pixels != nullptr && width == pixelHeader.width && width == d->width &&
      height == pixelHeader.height && height == d->height) {
    return 1;
  }
  // Sizes the buffer refuses leave it empty.
  uint64_t bytes = 0;
  if (!ImageBytes(width, height, &bytes)) {
    Reset();
    return 0;
  }
  // Reused memory is not cleared, so old bytes remain until the caller writes the image. Going
  // from 1920 x 1080 to 1280 x 720 needs 3686400 of 8294400 bytes; capacity stays at the larger
  // figure, so growing back allocates nothing. Lent memory that is large enough is used in place
  // and stays lent.
  if (pixelHeader.pixels != nullptr && capacity >= bytes) {
    pixelHeader.width = width;
    pixelHeader.height = height;
    pixelHeader.stride = width * 4;
    d->width = width;
    d->height = height;
    d->displayWidth = displayW;
    d->displayHeight = displayH;
    return 1;
  }
  if (!AllocatePixels(static_cast<uint32_t>(bytes))) {
    Reset();
    return 0;
  }
  LayOut(width, height, displayW, displayH);
  return 1;
}

void FrameBuffer::LayOut(int32_t width, int32_t height, int32_t displayW, int32_t displayH) {
  ImageDescriptor* d = imageDescriptor;
  pixelHeader.width = width;
  pixelHeader.height = height;
  pixelHeader.bytesPerPixel = 4;
  pixelHeader.stride = width * 4;
  pixelHeader.rowOrderTag = kBottomUpTag;
  d->layout0 = 1;
  d->layout1 = 0;
  d->formatTag = kDefaultFormatTag;
  d->layout3 = 0;
  d->layout4 = 0;
  d->layoutFlag = 1;
  d->width = width;
  d->height = height;
  d->displayWidth = displayW;
  d->displayHeight = displayH;
  displayWidth = displayW;
  displayHeight = displayH;
}

int32_t FrameBuffer::UseLentMemory(uint8_t* memory, uint32_t bytes, int32_t width, int32_t height) {
  uint64_t needed = 0;
  if (memory == nullptr || !ImageBytes(width, height, &needed) || needed > bytes) {
    Reset();
    return 0;
  }
  // The buffer's own allocation is deleted here, so `memory` must not point into it.
  FreePixels();
  pixelHeader.pixels = memory;
  capacity = bytes;
  lent_ = true;
  LayOut(width, height, width, height);
  return 1;
}

void FrameBuffer::Reset() {
  FreePixels();
  pixelHeader = PixelHeader{};
  capacity = 0;
}

void FrameBuffer::Clear() {
  if (pixelHeader.pixels == nullptr || capacity == 0) return;
  uint64_t bytes = capacity;
  if (lent_) {
    // Of lent memory only the image is ours to clear (a camera slot is larger than most frames).
    const uint64_t image = static_cast<uint64_t>(pixelHeader.stride > 0 ? pixelHeader.stride : 0) *
                           static_cast<uint64_t>(pixelHeader.height < 0 ? 0 : pixelHeader.height);
    // A 1280 x 720 image in a lent block of 8294400 bytes has only its first 3686400 bytes
    // cleared.
    if (image < bytes) bytes = image;
  }
  std::memset(pixelHeader.pixels, 0, static_cast<size_t>(bytes));
}

void FrameBuffer::ClearOutside(const PixelRect& keep) {
  const PixelHeader& h = pixelHeader;
  if (h.pixels == nullptr || h.stride <= 0 || h.width <= 0 || h.height <= 0 || h.bytesPerPixel != 4) return;
  const int64_t rowBytes = static_cast<int64_t>(h.width) * 4;
  // The last row needs only its pixels, not its full stride. With stride 2600, 2560 pixel bytes a
  // row and capacity 5160, (5160 - 2560) / 2600 + 1 = 2 rows fit.
  if (rowBytes > h.stride || capacity < rowBytes) return;
  // Only the rows the memory holds whole.
  const int64_t rows = std::min<int64_t>(h.height, (capacity - rowBytes) / h.stride + 1);
  const int64_t left = std::clamp<int64_t>(keep.left, 0, h.width);
  // Clamping right from left upwards keeps both memset lengths from going negative; an inverted
  // rectangle simply clears the whole row.
  const int64_t right = std::clamp<int64_t>(keep.right, left, h.width);
  for (int64_t row = 0; row < rows; ++row) {
    uint8_t* p = h.pixels + row * h.stride;
    if (row < keep.top || row >= keep.bottom) {
      std::memset(p, 0, static_cast<size_t>(rowBytes));
      continue;
    }
    std::memset(p, 0, static_cast<size_t>(left * 4));
    std::memset(p + right * 4, 0, static_cast<size_t>((h.width - right) * 4));
  }
}

namespace {

// The bytes the stored rows of an image take: stride x |height| (none without a stride).
uint64_t StoredBytes(const PixelHeader& image) {
  const uint64_t rows =
      static_cast<uint64_t>(image.height < 0 ? -static_cast<int64_t>(image.height) : image.height);
  return image.stride > 0 ? static_cast<uint64_t>(image.stride) * rows : 0;
}

// The bytes of the image a buffer's header accounts for within its memory; false when it has
// none or the header claims more than the memory holds.
bool HeldBytes(const FrameBuffer& source, uint64_t* bytes) {
  *bytes = StoredBytes(source.pixelHeader);
  return source.pixelHeader.pixels != nullptr && *bytes <= source.capacity && *bytes <= UINT32_MAX;
}

}  // namespace

int32_t FrameBuffer::TakeImage(const PixelHeader& from, uint64_t bytes) {
  // Lent memory is never the target of a copy, even when large enough, since that would overwrite
  // its owner's image; allocating ends the lending.
  if (pixelHeader.pixels == nullptr || capacity < bytes || lent_) {
    if (!AllocatePixels(static_cast<uint32_t>(bytes))) {
      Reset();
      return 0;
    }
  }
  std::memcpy(pixelHeader.pixels, from.pixels, static_cast<size_t>(bytes));
  // Assigning the header brings the other image's pixel pointer along. The buffer's own pointer is
  // saved and put back, otherwise its block would leak and the other owner's memory would be
  // deleted here.
  uint8_t* const own = pixelHeader.pixels;
  pixelHeader = from;
  pixelHeader.pixels = own;
  return 1;
}

int32_t FrameBuffer::CopyFrom(const FrameBuffer& source) {
  uint64_t bytes = 0;
  if (!HeldBytes(source, &bytes)) {
    Reset();
    return 0;
  }
  if (TakeImage(source.pixelHeader, bytes) == 0) return 0;
  *imageDescriptor = *source.imageDescriptor;
  // The descriptor just copied still points at the source's header, so it has to be turned back to
  // this buffer's own.
  imageDescriptor->pixelHeader = &pixelHeader;
  displayWidth = source.displayWidth;
  displayHeight = source.displayHeight;
  return 1;
}

int32_t FrameBuffer::ShareFrom(const FrameBuffer& source) {
  uint64_t bytes = 0;
  // Sharing with itself only reports whether the image is sound; going on would free the very
  // pixels to be shared.
  if (&source == this) return HeldBytes(source, &bytes) ? 1 : 0;
  if (!HeldBytes(source, &bytes)) {
    Reset();
    return 0;
  }
  FreePixels();
  pixelHeader = source.pixelHeader;
  capacity = source.capacity;
  lent_ = true;
  *imageDescriptor = *source.imageDescriptor;
  imageDescriptor->pixelHeader = &pixelHeader;
  displayWidth = source.displayWidth;
  displayHeight = source.displayHeight;
  return 1;
}

int32_t FrameBuffer::KeepDescribedImage() {
  const PixelHeader* described = imageDescriptor->pixelHeader;
  if (described == &pixelHeader) return 1;
  // Repointed before the failure exits, so that after Reset the descriptor shows the emptied
  // header and not the foreign image.
  imageDescriptor->pixelHeader = &pixelHeader;
  const PixelHeader from = described != nullptr ? *described : PixelHeader{};  // read before anything changes
  const uint64_t bytes = StoredBytes(from);
  // A foreign header that names this buffer's own pixels is refused, because TakeImage could free
  // them before copying from them.
  if (from.pixels == nullptr || bytes == 0 || bytes > UINT32_MAX || from.pixels == pixelHeader.pixels) {
    Reset();
    return 0;
  }
  return TakeImage(from, bytes);
}
