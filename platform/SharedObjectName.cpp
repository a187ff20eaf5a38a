// The names of the shared objects, prefixed by PELLUCAM_NAMESPACE; the same on every platform.
#include <cstdlib>

#include "platform/SharedMemory.h"

namespace {

bool NamespaceCharOk(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

std::string NamespacePrefix() {
  const char* value = std::getenv("PELLUCAM_NAMESPACE");
  if (value == nullptr) return {};
  std::string_view prefix(value);
  if (prefix.size() > 64) return {};
  for (char c : prefix) {
    if (!NamespaceCharOk(c)) return {};
  }
  return std::string(prefix);
}

}  // namespace

std::string SharedNamespace() { return NamespacePrefix(); }

std::string SharedObjectName(std::string_view base) {
  if (base.empty() || base.find('/') != std::string_view::npos) return {};
#ifdef _WIN32
  std::string name;  // a kernel object's name in the session's namespace
#else
  std::string name = "/";  // the form shm_open expects
#endif
  name += NamespacePrefix();
  name += base;
  return name;
}
