// No exception crosses an export: each body runs inside this guard, which answers `failure`
// when anything is raised.
#pragma once

template <typename R, typename F>
R GuardExport(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}
