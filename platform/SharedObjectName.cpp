// The names of the shared objects: prefixed by PELLUCAM_NAMESPACE on every platform, and on
// POSIX ended by the user's id, since /dev/shm is one folder for the whole machine (a Windows
// name is in the session's namespace already).
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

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
#ifndef _WIN32
  // Each user's objects are their own: another user's camera never meets this one, and a
  // name another user took is theirs, not ours to replace.
  name += "-" + std::to_string(geteuid());
#endif
  return name;
}
