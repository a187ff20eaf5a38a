/*
 * Measures UTF-16 fields and converts text between UTF-16 and UTF-8. Both converters decode one
 * code point at a time, check it, and write it in the other encoding; the first ill-formed
 * sequence ends the work with false. PathField16ToUtf8 bounds its field with BoundedLength16
 * before it converts the text ahead of the terminator.
 */
#include "platform/Utf16.h"

#include <cstdint>

size_t BoundedLength16(const char16_t* text, size_t capacity) {
  // Null gives the same answer as a missing terminator, so one test for length >= capacity refuses
  // both.
  if (text == nullptr) return capacity;
  for (size_t i = 0; i < capacity; ++i) {
    if (text[i] == u'\0') return i;
  }
  return capacity;
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate as the last unit has no partner, and reading one would pass the end of
      // the view.
      if (i + 1 >= in.size()) return false;
      uint32_t low = in[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = static_cast<uint8_t>(in[i]);
    uint32_t c;
    size_t extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      // A continuation byte (80 to BF) in lead position ends up here, as does F8 or above.
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= in.size()) return false;
      uint8_t cont = static_cast<uint8_t>(in[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest value that needs that many continuation bytes, so overlong forms
    // fail: C0 80 decodes to 0 with extra 1, below 0x80.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return true;
}

bool PathField16ToUtf8(const char16_t* field, size_t capacity, std::string& out) {
  out.clear();
  if (field == nullptr || capacity == 0) return false;
  size_t length = BoundedLength16(field, capacity);
  // The length is the index of the first NUL, so the converted text cannot contain one.
  if (length == 0 || length >= capacity) return false;
  return Utf16ToUtf8(std::u16string_view(field, length), out);
}
