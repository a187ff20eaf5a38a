// The pixel work of the image transfer component, all of it done by libyuv.
// Thread: any thread; each thread keeps its own conversion scratch (see RovennaTransfer.cpp).
#pragma once

#include "components/urovenna/RovennaImage.h"
#include "platform/ImageRecords.h"
#include "platform/Result.h"

// Scales the stored rows `sourceRect` of `source` onto the stored rows `destinationRect` of
// the 32-bit `destination`, each axis on its own, bilinear (a flat colour stays exactly as it
// is). When the two rectangles have the same size it is an exact per-pixel copy or
// conversion. When the row orders differ the picture is turned upside down in storage so that
// it stands the same way up. Both rectangles must be non-empty and inside their images. Only
// the destination rectangle is written.
HRESULT RovennaTransfer(const RovennaImage& destination, const PixelRect& destinationRect,
                        const RovennaImage& source, const PixelRect& sourceRect);
