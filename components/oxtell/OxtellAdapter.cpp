// The image-control component has nothing to control on this platform: start and stop
// succeed and do nothing.
#include "platform/ComponentTable.h"
#include "platform/Oxtell.h"
#include "platform/Result.h"

namespace {

int32_t Start() { return S_OK; }
int32_t Stop() { return S_OK; }

const OxtellApi kRealOxtell = {Start, Stop};

}  // namespace

void InstallRealOxtell() { Component<OxtellApi>::Install(&kRealOxtell); }
