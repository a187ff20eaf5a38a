#include "components/utessary/PixelPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace {

size_t PageBytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096u;
}

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::unique_ptr<PixelPool> PixelPool::Create(int32_t width, int32_t height, int images) {
  if (width <= 0 || height <= 0 || images < 1 || width > INT32_MAX / 8) return nullptr;
  const size_t stride = RoundUp(static_cast<size_t>(width) * 4u, kRowAlignment);
  // The image's rows and the spare row after them.
  const size_t imageBytes = stride * (static_cast<size_t>(height) + 1u);
  const size_t page = PageBytes();
  const size_t slotBytes = RoundUp(imageBytes, page) + page;
  const size_t total = slotBytes * static_cast<size_t>(images);
  if (total / static_cast<size_t>(images) != slotBytes) return nullptr;
  void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  std::unique_ptr<PixelPool> pool(new (std::nothrow) PixelPool());
  if (pool == nullptr) {
    munmap(mapping, total);
    return nullptr;
  }
  pool->mapping_ = static_cast<uint8_t*>(mapping);
  pool->mappingBytes_ = total;
  pool->slotBytes_ = slotBytes;
  // The image ends where its guard page begins; both sizes are multiples of the alignment.
  pool->imageOffset_ = slotBytes - page - imageBytes;
  pool->images_ = images;
  pool->width_ = width;
  pool->height_ = height;
  pool->stride_ = static_cast<int32_t>(stride);
  for (int i = 0; i < images; ++i) {
    uint8_t* guard = pool->mapping_ + slotBytes * static_cast<size_t>(i + 1) - page;
    if (mprotect(guard, page, PROT_NONE) != 0) return nullptr;
  }
  return pool;
}

PixelPool::~PixelPool() {
  if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
}

uint8_t* PixelPool::Image(int index) const {
  if (index < 0 || index >= images_) return nullptr;
  return mapping_ + slotBytes_ * static_cast<size_t>(index) + imageOffset_;
}
