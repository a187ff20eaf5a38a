// A FrameBuffer owns the pixel memory of one image and the ImageDescriptor through which
// components, effects and the host see it. Not copyable or movable: its descriptor holds the
// address of its embedded pixel header. Its pixels may instead be memory lent by another
// owner (the camera's frame slot), which the buffer writes but never frees.
// Thread: no lock; its owner serialises every use (the engine's buffers live on the worker).
#pragma once

#include <cstdint>

#include "platform/ImageRecords.h"

class FrameBuffer {
 public:
  FrameBuffer();
  FrameBuffer(int32_t width, int32_t height);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Sizes the image to width x height at 4 bytes a pixel: nothing changes when the size is
  // the same; the memory is kept when it is large enough; otherwise fresh zeroed memory.
  // Returns 1, or 0 (buffer left empty) when the memory cannot be had or the size is bad.
  [[nodiscard]] int32_t Resize(int32_t width, int32_t height);
  [[nodiscard]] int32_t ResizeWithDisplay(int32_t width, int32_t height, int32_t displayWidth,
                                          int32_t displayHeight);
  // Frees the pixels and zeroes the header; the descriptor and display aspect stay.
  void Reset();
  // Zeroes every allocated byte (of lent memory, the image's bytes).
  void Clear();
  // Zeroes the pixels of the image outside `keep` (stored rows, right and bottom exclusive),
  // within the memory the buffer holds.
  void ClearOutside(const PixelRect& keep);
  // Makes this buffer a copy of the image `source` holds in its own memory: the descriptor's
  // words, the pixel header's layout and the stride x height pixel bytes, in this buffer's
  // own memory (kept when it is large enough). Returns 1, or 0 with this buffer left empty when `source` has
  // no pixels its header can account for or the memory cannot be had.
  [[nodiscard]] int32_t CopyFrom(const FrameBuffer& source);

  // When the descriptor describes an image in memory that is not this buffer's (a source's
  // frame in its own memory), copies that image, its pixel header's layout and its stride x
  // height bytes into this buffer's own memory and points the descriptor back at the buffer's
  // header; the descriptor's other words stay. Returns 1 (also when there is nothing to copy),
  // or 0 with the buffer left empty, describing no pixels, when the image cannot be copied.
  [[nodiscard]] int32_t KeepDescribedImage();

  // Replaces the pixels with `bytes` zeroed bytes of this buffer's own allocation, for
  // sources that lay out the image themselves. False (and no pixels, capacity 0) on failure.
  bool AllocatePixels(uint32_t bytes);

  // Makes the pixels `memory`, `bytes` long, lent by its owner, who keeps it valid while it is
  // lent; the image is width x height, laid out as Resize lays out fresh memory, its bytes as
  // the memory holds them. The buffer's own pixels are freed. Reset, Resize beyond `bytes`,
  // AllocatePixels and CopyFrom end the lending (the memory is left as it is). Returns 1, or 0
  // with the buffer left empty for null memory or a size that does not fit it.
  [[nodiscard]] int32_t UseLentMemory(uint8_t* memory, uint32_t bytes, int32_t width, int32_t height);
  // Shows the image `source` holds, in source's own memory, without a copy: as CopyFrom, but
  // the pixels are lent (valid only while `source`'s memory stays as it is). Returns 1, or 0
  // with this buffer left empty, as CopyFrom.
  [[nodiscard]] int32_t ShareFrom(const FrameBuffer& source);
  // Whether the pixels are lent memory.
  bool HoldsLentMemory() const { return lent_; }

  ImageDescriptor* imageDescriptor;  // owned
  PixelHeader pixelHeader;
  uint32_t capacity;  // bytes at pixelHeader.pixels; meaningful only while pixels is set
  int32_t displayWidth;
  int32_t displayHeight;

 private:
  [[nodiscard]] int32_t ResizeImpl(int32_t width, int32_t height, int32_t displayWidth,
                                   int32_t displayHeight);
  // The header and descriptor of a fresh width x height image at the pixels.
  void LayOut(int32_t width, int32_t height, int32_t displayWidth, int32_t displayHeight);
  void FreePixels();
  // Copies the `bytes` stored bytes of the image `from` describes into this buffer's own
  // memory (kept when it is large enough) and lays the header out as `from`'s. Returns 1, or 0
  // with the buffer left empty when the memory cannot be had.
  [[nodiscard]] int32_t TakeImage(const PixelHeader& from, uint64_t bytes);

  // Used when the image transfer component gives no descriptor, so that a FrameBuffer always
  // has one.
  ImageDescriptor fallbackDescriptor_;
  bool ownsComponentDescriptor_;
  bool lent_ = false;  // pixels are memory lent by another owner: never freed here
};
