// TList<T>: the ordered object list behind every registry and child list.
//
// A doubly linked list of Ref<T> that keeps insertion order. Insertion hands
// back the link, so an owner can later insert next to it or remove it in
// constant time; removal by value is a linear walk.
//
// Iteration is safe against removal: while any iterator of a list is alive,
// removed links are only marked dead (they keep their value, so the object a
// loop is visiting cannot be destroyed under it) and are unlinked when the last
// iterator ends. Entries inserted during a walk are visited if they land ahead
// of the iterator. Links are allocated on insertion, never on iteration.
//
// A link knows the list that made it: handed another list's link, RemoveLink
// does nothing and the insertions fall back to the ends. A removed link is
// freed, so a kept link pointer is only good while its entry is in the list.
#pragma once

#include <cassert>

#include "object.h"

namespace kestrel {

template <class T>
class TList {
 public:
  class Link {
   public:
    T* Value() const { return value_; }
    // Next or previous live link, or null at the end.
    Link* NextLink() const { return SkipDead(next_, &Link::next_); }
    Link* PrevLink() const { return SkipDead(prev_, &Link::prev_); }
    bool Dead() const { return dead_; }
    // The list this link was made by.
    const TList* Owner() const { return owner_; }

   private:
    friend class TList;
    static Link* SkipDead(Link* l, Link* Link::*step) {
      while (l && l->dead_) l = l->*step;
      return l;
    }
    Ref<T> value_;
    const TList* owner_ = nullptr;
    Link* prev_ = nullptr;
    Link* next_ = nullptr;
    bool dead_ = false;
  };

  class Iterator;
  struct Sentinel {};

  constexpr TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() {
    assert(iterating_ == 0);
    FreeAll();
  }

  int Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  Link* FirstLink() const { return Link::SkipDead(head_, &Link::next_); }
  Link* LastLink() const { return Link::SkipDead(tail_, &Link::prev_); }
  T* First() const {
    Link* l = FirstLink();
    return l ? l->Value() : nullptr;
  }
  T* Last() const {
    Link* l = LastLink();
    return l ? l->Value() : nullptr;
  }

  Link* AddLast(T* value) { return InsertAfter(tail_, value); }
  Link* AddFirst(T* value) { return InsertBefore(head_, value); }

  // Inserts before `at`; a null `at` (or a link of another list) appends.
  Link* InsertBefore(Link* at, T* value) {
    if (!at || at->owner_ != this) return InsertAfter(tail_, value);
    Link* l = NewLink(value);
    l->next_ = at;
    l->prev_ = at->prev_;
    (at->prev_ ? at->prev_->next_ : head_) = l;
    at->prev_ = l;
    return l;
  }

  // Inserts after `at`; a null `at` (or a link of another list) prepends.
  Link* InsertAfter(Link* at, T* value) {
    if (!at || at->owner_ != this) {
      Link* l = NewLink(value);
      l->next_ = head_;
      (head_ ? head_->prev_ : tail_) = l;
      head_ = l;
      return l;
    }
    Link* l = NewLink(value);
    l->prev_ = at;
    l->next_ = at->next_;
    (at->next_ ? at->next_->prev_ : tail_) = l;
    at->next_ = l;
    return l;
  }

  // A link of another list (or one already removed) is ignored.
  void RemoveLink(Link* l) {
    if (!l || l->dead_ || l->owner_ != this) return;
    --count_;
    if (iterating_ > 0) {
      l->dead_ = true;
      has_dead_ = true;
    } else {
      Unlink(l);
    }
  }

  // Removes the first entry holding `value`; false when there is none.
  bool Remove(const T* value) {
    for (Link* l = FirstLink(); l; l = l->NextLink()) {
      if (l->Value() == value) {
        RemoveLink(l);
        return true;
      }
    }
    return false;
  }

  // Removes every entry holding `value`; returns how many went.
  int RemoveAll(const T* value) {
    int n = 0;
    BeginIteration();
    for (Link* l = FirstLink(); l; l = l->NextLink()) {
      if (l->Value() == value) {
        RemoveLink(l);
        ++n;
      }
    }
    EndIteration();
    return n;
  }

  bool Contains(const T* value) const { return FindLink(value) != nullptr; }

  // True when `l` is a live link of this list. `l` must not be a freed link.
  bool Owns(const Link* l) const { return l && l->owner_ == this && !l->dead_; }

  Link* FindLink(const T* value) const {
    for (Link* l = FirstLink(); l; l = l->NextLink())
      if (l->Value() == value) return l;
    return nullptr;
  }

  // Zero-based; null outside the list.
  T* ValueAtIndex(int index) const {
    if (index < 0) return nullptr;
    for (Link* l = FirstLink(); l; l = l->NextLink())
      if (index-- == 0) return l->Value();
    return nullptr;
  }

  void Clear() {
    BeginIteration();
    for (Link* l = FirstLink(); l; l = l->NextLink()) RemoveLink(l);
    EndIteration();
  }

  class Iterator {
   public:
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    ~Iterator() { list_->EndIteration(); }
    T* operator*() const { return link_->Value(); }
    Iterator& operator++() {
      link_ = link_->NextLink();
      return *this;
    }
    bool operator!=(Sentinel) const { return link_ != nullptr; }
    bool operator==(Sentinel) const { return link_ == nullptr; }

   private:
    friend class TList;
    explicit Iterator(const TList* list) : list_(const_cast<TList*>(list)) {
      list_->BeginIteration();
      link_ = list_->FirstLink();
    }
    TList* list_;
    Link* link_;
  };

  Iterator begin() const { return Iterator(this); }
  Sentinel end() const { return {}; }

 private:
  Link* NewLink(T* value) {
    Link* l = new Link;
    l->value_ = value;
    l->owner_ = this;
    ++count_;
    return l;
  }

  void Unlink(Link* l) {
    (l->prev_ ? l->prev_->next_ : head_) = l->next_;
    (l->next_ ? l->next_->prev_ : tail_) = l->prev_;
    delete l;
  }

  // Removals made while a walk is open only mark links dead, so releasing a
  // value (whose destructor may remove other entries of this same list) never
  // frees a link a loop still stands on. Multi-entry removals open one too.
  void BeginIteration() const { ++iterating_; }

  void EndIteration() {
    if (iterating_ > 1) {
      --iterating_;
      return;
    }
    // Still counted as iterating while sweeping, so a destructor that removes
    // entries from this list only marks them dead and the walk stays valid.
    while (has_dead_) {
      has_dead_ = false;
      for (Link* l = head_; l;) {
        Link* next = l->next_;
        if (l->dead_) Unlink(l);
        l = next;
      }
    }
    --iterating_;
  }

  void FreeAll() {
    while (head_) {
      Link* l = head_;
      head_ = l->next_;
      if (head_) head_->prev_ = nullptr; else tail_ = nullptr;
      if (!l->dead_) --count_;
      delete l;
    }
  }

  Link* head_ = nullptr;
  Link* tail_ = nullptr;
  int count_ = 0;
  mutable int iterating_ = 0;
  bool has_dead_ = false;
};

}  // namespace kestrel
