// The image-control component: a start call and a stop call, results not used.
#pragma once

#include <cstdint>

struct OxtellApi {
  int32_t (*start)();
  int32_t (*stop)();
};

[[nodiscard]] int32_t OxtellStart();
[[nodiscard]] int32_t OxtellStop();

void InstallRealOxtell();
