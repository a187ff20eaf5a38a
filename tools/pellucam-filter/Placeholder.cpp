#include "tools/pellucam-filter/Placeholder.h"

#include <cstring>

#include "tools/pellucam-filter/DirectShowHeaders.h"
#include "tools/pellucam-filter/VideoFormat.h"

namespace {

constexpr wchar_t kText[] = L"Pellucam Virtual Camera is not running";

// Owners of the GDI objects one drawing needs.
struct Gdi {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  HGDIOBJ oldFont = nullptr;
  ~Gdi() {
    if (oldFont != nullptr) SelectObject(dc, oldFont);
    if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
    if (font != nullptr) DeleteObject(font);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
};

void Fill(std::vector<uint8_t>& pixels, uint32_t colour) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
}

}  // namespace

const CameraPicture& Placeholder::At(int32_t width, int32_t height) {
  if (picture_.width != width || picture_.height != height || pixels_.empty()) Draw(width, height);
  return picture_;
}

void Placeholder::Draw(int32_t width, int32_t height) {
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  Fill(pixels_, kPlaceholderBackground);
  picture_ = {pixels_.data(), width, height, width * 4, false, kDefaultTimePerFrame, 0};

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the picture is kept
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  Gdi gdi;
  void* bits = nullptr;
  gdi.dc = CreateCompatibleDC(nullptr);
  if (gdi.dc == nullptr) return;  // the plain background, then
  gdi.bitmap = CreateDIBSection(gdi.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (gdi.bitmap == nullptr || bits == nullptr) return;
  std::memcpy(bits, pixels_.data(), pixels_.size());
  gdi.oldBitmap = SelectObject(gdi.dc, gdi.bitmap);
  // The text fills about nine tenths of the width.
  const int fontHeight = width / 22 > 8 ? width / 22 : 8;
  gdi.font =
      CreateFontW(-fontHeight, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
  if (gdi.font != nullptr) gdi.oldFont = SelectObject(gdi.dc, gdi.font);
  SetBkMode(gdi.dc, TRANSPARENT);
  SetTextColor(gdi.dc,
               RGB(kPlaceholderText >> 16 & 0xFF, kPlaceholderText >> 8 & 0xFF, kPlaceholderText & 0xFF));
  RECT area{0, 0, width, height};
  DrawTextW(gdi.dc, kText, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  GdiFlush();
  std::memcpy(pixels_.data(), bits, pixels_.size());
}
