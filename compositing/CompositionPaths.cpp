// The six composition paths and the stages they are made of. Every write stage reads the
// current image and writes the spare buffer, after which the two swap; the first write stage
// picks its buffer by the parity of the write stages that follow it, so that the last one
// always lands in the output and no final copy is needed. Calls into the host's effect and the
// image transfer go through GuardedCall: a fault there ends the frame like an exception.
// What the stages' buffer sizing, image calls and filters answer is not used (the (void)s): a
// buffer whose memory cannot be had stays empty and the later calls refuse an empty image, so
// a frame that cannot be made whole is left as far as it got.
#include <stdexcept>

#include "compositing/EffectCalls.h"
#include "compositing/EffectCompositor.h"
#include "compositing/FittedCopy.h"
#include "compositing/GuardedCall.h"
#include "compositing/ZoomArithmetic.h"
#include "platform/uRovenna.h"

namespace {

// The record a stage or an effect reads and writes through; zeroed, then filled.
struct StageImages {
  ImageDescriptor* outputs[1];
  EffectFrameSet set;
  StageImages(FrameBuffer* from, FrameBuffer* to) : outputs{to->imageDescriptor}, set{} {
    set.inputImage = from->imageDescriptor;
    set.outputList = outputs;
  }
};

bool IsBottomUp(uint32_t tag) { return tag == kBottomUpTag; }

// displayWidth / displayHeight, or 0 when the aspect cannot be formed.
double DisplayAspect(const ImageDescriptor* d) {
  if (d->displayHeight == 0) return 0.0;
  return static_cast<double>(d->displayWidth) / static_cast<double>(d->displayHeight);
}

int32_t AbsoluteHeight(const ImageDescriptor* d) { return d->height < 0 ? -d->height : d->height; }

}  // namespace

int32_t EffectCompositor::MiddleWriteStages(const FrameSettings& settings) const {
  return (settings.faceFocus ? 1 : 0) + (settings.tone ? 1 : 0);
}

void EffectCompositor::StartPair(Frame& frame, int32_t writeStagesAfterFirst) {
  FrameBuffer* first = writeStagesAfterFirst % 2 == 0 ? frame.output : &scratch;
  frame.pair.spare = first;
  frame.pair.current = first == frame.output ? &scratch : frame.output;
}

namespace {

// The display shape the image transfer fits a copy by: the descriptor's, else its size.
void DisplayShape(const ImageDescriptor* d, int64_t* width, int64_t* height) {
  const bool given = d->displayWidth > 0 && d->displayHeight > 0;
  *width = given ? d->displayWidth : d->width;
  *height = given ? d->displayHeight : d->height;
}

// Whether copying `from` into `to` would move its bytes unchanged: 32-bit pixels, the same size
// and row order, and the same display shape (no bars to fit it by).
bool CopyWouldBeExact(const ImageDescriptor* from, const ImageDescriptor* to) {
  if (from->pixelHeader == nullptr || to->pixelHeader == nullptr) return false;
  const PixelHeader& f = *from->pixelHeader;
  const PixelHeader& t = *to->pixelHeader;
  if (f.pixels == nullptr || t.pixels == nullptr || f.bytesPerPixel != 4 || t.bytesPerPixel != 4)
    return false;
  if (from->width <= 0 || from->height <= 0 || from->width != to->width || from->height != to->height)
    return false;
  if (static_cast<int64_t>(f.stride) < static_cast<int64_t>(from->width) * 4) return false;
  if (IsBottomUp(f.rowOrderTag) != IsBottomUp(t.rowOrderTag)) return false;
  int64_t fw = 0, fh = 0, tw = 0, th = 0;
  DisplayShape(from, &fw, &fh);
  DisplayShape(to, &tw, &th);
  return DisplayShapesFill(fw, fh, tw, th, to->width, to->height);
}

}  // namespace

bool EffectCompositor::PassesInputOn(const Frame& frame, bool effectFollows) const {
  // The pair as the copy would run: it writes `spare`; without it the next write stage writes
  // the other buffer, `current`.
  const ImageDescriptor* in = frame.input->imageDescriptor;
  if (!CopyWouldBeExact(in, frame.pair.spare->imageDescriptor)) return false;
  const FrameSettings& s = frame.settings;
  // The face focus writes its output in its input's layout; the automatic enhancement works
  // in place and must never change the captured frame, which later frames redraw.
  if (s.faceFocus) return frame.pair.current->imageDescriptor->pixelHeader->stride == in->pixelHeader->stride;
  if (s.autoEnhance) return false;
  return s.tone || effectFollows;
}

void EffectCompositor::FirstStage(Frame& frame, int32_t writeStagesAfter, bool effectFollows) {
  StartPair(frame, writeStagesAfter);
  if (writeStagesAfter > 0 && PassesInputOn(frame, effectFollows)) {
    // The next write stage reads the input itself and is the first: the parity of one stage
    // fewer chooses its buffer.
    StartPair(frame, writeStagesAfter - 1);
    frame.pair.current = frame.input;
    return;
  }
  CopyStage(frame);
}

