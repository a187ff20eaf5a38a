// The picture component's string routine (dravStrCopy), shared by the component's table and
// by dravPltfm.dll on Windows.
#pragma once

// Copies a NUL-terminated UTF-16 string into a path buffer of kPicturePathUnits units: reads
// at most kPicturePathUnits - 1 units of the source and always terminates the copy.
void DravStrCopy(char16_t* destination, const char16_t* source);
