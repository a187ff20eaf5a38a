/*
 * Copies a path into a fixed-size buffer, silently cutting what does not fit; a null source leaves
 * an empty string.
 */
#include "components/dravcore/DravStrCopy.h"

#include <cstddef>

#include "platform/DravCore.h"

void DravStrCopy(char16_t* destination, const char16_t* source) {
  if (destination == nullptr) return;
  size_t i = 0;
  if (source != nullptr) {
    for (; i + 1 < kPicturePathUnits && source[i] != u'\0'; ++i) destination[i] = source[i];
  }
  destination[i] = u'\0';
}
