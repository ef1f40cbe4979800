// Reference-counted objects and the Ref<T> handle.
//
// Every engine object that is shared (entities, surfaces, brushes, textures,
// key tracks, collision trees) derives from TObject and is held through Ref<T>.
// An object lives while any Ref refers to it: the registries, a parent's child
// list, a brush slot, a collision impact or the application's own handles.
// Nothing the engine holds can dangle, because everything it holds is a Ref.
//
// The count is a plain int: the engine is single-threaded. Ref<T> converts to
// T* implicitly, so commands take raw pointers and accept Refs unchanged; a raw
// pointer is only borrowed for the length of a call.
#pragma once

#include <cstddef>
#include <utility>

namespace kestrel {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  void Retain() const { ++ref_count_; }
  void Release() const {
    if (--ref_count_ == 0) delete this;
  }
  int RefCount() const { return ref_count_; }

 private:
  mutable int ref_count_ = 0;
};

template <class T>
class Ref {
 public:
  constexpr Ref() = default;
  constexpr Ref(std::nullptr_t) {}
  Ref(T* p) : p_(p) {
    if (p_) p_->Retain();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  template <class U>
  Ref(Ref<U>&& o) noexcept : p_(o.release()) {}
  ~Ref() {
    if (p_) p_->Release();
  }

  Ref& operator=(const Ref& o) {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  Ref& operator=(T* p) {
    Ref(p).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) {
    Ref().swap(*this);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  operator T*() const { return p_; }

  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }
  // Hands the reference over to the caller without releasing it.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Creates an object and returns the first reference to it.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace kestrel
