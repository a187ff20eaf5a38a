#include "tools/kvxcam/KvxHostApi.h"

#include <vector>

bool ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  if (in.find('\0') != std::string_view::npos) return false;
  const std::string text(in);
  // Each UTF-8 byte gives at most one UTF-16 unit.
  std::vector<char16_t> wide(text.size() + 1);
  const int32_t units = KvxUtf8ToUtf16(text.c_str(), wide.data(), wide.size());
  if (units < 0) return false;
  out.assign(wide.data(), static_cast<size_t>(units));
  return true;
}

bool ToUtf8(const char16_t* text, size_t capacity, std::string& out) {
  out.clear();
  size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  // Each UTF-16 unit gives at most three UTF-8 bytes (a pair gives four for two units).
  std::vector<char> narrow(length * 3 + 1);
  const int32_t bytes = KvxUtf16ToUtf8(text, length, narrow.data(), narrow.size());
  if (bytes < 0) return false;
  out.assign(narrow.data(), static_cast<size_t>(bytes));
  return true;
}