void EffectCompositor::CopyStage(Frame& frame) {
  GuardedCall([&] { CopyFitted(*frame.pair.spare, *frame.input->imageDescriptor); });
  frame.pair.Swap();
}

void EffectCompositor::ZoomStage(Frame& frame) {
  FrameBuffer* result = frame.pair.spare;
  FrameBuffer* canvas = frame.pair.current;
  const ImageDescriptor* in = frame.input->imageDescriptor;
  const ZoomRect& zoomRect = frame.settings.zoomRect;
  const PixelRect whole{0, 0, frame.outW, frame.outH};
  const double inputAspect = DisplayAspect(in);
  const double outputAspect = DisplayAspect(frame.output->imageDescriptor);
  if (inputAspect != 0.0 && outputAspect != 0.0 && ZoomNeedsCanvas(inputAspect, outputAspect)) {
    // The input is first fitted at its own aspect on a black canvas grown by the zoom, so
    // that the crop keeps the picture's proportions.
    const ZoomCanvas size =
        ZoomCanvasSize(zoomRect, frame.output->pixelHeader.width, frame.output->pixelHeader.height);
    (void)canvas->Resize(size.width, size.height);
    canvas->Clear();
    canvas->pixelHeader.rowOrderTag = frame.input->pixelHeader.rowOrderTag;
    GuardedCall([&] { (void)RovennaCopyImage(*canvas->imageDescriptor, *in, 1); });
    const float mx = static_cast<float>(size.width) / kZoomReferenceWidth;
    const float my = static_cast<float>(size.height) / kZoomReferenceHeight;
    const bool mirrored = IsBottomUp(in->formatTag) || IsBottomUp(canvas->pixelHeader.rowOrderTag);
    const PixelRect crop = ZoomCropRect(zoomRect, mx, my, size.height, mirrored);
    (void)result->Resize(frame.outW, frame.outH);
    GuardedCall([&] {
      (void)ResizeMapDibWithRect(*result->imageDescriptor, &whole, *canvas->imageDescriptor, &crop);
    });
    (void)canvas->Resize(frame.outW, frame.outH);
  } else {
    const int32_t inH = AbsoluteHeight(in);
    const float mx = static_cast<float>(in->width) / kZoomReferenceWidth;
    const float my = static_cast<float>(inH) / kZoomReferenceHeight;
    const bool mirrored = IsBottomUp(in->formatTag) || IsBottomUp(frame.input->pixelHeader.rowOrderTag);
    const PixelRect crop = ZoomCropRect(zoomRect, mx, my, inH, mirrored);
    (void)result->Resize(frame.outW, frame.outH);
    GuardedCall([&] { (void)ResizeMapDibWithRect(*result->imageDescriptor, &whole, *in, &crop); });
  }
  frame.pair.Swap();
}

void EffectCompositor::MiddleStages(Frame& frame) {
  if (frame.settings.faceFocus) {
    StageImages images(frame.pair.current, frame.pair.spare);
    (void)faceFocus->Apply(&images.set);
    frame.pair.Swap();
  }
  if (frame.settings.autoEnhance) (void)autoEnhance->Apply(frame.pair.current->imageDescriptor);
  if (frame.settings.tone) {
    StageImages images(frame.pair.current, frame.pair.spare);
    (void)tone->Apply(&images.set, frame.settings.toneValues);
    frame.pair.Swap();
  }
}

void EffectCompositor::EffectStage(Frame& frame) {
  StageImages images(frame.pair.current, frame.pair.spare);
  int32_t unusedFlags = 0;
  int32_t* flags = frame.redrawFlags != nullptr ? frame.redrawFlags : &unusedFlags;
  {
    ScopedLock lock(*effectLock);
    if (EffectObject* e = effect.load()) GuardedHostCall([&] { EffectProcess(e, 0, flags, &images.set); });
  }
  frame.pair.Swap();
}

void EffectCompositor::LookStage(Frame& frame) {
  StageImages images(frame.output, frame.output);
  int32_t unusedFlags = 0;
  int32_t* flags = frame.redrawFlags != nullptr ? frame.redrawFlags : &unusedFlags;
  ScopedLock lock(*effectLock);
  if (EffectObject* e = effect.load()) GuardedCall([&] { EffectProcess(e, 0, flags, &images.set); });
}

void EffectCompositor::ZoomCropAfterEffect(Frame& frame, bool alwaysMirrored) {
  const float mx = static_cast<float>(frame.outW) / kZoomReferenceWidth;
  const float my = static_cast<float>(frame.outH) / kZoomReferenceHeight;
  const bool mirrored = alwaysMirrored || IsBottomUp(frame.input->imageDescriptor->formatTag) ||
                        IsBottomUp(frame.pair.current->pixelHeader.rowOrderTag);
  const PixelRect crop = ZoomCropRect(frame.settings.zoomRect, mx, my, frame.outH, mirrored);
  const PixelRect whole{0, 0, frame.outW, frame.outH};
  (void)frame.pair.spare->Resize(frame.outW, frame.outH);
  GuardedCall([&] {
    (void)ResizeMapDibWithRect(*frame.pair.spare->imageDescriptor, &whole,
                               *frame.pair.current->imageDescriptor, &crop);
  });
  frame.pair.Swap();
}

