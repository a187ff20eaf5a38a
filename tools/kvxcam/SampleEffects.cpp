/*
 * Holds the names and descriptions of the built-in effects and one ready object for each name
 * except "none". The name functions read the static list, while Find searches the objects made by
 * the constructor. The two are matched by name alone, so a new effect needs the same spelling in
 * both.
 */
#include "tools/kvxcam/SampleEffects.h"

#include <string>

#include "tools/kvxcam/SimpleEffects.h"
#include "tools/kvxcam/SoftFocusEffect.h"
#include "tools/kvxcam/TilesEffect.h"
#include "tools/kvxcam/WaveEffect.h"

const std::vector<SampleEffectInfo>& SampleEffectList() {
  static const std::vector<SampleEffectInfo> list = {
      {"none", "the picture as it comes"},
      {"mirror", "left and right swapped, as in a mirror"},
      {"gray", "shades of grey"},
      {"sepia", "an old photograph's brown tones"},
      {"wave", "the picture sways in a travelling wave (animated, also on a still picture)"},
      {"tiles", "the picture four times: as it is, mirrored, grey and sepia (chooses its input size)"},
      {"softfocus", "the background blurred, the face kept sharp (OpenCV face detection)"},
  };
  return list;
}

bool IsSampleEffectName(std::string_view name) {
  for (const SampleEffectInfo& info : SampleEffectList()) {
    if (name == info.name) return true;
  }
  return false;
}

// Joins the names in list order: "none, mirror, gray, sepia, wave, tiles, softfocus".
std::string SampleEffectNames() {
  std::string names;
  for (const SampleEffectInfo& info : SampleEffectList()) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

// The effects' destructors are not virtual (the interface's is protected); a shared_ptr made for
// the concrete type deletes through that type.
struct SampleEffects::Entry {
  // A view, not a copy: the constructor passes string literals, which outlive the entry.
  std::string_view name;
  std::shared_ptr<EffectObject> effect;
};

SampleEffects::SampleEffects() {
  auto add = [this](std::string_view name, std::shared_ptr<EffectObject> effect) {
    entries_.push_back(std::make_unique<Entry>(Entry{name, std::move(effect)}));
  };
  add("mirror", std::make_shared<SimpleEffect>(SimpleEffect::Kind::kMirror));
  add("gray", std::make_shared<SimpleEffect>(SimpleEffect::Kind::kGray));
  add("sepia", std::make_shared<SimpleEffect>(SimpleEffect::Kind::kSepia));
  add("wave", std::make_shared<WaveEffect>());
  add("tiles", std::make_shared<TilesEffect>());
  add("softfocus", std::make_shared<SoftFocusEffect>());
}

// Defined here, where Entry is complete, because destroying the unique_ptrs in entries_ needs its
// full type.
SampleEffects::~SampleEffects() = default;

// The pointer stays owned by entries_, so callers must not delete it. Null is the answer for
// "none" as well as for an unknown name; IsSampleEffectName tells them apart.
EffectObject* SampleEffects::Find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry->name == name) return entry->effect.get();
  }
  return nullptr;
}
