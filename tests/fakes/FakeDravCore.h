// A scriptable picture component: objects that record the commands they get and answer as
// scripted. Installs itself for its lifetime; one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ComponentTable.h"
#include "platform/DravCore.h"

class FakeDravCore {
 public:
  FakeDravCore();
  ~FakeDravCore();
  FakeDravCore(const FakeDravCore&) = delete;
  FakeDravCore& operator=(const FakeDravCore&) = delete;

  // Script.
  bool giveObject = true;
  int32_t openResult = 0;
  bool throwOnOpen = false;
  int32_t sizeResult = 0;
  int32_t pictureWidth = 4;
  int32_t pictureHeight = 2;
  int32_t renderResult = 0;

  // Record.
  int created = 0;
  int released = 0;
  int opens = 0;
  int sizes = 0;
  int renders = 0;
  uint32_t lastCode = 0;
  PictureOpenRecord lastOpen{};
  std::u16string lastPath;
  PictureRenderRecord lastRender{};

  // The byte that render writes at (stored row, byte of row): rows are filled so that tests
  // can find where each one went.
  static uint8_t PatternByte(int32_t storedRow, int32_t byte) {
    return static_cast<uint8_t>(storedRow * 7 + byte + 1);
  }

 private:
  static PictureObject CreateObj(uint32_t code);
  static int32_t Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in,
                       void* out);
  static void ReleaseObj(PictureObject object);
  static void StrCopy(char16_t* destination, const char16_t* source);

  static inline FakeDravCore* current_ = nullptr;
  DravCoreApi api_;
  ScopedComponent<DravCoreApi> scope_;
};
