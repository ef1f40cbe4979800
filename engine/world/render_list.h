// TRenderList: the meshes one camera pass draws, in drawing order.
//
// Does: takes meshes one at a time (TGlobal::RenderListAdd) and hands them back
// in the engine's drawing order:
//   1. positive `order`, largest first; equal orders newest first;
//   2. opaque meshes of order 0 (`alpha_order` <= 0), newest first, that is in
//      the reverse of the order they were added;
//   3. blended meshes of order 0, farthest first (decreasing `alpha_order`);
//      equal distances oldest first;
//   4. negative `order`, closest to 0 first; equal orders oldest first.
// That is exactly the list an insertion walk per mesh would build, but it is
// built by appending and one sort when the list is first read, so ordering n
// meshes costs O(n log n), not O(n^2). The keys (`order`, `alpha_order`) are
// read when a mesh is added; later changes to the mesh do not move it.
// Does not: cull, fade or draw anything.
//
// Ownership: holds a reference to every listed mesh until Clear, so nothing
// it hands back can dangle. The render pass keeps one list and clears it after
// each camera; its storage is kept, so a frame allocates nothing once the list
// has grown to the largest count it has seen.
//
// Failure: none. A null mesh is ignored.
//
// Cost: Add is a constant-time append; the first read after an Add sorts
// (about 0.3 ms for 10,000 meshes); reads are constant time.
#pragma once

#include <cstdint>
#include <vector>

#include "object.h"

namespace kestrel {

class TMesh;

class TRenderList {
 public:
  TRenderList();
  ~TRenderList();
  TRenderList(const TRenderList&) = delete;
  TRenderList& operator=(const TRenderList&) = delete;

  // Appends the mesh; its place in the drawing order is fixed by its `order`
  // and `alpha_order` as they are now and by how many meshes came before it.
  void Add(TMesh* mesh);
  // Drops every mesh (and the references); keeps the storage.
  void Clear();
  int Count() const { return static_cast<int>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  // The mesh drawn at position i (0 first); null outside 0..Count() - 1.
  TMesh* At(int i);

  // Front-to-back iteration in drawing order: for (TMesh* m : list).
  class Iterator {
   public:
    TMesh* operator*() const;
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    friend class TRenderList;
    Iterator(const TRenderList* list, std::size_t i) : list_(list), i_(i) {}
    const TRenderList* list_;
    std::size_t i_;
  };
  Iterator begin();
  Iterator end();

 private:
  // Sort keys compared in this order, all ascending: the group (1 to 4 above,
  // as 0 to 3), then the order key, the distance key and the arrival key, each
  // negated where the group wants it descending.
  struct Entry {
    Ref<TMesh> mesh;
    std::int32_t group;
    std::int32_t order_key;
    float distance_key;
    std::int32_t arrival_key;
  };
  static bool Before(const Entry& a, const Entry& b);
  void Sort();

  std::vector<Entry> entries_;
  std::int32_t arrivals_ = 0;
  bool sorted_ = true;
};

}  // namespace kestrel
