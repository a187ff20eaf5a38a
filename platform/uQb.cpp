/*
 * Routes file opening through CallComponent, giving -1 as the failure result.
 */
#include "platform/uQb.h"

#include "platform/ComponentTable.h"

intptr_t QbOpenFile(const char16_t* path, int32_t mode, int32_t flags) {
  return CallComponent(&QbApi::openFile, static_cast<intptr_t>(-1), path, mode, flags);
}
