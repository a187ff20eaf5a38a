// Whole-image copies fitted at the picture's display aspect, as the composition paths make
// them: the image transfer fits a picture of another shape centred and leaves the rest of the
// destination unwritten, so the bars around it are cleared here first. Otherwise they would
// keep whatever an earlier frame left in a buffer that is reused from frame to frame (the
// logo, a picture of another shape) and show it, to the host's effect and on the camera.
// Thread: the caller's; nothing is shared.
#pragma once

#include <cstdint>

#include "compositing/FrameBuffer.h"
#include "platform/ImageRecords.h"

// The centred area of a width x height image that has the display aspect aspectWidth :
// aspectHeight (both positive), the one the image transfer fits a picture into: for a wider
// image e = height x aspect (truncated, at most the width) and columns width/2 - e/2 to
// width/2 + e/2, halvings truncated; rows likewise for a taller one. In whole numbers, so that
// equal aspects give the whole image on every processor.
PixelRect CentredArea(int32_t width, int32_t height, int64_t aspectWidth, int64_t aspectHeight);

// The area of `destination` that a fitted copy of `source` writes: all of it when the display
// aspects are equal (a term that is not positive counts as the image's own size).
PixelRect FittedArea(const ImageDescriptor& destination, const ImageDescriptor& source);

// Clears what the fitted copy of `source` leaves unwritten in `destination`, then copies. The
// pixel next to each bar is cleared too (the copy writes it again), whichever way the transfer
// rounds the area's edge.
void CopyFitted(FrameBuffer& destination, const ImageDescriptor& source);
