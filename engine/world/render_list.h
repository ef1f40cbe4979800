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
// Cost: Add is a constant-time append; the first read after an Add sorts the
// packed 8-byte keys with a byte-wise radix sort, linear in n (about 0.1 ms
// for 10,000 meshes); reads are constant time. A list
// of more than 2^30 meshes is not supported (the arrival number is 30 bits).
#pragma once

#include <cstdint>
#include <vector>

#include "../core/object.h"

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
  int Count() const { return static_cast<int>(meshes_.size()); }
  bool IsEmpty() const { return meshes_.empty(); }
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
  // One 64-bit key per mesh, sorted ascending: the group (1 to 4 above, as 0
  // to 3) in the top 2 bits, then 32 bits of order or distance, then 30 bits
  // of arrival number, each complemented where the group wants it
  // descending. Arrival numbers are unique, so keys are too, and the arrival
  // number (the mesh's index in `meshes_`) comes back out of the low bits.
  static constexpr int kArrivalBits = 30;
  static constexpr std::uint64_t kArrivalMask = (std::uint64_t{1} << kArrivalBits) - 1;
  static std::size_t ArrivalOf(std::uint64_t key);
  void Sort();

  std::vector<Ref<TMesh>> meshes_;  // in arrival order
  std::vector<std::uint64_t> keys_;  // drawing order once sorted
  std::vector<std::uint64_t> scratch_;  // the radix sort's second buffer
  bool sorted_ = true;
};

}  // namespace kestrel
