// The face focus component: one renderer for the process, created at the first frame, so that
// the tracking state carries from call to call.
#include <new>
#include <string>

#include "FaceFocusRenderer.h"
#include "platform/ComponentTable.h"
#include "platform/ModulePin.h"
#include "platform/Ostrel.h"

namespace {

// Detection runs on the renderer's own thread, so that the frame pipeline never waits for it.
// The renderer and its thread live as long as the process, so the code they run stays loaded
// whatever the host unloads.
FaceFocusRenderer* Renderer() {
  static FaceFocusRenderer* renderer = [] {
    (void)PinOwnModule();  // a program that links us statically needs no pin
    return new (std::nothrow) FaceFocusRenderer(std::string(), FaceFocusRenderer::DetectionMode::kThread);
  }();
  return renderer;
}

uint8_t ShowFocus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                  int32_t stride) {
  try {
    FaceFocusRenderer* renderer = Renderer();
    if (renderer == nullptr) return 0;
    return renderer->Render(source, destination, width, height, stride) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

const OstrelApi kRealOstrel = {ShowFocus};

}  // namespace

void InstallRealOstrel() { Component<OstrelApi>::Install(&kRealOstrel); }