void EffectCompositor::NegotiateFormat(Frame& frame) {
  const ImageDescriptor* in = frame.input->imageDescriptor;
  EffectFormatRequest request{};
  request.size = static_cast<int32_t>(sizeof(EffectFormatRequest));
  request.outputWidth = frame.outW;
  request.outputHeight = frame.outH;
  request.aspect = DisplayAspect(in);
  {
    ScopedLock lock(*effectLock);
    if (EffectObject* e = effect.load()) GuardedHostCall([&] { EffectNegotiateFormat(e, &request); });
  }
  // An input size no frame of the library may have (none at all, or past the frame limits) is
  // refused: the frame is not composed, and nothing is allocated for it.
  if (!FrameSizeAllowed(request.inputWidth, request.inputHeight)) {
    throw std::length_error("the effect asked for an input size out of the frame limits");
  }
  // The stages before the effect run at the size the effect takes its input at.
  (void)frame.output->ResizeWithDisplay(request.inputWidth, request.inputHeight, in->displayWidth,
                                        in->displayHeight);
  (void)scratch.ResizeWithDisplay(request.inputWidth, request.inputHeight, in->displayWidth,
                                  in->displayHeight);
}

int32_t EffectCompositor::ComposePlain(Frame& frame) {
  const FrameSettings& s = frame.settings;
  if (!s.zoom && !s.faceFocus && !s.tone) {
    // One copy straight into the output; `scratch` is not touched.
    GuardedCall([&] { CopyFitted(*frame.output, *frame.input->imageDescriptor); });
    if (s.autoEnhance) (void)autoEnhance->Apply(frame.output->imageDescriptor);
    return 0;
  }
  (void)scratch.Resize(frame.outW, frame.outH);
  if (s.zoom) {
    StartPair(frame, MiddleWriteStages(s));
    ZoomStage(frame);
  } else {
    FirstStage(frame, MiddleWriteStages(s), false);
  }
  MiddleStages(frame);
  return 0;
}

int32_t EffectCompositor::ComposeZoomThenEffect(Frame& frame) {
  (void)scratch.Resize(frame.outW, frame.outH);
  if (frame.settings.zoom) {
    StartPair(frame, MiddleWriteStages(frame.settings) + 1);
    ZoomStage(frame);
  } else {
    FirstStage(frame, MiddleWriteStages(frame.settings) + 1, true);
  }
  MiddleStages(frame);
  EffectStage(frame);
  return 0;
}

int32_t EffectCompositor::ComposeEffectThenZoom(Frame& frame) {
  (void)scratch.Resize(frame.outW, frame.outH);
  FirstStage(frame, MiddleWriteStages(frame.settings) + 2, true);
  MiddleStages(frame);
  EffectStage(frame);
  ZoomCropAfterEffect(frame, false);
  return 0;
}

int32_t EffectCompositor::ComposeEffectSized(Frame& frame) {
  NegotiateFormat(frame);
  FirstStage(frame, MiddleWriteStages(frame.settings) + 1, true);
  MiddleStages(frame);
  (void)frame.pair.spare->Resize(frame.outW, frame.outH);
  EffectStage(frame);
  return 0;
}

// An effect that chooses its input size and wants the zoom first, while the zoom is active:
// the input is zoomed first, at the output size and into a buffer of its own (the canvas, when
// one is needed, in `scratch`), exactly as the plain path would show it; the sized path then
// runs on the zoomed frame, whose display aspect is the output's.
int32_t EffectCompositor::ComposeEffectSizedZoomFirst(Frame& frame) {
  (void)zoomed.Resize(frame.outW, frame.outH);
  (void)scratch.Resize(frame.outW, frame.outH);
  Frame zoomFirst{frame.input,
                  frame.output,
                  frame.redrawFlags,
                  frame.outW,
                  frame.outH,
                  frame.settings,
                  BufferPair{&zoomed, &scratch, &scratch, &zoomed}};
  ZoomStage(zoomFirst);
  Frame sized{&zoomed,
              frame.output,
              frame.redrawFlags,
              frame.outW,
              frame.outH,
              frame.settings,
              BufferPair{frame.output, &scratch, nullptr, nullptr}};
  return ComposeEffectSized(sized);
}

int32_t EffectCompositor::ComposeEffectSizedThenZoom(Frame& frame) {
  NegotiateFormat(frame);
  FirstStage(frame, MiddleWriteStages(frame.settings) + 2, true);
  MiddleStages(frame);
  (void)frame.pair.spare->Resize(frame.outW, frame.outH);
  EffectStage(frame);
  ZoomCropAfterEffect(frame, true);
  return 0;
}
