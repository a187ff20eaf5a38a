/*
 * Serves the picture component from static functions that reach the live object through current_.
 * CreateObj hands out one shared address, and the other object calls accept only that one. Inter
 * records each known command before giving its scripted answer, and a successful render also
 * paints a pattern.
 */
#include "tests/fakes/FakeDravCore.h"

#include <stdexcept>

namespace {
char g_objectTag;  // the fake's objects are all this one address
}

FakeDravCore::FakeDravCore()
    : api_{&FakeDravCore::CreateObj, &FakeDravCore::Inter, &FakeDravCore::ReleaseObj, &FakeDravCore::StrCopy},
      scope_(&api_) {
  current_ = this;
}

// Runs before scope_ is destroyed, so the functions that use current_ check it for null.
FakeDravCore::~FakeDravCore() { current_ = nullptr; }

PictureObject FakeDravCore::CreateObj(uint32_t code) {
  FakeDravCore* self = current_;
  if (self == nullptr) return nullptr;
  self->lastCode = code;
  if (!self->giveObject) return nullptr;
  ++self->created;
  return &g_objectTag;
}

void FakeDravCore::ReleaseObj(PictureObject object) {
  if (current_ != nullptr && object == &g_objectTag) ++current_->released;
}

void FakeDravCore::StrCopy(char16_t* destination, const char16_t* source) {
  size_t i = 0;
  // Leaves room for the terminator: a longer path is cut to kPicturePathUnits - 1 units.
  for (; i + 1 < kPicturePathUnits && source[i] != u'\0'; ++i) destination[i] = source[i];
  destination[i] = u'\0';
}

int32_t FakeDravCore::Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in,
                            void* out) {
  FakeDravCore* self = current_;
  if (self == nullptr || object != &g_objectTag || interfaceNumber != kPictureInterface) return -1;
  switch (command) {
    case kPictureCmdOpen: {
      ++self->opens;
      self->lastOpen = *static_cast<const PictureOpenRecord*>(in);
      // The open command receives its path through `out`. It is copied before the scripted throw,
      // so the record is complete either way.
      self->lastPath = static_cast<const char16_t*>(out);
      if (self->throwOnOpen) throw std::runtime_error("decoder fault");
      return self->openResult;
    }
    case kPictureCmdGetSize: {
      ++self->sizes;
      if (self->sizeResult != 0) return self->sizeResult;
      auto* size = static_cast<int32_t*>(out);
      size[0] = self->pictureWidth;
      size[1] = self->pictureHeight;
      return 0;
    }
    case kPictureCmdRender: {
      ++self->renders;
      auto* record = static_cast<PictureRenderRecord*>(out);
      self->lastRender = *record;
      if (self->renderResult != 0) return self->renderResult;
      // Writes three bytes per pixel and leaves the rest of each stride untouched. Row 1, byte 2
      // gets 1 * 7 + 2 + 1 = 10.
      for (int32_t row = 0; row < record->height; ++row) {
        for (int32_t b = 0; b < record->width * 3; ++b)
          record->pixels[row * record->stride + b] = PatternByte(row, b);
      }
      return 0;
    }
    default:
      return -1;
  }
}
