// Outside components are reached through a table of entry points per component. The real
// adapter in components/ installs its table when the library loads; a test installs a
// scriptable fake; with no table installed every call answers as a missing library would
// (E_FAIL, null, a count of 0), so each layer builds and runs honestly without the others.
#pragma once

#include <atomic>
#include <mutex>

// Where the components are libraries of their own, loaded on first use (Windows), the
// library sets a loader: the first lookup that finds no table runs it once, and it installs
// the tables of the components it found. Without a loader nothing is ever loaded.
namespace component_detail {
inline std::atomic<void (*)() noexcept> loader{nullptr};
inline std::once_flag loaderOnce;
inline void RunLoaderOnce() noexcept {
  void (*load)() noexcept = loader.load(std::memory_order_acquire);
  if (load != nullptr) std::call_once(loaderOnce, load);
}
}  // namespace component_detail

inline void SetComponentLoader(void (*load)() noexcept) noexcept {
  component_detail::loader.store(load, std::memory_order_release);
}

template <typename Api>
class Component {
 public:
  static const Api* Get() noexcept {
    const Api* api = slot_.load(std::memory_order_acquire);
    if (api == nullptr && component_detail::loader.load(std::memory_order_relaxed) != nullptr) {
      component_detail::RunLoaderOnce();
      api = slot_.load(std::memory_order_acquire);
    }
    return api;
  }
  // Installs `api` (which must outlive its installation); null uninstalls.
  static void Install(const Api* api) noexcept { slot_.store(api, std::memory_order_release); }

 private:
  static inline std::atomic<const Api*> slot_{nullptr};
};

// Calls `entry` of the installed table, or answers `missing` when there is none.
template <typename Api, typename R, typename... P, typename... A>
R CallComponent(R (*Api::*entry)(P...), R missing, A... args) {
  const Api* api = Component<Api>::Get();
  if (api == nullptr || api->*entry == nullptr) return missing;
  return (api->*entry)(args...);
}

template <typename Api, typename... P, typename... A>
void CallComponentVoid(void (*Api::*entry)(P...), A... args) {
  const Api* api = Component<Api>::Get();
  if (api == nullptr || api->*entry == nullptr) return;
  (api->*entry)(args...);
}

// Installs a table for the lifetime of a scope (tests), restoring the previous one after.
template <typename Api>
class ScopedComponent {
 public:
  explicit ScopedComponent(const Api* api) : previous_(Component<Api>::Get()) {
    Component<Api>::Install(api);
  }
  ~ScopedComponent() { Component<Api>::Install(previous_); }
  ScopedComponent(const ScopedComponent&) = delete;
  ScopedComponent& operator=(const ScopedComponent&) = delete;

 private:
  const Api* previous_;
};
