// Sample effects of the host program: each reads the input image and writes the output image
// of the same size, through libyuv.
#pragma once

#include <memory>
#include <string>

#include "compositing/EffectObject.h"

// "mirror", "sepia", "gray"; null for any other name.
std::unique_ptr<EffectObject, void (*)(EffectObject*)> MakeSampleEffect(const std::string& name);
