// Windows only: the file a loaded module (a DLL or the program) was loaded from, and the
// DLLs that lie beside it.
// Threads: any.
#pragma once

#include <string>

// The module that holds the code or data at `address`, without taking a reference on it;
// null when there is none.
void* ModuleHolding(const void* address);

// The full path of `module` (null: the program), however long (Windows paths reach 32767
// units); empty when it cannot be read.
std::u16string ModuleFilePath(void* module);

// Loads the DLL `file` from the folder of the module that holds `address` (its own
// dependencies are looked up in that folder first); null when it is not there or does not load.
void* LoadModuleBeside(const void* address, const char16_t* file);

// The entry point `name` of a loaded module; null when it has none.
void* ModuleEntry(void* module, const char* name);
