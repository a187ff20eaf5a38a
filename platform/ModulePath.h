// Windows only: the file a loaded module (a DLL or the program) was loaded from.
// Threads: any.
#pragma once

#include <string>

// The module that holds the code or data at `address`, without taking a reference on it;
// null when there is none.
void* ModuleHolding(const void* address);

// The full path of `module` (null: the program), however long (Windows paths reach 32767
// units); empty when it cannot be read.
std::u16string ModuleFilePath(void* module);
