// The source factory. The sources join it as they land.
#include "sources/VideoSource.h"

VideoSource* CreateVideoSource(const int32_t* kind, const SourceDescriptor* descriptor, int32_t /*width*/,
                               int32_t /*height*/, const HostWindow* /*window*/) {
  if (kind == nullptr || descriptor == nullptr) return nullptr;
  return nullptr;
}
