// The camera's name, as its driver gives it (GetPellucamDeviceName, KVX_GetVDName) and as the
// Windows camera filter lists it among the webcams.
#pragma once

inline constexpr char16_t kPellucamDeviceName[] = u"Pellucam Virtual Camera";
