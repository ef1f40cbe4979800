// Collision commands of TEntity: type, shape, reset and the impact queries.
#include <string>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "collision_pair.h"

namespace kestrel {

namespace {

// Maps the 1-based index of the queries to the array: with two impacts, 1 and 2 give elements 0
// and 1, while 0 and 3 give null. The pointer lasts only until the array is cleared or grows.
const TCollisionImpact* Impact(const TEntity* e, int i) {
  if (i < 1 || i > e->no_collisions || static_cast<std::size_t>(i) > e->collision.size()) return nullptr;
  return &e->collision[static_cast<std::size_t>(i - 1)];
}

void SetType(TEntity* e, int type) {
  const int old = e->collision_type;
  // Restating the same type skips the lists, so the entity keeps its place and is not added twice.
  if (old != type) {
    if (old != 0) TCollisionPair::RemoveFromTypeList(e, old);
    if (type != 0) TCollisionPair::AddToTypeList(e, type);
  }
  e->collision_type = type;
  // Done even when the type is unchanged: the next pass sweeps from here, ignoring earlier motion.
  e->old_x = e->EntityX(1);
  e->old_y = e->EntityY(1);
  e->old_z = e->EntityZ(1);
}

}  // namespace

int TEntity::EntityType(int type, int recursive) {
  if (!TCollisionPair::ValidType(type)) {
    if (DebugLogActive(LogLevel::kError))
      LogError("EntityType: collision type ", std::to_string(type) + " is outside 0..99");
    return 0;
  }
  SetType(this, type);
  if (recursive == 1) ForEachBelow([type](TEntity* e) { SetType(e, type); });
  return 0;
}

int TEntity::EntityRadius(float rx, float ry) {
  radius_x = rx;
  // A height of 0 means a sphere: EntityRadius(2, 0) stores 2 and 2.
  radius_y = ry != 0 ? ry : rx;
  return 0;
}

// Takes a corner and a size; the pass adds them, so x = -1 with w = 2 spans -1 to 1.
int TEntity::EntityBox(float x, float y, float z, float w, float h, float d) {
  box_x = x, box_y = y, box_z = z;
  box_w = w, box_h = h, box_d = d;
  return 0;
}

// Call it after moving an entity to a new place: with the old position set to the current one, the
// next pass sees no motion and does not sweep the jump.
int TEntity::ResetEntity() {
  no_collisions = 0;
  collision.clear();
  old_x = EntityX(1);
  old_y = EntityY(1);
  old_z = EntityZ(1);
  return 0;
}

float TEntity::CollisionX(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->x : 0.0f;
}
float TEntity::CollisionY(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->y : 0.0f;
}
float TEntity::CollisionZ(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->z : 0.0f;
}
float TEntity::CollisionNX(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->nx : 0.0f;
}
float TEntity::CollisionNY(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->ny : 0.0f;
}
float TEntity::CollisionNZ(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->nz : 0.0f;
}
float TEntity::CollisionTime(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->time : 0.0f;
}
TEntity* TEntity::CollisionEntity(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->ent.get() : nullptr;
}
// Also null for a sphere or box contact, where the pass names no surface.
TSurface* TEntity::CollisionSurface(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->surf.get() : nullptr;
}
// Triangles count from 0, so 0 can be a real triangle or none; CollisionSurface tells them apart.
int TEntity::CollisionTriangle(int i) const {
  const TCollisionImpact* c = Impact(this, i);
  return c ? c->tri : 0;
}

TMesh* TEntity::CollisionMesh() {
  // A negative is_mesh_ means not asked yet; the cast's answer is kept because the pass asks for
  // every target it tests.
  if (is_mesh_ < 0) is_mesh_ = dynamic_cast<TMesh*>(this) != nullptr;
  return is_mesh_ ? static_cast<TMesh*>(this) : nullptr;
}

// Searches this entity's own impacts first, then those of the type's entities, since a contact is
// recorded only on the one that moved. Types are compared as they are now, not as at the contact.
TEntity* TEntity::EntityCollided(int type) const {
  for (int i = 1; i <= CountCollisions(); ++i) {
    TEntity* hit = CollisionEntity(i);
    if (hit && hit->collision_type == type) return hit;
  }
  // Checked only here because the type now becomes an array index; the loop above merely compares
  // it.
  if (!TCollisionPair::ValidType(type)) {
    if (DebugLogActive(LogLevel::kError))
      LogError("EntityCollided: collision type ", std::to_string(type) + " is outside 0..99");
    return nullptr;
  }
  if (!TCollisionPair::type_lists[type]) return nullptr;
  for (TEntity* o : *TCollisionPair::type_lists[type])
    for (int j = 1; j <= o->CountCollisions(); ++j)
      if (o->CollisionEntity(j) == this) return o;
  return nullptr;
}

}  // namespace kestrel
