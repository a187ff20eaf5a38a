#include "platform/Win32Headers.h"

#include <string>

#include "components/pellucam/ProducerHold.h"
#include "platform/SharedMemory.h"

namespace {

// The event's name: the segment's, which shared names keep ASCII, and "#producer".
std::wstring HoldName(const std::string& segment) {
  const std::string name = segment + "#producer";
  return std::wstring(name.begin(), name.end());
}

}  // namespace

std::unique_ptr<ProducerHold> ProducerHold::Take(const SharedMemory& memory) {
  if (memory.name().empty()) return nullptr;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, HoldName(memory.name()).c_str());
  if (event == nullptr) return nullptr;
  // One that exists already is another producer's (or held for a moment by a probe of a
  // producer that just went: the camera is taken a moment later then).
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    return nullptr;
  }
  return std::unique_ptr<ProducerHold>(new ProducerHold(reinterpret_cast<intptr_t>(event)));
}

bool ProducerHold::Held(const SharedMemory& memory) { return NameHeld(memory.name()); }

bool ProducerHold::NameHeld(const std::string& name) {
  if (name.empty()) return false;
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, HoldName(name).c_str());
  if (event == nullptr) return GetLastError() != ERROR_FILE_NOT_FOUND;  // refused: it exists
  CloseHandle(event);
  return true;
}

ProducerHold::~ProducerHold() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }
