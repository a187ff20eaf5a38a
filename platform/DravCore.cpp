/*
 * Forwards each call to the installed DravCoreApi table, with a fixed answer when the table or its
 * entry is null.
 */
#include "platform/DravCore.h"

#include "platform/ComponentTable.h"

PictureObject Drav0CreateObj(uint32_t code) {
  return CallComponent(&DravCoreApi::createObj, static_cast<PictureObject>(nullptr), code);
}

int32_t Drav0Inter(PictureObject object, int32_t interfaceNumber, int32_t command, const void* in,
                   void* out) {
  // The fallback must not be 0, which would report success with `out` unfilled.
  return CallComponent(&DravCoreApi::inter, static_cast<int32_t>(-1), object, interfaceNumber, command, in,
                       out);
}

void Drav0ReleaseObj(PictureObject object) { CallComponentVoid(&DravCoreApi::releaseObj, object); }

void dravStrCopy(char16_t* destination, const char16_t* source) {
  CallComponentVoid(&DravCoreApi::strCopy, destination, source);
}
