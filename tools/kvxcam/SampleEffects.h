// The sample effects kvxcam offers, by name, each made once and kept for the whole run (the
// library borrows effects; they must outlive their use).
// Thread: made and destroyed on the main thread; Find from any thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tools/kvxcam/KvxHostApi.h"

struct SampleEffectInfo {
  const char* name;
  const char* description;
};

// "none" first, then every sample effect, in the order --help and the page list them.
const std::vector<SampleEffectInfo>& SampleEffectList();
bool IsSampleEffectName(std::string_view name);
// "none, mirror, gray, ..." for messages.
std::string SampleEffectNames();

class SampleEffects {
 public:
  SampleEffects();
  ~SampleEffects();
  // The effect of that name, borrowed; null for "none" or an unknown name.
  EffectObject* Find(std::string_view name) const;

 private:
  struct Entry;
  std::vector<std::unique_ptr<Entry>> entries_;
};
