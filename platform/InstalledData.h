// The data installed with the library (the logo, the face-detection cascade), found from
// where the loaded library file lies: <libdir>/<the relative path to the data folder> on
// Linux, so an installed prefix works wherever it was installed and a build tree or a test
// program finds nothing there; on Windows the folder of the DLL itself, where its data is
// copied beside it.
// Threads: any; plain functions of the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The data folder of a library that lies in `libraryFolder` (whether or not it exists).
std::string InstalledDataFolderFor(const std::string& libraryFolder);

// `name` in the installed data folder when it is a regular file there (UTF-8 path); empty
// when the library is not installed, or the file is missing.
std::string InstalledDataFile(std::string_view name);

// When the NUL-terminated UTF-16 `path` (a field of `capacity` units) names no regular file,
// replaces it by `name` in the installed data folder, if that file exists and its path fits
// the field. True when `path` was replaced.
bool FallBackToInstalledFile(char16_t* path, size_t capacity, std::string_view name);

// The system's side (InstalledDataPosix.cpp, InstalledDataWin32.cpp).
// The folder (UTF-8, no trailing separator) of the library or program file that holds the
// calling code (each DLL its own); empty when it cannot be told.
std::string LoadedFileFolder();
// Whether the UTF-8 `path` names a regular file (following links).
bool IsRegularFile(const std::string& path);
