// An owning reference to a COM object: Release when it goes, AddRef when copied.
#pragma once

#include "tools/pellucam-filter/DirectShowHeaders.h"

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference the caller holds already (as an out parameter hands one over).
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p != nullptr) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    T* old = p_;
    p_ = o.p_;
    o.p_ = old;
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    T* old = p_;
    p_ = nullptr;
    if (old != nullptr) old->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: releases what is held first.
  T** Out() {
    Reset();
    return &p_;
  }
  // Hands the reference to the caller (an out parameter of ours).
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  template <typename U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> out;
    if (p_ != nullptr) p_->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
    return out;
  }

 private:
  T* p_ = nullptr;
};
