#include "tools/pellucam-filter/Enumerators.h"

#include <atomic>
#include <memory>
#include <new>

#include "tools/pellucam-filter/ComModule.h"

namespace {

// The shared part: reference count, position, Next, Skip, Reset and Clone over `items_`.
// `Derived` is the enumerator itself; `Base` its COM interface; `Item` what the list holds;
// `Out` what Next hands out, one item at a time through Derived::Hand.
template <typename Derived, typename Base, typename Item, typename Out>
class Enumerator : public Base {
 public:
  explicit Enumerator(std::shared_ptr<const std::vector<Item>> items, ULONG position = 0)
      : items_(std::move(items)), position_(position) {
    com_module::ObjectCreated();
  }
  virtual ~Enumerator() { com_module::ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid())) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Out** out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_->size()) {
      out[n] = Hand((*items_)[position_]);
      if (out[n] == nullptr) break;
      ++n;
      ++position_;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const ULONG left = static_cast<ULONG>(items_->size()) - position_;
    if (count > left) {
      position_ = static_cast<ULONG>(items_->size());
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Base** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) Derived(items_, position_);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 protected:
  virtual REFIID Iid() const = 0;
  virtual Out* Hand(const Item& item) const = 0;
  std::shared_ptr<const std::vector<Item>> items_;
  ULONG position_;

 private:
  std::atomic<ULONG> refs_{1};
};

class PinEnumerator final : public Enumerator<PinEnumerator, IEnumPins, ComPtr<IPin>, IPin> {
 public:
  using Enumerator::Enumerator;

 protected:
  REFIID Iid() const override { return IID_IEnumPins; }
  IPin* Hand(const ComPtr<IPin>& pin) const override { return ComPtr<IPin>(pin).Detach(); }
};

class MediaTypeEnumerator final
    : public Enumerator<MediaTypeEnumerator, IEnumMediaTypes, MediaType, AM_MEDIA_TYPE> {
 public:
  using Enumerator::Enumerator;

 protected:
  REFIID Iid() const override { return IID_IEnumMediaTypes; }
  AM_MEDIA_TYPE* Hand(const MediaType& type) const override { return type.NewCopy(); }
};

template <typename E, typename Item>
E* Make(const std::vector<Item>& items) {
  try {
    return new E(std::make_shared<const std::vector<Item>>(items));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

IEnumPins* NewPinEnumerator(const std::vector<ComPtr<IPin>>& pins) { return Make<PinEnumerator>(pins); }

IEnumMediaTypes* NewMediaTypeEnumerator(const std::vector<MediaType>& types) {
  return Make<MediaTypeEnumerator>(types);
}
