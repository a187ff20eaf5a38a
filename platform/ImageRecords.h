// The image records exchanged with the host, its effects and the outside components. The
// descriptor, the pixel header and the row-order tags are the public header's (one definition
// for the library and its hosts); the pixel rectangle is the components' own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/uKvxCoreLib/KvxImage.h"

// A rectangle in pixels: right and bottom exclusive, rows counted in storage order.
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(PixelRect) == 16);
