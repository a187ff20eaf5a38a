/*
 * Implements the driver table as lambdas that log each call, keep its arguments and return what
 * the current FakePellucam scripts. FakeNamedEvent writes to the same log, so a test can check the
 * order of driver calls and event calls together. ScopedFakePellucam connects a fake to the table,
 * and the fake must outlive that scope.
 */
#include "tests/fakes/FakePellucam.h"

#include <cstring>

FakePellucam* FakePellucam::current = nullptr;
std::unique_ptr<FakeNamedEvent> FakeNamedEvent::next;
int FakeNamedEvent::opens = 0;
std::string FakeNamedEvent::lastName;

namespace {

// Entries are dropped when no fake is current, so an event may be destroyed after the scope has
// ended.
void Log(const std::string& entry) {
  if (FakePellucam::current != nullptr) FakePellucam::current->log.push_back(entry);
}

// The entries are positional and must follow the field order of PellucamApi.
const PellucamApi kFakeApi = {
    [] {
      Log("Open");
      return FakePellucam::current->openResult;
    },
    [] { Log("Close"); },
    [](VideoFormatRecord* list, uint32_t* count) -> HRESULT {
      FakePellucam& f = *FakePellucam::current;
      if (list == nullptr) {
        Log("List");
        *count = static_cast<uint32_t>(f.formats.size());
        return S_OK;
      }
      Log("List[" + std::to_string(*count) + "]");
      // A scripted number replaces the real one and may exceed the list: with formatsReturned 5,
      // two formats and room for 8, two records are written and the count says 5.
      uint32_t n = f.formatsReturned >= 0 ? static_cast<uint32_t>(f.formatsReturned)
                                          : static_cast<uint32_t>(f.formats.size());
      if (n > *count) n = *count;
      for (uint32_t i = 0; i < n && i < f.formats.size(); ++i) list[i] = f.formats[i];
      *count = n;
      return S_OK;
    },
    [](const VideoFormatRecord* format, const uint8_t* pixels, uint32_t byteCount) {
      FakePellucam& f = *FakePellucam::current;
      Log("SetImage");
      f.lastFormat = *format;
      f.lastPixels = pixels;
      f.lastByteCount = byteCount;
      return f.setImageResult;
    },
    [](int32_t* count) {
      FakePellucam& f = *FakePellucam::current;
      Log("Using");
      // Saved before the next line overwrites it, so a test can check what the caller passed in.
      f.usingCountOnEntry = *count;
      *count = f.usingCount;
      return f.usingResult;
    },
    [](char16_t* buffer, uintptr_t capacity) {
      FakePellucam& f = *FakePellucam::current;
      Log("Name");
      f.lastNameBuffer = buffer;
      f.lastNameCapacity = capacity;
      return f.nameResult;
    },
    [](const VideoFormatRecord* format, uint8_t** pixels, uint32_t* capacity) -> HRESULT {
      FakePellucam& f = *FakePellucam::current;
      if (format == nullptr) {
        Log("Return");
        return S_OK;
      }
      Log("Lend");
      if (f.lendable.empty()) return E_NOTIMPL;
      // Two memories are lent as 0, 1, 0. The check above also keeps the modulo from dividing by
      // zero.
      std::vector<uint8_t>& memory = f.lendable[f.lends++ % f.lendable.size()];
      *pixels = memory.data();
      *capacity = static_cast<uint32_t>(memory.size());
      return S_OK;
    },
};

}  // namespace

VideoFormatRecord FakeFormat(int32_t width, int32_t height) {
  VideoFormatRecord r;
  std::memset(&r, 0, sizeof(r));
  r.bmiHeader.biSize = 40;
  r.bmiHeader.biWidth = width;
  r.bmiHeader.biHeight = height;
  return r;
}

ScopedFakePellucam::ScopedFakePellucam(FakePellucam& fake) : scope_(&kFakeApi) {
  FakePellucam::current = &fake;
}

ScopedFakePellucam::~ScopedFakePellucam() { FakePellucam::current = nullptr; }

FakeNamedEvent::~FakeNamedEvent() { Log("~Event"); }

void FakeNamedEvent::Set() { Log("Set"); }

void FakeNamedEvent::Reset() { Log("Reset"); }

WaitResult FakeNamedEvent::Wait(uint32_t ms) {
  Log("Wait(" + std::to_string(ms) + ")");
  if (results_.empty()) return WaitResult::kSignalled;
  // With two results, the calls get the first, the second, then the second again.
  const WaitResult r = results_[calls_ < results_.size() ? calls_ : results_.size() - 1];
  ++calls_;
  return r;
}

std::unique_ptr<NamedEvent> FakeNamedEvent::OpenFake(std::string_view name) {
  ++opens;
  lastName.assign(name);
  // Moving leaves next null, so each event is handed out once and a further open finds none until
  // a test sets another.
  return std::move(next);
}
