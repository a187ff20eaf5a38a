// dravPltfm.dll: the bounded path copy the picture object's open command reads.
#include "components/dravcore/DravStrCopy.h"

extern "C" void KvxDravStrCopy(char16_t* destination, const char16_t* source) {
  DravStrCopy(destination, source);
}
