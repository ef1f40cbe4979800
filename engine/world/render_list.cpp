#include "render_list.h"

#include <algorithm>
#include <bit>

#include "../geometry/mesh.h"

namespace kestrel {

namespace {

// A signed order mapped to unsigned so that larger orders give larger values.
std::uint64_t OrderBits(int order) { return static_cast<std::uint32_t>(order) ^ 0x80000000u; }

}  // namespace

TRenderList::TRenderList() = default;
TRenderList::~TRenderList() = default;

void TRenderList::Add(TMesh* mesh) {
  if (!mesh) return;
  const std::uint64_t arrival = meshes_.size() & kArrivalMask;
  const std::uint64_t late_first = kArrivalMask - arrival;  // newcomers ahead of their equals
  std::uint64_t group, major, minor;
  if (mesh->order > 0) {
    // Largest order first; a newcomer goes before earlier meshes of its order.
    group = 0;
    major = ~OrderBits(mesh->order) & 0xffffffffu;
    minor = late_first;
  } else if (mesh->order < 0) {
    // Closest to 0 first; a newcomer goes after earlier meshes of its order.
    group = 3;
    major = ~OrderBits(mesh->order) & 0xffffffffu;
    minor = arrival;
  } else if (mesh->alpha_order > 0.0f) {
    // Blended: farthest first, equal distances in arrival order. Positive
    // floats (infinity included) order like their bit patterns. They stay
    // behind every positive order even when a forced-order mesh is itself
    // blended and nearer, so a sky drawn first can never cover them.
    group = 2;
    major = ~std::bit_cast<std::uint32_t>(mesh->alpha_order) & 0xffffffffu;
    minor = arrival;
  } else {
    // Opaque: each newcomer goes in front of the order-0 meshes listed so far.
    group = 1;
    major = 0;
    minor = late_first;
  }
  meshes_.emplace_back(mesh);
  keys_.push_back(group << 62 | major << kArrivalBits | minor);
  sorted_ = meshes_.size() < 2;
}

void TRenderList::Clear() {
  meshes_.clear();
  keys_.clear();
  sorted_ = true;
}

std::size_t TRenderList::ArrivalOf(std::uint64_t key) {
  const std::uint64_t low = key & kArrivalMask;
  return static_cast<std::size_t>((key >> 62) <= 1 ? kArrivalMask - low : low);
}

void TRenderList::Sort() {
  if (sorted_) return;
  sorted_ = true;
  const std::size_t n = keys_.size();
  // Keys are unique, so any sort gives the one order.
  if (n < 256) {
    std::sort(keys_.begin(), keys_.end());
    return;
  }
  // Least-significant-digit radix sort, one byte per pass: linear in n, and
  // passes whose byte is the same in every key (the group bits of a world of
  // opaque meshes, the high bytes of small arrival numbers) are skipped.
  // The scratch array keeps its storage from pass to pass and frame to frame.
  scratch_.resize(n);
  std::uint32_t counts[8][256] = {};
  for (const std::uint64_t k : keys_)
    for (int b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xff];
  for (int b = 0; b < 8; ++b) {
    std::uint32_t* c = counts[b];
    if (c[(keys_[0] >> (8 * b)) & 0xff] == n) continue;
    std::uint32_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      const std::uint32_t count = c[d];
      c[d] = sum;
      sum += count;
    }
    for (const std::uint64_t k : keys_) scratch_[c[(k >> (8 * b)) & 0xff]++] = k;
    keys_.swap(scratch_);
  }
}

TMesh* TRenderList::At(int i) {
  if (i < 0 || i >= Count()) return nullptr;
  Sort();
  return meshes_[ArrivalOf(keys_[static_cast<std::size_t>(i)])];
}

TMesh* TRenderList::Iterator::operator*() const { return list_->meshes_[ArrivalOf(list_->keys_[i_])]; }

TRenderList::Iterator TRenderList::begin() {
  Sort();
  return Iterator(this, 0);
}

TRenderList::Iterator TRenderList::end() { return Iterator(this, keys_.size()); }

}  // namespace kestrel
