/*
 * Routes the focus call through the component table, handing CallComponent a 0, which callers read
 * as failure.
 */
#include "platform/Ostrel.h"

#include "platform/ComponentTable.h"

uint8_t MDShowFocus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                    int32_t stride) {
  return CallComponent(&OstrelApi::showFocus, static_cast<uint8_t>(0), source, destination, width, height,
                       stride);
}
