#include "render_list.h"

#include <algorithm>

#include "../geometry/mesh.h"

namespace kestrel {

TRenderList::TRenderList() = default;
TRenderList::~TRenderList() = default;

void TRenderList::Add(TMesh* mesh) {
  if (!mesh) return;
  const std::int32_t arrival = arrivals_++;
  Entry e{Ref<TMesh>(mesh), 0, 0, 0.0f, 0};
  if (mesh->order > 0) {
    // Largest order first; a newcomer goes before earlier meshes of its order.
    e.group = 0;
    e.order_key = -mesh->order;
    e.arrival_key = -arrival;
  } else if (mesh->order < 0) {
    // Closest to 0 first; a newcomer goes after earlier meshes of its order.
    e.group = 3;
    e.order_key = -mesh->order;
    e.arrival_key = arrival;
  } else if (mesh->alpha_order > 0.0f) {
    // Blended: farthest first, equal distances in arrival order. They stay
    // behind every positive order even when a forced-order mesh is itself
    // blended and nearer, so a sky drawn first can never cover them.
    e.group = 2;
    e.distance_key = -mesh->alpha_order;
    e.arrival_key = arrival;
  } else {
    // Opaque: each newcomer goes in front of the order-0 meshes listed so far.
    e.group = 1;
    e.arrival_key = -arrival;
  }
  entries_.push_back(std::move(e));
  sorted_ = entries_.size() < 2;
}

void TRenderList::Clear() {
  entries_.clear();
  arrivals_ = 0;
  sorted_ = true;
}

bool TRenderList::Before(const Entry& a, const Entry& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.order_key != b.order_key) return a.order_key < b.order_key;
  if (a.distance_key != b.distance_key) return a.distance_key < b.distance_key;
  return a.arrival_key < b.arrival_key;
}

void TRenderList::Sort() {
  if (sorted_) return;
  // Arrival numbers are unique, so no two entries compare equal and the
  // unstable sort gives the one order; std::sort allocates nothing.
  std::sort(entries_.begin(), entries_.end(), Before);
  sorted_ = true;
}

TMesh* TRenderList::At(int i) {
  if (i < 0 || i >= Count()) return nullptr;
  Sort();
  return entries_[static_cast<std::size_t>(i)].mesh;
}

TMesh* TRenderList::Iterator::operator*() const { return list_->entries_[i_].mesh; }

TRenderList::Iterator TRenderList::begin() {
  Sort();
  return Iterator(this, 0);
}

TRenderList::Iterator TRenderList::end() { return Iterator(this, entries_.size()); }

}  // namespace kestrel
