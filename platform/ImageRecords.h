// The image records exchanged with the host, its effects and the outside components.
// Words are 32-bit little-endian; pointer fields are pointer-sized, so on a 32-bit target
// the records have exactly their documented sizes (44 and 28 bytes), and on a 64-bit target
// the fields after a pointer move by its width.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kBottomUpTag = 0xabcdef03u;       // rows stored bottom-up
inline constexpr uint32_t kDefaultFormatTag = 0xabcdef0eu;  // laid out by a FrameBuffer or a source

// The largest frame the library decodes, converts or keeps: 16384 pixels a side and no more
// pixels than an 8K frame. Larger sizes are refused before any memory is taken for them.
inline constexpr int32_t kMaxFrameSide = 16384;
inline constexpr int64_t kMaxFramePixels = int64_t{7680} * 4320;

// True when a frame of this size may be decoded or produced (both sides at least 1).
constexpr bool FrameSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
         width * height <= kMaxFramePixels;
}

// The pixel header: where and how the pixels of one image are stored.
struct PixelHeader {
  uint32_t rowOrderTag;  // kBottomUpTag: the first stored row is the picture's bottom row; 0: top
  int32_t stride;        // bytes from one stored row to the next
  uint8_t* pixels;       // the pixel memory, null when none
  int32_t width;
  int32_t height;
  int32_t headerReserved;
  int32_t bytesPerPixel;
};

// The image descriptor: eleven words through which components and the host see an image.
struct ImageDescriptor {
  int32_t layout0;
  int32_t layout1;
  uint32_t formatTag;
  int32_t layout3;
  int32_t layout4;
  int32_t layoutFlag;  // 1: laid out by the FrameBuffer (4 bytes a pixel); 0: by a source
  int32_t width;
  int32_t height;  // writers store it positive; readers take its absolute value
  int32_t displayWidth;
  int32_t displayHeight;
  PixelHeader* pixelHeader;
};

// A rectangle in pixels: right and bottom exclusive, rows counted in storage order.
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

static_assert(offsetof(PixelHeader, rowOrderTag) == 0);
static_assert(offsetof(PixelHeader, stride) == 4);
static_assert(offsetof(PixelHeader, pixels) == 8);
static_assert(offsetof(PixelHeader, width) == 8 + sizeof(void*));
static_assert(offsetof(PixelHeader, height) == 12 + sizeof(void*));
static_assert(offsetof(PixelHeader, headerReserved) == 16 + sizeof(void*));
static_assert(offsetof(PixelHeader, bytesPerPixel) == 20 + sizeof(void*));
static_assert(sizeof(PixelHeader) == (sizeof(void*) == 4 ? 28 : 32));

static_assert(offsetof(ImageDescriptor, layout0) == 0);
static_assert(offsetof(ImageDescriptor, layout1) == 4);
static_assert(offsetof(ImageDescriptor, formatTag) == 8);
static_assert(offsetof(ImageDescriptor, layout3) == 12);
static_assert(offsetof(ImageDescriptor, layout4) == 16);
static_assert(offsetof(ImageDescriptor, layoutFlag) == 20);
static_assert(offsetof(ImageDescriptor, width) == 24);
static_assert(offsetof(ImageDescriptor, height) == 28);
static_assert(offsetof(ImageDescriptor, displayWidth) == 32);
static_assert(offsetof(ImageDescriptor, displayHeight) == 36);
static_assert(offsetof(ImageDescriptor, pixelHeader) == 40);
static_assert(sizeof(ImageDescriptor) == (sizeof(void*) == 4 ? 44 : 48));
static_assert(sizeof(PixelRect) == 16);
