/*
 * Shortens an over-long device path to a prefix and hash, and matches such a name by shortening
 * the candidate again.
 */
#include "components/nimbrel/ListedDevicePath.h"

#include <cstdint>

#include "platform/Utf16.h"

namespace {

constexpr size_t kHashUnits = 1 + 16;  // "~" and the hash's hex digits

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string ListedDevicePath(const std::string& path) {
  std::u16string units;
  if (!Utf8ToUtf16(path, units) || units.size() <= kListedPathUnits) return path;
  // Leaves 127 - 17 = 110 units for the prefix.
  units.resize(kListedPathUnits - kHashUnits);
  // A surrogate pair is never cut in two.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.back() = u'_';
  std::string listed;
  Utf16ToUtf8(units, listed);
  static const char kHex[] = "0123456789abcdef";
  const uint64_t h = Fnv1a(path);
  listed += '~';
  // Highest four bits first, leading zeros kept, so the hash always takes 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) listed += kHex[(h >> shift) & 0xF];
  return listed;
}

bool ListedPathNames(const std::string& listed, const std::string& path) {
  // The hash cannot be turned back into a path, so the candidate is recomputed and compared.
  return ListedDevicePath(path) == listed;
}
