/*
 * Stands plain functions in for the image transfer and focus entry points and lets a test script
 * and read them through one object. The functions carry no context argument, so they find the log,
 * stamps and scripted answers through the static current pointer. Copy, Map and Focus dereference
 * it unchecked and so need a live instance; Create and Free do not.
 */
#include "tests/fakes/RecordingRovenna.h"

#include <cstring>
#include <stdexcept>

RecordingRovenna* RecordingRovenna::current = nullptr;

namespace {

void Fill(const ImageDescriptor& d, uint8_t value) {
  PixelHeader* h = d.pixelHeader;
  // An image without usable pixels is skipped, though its call is already in the log.
  if (h == nullptr || h->pixels == nullptr || h->width <= 0 || h->height <= 0) return;
  // Only width * 4 bytes of each row are stamped: with width 2 and stride 16, bytes 0-7 change and
  // 8-15 keep their old content.
  for (int32_t y = 0; y < h->height; ++y)
    std::memset(h->pixels + static_cast<size_t>(y) * h->stride, value, h->width * 4u);
}

ImageDescriptor* Create() { return new ImageDescriptor{}; }
void Free(ImageDescriptor* d, int32_t) { delete d; }

HRESULT Copy(ImageDescriptor destination, ImageDescriptor source, int32_t) {
  RecordingRovenna* f = RecordingRovenna::current;
  RovennaCall call;
  call.what = "copy";
  call.destination = destination.pixelHeader;
  call.source = source.pixelHeader;
  call.destinationImage = destination;
  call.sourceImage = source;
  f->calls.push_back(call);
  Fill(destination, f->copyStamp);
  return S_OK;
}

HRESULT Map(ImageDescriptor destination, const PixelRect* destinationRect, ImageDescriptor source,
            const PixelRect* sourceRect) {
  RecordingRovenna* f = RecordingRovenna::current;
  // Raised before logging, so a failed map leaves neither a log entry nor a stamp.
  if (f->throwOnMap) throw std::runtime_error("fault in the image transfer");
  RovennaCall call;
  call.what = "map";
  call.destination = destination.pixelHeader;
  call.source = source.pixelHeader;
  call.destinationImage = destination;
  call.sourceImage = source;
  // A null rectangle is logged as all zeros.
  if (destinationRect != nullptr) call.destinationRect = *destinationRect;
  if (sourceRect != nullptr) call.sourceRect = *sourceRect;
  f->calls.push_back(call);
  Fill(destination, f->mapStamp);
  return S_OK;
}

// Leaves the destination pixels untouched; only the log shows the call.
uint8_t Focus(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t stride) {
  RecordingRovenna* f = RecordingRovenna::current;
  RovennaCall call;
  call.what = "focus";
  call.sourcePixels = source;
  call.destinationPixels = destination;
  call.width = width;
  call.height = height;
  call.stride = stride;
  f->calls.push_back(call);
  return f->focusResult;
}

}  // namespace

// The tables are declared before the installers given their addresses, so they outlive them on
// destruction.
RecordingRovenna::RecordingRovenna()
    : rovenna_{Create, Free, Copy, Map},
      ostrel_{Focus},
      installRovenna_(&rovenna_),
      installOstrel_(&ostrel_) {
  current = this;
}

RecordingRovenna::~RecordingRovenna() { current = nullptr; }

std::vector<RovennaCall> RecordingRovenna::Calls(const std::string& what) const {
  std::vector<RovennaCall> selected;
  for (const RovennaCall& c : calls) {
    if (c.what == what) selected.push_back(c);
  }
  return selected;
}
