#include "tools/kvxcam/HostEffect.h"

#include <libyuv.h>

#include <algorithm>

#include "tools/kvxcam/EffectImage.h"

void HostEffect::Use(EffectObject* effect) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Choosing the same effect again neither detaches nor restarts it.
  if (effect == effect_) return;
  if (effect_ != nullptr) effect_->Detach();
  if (effect != nullptr) effect->Restart();
  effect_ = effect;
}

ImageDescriptor* HostEffect::Between(const ImageDescriptor& input, int32_t width, int32_t height) {
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  if (betweenPixels_.size() < bytes) betweenPixels_.resize(bytes);
  betweenHeader_ = *input.pixelHeader;
  betweenHeader_.stride = width * 4;
  betweenHeader_.pixels = betweenPixels_.data();
  between_ = input;
  between_.pixelHeader = &betweenHeader_;
  return &between_;
}

void HostEffect::SetFrameObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void HostEffect::UseBackground(EffectObject* background) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (background == background_) return;
  if (background_ != nullptr) background_->Detach();
  if (background != nullptr) background->Restart();
  background_ = background;
}

EffectObject* HostEffect::Current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_;
}

void HostEffect::LastFrameSize(int32_t* width, int32_t* height) const {
  // Both numbers sit in one atomic value, so a reader never pairs the width of one frame with the
  // height of another.
  const uint64_t size = lastSize_.load(std::memory_order_relaxed);
  *width = static_cast<int32_t>(size >> 32);
  *height = static_cast<int32_t>(size & 0xffffffffu);
}

int32_t HostEffect::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (background_ != nullptr) background_->Detach();
  return effect_ != nullptr ? effect_->Detach() : 0;
}

int32_t HostEffect::GetFlags() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With neither chosen the frame passes as it comes: the library copies nothing for it, and
  // this object still sees (and counts) each frame.
  if (effect_ == nullptr && background_ == nullptr) return kEffectLooksOnly;
  int32_t flags = effect_ != nullptr ? effect_->GetFlags() : 0;
  // Both flags together make the library compose nothing while a zoom is on.
  if (background_ != nullptr && (flags & kEffectChoosesInputSize) == 0) flags |= kEffectZoomFirst;
  return flags;
}

int32_t HostEffect::NegotiateFormat(EffectFormatRequest* request) {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_ != nullptr ? effect_->NegotiateFormat(request) : 0;
}

int32_t HostEffect::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (background_ != nullptr) background_->Restart();
  return effect_ != nullptr ? effect_->Restart() : 0;
}

int32_t HostEffect::GetCode() {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_ != nullptr ? effect_->GetCode() : 0;
}

int32_t HostEffect::Process(int32_t reserved, int32_t* flags, EffectFrameSet* set) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t result = 0;
  EffectImage in;
  EffectImage out;
  const bool readable = ReadEffectFrameSet(set, &in, &out);
  // A frame handed over to look at (input and output the same image) is left as it is; an effect
  // chosen since its flags were asked for draws from the next frame on. Two images without an
  // effect (a library that composes as if the frame were changed) get the picture copied.
  const bool looking = set != nullptr && set->outputList != nullptr && set->inputImage == set->outputList[0];
  if (looking) {
    result = readable ? 1 : 0;
  } else if (background_ != nullptr && effect_ != nullptr && readable) {
    ImageDescriptor* between = Between(*set->inputImage, in.width, in.height);
    EffectFrameSet first = *set;
    first.outputList = &between;
    background_->Process(reserved, flags, &first);
    EffectFrameSet second = *set;
    second.inputImage = between;
    result = effect_->Process(reserved, flags, &second);
  } else if (background_ != nullptr) {
    result = background_->Process(reserved, flags, set);
  } else if (effect_ != nullptr) {
    result = effect_->Process(reserved, flags, set);
  } else if (readable) {
    result = libyuv::ARGBCopy(in.Row(0), in.RowStep(), out.Row(0), out.RowStep(),
                              std::min(in.width, out.width), std::min(in.height, out.height)) == 0;
  }
  if (readable) {
    lastSize_.store(static_cast<uint64_t>(out.width) << 32 | static_cast<uint32_t>(out.height),
                    std::memory_order_relaxed);
  }
  frames_.fetch_add(1, std::memory_order_relaxed);
  if (observer_) observer_();
  return result;
}
