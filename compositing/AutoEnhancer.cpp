#include "compositing/AutoEnhancer.h"

#include "imaging/AutoEnhance.h"
#include "platform/Result.h"

namespace {

constexpr int32_t kEnhanceFormat32 = 4;  // 32-bit pixels
constexpr int32_t kEnhanceWholeImage = 2;

}  // namespace

AutoEnhancer::AutoEnhancer(int32_t* status) {
  HRESULT result = S_OK;
  engine = AutoEnhanceCreate();
  if (engine == nullptr) {
    result = E_FAIL;
  } else if (AutoEnhanceSetFormat(engine, kEnhanceFormat32) == 0) {
    result = E_FAIL;
  } else if (AutoEnhanceSetMode(engine, kEnhanceWholeImage) == 0) {
    result = E_FAIL;
  }
  // After a failed setting the engine stays here and the destructor releases it.
  if (status != nullptr) *status = result;
}

AutoEnhancer::~AutoEnhancer() {
  if (engine != nullptr) AutoEnhanceDestroy(engine);
  engine = nullptr;
}

int32_t AutoEnhancer::Apply(const ImageDescriptor* image) {
  if (image == nullptr) return 0;
  if (AutoEnhanceSetReanalyse(engine, 1) == 0) return 0;
  const PixelHeader* header = image->pixelHeader;
  // The image is changed in place: its rows must lie inside the memory its header describes.
  if (header == nullptr || header->pixels == nullptr || image->width > header->width ||
      image->height > header->height) {
    return 0;
  }
  const int32_t result =
      AutoEnhanceApply(engine, header->pixels, image->width, image->height, header->stride);
  return result != 0 ? 1 : 0;
}
