#include "components/utessary/PixelPool.h"

#include <cstdint>
#include <new>
#include <utility>

namespace {

// value rounded up to a multiple of unit; false when that does not fit a size_t.
bool RoundUp(uint64_t value, uint64_t unit, uint64_t& rounded) {
  if (value > SIZE_MAX - (unit - 1)) return false;
  rounded = (value + unit - 1) / unit * unit;
  return true;
}

}  // namespace

std::unique_ptr<PixelPool> PixelPool::Create(int32_t width, int32_t height, int images) {
  if (width <= 0 || height <= 0 || images < 1 || width > INT32_MAX / 8) return nullptr;
  // Counted in 64 bits and checked against the address space, which on a 32-bit target is
  // smaller than the largest sizes asked for.
  const uint64_t stride =
      (static_cast<uint64_t>(width) * 4u + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  // The image's rows and the spare row after them.
  const uint64_t imageBytes = stride * (static_cast<uint64_t>(height) + 1u);
  const uint64_t page = PageMemory::PageBytes();
  uint64_t imagePages = 0;
  if (!RoundUp(imageBytes, page, imagePages) || imagePages > SIZE_MAX - page) return nullptr;
  const uint64_t slotBytes = imagePages + page;
  if (slotBytes > SIZE_MAX / static_cast<uint64_t>(images)) return nullptr;
  PageMemory memory(static_cast<size_t>(slotBytes * static_cast<uint64_t>(images)));
  if (memory.data() == nullptr) return nullptr;
  for (int i = 0; i < images; ++i) {
    const size_t guard = static_cast<size_t>(slotBytes * static_cast<uint64_t>(i + 1) - page);
    if (!memory.FenceOff(guard, static_cast<size_t>(page))) return nullptr;
  }
  std::unique_ptr<PixelPool> pool(new (std::nothrow) PixelPool());
  if (pool == nullptr) return nullptr;
  pool->memory_ = std::move(memory);
  pool->slotBytes_ = static_cast<size_t>(slotBytes);
  // The image ends where its guard page begins; both sizes are multiples of the alignment.
  pool->imageOffset_ = static_cast<size_t>(slotBytes - page - imageBytes);
  pool->images_ = images;
  pool->width_ = width;
  pool->height_ = height;
  pool->stride_ = static_cast<int32_t>(stride);
  return pool;
}

uint8_t* PixelPool::Image(int index) const {
  if (index < 0 || index >= images_) return nullptr;
  return memory_.data() + slotBytes_ * static_cast<size_t>(index) + imageOffset_;
}
