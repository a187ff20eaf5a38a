// The enumerators a filter and its pins hand out (IEnumPins, IEnumMediaTypes) over a list
// taken when the enumerator is made; the test sink uses them too.
// Threads: any, one at a time per enumerator (as COM's enumerators are used).
#pragma once

#include <vector>

#include "tools/pellucam-filter/ComPtr.h"
#include "tools/pellucam-filter/MediaTypes.h"

// New enumerators with one reference, owned by the caller; null when memory runs out.
IEnumPins* NewPinEnumerator(const std::vector<ComPtr<IPin>>& pins);
IEnumMediaTypes* NewMediaTypeEnumerator(const std::vector<MediaType>& types);
